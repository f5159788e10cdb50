// The settings windows under X against the private MariaDB: the container's
// general page builds its print-class boxes and printer list from the
// database and writes every press to config.ini at once (read back), the
// call settings page does the same, a write that fails is shown once, and
// the legacy settings dialog with its language chooser works when opened,
// with the main window's Settings command writing what changed.
// First: log4cplus must come before wx's UNICODE.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

#include <filesystem>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/DlgLangSelect.h"
#include "brenvolt/ui/DlgSetting.h"
#include "brenvolt/ui/GeneralSettingDlg.h"
#include "brenvolt/ui/SettingDlg2.h"
#include "brenvolt/ui/VoiceSettingDlg.h"
#include "tests/support/ModalScript.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using testsupport::FindShown;
using testsupport::ModalScript;

namespace {

TARVOLIN_USE_WX_APP();

// Refresh only marks the window as needing a repaint. Update then paints it at once, so the saved
// picture shows the state the step has just checked and not an older frame.
void Screenshot(wxWindow* w, const std::string& name) {
  w->Refresh();
  w->Update();
  testsupport::SaveScreenshot(w, testsupport::ArtifactDir() / name);
}

// Looks the dialog up anew at every call. The steps are put together before RunContainer creates
// the dialog, so no pointer to it can be stored in them. General() and Call() use the result
// without a null check, so they belong in steps that come after WaitForContainer.
CSettingDlg2* Container() { return FindShown<CSettingDlg2>(); }
CGeneralSettingDlg* General() { return Container()->GeneralPage(); }
CVoiceSettingDlg* Call() { return Container()->CallPage(); }

// Every test works in a temporary directory of its own, where WriteConfig puts config.ini. dir_
// has to stay declared above cwd_, because cwd_ is initialized from its path.
class SettingsDialogs : public ::testing::Test {
 protected:
  // The tests count on these rows: the seven classes give the seven boxes and the row layout, and
  // the two devices give a printer list of three entries. A row added here changes the expected
  // numbers in several tests.
  void SetUp() override {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    testdb::Exec(
        "INSERT INTO print_class (print_class_id, print_class_name) VALUES (1, '热菜'), (2, '凉菜'), (3, '饮品'),"
        " (4, '面点'), (5, '烧烤'), (6, '汤'), (7, '甜品');\n"
        "INSERT INTO print_devices (print_device_id, print_device_name) VALUES (1, 'Kitchen'), (2, 'Bar')");
    // The working directory is the temporary one, so pictures and language files looked up by
    // relative path are found through these two links.
    fs::create_directory_symlink(testsupport::SourceDir() / "res", dir_.path() / "res");
    fs::create_directory_symlink(testsupport::SourceDir() / "Languages", dir_.path() / "Languages");
    // g_Language is a global that outlives the fixture. It is reset before and after each test so
    // that a language loaded by one does not show up in the next.
    g_Language.Reset();
  }
  void TearDown() override { g_Language.Reset(); }
  void WriteConfig(const std::string& text) { testsupport::WriteFile(dir_.path() / "config.ini", text); }
  int Int(const settings::IntKey& k) { return settings::Read(k); }
  // Opens the container with the script's steps.
  static void WaitForContainer(ModalScript& s) {
    // The condition is false until RunContainer has opened the dialog, so this has to be the first
    // step of a container script.
    s.Then([] { return Container() != nullptr; }, "container shown").Pause(200);
  }
  // ShowModal blocks until the dialog closes, so the script is started before it and its steps run
  // while the dialog is open. The last step therefore has to close the dialog, by Back or Escape.
  void RunContainer(ModalScript& s) {
    s.Start();
    CSettingDlg2 dlg(nullptr, &db_);
    dlg.ShowModal();
    EXPECT_FALSE(s.TimedOut()) << s.Where();
    EXPECT_TRUE(s.Finished()) << s.Where();
  }
  // A wx event as the control sends it after a real change (combo choices
  // have no popup a test can drive under a bare X server).
  static void Choose(wxChoice* c, int i) {
    // SetSelection changes the choice without sending an event, so the page would not notice it.
    // The event is built by hand with the id, sender and index, and ProcessWindowEvent runs the
    // handler before it returns. A caller can check the written setting on the next line.
    c->SetSelection(i);
    wxCommandEvent e(wxEVT_CHOICE, c->GetId());
    e.SetEventObject(c);
    e.SetInt(i);
    c->ProcessWindowEvent(e);
  }

