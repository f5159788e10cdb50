// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/GeneralSettingDlg.h"

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "platform/Odbc.h"
#include "platform/Text.h"

using settings_ui::kCaptionW;
using settings_ui::kCaptionX;
using settings_ui::kControlX;
using settings_ui::MakeLabel;
using settings_ui::NumberRow;
using settings_ui::SetLabelText;
using settings_ui::Text;
using settings_ui::ToggleRow;

namespace {

// Builds a settings page whose value controls write to the settings file as soon as the user
// changes them, so there is no save step. The constructor creates and fills the controls from the
// stored settings, then gives them their texts; a database manager, if one is passed, calls back
// into the page in between to supply print classes and printers. Combo entries and class boxes are
// matched to database ids by index, so each control list and its id list must grow together. Write
// results go to a WriteReporter held by reference, which has to outlive the page.
constexpr int kBoxW = 110, kBoxH = 30;
constexpr int kRightCaptionX = 620, kRightCaptionW = 175, kToggleX = 800;

// One row of the on/off column. The key is held by address, not copied, and the rule tells the row
// how to read the stored number as on or off.
struct ToggleSpec {
  const settings::IntKey* key;
  settings_page::ToggleRule rule;
  int captionId, toggleId;
  unsigned text;
};
// Indexed by the Toggle enum: LoadSettings builds m_toggles[t] from row t and ToggleAt looks it up
// by enum value, so a new or moved row needs the same change in the enum.
const ToggleSpec kToggleSpecs[CGeneralSettingDlg::kToggleCount] = {
    {&settings::kOpenVoice, settings_page::ToggleRule::NonZeroIsOn, 1128, 1130, 301},
    {&settings::kFullScreen, settings_page::ToggleRule::NonZeroIsOn, 1120, 1121, 266},
    {&settings::kEndShow, settings_page::ToggleRule::NonZeroIsOn, 1146, 1129, 292},
    {&settings::kItemId, settings_page::ToggleRule::NonZeroIsOn, 1123, 1119, 265},
    {&settings::kFoodPriority, settings_page::ToggleRule::OneIsOn, 1101, 1118, 210},
    {&settings::kCheckIdShow, settings_page::ToggleRule::NonZeroIsOn, 1112, 1124, 229},
};

// Reads one column of the current row. The value starts empty, so a column that yields nothing
// comes back as an empty string.
std::wstring Field(CRecordset& rs, const wchar_t* name) {
  std::wstring value;
  rs.GetFieldValue(std::wstring(name), value);
  return value;
}

}  // namespace

CGeneralSettingDlg::CGeneralSettingDlg(wxWindow* parent, const wxRect& rect, CDBManager* db,
                                       settings_page::WriteReporter& writes)
    : wxPanel(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE), m_writes(writes) {
  // Font and background come before LoadSettings, because the controls created there copy the
  // page's background colour.
  SetFont(wxFont(wxFontInfo(14).FaceName(L"微软雅黑")));
  SetBackgroundColour(settings_ui::kWizardBack);
  LoadSettings(db);
  // Has to follow LoadSettings, since it uses the captions, boxes and rows without null checks.
  ApplyTexts();
}

// The box starts without a label; ApplyTexts supplies it, so the first display and a language
// change take the same path.
wxCheckBox* CGeneralSettingDlg::MakeCheck(int id, const wxRect& rect) {
  auto* box = new wxCheckBox(this, id, wxString(), rect.GetPosition(), rect.GetSize());
  box->SetForegroundColour(*wxWHITE);
  box->SetBackgroundColour(GetBackgroundColour());
  return box;
}

