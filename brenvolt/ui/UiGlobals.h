// Process-wide values of the kitchen display's main window, read by its
// widgets and dialogs. Filled on the GUI thread and read there without locks.
#pragma once

#include <string>

#include "brenvolt/core/Common.h"
#include "brenvolt/core/MenuItemNames.h"  // g_nNameShow and the menu item names

// Single-select mode: a tap acts on a dish at once. Starts false
// (multi-select) with every start; the Switch button toggles it.
extern bool g_bSingleSelect;
// The main window's button style ([basic] button_textsize, button_font,
// button_color), read once per process by the first main window.
extern int g_nButtonTextSize;
extern std::wstring g_strButtonFont;
extern COLORREF g_nButtonTextColor;
