// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgOrderDetails.h"

#include <wx/dcbuffer.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/DishCardModel.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/UiDrawing.h"
#include "platform/Text.h"

namespace {

const wchar_t kBackgroundFile[] = L"res/bg_image.jpg";
// The order of the columns is fixed in three places: the titles below, the cells that FillItems
// writes and the widths stored by column index.
constexpr int kColumns = 5;
// Column titles.
constexpr unsigned kColumnText[kColumns] = {146, 157, 183, 185, 184};
// Progress by is_make 0-5.
constexpr unsigned kProgressText[] = {147, 148, 149, 147, 148, 217};

// Caption id, its language text, the value label's id; two pairs a row.
struct Pair {
  int captionId;
  unsigned textId;
  int valueId;
};
// Nine pairs fill the four-column grid in five rows, the last one half used.
constexpr Pair kPairs[] = {
    {1045, 164, CDlgOrder::ID_SERIAL},      {1047, 165, CDlgOrder::ID_NUMBER},
    {1087, 166, CDlgOrder::ID_CHECK_NAME},  {1028, 161, CDlgOrder::ID_EMPLOYEE},
    {1049, 163, CDlgOrder::ID_ORDER_TIME},  {1051, 169, CDlgOrder::ID_FINISH_TIME},
    {1030, 162, CDlgOrder::ID_TERMINAL},    {1026, 160, CDlgOrder::ID_EAT_TYPE},
    {1034, 170, CDlgOrder::ID_GUESTS},
};
// Kept out of kPairs because the remark gets a row of its own over the full width.
constexpr Pair kRemark = {1053, 159, CDlgOrder::ID_REMARK};

wxString DialogFace() {
  return g_Language.HasDialogFont() ? wxString(g_Language.GetDialogFont().faceName) : wxString();
}

}  // namespace

// The order of the steps matters. The controls come first, because FillItems writes straight into
// m_list; the fill function then calls back into FillHead and FillItems; TransferToControls comes
// last and copies what FillHead stored into the labels.
CDlgOrder::CDlgOrder(wxWindow* parent, const CDataOrderInfo& record, FillFunction fill)
    : wxDialog(parent, wxID_ANY, wxString(L"订单详情"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_orderHeadId(text::ToInt(record.FieldOrEmpty(L"order_head_id"))),
      m_checkId(text::ToInt(record.FieldOrEmpty(L"check_id"))),
      m_fill(std::move(fill)) {
  // wxAutoBufferedPaintDC needs this style; OnPaint then has to cover the whole client area
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  CreateControls();
  // The head and the lines; the database reports its own errors.
  if (m_fill) m_fill(m_orderHeadId, this, m_checkId);
  TransferToControls();
  Bind(wxEVT_PAINT, &CDlgOrder::OnPaint, this);
  // The background is stretched to the window, so a new size makes all of it stale, not just the
  // strip uncovered. Skip lets the sizer still lay out the controls.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    Refresh(false);
    e.Skip();
  });
  // The hook sees Enter before the focused control does, so it closes the dialog even while the
  // list has the focus. Other keys are passed on.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if ((e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) && IsModal()) {
      EndModal(wxID_OK);
      return;
    }
    e.Skip();
  });
}

CDlgOrder::~CDlgOrder() = default;

// The result is 1 however the dialog was closed, so it says nothing about what the user did.
int CDlgOrder::Open(wxWindow* parent, const CDataOrderInfo& record, FillFunction fill) {
  CDlgOrder dlg(parent, record, std::move(fill));
  dlg.ShowModal();
  return 1;
}

