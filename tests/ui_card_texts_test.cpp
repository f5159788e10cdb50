// What the POS's texts and pictures do to the dish cards of the real kitchen
// window: control characters in a table name draw nothing and keep the
// header in its row; dishes without a picture draw the default one and
// cost no warning.
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include <memory>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/UiGlobals.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;

// What the screen shows of a part of a window.
wxImage Grab(wxWindow* w, const wxRect& r) {
  w->Refresh(false);
  w->Update();
  PumpFor(300);
  wxScreenDC screen;
  wxBitmap bmp(r.width, r.height, 24);
  {
    wxMemoryDC mem(bmp);
    const wxPoint at = w->GetScreenPosition();
    mem.Blit(0, 0, r.width, r.height, &screen, at.x + r.x, at.y + r.y);
  }
  return bmp.ConvertToImage();
}

bool SamePixels(const wxImage& a, const wxImage& b) {
  if (a.GetSize() != b.GetSize()) return false;
  const size_t n = static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 3;
  return std::equal(a.GetData(), a.GetData() + n, b.GetData());
}

int DarkPixels(const wxImage& img) {
  int dark = 0;
  const unsigned char* d = img.GetData();
  for (int i = 0; i < img.GetWidth() * img.GetHeight(); ++i, d += 3)
    if (d[0] < 96 && d[1] < 96 && d[2] < 96) ++dark;
  return dark;
}

class CardTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=0\n[kitchen]\nkitchen=1\n");
    folder_ = std::make_unique<kitchenwin::ProgramFolder>(dir_.path(), dir_.path() / "print");
    g_bSingleSelect = false;
    CDlgItemDetailNew2::Gate().Reset();
    oldLevel_ = g_Logger.getLogLevel();
    g_Logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    g_Logger.setLogLevel(oldLevel_);
    folder_.reset();
  }

  kitchenwin::ModeWindow* StartWindow() {
    win_ = new kitchenwin::ModeWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 15000));
    PumpFor(300);
    return win_;
  }

  testsupport::TempDir dir_{"ui_card_texts"};
  std::unique_ptr<kitchenwin::ProgramFolder> folder_;
  testsupport::LogCapture log_;
  log4cplus::LogLevel oldLevel_ = log4cplus::INFO_LOG_LEVEL;
  kitchenwin::ModeWindow* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

// Two orders of the same dish: one at a table whose name the POS stored with
// a line feed and a control character, one at "A 5". The first card's header
// row shows exactly what the second one's does.
TEST_F(CardTextsTest, ControlCharactersInATableNameKeepTheHeaderInItsRow) {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time) VALUES"
      " (1, 1, '1001', 5, CONCAT('A', CHAR(10), CHAR(1), '5'), 4, 0, NOW() - INTERVAL 5 MINUTE),"
      " (2, 2, '1002', 6, 'A 5', 4, 0, NOW() - INTERVAL 5 MINUTE);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, order_time, eat_type, rush, condiment_belong_item, is_send, is_make) VALUES"
      " (201, 1, 1, 7, '牛肉面', 1, '碗', NOW() - INTERVAL 2 MINUTE, 0, 0, 0, 1, NULL),"
      " (202, 2, 2, 7, '牛肉面', 1, '碗', NOW() - INTERVAL 2 MINUTE, 0, 0, 0, 1, NULL)");
  kitchenwin::ModeWindow* w = StartWindow();
  ASSERT_TRUE(w->IsStarted());
  CDlgItemDetailNew2* odd = kitchenwin::ShownCard(*w, 201);
  CDlgItemDetailNew2* plain = kitchenwin::ShownCard(*w, 202);
  ASSERT_NE(odd, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(odd->View().title.find(L'\n'), std::wstring::npos) << "the table name as the POS stored it";
  for (CDlgItemDetailNew2* c : {odd, plain}) c->SetFocusMark(false);

  const wxRect title = odd->TitleRect();
  ASSERT_GT(title.width, 0);
  ASSERT_GT(title.height, 0);
  const wxImage reference = Grab(plain, title);
  const wxImage shown = Grab(odd, title);
  EXPECT_GT(DarkPixels(reference), 20) << "no header text drawn";
  EXPECT_TRUE(SamePixels(shown, reference)) << "the header of the table with a line feed differs from \"A 5\"";
  kitchenwin::Screenshot(w, "ui_card_texts_header.png");

  // The table bar's buttons draw their captions themselves: one row each.
  int tables = 0;
  for (int i = 0; CRoundButton2* b = w->TableButton(i); ++i) {
    if (!b->IsShown()) continue;
    const wxString label = b->GetLabel();
    if (label.StartsWith("A")) ++tables;
    for (const wxUniChar c : label) EXPECT_GE(c.GetValue(), 0x20u) << "control character in \"" << label << "\"";
  }
  EXPECT_EQ(2, tables);
}

// Dishes whose pictures are not there (two of them share one) and a dish
// without a picture: no warning, one DEBUG line per picture name.
TEST_F(CardTextsTest, DishesWithoutTheirPictureCostNoWarning) {
  testdb::Exec(
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class, icon) VALUES"
      " (7, '牛肉面', 'Beef noodles', 0, 1, 'C:\\\\pos\\\\img\\\\noodles.png'),"
      " (8, '宫保鸡丁', 'Kung pao chicken', 0, 1, 'noodles.png'),"
      " (9, '扬州炒饭', 'Fried rice', 0, 1, 'rice.png'),"
      " (10, '水饺', 'Dumplings', 0, 1, NULL);\n"
      "INSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name, customer_num,"
      " eat_type, order_start_time) VALUES (1, 1, '1001', 5, 'A5', 4, 0, NOW() - INTERVAL 5 MINUTE);\n"
      "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
      " unit, order_time, eat_type, rush, condiment_belong_item, is_send, is_make) VALUES"
      " (301, 1, 1, 7, '牛肉面', 1, '碗', NOW() - INTERVAL 2 MINUTE, 0, 0, 0, 1, NULL),"
      " (302, 1, 1, 8, '宫保鸡丁', 1, '份', NOW() - INTERVAL 2 MINUTE, 0, 0, 0, 1, NULL),"
      " (303, 1, 1, 9, '扬州炒饭', 1, '份', NOW() - INTERVAL 2 MINUTE, 0, 0, 0, 1, NULL),"
      " (304, 1, 1, 10, '水饺', 1, '份', NOW() - INTERVAL 2 MINUTE, 0, 0, 0, 1, NULL)");
  kitchenwin::ModeWindow* w = StartWindow();
  ASSERT_TRUE(w->IsStarted());
  ASSERT_EQ(kitchenwin::ShownCards(*w).size(), 4u);
  // Painted again: the cache keeps the first word.
  for (CDlgItemDetailNew2* c : kitchenwin::ShownCards(*w)) Grab(c, wxRect(0, 0, 8, 8));
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "picture missing"), 0)
      << testing::PrintToString(log_.Messages(log4cplus::WARN_LOG_LEVEL));
  EXPECT_EQ(log_.Count(log4cplus::DEBUG_LOG_LEVEL, "picture missing: Icon/noodles.png"), 1);
  EXPECT_EQ(log_.Count(log4cplus::DEBUG_LOG_LEVEL, "picture missing: Icon/rice.png"), 1);
  EXPECT_EQ(log_.Count(log4cplus::DEBUG_LOG_LEVEL, "picture missing"), 2) << "the default picture is there";
}

}  // namespace