// Creates the controls and sets their stored values. SetValue and SetSelection send no event in
// wxWidgets, so filling the page writes nothing back to the file.
void CGeneralSettingDlg::LoadSettings(CDBManager* db) {
  const wxColour back = GetBackgroundColour();
  // Server address.
  m_captions[0] = MakeLabel(this, kServerCaption, wxRect(kCaptionX, 30, kCaptionW, 30));
  m_server = settings_ui::MakeImageButton(this, kServer, wxRect(kControlX, 26, 180, 36), L"res/button/btn_round.png",
                                          back, settings_ui::FaceFont(20));
  m_server->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { settings_ui::StartHostwand(); });

  // Numbers.
  m_timer = std::make_unique<NumberRow>(
      this, settings_page::kRefreshSeconds, 76,
      NumberRow::Ids{kTimerCaption, kTimerMinus, kTimerValue, kTimerPlus, kTimerReset}, 173, 209, m_writes);
  m_columns = std::make_unique<NumberRow>(
      this, settings_page::kColumns, 130,
      NumberRow::Ids{kColumnsCaption, kColumnsMinus, kColumnsValue, kColumnsPlus, kColumnsReset}, 264, 0, m_writes);
  m_overdue = std::make_unique<NumberRow>(
      this, settings_page::kOverdueMinutes, 184,
      NumberRow::Ids{kOverdueCaption, kOverdueMinus, kOverdueValue, kOverduePlus, kOverdueReset}, 289, 275, m_writes);
  // The delay row passes 0 where the other three rows pass the id of their reset button.
  m_delay = std::make_unique<NumberRow>(this, settings_page::kDelayMinute, 238,
                                        NumberRow::Ids{kDelayCaption, kDelayMinus, kDelayValue, kDelayPlus, 0}, 277,
                                        275, m_writes);

  // Eat types held back, and eat types never shown.
  const std::vector<bool> delay = settings_page::EatTypeBoxes(settings::Read(settings::kCheckOpenDelay));
  const std::vector<bool> shield = settings_page::EatTypeBoxes(settings::Read(settings::general_page::kCheckShield));
  m_captions[1] = MakeLabel(this, kShieldCaption, wxRect(kCaptionX, 334, kCaptionW, 30));
  // Box i stands for the same eat type in both rows. The boxes are 90 wide at steps of 95, so box
  // 3 starts at kControlX + 285.
  for (int i = 0; i < 4; ++i) {
    m_delayBoxes[i] = MakeCheck(kFirstDelayBox + i, wxRect(kControlX + i * 95, 292, 90, kBoxH));
    m_delayBoxes[i]->SetValue(delay[i]);
    m_delayBoxes[i]->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEatTypeBox(false); });
    m_shieldBoxes[i] = MakeCheck(kFirstShieldBox + i, wxRect(kControlX + i * 95, 334, 90, kBoxH));
    m_shieldBoxes[i]->SetValue(shield[i]);
    m_shieldBoxes[i]->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEatTypeBox(true); });
  }

  // Dish names: three radios that may all be clear (a value other than 1 to
  // 3 in the file selects none and stays until one is pressed).
  m_nameShow = settings::Read(settings::general_page::kNameShow);
  m_captions[2] = MakeLabel(this, kNameCaption, wxRect(kCaptionX, 378, kCaptionW, 30));
  const int radioX[3] = {kControlX, kControlX + 160, kControlX + 320};
  const int radioW[3] = {155, 155, 300};
  const int selected = settings_page::NameShowRadio(m_nameShow);
  // A group always has one radio on: a hidden fourth stands for "none".
  m_noName = new wxRadioButton(this, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1), wxRB_GROUP);
  m_noName->Hide();
  // Created without wxRB_GROUP directly after the hidden radio, so these three join its group; a
  // radio with that style in between would split them off.
  for (int i = 0; i < 3; ++i) {
    m_nameRadios[i] = new wxRadioButton(this, kFirstNameRadio + i, wxString(), wxPoint(radioX[i], 378),
                                        wxSize(radioW[i], kBoxH));
    m_nameRadios[i]->SetForegroundColour(*wxWHITE);
    m_nameRadios[i]->SetBackgroundColour(back);
    m_nameRadios[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { OnNameRadio(i); });
  }
  if (selected >= 0)
    m_nameRadios[selected]->SetValue(true);
  else
    m_noName->SetValue(true);

  // On/off settings, down the right side.
  for (int t = 0; t < kToggleCount; ++t) {
    const ToggleSpec& s = kToggleSpecs[t];
    // Rows are 54 pixels apart: toggle 0 sits at y 20 and toggle 5 at 290, each caption 10 lower
    // than its switch.
    const int y = 20 + t * 54;
    m_toggles[t] = std::make_unique<ToggleRow>(this, *s.key, s.rule, wxRect(kRightCaptionX, y + 10, kRightCaptionW, 30),
                                               wxPoint(kToggleX, y), s.captionId, s.toggleId, s.text, m_writes);
  }

  // Printer and merged printing; member SMS exists hidden.
  m_captions[3] = MakeLabel(this, kPrinterCaption, wxRect(kCaptionX, 428, kCaptionW, 30));
  m_printerCombo = new wxChoice(this, kPrinterCombo, wxPoint(kControlX, 422), wxSize(260, 36));
  m_printerCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPrinterChosen(); });
  m_vipSms = MakeCheck(kVipSms, wxRect(530, 466, 250, kBoxH));
  m_vipSms->Hide();
  m_mergePrint = MakeCheck(kMergePrint, wxRect(530, 426, 250, kBoxH));

  // Print classes.
  m_captions[4] = MakeLabel(this, kClassCaption, wxRect(kCaptionX, 472, kCaptionW, 30));
  m_all = MakeCheck(kAllClasses, wxRect(kControlX, 472, kBoxW, kBoxH));
  m_all->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAllClicked(); });
  // Must be read before LoadPrintClasses, because CreatePrintClassChecks ticks its boxes from
  // m_kitchen.
  m_kitchen = settings::Read(settings::kKitchen);
  if (db) db->LoadPrintClasses(this);
  // Covers a page without a database manager; for an empty record set CreatePrintClassChecks has
  // already ticked this box.
  if (m_classBoxes.empty()) m_all->SetValue(true);

  // Must be read before LoadPrintDevices, because FillPrinterCombo selects the entry that matches
  // m_printer.
  m_printer = settings::Read(settings::kPrinter);
  // The "no printing" entry is added here so that the combo has it even when no device list
  // arrives; FillPrinterCombo clears the combo and adds it again.
  m_printerIds = {0};
  m_printerCombo->Append(Text(231));
  if (db) db->LoadPrintDevices(this);
  if (m_printer == 0) m_printerCombo->SetSelection(0);

  g_nVipSms = settings::Read(settings::kVipSms);
  m_vipSms->SetValue(g_nVipSms != 0);
  m_vipSms->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    // The global changes before the write, so the running program takes the new value even if the
    // file cannot be written. Merged printing below works the same way.
    g_nVipSms = m_vipSms->GetValue() ? 1 : 0;
    m_writes.Check(settings::Write(settings::kVipSms, g_nVipSms));
  });
  g_nMergePrint = settings::Read(settings::kMergePrint);
  m_mergePrint->SetValue(g_nMergePrint != 0);
  m_mergePrint->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    g_nMergePrint = m_mergePrint->GetValue() ? 1 : 0;
    m_writes.Check(settings::Write(settings::kMergePrint, g_nMergePrint));
  });
}

