// Arithmetic of the image button: its pressed picture, the file name of the
// pressed picture, where its icon and texts go, and how its caption wraps.
//
// Kept apart from the widget so that it can be checked without a display;
// the widget (brenvolt/ui/ImageButton.h) only measures text and draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace imagebutton {

// A rectangle as the drawing code thinks of it: edges, right and bottom
// exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

// How the caption is laid out (the key pages choose 1 or 2; every other
// button uses the block).
enum CaptionMode : int {
  kCaptionBlock = 0,   // word-wrapped block, centred vertically (any value but 1 and 2)
  kCaptionTop = 1,     // word-wrapped from the top
  kCaptionBottom = 2,  // one line at the bottom
};

// Icon placement codes.
enum IconPos : int {
  kIconCentre = 0,
  kIconLeft = 1,  // also every code not listed here
  kIconRight = 2,
  kIconTop = 3,
  kIconBelowCaption = 4,
  kIconBottomRight = 5,
};

// Margin between the icon and the button's edge.
inline constexpr int kIconMargin = 15;
// Size assumed for an icon whose size cannot be read.
inline constexpr int kDefaultIconSize = 48;
// The corner texts sit this far inside the right edge; the caption then
// keeps this far away from them.
inline constexpr int kCornerInset = 5;
inline constexpr int kCornerReserve = 8;

// One colour channel of the pressed picture: c x 1.5 - 0.3 (on the 0..1
// scale), rounded and kept within 0..255. Alpha is never changed.
std::uint8_t PressedChannel(std::uint8_t c);

// Applies PressedChannel to every byte of an RGB buffer (3 bytes a pixel).
void MakePressedPixels(std::uint8_t* rgb, std::size_t pixelCount);

// The pressed picture's file: "_" before the "." of the file name's
// extension ("res/button/btn_round.png" -> "res/button/btn_round_.png").
// A name without an extension gets "_" at its end. Both '/' and '\' end a
// folder name, so a dot in a folder is never taken for the extension.
std::wstring PressedVariantPath(const std::wstring& path);

// Which half of the cached face is shown: 1 (pressed) while held, else 0; a
// forced state of 0 or 1 overrides that.
int ChooseHalf(bool held, int forcedState);

struct IconLayout {
  Rect icon;     // where the icon goes (in the top half)
  Rect caption;  // the rectangle left for the texts
};

// Places an icon of iconW x iconH in a button whose client rectangle is
// `client`. captionHeight is the height of the caption as a wrapped block in
// the button's width; only placement 4 (below the caption) uses it.
IconLayout LayoutIcon(const Rect& client, int iconW, int iconH, bool hasCaption, int code,
                      int captionHeight);

struct CornerLayout {
  Rect corner;   // where the corner texts go (right-aligned inside it)
  Rect caption;  // what is left for the caption
};

// The corner texts take the caption rectangle with its right edge kCornerInset
// in; each text that is present takes kCornerReserve from the caption (the
// top text from its right, the bottom text from its bottom).
CornerLayout LayoutCorners(const Rect& captionRect, bool hasCornerTop, bool hasCornerBottom);

// Where the caption block of `blockHeight` goes inside r for a caption mode;
// `lineHeight` is the height of one line (mode 2 draws one line).
Rect PlaceCaption(const Rect& r, int mode, int blockHeight, int lineHeight);

// Breaks a caption into lines no wider than `width`: at line feeds, after
// spaces and between CJK characters; a word wider than the line is broken
// between characters, as an edit control would. `measure` gives a text's width.
std::vector<std::wstring> WrapText(const std::wstring& text, int width,
                                   const std::function<int(std::wstring_view)>& measure);

// The caption as one line: line breaks become spaces.
std::wstring SingleLine(const std::wstring& text);

// Whether a caption colour is light, so that a plain face behind it must be
// dark (and the other way round). Relative luminance above 0.5.
bool IsLightColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace imagebutton
