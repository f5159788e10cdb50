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

#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "brenvolt/ui/UiServices.h"
#include "platform/Notifier.h"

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

// A message box that, like a user's tap handled while a box is open, asks the
// window for another refresh from inside the box; records whether a refresh
// actually ran there. Installed for its lifetime.
template <class Window>
class RefreshInsideBoxNotifier : public INotifier {
 public:
  explicit RefreshInsideBoxNotifier(Window* w) : w_(w), previous_(GetNotifier()) { SetNotifier(this); }
  ~RefreshInsideBoxNotifier() override { SetNotifier(previous_); }
  int Show(const MessageRequest&) override {
    ++boxes;
    const int before = w_->GetRefreshCount();
    w_->RefreshPage();
    if (w_->GetRefreshCount() != before) refreshedInside = true;
    return IDOK;
  }
  int boxes = 0;
  bool refreshedInside = false;

 private:
  Window* w_;
  INotifier* previous_;
};

// A listener on a free loopback port that takes connections and never says
// a word; returns its descriptor (the caller closes it) and sets port.
inline int SilentLoopbackListener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace testsupport

#define TARVOLIN_USE_WX_APP()                                  \
  static ::testing::Environment* const tarvolin_wx_env_ = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::WxEnvironment)
