// The common helpers: image paths, quantities, colours, scaling, message boxes.
#include "brenvolt/core/Common.h"

#include <gtest/gtest.h>

#include <clocale>

#include "brenvolt/core/LanguageTable.h"
#include "tests/support/TestSupport.h"

namespace {

// The defaults stand for a screen of unknown width at 96 DPI, where scaling changes nothing; a
// test sets just the values it needs.
struct FakeScreen : IScreenInfo {
  int width = 0, dpiX = 96, dpiY = 96;
  int ScreenWidth() const override { return width; }
  int DpiX() const override { return dpiX; }
  int DpiY() const override { return dpiY; }
};

class Common : public ::testing::Test {
 protected:
  void SetUp() override { SetScreenInfo(&screen_); }
  // The registered screen is a member of the fixture, so it has to be unset before the fixture is
  // destroyed. The language table is global too and would carry a loaded language into the next
  // test.
  void TearDown() override {
    SetScreenInfo(nullptr);
    g_Language.Reset();
  }
  FakeScreen screen_;
};

// The variant is chosen at a width of exactly 1366 and for a path that ends in .png in any letter
// case. The ending is written back in lower case, so "res/btn_red_.Png" becomes
// "res/btn_red_1366.png"; a .png in the middle of the path does not count.
TEST_F(Common, ScreenImagePath) {
  struct Case {
    int width;
    const wchar_t* path;
    const wchar_t* expect;
  } cases[] = {
      {1366, L"bg.PNG", L"bg1366.png"},
      {1366, L"res/btn_red.png", L"res/btn_red1366.png"},
      {1366, L"res/btn_red_.Png", L"res/btn_red_1366.png"},
      {1366, L"bg.jpg", L"bg.jpg"},
      {1366, L"bg", L"bg"},
      {1366, L"res.png/bg", L"res.png/bg"},
      {1366, L"bg.png.bak", L"bg.png.bak"},
      {1366, L"", L""},
      {1365, L"bg.png", L"bg.png"},
      {1920, L"bg.png", L"bg.png"},
      {0, L"bg.png", L"bg.png"},
  };
  for (const Case& c : cases) {
    screen_.width = c.width;
    EXPECT_EQ(GetScreenImagePath(c.path), c.expect) << c.width << " " << testing::PrintToString(std::wstring(c.path));
  }
  SetScreenInfo(nullptr);
  EXPECT_EQ(GetScreenImagePath(L"bg.png"), L"bg.png") << "no screen known: no 1366 variant";
}

// The leading number is kept and what follows is cut, so " 7kg" gives "7"; a text that does not
// start with a number comes back unchanged. Whole numbers in the 32-bit range print without
// decimals, others with two: 2147483647 stays as it is, while 2147483648 gets ".00".
TEST_F(Common, FormatNumber) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"5", L"5"},           {L"5.25", L"5.25"},     {L" 7kg", L"7"},
      {L"-0.5", L"-0.50"},    {L"abc", L"abc"},       {L"", L""},
      {L"2.000", L"2"},       {L"1.5", L"1.50"},      {L"0.126", L"0.13"},
      {L"-3", L"-3"},         {L"3e9", L"3000000000.00"},
      {L"2147483647", L"2147483647"},                 {L"-2147483648", L"-2147483648"},
      {L"2147483648", L"2147483648.00"},              {L"1,5", L"1"},
      {L"  ", L"  "},         {L"kg 7", L"kg 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.in), c.out) << testing::PrintToString(std::wstring(c.in));
}

TEST_F(Common, FormatNumberIgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the text the pointer refers to.
  std::string saved = old ? old : "C";
  bool changed = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      changed = true;
      break;
    }
  if (!changed) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // EXPECT and not ASSERT: a failure must not leave the test before the locale is restored below.
  EXPECT_EQ(FormatNumber(L"5.25"), L"5.25");
  EXPECT_EQ(FormatNumber(L"1,5"), L"1");
  std::setlocale(LC_ALL, saved.c_str());
}

