// The services the user interface lends to the layers below it: message
// boxes marshalled to the GUI thread one at a time, wx's log and asserts in
// the program's log instead of pop-ups.
#include "platform/Log.h"  // log4cplus before wx (wx defines UNICODE)
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "brenvolt/ui/UiServices.h"

namespace {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static char arg0[] = "ui_ui_services_test";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    loop_ = new wxGUIEventLoop();
    wxEventLoopBase::SetActive(loop_);
  }
  void TearDown() override {
    wxEventLoopBase::SetActive(nullptr);
    delete loop_;
    wxEntryCleanup();
  }

 private:
  wxGUIEventLoop* loop_ = nullptr;
};
::testing::Environment* const wx_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Shows a "box" that stays open for a while, running a nested event loop as
// a modal dialog does, and records where and how many were open at once.
struct FakeBoxes {
  std::atomic<int> open{0}, maxOpen{0}, shown{0};
  std::atomic<bool> allOnGuiThread{true};
  int Show(const MessageRequest& r) {
    const int now = ++open;
    maxOpen = std::max(maxOpen.load(), now);
    if (!wxThread::IsMain()) allOnGuiThread = false;
    wxGUIEventLoop nested;
    wxTimer close;
    close.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { nested.Exit(0); });
    close.StartOnce(80);
    nested.Run();
    --open;
    ++shown;
    return r.text == L"yes or no?" ? IDYES : IDOK;
  }
};

class UiServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUiServices([this](const MessageRequest& r) { return boxes_.Show(r); });
  }
  void TearDown() override { UninstallUiServices(); }
  FakeBoxes boxes_;
};

TEST_F(UiServicesTest, BoxesFromOtherThreadsAreShownOnTheGuiThreadOneAtATime) {
  ASSERT_EQ(GetNotifier(), GetUiNotifier());
  std::vector<int> answers(4, 0);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([i, &answers] {
      MessageRequest r;
      r.text = i == 2 ? L"yes or no?" : L"note " + std::to_wstring(i);
      r.style = i == 2 ? MB_YESNO : MB_OK;
      answers[i] = ShowMessageBox(r);
    });
  }
  // A box of the GUI thread itself while the others wait.
  MessageRequest own;
  own.text = L"from the GUI thread";
  EXPECT_EQ(ShowMessageBox(own), IDOK);
  ASSERT_TRUE(PumpUntil([&] { return boxes_.shown == 5; }, 10000)) << boxes_.shown;
  for (auto& t : workers) t.join();
  EXPECT_EQ(answers, (std::vector<int>{IDOK, IDOK, IDYES, IDOK}));
  EXPECT_TRUE(boxes_.allOnGuiThread);
  EXPECT_EQ(boxes_.maxOpen, 1);
}

TEST_F(UiServicesTest, PostedBoxesDoNotWaitAndAreShownOnTheGuiThreadOneAtATime) {
  // Nobody pumps while the workers post: they must return all the same.
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([i] {
      MessageRequest r;
      r.text = L"posted " + std::to_wstring(i);
      PostMessageBox(r);
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(boxes_.shown, 0);
  MessageRequest own;
  own.text = L"posted on the GUI thread";
  PostMessageBox(own);
  EXPECT_EQ(boxes_.shown, 0);  // after the current event, not inside it
  ASSERT_TRUE(PumpUntil([&] { return boxes_.shown == 4; }, 10000)) << boxes_.shown;
  EXPECT_TRUE(boxes_.allOnGuiThread);
  EXPECT_EQ(boxes_.maxOpen, 1);

  // Once the program ends a post is only logged.
  GetUiNotifier()->Shutdown();
  std::thread late([] {
    MessageRequest r;
    r.text = L"too late";
    PostMessageBox(r);
  });
  late.join();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(boxes_.shown, 4);
}

TEST_F(UiServicesTest, WaitingCallersAreAnsweredWhenTheProgramEnds) {
  std::atomic<int> answer{0};
  std::thread worker([&] {
    MessageRequest r;
    r.text = L"delete it?";
    r.style = MB_YESNO;
    answer = ShowMessageBox(r);
  });
  // Nobody pumps the GUI thread: the box stays queued until the end.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(answer, 0);
  GetUiNotifier()->Shutdown();
  worker.join();
  EXPECT_EQ(answer, IDNO);  // the safe answer: nothing is deleted
  // Later callers from other threads get the default at once.
  std::thread late([&] { answer = AfxMessageBox(L"late"); });
  late.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(boxes_.shown, 0);
  // The queued pump request finds nothing to show.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(boxes_.shown, 0);
}

TEST_F(UiServicesTest, WxLogAndAssertsGoToTheLogNotToPopUps) {
  std::vector<testsupport::LogCapture::Record> events;
  {
    testsupport::LogCapture capture;
    wxLogError("disk %d is full", 3);
    wxLogWarning("low paper");
    wxFAIL_MSG("impossible branch");
    events = capture.records();
  }
  auto has = [&](int level, const std::string& part) {
    for (const auto& [l, m] : events)
      if (l == level && m.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(log4cplus::ERROR_LOG_LEVEL, "disk 3 is full"));
  EXPECT_TRUE(has(log4cplus::WARN_LOG_LEVEL, "low paper"));
  EXPECT_TRUE(has(log4cplus::ERROR_LOG_LEVEL, "impossible branch"));
  EXPECT_EQ(boxes_.shown, 0);
}

TEST(UiServicesScreen, ScreenMetricsComeFromTheDisplay) {
  const wxSize screen = GetPrimaryScreenSize();
  EXPECT_GT(screen.x, 0);
  EXPECT_GT(screen.y, 0);
  CWxScreenInfo info;
  EXPECT_EQ(info.ScreenWidth(), screen.x);
  EXPECT_GT(info.DpiX(), 0);
  EXPECT_GT(info.DpiY(), 0);
}

}  // namespace
