// The display name of a menu item by the name display setting.
#include "brenvolt/core/MenuItemNames.h"

#include <gtest/gtest.h>

#include "brenvolt/core/RefData.h"

namespace {

// Setting 1 prefers the first name and 2 the second, each falling back to the other when empty; 3
// joins both. Other settings and unknown ids give an empty name.
TEST(MenuItemNames, DisplayNameByNameShow) {
  ResetRefData();
  g_MenuItemNames[7] = {L"牛肉面", L"Beef noodles"};
  g_MenuItemNames[8] = {L"", L"Rice"};
  g_MenuItemNames[9] = {L"汤", L""};
  struct Case {
    int nameShow, id;
    const wchar_t* name;
  } cases[] = {
      {1, 7, L"牛肉面"}, {1, 8, L"Rice"}, {2, 7, L"Beef noodles"}, {2, 9, L"汤"},
      {3, 7, L"牛肉面Beef noodles"}, {3, 9, L"汤"}, {0, 7, L""}, {4, 7, L""}, {1, 99, L""},
  };
  for (const auto& c : cases) {
    g_nNameShow = c.nameShow;
    EXPECT_EQ(GetMenuItemDisplayName(c.id), c.name) << c.nameShow << "/" << c.id;
  }
  // The single getters do not fall back to the other name.
  EXPECT_EQ(GetMenuItemName1(8), L"");
  EXPECT_EQ(GetMenuItemName2(7), L"Beef noodles");
  EXPECT_EQ(GetMenuItemName1(99), L"");
  // These globals outlive the test.
  g_nNameShow = 1;
  ResetRefData();
}

}  // namespace
