// The start-up wizard under X, run through its entry point as the main
// window runs it: the kitchen tile gives mode 0 and the TV tile mode 2 by a
// real tap, Close and Esc give "exit", Enter does nothing, the language
// dialog switches the wizard to English at once and its test button speaks
// the sample call, the server-address tool is started from the program's
// folder (and its absence shown once), and SIGTERM ends the wizard, a
// settings window inside it and a message box the way Esc would.
// First: log4cplus must come before wx's UNICODE.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/LanguageDlg2.h"
#include "brenvolt/ui/SettingDlg2.h"
#include "brenvolt/ui/SettingsUi.h"
#include "brenvolt/ui/SignalClose.h"
#include "brenvolt/ui/UiServices.h"
#include "brenvolt/ui/WizardDlg.h"
#include "platform/Text.h"
#include "tests/support/ModalScript.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

namespace fs = std::filesystem;
using testsupport::FindShown;
using testsupport::ModalScript;

namespace {

TARVOLIN_USE_WX_APP();

// Scripts are put together before RunStartupWizard creates the window, so each step looks the
// wizard up when it runs; a pointer taken earlier would be null. The result can be null, which
// WaitForWizard checks for before it asks for anything else.
CWizardDlg* Wizard() { return CWizardDlg::Current(); }

void Screenshot(wxWindow* w, const std::string& name) {
  // Refresh only marks the window as needing a repaint; Update paints it now, so the picture shows
  // the current texts and not an older state.
  w->Refresh();
  w->Update();
  testsupport::SaveScreenshot(w, testsupport::ArtifactDir() / name);
}

// Each test gets its own temporary folder as working directory, with its own config.ini. A test
// builds a ModalScript first and then calls Run, which blocks in the wizard while the script taps
// and checks.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"res", "Languages"})
      fs::create_directory_symlink(testsupport::SourceDir() / folder, dir_.path() / folder);
    WriteConfig("[POS]\nLANGUAGE=简体中文\n[LANGUAGES]\nCOUNT=2\nLang1=简体中文\nLang2=English\n");
    // g_Language is shared by the whole program and one test switches it to English, so it is
    // loaded afresh, after config.ini has been written.
    g_Language.Reset();
    g_Language.LoadLanguage();
    // The missing-tool message is shown only once, so without this reset its count would depend on
    // which tests ran before.
    settings_ui::ResetHostwandNotice();
  }
  void TearDown() override {
    // SIGTERM ends a test program again, whatever a test left.
    signal_close::ResetForTest();
    signal_close::Uninstall();
    // The callback set by StartSpeech holds this fixture, so speech is reset here, while spoken_
    // and its mutex still exist.
    speech::ResetForTest();
    g_Language.Reset();
  }
  void WriteConfig(const std::string& text) { testsupport::WriteFile(dir_.path() / "config.ini", text); }
  std::string Config() const { return testsupport::ReadFile(dir_.path() / "config.ini"); }

  // Starts speech with texts kept in memory instead of played.
  void StartSpeech() {
    speech::ResetForTest();
    // The callback is set before InitSpeech, so it is in place when speech starts. The mutex
    // guards spoken_ between this callback and Spoken(), which hands out a copy that can be read
    // without the lock.
    speech::SetRetrievalMode([this](speech::Utterance&& u) {
      std::lock_guard<std::mutex> lock(spokenMutex_);
      spoken_.push_back(u.text);
    });
    ASSERT_TRUE(InitSpeech());
  }
  std::vector<std::wstring> Spoken() {
    std::lock_guard<std::mutex> lock(spokenMutex_);
    return spoken_;
  }

  // Waits for the wizard on the screen.
  static void WaitForWizard(ModalScript& s) {
    s.Then([] { return Wizard() && Wizard()->IsShownOnScreen(); }, "wizard shown").Pause(200);
  }
  int Run(ModalScript& s) {
    // The script must be started first: RunStartupWizard does not return until the wizard has
    // ended, and the script is what ends it. If a step got stuck, Where() goes into the failure
    // message.
    s.Start();
    const int mode = RunStartupWizard(nullptr, nullptr);
    EXPECT_FALSE(s.TimedOut()) << s.Where();
    EXPECT_TRUE(s.Finished()) << s.Where();
    return mode;
  }

  testsupport::TempDir dir_{"ui_wizard"};
  // Declared after dir_, whose path it needs. Members are destroyed in reverse order, so the
  // working directory is released before the temporary folder goes.
  testsupport::ScopedCwd cwd_{dir_.path()};
  testsupport::RecordingNotifier messages_;
  std::mutex spokenMutex_;
  std::vector<std::wstring> spoken_;
};

