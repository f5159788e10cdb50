// The search box's key page without a window: the typed profile values
// (whole, partial, absent), the key page file, what each key does to the
// edit line's text and caret, and the typing pause and scanner test over a
// replaceable clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brenvolt/core/KeyPage.h"
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

namespace {

using keypage::EditState;
using keypage::KeyAction;

class KeyPageFileTest : public ::testing::Test {
 protected:
  std::wstring Write(const std::string& body) {
    const std::filesystem::path p = dir_.path() / "page.ini";
    testsupport::WriteFile(p, body);
    return p.wstring();
  }
  testsupport::TempDir dir_{"key_page"};
};

// One value of a key as the file holds it (nullptr: the key is missing).
struct ValueCase {
  const char* value;
  PageRect rect;     // ReadRect with default RECT(0,0,0,0)
  COLORREF colour;   // ReadColor with default 0x123456
};

TEST_F(KeyPageFileTest, RectAndColourValuesAreReadWholeOrNotAtAll) {
  constexpr COLORREF kDef = 0x123456;
  const std::vector<ValueCase> cases = {
      {"RECT(10,60,94,126)", {10, 60, 94, 126}, kDef},
      {"RECT(-5, 7,\t8,+9)", {-5, 7, 8, 9}, kDef},      // blanks before numbers, signs
      {"RECT(10,60,94)", {}, kDef},                     // a number missing
      {"RECT(10,60,94,126", {}, kDef},                  // no closing parenthesis
      {"RECT(10,60,94,126)x", {}, kDef},                // trailing text
      {"RECT(10,60,9x,126)", {}, kDef},                 // a stray character
      {"rect(10,60,94,126)", {}, kDef},                 // the pattern is case-sensitive
      {"RECT(1,2,3,99999999999)", {}, kDef},            // out of range
      {"RECT()", {}, kDef},
      {"", {}, kDef},
      {nullptr, {}, kDef},
      {"RGB(26,32,44)", {}, 0x2C201A},
      {"RGB( 255, 0, 128)", {}, 0x8000FF},
      {"RGB(26,32)", {}, kDef},
      {"RGB(26,32,44", {}, kDef},
      {"RGB(256,0,0)", {}, kDef},                       // a component beyond a byte
      {"RGB(-1,0,0)", {}, kDef},
      {"RGB(1,2,3) ", {}, 0x030201},                    // the profile reader trims values
  };
  for (const ValueCase& c : cases) {
    const std::wstring file = Write(c.value ? std::string("[PAGE]\nv=") + c.value + "\n" : "[PAGE]\n");
    const IniReader ini(file);
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    EXPECT_EQ(ini.ReadRect(L"PAGE", L"v"), c.rect);
    EXPECT_EQ(ini.ReadColor(L"PAGE", L"v", kDef), c.colour);
  }
}

TEST_F(KeyPageFileTest, StringAndIntValuesKeepTheCallersDefaultsForMissingKeys) {
  const IniReader ini(Write("[page]\nName=  Clear  \nEmpty=\nN=42abc\nNeg=-3\n"));
  EXPECT_EQ(ini.ReadString(L"PAGE", L"name", L"d"), L"Clear");  // case-insensitive, trimmed
  EXPECT_EQ(ini.ReadString(L"PAGE", L"empty", L"d"), L"");
  EXPECT_EQ(ini.ReadString(L"PAGE", L"none", L"d"), L"d");
  EXPECT_EQ(ini.ReadString(L"OTHER", L"name", L"d"), L"d");
  EXPECT_EQ(ini.ReadInt(L"PAGE", L"n", 7), 42);
  EXPECT_EQ(ini.ReadInt(L"PAGE", L"neg", 7), -3);
  EXPECT_EQ(ini.ReadInt(L"PAGE", L"empty", 7), 7);
  EXPECT_EQ(ini.ReadInt(L"PAGE", L"none", 7), 7);
  EXPECT_EQ(IniReader((dir_.path() / "missing.ini").wstring()).ReadInt(L"PAGE", L"n", 7), 7);
}

TEST_F(KeyPageFileTest, KeyPageTakesEachDescribedKeyWithItsDefaults) {
  const std::wstring file = Write(
      "[PAGE]\nbtn_num=6\nbtn_font_witdh=600\n"
      // 1: every key given
      "rect1=RECT(10,60,94,126)\nbtn_name1=Clear\\nAll\nfunction1=3011\nfont1=Arial\nfont_size1=30\n"
      "txt_color1=RGB(255,255,255)\ntxt_pos1=2\npic1=res.d/key.png\n"
      // 2: no rect: skipped, and not part of the page's size
      "btn_name2=9\nfunction2=3009\n"
      // 3: right and bottom 0
      "rect3=RECT(500,500,0,0)\nfunction3=3001\n"
      // 4: a half-written rect is no key either
      "rect4=RECT(0,0,900,\nfunction4=3002\n"
      // 5: only a rect: the other defaults; an empty font
      "rect5=RECT(102,60,186,200)\nfont5=\ntxt_color5=RGB(1,2)\n"
      // 6: disabled
      "rect6=RECT(0,0,50,20)\nfunction6=-1\nfont_size6=0\n"
      // beyond btn_num: never read
      "rect7=RECT(0,0,999,999)\n");
  const keypage::KeyPage page = keypage::ReadKeyPage(file);
  ASSERT_EQ(page.keys.size(), 3u);
  EXPECT_EQ(page.bounds, (PageRect{0, 0, 186, 200}));

  const PageButtonDef& a = page.keys[0];
  EXPECT_EQ(a.caption, L"Clear\nAll");
  EXPECT_EQ(a.rect, (PageRect{10, 60, 94, 126}));
  EXPECT_EQ(a.command, 3011);
  EXPECT_EQ(a.Face(), L"Arial");
  EXPECT_EQ(a.FontHeightDesign(), 30);
  EXPECT_EQ(a.textColor, MakeRGB(255, 255, 255));
  EXPECT_EQ(a.captionPlacement, 2);
  EXPECT_EQ(a.Weight(), 600);
  EXPECT_EQ(a.image, L"res.d/key.png");
  EXPECT_EQ(a.PressedImage(), L"res_.d/key_.png");  // every dot, a folder's too

  const PageButtonDef& b = page.keys[1];
  EXPECT_EQ(b.caption, L"");
  EXPECT_EQ(b.command, 0);
  EXPECT_EQ(b.fontFace, L"");
  EXPECT_EQ(b.Face(), L"Calibri");  // present but empty
  EXPECT_EQ(b.FontHeightDesign(), 16);
  EXPECT_EQ(b.textColor, 0u);  // partial colour: black
  EXPECT_EQ(b.image, L"");

  const PageButtonDef& c = page.keys[2];
  EXPECT_EQ(c.command, -1);
  EXPECT_EQ(c.FontHeightDesign(), 18);
  EXPECT_EQ(c.Face(), L"Arial");  // missing: the reader's default

  PageButtonDef weightless;
  EXPECT_EQ(weightless.Weight(), 700);
}

TEST_F(KeyPageFileTest, MissingOrEmptyPageHasNoKeys) {
  for (const std::wstring& file :
       {(dir_.path() / "none.ini").wstring(), Write(""), Write("[PAGE]\nbtn_num=3\n")}) {
    const keypage::KeyPage page = keypage::ReadKeyPage(file);
    EXPECT_TRUE(page.keys.empty());
    EXPECT_EQ(page.bounds, PageRect{});
  }
}

// The shipped key page: every key a check number needs, with commands of
// the keys' table, inside the reference surface.
TEST_F(KeyPageFileTest, ShippedPageHasTheKeysOfACheckNumber) {
  const keypage::KeyPage page = keypage::ReadKeyPage((testsupport::SourceDir() / "Page/IDD_STRING.ini").wstring());
  std::vector<int> commands;
  for (const PageButtonDef& k : page.keys) {
    commands.push_back(k.command);
    EXPECT_FALSE(k.image.empty()) << k.command;
    EXPECT_TRUE(std::filesystem::exists(testsupport::SourceDir() / k.image)) << k.command;
    EXPECT_TRUE(std::filesystem::exists(testsupport::SourceDir() / k.PressedImage())) << k.command;
  }
  auto has = [&](int c) { return std::find(commands.begin(), commands.end(), c) != commands.end(); };
  for (int d = 3000; d <= 3009; ++d) EXPECT_TRUE(has(d)) << d;
  for (int l = 3165; l <= 3190; ++l) EXPECT_TRUE(has(l)) << l;
  for (int c : {3108, 3011, 3010, 3028}) EXPECT_TRUE(has(c)) << c;
  EXPECT_LE(page.bounds.right, 1024);
  EXPECT_LE(page.bounds.bottom + 300, 768);  // the box at 300 stays on a 768 screen
  // No two keys overlap.
  for (size_t i = 0; i < page.keys.size(); ++i)
    for (size_t j = i + 1; j < page.keys.size(); ++j) {
      const PageRect& a = page.keys[i].rect;
      const PageRect& b = page.keys[j].rect;
      EXPECT_TRUE(a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top)
          << page.keys[i].command << " " << page.keys[j].command;
    }
}

// ---- the keys' editing ----

struct EditCase {
  const char* what;
  int command;
  EditState before;
  KeyAction action;
  EditState after;  // for Edit
};

TEST(KeyCommandTest, KeysEditTheTextAtTheCaret) {
  const std::vector<EditCase> cases = {
      {"digit at the end", 3007, {L"12", 2, 2}, KeyAction::Edit, {L"127", 3, 3}},
      {"digit in the middle", 3000, {L"12", 1, 1}, KeyAction::Edit, {L"102", 2, 2}},
      {"digit replaces the selection", 3005, {L"1234", 0, 4}, KeyAction::Edit, {L"5", 1, 1}},
      {"reversed selection", 3005, {L"1234", 3, 1}, KeyAction::Edit, {L"154", 2, 2}},
      {"caret beyond the text", 3001, {L"12", 9, 9}, KeyAction::Edit, {L"121", 3, 3}},
      {"letter A", 3165, {L"", 0, 0}, KeyAction::Edit, {L"A", 1, 1}},
      {"letter Z", 3190, {L"A", 1, 1}, KeyAction::Edit, {L"AZ", 2, 2}},
      {"digit of the letter range", 3148, {L"", 0, 0}, KeyAction::Edit, {L"0", 1, 1}},
      {"space", 3132, {L"A", 1, 1}, KeyAction::Edit, {L"A ", 2, 2}},
      {"decimal point", 3146, {L"1", 1, 1}, KeyAction::Edit, {L"1.", 2, 2}},
      {"at sign", 3150, {L"a", 1, 1}, KeyAction::Edit, {L"a@", 2, 2}},
      {"backspace", 3108, {L"123", 2, 2}, KeyAction::Edit, {L"13", 1, 1}},
      {"backspace of a selection", 3108, {L"1234", 1, 3}, KeyAction::Edit, {L"14", 1, 1}},
      {"backspace at the start", 3108, {L"12", 0, 0}, KeyAction::None, {}},
      {"home", 3136, {L"123", 2, 2}, KeyAction::Edit, {L"123", 0, 0}},
      {"end", 3135, {L"123", 1, 1}, KeyAction::Edit, {L"123", 3, 3}},
      {"left", 3137, {L"123", 2, 2}, KeyAction::Edit, {L"123", 1, 1}},
      {"left at the start", 3137, {L"123", 0, 0}, KeyAction::Edit, {L"123", 0, 0}},
      {"left of a selection", 3137, {L"123", 1, 3}, KeyAction::Edit, {L"123", 1, 1}},
      {"right", 3139, {L"123", 3, 3}, KeyAction::Edit, {L"123", 3, 3}},
      {"clear", 3011, {L"123", 1, 2}, KeyAction::Edit, {L"", 0, 0}},
      {"caption key", 3264, {L"12", 0, 1}, KeyAction::Edit, {L"12A'", 4, 4}},
      {"OK", 3010, {L"12", 2, 2}, KeyAction::Confirm, {}},
      {"Enter", 3113, {L"12", 2, 2}, KeyAction::ConfirmHide, {}},
      {"cancel", 3028, {L"12", 2, 2}, KeyAction::Cancel, {}},
      {"Escape", 3127, {L"12", 2, 2}, KeyAction::Cancel, {}},
      {"hand-writing", 3088, {L"12", 2, 2}, KeyAction::Handwriting, {}},
      {"layout switch", 3067, {L"12", 2, 2}, KeyAction::SwitchLayout, {}},
      {"the spare id", 3266, {L"12", 2, 2}, KeyAction::None, {}},
      {"delete's virtual key is the point", 3146, {L"", 0, 0}, KeyAction::Edit, {L".", 1, 1}},
      {"virtual key without meaning", 3101, {L"12", 2, 2}, KeyAction::None, {}},
      {"outside the table", 3191, {L"12", 2, 2}, KeyAction::None, {}},
      {"below the table", 2999, {L"12", 2, 2}, KeyAction::None, {}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    const keypage::KeyResult r = keypage::ApplyKeyCommand(c.command, c.before, L"A'");
    EXPECT_EQ(r.action, c.action);
    if (c.action == KeyAction::Edit) {
      EXPECT_EQ(r.state.text, c.after.text);
      EXPECT_EQ(r.state.from, c.after.from);
      EXPECT_EQ(r.state.to, c.after.to);
    }
  }
}

TEST(KeyCommandTest, OnlyTheQuotingCharactersAreSwallowed) {
  for (wchar_t c : std::wstring(L"\\'\"")) EXPECT_TRUE(keypage::IsSwallowedChar(c)) << int(c);
  for (wchar_t c : std::wstring(L"09AZaz @.-_%`;")) EXPECT_FALSE(keypage::IsSwallowedChar(c)) << int(c);
}

// ---- the typing pause ----

class TypingPauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clk::SetNowForTest([this] { return now_; });
  }
  void TearDown() override { clk::SetNowForTest({}); }
  void Advance(int ms) { now_ += std::chrono::milliseconds(ms); }
  clk::TimePoint now_ = clk::TimePoint() + std::chrono::hours(5);
  keypage::TypingPause pause_;
};

