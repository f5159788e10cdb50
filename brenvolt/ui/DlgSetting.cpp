// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgSetting.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/RefreshLogic.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/core/Speech.h"
#include "brenvolt/ui/DlgLangSelect.h"
#include "brenvolt/ui/SettingsUi.h"
#include "platform/Notifier.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

namespace {

const wxColour kBack(0x2E, 0x37, 0x48);  // the background picture's colour
// Left edge of the input controls; their captions start at x 30.
constexpr int kControlX = 210;

std::wstring Field(CRecordset& rs, const wchar_t* name) {
  std::wstring value;
  rs.GetFieldValue(std::wstring(name), value);
  return value;
}

}  // namespace

// Builds the controls from top to bottom, with the database adding group boxes and printers
// midway, and only then sets the values. UpdateEnables and ApplyTexts come near the end because
// they find the controls through m_controls and the texts through m_texts.
CDlgSetting::CDlgSetting(wxWindow* parent, CDBManager* db, const LegacySettingsInput& input)
    : wxDialog(parent, wxID_ANY, wxString(L"设置"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | (parent ? 0 : wxDIALOG_NO_PARENT)),
      m_input(input) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(kBack);
  SetForegroundColour(*wxWHITE);
  SetClientSize(800, 600);
  wxImage bg;
  // Kept as a wxImage because OnPaint scales it to the client size. The file test comes first, so
  // a missing picture just leaves the plain colour.
  if (wxFileExists("res/bg_image.jpg") && bg.LoadFile("res/bg_image.jpg", wxBITMAP_TYPE_JPEG)) m_background = bg;
  m_save = CRoundButton2::LoadPicture(L"res/btn_save.png");
  m_pushdown = CRoundButton2::LoadPicture(L"res/btn_pushdown.png");
  m_close = CRoundButton2::LoadPicture(L"res/btn_close.png");
  if (!m_save) AfxMessageBox(L"Failed on loading pirctures, please check whether the pictures are damaged.");

  // Language.
  Label(1089, 30, 24);
  for (int i = 0; i < 4; ++i) {
    const int ids[4] = {kLang1, kLang2, kLang3, kLang4};
    m_lang[i] = new wxButton(this, ids[i], i == 0 ? wxString("Default") : wxString(),
                             wxPoint(kControlX + i * 140, 20), wxSize(130, 34));
    m_lang[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnLanguageButton(i); });
    m_controls[ids[i]] = m_lang[i];
  }
  // Display style and department.
  Label(1077, 30, 72);
  Radio(kStyleItems, kControlX, 70, wxRB_GROUP);
  Radio(kStyleOrders, kControlX + 130, 70, 0);
  Label(1061, 30, 112);
  Radio(kDeptKitchen, kControlX, 110, wxRB_GROUP);
  Radio(kDeptPass, kControlX + 130, 110, 0);
  Radio(kDeptCall, kControlX + 260, 110, 0);
  // Changing any of these five radios can change which controls apply, so each one ends in
  // UpdateEnables.
  for (int id : {kStyleItems, kStyleOrders, kDeptKitchen, kDeptPass, kDeptCall})
    m_controls[id]->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) {
      // The order style covers every printer group: all boxes are ticked here, and UpdateEnables
      // then disables them so that they stay ticked.
      if (id == kStyleOrders) {
        m_all->SetValue(true);
        for (wxCheckBox* b : m_groupBoxes) b->SetValue(true);
      }
      UpdateEnables();
    });
  // Server address.
  Label(1108, 30, 156);
  auto* server = new wxButton(this, kServer, wxString(), wxPoint(kControlX, 150), wxSize(180, 34));
  server->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { settings_ui::StartHostwand(); });
  m_controls[kServer] = server;
  // Seconds.
  Label(1058, 30, 200);
  auto* minus = new wxButton(this, kMinus, "-", wxPoint(kControlX, 194), wxSize(40, 34));
  m_seconds = new wxTextCtrl(this, kSeconds, wxString::Format("%d", input.refreshSeconds),
                             wxPoint(kControlX + 46, 194), wxSize(70, 34));
  auto* plus = new wxButton(this, kPlus, "+", wxPoint(kControlX + 122, 194), wxSize(40, 34));
  Label(1099, kControlX + 170, 200, 60);
  m_controls[kMinus] = minus;
  m_controls[kPlus] = plus;
  m_controls[kSeconds] = m_seconds;
  // Stops at 0 going down and has no upper stop; the range 1 to 100 is checked by TakeValues on
  // saving. Both handlers keep a copy of this lambda, so it may outlive the constructor.
  auto step = [this](int by) {
    const int now = text::ToInt(m_seconds->GetValue().ToStdWstring());
    m_seconds->SetValue(wxString::Format("%d", std::max(0, now + by)));
  };
  minus->Bind(wxEVT_BUTTON, [step](wxCommandEvent&) { step(-1); });
  plus->Bind(wxEVT_BUTTON, [step](wxCommandEvent&) { step(+1); });
  // Printer groups.
  Label(1055, 30, 244);
  m_all = new wxCheckBox(this, kAll, wxString(), wxPoint(kControlX, 242), wxSize(110, 28));
  m_all->SetForegroundColour(*wxWHITE);
  m_all->SetBackgroundColour(kBack);
  // Ticking this box ticks every group, while unticking it leaves the groups as they are.
  m_all->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (m_all->GetValue())
      for (wxCheckBox* b : m_groupBoxes) b->SetValue(true);
  });
  m_controls[kAll] = m_all;
  // Must come after m_all is created, because CreatePrintClassChecks places its boxes relative to
  // that rectangle. Without a database there are no group boxes.
  if (db) db->LoadPrintClasses(this);
  // Names, rush priority, check numbers.
  Label(1100, 30, 404);
  // The stored value is held as it is and changes only when a name radio is pressed. A value that
  // matches none of the three radios therefore passes through a save unchanged.
  m_nameShow = settings::Read(settings::legacy_dialog::kNameShow);
  const int nameIds[3] = {kName1, kName2, kName3};
  // A group always has one radio on: a hidden fourth stands for "none".
  auto* noName = new wxRadioButton(this, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1), wxRB_GROUP);
  noName->Hide();
  noName->SetValue(true);
  for (int i = 0; i < 3; ++i) {
    m_names[i] = Radio(nameIds[i], kControlX + i * 170, 402, 0, 165);
    if (settings_page::NameShowRadio(m_nameShow) == i) m_names[i]->SetValue(true);
    m_names[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { m_nameShow = settings_page::NameShowOfRadio(i); });
  }
  Label(1101, 30, 444);
  // Only a stored 1 counts as on here, whereas the check number setting below treats every value
  // but 0 as yes.
  Radio(kRushOn, kControlX, 442, wxRB_GROUP)->SetValue(settings::Read(settings::kFoodPriority) == 1);
  Radio(kRushOff, kControlX + 130, 442, 0)->SetValue(settings::Read(settings::kFoodPriority) != 1);
  Label(1112, 30, 484);
  const int checkId = settings::Read(settings::kCheckIdShow);
  Radio(kCheckIdYes, kControlX, 482, wxRB_GROUP)->SetValue(checkId != 0);
  Radio(kCheckIdNo, kControlX + 130, 482, 0)->SetValue(checkId == 0);
  // Printer and version.
  Label(1113, 30, 524);
  // Set before the printers are loaded, because FillPrinterCombo selects the entry by this id.
  m_printer = input.printer;
  m_printerList = new wxChoice(this, kPrinter, wxPoint(kControlX, 520), wxSize(220, 34));
  m_printerList->Append(settings_ui::Text(231));
  // m_printerIds runs parallel to the entries of the list. Entry 0 is the fixed text with id 0, so
  // the first printer from the database has index 1 in both.
  m_printerIds = {0};
  if (db) db->LoadPrintDevices(this);
  // Selects the fixed entry even when there is no database to fill the list.
  if (m_printer == 0) m_printerList->SetSelection(0);
  m_printerList->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int i = m_printerList->GetSelection();
    // Without a valid selection m_printer keeps its id, so a configured printer that is not in the
    // list is not lost on saving.
    if (i >= 0 && i < static_cast<int>(m_printerIds.size())) m_printer = m_printerIds[i];
  });
  m_controls[kPrinter] = m_printerList;
  Label(kVersionCaption, 470, 524, 130);
  // No version resource on this platform: the text stays empty.
  Label(kVersion, 600, 524, 180);

  // Save and Cancel.
  auto* save = new CRoundButton2(this, kSave, wxString(), wxPoint(230, 556), wxSize(160, 40));
  save->SetImages(m_save, m_pushdown);
  auto* cancel = new CRoundButton2(this, kCancel, wxString(), wxPoint(420, 556), wxSize(160, 40));
  cancel->SetImages(m_close, m_pushdown);
  for (CRoundButton2* b : {save, cancel}) {
    b->SetTextColor(*wxWHITE);
    b->SetParentBackground(kBack);
    b->SetFont(settings_ui::FaceFont(36));
  }
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
  m_controls[kSave] = save;
  m_controls[kCancel] = cancel;

  // The window's values.
  static_cast<wxRadioButton*>(m_controls[input.view == kitchen::VIEW_ORDER ? kStyleOrders : kStyleItems])
      ->SetValue(true);
  // A mode other than the two tested falls back to the kitchen, as Department does when it reads
  // the radios back.
  const int dept = input.mode == kitchen::MODE_TV ? kDeptCall : input.mode == kitchen::MODE_PASS ? kDeptPass : kDeptKitchen;
  static_cast<wxRadioButton*>(m_controls[dept])->SetValue(true);

  // Languages.
  const int count = std::max(0, settings::Read(settings::kLanguageCount));
  // Language names are numbered from 1 in the settings but stored from index 0 here.
  for (int i = 1; i <= count; ++i) m_languageNames.push_back(settings::legacy_dialog::LanguageName(i));
  // The second copy stays untouched, so that OnCancel can tell whether the language was switched
  // and go back to it.
  m_language = m_languageAtOpen = settings::Read(settings::legacy_dialog::kLanguage);
  m_langButtons = settings_page::LegacyLanguageButtonsFor(m_languageNames);
  for (int i = 0; i < 4; ++i) {
    m_lang[i]->Show(i < m_langButtons.shown);
    // There may be fewer captions than the four buttons; a button without one keeps its label.
    if (i < static_cast<int>(m_langButtons.captions.size())) m_lang[i]->SetLabel(m_langButtons.captions[i]);
  }

  // Maps control ids to language text ids. ApplyTexts walks it at every language switch, so a
  // control left out is not translated. The language buttons are not added, because
  // OnLanguageButton reads the language name back from their labels.
  m_texts = {{1089, 187}, {1077, 171}, {1061, 172}, {1108, 189}, {1058, 173}, {1099, 209}, {1055, 174},
             {1100, 202}, {1101, 210}, {1112, 229}, {1113, 230}, {1091, 208}, {kStyleItems, 177},
             {kStyleOrders, 178}, {kDeptKitchen, 175}, {kDeptPass, 176}, {kDeptCall, 219}, {kServer, 216},
             {kAll, 225}, {kName1, 203}, {kName2, 204}, {kName3, 205}, {kRushOn, 206}, {kRushOff, 207},
             {kCheckIdYes, 227}, {kCheckIdNo, 228}, {kSave, 179}, {kCancel, 180}};
  UpdateEnables();
  ApplyTexts();
  CentreOnScreen();
  Bind(wxEVT_PAINT, &CDlgSetting::OnPaint, this);
  Bind(wxEVT_CHAR_HOOK, &CDlgSetting::OnCharHook, this);
  // The title bar's close button takes the same way as Cancel, so a language switch is undone
  // there too.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