TEST_F(WizardTest, TheTilesChooseTheirModeByATap) {
  // The tile index is not the mode: index 0 must return 0, but index 1 must return 2.
  for (int tile : {0, 1}) {
    ModalScript s;
    WaitForWizard(s);
    s.Then([] {
      // The layout the wizard is drawn with.
      EXPECT_EQ(Wizard()->GetSize(), wxSize(1152, 648));
      // The two tiles are placed evenly: the left one starts at 225, and the right one ends at 657
      // + 270 = 927, which leaves 1152 - 927 = 225 on its right.
      EXPECT_EQ(Wizard()->Tile(0)->GetRect(), wxRect(225, 170, 270, 320));
      EXPECT_EQ(Wizard()->Tile(1)->GetRect(), wxRect(657, 170, 270, 320));
      EXPECT_EQ(Wizard()->Button(CWizardDlg::kLanguage)->GetRect(), wxRect(320, 596, 90, 36));
      EXPECT_EQ(Wizard()->Button(CWizardDlg::kClose)->GetRect(), wxRect(752, 596, 90, 36));
      EXPECT_TRUE(Wizard()->Tile(0)->HasPicture());
      EXPECT_TRUE(Wizard()->Tile(1)->HasPicture());
      EXPECT_EQ(Wizard()->GetTitleText(), wxString(L"选择运行模式"));
      EXPECT_EQ(Wizard()->GetVersionText(), "Z2407.25.3.1");
      if (Wizard()->Tile(0)->GetTitleText() == wxString(L"厨房模式（Ixo）")) Screenshot(Wizard(), "ui_wizard.png");
      return true;
    });
    s.Click([tile] { return Wizard()->Tile(tile); }, wxDefaultPosition, "tile");
    EXPECT_EQ(Run(s), tile == 0 ? 0 : 2);
  }
}

TEST_F(WizardTest, CloseAndEscEndWithExit) {
  {
    ModalScript s;
    WaitForWizard(s);
    s.Click([] { return Wizard()->Button(CWizardDlg::kClose); }, wxDefaultPosition, "Close");
    EXPECT_EQ(Run(s), kWizardExit);
  }
  {
    ModalScript s;
    WaitForWizard(s);
    // The point (60, 60) lies outside both tiles, which start at 225, 170, and above the buttons
    // at 596, so the click chooses nothing before Esc is sent.
    s.Click([] { return Wizard(); }, wxPoint(60, 60), "wizard body").Key(WXK_ESCAPE);
    EXPECT_EQ(Run(s), kWizardExit);
  }
}

TEST_F(WizardTest, EnterDoesNothing) {
  ModalScript s;
  WaitForWizard(s);
  s.Click([] { return Wizard(); }, wxPoint(60, 60), "wizard body");
  // wx reports the two Enter keys under different codes, so both are tried. The last pause gives a
  // wrongly ended wizard time to go before the next step looks.
  s.Key(WXK_RETURN).Pause(100).Key(WXK_NUMPAD_ENTER).Pause(300);
  s.Then([] {
    EXPECT_TRUE(Wizard() && Wizard()->IsModal()) << "Enter ended the wizard";
    // The mode stays -1 as long as no tile has been chosen.
    EXPECT_EQ(Wizard()->GetMode(), -1);
    return true;
  });
  s.Click([] { return Wizard()->Tile(1); }, wxDefaultPosition, "TV tile");
  EXPECT_EQ(Run(s), 2);
}

