/*
 * Lookups go through find, so asking for an unknown id gives an empty string and never adds an
 * entry to the shared g_MenuItemNames map; g_nNameShow decides which of an item's two names is
 * displayed.
 */
#include "brenvolt/core/MenuItemNames.h"

#include "brenvolt/core/RefData.h"

int g_nNameShow = 1;

std::wstring GetMenuItemName1(int itemId) {
  auto it = g_MenuItemNames.find(itemId);
  return it == g_MenuItemNames.end() ? std::wstring() : it->second.first;
}

std::wstring GetMenuItemName2(int itemId) {
  auto it = g_MenuItemNames.find(itemId);
  return it == g_MenuItemNames.end() ? std::wstring() : it->second.second;
}

std::wstring GetMenuItemDisplayName(int itemId) {
  auto it = g_MenuItemNames.find(itemId);
  if (it == g_MenuItemNames.end()) return {};
  const auto& [name1, name2] = it->second;
  switch (g_nNameShow) {
    case 1: return name1.empty() ? name2 : name1;
    case 2: return name2.empty() ? name1 : name2;
    case 3: return name1 + name2;
    default: return {};
  }
}
