// Small helpers that many windows share: the screen-specific image file, the
// display text of a quantity, the colour texts of config.ini, screen scaling
// and the two message boxes that every user-visible error goes through.
//
// The core knows no windows: the screen's width and resolution come from a
// provider that the user interface installs at start-up, and message boxes go
// through the notifier of platform/Notifier.h.
#pragma once

#include <cstdint>
#include <string>

// A colour as the settings files and the drawing code keep it: red in the low
// byte, then green, then blue.
using COLORREF = std::uint32_t;

constexpr COLORREF MakeRGB(int r, int g, int b) {
  return static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
         (static_cast<COLORREF>(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// What the helpers need to know about the screen.
class IScreenInfo {
 public:
  virtual ~IScreenInfo() = default;
  // Width of the primary screen in pixels; 0 when unknown.
  virtual int ScreenWidth() const = 0;
  // Logical pixels per inch; 0 or less when there is no screen (96 is used).
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
};

// Installs the screen provider (nullptr restores the default: width 0, 96 dpi).
// The caller keeps ownership; the provider must outlive its installation.
void SetScreenInfo(IScreenInfo* info);

// On a screen exactly 1366 pixels wide, "x.png" (any case of the extension)
// becomes "x1366.png"; any other path, or any other width, is returned as is.
std::wstring GetScreenImagePath(std::wstring path);

// A quantity for display: whole numbers without decimals ("2.000" -> "2"),
// others with two ("1.5" -> "1.50"); text that is no number stays as it is.
std::wstring FormatNumber(std::wstring number);

// "RGB(r,g,b)" (or any text with "(r,g,b)") as a colour; missing or unreadable
// parts are 0, each component keeps its low 8 bits.
COLORREF ParseRGB(const std::wstring& text);

// Design pixels (96 per inch) to device pixels, rounded to the nearest.
int ScaleY(int v);
int ScaleX(int v);

// A system-modal message box titled "Ixo" with one OK button, whose caption is
// Chinese when the current language is "简体中文" and English otherwise.
// Returns the button that closed it.
int ShowMessage(const std::wstring& text, void* owner);
// The same with the language table's text of `id`. Safe on worker threads.
void ShowMessageById(unsigned id, void* owner);