TEST_F(WizardTest, EnglishFromTheLanguageDialogShowsAtOnce) {
  StartSpeech();
  ModalScript s;
  WaitForWizard(s);
  s.Click([] { return Wizard()->Button(CWizardDlg::kLanguage); }, wxDefaultPosition, "Language");
  s.Then([] { return FindShown<CLanguageDlg2>() != nullptr; }, "language dialog").Pause(500);
  s.Then([] {
    CLanguageDlg2* d = FindShown<CLanguageDlg2>();
    EXPECT_EQ(d->LanguageButtons().size(), 2u);
    EXPECT_EQ(d->GetTitleText(), wxString(L"切换语言"));
    EXPECT_GT(d->VoiceCombo()->GetCount(), 0u) << "the installed voices";
    Screenshot(d, "ui_language_dialog.png");
    return true;
  });
  s.Click([] { return FindShown<CLanguageDlg2>()->LanguageButtons()[1]; }, wxDefaultPosition, "English");
  // Both conditions are needed: the dialog has closed, and the wizard that was open all along has
  // changed its title without being started again.
  s.Then([] { return FindShown<CLanguageDlg2>() == nullptr && Wizard()->GetTitleText() == "Choose the run mode"; },
         "English texts")
      .Pause(1000);
  s.Then([] {
    EXPECT_EQ(Wizard()->Button(CWizardDlg::kLanguage)->GetLabel(), "Language");
    EXPECT_EQ(Wizard()->Button(CWizardDlg::kSettings)->GetLabel(), "Settings");
    EXPECT_EQ(Wizard()->Button(CWizardDlg::kClose)->GetLabel(), "Close");
    EXPECT_EQ(Wizard()->Button(CWizardDlg::kServer)->GetLabel(), "Server Settings");
    EXPECT_EQ(Wizard()->Tile(0)->GetTitleText(), "Kitchen Mode (Ixo)");
    EXPECT_EQ(Wizard()->Tile(1)->GetTitleText(), "Call Mode (TV)");
    EXPECT_EQ(Wizard()->Tile(1)->GetDescriptionText(), "Call customers to collect their orders at the counter");
    Screenshot(Wizard(), "ui_wizard_english.png");
    return true;
  });
  // Pressing the language in use changes nothing.
  s.Click([] { return Wizard()->Button(CWizardDlg::kLanguage); }, wxDefaultPosition, "Language");
  s.Then([] { return FindShown<CLanguageDlg2>() != nullptr; }, "language dialog again").Pause(150);
  // Index 1 is Lang2, English, which the first round already chose. The dialog must still close,
  // and the checks after Run show that the setting is still English and no message appeared.
  s.Click([] { return FindShown<CLanguageDlg2>()->LanguageButtons()[1]; }, wxDefaultPosition, "English again");
  s.Then([] { return FindShown<CLanguageDlg2>() == nullptr; });
  s.Click([] { return Wizard()->Button(CWizardDlg::kClose); }, wxDefaultPosition, "Close");
  EXPECT_EQ(Run(s), kWizardExit);
  EXPECT_EQ(g_Language.GetLanguageName(), L"English");
  EXPECT_NE(Config().find("LANGUAGE=English"), std::string::npos) << Config();
  EXPECT_EQ(messages_.count(), 0u);
}

