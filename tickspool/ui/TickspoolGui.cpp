#include "tickspool/ui/TickspoolGui.h"

#include <wx/app.h>
#include <wx/log.h>

#include <clocale>
#include <cstdlib>
#include <thread>

#include "platform/CrashDump.h"
#include "tickspool/ServiceState.h"
#include "tickspool/TickspoolApp.h"
#include "tickspool/ui/AlertWindow.h"

namespace tickspool::ui {

namespace {

// No wx message box may open on the kitchen's screen: wx's own log records
// and failed asserts go to the service's log.
class CWxLogToServiceLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
    const std::string text = TV_W(msg.ToStdWstring());
    const char* file = info.filename ? info.filename : "";
    if (level <= wxLOG_Error) {
      LOG4CPLUS_ERROR(g_Logger, "wx: " << text << " (" << file << ":" << info.line << ")");
    } else if (level == wxLOG_Warning) {
      LOG4CPLUS_WARN(g_Logger, "wx: " << text);
    } else {
      LOG4CPLUS_DEBUG(g_Logger, "wx: " << text);
    }
  }
};

void LogAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  LOG4CPLUS_ERROR(g_Logger, "wx assert " << TV_W(cond.ToStdWstring()) << " failed in "
                                          << TV_W(func.ToStdWstring()) << " (" << TV_W(file.ToStdWstring()) << ":"
                                          << line << "): " << TV_W(msg.ToStdWstring()));
}

class CTickspoolGuiApp : public wxApp {
 public:
  // The service takes no arguments: wx's command-line parsing is skipped.
  bool OnInit() override {
    SetExitOnFrameDelete(false);  // closing an alert never ends the service
    return true;
  }
};

bool HasEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

bool WantAlertWindow() { return g_nAlertPrintError != 0 && (HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY")); }

void CWindowAlertSink::Post() {
  if (wxTheApp) wxTheApp->CallAfter([] { ShowPendingAlert(); });
}

CAlertWindow* ShowPendingAlert() {
  std::wstring title, body;
  if (!TakePendingAlert(title, body)) return nullptr;
  return new CAlertWindow(AlertTitleOrDefault(title), body);
}

bool RunAlertGui(CTickspoolApp& app, int argc, char** argv, int& exitCode) {
  wxApp::SetInstance(new CTickspoolGuiApp());
  if (!wxEntryStart(argc, argv)) {
    LOG4CPLUS_WARN(g_Logger, "Cannot open the display; alerts go to the log");
    return false;
  }
  // GTK took the process locale from the environment; printouts must not
  // get a decimal comma because a display is there.
  std::setlocale(LC_NUMERIC, "C");
  delete wxLog::SetActiveTarget(new CWxLogToServiceLog());
  wxSetAssertHandler(LogAssert);
  if (!wxTheApp->CallOnInit()) {
    LOG4CPLUS_WARN(g_Logger, "The alert window cannot start; alerts go to the log");
    wxEntryCleanup();
    return false;
  }

  CWindowAlertSink sink;
  SetAlertSink(&sink);
  std::thread signals([&app] {
    crashdump::ThreadStack stack;
    for (;;) {
      switch (app.WaitEvent(-1)) {
        case CTickspoolApp::Event::Reload:
          // Here, not on the GUI thread: a database that does not answer
          // must not freeze an open alert.
          app.ReloadSqlTemplates();
          break;
        case CTickspoolApp::Event::Stop:
        case CTickspoolApp::Event::MainLoopEnded:
          wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
          return;
        case CTickspoolApp::Event::Quit:
          return;
        default:
          break;
      }
    }
  });
  LOG4CPLUS_INFO(g_Logger, "Alerts are shown on the display");
  exitCode = wxTheApp->OnRun();

  SetAlertSink(nullptr);  // from here on alerts go to the log
  app.WakeWaiter();
  signals.join();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return true;
}

}  // namespace tickspool::ui
