// The rules of the settings windows without a window: number steps and their
// limits, toggles, eat-type bits, name radios, the printer entry, the
// print-class boxes and their list, the language button grid, the legacy
// dialog's save and its writes, and a failed write shown once. Every value
// a page writes is read back from config.ini in a fresh folder.
#include "brenvolt/core/SettingsPageLogic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace settings_page;

namespace {

// Settings are read and written as config.ini in the working directory, so each test moves into an
// empty temporary folder and begins without a file.
class PageLogic : public ::testing::Test {
 protected:
  fs::path Config() const { return dir_.path() / "config.ini"; }
  testsupport::TempDir dir_{"page-logic"};
  // Must stay below dir_: its initializer needs the folder's path, and members are destroyed in
  // reverse order, so this one goes before the folder does.
  testsupport::ScopedCwd cwd_{dir_.path()};
};

// ---- numbers ----

struct StepRow {
  // Points to the setting itself, so a row brings its limits, its reset value and the key it is
  // stored under.
  const NumberSetting* setting;
  const char* name;
  int start;
  enum { kMinus, kPlus, kReset } step;
  int expected;
};

TEST_F(PageLogic, NumberStepsKeepTheirLimitsAndAreReadBack) {
  // A step is held to the setting's limits even when it starts outside them: 3 minus 1 is 2 and 3
  // plus 1 is 4, and both end at the timer's lower limit of 10. The overdue minutes stop at
  // INT_MAX, where adding 1 would overflow a signed int, so the limit has to be tested before the
  // addition. A setting without a reset returns the value it was given, as the delay does with 7.
  const StepRow rows[] = {
      {&kRefreshSeconds, "timer minus at 10", 10, StepRow::kMinus, 10},
      {&kRefreshSeconds, "timer minus at 11", 11, StepRow::kMinus, 10},
      {&kRefreshSeconds, "timer minus below the limit", 3, StepRow::kMinus, 10},
      {&kRefreshSeconds, "timer plus", 10, StepRow::kPlus, 11},
      {&kRefreshSeconds, "timer plus from below the limit", 3, StepRow::kPlus, 10},
      {&kRefreshSeconds, "timer plus stops where the screen stops", 300, StepRow::kPlus, 300},
      {&kRefreshSeconds, "timer reset", 45, StepRow::kReset, 10},
      {&kColumns, "columns minus at 1", 1, StepRow::kMinus, 1},
      {&kColumns, "columns minus from 0", 0, StepRow::kMinus, 1},
      {&kColumns, "columns plus from -3", -3, StepRow::kPlus, 1},
      {&kColumns, "columns plus", 5, StepRow::kPlus, 6},
      {&kColumns, "columns plus at the screen's most", 20, StepRow::kPlus, 20},
      {&kColumns, "columns reset", 9, StepRow::kReset, 5},
      {&kOverdueMinutes, "overdue minus at 0", 0, StepRow::kMinus, 0},
      {&kOverdueMinutes, "overdue plus", 0, StepRow::kPlus, 1},
      {&kOverdueMinutes, "overdue reset", 3, StepRow::kReset, 10},
      {&kOverdueMinutes, "overdue plus cannot overflow", INT_MAX, StepRow::kPlus, INT_MAX},
      {&kDelayMinute, "delay minus at 0", 0, StepRow::kMinus, 0},
      {&kDelayMinute, "delay plus from -1", -1, StepRow::kPlus, 0},
      {&kDelayMinute, "delay has no reset", 7, StepRow::kReset, 7},
      {&kVoiceInterval, "interval minus at 0", 0, StepRow::kMinus, 0},
      {&kVoiceInterval, "interval reset is 0", 30, StepRow::kReset, 0},
      {&kVoiceTimes, "times reset is 0", 3, StepRow::kReset, 0},
      {&kVoiceTimes, "times plus after reset", 0, StepRow::kPlus, 1},
  };
  for (const StepRow& r : rows) {
    SCOPED_TRACE(r.name);
    const NumberSetting& s = *r.setting;
    const int got = r.step == StepRow::kMinus ? Minus(s, r.start)
                    : r.step == StepRow::kPlus ? Plus(s, r.start)
                                               : Reset(s, r.start);
    EXPECT_EQ(got, r.expected);
    // The write is asserted, since reading back after a failed one would test an older value. Rows
    // with the same key overwrite each other, and the file keeps the last.
    ASSERT_TRUE(settings::Write(s.key, got));
    EXPECT_EQ(settings::Read(s.key), r.expected);
  }
  // Where each of them lives in the file.
  const std::string ini = testsupport::ReadFile(Config());
  // Looks for the section and key names anywhere in the text; it does not check which section a
  // key stands in.
  for (const char* key : {"[basic]", "IXO_TIMER=", "columns=", "IXO_OUTTIME=", "[CALL]", "DelayMinute=",
                          "VoiceInterval=", "VoiceTimes="})
    EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
}

TEST_F(PageLogic, AValueTypedElsewhereIsShownAsTheScreenTakesIt) {
  // A value edited by hand in the file can lie outside the limits. It is brought to the nearest
  // one for display: 3 becomes 10, 5000 becomes 300, while 25 overdue minutes lie within the
  // limits and stay.
  EXPECT_EQ(Shown(kRefreshSeconds, 3), 10);
  EXPECT_EQ(Shown(kRefreshSeconds, 5000), 300);
  EXPECT_EQ(Shown(kColumns, 0), 1);
  EXPECT_EQ(Shown(kColumns, 999), 20);
  EXPECT_EQ(Shown(kOverdueMinutes, 25), 25);
  EXPECT_EQ(Shown(kDelayMinute, -1), 0);
}

// ---- toggles ----

TEST_F(PageLogic, TogglesFlipAndAreReadBack) {
  // The two rules differ on values other than 0 and 1. With OneIsOn, 2 is off and toggles to 1;
  // with NonZeroIsOn, 2 and -1 are on and toggle to 0. Either way an odd value becomes a plain 0
  // or 1 after one click.
  struct Row {
    ToggleRule rule;
    int value;
    bool on;
    int after;
  } rows[] = {
      {ToggleRule::OneIsOn, 1, true, 0},      {ToggleRule::OneIsOn, 0, false, 1},
      {ToggleRule::OneIsOn, 2, false, 1},     {ToggleRule::OneIsOn, -1, false, 1},
      {ToggleRule::NonZeroIsOn, 1, true, 0},  {ToggleRule::NonZeroIsOn, 0, false, 1},
      {ToggleRule::NonZeroIsOn, 2, true, 0},  {ToggleRule::NonZeroIsOn, -1, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "rule " << int(r.rule) << " value " << r.value);
    EXPECT_EQ(IsOn(r.rule, r.value), r.on);
    EXPECT_EQ(Toggle(r.rule, r.value), r.after);
  }
  // There is no file at the start, so the first read of each key gives its default. Getting 1
  // after one toggle therefore also shows that the default is 0.
  for (const settings::IntKey* key : {&settings::kFoodPriority, &settings::kFullScreen, &settings::kEndShow,
                                      &settings::kItemId, &settings::kOpenVoice, &settings::kCheckIdShow,
                                      &settings::kRepeatVoice}) {
    ASSERT_TRUE(settings::Write(*key, Toggle(ToggleRule::NonZeroIsOn, settings::Read(*key))));
    EXPECT_EQ(settings::Read(*key), 1) << testsupport::ReadFile(Config());
  }
}

// ---- eat types ----

TEST_F(PageLogic, EatTypeBoxesMapToTheirBits) {
  // The boxes do not follow the order of the bits: dine-in is 2, wait 4, collect 16 and delivery
  // 8. Wait and delivery ticked give 4 + 8 = 12.
  struct Row {
    bool ticked[4];  // dine-in, wait, collect, delivery
    int mask;
  } rows[] = {
      {{false, false, false, false}, 0}, {{true, false, false, false}, 2}, {{false, true, false, false}, 4},
      {{false, false, true, false}, 16}, {{false, false, false, true}, 8}, {{true, true, true, true}, 30},
      {{false, true, false, true}, 12},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EatTypeMask(r.ticked), r.mask);
    // Taking the mask apart must return the same boxes, so that opening a page and saving it
    // unchanged keeps the stored value.
    const std::vector<bool> back = EatTypeBoxes(r.mask);
    EXPECT_EQ(back, std::vector<bool>(r.ticked, r.ticked + 4)) << r.mask;
    // Two separate settings use this mask, so both keys are tested with each value.
    ASSERT_TRUE(settings::Write(settings::kCheckOpenDelay, r.mask));
    ASSERT_TRUE(settings::Write(settings::general_page::kCheckShield, r.mask));
    EXPECT_EQ(settings::Read(settings::kCheckOpenDelay), r.mask);
    EXPECT_EQ(settings::Read(settings::general_page::kCheckShield), r.mask);
  }
  // Bit 1 and unknown bits tick nothing; a rebuilt mask drops them.
  EXPECT_EQ(EatTypeBoxes(1 | 32), std::vector<bool>(4, false));
  const bool none[4] = {};
  EXPECT_EQ(EatTypeMask(none), 0);
  // The page's reader of CheckShield starts with nothing ticked.
  fs::remove(Config());
  EXPECT_EQ(EatTypeBoxes(settings::Read(settings::general_page::kCheckShield)), std::vector<bool>(4, false));
}

