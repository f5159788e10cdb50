/*
 * Reads key descriptions from a profile file and applies key commands to an edit line held as
 * plain values. ReadKeyPage takes its typed values from IniReader, whose rectangles and colours
 * pass through the strict ParseCall. ApplyKeyCommand first normalises the selection, then returns
 * a new state or an action for the caller to carry out; it changes nothing itself. TypingPause
 * separately keeps the time of the last change and whether a pause is still awaited.
 */
#include "brenvolt/core/KeyPage.h"

#include <algorithm>
#include <climits>

#include "platform/Profile.h"

// ---------------------------------------------------------------------------
// IniReader

std::wstring IniReader::ReadString(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& def) const {
  return GetPrivateProfileString(section, key, def, m_path, 1024);
}

int IniReader::ReadInt(const std::wstring& section, const std::wstring& key, int def) const {
  return GetPrivateProfileInt(section, key, def, m_path);
}

PageRect IniReader::ReadRect(const std::wstring& section, const std::wstring& key, PageRect def) const {
  const std::wstring value = GetPrivateProfileString(section, key, L"RECT(0,0,0,0)", m_path, 256);
  return keypage::ParseRect(value).value_or(def);
}

COLORREF IniReader::ReadColor(const std::wstring& section, const std::wstring& key, COLORREF def) const {
  // An optional keeps a missing key apart from an empty value; both end in def, the empty one
  // because it fails to parse.
  std::optional<std::wstring> value = ReadPrivateProfileValue(section, key, m_path);
  if (!value) return def;
  return keypage::ParseColor(value->substr(0, 255)).value_or(def);
}

namespace keypage {
namespace {

// Reads `name(` then count numbers separated by ',' then `)` and nothing
// more; blanks may stand before each number.
bool ParseCall(std::wstring_view text, std::wstring_view name, int* out, int count) {
  // The name must match in case and start at the first character. Blanks are skipped only before a
  // number, so "RGB(1, 2,3)" is read and "RGB(1 ,2,3)" is refused. On failure out may already hold
  // some numbers, so callers must use it only after true.
  if (text.substr(0, name.size()) != name) return false;
  size_t i = name.size();
  if (i >= text.size() || text[i] != L'(') return false;
  ++i;
  for (int n = 0; n < count; ++n) {
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    const size_t digits = i;
    long long v = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
      v = v * 10 + (text[i++] - L'0');
      // Stops a long run of digits before v can overflow. One more than INT_MAX is let through
      // because "-2147483648" is a valid int; the check after the sign refuses the positive form.
      if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (i == digits) return false;
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out[n] = static_cast<int>(v);
    // Every number but the last must be followed by a comma, the last by the closing bracket. A
    // missing or an extra number therefore fails here.
    const wchar_t sep = n + 1 < count ? L',' : L')';
    if (i >= text.size() || text[i] != sep) return false;
    ++i;
  }
  return i == text.size();
}

}  // namespace

std::optional<PageRect> ParseRect(std::wstring_view text) {
  int v[4];
  if (!ParseCall(text, L"RECT", v, 4)) return std::nullopt;
  return PageRect{v[0], v[1], v[2], v[3]};
}

std::optional<COLORREF> ParseColor(std::wstring_view text) {
  int v[3];
  if (!ParseCall(text, L"RGB", v, 3)) return std::nullopt;
  // ParseCall accepts the whole int range, so the limits of a channel are checked here:
  // "RGB(256,0,0)" is well formed but gives nullopt.
  for (int c : v)
    if (c < 0 || c > 255) return std::nullopt;
  return MakeRGB(v[0], v[1], v[2]);
}

}  // namespace keypage

// ---------------------------------------------------------------------------
// The key page file

std::wstring PageButtonDef::PressedImage() const {
  std::wstring out;
  for (wchar_t c : image) {
    if (c == L'.') out += L'_';
    out += c;
  }
  return out;
}

