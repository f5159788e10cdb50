// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgItemDetail.h"

#include <wx/dcbuffer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/UiDrawing.h"
#include "platform/Text.h"

namespace {

const wchar_t kBackgroundFile[] = L"res/bg_image.jpg";
const wchar_t kButtonFile[] = L"res/button/btn_rect.png";
const wxColour kLabelColour(226, 232, 240);

// Caption id, its language text, the value label's id.
struct Row {
  int captionId;
  unsigned textId;
  int valueId;
};
// This table drives both the creation of the labels and their layout, top to bottom. A new row
// also needs an entry for its valueId in the constructor's values map, or values.at throws.
constexpr Row kRows[] = {
    {1012, 156, 1014},  // quantity
    {1020, 157, 1021},  // unit
    {1022, 158, 1023},  // condiments
    {1024, 159, 1025},  // remark
    {1026, 160, 1027},  // eat type
    {1028, 161, 1029},  // ordered by
    {1030, 162, 1035},  // terminal
    {1031, 163, 1036},  // order time
    {1032, 165, 1037},  // check number
    {1087, 166, 1086},  // tag number
    {1033, 167, 1038},  // table
    {1034, 168, 1039},  // guests
};

// Month, day and time of a date-time ("06-16 12:00:00"), as the order
// details show them.
wxString ShortTime(const std::wstring& t) { return wxString(t.size() <= 14 ? t : t.substr(t.size() - 14)); }

// Without a dialog font for the language the face name stays empty and only the height is set.
wxFont DialogFontOf(int height) {
  const wxString face = g_Language.HasDialogFont() ? wxString(g_Language.GetDialogFont().faceName) : wxString();
  return MakeLogFont(height, 0, face);
}

}  // namespace

// Keeps its own copy of the record and builds all labels and buttons before anything is laid out.
// PlaceControls looks them up with operator[], which would insert a null pointer for a control
// that did not exist yet.
CDlgItemDetail::CDlgItemDetail(wxWindow* parent, IDishDialogHost& host, const CDataOrderDetail& record, int showState,
                               const wxPoint& pos)
    : wxPanel(parent, wxID_ANY, pos, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL),
      m_host(host),
      m_record(record),
      m_showState(showState) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Dialog units follow the panel's font: with characters averaging 8x16 pixels, 120x270 units
  // become 240x540 pixels.
  SetSize(ConvertDialogToPixels(wxSize(kWidthDu, kHeightDu)));

  auto F = [&](const wchar_t* name) { return wxString(m_record.FieldOrEmpty(name)); };
  auto label = [&](int id, const wxString& text) {
    // The label keeps the size that PlaceControls gives it, whatever its text, and a text that is
    // too long ends in an ellipsis.
    auto* l = new wxStaticText(this, id, text, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    l->SetForegroundColour(kLabelColour);
    m_labels[id] = l;
    return l;
  };
  wxStaticText* name = label(ID_NAME, F(L"menu_item_name"));
  name->SetForegroundColour(*wxWHITE);
  name->SetFont(DialogFontOf(30));

  // A text id of 0 means there is no text for this eat type; the value then stays blank.
  const unsigned eatText = kitchen::EatTypeTextId(text::ToInt(m_record.FieldOrEmpty(L"eat_type")));
  const std::map<int, wxString> values = {
      {1014, wxString(FormatNumber(m_record.FieldOrEmpty(L"quantity")))},
      {1021, F(L"unit")},
      {1023, F(L"description")},
      {1025, F(L"remark")},
      {1027, eatText ? wxString(g_Language.GetString(eatText)) : wxString()},
      {1029, F(L"order_employee_name")},
      {1035, F(L"pos_name")},
      {1036, ShortTime(m_record.FieldOrEmpty(L"order_time"))},
      {1037, F(L"check_number")},
      {1086, F(L"check_name")},
      {1038, F(L"table_name")},
      {1039, F(L"customer_num")},
  };
  for (const Row& row : kRows) {
    label(row.captionId, wxString(g_Language.GetString(row.textId)));
    label(row.valueId, values.at(row.valueId));
  }

  const ButtonPicture normal = CRoundButton2::LoadPicture(kButtonFile);
  if (!normal) LOG4CPLUS_WARN(g_Logger, "item detail panel: res/button/btn_rect.png is missing; plain buttons");
  const ButtonPicture pressed = CRoundButton2::LoadPicture(L"res/button/btn_rect_.png");
  const wxFont buttonFont = DialogFontOf(36);
  const std::pair<int, unsigned> buttons[] = {{ID_SUSPEND, 134}, {ID_ORDER, 133}, {ID_DONE, 135}, {ID_RESTORE, 132}};
  for (const auto& [id, textId] : buttons) {
    auto* b = new CRoundButton2(this, id, wxString(g_Language.GetString(textId)));
    b->SetImages(normal, pressed);
    b->SetFont(buttonFont);
    if (id == ID_ORDER) b->SetTextColor(*wxWHITE);
    m_buttons[id] = b;
    // The capture is written id = id because a lambda in C++17 cannot capture a structured binding
    // by its name alone.
    Bind(wxEVT_BUTTON, [this, id = id](wxCommandEvent&) { OnCommand(id); }, id);
  }
  // Restore takes Done's place for a dish that is not waiting.
  m_buttons[ID_DONE]->Show(m_showState == 0);
  m_buttons[ID_RESTORE]->Show(m_showState != 0);

  Bind(wxEVT_PAINT, &CDlgItemDetail::OnPaint, this);
  // Bound only now, when all controls exist, so the SetSize above has not laid anything out; the
  // direct call at the end does it the first time.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    PlaceControls();
    e.Skip();
  });
  PlaceControls();
}

