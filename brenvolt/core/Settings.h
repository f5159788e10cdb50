// config.ini of the kitchen display: every section and key that the program
// reads or writes, with each reader's default and length.
//
// The file is "config.ini" in the current folder. There is no cache: every
// read goes to the file and every write replaces it at once, so a reader that
// runs after a writer sees the new value. Where two windows read one key with
// different defaults they do so on purpose (the settings page shows a choice
// that the main window does not assume), so each of them has its own key
// constant below.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "brenvolt/core/Common.h"

namespace settings {

// An integer setting: written with "%d"; read as a leading decimal number
// (0 when the value is no number); a missing key gives def.
struct IntKey {
  const wchar_t* section;
  const wchar_t* key;
  int def;
};

// A text setting read into a buffer of `buffer` characters: at most
// buffer - 1 characters are kept. A missing key gives def; a key that is
// present with an empty value gives the empty text.
struct TextKey {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* def;
  size_t buffer;
};

// "config.ini", relative to the current folder.
std::wstring ConfigFile();

int Read(const IntKey& key);
std::wstring Read(const TextKey& key);
// false, with an ERROR log record, when config.ini could not be written; the
// previous value is then still in the file.
bool Write(const IntKey& key, int value);
bool Write(const TextKey& key, const std::wstring& value);

// The same operations for keys whose names are formed at run time.
int ReadInt(const std::wstring& section, const std::wstring& key, int def);
std::wstring ReadText(const std::wstring& section, const std::wstring& key, const std::wstring& def, size_t buffer);
bool WriteInt(const std::wstring& section, const std::wstring& key, int value);
bool WriteText(const std::wstring& section, const std::wstring& key, const std::wstring& value);

constexpr size_t kFontBuffer = 79;   // font faces keep 78 characters
constexpr size_t kColourBuffer = 40;  // colour texts keep 39 characters

// ---- [basic] ----
inline constexpr IntKey kFullScreen{L"basic", L"FULLSCREEN", 0};            // exactly 1: full screen
inline constexpr IntKey kRefreshSeconds{L"basic", L"IXO_TIMER", 10};        // see RefreshSeconds()
inline constexpr IntKey kOverdueMinutes{L"basic", L"IXO_OUTTIME", 10};      // tickets, cards, general page
inline constexpr IntKey kLegacyMode{L"basic", L"IXO_MODE", 0};              // written by the legacy dialog, never read
inline constexpr IntKey kPrinter{L"basic", L"printer", 1};                  // print_device_id, 0 = no printing
inline constexpr IntKey kColumns{L"basic", L"columns", 5};                  // dish cards per row
inline constexpr IntKey kItemId{L"basic", L"item_id", 0};                   // show menu item ids
inline constexpr IntKey kEndShow{L"basic", L"ENDSHOW", 0};                  // keep paid dine-in orders
inline constexpr IntKey kOpenVoice{L"basic", L"OPENVOICE", 0};              // Call also speaks
inline constexpr IntKey kVipSms{L"basic", L"VIP_SMS", 0};
inline constexpr IntKey kMergePrint{L"basic", L"MERGE_PRINT", 0};
inline constexpr IntKey kLocalPrint{L"basic", L"LOCAL_PRINT", 0};
inline constexpr IntKey kButtonTextSize{L"basic", L"button_textsize", 20};
inline constexpr TextKey kButtonFont{L"basic", L"button_font", L"Microsoft YaHei", kFontBuffer};
inline constexpr TextKey kButtonColour{L"basic", L"button_color", L"RGB(255,255,255)", kColourBuffer};

// ---- [kitchen] ----
// The print classes this screen shows: ids joined by ","; empty means all.
inline constexpr TextKey kKitchen{L"kitchen", L"kitchen", L"1,2,3", 256};

// ---- [ITEMDETAIL] ----
inline constexpr IntKey kFoodPriority{L"ITEMDETAIL", L"FoodPriority", 0};

// ---- [CALL] ----
inline constexpr IntKey kCheckIdShow{L"CALL", L"CheckIdShow", 0};
inline constexpr IntKey kCheckOpenDelay{L"CALL", L"CheckOpenDelay", 0};  // eat-type bit mask
inline constexpr IntKey kVoiceTimes{L"CALL", L"VoiceTimes", 3};
inline constexpr IntKey kVoiceInterval{L"CALL", L"VoiceInterval", 30};
inline constexpr IntKey kRepeatVoice{L"CALL", L"RepeatVoice", 0};

// ---- [POS] ----
inline constexpr IntKey kVolume{L"POS", L"VOLUME", 100};  // see SpeechVolume()
inline constexpr TextKey kVoice{L"POS", L"VOICE", L"", 256};

// ---- [LANGUAGES] ----
inline constexpr IntKey kLanguageCount{L"LANGUAGES", L"COUNT", 0};

// ---- keys whose default depends on the reader ----
namespace main_window {  // the main window, also after the legacy settings dialog
inline constexpr IntKey kNameShow{L"ITEMDETAIL", L"NameShow", 1};
inline constexpr IntKey kDelayMinute{L"CALL", L"DelayMinute", -1};
inline constexpr IntKey kCheckShield{L"CALL", L"CheckShield", 0};
}  // namespace main_window

namespace general_page {  // the general settings page
inline constexpr IntKey kNameShow{L"ITEMDETAIL", L"NameShow", 3};
inline constexpr IntKey kDelayMinute{L"CALL", L"DelayMinute", 0};
inline constexpr IntKey kCheckShield{L"CALL", L"CheckShield", 1};
}  // namespace general_page

namespace legacy_dialog {  // the legacy settings and language dialogs
inline constexpr IntKey kNameShow{L"ITEMDETAIL", L"NameShow", 1};
inline constexpr TextKey kLanguage{L"POS", L"LANGUAGE", L"", 256};
// [LANGUAGES] Lang<n>, n from 1 to COUNT.
std::wstring LanguageName(int n);
}  // namespace legacy_dialog

namespace language_table {  // the language table at start-up
inline constexpr TextKey kLanguage{L"POS", L"LANGUAGE", L"Default", 40};
}  // namespace language_table

namespace call_page {  // the language dialog of the call settings
inline constexpr TextKey kLanguage{L"POS", L"LANGUAGE", L"Default", 40};
// [LANGUAGES] Lang<n>, n from 1 to COUNT.
std::wstring LanguageName(int n);
}  // namespace call_page

// ---- values with their treatment ----

// IXO_TIMER, raised to 10 seconds at least.
int RefreshSeconds();
// FULLSCREEN: only exactly 1 gives the full screen.
bool FullScreen();
// VOLUME, clamped to 0..100.
int SpeechVolume();

// [list_width] col<n>_width, n from 0 to 4: the order details list's columns.
int ReadColumnWidth(int column);
bool WriteColumnWidth(int column, int width);

// Print-class list as written to [kitchen] kitchen: "1,2,3", no blanks.
std::wstring FormatPrintClassList(const std::vector<int>& classIds);
// The bit of an eat type (0..3) in CheckOpenDelay and CheckShield: 2 << type.
constexpr int EatTypeBit(int eatType) { return 2 << eatType; }

// ---- text styles: <prefix>textsize, <prefix>font and <prefix>color ----
struct TextStyle {
  int textSize = 20;
  std::wstring font;
  COLORREF colour = 0;
};
TextStyle ReadStyle(const std::wstring& section, const std::wstring& prefix, const std::wstring& defaultColour);

// The main window's buttons ([basic] button_*).
TextStyle MainButtonStyle();
// Order tickets ([order]).
TextStyle TicketTitleStyle();
TextStyle TicketButtonStyle();
TextStyle TicketItemStyle();
TextStyle TicketCondimentStyle();
TextStyle TicketLabelStyle();
// Dish cards ([item]).
TextStyle CardItemStyle();
TextStyle CardCondimentStyle();
int CardCondimentLineSize();
TextStyle CardQtyStyle();
TextStyle CardUnitStyle();
TextStyle CardTimeStyle();
TextStyle CardTitleStyle();
TextStyle CardRushStyle();
TextStyle CardWaitStyle();

}  // namespace settings