void CGeneralSettingDlg::ApplyTexts() {
  // Stores the page title that GetPageTitle returns; it is empty when the language is English.
  SetLabel(g_Language.GetLanguageName() == L"English" ? wxString() : wxString(L"设置"));
  SetLabelText(m_captions[0], Text(189));
  m_server->SetLabel(Text(216));
  // CRoundButton2 draws from a cached face, and its Refresh marks that cache stale so that the new
  // caption gets drawn.
  m_server->Refresh();
  m_timer->ApplyTexts();
  m_columns->ApplyTexts();
  m_overdue->ApplyTexts();
  m_delay->ApplyTexts();
  for (int i = 0; i < 4; ++i) {
    m_delayBoxes[i]->SetLabel(Text(settings_page::kEatTypeBoxTexts[i]));
    m_shieldBoxes[i]->SetLabel(Text(settings_page::kEatTypeBoxTexts[i]));
  }
  SetLabelText(m_captions[1], Text(303));
  SetLabelText(m_captions[2], Text(202));
  // Text ids 203 to 205 belong to radios 0 to 2 and must stay in that order.
  for (int i = 0; i < 3; ++i) m_nameRadios[i]->SetLabel(Text(203 + i));
  for (auto& t : m_toggles) t->ApplyTexts();
  SetLabelText(m_captions[3], Text(230));
  m_vipSms->SetLabel(Text(270));
  m_mergePrint->SetLabel(Text(305));
  SetLabelText(m_captions[4], Text(174));
  m_all->SetLabel(Text(225));
  // Only entry 0 takes its text from the language table; the other entries are device names from
  // the database. An empty combo has no index 0 to set.
  if (!m_printerCombo->IsEmpty()) m_printerCombo->SetString(0, Text(231));
  Refresh();
}

// Rebuilds the combo and m_printerIds together, so that index i means the same device in both;
// OnPrinterChosen depends on it. Rows are read from the record set's current position to its end.
void CGeneralSettingDlg::FillPrinterCombo(CRecordset& rs) {
  m_printerCombo->Clear();
  m_printerIds = {0};
  m_printerCombo->Append(Text(231));
  for (; !rs.IsEOF(); rs.MoveNext()) {
    m_printerIds.push_back(text::ToInt(Field(rs, L"print_device_id")));
    m_printerCombo->Append(wxString(Field(rs, L"print_device_name")));
  }
  // The helper gets the real devices without the leading 0: ids {0, 4, 7} become {4, 7}. Its
  // result is used unchanged as a combo index.
  const std::vector<int> devices(m_printerIds.begin() + 1, m_printerIds.end());
  const int selected = settings_page::PrinterComboSelection(m_printer, devices);
  m_printerCombo->SetSelection(selected >= 0 ? selected : wxNOT_FOUND);
  // An unknown printer leaves the combo without a selection, while m_printer and the stored
  // setting keep their value until the user picks an entry.
  if (selected < 0 && m_printer != 0)
    LOG4CPLUS_WARN(g_Logger, "settings: [basic] printer " << m_printer << " is no print device; none selected");
}