// Labels start empty and get their text in ApplyTexts; without wxST_NO_AUTORESIZE they would then
// change the size given here. Each one is entered in m_controls, which is how ApplyTexts finds it.
wxStaticText* CDlgSetting::Label(int id, int x, int y, int w) {
  auto* label = new wxStaticText(this, id, wxString(), wxPoint(x, y), wxSize(w, 26), wxST_NO_AUTORESIZE);
  label->SetForegroundColour(*wxWHITE);
  label->SetBackgroundColour(kBack);
  m_controls[id] = label;
  return label;
}

// Creation order decides the grouping: a radio with wxRB_GROUP starts a group, and those created
// after it with style 0 join it. A radio inserted between two others can therefore end up in the
// wrong group.
wxRadioButton* CDlgSetting::Radio(int id, int x, int y, long style, int w) {
  auto* r = new wxRadioButton(this, id, wxString(), wxPoint(x, y), wxSize(w, 28), style);
  r->SetForegroundColour(*wxWHITE);
  r->SetBackgroundColour(kBack);
  m_controls[id] = r;
  return r;
}

// Null for an unknown id. ApplyTexts checks for that, while UpdateEnables and Department rely on
// their controls having been created.
wxWindow* CDlgSetting::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

// Adds each printer's id and name together, so that list and m_printerIds stay in step.
void CDlgSetting::FillPrinterCombo(CRecordset& rs) {
  for (; !rs.IsEOF(); rs.MoveNext()) {
    m_printerIds.push_back(text::ToInt(Field(rs, L"print_device_id")));
    m_printerList->Append(wxString(Field(rs, L"print_device_name")));
  }
  // Leaves out the fixed first entry, which is no device; the constructor must have put it there
  // before this runs.
  const std::vector<int> devices(m_printerIds.begin() + 1, m_printerIds.end());
  const int selected = settings_page::PrinterComboSelection(m_printer, devices);
  // When the configured printer is not found nothing is selected, but m_printer still holds its
  // id.
  m_printerList->SetSelection(selected >= 0 ? selected : wxNOT_FOUND);
}