void CDlgOrder::CreateControls() {
  // Set before any child exists, because children take over the parent's font when they are
  // created.
  SetFont(MakeLogFont(ScaleY(20), 0, DialogFace()));

  // The close button with its two faces.
  m_closeNormal = CRoundButton2::LoadPicture(L"res/btn_close.png");
  m_closePressed = CRoundButton2::LoadPicture(L"res/btn_pushdown.png");
  // A missing picture is only logged; the button is still created, so the dialog can be closed.
  if (!m_closeNormal || !m_closePressed)
    LOG4CPLUS_WARN(g_Logger, "order details: res/btn_close.png or res/btn_pushdown.png is missing or damaged");
  m_close = new CRoundButton2(this, wxID_OK, wxString(g_Language.GetString(143)), wxDefaultPosition,
                              wxSize(ScaleX(160), ScaleY(52)));
  m_close->SetImages(m_closeNormal, m_closePressed);
  m_close->SetFont(MakeLogFont(36, 0, DialogFace()));
  // The same colour that OnPaint fills with when there is no background picture.
  m_close->SetParentBackground(wxColour(47, 55, 72));
  // The button's event travels up to the dialog and is handled here. EndModal is valid only while
  // ShowModal is running, hence the check.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (IsModal()) EndModal(wxID_OK);
  }, wxID_OK);

  // Records each label under its id. TransferToControls looks its labels up with at(), which
  // throws for an id that was not created through here.
  auto label = [&](int id, const wxString& text) {
    auto* l = new wxStaticText(this, id, text);
    l->SetForegroundColour(*wxBLACK);
    m_labels[id] = l;
    return l;
  };
  auto* grid = new wxFlexGridSizer(4, ScaleY(6), ScaleX(12));
  // Columns 1 and 3 hold the values; they share the extra width while the captions keep theirs.
  grid->AddGrowableCol(1, 1);
  grid->AddGrowableCol(3, 1);
  for (const Pair& p : kPairs) {
    grid->Add(label(p.captionId, wxString(g_Language.GetString(p.textId))), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(label(p.valueId, wxString()), 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  }
  auto* remark = new wxBoxSizer(wxHORIZONTAL);
  remark->Add(label(kRemark.captionId, wxString(g_Language.GetString(kRemark.textId))), 0, wxRIGHT, ScaleX(12));
  remark->Add(label(kRemark.valueId, wxString()), 1, wxEXPAND);

  m_list = new wxListCtrl(this, ID_LINES, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
  // Widths are read by column index, just as SaveColumnWidths writes them, so moving a column
  // would give it another one's stored width.
  for (int c = 0; c < kColumns; ++c) {
    m_list->InsertColumn(c, wxString(g_Language.GetString(kColumnText[c])), wxLIST_FORMAT_LEFT,
                         settings::ReadColumnWidth(c));
  }
  m_list->Bind(wxEVT_LIST_COL_END_DRAG, &CDlgOrder::OnColumnDragEnd, this);

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, ScaleX(16));
  top->Add(remark, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, ScaleX(16));
  // Only the list has a proportion, so it takes all the height that the other rows leave.
  top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, ScaleX(16));
  top->Add(m_close, 0, wxALIGN_RIGHT | wxALL, ScaleX(16));
  SetSizer(top);
  SetClientSize(ScaleX(900), ScaleY(620));
  Layout();
  Centre();
}

int CDlgOrder::FillHead(CRecordset& rs) {
  if (rs.IsEOF()) return 0;
  CDataOrderInfo head;
  head.Load(rs);
  auto F = [&](const wchar_t* name) { return head.FieldOrEmpty(name); };
  m_serial = SerialText(F(L"order_head_id"), m_checkId);
  m_number = F(L"check_number") + L"/" + std::to_wstring(m_checkId);
  m_guests = text::ToInt(F(L"customer_num"));
  m_eatType = EatTypeText(text::ToInt(F(L"eat_type")));
  m_employee = F(L"open_employee_name");
  m_orderTime = ShortTime(F(L"order_start_time"));
  m_finishTime = ShortTime(F(L"ixo_time_true"));
  m_terminal = F(L"pos_name");
  m_remark = F(L"remark");
  m_checkName = F(L"check_name");
  m_headLoaded = true;
  return 1;
}

