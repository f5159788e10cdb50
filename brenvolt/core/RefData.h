// Reference data that the kitchen display reads from the POS once and then
// keeps in memory, and the description of this screen's print device.
//
// The values are filled on the user-interface thread at start-up (and again
// after a start whose loads met a lost connection) and read there without
// locks, except:
// - the macros: the print kick thread reads them, and a start that met an
//   outage loads them again while it runs. LoadMacros fills a new map and
//   swaps it in under MacrosMutex; every reader goes through MacroValue.
// - the three web settings: the voice-call thread may fill them too (while
//   they are still empty) and the SMS worker reads them, so they are written
//   under WebSettingsMutex and read through GetWebSettings.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// The macro that carries the item marks of kitchen tickets and cards, and
// how many marks it holds: 0 eat type other than 0, 1 unused, 2 discount
// line, 3 condiment line.
inline constexpr wchar_t PRINT_ITEM_TAG[] = L"PRINT_ITEM_TAG";
inline constexpr int PRINT_ITEM_TAG_COUNT = 4;

// The print device of this screen, one row of print_devices.
struct PRINTERINFO {
  int printer_type = -1;  // check_info_print; -1 until a device row was loaded
  int baud_rate = 0;
  int num_data_bit = 0;
  int num_stop_bits = 0;
  int parity_type = 0;
  int flow_control = 0;
  int paper_width = 0;
  int cut_paper = 0;      // print_table_number
  std::wstring printer;   // "COM3", "LPT1" or the printer's name
};

// Macro name to value (macros table); a name that is missing reads as 0.
// Written directly only while no other thread reads it (tests); LoadMacros
// swaps its new map in under MacrosMutex.
extern std::map<std::wstring, int> g_Macros;
// The item marks of the macro PRINT_ITEM_TAG.
extern std::array<std::wstring, PRINT_ITEM_TAG_COUNT> g_PrintItemTag;
// menu_item.item_id to (item_name1, item_name2).
extern std::map<int, std::pair<std::wstring, std::wstring>> g_MenuItemNames;
// First menu name (blanks trimmed) to second menu name, for condiment texts.
extern std::map<std::wstring, std::wstring> g_SecNames;
// webreport_setting.tarvolin_res_id, the "guid" of SMS notices.
extern std::wstring g_strGuid;
// vip_setting.ip_addr, host of the send-notice request.
extern std::wstring g_strVipHost;
// webreport_setting.register_server_url, host of the message-count request.
extern std::wstring g_strMsgCountHost;

// The three web settings, copied under their lock.
struct WebSettings {
  std::wstring guid;          // g_strGuid
  std::wstring vipHost;       // g_strVipHost
  std::wstring msgCountHost;  // g_strMsgCountHost
};
WebSettings GetWebSettings();
// Held by every writer of g_strGuid, g_strVipHost and g_strMsgCountHost.
std::mutex& WebSettingsMutex();

// Held by whoever replaces g_Macros and by MacroValue.
std::mutex& MacrosMutex();
// The value of a macro, 0 when the POS does not define it, read under
// MacrosMutex. Unlike g_Macros[name] it does not add the name.
int MacroValue(const std::wstring& name);

// Empties every value above, as at program start (for tests).
void ResetRefData();