// Reads all rows before creating a box, because the rectangles are computed from the total number
// of groups.
void CDlgSetting::CreatePrintClassChecks(CRecordset& rs) {
  const std::vector<int> kitchen = settings_page::ParseKitchenList(m_input.kitchenList);
  std::vector<std::pair<int, std::wstring>> rows;
  for (; !rs.IsEOF(); rs.MoveNext())
    rows.emplace_back(text::ToInt(Field(rs, L"print_class_id")), Field(rs, L"print_class_name"));
  const wxRect all = m_all->GetRect();
  const auto rects = settings_page::PrintClassBoxRects(rows.size(), {all.x, all.y, all.width, all.height});
  for (size_t k = 0; k < rows.size(); ++k) {
    auto* box = new wxCheckBox();
    const int id = rows[k].first;
    // Ids from 0 to 19999 give a control id that can be computed, kFirstGroupBox + id. Others get
    // an automatic one; their real id is still kept in m_groupIds.
    if (!box->Create(this, id >= 0 && id < 20000 ? kFirstGroupBox + id : wxID_ANY, wxString(rows[k].second),
                     wxPoint(rects[k].x, rects[k].y), wxSize(rects[k].w, rects[k].h))) {
      delete box;
      ShowMessageById(232, this);
      continue;
    }
    box->SetForegroundColour(*wxWHITE);
    box->SetBackgroundColour(kBack);
    box->SetValue(std::find(kitchen.begin(), kitchen.end(), id) != kitchen.end());
    // Box and id are added together, and only after a successful Create. OnSave pairs them by
    // index, so a failed box must leave no gap in either vector.
    m_groupBoxes.push_back(box);
    m_groupIds.push_back(id);
  }
}

