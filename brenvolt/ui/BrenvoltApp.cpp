// The kitchen display program: prepares the process-wide services in a fixed
// order, runs the main window and ends when it closes. No step's failure
// stops the start: a missing language file, log configuration or speech
// engine each leave their service in its not-ready state.
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include <wx/app.h>
#include <wx/image.h>

#include <iostream>
#include <locale>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/PrintHelper.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "platform/FontConfig.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Log.h"
#include "platform/Sound.h"

class CBrenvoltApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
};

wxIMPLEMENT_APP(CBrenvoltApp);

bool CBrenvoltApp::OnInit() {
  // Pictures (PNG, JPEG) and fonts before the first window.
  wxInitAllImageHandlers();
  fonts::LoadAliasFile();
  // Message boxes of the layers below, wx's log and asserts, the screen.
  InstallUiServices();

  // Logging before the services, so that what they report at start (the
  // print hand-off's mode, print folder and database server: what an
  // installer checks when no ticket comes) reaches the log.
  logging::Configure("log4cplus.properties");
  g_Logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));
  LOG4CPLUS_INFO(g_Logger, "***********************Ixo Start**************************");

  g_Language.LoadLanguage();
  InitPrintHelper();
  g_nVipSms = settings::Read(settings::kVipSms);
  g_nMergePrint = settings::Read(settings::kMergePrint);

  // Streams format numbers locale-neutrally; the C locale stays what GTK set,
  // so that text in file names and the input methods keep working.
  for (std::ios_base* s : std::initializer_list<std::ios_base*>{&std::cout, &std::cerr, &std::clog, &std::wcout,
                                                                 &std::wcerr, &std::wclog})
    s->imbue(std::locale::classic());

  InitSpeech();

  auto* dlg = new CBrenvoltDlg();
  SetTopWindow(dlg);
  dlg->Start();
  return true;
}

int CBrenvoltApp::OnExit() {
  UninitSpeech();
  ShutdownPrintHelper();
  sound::Shutdown();
  UninstallUiServices();
  return wxApp::OnExit();
}
