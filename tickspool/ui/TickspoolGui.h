// The print service with a display: a wx event loop on the main thread that
// shows the operator alerts, while the service itself runs on its own
// threads as it does without one. Signals are read on a thread of their own
// and handed to the event loop.
#pragma once

// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "tickspool/Alerts.h"

namespace tickspool {
class CTickspoolApp;
}

namespace tickspool::ui {

class CAlertWindow;

// True when there is a display to show alerts on (DISPLAY or
// WAYLAND_DISPLAY set) and [POS] ALERT_PRINT_ERROR asks for them.
bool WantAlertWindow();

// Runs the event loop with the alert window until SIGTERM, SIGINT or the end
// of the main loop; SIGHUP reloads the table templates. False, logged, when
// wx cannot start on the display: the caller runs without a window then.
bool RunAlertGui(CTickspoolApp& app, int argc, char** argv, int& exitCode);

// Hands each alert to the GUI thread, which shows the pending one.
class CWindowAlertSink : public IAlertSink {
 public:
  void Post() override;
};

// Takes the pending alert and shows it (GUI thread); null when none is pending.
CAlertWindow* ShowPendingAlert();

}  // namespace tickspool::ui
