/*
 * Defines the shared UI values with their defaults before settings load.
 */
#include "brenvolt/ui/UiGlobals.h"

bool g_bSingleSelect = false;
int g_nButtonTextSize = 20;
std::wstring g_strButtonFont = L"Microsoft YaHei";
COLORREF g_nButtonTextColor = MakeRGB(255, 255, 255);
