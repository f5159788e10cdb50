// The main window on a screen 1366 x 768 pixels, the small kitchen screen
// the layout has its own sizes for: the table bar's page buttons are never
// covered by a table button and page the bar, and a card's condiment text
// ends above its quantity row. The program runs on an X server of that size
// that it starts for itself.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/support/KitchenWindowFixture.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
namespace ids = kitchen::ids;

namespace {

// An X server of 1366 x 768 for this program, started before the wx
// application and ended after it.
class NarrowScreen : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) == 1) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};
::testing::Environment* const narrow_screen_ = ::testing::AddGlobalTestEnvironment(new NarrowScreen);

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

// One dish at each of twelve tables, one with a long description.
void SeedTwelveTables() {
  std::string sql =
      "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES (20, '饺子', "
      "'Dumplings', 0, 1);\nINSERT INTO order_head (order_head_id, check_id, check_number, table_id, table_name,"
      " eat_type, order_start_time) VALUES ";
  for (int t = 1; t <= 12; ++t)
    sql += std::string(t > 1 ? "," : "") + "(" + std::to_string(t) + ", 1, '" + std::to_string(1000 + t) + "', " +
           std::to_string(t) + ", 'T" + std::to_string(t) + "', 0, NOW() - INTERVAL " + std::to_string(30 - t) +
           " MINUTE)";
  sql += ";\nINSERT INTO order_detail (order_head_id, check_id, menu_item_id, menu_item_name, quantity, unit,"
         " description, order_time, eat_type) VALUES ";
  for (int t = 1; t <= 12; ++t)
    sql += std::string(t > 1 ? "," : "") + "(" + std::to_string(t) + ", 1, 20, '饺子', 1, '份', " +
           (t == 1 ? "'少辣 多醋 不要香菜 不要葱 加辣油 分开装 快一点 谢谢 再来一双筷子'" : "NULL") +
           ", NOW() - INTERVAL " + std::to_string(30 - t) + " MINUTE, 0)";
  testdb::Exec(sql);
}

class NarrowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    testsupport::WriteFile(dir_.path() / "config.ini",
                           "[basic]\nFULLSCREEN=1\ncolumns=5\nIXO_TIMER=3600\nprinter=0\n[kitchen]\nkitchen=1,2,3\n");
    kitchenwin::LinkResourceFolders(dir_.path());
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    kitchenwin::ReloadLanguage();
    g_bSingleSelect = false;
  }
  void TearDown() override {
    kitchenwin::EndWindow(ref_);
    cwd_.reset();
  }

  // The kitchen display, without the start-up wizard.
  using KitchenWindow = kitchenwin::ModeWindow;

  CBrenvoltDlg* StartWindow() {
    win_ = new KitchenWindow();
    ref_ = win_;
    EXPECT_TRUE(kitchenwin::StartAndWait(win_, 10000));
    PumpFor(300);
    return win_;
  }

  void ClickAt(const wxPoint& screen) { kitchenwin::ClickAt(screen); }

  void Screenshot(const std::string& name) { kitchenwin::Screenshot(win_, name); }

  testsupport::TempDir dir_{"ui_1366"};
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  testsupport::RecordingNotifier messages_;
  CBrenvoltDlg* win_ = nullptr;
  wxWeakRef<CBrenvoltDlg> ref_;
};

TEST_F(NarrowScreenTest, TheTableBarsPageButtonsAreFreeAndPageIt) {
  ASSERT_EQ(GetPrimaryScreenSize(), wxSize(1366, 768));
  SeedTwelveTables();
  CBrenvoltDlg* w = StartWindow();
  ASSERT_TRUE(w->IsStarted());
  // Nine table buttons fit: every table, then T1 to T8.
  ASSERT_EQ(w->TableEntries().size(), 13u);
  ASSERT_NE(w->TableButton(8), nullptr);
  EXPECT_EQ(w->TableButton(9), nullptr);
  EXPECT_EQ(w->TableButton(8)->GetLabel(), "T8 (1)");
  CRoundButton2* next = w->Button(ids::kTableNext);
  CRoundButton2* prev = w->Button(ids::kTablePrev);
  ASSERT_TRUE(next->IsShown());
  EXPECT_FALSE(prev->IsShown());
  for (int i = 0; i < 9; ++i) {
    const wxRect r = w->TableButton(i)->GetRect();
    EXPECT_FALSE(r.Intersects(next->GetRect())) << i;
    EXPECT_FALSE(r.Intersects(prev->GetRect())) << i;
  }
  Screenshot("ui_main_window_1366.png");

  // A tap on the right half of the next-page button pages the bar.
  ClickAt(next->GetScreenPosition() + wxPoint(next->GetSize().x * 3 / 4, next->GetSize().y / 2));
  EXPECT_EQ(w->TableButton(0)->GetLabel(), "T9 (1)");
  EXPECT_TRUE(w->TableButton(3)->IsShown());
  EXPECT_FALSE(w->TableButton(4)->IsShown());
  EXPECT_TRUE(prev->IsShown());
  EXPECT_FALSE(next->IsShown());
  // The bar's buttons pick the table of their page.
  ClickAt(w->TableButton(1)->GetScreenPosition() + wxPoint(10, 10));
  EXPECT_EQ(w->GetTableId(), 10);
  EXPECT_EQ(0u, messages_.count());
}

TEST_F(NarrowScreenTest, ACardsCondimentTextEndsAboveItsQuantityRow) {
  SeedTwelveTables();
  CBrenvoltDlg* w = StartWindow();
  ASSERT_FALSE(w->Cards().empty());
  CDlgItemDetailNew2* card = w->Cards()[0];
  ASSERT_TRUE(card->IsShown());
  const wxSize size = card->GetSize();
  EXPECT_EQ(size, wxSize(234, 177));
  const kitchen::CardScale s{size.x, size.y};
  const int quantityTop = size.y - s.Y(60);
  const wxRect text = card->CondimentRect();
  EXPECT_GT(text.height, 0);
  EXPECT_LE(text.GetBottom() + 1, quantityTop);
  EXPECT_NE(card->View().condiments.find(L"少辣"), std::wstring::npos);

  // The picture of the card: below the condiment row, across to the plate,
  // the unit row holds only the unit ("份"), drawn in the unit's colour
  // (black): no condiment text runs into it. Its pixels hold at most the
  // unit's few glyphs.
  wxBitmap bmp(size.x, size.y, 24);
  {
    wxMemoryDC mem(bmp);
    wxScreenDC screen;
    const wxPoint at = card->GetScreenPosition();
    mem.Blit(0, 0, size.x, size.y, &screen, at.x, at.y);
  }
  const wxImage image = bmp.ConvertToImage();
  image.SaveFile(wxString((testsupport::ArtifactDir() / "ui_card_1366.png").string()), wxBITMAP_TYPE_PNG);
  int dark = 0;
  const int unitRight = s.X(60);  // well past the unit "份"
  for (int y = quantityTop + 2; y < size.y - s.Y(12); ++y)
    for (int x = unitRight; x < size.x - s.X(99) - s.X(8) * 2; ++x)
      if (image.GetRed(x, y) < 100 && image.GetGreen(x, y) < 100 && image.GetBlue(x, y) < 100) ++dark;
  EXPECT_EQ(dark, 0) << "text in the unit row";
}

}  // namespace