CDlgItemDetail::~CDlgItemDetail() = default;

// Places the name at the top, the buttons from the bottom up and the rows in between. The max(1,
// ...) calls keep sizes positive in a panel that is too small; wx reads -1 as "default".
void CDlgItemDetail::PlaceControls() {
  const wxSize size = GetClientSize();
  const int margin = 8;
  const int inner = std::max(1, size.x - 2 * margin);
  const int buttonH = std::max(1, m_buttons[ID_DONE]->GetFont().GetPixelSize().y + 14);
  const int nameH = std::max(1, m_labels[ID_NAME]->GetFont().GetPixelSize().y + 8);
  m_labels[ID_NAME]->SetSize(margin, margin, inner, nameH);

  // Room for three buttons and the two gaps of 4 between them. In a panel 540 high with buttons of
  // 50 this is 540 - 8 - 150 - 8 = 374.
  const int buttonsTop = size.y - margin - 3 * buttonH - 2 * 4;
  const int rowsTop = margin + nameH + 4;
  // The rows share what is left equally, rounded down. With a name 38 high, rowsTop is 50 and each
  // of the 12 rows gets (374 - 4 - 50) / 12 = 26, so the last ends at 362.
  const int rowH = std::max(1, (buttonsTop - 4 - rowsTop) / static_cast<int>(std::size(kRows)));
  const int captionW = inner * 9 / 20;
  int y = rowsTop;
  for (const Row& row : kRows) {
    m_labels[row.captionId]->SetSize(margin, y, captionW, rowH);
    m_labels[row.valueId]->SetSize(margin + captionW, y, inner - captionW, rowH);
    y += rowH;
  }
  int by = buttonsTop;
  for (int id : {ID_SUSPEND, ID_ORDER, ID_DONE}) {
    m_buttons[id]->SetSize(margin, by, inner, buttonH);
    m_buttons[id]->Refresh();
    by += buttonH + 4;
  }
  // Restore lies exactly over Done.
  m_buttons[ID_RESTORE]->SetSize(m_buttons[ID_DONE]->GetRect());
  m_buttons[ID_RESTORE]->Refresh();
  if (size.x > 0 && size.y > 0) {
    // Stretched over the panel and 7 pixels beyond its right and bottom edges.
    m_scaled = imagecache::Get(kBackgroundFile, size.x + 7, size.y + 7);
    if (m_scaled.IsOk()) {
      // The buttons need the new picture after each change of size, so that what they show behind
      // them matches the panel.
      for (auto& [id, b] : m_buttons) b->SetParentBackground(m_scaled);
    }
  }
}

wxString CDlgItemDetail::ControlText(int id) const {
  if (const auto it = m_labels.find(id); it != m_labels.end()) return it->second->GetLabel();
  if (const auto it = m_buttons.find(id); it != m_buttons.end()) return it->second->GetLabel();
  return wxString();
}

// Uses find, so asking for an unknown id returns null and adds no entry to the map.
CRoundButton2* CDlgItemDetail::Button(int id) const {
  const auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

void CDlgItemDetail::OnCommand(int id) {
  CRoundButton2* b = Button(id);
  // OnCommand is public and can be called without a click, so a hidden button must not act: for a
  // suspended dish ID_DONE does nothing.
  if (b == nullptr || !b->IsShown()) return;
  // Posted: the host hears of it after this click has been handled; a panel
  // destroyed by then takes its pending report with it.
  const CDataOrderDetail copy = m_record;
  switch (id) {
    // The lambda carries its own copy of the record, so the report does not depend on m_record
    // when it finally runs.
    case ID_DONE: CallAfter([this, copy] { m_host.OnItemDone(copy); }); break;
    case ID_SUSPEND: CallAfter([this, copy] { m_host.OnItemSuspend(copy); }); break;
    case ID_ORDER: CallAfter([this, copy] { m_host.OnShowOrder(copy); }); break;
    case ID_RESTORE: CallAfter([this, copy] { m_host.OnItemRestore(copy); }); break;
    default: break;
  }
}

void CDlgItemDetail::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  if (m_scaled.IsOk()) {
    dc.DrawBitmap(m_scaled, 0, 0);
  } else {
    // Without the picture a plain colour fills the panel; with the paint background style nothing
    // else erases it.
    dc.SetBackground(wxBrush(wxColour(47, 55, 72)));
    dc.Clear();
  }
}
