// The kitchen display program: prepares the process-wide services in a fixed
// order, runs the main window and ends when it closes. No step's failure
// stops the start: a missing language file, log configuration or speech
// engine each leave their service in its not-ready state.
//
// The services start before the log configuration is read; what they log
// meanwhile is held in memory and handed to the configured log once it is
// read (without a configuration it is dropped and nothing is printed).
// SIGTERM and SIGINT close the main window as its Close does, so the exit
// steps below always run.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include <wx/app.h>
#include <wx/image.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <locale>
#include <memory>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/AppExit.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/SignalClose.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/FontConfig.h"
#include "platform/LogHold.h"

class CBrenvoltApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
};

wxIMPLEMENT_APP(CBrenvoltApp);

bool CBrenvoltApp::OnInit() {
  // Held until the log configuration has been read.
  logging::EarlyLogHold early;

  // Pictures (PNG, JPEG) and fonts before the first window.
  wxInitAllImageHandlers();
  fonts::LoadAliasFile();
  // Message boxes of the layers below, wx's log and asserts, the screen.
  InstallUiServices();

  g_Language.LoadLanguage();
  InitPrintHelper();
  g_nVipSms = settings::Read(settings::kVipSms);
  g_nMergePrint = settings::Read(settings::kMergePrint);

  // Streams format numbers locale-neutrally; the C locale stays what GTK set,
  // so that text in file names and the input methods keep working.
  for (std::ios_base* s : std::initializer_list<std::ios_base*>{&std::cout, &std::cerr, &std::clog, &std::wcout,
                                                                 &std::wcerr, &std::wclog})
    s->imbue(std::locale::classic());

  const bool configured = logging::Configure("log4cplus.properties");
  g_Logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));
  if (configured) {
    LOG4CPLUS_INFO(g_Logger, "***********************Ixo Start**************************");
    // What the services reported before the configuration was read (the
    // print hand-off's mode, folder and server: what an installer checks).
    early.Replay();
  } else {
    early.Drop();
    std::error_code ec;
    std::fprintf(stderr, "Brenvolt: no log4cplus.properties in %s: nothing is logged\n",
                 std::filesystem::current_path(ec).c_str());
  }

  InitSpeech();
  signal_close::Install();

  auto* dlg = new CBrenvoltDlg();
  SetTopWindow(dlg);
  dlg->Start();
  return true;
}

int CBrenvoltApp::OnExit() {
  signal_close::Uninstall();
  RunExitSteps();
  return wxApp::OnExit();
}
