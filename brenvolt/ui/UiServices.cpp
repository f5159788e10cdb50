// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/UiServices.h"

#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "brenvolt/core/AppGlobals.h"
#include "platform/Log.h"

namespace {

// Connects wx to the layers below it: message boxes, log records, asserts and screen metrics. A
// request from a worker thread enters a queue under the mutex, CallAfter wakes the GUI thread, and
// Pump shows the box and returns the answer through a promise. The count of open boxes holds the
// queue back while one is showing. UninstallUiServices withdraws the shared pointers before it
// destroys the objects behind them.
std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

std::unique_ptr<CWxNotifier> g_notifier;
std::unique_ptr<CWxScreenInfo> g_screen;

void LogAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  LOG4CPLUS_ERROR(g_Logger, "wx assert failed: " << Utf8(file) << ":" << line << " in " << Utf8(func) << ": "
                                                 << Utf8(cond) << (msg.empty() ? "" : " - ") << Utf8(msg));
}

// Queued boxes are pumped through the installed notifier, never through a
// pointer that a late call could find freed.
void PumpInstalled() {
  if (g_notifier) g_notifier->Pump();
}

}  // namespace

// ---- notifier ----

CWxNotifier::CWxNotifier(BoxFunction showBox) : showBox_(std::move(showBox)) {}
// A worker in Show holds its own reference to its Pending, so without Shutdown its promise would
// stay unanswered and the worker would wait for ever.
CWxNotifier::~CWxNotifier() { Shutdown(); }

int CWxNotifier::DefaultAnswer(const MessageRequest& request) {
  // The low four bits hold the button set as a value: MB_YESNO with MB_ICONQUESTION is 0x24,
  // masked to 4, and gives IDNO.
  return (request.style & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

int CWxNotifier::Show(const MessageRequest& request) {
  // The GUI thread must not queue and wait here: it is the thread that runs Pump, so it would
  // block itself.
  if (wxThread::IsMain()) return ShowNow(request);
  auto pending = std::make_shared<Pending>();
  pending->request = request;
  std::future<int> answer = pending->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !wxTheApp) {
      LOG4CPLUS_WARN(g_Logger, "message not shown (program ending): " << logging::Narrow(request.text));
      return DefaultAnswer(request);
    }
    queue_.push_back(pending);
  }
  wxTheApp->CallAfter(&PumpInstalled);
  return answer.get();
}

void CWxNotifier::Post(const MessageRequest& request) {
  // No future is taken from this promise; Pump and Shutdown still set it, and the value is
  // dropped.
  auto pending = std::make_shared<Pending>();
  pending->request = request;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !wxTheApp) {
      LOG4CPLUS_WARN(g_Logger, "message not shown (program ending): " << logging::Narrow(request.text));
      return;
    }
    queue_.push_back(pending);
    // Under the lock: the check of the application above still holds.
    wxTheApp->CallAfter(&PumpInstalled);
  }
}

void CWxNotifier::Pump() {  // GUI thread
  for (;;) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard lock(mutex_);
      // The box that is open pumps again when it closes.
      if (open_ > 0 || queue_.empty()) return;
      next = queue_.front();
      queue_.pop_front();
    }
    // Called without the lock: the dialog runs its own event loop, in which Pump can be entered
    // again and take the mutex.
    next->answer.set_value(ShowNow(next->request));
  }
}

std::size_t CWxNotifier::Waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

int ShowMessageDialog(const MessageRequest& r) {
  long style = 0;
  switch (r.style & 0x0F) {
    case MB_OKCANCEL: style |= wxOK | wxCANCEL; break;
    case MB_YESNO: style |= wxYES_NO; break;
    default: style |= wxOK; break;
  }
  // Icons are values, not single flags: MB_ICONWARNING (0x30) contains the bits of MB_ICONERROR
  // (0x10) and MB_ICONQUESTION (0x20), so the whole group is compared.
  switch (r.style & 0xF0) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
  }
  if (r.style & MB_SYSTEMMODAL) style |= wxSTAY_ON_TOP;
  wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  const wxString title = r.title.empty() ? wxString("Brenvolt") : wxString(r.title);
  wxMessageDialog dlg(parent, wxString(r.text), title, style);
  if (r.languageId == 2052) {
    dlg.SetOKCancelLabels(wxString(L"确定"), wxString(L"取消"));
    dlg.SetYesNoLabels(wxString(L"是"), wxString(L"否"));
  } else if (r.languageId == 1033) {
    dlg.SetOKCancelLabels("OK", "Cancel");
    dlg.SetYesNoLabels("Yes", "No");
  }
  switch (dlg.ShowModal()) {
    case wxID_CANCEL: return IDCANCEL;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    default: return IDOK;
  }
}