TEST_F(TypingPauseTest, AConfirmationWithin50msOfTheLastChangeIsQuick) {
  EXPECT_FALSE(pause_.IsQuick());  // nothing typed yet
  struct {
    int afterMs;
    bool quick;
  } cases[] = {{0, true}, {5, true}, {49, true}, {50, false}, {200, false}};
  for (const auto& c : cases) {
    pause_.Changed();
    Advance(c.afterMs);
    EXPECT_EQ(pause_.IsQuick(), c.quick) << c.afterMs;
  }
  // A scanner: many changes a few milliseconds apart, then Enter.
  for (int i = 0; i < 8; ++i) {
    pause_.Changed();
    Advance(3);
  }
  EXPECT_TRUE(pause_.IsQuick());
}

TEST_F(TypingPauseTest, PauseIsReportedOnce200msAfterTheLastChange) {
  EXPECT_FALSE(pause_.TakePause());  // no change, no pause
  pause_.Changed();
  Advance(150);
  pause_.Changed();  // typing goes on: the wait starts again
  Advance(150);
  EXPECT_FALSE(pause_.TakePause());  // an early tick
  EXPECT_TRUE(pause_.IsPending());
  EXPECT_EQ(pause_.Remaining(), std::chrono::milliseconds(50));
  Advance(50);
  EXPECT_TRUE(pause_.TakePause());
  EXPECT_FALSE(pause_.TakePause());  // once
  EXPECT_FALSE(pause_.IsPending());

  // A confirmation ends the wait.
  pause_.Changed();
  pause_.Cancel();
  Advance(500);
  EXPECT_FALSE(pause_.TakePause());
}

}  // namespace
