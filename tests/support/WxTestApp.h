// One wx application for a whole window test program, with an active event
// loop that the tests pump by hand. Header only: the support library itself
// does not link wx.
//
//   TARVOLIN_USE_WX_APP();
//   TEST(X, Y) { ...; ASSERT_TRUE(testsupport::PumpUntil([&] { return done; }, 5000)); }
#pragma once

#include "platform/Log.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "brenvolt/ui/UiServices.h"

namespace testsupport {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No sound card here: SDL's dummy driver still runs the real mixer.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static char arg0[] = "tarvolin_window_test";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxTheApp->SetExitOnFrameDelete(false);
    wxInitAllImageHandlers();
    loop_ = new wxGUIEventLoop();
    wxEventLoopBase::SetActive(loop_);
    InstallUiServices();
  }
  void TearDown() override {
    UninstallUiServices();
    wxEventLoopBase::SetActive(nullptr);
    delete loop_;
    wxEntryCleanup();
  }

 private:
  wxGUIEventLoop* loop_ = nullptr;
};

inline void PumpOnce() {
  wxTheApp->Yield(true);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

// Pumps events until done() holds or the time is up; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    PumpOnce();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline void PumpFor(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

}  // namespace testsupport

#define TARVOLIN_USE_WX_APP()                                  \
  static ::testing::Environment* const tarvolin_wx_env_ = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::WxEnvironment)
