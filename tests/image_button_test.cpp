// The image button's arithmetic: pressed pixels, pressed file names, icon and
// text rectangles, caption wrapping. No display needed.
#include "brenvolt/core/ImageButtonMath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ib = imagebutton;
using ib::Rect;

namespace {

// For c = 52 the sum is 1.5 x 52 - 76.5 = 1.5, which rounds to 2; for 128 it is 115.5, which
// rounds to 116. The rows sit on both sides of each limit: 51 is still black while 52 is not, and
// 220 gives 253.5, so 254, while 221 lands exactly on 255.
TEST(PressedPixels, ChannelIsScaledByOneAndAHalfLessThreeTenths) {
  struct Case {
    int in, out;
  } cases[] = {
      {0, 0},     {50, 0},    {51, 0},   // everything below 0.2 goes black
      {52, 2},    {100, 74},  {128, 116},  // 1.5 x c - 76.5, rounded half up
      {153, 153},                          // the fixed point
      {200, 224}, {220, 254}, {221, 255}, {255, 255},  // clipped at white
  };
  for (const Case& c : cases) {
    // The result is cast to int so that a failure shows a plain number instead of a character.
    EXPECT_EQ(int(ib::PressedChannel(std::uint8_t(c.in))), c.out) << "channel " << c.in;
  }
  // Never darker for a brighter input: contrast goes up, order is kept.
  for (int v = 1; v < 256; ++v) {
    // Equal neighbours are allowed because the curve is flat at both ends: 0 to 51 give 0 and 221
    // to 255 give 255.
    EXPECT_GE(ib::PressedChannel(std::uint8_t(v)), ib::PressedChannel(std::uint8_t(v - 1))) << v;
  }
}

// The second argument counts pixels of three bytes, not bytes, so 2 covers the six values here.
// Each byte goes through the same curve as a single channel: 200 becomes 224, 100 becomes 74 and
// 52 becomes 2.
TEST(PressedPixels, BufferChangesEveryChannelAlikeAndToleratesNull) {
  std::vector<std::uint8_t> rgb = {0, 128, 255, 200, 100, 52};
  ib::MakePressedPixels(rgb.data(), 2);
  EXPECT_EQ(rgb, (std::vector<std::uint8_t>{0, 116, 255, 224, 74, 2}));
  ib::MakePressedPixels(nullptr, 10);  // no picture: nothing happens
  // Only the pixels asked for are touched.
  std::vector<std::uint8_t> two = {100, 100, 100, 100, 100, 100};
  ib::MakePressedPixels(two.data(), 1);
  // A count of 1 changes the first three bytes, 100 to 74, and must leave the second pixel at 100.
  // A loop that ran on to the end of the buffer would show here.
  EXPECT_EQ(two, (std::vector<std::uint8_t>{74, 74, 74, 100, 100, 100}));
}

// The last dot marks an extension only when it comes after the last folder separator and is not
// the first character of the file name. In res/v1.2/key the last dot belongs to the folder, so the
// underscore goes to the very end. Paths with either kind of slash are covered.
TEST(PressedVariantPath, UnderscoreGoesBeforeTheExtensionOfTheFileName) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"./res/button/btn_round.png", L"./res/button/btn_round_.png"},
      {L".\\res\\button\\btn_round.png", L".\\res\\button\\btn_round_.png"},
      {L"res/key.png", L"res/key_.png"},
      {L"a.b.c.png", L"a.b.c_.png"},                 // only the last dot
      {L"res/v1.2/key.png", L"res/v1.2/key_.png"},   // a dot in a folder is not the extension
      {L"res/v1.2/key", L"res/v1.2/key_"},           // no extension at all
      {L".\\res\\key", L".\\res\\key_"},
      {L"noext", L"noext_"},
      {L"res/.hidden", L"res/.hidden_"},             // a dot file has no extension
      {L"", L"_"},
  };
  for (const Case& c : cases) EXPECT_EQ(ib::PressedVariantPath(c.in), c.out);
}

// A forced value of -1 means that the button's own held state decides: 0 is the normal half, 1 the
// pressed one. A forced 0 or 1 wins over the held state, so a held button with forced 0 still
// shows half 0.
TEST(ChooseHalf, HeldShowsThePressedHalfUnlessForced) {
  struct Case {
    bool held;
    int forced, half;
  } cases[] = {{false, -1, 0}, {true, -1, 1}, {false, 1, 1}, {true, 0, 0}, {true, 1, 1}, {false, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ib::ChooseHalf(c.held, c.forced), c.half) << c.held << " " << c.forced;
}

// One placement to check. The name becomes the suffix of the generated test's name, so it has to
// be unique and may hold only letters, digits and underscores.
struct IconCase {
  const char* name;
  Rect client;
  bool hasCaption;
  int code;
  Rect icon, caption;
};

class IconLayoutTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconLayoutTest, IconAndCaptionRectangles) {
  const IconCase& c = GetParam();
  // A 48 x 48 icon; the wrapped caption is 20 pixels high.
  const ib::IconLayout l = ib::LayoutIcon(c.client, 48, 48, c.hasCaption, c.code, 20);
  EXPECT_EQ(l.icon, c.icon);
  EXPECT_EQ(l.caption, c.caption);
}

