// config.ini of the kitchen display, read and written in a fresh current folder.
#include "brenvolt/core/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "platform/Text.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Checks the typed readers and writers of config.ini against a real file. The fixture makes a
// temporary folder the current folder, so the file that the settings code opens by its relative
// name is the one Config() points to. One table-driven test takes the keys of kKeys through the
// same missing, empty, filled and written states; the other tests write a small file or call the
// writers, then read back through the helpers. The fixture is built anew for each test, so a test
// starts without a config.ini and must write what it wants to read.
class Settings : public ::testing::Test {
 protected:
  fs::path Config() const { return dir_.path() / "config.ini"; }
  testsupport::TempDir dir_{"settings"};
  testsupport::ScopedCwd cwd_{dir_.path()};
};

// Every key with the section, name, default and length that the windows rely on.
struct KeyRow {
  // The alternative held decides which Read and Write overload a row goes through and whether the
  // cut-off check runs.
  std::variant<settings::IntKey, settings::TextKey> key;
  const wchar_t* section;
  const wchar_t* name;
  std::wstring def;  // an int default written as text
  size_t kept;       // characters a text reader keeps; 0 for ints
};

using namespace settings;
// Some rows name the same file entry with different defaults: NameShow gives 1 through main_window
// and 3 through general_page. The default therefore belongs to the key object that is read, not to
// the entry, and such rows must not be merged.
const KeyRow kKeys[] = {
    {kFullScreen, L"basic", L"FULLSCREEN", L"0", 0},
    {kRefreshSeconds, L"basic", L"IXO_TIMER", L"10", 0},
    {kOverdueMinutes, L"basic", L"IXO_OUTTIME", L"10", 0},
    {kLegacyMode, L"basic", L"IXO_MODE", L"0", 0},
    {kPrinter, L"basic", L"printer", L"1", 0},
    {kColumns, L"basic", L"columns", L"5", 0},
    {kItemId, L"basic", L"item_id", L"0", 0},
    {kEndShow, L"basic", L"ENDSHOW", L"0", 0},
    {kOpenVoice, L"basic", L"OPENVOICE", L"0", 0},
    {kVipSms, L"basic", L"VIP_SMS", L"0", 0},
    {kMergePrint, L"basic", L"MERGE_PRINT", L"0", 0},
    {kLocalPrint, L"basic", L"LOCAL_PRINT", L"0", 0},
    {kButtonTextSize, L"basic", L"button_textsize", L"20", 0},
    {kButtonFont, L"basic", L"button_font", L"Microsoft YaHei", 78},
    {kButtonColour, L"basic", L"button_color", L"RGB(255,255,255)", 39},
    {kKitchen, L"kitchen", L"kitchen", L"1,2,3", 255},
    {kFoodPriority, L"ITEMDETAIL", L"FoodPriority", L"0", 0},
    {kCheckIdShow, L"CALL", L"CheckIdShow", L"0", 0},
    {kCheckOpenDelay, L"CALL", L"CheckOpenDelay", L"0", 0},
    {kVoiceTimes, L"CALL", L"VoiceTimes", L"3", 0},
    {kVoiceInterval, L"CALL", L"VoiceInterval", L"30", 0},
    {kRepeatVoice, L"CALL", L"RepeatVoice", L"0", 0},
    {kVolume, L"POS", L"VOLUME", L"100", 0},
    {kVoice, L"POS", L"VOICE", L"", 255},
    {kLanguageCount, L"LANGUAGES", L"COUNT", L"0", 0},
    {main_window::kNameShow, L"ITEMDETAIL", L"NameShow", L"1", 0},
    {main_window::kDelayMinute, L"CALL", L"DelayMinute", L"-1", 0},
    {main_window::kCheckShield, L"CALL", L"CheckShield", L"0", 0},
    {general_page::kNameShow, L"ITEMDETAIL", L"NameShow", L"3", 0},
    {general_page::kDelayMinute, L"CALL", L"DelayMinute", L"0", 0},
    {general_page::kCheckShield, L"CALL", L"CheckShield", L"1", 0},
    {legacy_dialog::kNameShow, L"ITEMDETAIL", L"NameShow", L"1", 0},
    {legacy_dialog::kLanguage, L"POS", L"LANGUAGE", L"", 255},
    {language_table::kLanguage, L"POS", L"LANGUAGE", L"Default", 39},
    {call_page::kLanguage, L"POS", L"LANGUAGE", L"Default", 39},
};