// ---- names ----

TEST_F(PageLogic, NameRadiosAndTheirValues) {
  // Radios count from 0 and stored values from 1. A value outside 1 to 3 gives -1, so no radio is
  // selected rather than a wrong one.
  EXPECT_EQ(NameShowRadio(1), 0);
  EXPECT_EQ(NameShowRadio(2), 1);
  EXPECT_EQ(NameShowRadio(3), 2);
  for (int v : {0, 4, 5, -1}) EXPECT_EQ(NameShowRadio(v), -1) << v;
  for (int radio = 0; radio < 3; ++radio) {
    ASSERT_TRUE(settings::Write(settings::general_page::kNameShow, NameShowOfRadio(radio)));
    // Written through the general page's key and read through the main window's. Both must name
    // the same entry in the file, or a choice made on the page would never reach the main window.
    EXPECT_EQ(settings::Read(settings::main_window::kNameShow), radio + 1);
  }
  // Without the file the page shows both names; the main window the first.
  fs::remove(Config());
  // The two keys share an entry but not a default: radio 2 stands for the value 3, while the main
  // window starts from 1. Merging them into one key would change what one of the two shows without
  // a file.
  EXPECT_EQ(NameShowRadio(settings::Read(settings::general_page::kNameShow)), 2);
  EXPECT_EQ(settings::Read(settings::main_window::kNameShow), 1);
}

