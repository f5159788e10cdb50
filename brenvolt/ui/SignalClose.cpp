// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/SignalClose.h"

#include <dlfcn.h>
#include <signal.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

#include "brenvolt/core/AppGlobals.h"
#include "platform/SignalWatch.h"

namespace signal_close {

namespace {

// Keeps the stack of open modal dialogs; while the program closes for a
// signal, a new one is answered with Cancel at once instead of waiting for
// a user who has gone.
class ModalTracker : public wxModalDialogHook {
 public:
  std::vector<wxDialog*> open;

 protected:
  int Enter(wxDialog* dialog) override {
    if (IsClosing()) {
      LOG4CPLUS_INFO(g_Logger, "closing for a signal: a new modal window is answered with Cancel");
      return wxID_CANCEL;
    }
    open.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override { std::erase(open, dialog); }
};

std::unique_ptr<ModalTracker> g_tracker;
std::unique_ptr<sigwatch::SignalWatcher> g_watcher;
bool g_closing = false;
std::unique_ptr<wxTimer> g_retry;

// A message box is the toolkit's own dialog with its own loop: it is ended
// with the toolkit's response call, which the toolkit library in the process
// provides.
bool EndNativeDialog(wxDialog* dialog) {
  using Response = void (*)(void*, int);
  static Response response = reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  void* widget = dialog->GetHandle();
  if (!response || !widget) return false;
  constexpr int kResponseDeleteEvent = -4;  // as if its window were closed
  response(widget, kResponseDeleteEvent);
  return true;
}

wxDialog* g_lastEnded = nullptr;

void Later();

// One modal window at a time, innermost first: a nested loop must have
// returned before the one around it is asked to end (GTK quits the
// innermost loop whichever dialog asks). When none is left, the top window
// closes as by its Close.
void Proceed() {
  if (g_tracker && !g_tracker->open.empty()) {
    wxDialog* d = g_tracker->open.back();
    if (d != g_lastEnded) {
      g_lastEnded = d;
      if (wxDynamicCast(d, wxMessageDialog)) {
        if (!EndNativeDialog(d)) LOG4CPLUS_WARN(g_Logger, "closing for a signal: a message box waits for an answer");
      } else {
        d->EndModal(wxID_CANCEL);
      }
    }
    Later();
    return;
  }
  wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (top) {
    LOG4CPLUS_INFO(g_Logger, "closing for a signal: the main window closes");
    top->Close();
  } else if (wxTheApp) {
    wxTheApp->ExitMainLoop();
  }
}

void Later() {
  if (!g_retry) {
    g_retry = std::make_unique<wxTimer>();
    g_retry->Bind(wxEVT_TIMER, [](wxTimerEvent&) { Proceed(); });
  }
  g_retry->StartOnce(30);
}

}  // namespace

bool Install() {
  if (!g_tracker) {
    g_tracker = std::make_unique<ModalTracker>();
    g_tracker->Register();
  }
  if (!g_watcher) g_watcher = std::make_unique<sigwatch::SignalWatcher>();
  return g_watcher->Start({SIGTERM, SIGINT}, [](int sig) {
    // The watcher's thread: nothing of the windows is touched here.
    LOG4CPLUS_INFO(g_Logger, sigwatch::SignalName(sig) << " received: the program ends as by its Close");
    if (wxTheApp) wxTheApp->CallAfter([sig] { CloseForSignal(sig); });
  });
}

void Uninstall() {
  if (g_watcher) g_watcher->Stop();
  g_watcher.reset();
  g_retry.reset();
  if (g_tracker) g_tracker->Unregister();
  g_tracker.reset();
}

void CloseForSignal(int) {
  if (g_closing) return;
  g_closing = true;
  g_lastEnded = nullptr;
  Proceed();
}

bool IsClosing() { return g_closing; }

void ResetForTest() {
  g_closing = false;
  g_lastEnded = nullptr;
  if (g_retry) g_retry->Stop();
}

int OpenModalCount() { return g_tracker ? static_cast<int>(g_tracker->open.size()) : 0; }

}  // namespace signal_close
