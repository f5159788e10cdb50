// The print service Tickspool. With a display and ALERT_PRINT_ERROR set it
// shows operator alerts in small windows; otherwise it runs as a plain daemon
// and logs them. It takes no arguments.
#include "platform/Log.h"

#include "platform/CrashDump.h"
#include "tickspool/TickspoolApp.h"
#ifdef TICKSPOOL_WITH_UI
#include "tickspool/ui/TickspoolGui.h"
#endif

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread has them blocked.
  tickspool::CTickspoolApp::BlockServiceSignals();
  crashdump::Install("Tickspool");

  tickspool::CTickspoolApp app;
  switch (app.InitInstance()) {
    case tickspool::CTickspoolApp::Start::SecondCopy:
      return 0;
    case tickspool::CTickspoolApp::Start::Failed:
      app.ExitInstance();
      return 1;
    case tickspool::CTickspoolApp::Start::Running:
      break;
  }

  int exitCode = 0;
  bool ran = false;
#ifdef TICKSPOOL_WITH_UI
  if (tickspool::ui::WantAlertWindow()) ran = tickspool::ui::RunAlertGui(app, argc, argv, exitCode);
#else
  (void)argc;
  (void)argv;
#endif
  if (!ran) exitCode = app.RunDaemon();
  app.ExitInstance();
  return exitCode;
}