int CDlgOrder::FillItems(CRecordset& rs) {
  int n = 0;
  // The toolkit ends a text at a zero: the POS texts go in as drawn.
  auto shown = [](const std::wstring& s) { return wxString(text::Drawable(s)); };
  while (!rs.IsEOF()) {
    CDataOrderInfo line;
    line.Load(rs);
    const long item = m_list->InsertItem(m_list->GetItemCount(), wxString(FormatNumber(line.FieldOrEmpty(L"quantity"))));
    m_list->SetItem(item, 1, shown(line.FieldOrEmpty(L"unit")));
    m_list->SetItem(item, 2, shown(line.FieldOrEmpty(L"menu_item_name")));
    m_list->SetItem(item, 3, shown(line.FieldOrEmpty(L"description")));
    m_list->SetItem(item, 4, wxString(ProgressText(line)));
    ++n;
    rs.MoveNext();
  }
  return n;
}

void CDlgOrder::TransferToControls() {
  const std::map<int, std::wstring> values = {
      {ID_SERIAL, m_serial},       {ID_NUMBER, m_number},     {ID_EMPLOYEE, m_employee},
      {ID_ORDER_TIME, m_orderTime}, {ID_FINISH_TIME, m_finishTime}, {ID_TERMINAL, m_terminal},
      {ID_EAT_TYPE, m_eatType},    {ID_REMARK, m_remark},     {ID_CHECK_NAME, m_checkName},
      // Without a head the guest count stays empty like the other labels.
      {ID_GUESTS, m_headLoaded ? text::Format(L"%d", m_guests) : std::wstring()},
  };
  // The toolkit ends a label at a zero: the texts go in as drawn.
  for (const auto& [id, value] : values) m_labels.at(id)->SetLabel(wxString(text::Drawable(value)));
  Layout();
}

wxString CDlgOrder::LabelText(int id) const {
  const auto it = m_labels.find(id);
  return it == m_labels.end() ? wxString() : it->second->GetLabel();
}

// The returned mark is tested first and wins over is_make. Otherwise is_make indexes the table: 2
// gives text 149, 3 gives 147 just as 0 does, and 6 gives an empty text.
std::wstring CDlgOrder::ProgressText(const CDataOrderInfo& line) {
  if (text::ToInt(line.FieldOrEmpty(L"is_return_item")) == 1) return g_Language.GetString(218);
  const std::wstring& make = line.FieldOrEmpty(L"is_make");
  const int code = make.empty() ? 0 : text::ToInt(make);
  if (code < 0 || code >= static_cast<int>(std::size(kProgressText))) return std::wstring();
  return g_Language.GetString(kProgressText[code]);
}

// Text id 0 stands for "no text" and is not looked up in the language table.
std::wstring CDlgOrder::EatTypeText(int eatType) {
  const unsigned id = kitchen::EatTypeTextId(eatType);
  return id ? g_Language.GetString(id) : std::wstring();
}

std::wstring CDlgOrder::SerialText(const std::wstring& orderHeadId, long checkId) {
  // Only pads, never cuts: an id of six characters keeps all six.
  std::wstring padded = orderHeadId;
  if (padded.size() < 5) padded.insert(0, 5 - padded.size(), L'0');
  return text::Format(L"%s/%ld", padded.c_str(), checkId);
}

std::wstring CDlgOrder::ShortTime(const std::wstring& dateTime) {
  // The length test also keeps size() - 14, an unsigned value, from wrapping around. A
  // 19-character date-time loses its first five, the year and the dash.
  return dateTime.size() <= 14 ? dateTime : dateTime.substr(dateTime.size() - 14);
}

void CDlgOrder::OnColumnDragEnd(wxListEvent& e) {
  e.Skip();
  // The header sets the dragged width as it finishes; read them afterwards.
  CallAfter([this] { SaveColumnWidths(); });
}

void CDlgOrder::SaveColumnWidths() {
  for (int c = 0; c < m_list->GetColumnCount(); ++c) settings::WriteColumnWidth(c, m_list->GetColumnWidth(c));
}

void CDlgOrder::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // The background stretched over the client area (scaled copies are kept).
  const wxBitmap bg = size.x > 0 && size.y > 0 ? imagecache::Get(kBackgroundFile, size.x, size.y) : wxBitmap();
  if (bg.IsOk()) {
    dc.DrawBitmap(bg, 0, 0);
  } else {
    dc.SetBackground(wxBrush(wxColour(47, 55, 72)));
    dc.Clear();
  }
}