namespace keypage {
namespace {

std::wstring LineBreaks(std::wstring s) {
  // Looks for a backslash followed by the letter n, two characters in the file, and puts one line
  // feed in their place. The step of one then moves past that line feed.
  for (size_t at = 0; (at = s.find(L"\\n", at)) != std::wstring::npos; ++at) s.replace(at, 2, L"\n");
  return s;
}

}  // namespace

KeyPage ReadKeyPage(const std::wstring& path) {
  const IniReader ini(path);
  const std::wstring page = L"PAGE";
  KeyPage out;
  const int count = ini.ReadInt(page, L"btn_num", 0);
  // One weight is read for the page and copied into each key.
  const int weight = ini.ReadInt(page, L"btn_font_witdh", 0);
  for (int n = 1; n <= count; ++n) {
    const std::wstring num = std::to_wstring(n);
    PageButtonDef def;
    def.rect = ini.ReadRect(page, L"rect" + num);
    // Such a key is left out, but the numbering goes on: with rect2 absent, keys 1 and 3 are still
    // read. The position in keys is therefore not the number in the file.
    if (def.rect.right == 0 && def.rect.bottom == 0) continue;
    def.caption = LineBreaks(ini.ReadString(page, L"btn_name" + num, L""));
    def.command = ini.ReadInt(page, L"function" + num, 0);
    def.fontFace = ini.ReadString(page, L"font" + num, L"Arial");
    def.fontSize = ini.ReadInt(page, L"font_size" + num, 16);
    def.textColor = ini.ReadColor(page, L"txt_color" + num, MakeRGB(0, 0, 0));
    def.captionPlacement = ini.ReadInt(page, L"txt_pos" + num, 0);
    def.image = ini.ReadString(page, L"pic" + num, L"");
    def.fontWeight = weight;
    // The bounds start at 0 and only grow. Keys ending at (94,126) and (184,90) give right 184 and
    // bottom 126.
    out.bounds.right = std::max(out.bounds.right, def.rect.right);
    out.bounds.bottom = std::max(out.bounds.bottom, def.rect.bottom);
    out.keys.push_back(std::move(def));
  }
  return out;
}

bool IsSwallowedChar(wchar_t c) { return c == L'\\' || c == L'\'' || c == L'"'; }

// ---------------------------------------------------------------------------
// The keys' editing

namespace {

// Puts both ends inside the text and in ascending order, which the erase and replace calls rely
// on. For a text of 5 characters, from 9 and to 2 become 2 and 5.
EditState Normalised(EditState s) {
  const long len = static_cast<long>(s.text.size());
  s.from = std::clamp(s.from, 0L, len);
  s.to = std::clamp(s.to, 0L, len);
  if (s.from > s.to) std::swap(s.from, s.to);
  return s;
}

KeyResult Edited(EditState s) { return KeyResult{KeyAction::Edit, std::move(s)}; }

KeyResult Insert(EditState s, wchar_t c) { return Edited(TypeChar(s, c)); }

KeyResult Caret(EditState s, long at) {
  // Clamping here lets Left and Right pass a position one beyond either end. At the edge the caret
  // stays put, yet the result is still an Edit.
  s.from = s.to = std::clamp(at, 0L, static_cast<long>(s.text.size()));
  return Edited(std::move(s));
}

// A key of the virtual-key range 3100-3190.
KeyResult VirtualKey(int vk, const EditState& s) {
  // Letter and digit key codes equal their capital and digit characters, so the code is inserted
  // as it is.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == ' ') return Insert(s, static_cast<wchar_t>(vk));
  switch (vk) {
    case 8: {  // Backspace: the selection, else the character before the caret
      EditState e = s;
      if (e.from != e.to) {
        e.text.erase(e.from, e.to - e.from);
        e.to = e.from;
      } else if (e.from > 0) {
        e.text.erase(e.from - 1, 1);
        e.from = e.to = e.from - 1;
      } else {
        return KeyResult{KeyAction::None, s};
      }
      return Edited(std::move(e));
    }
    case 13: return KeyResult{KeyAction::ConfirmHide, s};
    case 27: return KeyResult{KeyAction::Cancel, s};
    case 35: return Caret(s, static_cast<long>(s.text.size()));  // End
    case 36: return Caret(s, 0);                                 // Home
    // With a selection, Left and Right only collapse it to its near end; the caret moves by one
    // only when nothing is selected.
    case 37: return Caret(s, s.from != s.to ? s.from : s.from - 1);  // Left
    case 39: return Caret(s, s.from != s.to ? s.to : s.to + 1);      // Right
    default: return KeyResult{KeyAction::None, s};
  }
}

}  // namespace

EditState TypeChar(const EditState& state, wchar_t c) {
  // Normalises again because this is also called from outside with any state. Typing x over
  // positions 1 to 3 of "abcd" gives "axd" with the caret at 2.
  EditState s = Normalised(state);
  s.text.replace(s.from, s.to - s.from, 1, c);
  s.from = s.to = s.from + 1;
  return s;
}

KeyResult ApplyKeyCommand(int command, const EditState& in, const std::wstring& caption) {
  const EditState s = Normalised(in);
  if (command >= 3000 && command <= 3009) return Insert(s, static_cast<wchar_t>(L'0' + (command - 3000)));
  if (command == 3146) return Insert(s, L'.');  // the numeric pad's decimal point
  // Must stand before the range test below: 3150 - 3100 is 50, the code of the digit 2, which
  // would be typed instead.
  if (command == 3150) return Insert(s, L'@');  // Shift with the digit 2
  if (command >= 3100 && command <= 3190) return VirtualKey(command - 3100, s);
  switch (command) {
    case 3010: return KeyResult{KeyAction::Confirm, s};
    case 3011: return Edited(EditState{});
    case 3028: return KeyResult{KeyAction::Cancel, s};
    case 3067: return KeyResult{KeyAction::SwitchLayout, s};
    case 3088: return KeyResult{KeyAction::Handwriting, s};
    case 3263:
    case 3264:
    case 3265: {
      // Appends to the whole text and ignores the selection, unlike a typed character.
      EditState e{s.text + caption, 0, 0};
      e.from = e.to = static_cast<long>(e.text.size());
      return Edited(std::move(e));
    }
    default: return KeyResult{KeyAction::None, s};
  }
}

// ---------------------------------------------------------------------------
// TypingPause

void TypingPause::Changed() {
  m_lastChange = clk::Now();
  m_pending = true;
}

// Depends on the last change alone, so it still answers after Cancel or TakePause has ended the
// wait.
bool TypingPause::IsQuick() const { return m_lastChange && clk::Now() - *m_lastChange < kQuick; }

std::chrono::milliseconds TypingPause::Remaining() const {
  if (!m_pending || !m_lastChange) return std::chrono::milliseconds(0);
  // Cutting to whole milliseconds makes the rest come out longer, never shorter: after 199.6 ms, 1
  // ms remains. A timer set to it does not fire too soon.
  const auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(clk::Now() - *m_lastChange);
  return gone >= kPause ? std::chrono::milliseconds(0) : kPause - gone;
}

bool TypingPause::TakePause() {
  // Remaining is also 0 when nothing waits, so the pending flag has to be tested as well. Clearing
  // it below makes one change report one pause.
  if (!m_pending || Remaining().count() > 0) return false;
  m_pending = false;
  return true;
}

}  // namespace keypage