// Rectangles are left, top, right, bottom. In this 200 x 100 button a centred 48 x 48 icon starts
// at (200 - 48) / 2 = 76 and (100 - 48) / 2 = 26.
const Rect kButton{0, 0, 200, 100};

// Side icons keep 15 pixels from the edge: on the right 200 - 15 - 48 = 137, and the caption gets
// what lies beyond the icon. The top icon keeps 10, so the caption starts at 10 + 48 = 58. Code 5
// sits flush in the corner, and code 4 may hang out of the button, here down to 108. Codes 9 and
// -1 fall back to the left placement.
INSTANTIATE_TEST_SUITE_P(
    Placements, IconLayoutTest,
    ::testing::Values(
        IconCase{"NoCaptionIsCentredWhateverTheCode", kButton, false, 2, {76, 26, 124, 74}, kButton},
        IconCase{"CodeZeroCentresUnderTheCaption", kButton, true, 0, {76, 26, 124, 74}, kButton},
        IconCase{"LeftSide", kButton, true, 1, {15, 26, 63, 74}, {63, 0, 200, 100}},
        IconCase{"RightSide", kButton, true, 2, {137, 26, 185, 74}, {0, 0, 137, 100}},
        IconCase{"Top", kButton, true, 3, {76, 10, 124, 58}, {0, 58, 200, 100}},
        // The caption block of 20 is centred at 40..60; the icon starts at its bottom.
        IconCase{"BelowCaption", kButton, true, 4, {76, 60, 124, 108}, kButton},
        IconCase{"BottomRight", kButton, true, 5, {152, 52, 200, 100}, kButton},
        IconCase{"UnknownCodeIsLeft", kButton, true, 9, {15, 26, 63, 74}, {63, 0, 200, 100}},
        IconCase{"NegativeCodeIsLeft", kButton, true, -1, {15, 26, 63, 74}, {63, 0, 200, 100}},
        // A rectangle that does not start at the origin keeps its offsets.
        IconCase{"RightSideOffset", {10, 20, 210, 120}, true, 2, {147, 46, 195, 94}, {10, 20, 147, 120}},
        // A button smaller than the icon: the icon overhangs evenly, nothing is negative-sized.
        IconCase{"TinyButtonCentred", {0, 0, 20, 10}, true, 0, {-14, -19, 34, 29}, {0, 0, 20, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconLayout, BelowCaptionWhenTheCaptionFillsTheButton) {
  // Caption taller than the button: the block starts at the top.
  const ib::IconLayout l = ib::LayoutIcon(kButton, 32, 32, true, ib::kIconBelowCaption, 150);
  // Centring a block of 150 in 100 would start it at -25; the start is held at 0 instead, so the
  // icon begins at 150 and not at 125. Horizontally it stays centred: (200 - 32) / 2 = 84.
  EXPECT_EQ(l.icon, (Rect{84, 150, 116, 182}));
}

// A top corner text takes 8 pixels off the caption's right side (200 to 192), a bottom one takes 8
// off its lower side (100 to 92). The two are independent and add up.
TEST(CornerLayout, CornerTextsTakeRoomFromTheCaption) {
  struct Case {
    bool top, bottom;
    Rect caption;
  } cases[] = {
      {false, false, {0, 0, 200, 100}},
      {true, false, {0, 0, 192, 100}},
      {false, true, {0, 0, 200, 92}},
      {true, true, {0, 0, 192, 92}},
  };
  for (const Case& c : cases) {
    const ib::CornerLayout l = ib::LayoutCorners(kButton, c.top, c.bottom);
    // The corner rectangle does not depend on the flags: it is the button less 5 pixels on the
    // right.
    EXPECT_EQ(l.corner, (Rect{0, 0, 195, 100}));
    EXPECT_EQ(l.caption, c.caption) << c.top << c.bottom;
  }
  // Below the pressed half (moved down by the height) the same sums hold.
  EXPECT_EQ(ib::LayoutCorners(kButton.Offset(0, 100), true, true).caption, (Rect{0, 100, 192, 192}));
}

// Mode 2 uses the line height and ignores the block: 100 - 20 = 80. The centred modes use the
// block: (100 - 40) / 2 = 30. With a block of 41 the area runs from 29 to 71, one pixel more than
// the block needs, so that no row of the text is cut off. A block of 140 is limited to the area
// itself.
TEST(PlaceCaption, ModesPutTheBlockAtTopBottomOrCentre) {
  const Rect r{0, 0, 200, 100};
  struct Case {
    const char* name;
    int mode, block, line;
    Rect out;
  } cases[] = {
      {"top keeps the whole area, drawn from its top", 1, 40, 20, r},
      {"bottom is one line high at the bottom", 2, 40, 20, {0, 80, 200, 100}},
      {"block centred", 0, 40, 20, {0, 30, 200, 70}},
      {"odd difference rounds toward the area", 0, 41, 20, {0, 29, 200, 71}},
      {"block as tall as the area", 0, 100, 20, r},
      {"block taller than the area starts at its top", 0, 140, 20, r},
      {"any other mode is the block", 7, 40, 20, {0, 30, 200, 70}},
      {"negative mode is the block", -3, 40, 20, {0, 30, 200, 70}},
  };
  for (const Case& c : cases) EXPECT_EQ(ib::PlaceCaption(r, c.mode, c.block, c.line), c.out) << c.name;
}

// Latin characters 10 pixels wide, CJK characters 20 and spaces 5.
int Measure(std::wstring_view s) {
  int w = 0;
  // The full-width brackets in the mixed test text lie above 0x2E80 too, so they count 20 like the
  // CJK characters.
  for (wchar_t c : s) w += c == L' ' ? 5 : (c >= 0x2E80 ? 20 : 10);
  return w;
}

// "Select all" measures 9 x 10 + 5 = 95, so it fits at 95 and breaks at 94. Two CJK characters
// take 40 of 50 and a third would need 60. An empty line between two line feeds is kept as a line,
// but an empty caption gives no lines at all.
TEST(WrapText, BreaksAtSpacesBetweenCjkAndInsideLongWords) {
  struct Case {
    const char* name;
    const wchar_t* text;
    int width;
    std::vector<std::wstring> lines;
  } cases[] = {
      {"fits on one line", L"Select all", 95, {L"Select all"}},
      {"breaks at the space", L"Select all", 94, {L"Select", L"all"}},
      {"line feed always breaks", L"Clear\nAll", 500, {L"Clear", L"All"}},
      {"carriage return and line feed", L"Clear\r\nAll", 500, {L"Clear", L"All"}},
      {"empty line kept", L"a\n\nb", 500, {L"a", L"", L"b"}},
      {"long word broken between characters", L"ABCDEFGHIJ", 40, {L"ABCD", L"EFGH", L"IJ"}},
      {"CJK breaks between characters", L"通用设置", 50, {L"通用", L"设置"}},
      {"CJK and latin mixed", L"厨房模式（Ixo）", 100, {L"厨房模式（", L"Ixo）"}},
      {"spaces at a break are dropped", L"aa    bb", 40, {L"aa", L"bb"}},
      {"no width: no wrapping", L"one two three", 0, {L"one two three"}},
      {"empty caption has no lines", L"", 100, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ib::WrapText(c.text, c.width, Measure), c.lines) << c.name;
}

TEST(WrapText, NoLineIsWiderThanTheButtonAndNoCharacterIsLost) {
  const std::wstring text = L"Don't make this dish 不可制作 supercalifragilistic 传菜完成 ok";
  // Wrapping drops spaces at a break, so the wrapped and the original text can be compared only
  // with the spaces taken out of both.
  auto squeeze = [](const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s)
      if (c != L' ') out += c;
    return out;
  };
  // The loop starts at 20 because that is the widest single character; in a narrower width no line
  // could hold a CJK character and the limit checked below could not be met.
  for (int width = 20; width <= 400; width += 7) {
    const auto lines = ib::WrapText(text, width, Measure);
    std::wstring joined;
    for (const auto& l : lines) {
      EXPECT_LE(Measure(l), width) << "width " << width;
      EXPECT_FALSE(!l.empty() && l.back() == L' ') << "trailing space at width " << width;
      joined += l;
    }
    // Comparing the joined lines also catches characters that are doubled or out of order, not
    // just lost ones.
    EXPECT_EQ(squeeze(joined), squeeze(text)) << "width " << width;
  }
}

// A carriage return with its line feed counts as one break and gives one space, not two; a lone
// carriage return gives one as well.
TEST(SingleLine, LineBreaksBecomeSpaces) {
  EXPECT_EQ(ib::SingleLine(L"Clear\nAll"), L"Clear All");
  EXPECT_EQ(ib::SingleLine(L"Clear\r\nAll"), L"Clear All");
  EXPECT_EQ(ib::SingleLine(L"a\rb"), L"a b");
  EXPECT_EQ(ib::SingleLine(L"plain"), L"plain");
}

// The channels do not weigh the same: yellow is light while pure blue is dark. For greys the limit
// lies somewhere above 128 and not above 192.
TEST(IsLightColour, WhiteCaptionsNeedDarkFaces) {
  struct Case {
    int r, g, b;
    bool light;
  } cases[] = {
      {255, 255, 255, true}, {0, 0, 0, false},     {255, 255, 0, true},
      {0, 0, 255, false},    {128, 128, 128, false}, {192, 192, 192, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ib::IsLightColour(std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)), c.light)
        << c.r << "," << c.g << "," << c.b;
}

}  // namespace
