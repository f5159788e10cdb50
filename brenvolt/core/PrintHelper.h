// Hand-off of print jobs to the print service Tickspool.
//
// The kitchen display never drives a printer. A print task (a JSON object,
// see PrintJob.h) goes to the print service one of two ways, chosen once per
// run by [basic] LOCAL_PRINT of config.ini:
//   table mode (0, the default): a new row of print_task in the POS database,
//     then a 7-byte wake-up message ("status" and a zero byte) to the print
//     service on the database server, sent by a worker thread;
//   file mode (any other value): a task file in the print folder, named
//     <serial>_<hhmm><s><ms>_<n>.pf, holding FF FE and the UTF-16LE JSON text;
//     the print service on this computer is started when it is not running.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/Semaphore.h"

class CDatabase;
class JsonValue;

// Registry store key and values (platform/Registry.h) of the print folder and
// of the print service's install folder.
inline constexpr wchar_t kPrintRegistryKey[] = L"SOFTWARE\\TARVOLIN\\NadroPOS";
inline constexpr wchar_t kPrintDirValue[] = L"PrintDir";
inline constexpr wchar_t kPrintServiceDirValue[] = L"NadroPrintDir";
// Print folder when the registry store names none.
inline constexpr wchar_t kDefaultPrintDir[] = L"/var/spool/tarvolin/print/";
// The print service's instance lock; held while it runs.
inline constexpr wchar_t kPrintServiceMutex[] = L"Global\\TARVOLIN_TICKSPOOL";
// The print service's program, in its install folder.
inline constexpr char kPrintServiceProgram[] = "Tickspool";
// The data source whose SERVER runs the print service of table mode.
inline constexpr wchar_t kPosDataSource[] = L"nadro_pos";
// Characters that print_task.data holds; a longer task is refused whole.
inline constexpr std::size_t kPrintTaskDataMax = 21840;
// Port of the print service's wake-up listener unless the macro TICKSPOOL_PORT
// names another.
inline constexpr int kDefaultTickspoolPort = 2011;
// The wake-up message: "status" and its terminating zero byte.
inline constexpr char kWakeMessage[] = "status";
inline constexpr std::size_t kWakeMessageSize = sizeof kWakeMessage;  // 7

// Process-wide state, set by InitPrintHelper and then only read.
extern std::wstring g_strPrintDir;  // print folder, always ending in "/"
extern int g_nLocalPrint;           // 0 table mode, else file mode
extern std::wstring g_strDbServer;  // SERVER of the data source nadro_pos; empty when unreadable
// Wakes the kick thread; exists in table mode only (else null).
extern std::unique_ptr<BoundedSemaphore> g_hPrintSemaphore;

// Reads the print folder (and creates it, one level), the mode and the
// database server's address; in table mode starts the kick thread. Called
// once at start-up; calling it again first shuts the previous state down.
bool InitPrintHelper();
// Stops and joins the kick thread and drops the semaphore. Called at program
// end (also run by a static object, as a last resort).
void ShutdownPrintHelper();

// The two halves of the table mode's worker: Start makes the semaphore and
// starts the kick thread (stopping a running one first); Stop closes the
// semaphore, joins the thread and drops the semaphore.
void StartPrintKickThread();
void StopPrintKickThread();

// Hands a task to the print service as the mode says. db: the connection for
// the print_task row; null opens one of its own ("DSN=nadro_pos"); a failed
// insert is tried once more on a fresh connection of its own. Failures are
// logged at ERROR with the task's serial and shown to the cook in one message
// (no ticket will come); the result is true when the task was handed over
// (file renamed into place, row inserted).
bool SubmitPrintTask(JsonValue* task, bool wake, CDatabase* db = nullptr);

// The full path of a new task file for the serial text; empty on failure.
std::wstring MakePrintFileName(const std::wstring& serialText);

// File mode: starts the print service when its instance lock is free. False
// when no install folder is configured.
bool EnsurePrintServiceRunning();

// Whether the wake-up can be sent to this SERVER text: an IPv4 address in a
// form inet_aton reads. A host name ("localhost") or an empty text is none;
// InitPrintHelper warns of it in table mode.
bool IsWakeUpAddress(const std::wstring& server);

// The macro TICKSPOOL_PORT when it is above 0, else 2011.
int GetTickspoolPort();

// The kick thread's body: waits on g_hPrintSemaphore and sends one wake-up
// message per wake; returns when the semaphore is closed.
void PrintKickThread();

// ---- for tests ----

// The local time a task file name is made from.
struct PrintFileTime {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Replaces the clock of MakePrintFileName; an empty function restores it.
void SetPrintFileTimeForTest(std::function<PrintFileTime()> now);

// Bounds of the kick thread's waits (connect, send, receive).
struct PrintKickTimeouts {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds send{3000};
  std::chrono::milliseconds receive{3000};
};
void SetPrintKickTimeouts(const PrintKickTimeouts& timeouts);
