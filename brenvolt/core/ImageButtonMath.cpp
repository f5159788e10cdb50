/*
 * Turns plain numbers and strings into the button's pixels, rectangles and caption lines, and
 * keeps no state between calls. LayoutIcon yields an icon place and a caption rectangle;
 * LayoutCorners can narrow such a rectangle, and PlaceCaption fits a text block into one. WrapText
 * never knows a font: it asks the caller's measure function for widths, so its breaks hold only
 * for the font measured there.
 */
#include "brenvolt/core/ImageButtonMath.h"

#include <cmath>

namespace imagebutton {

std::uint8_t PressedChannel(std::uint8_t c) {
  // 1.5 x c - 0.3 x 255 in halves, so that the rounding stays in integers:
  // (3c - 153) / 2, rounded half up.
  const int twice = 3 * int(c) - 153;
  // Ends the range below the division, so only positive values are rounded: c = 51 gives exactly 0
  // here.
  if (twice <= 0) return 0;
  // Adding 1 before halving rounds a half up: c = 52 gives 3 and so 2, c = 200 gives 447 and so
  // 224. From c = 221 (510, so 255) upward the result stays at 255.
  const int v = (twice + 1) / 2;
  return v > 255 ? 255 : std::uint8_t(v);
}

void MakePressedPixels(std::uint8_t* rgb, std::size_t pixelCount) {
  if (!rgb) return;
  std::uint8_t table[256];
  // Works out the 256 possible results once, so a large picture costs one lookup a byte. The
  // buffer is changed in place; a second call would apply the change again.
  for (int i = 0; i < 256; ++i) table[i] = PressedChannel(std::uint8_t(i));
  for (std::size_t i = 0; i < pixelCount * 3; ++i) rgb[i] = table[rgb[i]];
}

std::wstring PressedVariantPath(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  // The search covers the whole path, so the dot found may belong to a folder. It then lies before
  // nameStart and the test below rejects it: "res.v2/btn" becomes "res.v2/btn_".
  const size_t dot = path.rfind(L'.');
  // A leading dot is a hidden file's name, not an extension.
  if (dot == std::wstring::npos || dot <= nameStart) return path + L"_";
  return path.substr(0, dot) + L"_" + path.substr(dot);
}

int ChooseHalf(bool held, int forcedState) {
  // A negative state means nothing is forced; any positive one counts as pressed.
  if (forcedState >= 0) return forcedState > 0 ? 1 : 0;
  return held ? 1 : 0;
}

IconLayout LayoutIcon(const Rect& client, int iconW, int iconH, bool hasCaption, int code,
                      int captionHeight) {
  const int w = client.Width(), h = client.Height();
  IconLayout out;
  out.caption = client;
  auto at = [&](int x, int y) { return Rect{x, y, x + iconW, y + iconH}; };
  const int centreX = client.left + (w - iconW) / 2;
  const int centreY = client.top + (h - iconH) / 2;
  // Without a caption the placement code is ignored and the icon is centred. The caption rectangle
  // stays the whole client area, so a centred icon and its caption share the same space.
  if (!hasCaption || code == kIconCentre) {
    out.icon = at(centreX, centreY);
    return out;
  }
  switch (code) {
    case kIconRight:
      out.icon = at(client.right - iconW - kIconMargin, centreY);
      out.caption.right = client.right - iconW - kIconMargin;
      break;
    case kIconTop:
      out.icon = at(centreX, client.top + 10);
      out.caption.top = client.top + iconH + 10;
      break;
    case kIconBelowCaption: {
      // Finds the top of the vertically centred caption block, then hangs the icon under it. With
      // h = 100 and captionHeight = 40 the block starts at 30 and the icon at 70. The block itself
      // stays centred, because the caption rectangle is not reduced.
      const int blockTop = h > captionHeight ? client.top + (h - captionHeight) / 2 : client.top;
      out.icon = at(centreX, blockTop + captionHeight);
      break;
    }
    case kIconBottomRight:
      out.icon = at(client.right - iconW, client.bottom - iconH);
      out.caption.right = client.right;
      break;
    default:
      out.icon = at(client.left + kIconMargin, centreY);
      out.caption.left = client.left + iconW + kIconMargin;
      break;
  }
  return out;
}

CornerLayout LayoutCorners(const Rect& captionRect, bool hasCornerTop, bool hasCornerBottom) {
  CornerLayout out;
  out.corner = captionRect;
  // The inset applies even when neither corner text is present; only the caption's reserve depends
  // on the two flags.
  out.corner.right -= kCornerInset;
  out.caption = captionRect;
  if (hasCornerTop) out.caption.right -= kCornerReserve;
  if (hasCornerBottom) out.caption.bottom -= kCornerReserve;
  return out;
}

Rect PlaceCaption(const Rect& r, int mode, int blockHeight, int lineHeight) {
  switch (mode) {
    case kCaptionTop:
      return r;
    case kCaptionBottom:
      return {r.left, r.bottom - lineHeight, r.right, r.bottom};
    default: {
      if (r.Height() <= blockHeight) return r;
      // Takes the same amount off both ends. Height 100 with a block of 40 gives d = 30; height
      // 101 also gives 30 and leaves 41, so rounding never makes the result shorter than the
      // block.
      const int d = (r.Height() - blockHeight) / 2;
      return {r.left, r.top + d, r.right, r.bottom - d};
    }
  }
}

namespace {

// Characters between which a line may break although no space stands there.
bool IsCjk(wchar_t c) {
  const unsigned long u = static_cast<unsigned long>(c);
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x20000 && u <= 0x3FFFF);
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring TrimRight(std::wstring s) {
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

// Splits a paragraph into pieces that are never broken except when one alone
// is wider than the line: a word with the spaces after it, or one CJK
// character with the spaces after it.
std::vector<std::wstring> Pieces(const std::wstring& para) {
  std::vector<std::wstring> out;
  std::wstring cur;
  wchar_t lastNonSpace = 0;
  for (wchar_t c : para) {
    if (IsSpace(c)) {
      cur += c;
      continue;
    }
    // A piece ends before a character that follows a space, is CJK or comes after a CJK one. "ab
    // cd" gives "ab " and "cd"; joining the pieces restores the paragraph exactly.
    const bool boundary =
        !cur.empty() && (IsSpace(cur.back()) || IsCjk(c) || (lastNonSpace != 0 && IsCjk(lastNonSpace)));
    if (boundary) {
      out.push_back(cur);
      cur.clear();
    }
    cur += c;
    lastNonSpace = c;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

void WrapParagraph(const std::wstring& para, int width, const std::function<int(std::wstring_view)>& measure,
                   std::vector<std::wstring>& lines) {
  if (para.empty() || width <= 0) {
    lines.push_back(para);
    return;
  }
  const size_t before = lines.size();
  std::wstring line;
  for (const std::wstring& piece : Pieces(para)) {
    std::wstring candidate = line + piece;
    // Trailing spaces are left out of the measured width but kept in line, since the next piece
    // may still follow them.
    if (measure(TrimRight(candidate)) <= width) {
      line = std::move(candidate);
      continue;
    }
    if (!TrimRight(line).empty()) {
      lines.push_back(TrimRight(line));
      line.clear();
    }
    // The piece alone: when it fits, it starts the new line; otherwise it is
    // broken between characters.
    if (measure(TrimRight(piece)) <= width) {
      line = piece;
      continue;
    }
    std::wstring part;
    for (wchar_t c : piece) {
      std::wstring next = part + c;
      // A part takes its first character whatever its width, so the loop advances even when one
      // character is wider than the line. Spaces never force a break.
      if (!part.empty() && !IsSpace(c) && measure(TrimRight(next)) > width) {
        lines.push_back(TrimRight(part));
        part.assign(1, c);
      } else {
        part = std::move(next);
      }
    }
    line = std::move(part);
  }
  // A paragraph of nothing but spaces still yields one empty line, so blank lines keep their
  // height in the caption.
  if (!TrimRight(line).empty() || lines.size() == before) lines.push_back(TrimRight(line));
}

}  // namespace

std::vector<std::wstring> WrapText(const std::wstring& text, int width,
                                   const std::function<int(std::wstring_view)>& measure) {
  std::vector<std::wstring> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find(L'\n', start);
    std::wstring para = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
    if (!para.empty() && para.back() == L'\r') para.pop_back();
    WrapParagraph(para, width, measure, lines);
    // Leaving only after the last paragraph is wrapped means that "a\n" gives two lines, "a" and
    // an empty one.
    if (nl == std::wstring::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::wstring SingleLine(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r') {
      // The line feed that follows writes the space, so a "\r\n" pair becomes one space and not
      // two.
      if (i + 1 < text.size() && text[i + 1] == L'\n') continue;
      out += L' ';
    } else if (c == L'\n') {
      out += L' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool IsLightColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Undoes the sRGB curve, because luminance weights apply to linear light. The threshold
  // therefore lies above the middle grey: grey 187 is still dark, 188 is light.
  auto lin = [](std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) > 0.5;
}

}  // namespace imagebutton
