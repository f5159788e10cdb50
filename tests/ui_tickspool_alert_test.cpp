/*
 * Puts real alert windows on the display and drives them with simulated mouse input while pumping
 * the event loop. The first three tests build windows directly and check their slide, dragging and
 * self-closing. The last goes the whole way, from an alert raised in the service code, through the
 * registered sink, to the window text. Sink, clock, lifetime, language and open windows outlive a
 * single test, so the fixture resets them around each one.
 */
#include "tests/support/WxTestApp.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "json/JsonValue.h"
#include "platform/Clock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tickspool/Alerts.h"
#include "tickspool/ServiceState.h"
#include "tickspool/ui/AlertWindow.h"
#include "tickspool/ui/TickspoolGui.h"

TARVOLIN_USE_WX_APP();

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tickspool;
using tickspool::ui::CAlertWindow;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

class AlertWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTest();
    g_nLangId = 1033;
  }
  // The sink a test registers is a local of its body and no longer exists here, so the pointer is
  // cleared before the event loop is pumped again.
  void TearDown() override {
    SetAlertSink(nullptr);
    clk::SetNowForTest({});
    CAlertWindow::SetLifetimeForTest(0ms);
    // Destroy only queues a top-level window for deletion, so the loop must be pumped until the
    // count is zero, or the next test would start with leftovers.
    for (CAlertWindow* w : Open()) w->Destroy();
    PumpUntil([] { return CAlertWindow::OpenCount() == 0; }, 5000);
    ResetStateForTest();
  }

  // Returns a copy, so callers can destroy windows while looping. Windows already queued for
  // deletion can still be in the wxWidgets list and are skipped.
  static std::vector<CAlertWindow*> Open() {
    std::vector<CAlertWindow*> out;
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* a = dynamic_cast<CAlertWindow*>(w); a && !a->IsBeingDeleted()) out.push_back(a);
    }
    return out;
  }

  testsupport::LogCapture log_;  // the service's log lines (no appender otherwise)

  static wxRect WorkArea() { return wxDisplay(0u).GetClientArea(); }

  static void Screenshot(wxWindow* w, const std::string& name) {
    wxScreenDC screen;
    const wxRect r = w->GetScreenRect();
    wxBitmap bmp(r.width, r.height, 24);
    {
      // The inner scope ends the memory DC, which releases the bitmap before it is converted and
      // saved.
      wxMemoryDC mem(bmp);
      mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    const fs::path file = testsupport::ArtifactDir() / name;
    EXPECT_TRUE(bmp.ConvertToImage().SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG)) << file;
  }
};

}  // namespace

TEST_F(AlertWindowTest, SlidesUpToTheBottomRightOfTheWorkAreaAndOkClosesIt) {
  auto* w = new CAlertWindow(wxString(L"Print Failed"), wxString(L"Invalid Format : 12_1700000000.pf"));
  ASSERT_EQ(CAlertWindow::OpenCount(), 1);
  EXPECT_TRUE(w->IsShown());
  EXPECT_TRUE(w->HasFlag(wxSTAY_ON_TOP));
  EXPECT_TRUE(w->IsSliding());
  // Screen y grows downwards, so the larger value is the lower position.
  EXPECT_GT(w->GetPosition().y, w->FinalPosition().y) << "starts below its place";

  ASSERT_TRUE(PumpUntil([&] { return !w->IsSliding(); }, 5000));
  PumpFor(100);
  const wxRect area = WorkArea();
  const wxRect r = w->GetScreenRect();
  EXPECT_EQ(r.GetPosition(), w->FinalPosition());
  // GetRight is inclusive on both rectangles, so the offsets cancel: an area ending at x 1919 puts
  // the window's right edge at 1899.
  EXPECT_EQ(r.GetRight(), area.GetRight() - 20);
  EXPECT_EQ(r.GetBottom(), area.GetBottom());
  EXPECT_EQ(w->TitleText(), wxString(L"Print Failed"));
  EXPECT_EQ(w->BodyText(), wxString(L"Invalid Format : 12_1700000000.pf"));
  EXPECT_EQ(w->OkButton()->GetLabel(), wxString(L"OK"));
  Screenshot(w, "ui_tickspool_alert.png");

  wxUIActionSimulator sim;
  wxButton* ok = w->OkButton();
  // The simulator takes screen coordinates, hence the button's screen position plus half its size.
  sim.MouseMove(ok->GetScreenPosition() + wxPoint(ok->GetSize().x / 2, ok->GetSize().y / 2));
  PumpFor(50);
  sim.MouseClick();
  EXPECT_TRUE(PumpUntil([] { return CAlertWindow::OpenCount() == 0; }, 5000));
}

