// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/AppExit.h"

#include <chrono>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/SmsNotice.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/core/VoiceCalls.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Sound.h"

void RunExitSteps() {
  // No one answers a box any more: the boxes that other threads wait for
  // (an SMS warning, a voice call's database error) are dropped first, or
  // the threads stopped below would hold the exit for ever.
  if (CWxNotifier* notifier = GetUiNotifier()) notifier->Shutdown();
  // The window is gone; a voice-call thread it let go in a statement that
  // hung ends within the connection's read time-out.
  calls::WaitForStoppedVoiceCalls(std::chrono::seconds(20));
  UninitSpeech();
  ShutdownPrintHelper();
  // Notices still queued are logged as not sent.
  StopSmsNotices();
  sound::Shutdown();
  UninstallUiServices();
  LOG4CPLUS_INFO(g_Logger, "Brenvolt ends: speech, print hand-off, SMS notices and sound stopped");
}