int CWxNotifier::ShowNow(const MessageRequest& r) {
  LOG4CPLUS_INFO(g_Logger, "message box: " << logging::Narrow(r.text));
  {
    std::lock_guard lock(mutex_);
    // A count, because a call on the GUI thread can open a box over another. With two open,
    // closing one leaves 1 and the queue waits; closing the last leaves 0 and wakes Pump.
    ++open_;
  }
  const int answer = showBox_ ? showBox_(r) : ShowMessageDialog(r);
  bool more;
  {
    std::lock_guard lock(mutex_);
    --open_;
    more = open_ == 0 && !queue_.empty();
  }
  if (more && wxTheApp) wxTheApp->CallAfter(&PumpInstalled);
  return answer;
}

void CWxNotifier::Shutdown() {
  std::deque<std::shared_ptr<Pending>> waiting;
  {
    std::lock_guard lock(mutex_);
    // Closing and emptying under one lock leaves no gap: a request is either in the swapped-out
    // list or refused. A second call finds nothing to answer.
    closed_ = true;
    waiting.swap(queue_);
  }
  for (auto& p : waiting) {
    LOG4CPLUS_WARN(g_Logger, "message box dropped (program ending): " << logging::Narrow(p->request.text));
    p->answer.set_value(DefaultAnswer(p->request));
  }
}

// ---- log ----

void CLogToLog4cplus::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
  const std::string text = "wx: " + Utf8(msg);
  log4cplus::LogLevel ll = log4cplus::INFO_LOG_LEVEL;
  switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error: ll = log4cplus::ERROR_LOG_LEVEL; break;
    case wxLOG_Warning: ll = log4cplus::WARN_LOG_LEVEL; break;
    case wxLOG_Message:
    case wxLOG_Status:
    case wxLOG_Info: ll = log4cplus::INFO_LOG_LEVEL; break;
    default: ll = log4cplus::DEBUG_LOG_LEVEL; break;
  }
  // forcedLog takes file, line and function from the wx record, where a logging macro would give
  // this place; it skips the level check, hence the test.
  if (g_Logger.isEnabledFor(ll)) {
    g_Logger.forcedLog(ll, LOG4CPLUS_STRING_TO_TSTRING(text), info.filename ? info.filename : "", info.line,
                       info.func ? info.func : "");
  }
}

// ---- screen ----

wxSize GetPrimaryScreenSize() {
  if (wxDisplay::GetCount() > 0) {
    const wxRect r = wxDisplay(0u).GetGeometry();
    if (r.width > 0 && r.height > 0) return r.GetSize();
  }
  int w = 0, h = 0;
  wxDisplaySize(&w, &h);
  return wxSize(w, h);
}

CWxScreenInfo::CWxScreenInfo() {
  width_ = GetPrimaryScreenSize().GetWidth();
  wxScreenDC dc;
  if (dc.IsOk()) {
    const wxSize ppi = dc.GetPPI();
    // Each axis keeps its default of 96 if wx reports no positive value.
    if (ppi.x > 0) dpiX_ = ppi.x;
    if (ppi.y > 0) dpiY_ = ppi.y;
  }
}

// ---- installation ----

void InstallUiServices(CWxNotifier::BoxFunction showBox) {
  // SetActiveTarget hands back the previous target, which the caller then owns. Done first so that
  // wx messages from the steps below reach the logger.
  delete wxLog::SetActiveTarget(new CLogToLog4cplus);
  wxLog::SetLogLevel(wxLOG_Info);
  wxSetAssertHandler(&LogAssert);
  g_screen = std::make_unique<CWxScreenInfo>();
  SetScreenInfo(g_screen.get());
  g_notifier = std::make_unique<CWxNotifier>(std::move(showBox));
  SetNotifier(g_notifier.get());
}

void UninstallUiServices() {
  if (g_notifier) {
    // Another notifier may have been set since; that one is left in place.
    if (GetNotifier() == g_notifier.get()) SetNotifier(nullptr);
    g_notifier->Shutdown();
    g_notifier.reset();
  }
  SetScreenInfo(nullptr);
  g_screen.reset();
  delete wxLog::SetActiveTarget(nullptr);
}

CWxNotifier* GetUiNotifier() { return g_notifier.get(); }
