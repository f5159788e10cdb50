// Drives modal windows in a window test: the steps run one after another
// from a timer inside whatever modal loop is running, each until it reports
// done. A script that runs out of time ends every modal dialog with Cancel,
// so a failing test never hangs. Header only, as it needs wx.
//
//   testsupport::ModalScript s;
//   s.Then([&] { return CWizardDlg::Current() && CWizardDlg::Current()->IsShownOnScreen(); });
//   s.Then([&] { Click(CWizardDlg::Current()->Tile(0)); return true; });
//   s.Start();
//   int mode = RunStartupWizard(nullptr, nullptr);
//   EXPECT_TRUE(s.Finished());
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class ModalScript : public wxTimer {
 public:
  explicit ModalScript(int timeoutMs = 20000) : timeout_(timeoutMs) {}
  ~ModalScript() override { Stop(); }

  // A step: returns true when it is done (a wait step returns false until
  // what it waits for holds).
  ModalScript& Then(std::function<bool()> step, std::string name = {}) {
    steps_.push_back({std::move(step), std::move(name)});
    return *this;
  }
  // A pause of about ms milliseconds.
  ModalScript& Pause(int ms) {
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    return Then([until, ms] {
      const auto now = std::chrono::steady_clock::now();
      if (*until == std::chrono::steady_clock::time_point{}) *until = now + std::chrono::milliseconds(ms);
      return now >= *until;
    });
  }
  // A real mouse click at the middle of a window (or at a point of it),
  // once the window is on the screen: move, a moment, click.
  ModalScript& Click(std::function<wxWindow*()> target, wxPoint at = wxDefaultPosition, std::string name = {}) {
    Then(
        [target, at] {
          wxWindow* w = target();
          if (!w || !w->IsShownOnScreen()) return false;
          const wxPoint p = at == wxDefaultPosition ? wxPoint(w->GetSize().x / 2, w->GetSize().y / 2) : at;
          wxUIActionSimulator().MouseMove(w->ClientToScreen(p));
          return true;
        },
        "move to " + name);
    Pause(80);
    return Then([] { return wxUIActionSimulator().MouseClick(); }, "click " + name);
  }
  // A real key press on whatever has the focus.
  ModalScript& Key(int key) {
    return Then([key] { return wxUIActionSimulator().Char(key); }, "key");
  }
  void Start() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_);
    wxTimer::Start(30);
  }
  bool Finished() const { return next_ >= steps_.size(); }
  bool TimedOut() const { return timedOut_; }
  // The step the script stopped at, for failure messages.
  std::string Where() const {
    if (Finished()) return "finished";
    return "step " + std::to_string(next_) + " " + steps_[next_].name;
  }

  void Notify() override {
    if (busy_) return;  // a step that opened a modal window of its own
    if (Finished()) {
      Stop();
      return;
    }
    if (timedOut_ || std::chrono::steady_clock::now() > deadline_) {
      // One modal window a tick, the newest first: GTK ends the innermost
      // loop whichever dialog asks.
      timedOut_ = true;
      wxDialog* newest = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = wxDynamicCast(w, wxDialog); d && d->IsModal()) newest = d;
      if (newest && newest != ended_) {
        ended_ = newest;
        newest->EndModal(wxID_CANCEL);
      }
      if (!newest) Stop();
      return;
    }
    busy_ = true;
    const bool done = steps_[next_].run();
    busy_ = false;
    if (done) ++next_;
  }

 private:
  struct Step {
    std::function<bool()> run;
    std::string name;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
  int timeout_;
  std::chrono::steady_clock::time_point deadline_;
  bool busy_ = false;
  bool timedOut_ = false;
  wxDialog* ended_ = nullptr;
};

// The shown top-level window of a type.
template <class T>
T* FindShown() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* t = dynamic_cast<T*>(w); t && t->IsShownOnScreen()) return t;
  return nullptr;
}

}  // namespace testsupport