// Turns an int result into text, 10 into L"10", so that one comparison with row.def serves both
// kinds of key.
std::wstring ReadAsText(const KeyRow& row) {
  if (auto* i = std::get_if<IntKey>(&row.key)) return std::to_wstring(Read(*i));
  return Read(std::get<TextKey>(row.key));
}

// Turns FoodPriority into fOODpRIORITY; digits and underscores stay. The cast matters because
// islower is undefined for negative char values.
std::string Swapped(const wchar_t* s) {
  std::string out = text::ToUtf8(s);
  for (char& c : out) c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
  return out;
}

TEST_F(Settings, EveryKey) {
  for (const KeyRow& row : kKeys) {
    SCOPED_TRACE(text::ToUtf8(row.section) + "/" + text::ToUtf8(row.name));
    bool isInt = std::holds_alternative<IntKey>(row.key);
    // The conditional evaluates just the branch that matches the held type; std::get on the other
    // one would throw.
    const wchar_t* section = isInt ? std::get<IntKey>(row.key).section : std::get<TextKey>(row.key).section;
    const wchar_t* name = isInt ? std::get<IntKey>(row.key).key : std::get<TextKey>(row.key).key;
    EXPECT_EQ(std::wstring(section), row.section);
    EXPECT_EQ(std::wstring(name), row.name);

    // Removing a file that does not exist is no error, so this also works for the first row.
    fs::remove(Config());
    EXPECT_EQ(ReadAsText(row), row.def) << "no file";
    EXPECT_FALSE(fs::exists(Config())) << "reading writes nothing";

    // An empty value counts as missing for an int but as a real empty text for a text key: an
    // empty columns entry reads 5, an empty kitchen entry reads "" and not 1,2,3.
    WriteFile(Config(), "[" + Swapped(row.section) + "]\n" + Swapped(row.name) + "=\n");
    EXPECT_EQ(ReadAsText(row), isInt ? row.def : L"") << "present but empty";

    // 77 is valid for both kinds and is no row's default, so a match can only come from the file.
    WriteFile(Config(), "[" + Swapped(row.section) + "]\n" + Swapped(row.name) + "=77\n");
    EXPECT_EQ(ReadAsText(row), L"77") << "names compare without case";

    if (!isInt) {
      // For kButtonColour this writes 59 characters, of which 39 must come back.
      std::string longValue(row.kept + 20, 'v');
      WriteFile(Config(), "[" + text::ToUtf8(row.section) + "]\n" + text::ToUtf8(row.name) + "=" + longValue + "\n");
      EXPECT_EQ(ReadAsText(row).size(), row.kept) << "cut to the buffer";
    }

    // Start without a file again, so that the exact text compared below is wholly the writer's
    // work.
    fs::remove(Config());
    if (isInt) {
      ASSERT_TRUE(Write(std::get<IntKey>(row.key), -42));
      EXPECT_EQ(ReadAsText(row), L"-42");
      EXPECT_EQ(ReadFile(Config()), "[" + text::ToUtf8(row.section) + "]\n" + text::ToUtf8(row.name) + "=-42\n");
    } else {
      // Non-ASCII characters and a comma must survive the round trip through the file.
      ASSERT_TRUE(Write(std::get<TextKey>(row.key), L"简体中文,2"));
      EXPECT_EQ(ReadAsText(row), L"简体中文,2");
    }
  }
}

TEST_F(Settings, NoFileGivesEachReaderItsDefault) {
  // The main window.
  EXPECT_EQ(Read(kColumns), 5);
  EXPECT_EQ(RefreshSeconds(), 10);
  EXPECT_EQ(Read(kPrinter), 1);
  EXPECT_EQ(Read(kKitchen), L"1,2,3");
  EXPECT_EQ(Read(main_window::kNameShow), 1);
  EXPECT_EQ(Read(main_window::kDelayMinute), -1);
  EXPECT_EQ(Read(main_window::kCheckShield), 0);
  // The general page shows other choices.
  EXPECT_EQ(Read(general_page::kNameShow), 3);
  EXPECT_EQ(Read(general_page::kDelayMinute), 0);
  EXPECT_EQ(Read(general_page::kCheckShield), 1);
  EXPECT_EQ(SpeechVolume(), 100);
  EXPECT_FALSE(FullScreen());
  EXPECT_FALSE(fs::exists(Config()));
}

