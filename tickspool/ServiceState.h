// Process-wide state of the print service, set up at start (TickspoolApp) and
// read by the intake, the print threads and the renderer.
//
// Everything written only during start-up (folders, settings, display
// names) is read without locks afterwards; the flags are atomics; the buzzer
// command is replaced as one whole value. The macros and the money format
// may arrive after the print threads started (the database was away at
// start): the service reads them through MacroValue, SecondRate and
// AmountFormat and writes them through PublishMacros, which share one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Log.h"
#include "platform/Semaphore.h"

namespace tickspool {

extern log4cplus::Logger g_Logger;  // the logger "pos"

// Program folder (the executable's folder, no trailing "/"); also the
// current folder once start-up has set it.
extern std::wstring g_strAppDir;
// Print folder, always ending in "/".
extern std::wstring g_strPrintDir;

// [POS] of config.ini.
extern int g_nClearPrint;          // CLEARPRINT: 0 keeps success/ and failed/, else deletes
extern int g_nAlertPrintError;     // ALERT_PRINT_ERROR
extern int g_nCodePage;            // CodePage: 0 = GBK (936)
extern std::wstring g_strFaceName; // LF_FaceName, default "宋体"
extern int g_nLangId;              // 1033, 3076 or 2052

extern std::atomic<int> IS_SERVER;   // 1 on the database server
extern std::atomic<int> NewFile;     // the print folder changed
extern std::atomic<int> g_bRunning;  // the main loop and the print threads run while set

// Wakes the main loop (count 1, maximum 1). Made by InitState.
extern std::unique_ptr<BoundedSemaphore> g_hWakeSemaphore;
void ReleaseWake();

// Written directly only while no other thread runs (tests); else PublishMacros.
extern std::map<std::wstring, int> g_Macros;
extern double g_dSecondRate;        // SECOND_CURRENCY_EXRATE, 0 when absent
extern int g_nDecimalPlaces;        // restaurant.decimal_places, 0 until read
extern std::wstring g_strAmountFormat;  // "%.2f" for 2 places; empty until read
extern std::map<std::wstring, std::wstring> g_TemplateNames;  // template name -> display name

// A macro's value; 0 when the table has none.
int MacroValue(const std::wstring& name);
double SecondRate();
std::wstring AmountFormat();
// Merges the macros read into g_Macros and sets the second-currency rate and
// the decimal places (with the amount format) when they were read, all under
// the readers' lock.
void PublishMacros(const std::map<std::wstring, int>& macros, std::optional<double> secondRate,
                   std::optional<int> decimalPlaces);

// The buzzer command sent after a ticket with "bp"; empty until the
// database poll reads PRINT_BEEP_CMD. Replaced whole, never changed in place.
std::shared_ptr<const std::string> GetBeepCmd();
void SetBeepCmd(std::string bytes);

// The config.ini of the service: "./config.ini" (the program folder).
inline constexpr wchar_t kConfigFile[] = L"./config.ini";
inline constexpr wchar_t kPosSection[] = L"POS";

// Task files larger than this are refused unread.
inline constexpr std::size_t kMaxTaskFileBytes = 1024 * 1024;

// Resets every value above to its start value (tests).
void ResetStateForTest();

}  // namespace tickspool
