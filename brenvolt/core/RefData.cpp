/*
 * Keeps the shared reference values and hands out the two lock-guarded groups, the macros and the
 * web settings, as copies, so a caller holds no lock once it has its answer.
 */
#include "brenvolt/core/RefData.h"

std::map<std::wstring, int> g_Macros;
std::array<std::wstring, PRINT_ITEM_TAG_COUNT> g_PrintItemTag;
std::map<int, std::pair<std::wstring, std::wstring>> g_MenuItemNames;
std::map<std::wstring, std::wstring> g_SecNames;
std::wstring g_strGuid;
std::wstring g_strVipHost;
std::wstring g_strMsgCountHost;

// Built on the first call, so even a static initialiser elsewhere can lock it.
std::mutex& WebSettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

WebSettings GetWebSettings() {
  std::lock_guard lock(WebSettingsMutex());
  return WebSettings{g_strGuid, g_strVipHost, g_strMsgCountHost};
}

std::mutex& MacrosMutex() {
  static std::mutex mutex;
  return mutex;
}

int MacroValue(const std::wstring& name) {
  std::lock_guard lock(MacrosMutex());
  auto it = g_Macros.find(name);
  return it == g_Macros.end() ? 0 : it->second;
}

void ResetRefData() {
  {
    // This block ends the macro lock before the web settings lock is taken; the two are not held
    // together here.
    std::lock_guard lock(MacrosMutex());
    g_Macros.clear();
  }
  for (std::wstring& tag : g_PrintItemTag) tag.clear();
  g_MenuItemNames.clear();
  g_SecNames.clear();
  std::lock_guard lock(WebSettingsMutex());
  g_strGuid.clear();
  g_strVipHost.clear();
  g_strMsgCountHost.clear();
}