  testsupport::TempDir dir_{"ui_settings"};
  testsupport::ScopedCwd cwd_{dir_.path()};
  testsupport::RecordingNotifier messages_;
  CDBManager db_;
};

// The presses build on one another. The refresh time goes 10, 11, 10, 10 and the class list goes
// 1,3 then 1,2,3 then all seven, so moving a step changes what the later ones must expect.
TEST_F(SettingsDialogs, GeneralPageWritesEveryPressAtOnce) {
  WriteConfig("[basic]\nprinter=2\nIXO_TIMER=10\ncolumns=4\n[kitchen]\nkitchen=1,3\n");
  ModalScript s;
  WaitForContainer(s);
  s.Then([] {
    CGeneralSettingDlg* g = General();
    EXPECT_EQ(g->ClassIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(g->ClassBoxes()[0]->GetValue());
    EXPECT_FALSE(g->ClassBoxes()[1]->GetValue());
    EXPECT_TRUE(g->ClassBoxes()[2]->GetValue());
    EXPECT_FALSE(g->AllBox()->GetValue());
    EXPECT_EQ(g->ClassBoxes()[0]->GetId(), 2001);
    // Seven classes: a row of four and a row of three below All.
    const wxRect all = g->AllBox()->GetRect();
    // GetBottom is the last pixel row inside the rectangle, hence the + 1 before the gap of 10.
    // With All at y 100 and 30 high, GetBottom is 129, the first row starts at 140 and the second
    // at 140 + 30 + 10 = 180.
    EXPECT_EQ(g->ClassBoxes()[0]->GetPosition(), wxPoint(all.x, all.GetBottom() + 1 + 10));
    EXPECT_EQ(g->ClassBoxes()[3]->GetPosition().y, g->ClassBoxes()[0]->GetPosition().y);
    EXPECT_EQ(g->ClassBoxes()[4]->GetPosition(), wxPoint(all.x, all.GetBottom() + 1 + 10 + all.height + 10));
    // The printer list: no printing, then the devices; device 2 selected.
    EXPECT_EQ(g->PrinterCombo()->GetCount(), 3u);
    EXPECT_EQ(g->PrinterCombo()->GetString(0), wxString(L"不打印"));
    // The index equals the device id only because ids 1 and 2 follow the no-printing entry at
    // index 0.
    EXPECT_EQ(g->PrinterCombo()->GetSelection(), 2);
    EXPECT_EQ(g->Timer().ValueLabel()->GetLabel(), wxString(L"10秒"));
    EXPECT_EQ(g->NameRadio(2)->GetValue(), true) << "no NameShow: both names";
    Screenshot(Container(), "ui_settings_general.png");
    return true;
  });
  s.Click([] { return General()->Timer().Plus(); }, wxDefaultPosition, "timer plus");
  s.Pause(100).Then([this] { return Int(settings::kRefreshSeconds) == 11; }, "timer 11");
  s.Click([] { return General()->Timer().Minus(); }, wxDefaultPosition, "timer minus");
  // The first minus took the time from 11 back to 10, which is its least value. This one must
  // change neither the file nor the value on the page, and the next step checks both.
  s.Pause(100).Click([] { return General()->Timer().Minus(); }, wxDefaultPosition, "timer minus at 10");
  s.Pause(100).Then([this] { return Int(settings::kRefreshSeconds) == 10 && General()->Timer().Value() == 10; });
  // The file starts with 4 columns, so reading 5 shows that the reset wrote its default.
  s.Click([] { return General()->Columns().ResetButton(); }, wxDefaultPosition, "columns reset");
  s.Pause(100).Then([this] { return Int(settings::kColumns) == 5; }, "columns 5");
  s.Click([] { return General()->ToggleAt(CGeneralSettingDlg::kFullScreen).Toggle(); }, wxDefaultPosition, "full");
  s.Pause(100).Then([this] { return Int(settings::kFullScreen) == 1; }, "full screen 1");
  // Box 1 is stored as 4, not as 1 << 1 = 2, so the delay bits do not follow the box index. The
  // hidden-type box 3 below is stored as 1 << 3 = 8.
  s.Click([] { return General()->DelayBox(1); }, wxPoint(10, 15), "wait");
  s.Pause(100).Then([this] { return Int(settings::kCheckOpenDelay) == 4; }, "delay bit 4");
  s.Click([] { return General()->ShieldBox(3); }, wxPoint(10, 15), "delivery hidden");
  s.Pause(100).Then([this] { return Int(settings::general_page::kCheckShield) == 8; }, "shield bit 8");
  // The radio at index 1 is stored as 2, not as its index. Radio 2, ticked when the page opened,
  // has to go off with this press.
  s.Click([] { return General()->NameRadio(1); }, wxPoint(10, 15), "name 2");
  s.Pause(100).Then([this] { return Int(settings::general_page::kNameShow) == 2; }, "name 2 written");
  s.Then([] {
    EXPECT_FALSE(General()->NameRadio(2)->GetValue());
    return true;
  });
  // Class 2 is ticked last but is written between 1 and 3: the list follows the order of the
  // boxes, not of the presses.
  s.Click([] { return General()->ClassBoxes()[1]; }, wxPoint(10, 15), "class 2");
  s.Pause(100).Then([] { return settings::Read(settings::kKitchen) == L"1,2,3"; }, "kitchen 1,2,3");
  s.Then([] {
    EXPECT_FALSE(General()->AllBox()->GetValue()) << "ticking a box never ticks All";
    return true;
  });
  // All is written as the full list of class ids, not as a value of its own.
  s.Click([] { return General()->AllBox(); }, wxPoint(10, 15), "All");
  s.Pause(100).Then([] { return settings::Read(settings::kKitchen) == L"1,2,3,4,5,6,7"; }, "every class");
  s.Click([] { return General()->MergePrintBox(); }, wxPoint(10, 15), "merge");
  // The press has to reach the global as well as the file, so that running code which reads
  // g_nMergePrint sees the change.
  s.Pause(100).Then([this] { return Int(settings::kMergePrint) == 1 && g_nMergePrint == 1; }, "merge 1");
  s.Then([this] {
    // No pause is needed before the check, as Choose returns after the handler has run.
    Choose(General()->PrinterCombo(), 0);
    EXPECT_EQ(Int(settings::kPrinter), 0);
    return true;
  });
  // The call settings page.
  s.Click([] { return Container()->TabButton(CSettingDlg2::kCall); }, wxDefaultPosition, "call tab");
  s.Then([] { return Call()->IsShownOnScreen() && !General()->IsShown(); }, "call page").Pause(200);
  s.Then([] {
    Screenshot(Container(), "ui_settings_call.png");
    // config.ini has no entry for the times here, so 3 is the default.
    EXPECT_EQ(Call()->Times().ValueLabel()->GetLabel(), "3");
    return true;
  });
  // Reset goes to 0 and not to the default of 3 seen above, so one plus afterwards gives 1.
  s.Click([] { return Call()->Times().ResetButton(); }, wxDefaultPosition, "times reset");
  s.Pause(100).Click([] { return Call()->Times().Plus(); }, wxDefaultPosition, "times plus");
  s.Pause(100).Then([this] { return Int(settings::kVoiceTimes) == 1; }, "times 1");
  s.Click([] { return Call()->Interval().ResetButton(); }, wxDefaultPosition, "interval reset");
  s.Pause(100).Then([this] { return Int(settings::kVoiceInterval) == 0; }, "interval 0");
  s.Click([] { return Call()->Repeat().Toggle(); }, wxDefaultPosition, "repeat");
  s.Pause(100).Then([this] { return Int(settings::kRepeatVoice) == 1; }, "repeat 1");
  s.Click([] { return Container()->BackButton(); }, wxDefaultPosition, "Back");
  RunContainer(s);
  EXPECT_EQ(messages_.count(), 0u);
}

TEST_F(SettingsDialogs, OddValuesInTheFileAreShownSafelyAndKept) {
  // A name display of 5, a printer that is no device, columns beyond what
  // the screen takes, a refresh below its least.
  WriteConfig("[basic]\nprinter=9\ncolumns=99\nIXO_TIMER=3\n[ITEMDETAIL]\nNameShow=5\n[kitchen]\nkitchen=\n");
  // Taken before the dialog opens, to compare the whole file and not just single keys.
  const std::string before = testsupport::ReadFile(dir_.path() / "config.ini");
  ModalScript s;
  WaitForContainer(s);
  s.Then([&] {
    CGeneralSettingDlg* g = General();
    // The stored 5 matches none of the three radios, so none is ticked; ticking one would show a
    // choice the file does not hold.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(g->NameRadio(i)->GetValue()) << i;
    EXPECT_EQ(g->PrinterCombo()->GetSelection(), wxNOT_FOUND);
    // 99 is shown as 20 and, on the next line, 3 as 10. The limits apply to what is displayed,
    // while the file keeps its own numbers.
    EXPECT_EQ(g->Columns().Value(), 20);
    EXPECT_EQ(g->Timer().Value(), 10);
    for (wxCheckBox* b : g->ClassBoxes()) EXPECT_FALSE(b->GetValue());
    EXPECT_FALSE(g->AllBox()->GetValue());
    // Opening writes nothing.
    EXPECT_EQ(testsupport::ReadFile(dir_.path() / "config.ini"), before);
    return true;
  });
  s.Key(WXK_ESCAPE);
  RunContainer(s);
  // Read after the dialog has closed, so leaving by Escape has not replaced the odd value either.
  EXPECT_EQ(Int(settings::general_page::kNameShow), 5);
}

TEST_F(SettingsDialogs, AFailedWriteIsShownOnce) {
  // A directory of that name cannot be opened as a file, so every attempt to write the settings
  // fails.
  fs::create_directory(dir_.path() / "config.ini");
  ModalScript s;
  WaitForContainer(s);
  for (int i = 0; i < 3; ++i)
    s.Click([] { return General()->Overdue().Plus(); }, wxDefaultPosition, "overdue plus").Pause(80);
  s.Then([this] { return messages_.count() >= 1; }, "message");
  // Waits a little after the first message, so that a second or third one from the other presses
  // would still be counted below.
  s.Pause(200).Key(WXK_ESCAPE);
  RunContainer(s);
  EXPECT_EQ(messages_.count(), 1u);
  EXPECT_NE(messages_.messages()[0].text.find(L"config.ini"), std::wstring::npos);
}

TEST_F(SettingsDialogs, LegacyDialogAndTheSettingsCommand) {
  WriteConfig("[POS]\nLANGUAGE=简体中文\n[LANGUAGES]\nCOUNT=2\nLang1=简体中文\nLang2=English\n[basic]\nprinter=1\n");
  // SetUp only reset the table, so the language has to be loaded after config.ini is written and
  // before the dialog opens.
  g_Language.LoadLanguage();
  ModalScript s;
  auto dlg = [] { return FindShown<CDlgSetting>(); };
  s.Then([&] { return dlg() != nullptr; }, "legacy shown").Pause(200);
  s.Then([&] {
    CDlgSetting* d = dlg();
    EXPECT_EQ(d->GroupBoxes().size(), 7u);
    // The ticks match the "1,3" handed to the command below; this config.ini has no kitchen entry.
    EXPECT_TRUE(d->GroupBoxes()[0]->GetValue());
    EXPECT_FALSE(d->GroupBoxes()[1]->GetValue());
    EXPECT_EQ(d->PrinterList()->GetSelection(), 1);
    // COUNT=2 leaves two language buttons visible and the third hidden.
    EXPECT_TRUE(d->Control(CDlgSetting::kLang2)->IsShown());
    EXPECT_FALSE(d->Control(CDlgSetting::kLang3)->IsShown());
    Screenshot(d, "ui_legacy_settings.png");
    return true;
  });
  // A live switch to English, then back by Cancel... here kept, and saved.
  s.Click([&] { return dlg()->Control(CDlgSetting::kLang2); }, wxDefaultPosition, "English");
  s.Pause(150).Then([&] {
    // The caption is English before anything is saved, so the switch reaches the dialog that is
    // already open.
    EXPECT_EQ(dlg()->Control(CDlgSetting::kSave)->GetLabel(), "Save");
    dlg()->SecondsEdit()->SetValue("25");
    return true;
  });
  s.Click([&] { return dlg()->Control(CDlgSetting::kSave); }, wxDefaultPosition, "Save");
  s.Start();
  // Blocks until the Save step closes the dialog. The values passed in are what the result is
  // compared with: the seconds go from 10 to 25 and count as changed, while the classes stay 1,3
  // and do not.
  const LegacyCommandResult r = RunLegacySettingsCommand(nullptr, &db_, {0, 0, L"1,3", 10, 1});
  EXPECT_TRUE(s.Finished()) << s.Where();
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.applied.seconds && r.applied.language && r.applied.restart);
  EXPECT_FALSE(r.applied.kitchen);
  EXPECT_EQ(Int(settings::kRefreshSeconds), 25);
  EXPECT_EQ(settings::Read(settings::legacy_dialog::kLanguage), L"English");
  // Text 220 in the language now in use.
  ASSERT_GE(messages_.count(), 1u);
  EXPECT_EQ(messages_.messages().back().text, L"Settings saved. Please restart the program!");
}

TEST_F(SettingsDialogs, LegacyCancelRestoresTheLanguageAndNoClassIsRefused) {
  WriteConfig("[POS]\nLANGUAGE=简体中文\n[LANGUAGES]\nCOUNT=2\nLang1=简体中文\nLang2=English\n");
  g_Language.LoadLanguage();
  ModalScript s;
  auto dlg = [] { return FindShown<CDlgSetting>(); };
  s.Then([&] { return dlg() != nullptr; }, "legacy shown").Pause(150);
  s.Then([&] {
    // SetValue sends no event, so this only sets the state that Save will find.
    for (wxCheckBox* b : dlg()->GroupBoxes()) b->SetValue(false);
    return true;
  });
  s.Click([&] { return dlg()->Control(CDlgSetting::kSave); }, wxDefaultPosition, "Save without classes");
  s.Pause(150).Then([&] {
    // dlg() is tested first because it is null if the dialog has closed, and IsModal would then be
    // called on a null pointer.
    EXPECT_TRUE(dlg() && dlg()->IsModal()) << "stays open";
    EXPECT_EQ(messages_.count(), 1u);
    return true;
  });
  s.Click([&] { return dlg()->Control(CDlgSetting::kLang2); }, wxDefaultPosition, "English");
  // The global table is already English here, so Cancel has something to undo.
  s.Pause(100).Then([] { return g_Language.GetLanguageName() == L"English"; });
  s.Click([&] { return dlg()->Control(CDlgSetting::kCancel); }, wxDefaultPosition, "Cancel");
  s.Start();
  const LegacyCommandResult r = RunLegacySettingsCommand(nullptr, &db_, {0, 0, L"1", 10, 1});
  EXPECT_TRUE(s.Finished()) << s.Where();
  EXPECT_FALSE(r.ok);
  // Cancel has to leave both the table in memory and the entry in config.ini at the first
  // language.
  EXPECT_EQ(g_Language.GetLanguageName(), L"简体中文");
  EXPECT_EQ(settings::Read(settings::legacy_dialog::kLanguage), L"简体中文");
}

TEST_F(SettingsDialogs, ALongLanguageListIsPagedAndEveryButtonReacts) {
  std::string ini = "[POS]\nLANGUAGE=L1\n[LANGUAGES]\nCOUNT=150\n";
  for (int i = 1; i <= 150; ++i) ini += "Lang" + std::to_string(i) + "=L" + std::to_string(i) + "\n";
  WriteConfig(ini);
  ModalScript s;
  auto chooser = [] { return FindShown<CDlgLangSelect>(); };
  s.Then([&] { return chooser() != nullptr; }, "chooser").Pause(150);
  s.Then([&] {
    CDlgLangSelect* c = chooser();
    EXPECT_EQ(c->Buttons().size(), 150u);
    EXPECT_TRUE(c->Buttons()[0]->GetValue()) << "the first is checked";
    EXPECT_GT(c->GetPageCount(), 1);
    EXPECT_TRUE(c->Buttons()[0]->IsShown());
    // This index is the first button of the second page, which must be hidden while the first page
    // is shown.
    EXPECT_FALSE(c->Buttons()[settings_page::kChooserPageSize]->IsShown());
    // Pages count from 0. The last one has to be brought up here, or the button clicked in the
    // next step would still be hidden.
    c->ShowPage(c->GetPageCount() - 1);
    return true;
  });
  // The last language, far beyond what an id range of 100 would reach.
  s.Click([&] { return static_cast<wxWindow*>(chooser()->Buttons()[149]); }, wxDefaultPosition, "L150");
  s.Start();
  // The chooser is created after the script has started, and its steps find it through FindShown.
  // It is still in scope after ShowModal returns, so the chosen name can be read from it.
  CDlgLangSelect c(nullptr);
  EXPECT_EQ(c.ShowModal(), wxID_OK);
  EXPECT_TRUE(s.Finished()) << s.Where();
  EXPECT_EQ(c.GetChosen(), L"L150");
}

}  // namespace