// Collects all rows before making any box, because the layout needs the row count. Boxes and ids
// are appended, not replaced, so this expects to run once per page.
void CGeneralSettingDlg::CreatePrintClassChecks(CRecordset& rs) {
  const std::vector<int> kitchen = settings_page::ParseKitchenList(m_kitchen);
  const wxRect allRect = m_all->GetRect();
  std::vector<std::pair<int, std::wstring>> rows;
  for (; !rs.IsEOF(); rs.MoveNext())
    rows.emplace_back(text::ToInt(Field(rs, L"print_class_id")), Field(rs, L"print_class_name"));
  const std::vector<settings_page::Rect> rects =
      settings_page::PrintClassBoxRects(rows.size(), {allRect.x, allRect.y, allRect.width, allRect.height});
  for (size_t k = 0; k < rows.size(); ++k) {
    const settings_page::Rect& r = rects[k];
    const int id = rows[k].first;
    // Two-step creation makes a failure visible as a false result from Create. A class with id 12
    // gets control id 2012.
    auto* box = new wxCheckBox();
    // A control id of its own where the class id leaves room for one.
    const int controlId = id >= 0 && id < 20000 ? kFirstClassBox + id : wxID_ANY;
    // A box that failed to create is owned by no parent, so it is deleted here. Its place in the
    // layout stays empty, since rects is indexed by row.
    if (!box->Create(this, controlId, wxString(rows[k].second), wxPoint(r.x, r.y), wxSize(r.w, r.h))) {
      delete box;
      ShowMessageById(232, this);
      continue;
    }
    box->SetForegroundColour(*wxWHITE);
    box->SetBackgroundColour(GetBackgroundColour());
    box->SetValue(std::find(kitchen.begin(), kitchen.end(), id) != kitchen.end());
    // The position in m_classBoxes, not the row number: if row 1 fails, row 2 gets index 1.
    const size_t index = m_classBoxes.size();
    box->Bind(wxEVT_CHECKBOX, [this, index](wxCommandEvent&) { OnClassClicked(index); });
    m_classBoxes.push_back(box);
    m_classIds.push_back(id);
  }
  // Derived from the boxes rather than from the stored list; with no boxes it stays true.
  bool all = true;
  for (wxCheckBox* b : m_classBoxes) all = all && b->GetValue();
  m_all->SetValue(all);
}

// Builds the mask afresh from all four boxes and does not read the old value, so anything in it
// beyond these boxes is not carried over.
void CGeneralSettingDlg::OnEatTypeBox(bool shield) {
  wxCheckBox* const* boxes = shield ? m_shieldBoxes : m_delayBoxes;
  bool ticked[4];
  for (int i = 0; i < 4; ++i) ticked[i] = boxes[i]->GetValue();
  const int mask = settings_page::EatTypeMask(ticked);
  m_writes.Check(settings::Write(shield ? settings::general_page::kCheckShield : settings::kCheckOpenDelay, mask));
}

void CGeneralSettingDlg::OnNameRadio(int radio) {
  m_nameShow = settings_page::NameShowOfRadio(radio);
  m_writes.Check(settings::Write(settings::general_page::kNameShow, m_nameShow));
}

void CGeneralSettingDlg::OnPrinterChosen() {
  const int i = m_printerCombo->GetSelection();
  // GetSelection gives -1 when nothing is selected.
  if (i < 0 || i >= static_cast<int>(m_printerIds.size())) return;
  m_printer = m_printerIds[i];
  m_writes.Check(settings::Write(settings::kPrinter, m_printer));
}

// Ticking "all" ticks every class box; unticking it leaves them as they are, ready for single ones
// to be removed. SetValue sends no event, so the list is written once and not once per box.
void CGeneralSettingDlg::OnAllClicked() {
  if (m_all->GetValue())
    for (wxCheckBox* b : m_classBoxes) b->SetValue(true);
  SaveKitchenList();
}

// Unticking one class also clears "all". Ticking the last missing class does not set it again,
// unlike at creation, so all classes can be ticked while "all" is clear.
void CGeneralSettingDlg::OnClassClicked(size_t index) {
  if (index < m_classBoxes.size() && !m_classBoxes[index]->GetValue()) m_all->SetValue(false);
  SaveKitchenList();
}

void CGeneralSettingDlg::SaveKitchenList() {
  std::vector<bool> ticked;
  for (wxCheckBox* b : m_classBoxes) ticked.push_back(b->GetValue());
  // Ids and ticks are parallel lists in creation order; the "all" state is passed separately
  // because it can differ from them.
  m_kitchen = settings_page::KitchenListOf(m_classIds, ticked, m_all->GetValue());
  m_writes.Check(settings::Write(settings::kKitchen, m_kitchen));
}
