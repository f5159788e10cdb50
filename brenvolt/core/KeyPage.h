// The on-screen key page of the search box, without any window: the typed
// reader of profile files it is described in, the key page file itself, what
// each key does to the text of the edit line, and the typing pause that tells
// a bar-code scanner from a cook at the keys.
//
// Key page file (UTF-8), one section [PAGE]; key n is described by keys
// named stem + n in decimal (rect1, rect12):
//   btn_num=2               number of key descriptions
//   btn_font_witdh=700      caption weight of every key (0: 700)
//   rect1=RECT(10,60,94,126)  left, top, right, bottom in the box's client
//                           area; right and bottom both 0 (or a value that is
//                           not exactly of this form): no key 1
//   btn_name1=Clear\nAll    caption; "\n" is a line break
//   function1=3011          control id and command (table in KeyCommand); -1
//                           gives a disabled key
//   font1=Arial             face (missing: Arial, empty: Calibri)
//   font_size1=30           caption height in design pixels (missing 16, 0: 18)
//   txt_color1=RGB(0,0,0)   caption colour (not exactly of this form: black)
//   txt_pos1=0              caption placement of the image button
//   pic1=res/key.png        normal face; the pressed face is the same path
//                           with every "." replaced by "_." (res/key_.png)
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "brenvolt/core/Common.h"
#include "platform/Clock.h"

// A rectangle of the key page: left, top, right, bottom in pixels.
struct PageRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PageRect&) const = default;
};

// Typed values of one profile file. Every read goes to the file (no cache).
// A RECT or RGB value that matches its pattern only in part (a number
// missing, a stray character, a component outside 0..255) is treated as
// absent: the caller's default comes back.
class IniReader {
 public:
  explicit IniReader(std::wstring path) : m_path(std::move(path)) {}
  const std::wstring& Path() const { return m_path; }

  // The value, at most 1023 characters, or def when the key is missing.
  std::wstring ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def) const;
  // The value's leading decimal number; def when the key is missing or empty.
  int ReadInt(const std::wstring& section, const std::wstring& key, int def) const;
  // "RECT(left,top,right,bottom)"; def (RECT(0,0,0,0) unless given) when the
  // key is missing or its value is not exactly of that form.
  PageRect ReadRect(const std::wstring& section, const std::wstring& key, PageRect def = {}) const;
  // "RGB(r,g,b)" as red | green << 8 | blue << 16; def when the key is
  // missing or its value is not exactly of that form.
  COLORREF ReadColor(const std::wstring& section, const std::wstring& key, COLORREF def) const;

 private:
  std::wstring m_path;
};

namespace keypage {

// "RECT(%d,%d,%d,%d)" / "RGB(%d,%d,%d)" read in full, or nullopt. Blanks are
// allowed before a number, as the C library's scanf allows them.
std::optional<PageRect> ParseRect(std::wstring_view text);
std::optional<COLORREF> ParseColor(std::wstring_view text);

}  // namespace keypage

// One key of the page, as the reader hands it to the window that builds it.
struct PageButtonDef {
  std::wstring caption;
  PageRect rect;
  std::wstring image;     // normal face; empty: none
  std::wstring fontFace;  // empty: Calibri
  int fontSize = 16;      // design pixels; 0: 18
  COLORREF textColor = 0;
  int captionPlacement = 0;
  int command = 0;        // control id; -1: a disabled key
  int fontWeight = 0;     // 0: 700

  // What the window builds from the description.
  int FontHeightDesign() const { return fontSize != 0 ? fontSize : 18; }
  int Weight() const { return fontWeight != 0 ? fontWeight : 700; }
  std::wstring Face() const { return fontFace.empty() ? std::wstring(L"Calibri") : fontFace; }
  // The pressed face: the image path with every "." replaced by "_.".
  std::wstring PressedImage() const;
};

namespace keypage {

// The keys of a page file, in file order, and the page's extent
// (0, 0, largest right, largest bottom; all 0 without keys). A missing or
// empty file gives no keys.
struct KeyPage {
  std::vector<PageButtonDef> keys;
  PageRect bounds;
};
KeyPage ReadKeyPage(const std::wstring& path);

// Characters the box never takes from the keyboard: they have no place in an
// order number and are the quoting characters of the database and the shell.
bool IsSwallowedChar(wchar_t c);

// The text of the edit line with its selection (from == to: the caret).
struct EditState {
  std::wstring text;
  long from = 0, to = 0;
  bool operator==(const EditState&) const = default;
};

// What a key of the page asks for beyond editing the text.
enum class KeyAction {
  None,        // nothing (an id without meaning)
  Edit,        // the text or the caret changed: the new state is given
  Confirm,     // OK; the box stays shown (3010)
  ConfirmHide, // Enter: OK, then the box hides
  Cancel,      // hide the box, the text stays (3028, Escape)
  Handwriting, // start the hand-writing input tool (3088)
  SwitchLayout // the keyboard-layout switch (3067)
};

struct KeyResult {
  KeyAction action = KeyAction::None;
  EditState state;  // for Edit
};

// What command id does to the edit line. 3000-3009 digits; 3100-3190 the key
// of virtual key id - 3100 (letters A-Z as capitals, digits, space,
// Backspace, Home, End, Left, Right, Enter, Escape; 3146 is the decimal point
// and 3150 '@'); 3011 clears; 3263-3265 append `caption` (the key's own) and
// put the caret at the end. Typed characters replace the selection.
KeyResult ApplyKeyCommand(int command, const EditState& state, const std::wstring& caption = {});
// A character typed: it replaces the selection, the caret follows it.
EditState TypeChar(const EditState& state, wchar_t c);

// The typing pause and the scanner test, over the replaceable steady clock.
// A change starts (or restarts) the wait for the pause; a confirmation
// within kQuick of the last change came from a scanner, which types a whole
// number and Enter within a few milliseconds.
class TypingPause {
 public:
  static constexpr std::chrono::milliseconds kPause{200};
  static constexpr std::chrono::milliseconds kQuick{50};

  void Changed();
  // Confirmation now: quick when the last change was less than kQuick ago
  // (never before the first change).
  bool IsQuick() const;
  // The pause timer fired: true when a change waited for it and kPause has
  // gone by since; the wait then ends. A tick that comes early leaves the
  // wait as it is (Remaining() says how long it still is).
  bool TakePause();
  std::chrono::milliseconds Remaining() const;
  // A confirmation or a hide by the main window ends the wait.
  void Cancel() { m_pending = false; }
  bool IsPending() const { return m_pending; }

 private:
  std::optional<clk::TimePoint> m_lastChange;
  bool m_pending = false;
};

}  // namespace keypage
