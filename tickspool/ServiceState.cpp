/*
 * Defines the service's shared variables with their start values and the locked access to those
 * that change while threads run. Macros, rate and amount format sit behind one reader-writer lock,
 * the buzzer command behind its own mutex. Readers get copies or a shared pointer, so no lock is
 * held while a ticket prints.
 */
#include "tickspool/ServiceState.h"

#include <mutex>
#include <shared_mutex>

#include "platform/Text.h"

namespace tickspool {

log4cplus::Logger g_Logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));

std::wstring g_strAppDir;
std::wstring g_strPrintDir;
int g_nClearPrint = 0;
int g_nAlertPrintError = 0;
int g_nCodePage = 0;
std::wstring g_strFaceName = L"宋体";
int g_nLangId = 2052;
std::atomic<int> IS_SERVER{0};
std::atomic<int> NewFile{1};
std::atomic<int> g_bRunning{1};
std::unique_ptr<BoundedSemaphore> g_hWakeSemaphore;
std::map<std::wstring, int> g_Macros;
double g_dSecondRate = 0;
int g_nDecimalPlaces = 0;
std::wstring g_strAmountFormat;
std::map<std::wstring, std::wstring> g_TemplateNames;

namespace {
std::shared_mutex g_macrosLock;
std::mutex g_beepMutex;
std::shared_ptr<const std::string> g_beepCmd = std::make_shared<const std::string>();
}  // namespace

void ReleaseWake() {
  // Does nothing until the semaphore has been created.
  if (g_hWakeSemaphore) g_hWakeSemaphore->Release();
}

int MacroValue(const std::wstring& name) {
  std::shared_lock<std::shared_mutex> lock(g_macrosLock);
  // find, not operator[], which would insert a missing name while only the shared lock is held.
  auto it = g_Macros.find(name);
  return it == g_Macros.end() ? 0 : it->second;
}

double SecondRate() {
  std::shared_lock<std::shared_mutex> lock(g_macrosLock);
  return g_dSecondRate;
}

std::wstring AmountFormat() {
  std::shared_lock<std::shared_mutex> lock(g_macrosLock);
  return g_strAmountFormat;
}

void PublishMacros(const std::map<std::wstring, int>& macros, std::optional<double> secondRate,
                   std::optional<int> decimalPlaces) {
  std::unique_lock<std::shared_mutex> lock(g_macrosLock);
  // Names that are not in the argument keep their earlier value.
  for (const auto& [name, value] : macros) g_Macros[name] = value;
  if (secondRate) g_dSecondRate = *secondRate;
  if (decimalPlaces) {
    g_nDecimalPlaces = *decimalPlaces;
    // "%%" yields a percent sign and "%d" the places: 2 gives "%.2f".
    g_strAmountFormat = text::Format(L"%%.%df", g_nDecimalPlaces);
  }
}

std::shared_ptr<const std::string> GetBeepCmd() {
  std::lock_guard<std::mutex> lock(g_beepMutex);
  return g_beepCmd;
}

void SetBeepCmd(std::string bytes) {
  // Built before locking, so the mutex covers only the pointer swap.
  auto value = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard<std::mutex> lock(g_beepMutex);
  g_beepCmd = std::move(value);
}

void ResetStateForTest() {
  // Most values are reset without a lock, so no other thread may be running.
  g_strAppDir.clear();
  g_strPrintDir.clear();
  g_nClearPrint = 0;
  g_nAlertPrintError = 0;
  g_nCodePage = 0;
  g_strFaceName = L"宋体";
  g_nLangId = 2052;
  IS_SERVER = 0;
  NewFile = 1;
  g_bRunning = 1;
  g_hWakeSemaphore = std::make_unique<BoundedSemaphore>(1, 1);
  g_Macros.clear();
  g_dSecondRate = 0;
  g_nDecimalPlaces = 0;
  g_strAmountFormat.clear();
  g_TemplateNames.clear();
  SetBeepCmd(std::string());
}

}  // namespace tickspool