TEST_F(Settings, Treatments) {
  struct Case {
    const char* file;
    // A refresh of 3, -5 or abc falls back to 10 while 25 is kept; the volume is clamped, 250 to
    // 100 and -3 to 0.
    int refresh, volume;
    // 1 and 01 switch full screen on but 2 does not, so the value is compared as a number with 1
    // and not just tested for nonzero.
    bool fullScreen;
  } cases[] = {
      {"[basic]\nIXO_TIMER=3\n", 10, 100, false},
      {"[basic]\nIXO_TIMER=25\nFULLSCREEN=1\n[POS]\nVOLUME=250\n", 25, 100, true},
      {"[basic]\nIXO_TIMER=-5\nFULLSCREEN=2\n[POS]\nVOLUME=-3\n", 10, 0, false},
      {"[basic]\nIXO_TIMER=abc\nFULLSCREEN=01\n[POS]\nVOLUME=55\n", 10, 55, true},
  };
  for (const Case& c : cases) {
    WriteFile(Config(), c.file);
    EXPECT_EQ(RefreshSeconds(), c.refresh) << c.file;
    EXPECT_EQ(SpeechVolume(), c.volume) << c.file;
    EXPECT_EQ(FullScreen(), c.fullScreen) << c.file;
  }
}

TEST_F(Settings, KeysFormedAtRunTime) {
  WriteFile(Config(), "[LANGUAGES]\nCOUNT=2\nLang1=English\nlang2=简体中文\nLang3=\n[list_width]\ncol2_width=120\n");
  EXPECT_EQ(Read(kLanguageCount), 2);
  EXPECT_EQ(call_page::LanguageName(1), L"English");
  EXPECT_EQ(legacy_dialog::LanguageName(2), L"简体中文");
  // Lang3 is present but empty and stays empty; only the absent Lang4 gets the reader's own
  // default, which is "Default" here and empty for legacy_dialog.
  EXPECT_EQ(call_page::LanguageName(3), L"");
  EXPECT_EQ(call_page::LanguageName(4), L"Default");
  EXPECT_EQ(legacy_dialog::LanguageName(4), L"");
  EXPECT_EQ(call_page::LanguageName(5).size(), 7u);
  EXPECT_EQ(ReadColumnWidth(2), 120);
  for (int col : {0, 1, 3, 4}) EXPECT_EQ(ReadColumnWidth(col), 50) << col;
  // Adding col4_width must leave the neighbouring col2_width at 120.
  ASSERT_TRUE(WriteColumnWidth(4, 80));
  EXPECT_EQ(ReadColumnWidth(4), 80);
  EXPECT_EQ(ReadColumnWidth(2), 120);
}

TEST_F(Settings, LongLanguageNamesAreCutPerReader) {
  // 60 characters lie between the two limits, so the 39-character readers cut the name and the
  // 255-character one returns it whole.
  std::string name(60, 'L');
  WriteFile(Config(), "[POS]\nLANGUAGE=" + name + "\n[LANGUAGES]\nLang1=" + name + "\n");
  EXPECT_EQ(Read(language_table::kLanguage).size(), 39u);
  EXPECT_EQ(Read(legacy_dialog::kLanguage).size(), 60u);
  EXPECT_EQ(call_page::LanguageName(1).size(), 39u);
  EXPECT_EQ(legacy_dialog::LanguageName(1).size(), 60u);
}