TEST_F(AlertWindowTest, DraggedByAPressAnywhere) {
  auto* w = new CAlertWindow(wxString(L"Print Timeout"), wxString(L"Printer : COM1"));
  ASSERT_TRUE(PumpUntil([&] { return !w->IsSliding(); }, 5000));
  PumpFor(100);
  const wxPoint before = w->GetPosition();
  wxUIActionSimulator sim;
  // On the body text, not on a caption: the window has none.
  const wxPoint start = w->GetScreenPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 3);
  sim.MouseMove(start);
  PumpFor(50);
  sim.MouseDown();
  PumpFor(50);
  // Ten steps of (-12, -8) add up to the (-120, -80) checked below. Pumping after each one lets
  // the window follow the pointer before the next move.
  for (int step = 1; step <= 10; ++step) {
    sim.MouseMove(start + wxPoint(-12 * step, -8 * step));
    PumpFor(20);
  }
  sim.MouseUp();
  PumpFor(100);
  EXPECT_EQ(w->GetPosition(), before + wxPoint(-120, -80));
}

TEST_F(AlertWindowTest, ClosesItselfAfterItsLifetime) {
  // Set before the windows are built, and nothing else in this test closes them.
  CAlertWindow::SetLifetimeForTest(300ms);
  new CAlertWindow(wxString(L"Print Failed"), wxString(L"x"));
  new CAlertWindow(wxString(L"Print Failed"), wxString(L"y"));
  EXPECT_EQ(CAlertWindow::OpenCount(), 2) << "several can be open at once";
  EXPECT_TRUE(PumpUntil([] { return CAlertWindow::OpenCount() == 0; }, 5000));
}

TEST_F(AlertWindowTest, SinkShowsOnlyTheNewestPendingAlertInTheServicesLanguage) {
  g_nLangId = 2052;
  g_nAlertPrintError = 1;
  const clk::TimePoint later = clk::Clock::now() + 5s;  // past the quiet first second
  // The captured time is fixed, so the clock stands still for the rest of the test.
  clk::SetNowForTest([later] { return later; });
  ui::CWindowAlertSink sink;
  SetAlertSink(&sink);

  // Both alerts are raised before the loop runs, so the second replaces the first while it is
  // still pending.
  AlertFile(L"first.pf");
  AlertFile(L"second.pf");
  ASSERT_TRUE(PumpUntil([] { return CAlertWindow::OpenCount() == 1; }, 5000));
  // Gives a wrongly created second window time to appear before the count is checked.
  PumpFor(200);
  auto open = Open();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->TitleText(), wxString(L"打印失败")) << "no title: Print Failed";
  EXPECT_EQ(open[0]->BodyText(), wxString(L"文件格式错误 : second.pf"));
  EXPECT_EQ(open[0]->OkButton()->GetLabel(), wxString(L"确定"));

  // A task alert raised from another thread opens a second window.
  g_TemplateNames[L"send_order"] = L"厨房单";
  std::thread raiser([] {
    JsonValue task;
    task.Parse(L"{\"template\":\"send_order\",\"printer\":\"COM1\",\"tbl_name\":\"A8\",\"serial\":3}", 0);
    AlertTask(task, 148);
  });
  // Joined before any pumping, so AlertTask has to return without waiting for the GUI thread; the
  // window appears in the pump that follows.
  raiser.join();
  ASSERT_TRUE(PumpUntil([] { return CAlertWindow::OpenCount() == 2; }, 5000));
  open = Open();
  ASSERT_EQ(open.size(), 2u);
  // Picks the window by title, so the check does not depend on list order.
  CAlertWindow* second = open[0]->TitleText() == wxString(L"任务太多") ? open[0] : open[1];
  EXPECT_EQ(second->TitleText(), wxString(L"任务太多"));
  // The template appears under its mapped name, and the number missing from the task is printed as
  // 0.
  EXPECT_EQ(second->BodyText(), wxString(L"打印机 : COM1\n模板 : 厨房单\n桌名 : A8\n流水号 : 3    单号 : 0"));

  // Nothing pending: nothing shown.
  EXPECT_EQ(ui::ShowPendingAlert(), nullptr);
}