int CDlgSetting::Department() const {
  if (static_cast<wxRadioButton*>(Control(kDeptCall))->GetValue()) return kitchen::MODE_TV;
  if (static_cast<wxRadioButton*>(Control(kDeptPass))->GetValue()) return kitchen::MODE_PASS;
  return kitchen::MODE_KITCHEN;
}

// Kitchen and pass use the style, name and rush settings; the call department uses only the check
// number choice. The printer groups also need the item style: with the order style in the kitchen
// the names stay enabled but the group boxes do not.
void CDlgSetting::UpdateEnables() {
  const bool kitchenDept = Department() != kitchen::MODE_TV;
  for (int id : {kStyleItems, kStyleOrders, kName1, kName2, kName3, kRushOn, kRushOff}) Control(id)->Enable(kitchenDept);
  for (int id : {kCheckIdYes, kCheckIdNo}) Control(id)->Enable(!kitchenDept);
  const bool items = static_cast<wxRadioButton*>(Control(kStyleItems))->GetValue();
  const bool boxes = kitchenDept && items;
  m_all->Enable(boxes);
  for (wxCheckBox* b : m_groupBoxes) b->Enable(boxes);
}

void CDlgSetting::ApplyTexts() {
  SetTitle(g_Language.GetLanguageName() == L"English" ? wxString() : wxString(L"设置"));
  for (const auto& [id, text] : m_texts)
    if (wxWindow* w = Control(id)) w->SetLabel(settings_ui::Text(text));
  // Only entry 0 is a language text; the others are names from the database and stay as they are.
  if (!m_printerList->IsEmpty()) m_printerList->SetString(0, settings_ui::Text(231));
  for (int id : {kSave, kCancel}) static_cast<CRoundButton2*>(Control(id))->Refresh();
  Refresh();
}

// Loads the language at once, so the open dialog serves as a preview; nothing is stored yet and
// OnCancel can undo it.
void CDlgSetting::OnLanguageButton(int index) {
  // The fourth button opens the chooser only if there are more languages than buttons for them;
  // otherwise it is a plain language button.
  if (index == 3 && m_langButtons.moreButton) {
    CDlgLangSelect chooser(this);
    chooser.ShowModal();
    // A chooser closed without a press returns the stored language, so that one is loaded in place
    // of an earlier preview.
    m_language = chooser.GetChosen();
  } else {
    m_language = m_lang[index]->GetLabel().ToStdWstring();
  }
  g_Language.LoadLanguageFile(m_language);
  ApplyTexts();
}

