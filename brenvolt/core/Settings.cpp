/*
 * Gives typed access to config.ini on top of the profile functions. The IntKey and TextKey
 * overloads unpack their constant and pass it on to ReadInt, ReadText, WriteInt and WriteText;
 * WriteInt turns its number into text and ends in WriteText, so both kinds of write share one path
 * and one result. Values with limits are corrected as they are read, which leaves the file itself
 * unchanged. Text styles are put together from three keys that share a prefix.
 */
#include "brenvolt/core/Settings.h"

#include <algorithm>

#include "platform/Profile.h"
#include "platform/Text.h"

namespace settings {

namespace {

const wchar_t kYaHei[] = L"Microsoft YaHei";
const wchar_t kBlack[] = L"RGB(0,0,0)";
const wchar_t kWhite[] = L"RGB(255,255,255)";

std::wstring LanguageKey(int n) { return text::Format(L"Lang%d", n); }

}  // namespace

std::wstring ConfigFile() { return L"config.ini"; }

int ReadInt(const std::wstring& section, const std::wstring& key, int def) {
  return GetPrivateProfileInt(section, key, def, ConfigFile());
}

std::wstring ReadText(const std::wstring& section, const std::wstring& key, const std::wstring& def, size_t buffer) {
  return GetPrivateProfileString(section, key, def, ConfigFile(), buffer);
}

bool WriteText(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  // The profile layer logs a failure at ERROR with its cause.
  return WritePrivateProfileString(section, key, value, ConfigFile());
}

bool WriteInt(const std::wstring& section, const std::wstring& key, int value) {
  return WriteText(section, key, text::Format(L"%d", value));
}

int Read(const IntKey& k) { return ReadInt(k.section, k.key, k.def); }
std::wstring Read(const TextKey& k) { return ReadText(k.section, k.key, k.def, k.buffer); }
bool Write(const IntKey& k, int value) { return WriteInt(k.section, k.key, value); }
bool Write(const TextKey& k, const std::wstring& value) { return WriteText(k.section, k.key, value); }

// A missing name comes back empty here, while call_page::LanguageName gives "Default" for it and
// keeps at most 39 characters.
std::wstring legacy_dialog::LanguageName(int n) { return ReadText(L"LANGUAGES", LanguageKey(n), L"", 256); }

std::wstring call_page::LanguageName(int n) { return ReadText(L"LANGUAGES", LanguageKey(n), L"Default", 40); }

// Only the lower end is limited: a stored 5 gives 10, a stored 600 stays 600.
int RefreshSeconds() { return std::max(10, Read(kRefreshSeconds)); }

bool FullScreen() { return Read(kFullScreen) == 1; }

// A stored 150 gives 100 and a stored -5 gives 0.
int SpeechVolume() { return std::clamp(Read(kVolume), 0, 100); }

// A missing width reads as 50. The key text must stay the same as in WriteColumnWidth, or saved
// widths are no longer found.
int ReadColumnWidth(int column) { return ReadInt(L"list_width", text::Format(L"col%d_width", column), 50); }

bool WriteColumnWidth(int column, int width) {
  return WriteInt(L"list_width", text::Format(L"col%d_width", column), width);
}

// The comma goes in front of each id but the first, so none trails. No ids give an empty text,
// which LegacySaveOf takes as no class chosen.
std::wstring FormatPrintClassList(const std::vector<int>& classIds) {
  std::wstring list;
  for (int id : classIds) {
    if (!list.empty()) list += L',';
    list += text::Format(L"%d", id);
  }
  return list;
}

// The prefix brings its own underscore: "title_" leads to title_textsize, title_font and
// title_color. Callers choose only the default colour; size 20 and the font are the same for all
// of them.
TextStyle ReadStyle(const std::wstring& section, const std::wstring& prefix, const std::wstring& defaultColour) {
  TextStyle s;
  s.textSize = ReadInt(section, prefix + L"textsize", 20);
  s.font = ReadText(section, prefix + L"font", kYaHei, kFontBuffer);
  s.colour = ParseRGB(ReadText(section, prefix + L"color", defaultColour, kColourBuffer));
  return s;
}

TextStyle MainButtonStyle() {
  TextStyle s;
  s.textSize = Read(kButtonTextSize);
  s.font = Read(kButtonFont);
  s.colour = ParseRGB(Read(kButtonColour));
  return s;
}

TextStyle TicketTitleStyle() { return ReadStyle(L"order", L"title_", kBlack); }
TextStyle TicketButtonStyle() { return ReadStyle(L"order", L"button_", kWhite); }
TextStyle TicketItemStyle() { return ReadStyle(L"order", L"item_", kWhite); }
TextStyle TicketCondimentStyle() { return ReadStyle(L"order", L"condiment_", kWhite); }
TextStyle TicketLabelStyle() { return ReadStyle(L"order", L"label_", kWhite); }

TextStyle CardItemStyle() { return ReadStyle(L"item", L"item_", kBlack); }
TextStyle CardCondimentStyle() { return ReadStyle(L"item", L"condiment_", kBlack); }
// Separate from the size in CardCondimentStyle, which comes from condiment_textsize; changing one
// does not move the other.
int CardCondimentLineSize() { return ReadInt(L"item", L"condiment_linesize", 20); }
TextStyle CardQtyStyle() { return ReadStyle(L"item", L"qty_", kBlack); }
TextStyle CardUnitStyle() { return ReadStyle(L"item", L"unit_", kBlack); }
TextStyle CardTimeStyle() { return ReadStyle(L"item", L"time_", kBlack); }
TextStyle CardTitleStyle() { return ReadStyle(L"item", L"title_", kBlack); }
TextStyle CardRushStyle() { return ReadStyle(L"item", L"rush_", kBlack); }
TextStyle CardWaitStyle() { return ReadStyle(L"item", L"wait_", kBlack); }

}  // namespace settings