// ---- printer ----

TEST_F(PageLogic, PrinterEntrySelection) {
  // Entry 0 is "no printing", so a device at position i is entry i + 1: id 2 in {1, 2, 3} is at
  // position 1 and selects entry 2. Id 0 means no printing even if a device has that id. With a
  // repeated id the last match wins, and an unknown id gives -1, no selection.
  struct Row {
    const char* name;
    int printer;
    std::vector<int> devices;
    int selected;
  } rows[] = {
      {"a device", 2, {1, 2, 3}, 2},
      {"the first device", 1, {1, 2}, 1},
      {"no printing", 0, {1, 2}, 0},
      {"no printing without devices", 0, {}, 0},
      {"a missing device selects nothing", 7, {1, 2}, -1},
      {"a printer but no devices", 1, {}, -1},
      {"a device of id 0 still gives no printing", 0, {0, 1}, 0},
      {"twice the same id: the later entry", 2, {2, 2}, 2},
      {"a negative id", -1, {-1}, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(PrinterComboSelection(r.printer, r.devices), r.selected) << r.name;
  ASSERT_TRUE(settings::Write(settings::kPrinter, 0));
  EXPECT_EQ(settings::Read(settings::kPrinter), 0);
}

// ---- print classes ----

TEST_F(PageLogic, KitchenListsParse) {
  EXPECT_EQ(ParseKitchenList(L"1,2,3"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ParseKitchenList(L"1,3"), (std::vector<int>{1, 3}));
  EXPECT_EQ(ParseKitchenList(L""), std::vector<int>{});
  // Empty pieces between or after commas are dropped rather than read as 0.
  EXPECT_EQ(ParseKitchenList(L"1,,3,"), (std::vector<int>{1, 3}));
  EXPECT_EQ(ParseKitchenList(L" 4 , 12"), (std::vector<int>{4, 12}));
  // A piece that is not a number is kept as 0, unlike an empty one.
  EXPECT_EQ(ParseKitchenList(L"x"), (std::vector<int>{0}));
}

TEST_F(PageLogic, PrintClassBoxesFromTheKitchenList) {
  const std::vector<int> classes{1, 2, 3};
  // The steps below share this one state, so their order matters. Classes 1 and 3 are listed, and
  // the second box starts clear.
  PrintClassChecks c = InitialPrintClassChecks(classes, ParseKitchenList(L"1,3"));
  EXPECT_EQ(c.ticked, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(c.all);

  // Ticking the missing box does not tick All, but lists every class.
  ClickClass(c, 1, true);
  EXPECT_FALSE(c.all);
  ASSERT_TRUE(settings::Write(settings::kKitchen, KitchenListOf(classes, c.ticked, c.all)));
  EXPECT_EQ(settings::Read(settings::kKitchen), L"1,2,3");

  // Clearing a box clears All; All ticks every box.
  ClickAll(c, true);
  EXPECT_EQ(c.ticked, std::vector<bool>(3, true));
  EXPECT_TRUE(c.all);
  // After All, clearing the first box leaves the second and third ticked. All must go off as well,
  // because KitchenListOf lists every class while it is set, whatever the boxes say.
  ClickClass(c, 0, false);
  EXPECT_FALSE(c.all);
  ASSERT_TRUE(settings::Write(settings::kKitchen, KitchenListOf(classes, c.ticked, c.all)));
  EXPECT_EQ(settings::Read(settings::kKitchen), L"2,3");

  // Every box cleared: an empty list, read back as empty, not as the default.
  ClickClass(c, 1, false);
  ClickClass(c, 2, false);
  ASSERT_TRUE(settings::Write(settings::kKitchen, KitchenListOf(classes, c.ticked, c.all)));
  EXPECT_EQ(settings::Read(settings::kKitchen), L"");
  // The key has to be in the file with nothing after it; leaving it out would bring back the
  // default list at the next read.
  EXPECT_NE(testsupport::ReadFile(Config()).find("kitchen="), std::string::npos);

  // All with every box clear still lists every class.
  EXPECT_EQ(KitchenListOf(classes, {false, false, false}, true), L"1,2,3");
  // No class at all: All is ticked.
  EXPECT_TRUE(InitialPrintClassChecks({}, {1}).all);
  // Every class listed: All is ticked.
  EXPECT_TRUE(InitialPrintClassChecks(classes, {3, 2, 1, 9}).all);
}

TEST_F(PageLogic, PrintClassBoxesGoInRowsOfFourBelowAll) {
  // The boxes take their size and left edge from the All box. Columns are 110 + 5 = 115 apart and
  // rows 30 + 10 = 40 apart, with the first row at 472 + 30 + 10 = 512. Box 5 is the second in the
  // second row, at x 355 and y 552.
  const Rect all{240, 472, 110, 30};
  const std::vector<Rect> r = PrintClassBoxRects(7, all);
  ASSERT_EQ(r.size(), 7u);
  const int y1 = 472 + 30 + 10;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], (Rect{240 + k * 115, y1, 110, 30})) << k;
  for (int k = 4; k < 7; ++k) EXPECT_EQ(r[k], (Rect{240 + (k - 4) * 115, y1 + 40, 110, 30})) << k;
  EXPECT_TRUE(PrintClassBoxRects(0, all).empty());
}

// ---- language dialog ----

TEST_F(PageLogic, LanguageButtonGrid) {
  // The arguments are the count, the button's width and height, and the gap. Three buttons need 3
  // * 230 + 30 = 720 in width, the last 30 being the right margin. The buttons begin at y 130, so
  // one row is 64 + 30 + 130 = 224 high.
  const LanguageGrid three = LanguageButtonGrid(3, 200, 64, 30);
  EXPECT_EQ(three.columns, 3);
  EXPECT_EQ(three.rows, 1);
  EXPECT_EQ(three.width, (200 + 30) * 3 + 30);
  EXPECT_EQ(three.height, 64 + 30 + 130);
  EXPECT_EQ(three.buttons[2], (Rect{30 + 2 * 230, 130, 200, 64}));

  // A row holds five buttons, so the sixth starts a second row at the left margin, at y 130 + 94 =
  // 224. The last row is not centred.
  const LanguageGrid seven = LanguageButtonGrid(7, 200, 64, 30);
  EXPECT_EQ(seven.columns, 5);
  EXPECT_EQ(seven.rows, 2);
  EXPECT_EQ(seven.height, (64 + 30) * 2 + 130);
  EXPECT_EQ(seven.buttons[4].x, 30 + 4 * 230);
  EXPECT_EQ(seven.buttons[5], (Rect{30, 130 + 94, 200, 64}));
  EXPECT_EQ(seven.buttons[6], (Rect{30 + 230, 130 + 94, 200, 64}));
}

TEST_F(PageLogic, TheSampleCallReadsOnlyItsNumber) {
  // The place of the number depends on the language, so the text has to carry the marker itself.
  EXPECT_EQ(CallText(L"请%d号顾客取餐", 123), L"请123号顾客取餐");
  EXPECT_EQ(CallText(L"Customer number %d, please collect your order", 123),
            L"Customer number 123, please collect your order");
  // A language file's text is no format: nothing but the first %d is read.
  EXPECT_EQ(CallText(L"%s %n %d %d 100%", 7), L"%s %n 7 %d 100%");
  // A text without the marker comes back as it is, and the number is dropped.
  EXPECT_EQ(CallText(L"no number", 7), L"no number");
}

// ---- legacy dialog ----

TEST_F(PageLogic, LegacyLanguageButtons) {
  // With no language at all one button still shows, but there is no caption for it.
  EXPECT_EQ(LegacyLanguageButtonsFor({}).shown, 1);
  EXPECT_TRUE(LegacyLanguageButtonsFor({}).captions.empty());
  const auto four = LegacyLanguageButtonsFor({L"A", L"B", L"C", L"D"});
  EXPECT_EQ(four.shown, 4);
  EXPECT_FALSE(four.moreButton);
  EXPECT_EQ(four.captions[3], L"D");
  // There are four places. From the fifth language on, the last place becomes "..." and three
  // names remain, so the fourth name moves off the dialog too.
  const auto six = LegacyLanguageButtonsFor({L"A", L"B", L"C", L"D", L"E", L"F"});
  EXPECT_TRUE(six.moreButton);
  EXPECT_EQ(six.captions, (std::vector<std::wstring>{L"A", L"B", L"C", L"..."}));
  // An empty list still has one page.
  EXPECT_EQ(ChooserPageCount(0), 1);
  EXPECT_EQ(ChooserPageCount(kChooserPageSize), 1);
  EXPECT_EQ(ChooserPageCount(kChooserPageSize + 1), 2);
  // Adding the page size less one before dividing rounds up, so a partly filled last page is
  // counted.
  EXPECT_EQ(ChooserPageCount(150), (150 + kChooserPageSize - 1) / kChooserPageSize);
}

TEST_F(PageLogic, LegacySave) {
  const std::vector<int> ids{1, 2, 3};
  // Orders as display style ticks All: every class.
  EXPECT_EQ(LegacySaveOf(0, ids, {false, false, false}, true, L"1").kitchenList, L"1,2,3");
  EXPECT_EQ(LegacySaveOf(0, ids, {true, false, true}, false, L"1").kitchenList, L"1,3");
  // Department 1 with no box ticked and All clear is refused: the dialog stays open and the caller
  // learns why.
  const LegacySave none = LegacySaveOf(1, ids, {false, false, false}, false, L"1");
  EXPECT_TRUE(none.noClassChosen);
  EXPECT_FALSE(none.close);
  // The call board keeps the list as it was.
  const LegacySave tv = LegacySaveOf(2, ids, {false, false, false}, false, L"2");
  EXPECT_TRUE(tv.close);
  EXPECT_EQ(tv.kitchenList, L"2");
}

TEST_F(PageLogic, LegacyCommandWritesWhatChanged) {
  testsupport::WriteFile(Config(), "[POS]\nLANGUAGE=简体中文\n[ITEMDETAIL]\nNameShow=1\n[basic]\nprinter=1\n");
  // Holds the department, the list and the seconds now in use. It has no language, name display or
  // printer, so those have to be compared with config.ini.
  const LegacyCurrent now{0, L"1,2,3", 10};
  LegacyChoice same;
  same.department = 0;
  same.kitchenList = L"1,2,3";
  same.seconds = 10;
  same.language = L"简体中文";
  same.nameShow = 1;
  same.printer = 1;

  // Only the name display: written, no restart.
  LegacyChoice names = same;
  names.nameShow = 2;
  LegacyApplied a = ApplyLegacyChoice(names, now);
  EXPECT_TRUE(a.nameShow);
  EXPECT_FALSE(a.restart);
  EXPECT_EQ(settings::Read(settings::legacy_dialog::kNameShow), 2);

  // Nothing changed: nothing written.
  const std::string before = testsupport::ReadFile(Config());
  // The same choice again. The first call has stored 2, so the name display now matches the file
  // and counts as unchanged.
  names = same;
  names.nameShow = 2;
  a = ApplyLegacyChoice(names, now);
  EXPECT_FALSE(a.nameShow || a.restart || a.writeFailed);
  // Compares the whole text, so even rewriting the same values in another layout would fail.
  EXPECT_EQ(testsupport::ReadFile(Config()), before);

  // Department, list, seconds, language and printer: each written, restart.
  LegacyChoice all = names;
  // Starts from the choice whose name display is already stored, so that the restart comes from
  // the other fields.
  all.department = 2;
  all.kitchenList = L"3";
  all.seconds = 25;
  all.language = L"English";
  all.printer = 0;
  all.foodPriority = 1;
  all.checkIdShow = 1;
  a = ApplyLegacyChoice(all, now);
  EXPECT_TRUE(a.mode && a.kitchen && a.seconds && a.language && a.printer && a.foodPriority && a.checkIdShow);
  EXPECT_TRUE(a.restart);
  EXPECT_FALSE(a.writeFailed);
  EXPECT_EQ(settings::Read(settings::kLegacyMode), 2);
  EXPECT_EQ(settings::Read(settings::kKitchen), L"3");
  EXPECT_EQ(settings::Read(settings::kRefreshSeconds), 25);
  EXPECT_EQ(settings::Read(settings::legacy_dialog::kLanguage), L"English");
  EXPECT_EQ(settings::Read(settings::kPrinter), 0);
  EXPECT_EQ(settings::Read(settings::kFoodPriority), 1);
  EXPECT_EQ(settings::Read(settings::kCheckIdShow), 1);

  // Each restart cause alone restarts.
  for (int cause = 0; cause < 5; ++cause) {
    // Written afresh for each cause, because a pass changes the file. Without this, English would
    // remain after cause 3, and in cause 4 the unchanged language would differ from the file and
    // ask for the restart by itself.
    testsupport::WriteFile(Config(), "[POS]\nLANGUAGE=简体中文\n[basic]\nprinter=1\n");
    LegacyChoice c = same;
    if (cause == 0) c.department = 1;
    if (cause == 1) c.kitchenList = L"1";
    if (cause == 2) c.seconds = 11;
    if (cause == 3) c.language = L"English";
    if (cause == 4) c.printer = 2;
    EXPECT_TRUE(ApplyLegacyChoice(c, now).restart) << cause;
  }
}

// ---- a write that fails ----

TEST_F(PageLogic, AFailedWriteIsShownOnceAndLoggedAtError) {
  // This table is shared by the whole process, so it is reset before a message is checked by its
  // text.
  g_Language.Reset();
  // A folder where config.ini should be: no write can succeed, even as root.
  fs::create_directory(Config());
  // Both recorders must exist before the first write, or its message and log line would be missed.
  testsupport::RecordingNotifier notes;
  testsupport::LogCapture log;
  WriteReporter writes;
  // Check hands back the result of the write while it keeps track of failures. Five failures make
  // one message for the user but a log line each.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(writes.Check(settings::Write(settings::kColumns, 6 + i)));
  EXPECT_TRUE(writes.Failed());
  // Stops the test here if there is no message, because the next line reads the first one.
  ASSERT_EQ(notes.count(), 1u);
  EXPECT_NE(notes.messages()[0].text.find(L"config.ini"), std::wstring::npos);
  EXPECT_GE(log.Count(log4cplus::ERROR_LOG_LEVEL, "config.ini"), 5) << "every failed write is logged";
  // The answer is about this write, not about the failures before it.
  EXPECT_TRUE(writes.Check(true));

  // The legacy command reports it too, and says so in its result.
  LegacyChoice c;
  // 20 differs from the 10 in use, so at least this value has to be written, and the folder in the
  // file's place makes that fail.
  c.seconds = 20;
  EXPECT_TRUE(ApplyLegacyChoice(c, {0, L"", 10}).writeFailed);

  // Another window gets its own message.
  WriteReporter next;
  // The "already shown" state belongs to a reporter, not to the program, so a new one shows its
  // first failure again.
  next.Check(false);
  EXPECT_EQ(notes.count(), 2u);
}

}  // namespace
