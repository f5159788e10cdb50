// The services that the kitchen display's user interface lends to the layers
// below it: message boxes on the GUI thread, wx's log and asserts routed to
// log4cplus (no pop-up may block the kiosk), and the screen's metrics.
#pragma once

#include <wx/gdicmn.h>
#include <wx/log.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "brenvolt/core/Common.h"
#include "platform/Notifier.h"

// Shows message boxes as wxMessageDialogs on the GUI thread. A call from
// another thread is handed to the GUI thread and waits for the answer; such
// calls are shown one at a time, never while another box is open.
class CWxNotifier : public INotifier {
 public:
  // What shows one box on the GUI thread and returns the button; the default
  // is a wxMessageDialog (ShowMessageDialog). Tests pass their own.
  using BoxFunction = std::function<int(const MessageRequest&)>;
  explicit CWxNotifier(BoxFunction showBox = {});
  ~CWxNotifier() override;
  int Show(const MessageRequest& request) override;
  // Queued for the GUI thread like a box of another thread, one at a time,
  // but nobody waits for it: the caller returns at once (also on the GUI
  // thread, where it is shown once the current event is handled).
  void Post(const MessageRequest& request) override;

  // Answers every waiting caller with its default button (each box dropped
  // so is logged) and refuses new boxes from other threads; called when the
  // program ends.
  void Shutdown();

  // The answer a box gives when it cannot be shown (OK, or No for Yes/No).
  static int DefaultAnswer(const MessageRequest& request);

  // Shows the boxes that other threads wait for (GUI thread).
  void Pump();

  // Boxes of other threads waiting to be shown.
  std::size_t Waiting();

 private:
  struct Pending {
    MessageRequest request;
    std::promise<int> answer;
  };
  int ShowNow(const MessageRequest& request);

  BoxFunction showBox_;

  std::mutex mutex_;
  std::deque<std::shared_ptr<Pending>> queue_;
  int open_ = 0;  // boxes open on the GUI thread
  bool closed_ = false;
};

// A modal wxMessageDialog for the request: title (or "Brenvolt"), buttons,
// icon, kept on top for MB_SYSTEMMODAL, captions in Chinese for language 2052.
int ShowMessageDialog(const MessageRequest& request);

// wxLog records go to the program's logger, at the matching level.
class CLogToLog4cplus : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

// The screen's size and resolution for the core's scaling helpers, read once
// from wx.
class CWxScreenInfo : public IScreenInfo {
 public:
  CWxScreenInfo();
  int ScreenWidth() const override { return width_; }
  int DpiX() const override { return dpiX_; }
  int DpiY() const override { return dpiY_; }

 private:
  int width_ = 0, dpiX_ = 96, dpiY_ = 96;
};

// The primary screen's size in pixels.
wxSize GetPrimaryScreenSize();

// Installs the log target, the assert handler, the screen provider and the
// notifier; Uninstall undoes it (the program's end). Needs a running wxApp.
void InstallUiServices(CWxNotifier::BoxFunction showBox = {});
void UninstallUiServices();
CWxNotifier* GetUiNotifier();