// Checks the seconds before writing anything, so a refused input leaves m_choice unchanged. The
// kitchen list is not taken here: OnSave and the Enter key each set it their own way before
// calling.
bool CDlgSetting::TakeValues() {
  const std::wstring secondsText = text::Trim(m_seconds->GetValue().ToStdWstring());
  const int seconds = text::ToInt(secondsText);
  // Refuses a text such as "12s" whatever ToInt makes of it; the range test then refuses 0 and
  // 101.
  const bool number = !secondsText.empty() && secondsText.find_first_not_of(L"+-0123456789") == std::wstring::npos;
  if (!number || seconds < 1 || seconds > 100) {
    AfxMessageBox(L"Please enter an integer between 1 and 100.");
    m_seconds->SetFocus();
    return false;
  }
  m_choice.department = Department();
  m_choice.seconds = seconds;
  m_choice.language = m_language;
  m_choice.nameShow = m_nameShow;
  m_choice.foodPriority = static_cast<wxRadioButton*>(Control(kRushOn))->GetValue() ? 1 : 0;
  m_choice.checkIdShow = static_cast<wxRadioButton*>(Control(kCheckIdYes))->GetValue() ? 1 : 0;
  m_choice.printer = m_printer;
  return true;
}

// The printer groups are checked before the seconds. If either check fails the dialog stays open
// with all inputs kept, and the user can correct them.
void CDlgSetting::OnSave() {
  std::vector<bool> ticked;
  for (wxCheckBox* b : m_groupBoxes) ticked.push_back(b->GetValue());
  const settings_page::LegacySave save =
      settings_page::LegacySaveOf(Department(), m_groupIds, ticked, m_all->GetValue(), m_input.kitchenList);
  if (save.noClassChosen) {
    ShowMessageById(233, this);
    return;
  }
  m_choice.kitchenList = save.kitchenList;
  if (TakeValues()) EndModal(wxID_OK);
}

void CDlgSetting::OnCancel() {
  // The language table is shared by the whole program, so a previewed language has to be loaded
  // back before the dialog goes away.
  if (m_language != m_languageAtOpen) {
    m_language = m_languageAtOpen;
    g_Language.LoadLanguageFile(m_languageAtOpen);
    ApplyTexts();
  }
  if (IsModal()) EndModal(wxID_CANCEL);
}

void CDlgSetting::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (m_background.IsOk() && size.x > 0 && size.y > 0) {
    // Scales from the picture as loaded each time, so repeated size changes do not add up to a
    // blurred image.
    dc.DrawBitmap(wxBitmap(m_background.Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH)), 0, 0);
  } else {
    dc.SetBackground(wxBrush(kBack));
    dc.Clear();
  }
}

// Sees the keys before the focused control, so Enter accepts the dialog even while another button
// has the focus.
void CDlgSetting::OnCharHook(wxKeyEvent& e) {
  switch (e.GetKeyCode()) {
    // Enter is the standard OK: the values are taken, the kitchen list
    // stays as it was.
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      m_choice.kitchenList = m_input.kitchenList;
      if (TakeValues()) EndModal(wxID_OK);
      return;
    // Esc as Cancel: a live language switch is undone.
    case WXK_ESCAPE: OnCancel(); return;
    // Passed on, or no digit would reach the seconds field.
    default: e.Skip();
  }
}

// Runs the dialog and applies its result. On Cancel the result goes back with ok unset and nothing
// is applied.
LegacyCommandResult RunLegacySettingsCommand(wxWindow* parent, CDBManager* db, const LegacySettingsInput& input) {
  LegacyCommandResult r;
  CDlgSetting dlg(parent, db, input);
  if (dlg.ShowModal() != wxID_OK) return r;
  r.ok = true;
  r.choice = dlg.GetChoice();
  // The values from before the dialog go along with the choice; the flags that come back decide
  // the steps below.
  r.applied = settings_page::ApplyLegacyChoice(r.choice, {input.mode, input.kitchenList, input.refreshSeconds});
  // A failed write is reported but does not end the command: the voice change and the restart
  // message still follow if they are due.
  if (r.applied.writeFailed) {
    settings_page::WriteReporter writes;
    writes.Check(false);
  }
  if (r.applied.language) ChangeVoice();
  if (r.applied.restart) ShowMessageById(220, nullptr);
  return r;
}