// Red sits in the lowest byte, so RGB(255,0,0) is 0x0000FF. Each part is cut to its low eight
// bits: 300 gives 300 - 256 = 44 and -1 gives 255. A missing or unreadable part counts as 0, a
// fourth is ignored, and without an opening bracket followed by a closing one the colour is 0.
TEST_F(Common, ParseRGB) {
  struct Case {
    const wchar_t* in;
    COLORREF out;
  } cases[] = {
      {L"RGB(255,0,0)", 0x0000FF},
      {L"RGB(0,0,255)", 0xFF0000},
      {L"RGB(0,255,0)", 0x00FF00},
      {L"RGB(1,2)", 0x000201},
      {L"255,255,255", 0},
      {L"RGB(300,0,0)", 44},
      {L"RGB(-1,0,0)", 255},
      {L"RGB(256,256,256)", 0},
      {L"(10,20,30)", MakeRGB(10, 20, 30)},
      {L"rgb( 10, 20 ,30 )", MakeRGB(10, 20, 30)},
      {L"RGB(a,20,30)", MakeRGB(0, 20, 30)},
      {L"RGB(1,2,3,4)", MakeRGB(1, 2, 3)},
      {L"RGB()", 0},
      {L"RGB(1,2,3", 0},
      {L")1,2,3(", 0},
      {L"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRGB(c.in), c.out) << testing::PrintToString(std::wstring(c.in));
  COLORREF c = ParseRGB(L"RGB(12,34,56)");
  EXPECT_EQ(GetRValue(c), 12);
  EXPECT_EQ(GetGValue(c), 34);
  EXPECT_EQ(GetBValue(c), 56);
}

// The value is multiplied by DPI / 96 and halves round away from zero: 10 at 120 DPI is 12.5 and
// gives 13, -10 gives -13. The two axes use their own DPI.
TEST_F(Common, Scaling) {
  struct Case {
    int dpiX, dpiY, v, x, y;
  } cases[] = {
      {96, 96, 20, 20, 20},     {144, 144, 20, 30, 30},   {120, 120, 10, 13, 13},  // 12.5 rounds up
      {120, 144, 10, 13, 15},   {120, 120, -10, -13, -13}, {0, -1, 20, 20, 20},     // no screen: 96
      {192, 192, 0, 0, 0},
  };
  for (const Case& c : cases) {
    screen_.dpiX = c.dpiX;
    screen_.dpiY = c.dpiY;
    EXPECT_EQ(ScaleX(c.v), c.x) << c.dpiX << " " << c.v;
    EXPECT_EQ(ScaleY(c.v), c.y) << c.dpiY << " " << c.v;
  }
  SetScreenInfo(nullptr);
  EXPECT_EQ(ScaleY(20), 20);
  EXPECT_EQ(ScaleX(33), 33);
}

// The language id follows the exact name: the Chinese name with a blank at its end falls back to
// 1033, as "Default" does.
TEST_F(Common, MessageBoxes) {
  testsupport::TempDir dir("common");
  testsupport::ScopedCwd cwd(dir.path());  // no language files: built-in texts
  struct Case {
    const wchar_t* language;
    int languageId;
  } cases[] = {{L"English", 1033}, {L"简体中文", 2052}, {L"Default", 1033}, {L"简体中文 ", 1033}};
  // Its value is unused; its address shows that the owner pointer reaches the request.
  int owner = 0;
  for (const Case& c : cases) {
    g_Language.LoadLanguageFile(c.language);
    testsupport::RecordingNotifier notifier;
    // An answer other than IDOK shows that ShowMessage returns what the notifier replied.
    notifier.reply = IDCANCEL;
    EXPECT_EQ(ShowMessage(L"hello", &owner), IDCANCEL);
    ShowMessageById(220, &owner);
    auto m = notifier.messages();
    // Stops the test here when a message is missing, since m[0] and m[1] are read next.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, L"hello");
    EXPECT_EQ(m[1].text, L"配置完成，请重启程序！");
    for (const MessageRequest& r : m) {
      EXPECT_EQ(r.title, L"Ixo");
      EXPECT_EQ(r.style, MB_OK | MB_SYSTEMMODAL);
      EXPECT_EQ(r.languageId, c.languageId) << testing::PrintToString(std::wstring(c.language));
      EXPECT_EQ(r.owner, &owner);
    }
  }
}

TEST_F(Common, MessageByIdTakesTheLanguageFileText) {
  testsupport::TempDir dir("common");
  testsupport::ScopedCwd cwd(dir.path());
  // The file is found relative to the current directory, in Languages under the language's name.
  // It starts with a UTF-8 byte order mark, which must not hide the section header, and its text
  // for 220 wins over the built-in one.
  testsupport::WriteFile(dir.path() / "Languages" / "English.lng", "\xEF\xBB\xBF[STRING_TABLE]\n220=Restart, please\n");
  g_Language.LoadLanguageFile(L"English");
  testsupport::RecordingNotifier notifier;
  ShowMessageById(220, nullptr);
  ShowMessageById(1, nullptr);  // no text anywhere: an empty message
  auto m = notifier.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, L"Restart, please");
  EXPECT_EQ(m[1].text, L"");
}

}  // namespace