TEST_F(WizardTest, TheTestButtonSpeaksTheSampleCallWithTheChosenVoice) {
  StartSpeech();
  const std::vector<std::wstring> voices = speech::VoiceNames();
  ASSERT_GE(voices.size(), 2u);
  ModalScript s;
  std::wstring chosen;
  // The dialog is opened directly here, without a wizard, so the script is started by hand below.
  // This first step waits until ShowModal has put the dialog on the screen.
  s.Then([] { return FindShown<CLanguageDlg2>() != nullptr; }, "language dialog").Pause(150);
  s.Then([&] {
    // Another voice: written at once, in use from the next ChangeVoice.
    wxChoice* combo = FindShown<CLanguageDlg2>()->VoiceCombo();
    // SetSelection changes the control but sends no event, so the wxEVT_CHOICE a user's choice
    // would cause is built by hand and passed through the control's own event handling. Index 1 is
    // why the test asks for at least two voices.
    combo->SetSelection(1);
    wxCommandEvent e(wxEVT_CHOICE, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(1);
    combo->ProcessWindowEvent(e);
    chosen = combo->GetString(1).ToStdWstring();
    return true;
  });
  s.Click([] { return FindShown<CLanguageDlg2>()->TestButton(); }, wxDefaultPosition, "Test");
  // The text arrives through the callback some time after the tap, so Esc waits until it is there.
  s.Then([this] { return !Spoken().empty(); }, "spoken");
  s.Key(WXK_ESCAPE);
  s.Start();
  CLanguageDlg2 dlg(nullptr);
  // Esc ends the dialog as cancelled, yet the voice must be found in config.ini afterwards:
  // cancelling does not take the choice back.
  EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
  EXPECT_TRUE(s.Finished()) << s.Where();
  ASSERT_EQ(Spoken().size(), 1u);
  EXPECT_EQ(Spoken()[0], L"请123号顾客取餐");
  EXPECT_NE(Config().find("VOICE=" + text::ToUtf8(chosen)), std::string::npos) << Config();
}

TEST_F(WizardTest, WithFewerThanTwoLanguagesTheDialogNeverShows) {
  // SetUp wrote two languages; this replaces the file before the dialog is constructed. No script
  // runs here, so ShowModal has to return by itself.
  WriteConfig("[LANGUAGES]\nCOUNT=1\nLang1=English\n");
  CLanguageDlg2 dlg(nullptr);
  EXPECT_TRUE(dlg.HasTooFewLanguages());
  EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
  EXPECT_FALSE(dlg.IsShown());
}

TEST_F(WizardTest, TheServerToolStartsFromTheProgramFolderAndItsAbsenceIsShownOnce) {
  const fs::path tool = fs::path(settings_ui::ProgramFolder()) / "Hostwand";
  // The tool's place is the real program folder, not the temporary one. The first half of the test
  // needs it absent, and the test later writes and deletes a file of that name.
  ASSERT_FALSE(fs::exists(tool)) << tool;
  ModalScript s;
  WaitForWizard(s);
  s.Click([] { return Wizard()->Button(CWizardDlg::kServer); }, wxDefaultPosition, "server");
  s.Click([] { return Wizard()->Button(CWizardDlg::kServer); }, wxDefaultPosition, "server again");
  s.Then([this] {
    EXPECT_EQ(messages_.count(), 1u) << "shown once, not at every tap";
    EXPECT_TRUE(Wizard()->IsModal()) << "the wizard stays open";
    return true;
  });
  s.Then([&] {
    // Now the tool is there: it is started, without a shell, in our folder.
    testsupport::WriteFile(tool, "#!/bin/sh\necho started > hostwand-ran\n");
    // The file is started directly and not handed to a shell as an argument, so it needs the
    // execute permission.
    fs::permissions(tool, fs::perms::owner_all);
    return true;
  });
  s.Click([] { return Wizard()->Button(CWizardDlg::kServer); }, wxDefaultPosition, "server with the tool");
  // The tool writes to a relative path, so finding the file in dir_ shows both that it ran and
  // which working directory it was given.
  s.Then([&] { return fs::exists(dir_.path() / "hostwand-ran"); }, "tool ran");
  s.Click([] { return Wizard()->Button(CWizardDlg::kClose); }, wxDefaultPosition, "Close");
  const int mode = Run(s);
  // Removed before the checks that follow, because a failing ASSERT leaves the test at once and a
  // tool left behind would stop the next run at its first check.
  fs::remove(tool);
  EXPECT_EQ(mode, kWizardExit);
  // Still one message after three taps: the second was silent and the third found the tool.
  ASSERT_EQ(messages_.count(), 1u);
  EXPECT_NE(messages_.messages()[0].text.find(L"Hostwand"), std::wstring::npos);
}

TEST_F(WizardTest, SigtermEndsTheWizardAndTheWindowsInsideIt) {
  // Must come before the raise below: by default SIGTERM ends the process, and the test program
  // with it.
  ASSERT_TRUE(signal_close::Install());
  testsupport::LogCapture log;
  ModalScript s;
  WaitForWizard(s);
  s.Click([] { return Wizard()->Button(CWizardDlg::kSettings); }, wxDefaultPosition, "Settings");
  s.Then([] { return FindShown<CSettingDlg2>() != nullptr; }, "settings shown").Pause(100);
  s.Then([] {
    // The two are the wizard and the settings window opened from it. No later step closes either,
    // so Run returning at all shows that the signal ended both.
    EXPECT_EQ(signal_close::OpenModalCount(), 2);
    ::raise(SIGTERM);
    return true;
  });
  const int mode = Run(s);
  EXPECT_EQ(mode, kWizardExit);
  EXPECT_TRUE(signal_close::IsClosing());
  EXPECT_TRUE(testsupport::PumpUntil([&] { return log.Has(log4cplus::INFO_LOG_LEVEL, "SIGTERM received"); }, 2000));
  // While the program closes, a new box does not wait for a user.
  MessageRequest r;
  r.text = L"late";
  EXPECT_EQ(ShowMessageDialog(r), IDCANCEL);
  // Clears the closing state; otherwise the next box would be answered at once, as the one above
  // was, and never be open when its signal comes.
  signal_close::ResetForTest();

  // A message box open when the signal comes is answered as if closed.
  ModalScript box;
  // The pause gives ShowMessageDialog, called below after Start, time to open its box, so that the
  // signal meets an open one.
  box.Pause(400).Then([] {
    ::raise(SIGTERM);
    return true;
  });
  box.Start();
  MessageRequest ask;
  ask.text = L"a box nobody answers";
  EXPECT_EQ(ShowMessageDialog(ask), IDCANCEL);
  EXPECT_TRUE(box.Finished()) << box.Where();
  signal_close::ResetForTest();
  signal_close::Uninstall();
}

}  // namespace