TEST_F(Settings, Styles) {
  // No file: every style has its documented default.
  struct Case {
    const char* what;
    TextStyle (*read)();
    // Only the colour differs between the default styles, so size and font are compared with
    // constants in the loop.
    COLORREF colour;
  } cases[] = {
      {"main buttons", MainButtonStyle, MakeRGB(255, 255, 255)},
      {"ticket title", TicketTitleStyle, MakeRGB(0, 0, 0)},
      {"ticket button", TicketButtonStyle, MakeRGB(255, 255, 255)},
      {"ticket item", TicketItemStyle, MakeRGB(255, 255, 255)},
      {"ticket condiment", TicketCondimentStyle, MakeRGB(255, 255, 255)},
      {"ticket label", TicketLabelStyle, MakeRGB(255, 255, 255)},
      {"card item", CardItemStyle, 0},
      {"card condiment", CardCondimentStyle, 0},
      {"card qty", CardQtyStyle, 0},
      {"card unit", CardUnitStyle, 0},
      {"card time", CardTimeStyle, 0},
      {"card title", CardTitleStyle, 0},
      {"card rush", CardRushStyle, 0},
      {"card wait", CardWaitStyle, 0},
  };
  for (const Case& c : cases) {
    TextStyle s = c.read();
    EXPECT_EQ(s.textSize, 20) << c.what;
    EXPECT_EQ(s.font, L"Microsoft YaHei") << c.what;
    EXPECT_EQ(s.colour, c.colour) << c.what;
  }
  EXPECT_EQ(CardCondimentLineSize(), 20);

  std::string font(100, 'f');
  // The file mixes set and unset entries: title_textsize is absent and must still read 20, and
  // rush_color lacks the RGB prefix but must parse all the same.
  WriteFile(Config(),
            "[basic]\nbutton_font=" + font + "\nbutton_color=RGB(1,2,3)\nbutton_textsize=30\n"
            "[order]\ntitle_font=宋体\ntitle_color=RGB(255,0,0)\n"
            "[item]\nrush_textsize=33\nrush_color=(0,0,255)\ncondiment_linesize=24\n");
  TextStyle b = MainButtonStyle();
  EXPECT_EQ(b.font, std::wstring(78, L'f'));
  EXPECT_EQ(b.colour, MakeRGB(1, 2, 3));
  EXPECT_EQ(b.textSize, 30);
  TextStyle t = TicketTitleStyle();
  EXPECT_EQ(t.font, L"宋体");
  EXPECT_EQ(t.colour, MakeRGB(255, 0, 0));
  EXPECT_EQ(t.textSize, 20);
  TextStyle r = CardRushStyle();
  EXPECT_EQ(r.textSize, 33);
  EXPECT_EQ(r.colour, MakeRGB(0, 0, 255));
  EXPECT_EQ(CardCondimentLineSize(), 24);
  EXPECT_EQ(CardWaitStyle().textSize, 20);
}

TEST_F(Settings, PrintClassListAndEatTypes) {
  EXPECT_EQ(FormatPrintClassList({}), L"");
  EXPECT_EQ(FormatPrintClassList({3}), L"3");
  EXPECT_EQ(FormatPrintClassList({1, 2, 13}), L"1,2,13");
  // The result is 2 shifted left by the index, so index 3 gives 16 and bit 0 stays clear.
  EXPECT_EQ(EatTypeBit(0), 2);
  EXPECT_EQ(EatTypeBit(1), 4);
  EXPECT_EQ(EatTypeBit(2), 8);
  EXPECT_EQ(EatTypeBit(3), 16);
}

TEST_F(Settings, WriterSeesOtherWritersAtOnce) {
  ASSERT_TRUE(Write(kKitchen, L""));
  EXPECT_EQ(Read(kKitchen), L"") << "an empty list stays empty, not 1,2,3";
  ASSERT_TRUE(Write(kColumns, 6));
  ASSERT_TRUE(Write(general_page::kDelayMinute, 15));
  // The page wrote 15 to the shared entry, so the main window's own default of -1 no longer
  // applies.
  EXPECT_EQ(Read(main_window::kDelayMinute), 15) << "one key, two defaults";
  EXPECT_EQ(Read(kColumns), 6);
  EXPECT_EQ(Read(kKitchen), L"");
  // Sections stand in the order of their first write with one blank line between them, and the
  // empty list keeps its line; without that line the next read would give 1,2,3.
  EXPECT_EQ(ReadFile(Config()), "[kitchen]\nkitchen=\n\n[basic]\ncolumns=6\n\n[CALL]\nDelayMinute=15\n");
}

TEST_F(Settings, FailedWriteIsReportedAndLogged) {
  // A directory under this name makes opening the file for writing fail whatever rights the test
  // runs with.
  fs::create_directory(Config());  // config.ini that cannot be a file
  testsupport::LogCapture log;
  EXPECT_FALSE(Write(kColumns, 6));
  EXPECT_FALSE(Write(kVoice, L"English (America)"));
  EXPECT_GE(log.Messages(log4cplus::ERROR_LOG_LEVEL).size(), 2u);
  EXPECT_EQ(Read(kColumns), 5);
}

}  // namespace
