// The display name of a menu item, from the names the database object loaded
// at start-up (g_MenuItemNames), by the screen's name display setting.
#pragma once

#include <string>

// [ITEMDETAIL] NameShow of the main window: 1 first dish name, 2 second,
// 3 both. Set by the main window at start-up; read on the GUI thread.
extern int g_nNameShow;

std::wstring GetMenuItemName1(int itemId);
std::wstring GetMenuItemName2(int itemId);
// NameShow 1: name 1, or name 2 when name 1 is empty; 2: name 2, or name 1;
// 3: both joined; any other setting, or an id that is not loaded: "".
std::wstring GetMenuItemDisplayName(int itemId);
