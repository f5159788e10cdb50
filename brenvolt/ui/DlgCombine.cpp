// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgCombine.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Text.h"

namespace {

const wxColour kBackground(59, 59, 59);
const wxColour kFocusMark(1, 170, 255);

bool InIds(const std::vector<long>& ids, long id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

long IdOf(const CDataOrderDetail& line) { return text::ToInt(line.FieldOrEmpty(L"order_detail_id")); }

}  // namespace

// The adapter between the dish cards and the dialog. What a card asks in order to draw itself goes
// on to the dish card source; a tap comes back to ToggleCard and never becomes a kitchen action.
// It holds two references, so the dialog and the source must outlive it.
class CDlgCombine::CardHost : public IItemCardHost {
 public:
  CardHost(CDlgCombine& dlg, kitchen::IDishCardSource& source) : dlg_(dlg), source_(source) {}
  int GetNameShow() const override { return source_.GetNameShow(); }
  bool IsItemIdShown() const override { return source_.IsItemIdShown(); }
  int GetMode() const override { return source_.GetMode(); }
  std::wstring GetCondimentNames(long id) override { return source_.GetCondimentNames(id); }
  std::wstring GetCondimentParentName(const std::wstring& id) override { return source_.GetCondimentParentName(id); }
  std::wstring TranslateCondiments(const std::wstring& d) override { return source_.TranslateCondiments(d); }
  std::wstring GetText(unsigned id) override { return source_.GetText(id); }
  bool IsRefreshBusy() const override { return false; }
  // Single-select mode: the card reports a tap as an action; here it picks
  // the card. Multi-select mode: the card has toggled itself already.
  void OnItemDone(const CDataOrderDetail& r) override { dlg_.ToggleCard(r); }
  void OnItemRestore(const CDataOrderDetail& r) override { dlg_.ToggleCard(r); }
  // Left empty on purpose: the card has already changed its own selection, and calling ToggleCard
  // here would flip it straight back.
  void OnItemSelected(const CDataOrderDetail&) override {}
  void OnItemDeselected(const CDataOrderDetail&) override {}

 private:
  CDlgCombine& dlg_;
  kitchen::IDishCardSource& source_;
};

// The order of setup matters. The card host exists before PlaceControls hands it to the cards, the
// buttons exist before PlaceControls sizes them, and LoadCandidates comes last because the number
// of cards limits how many lines it asks for.
CDlgCombine::CDlgCombine(wxWindow* parent, IDishDialogHost& host, const CDataOrderDetail& baseLine)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_host(host),
      m_base(baseLine),
      m_cardHost(std::make_unique<CardHost>(*this, host.DishCardSource())) {
  // wxAutoBufferedPaintDC in OnPaint requires this style; OnPaint then has to fill the whole
  // background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(kBackground);
  SetTitle(g_Language.GetLanguageName() == L"English" ? wxString(L"Select Combine") : wxString(L"合并选择"));

  m_btnNormal = CRoundButton2::LoadPicture(L"res/button/btn_round.png");
  m_btnPressed = CRoundButton2::LoadPicture(L"res/button/btn_round_.png");
  if (!m_btnNormal) LOG4CPLUS_WARN(g_Logger, "combine dialog: res/button/btn_round.png is missing; plain buttons");
  const wxFont font = MakeLogFont(ScaleY(26), 0, wxString(g_strButtonFont));
  auto makeButton = [&](int id, unsigned textId) {
    auto* b = new CRoundButton2(this, id, wxString(g_Language.GetString(textId)));
    b->SetImages(m_btnNormal, m_btnPressed);
    b->SetFont(font);
    b->SetTextColor(*wxWHITE);
    b->SetParentBackground(kBackground);
    return b;
  };
  m_ok = makeButton(ID_OK, 196);
  m_cancel = makeButton(ID_CANCEL, 200);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, ID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, ID_CANCEL);
  // The char hook sees a key before the focused child does, so arrows, digits and Enter work even
  // while a button has the focus.
  Bind(wxEVT_CHAR_HOOK, &CDlgCombine::OnCharHook, this);
  Bind(wxEVT_PAINT, &CDlgCombine::OnPaint, this);

  PlaceControls();
  LoadCandidates();
}

CDlgCombine::~CDlgCombine() = default;

// Sizes the dialog to five sixths of the screen and fills it with as many hidden cards as fit. On
// a 1920x1080 screen it is 1600x900, with buttons of 160x60 whose top edge is at 780.
void CDlgCombine::PlaceControls() {
  const wxSize screen = GetPrimaryScreenSize();
  m_width = screen.x * 5 / 6;
  m_height = screen.y * 5 / 6;
  SetClientSize(m_width, m_height);
  Centre();

  const int bw = m_width / 10, bh = m_height / 15, gap = bw / 8;
  const int okX = (m_width - 2 * bw) / 2, okY = m_height - 2 * bh;
  m_ok->SetSize(okX, okY, bw, bh);
  m_cancel->SetSize(okX + bw + gap, okY, bw, bh);
  m_ok->Refresh();
  m_cancel->Refresh();

  // The cards draw at the size that every dish card shares.
  const wxSize card = CDlgItemDetailNew2::CardSize();
  m_columns = card.x > 0 ? m_width / card.x : 0;
  // Each row reserves room beyond the card's height, so that the buttons find space below. With
  // cards of 300x200 in 1600x900 there are 1600/300 = 5 columns and 900/270 = 3 rows.
  const int rowHeight = card.y + m_height / 15 + 10;
  m_rows = rowHeight > 0 ? m_height / rowHeight : 0;
  // Without a grid m_cards stays empty and LoadCandidates returns at once. The dialog still opens,
  // and OK then sends the base line alone.
  if (m_columns <= 0 || m_rows <= 0) {
    LOG4CPLUS_WARN(g_Logger, "combine dialog: no room for a card of " << card.x << "x" << card.y << " in " << m_width
                                                                       << "x" << m_height);
    m_columns = m_rows = 0;
    return;
  }
  // The space left over is shared between the cards and the edges, hence the + 1. In the same
  // example hgap is (1600 - 1500) / 6 = 16 and vgap is (900 - 600 - 60 - 60) / 4 = 45, so the last
  // row ends at 735, above the buttons.
  const int hgap = (m_width - m_columns * card.x) / (m_columns + 1);
  const int vgap = (m_height - m_rows * card.y - bh - m_height / 15) / (m_rows + 1);
  for (int r = 0; r < m_rows; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      const wxPoint pos(hgap + c * (card.x + hgap), vgap + r * (card.y + vgap));
      // The dialog owns the cards as its child windows; m_cards only points to them. They are
      // stored row by row, which is why Up and Down can move by m_columns.
      auto* w = new CDlgItemDetailNew2(this, m_cardHost.get(), pos);
      w->Hide();
      m_cards.push_back(w);
    }
  }
}

std::vector<size_t> CDlgCombine::FilterCandidates(const std::vector<const CDataOrderDetail*>& lines,
                                                  const std::vector<std::wstring>& condimentNames,
                                                  const std::wstring& combineIds) {
  std::vector<size_t> keep;
  if (lines.empty()) return keep;
  keep.push_back(0);
  const std::vector<long> grouped = kitchen::SplitCombineItem(combineIds);
  // The ids of all groups come as one flat list. When the base line is in a group, grouped lines
  // therefore stay, whichever group they belong to.
  const bool baseGrouped = InIds(grouped, IdOf(*lines[0]));
  for (size_t i = 1; i < lines.size(); ++i) {
    // A line without an entry in condimentNames is not compared, so a short or empty list causes
    // no access past its end.
    if (i < condimentNames.size() && condimentNames[i] != condimentNames[0]) continue;
    // The line before is taken from the query's order, even if it was dropped itself. After a set
    // item "Soup", a first "Fries" is dropped; a second "Fries" is compared with the first one and
    // stays.
    const CDataOrderDetail& before = *lines[i - 1];
    if (before.FieldOrEmpty(L"item_type") == L"4" &&
        before.FieldOrEmpty(L"menu_item_name") != lines[i]->FieldOrEmpty(L"menu_item_name"))
      continue;
    if (!baseGrouped && InIds(grouped, IdOf(*lines[i]))) continue;
    keep.push_back(i);
  }
  return keep;
}

void CDlgCombine::LoadCandidates() {
  for (CDlgItemDetailNew2* c : m_cards) {
    c->Clear();
    c->SetSelected(false);
  }
  m_lines.clear();
  m_inUse = 0;
  m_focus = 0;
  if (m_cards.empty()) return;

  const long baseId = IdOf(m_base);
  std::vector<CDataOrderDetail*> found;
  // The base line takes one of the rows: 15 cards give at most 14 other lines. Lines that the
  // filter drops later are not replaced, so some cards may stay empty.
  m_host.FindSameItems(found, static_cast<int>(baseId), static_cast<int>(m_cards.size()), m_base);
  std::vector<std::unique_ptr<CDataOrderDetail>> owned;
  // Ownership is taken at once, so the early return below frees the lines too.
  for (CDataOrderDetail* p : found) owned.emplace_back(p);
  if (owned.empty() || IdOf(*owned[0]) != baseId) {
    // The dish is no longer waiting on this screen: nothing to combine it with.
    LOG4CPLUS_WARN(g_Logger, "combine dialog: order_detail_id " << baseId << " is not waiting any more; no candidates");
    return;
  }

  std::vector<const CDataOrderDetail*> lines;
  std::vector<std::wstring> names;
  kitchen::IDishCardSource& source = m_host.DishCardSource();
  for (const auto& l : owned) {
    lines.push_back(l.get());
    names.push_back(source.GetCondimentNames(IdOf(*l)));
  }
  const std::vector<size_t> keep = FilterCandidates(lines, names, m_host.GetCombineIds());

  // Lines already named in the dish's CombineItem start selected, so the cook sees the present
  // group and can change it.
  const std::vector<long> chosen = kitchen::SplitCombineItem(m_base.FieldOrEmpty(L"CombineItem"));
  const std::wstring& dishId = m_base.FieldOrEmpty(L"menu_item_id");
  for (size_t k = 0; k < keep.size() && k < m_cards.size(); ++k) {
    // The indices in keep are distinct, so no line is moved out twice.
    m_lines.push_back(std::move(owned[keep[k]]));
    CDataOrderDetail& line = *m_lines.back();
    // The query matched the dish by its menu item but does not return it;
    // the card needs it to show the dish.
    if (line.FieldOrEmpty(L"menu_item_id").empty()) line.GetField(L"menu_item_id") = dishId;
    CDlgItemDetailNew2* card = m_cards[k];
    card->GetRecord() = line;
    card->SetCardType(kitchen::SHOW_UNFINISHED);
    card->UpdateView();
    card->SetSelected(k == 0 || InIds(chosen, IdOf(line)));
  }
  m_inUse = static_cast<int>(std::min(m_lines.size(), m_cards.size()));
  for (size_t i = 0; i < m_cards.size(); ++i) m_cards[i]->Show(static_cast<int>(i) < m_inUse);
  Refresh();
}

// The card is found again by order_detail_id, because the host is handed only a record. An id that
// is on no card in use changes nothing.
void CDlgCombine::ToggleCard(const CDataOrderDetail& record) {
  const long id = IdOf(record);
  for (int i = 0; i < m_inUse; ++i) {
    if (IdOf(m_cards[i]->GetRecord()) == id) {
      m_cards[i]->SetSelected(!m_cards[i]->IsSelected());
      return;
    }
  }
}

kitchen::CombineGroup CDlgCombine::BuildGroup() const {
  kitchen::CombineGroup group;
  group[static_cast<int>(IdOf(m_base))] = text::ToInt(m_base.FieldOrEmpty(L"quantity"));
  for (int i = 0; i < m_inUse; ++i) {
    CDlgItemDetailNew2* card = m_cards[i];
    if (!card->IsSelected()) continue;
    CDataOrderDetail& r = card->GetRecord();
    group[static_cast<int>(IdOf(r))] = text::ToInt(r.FieldOrEmpty(L"quantity"));
  }
  return group;
}

void CDlgCombine::OnOk() {
  const kitchen::CombineGroup group = BuildGroup();
  m_sent = true;
  m_host.CombineItems(group);
  // EndModal is valid only for a dialog that runs modally; the check lets OnOk also run on one
  // that was never shown.
  if (IsModal()) EndModal(wxID_OK);
}

// The result code cannot tell Cancel from OK; HasSentGroup can.
void CDlgCombine::OnCancel() {
  // Cancel ends with OK as well, so that the popup closes after it.
  if (IsModal()) EndModal(wxID_OK);
}

// An index outside the cards in use is ignored, so the focus stops at the edges. With 5 columns
// and 7 cards, Down from 1 reaches 6, while Down from 3 would be 8 and does nothing. Moving the
// focus never changes a selection.
void CDlgCombine::SetFocusIndex(int index) {
  if (index < 0 || index >= m_inUse || index == m_focus) return;
  m_focus = index;
  Refresh();
}

bool CDlgCombine::HandleKey(int key) {
  switch (key) {
    case WXK_LEFT: SetFocusIndex(m_focus - 1); return true;
    case WXK_RIGHT: SetFocusIndex(m_focus + 1); return true;
    case WXK_UP: SetFocusIndex(m_focus - m_columns); return true;
    case WXK_DOWN: SetFocusIndex(m_focus + m_columns); return true;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: OnOk(); return true;
    // Reported as used, so that the key does not reach wxDialog's own Escape handling, which could
    // close the dialog.
    case WXK_ESCAPE: return true;
    case WXK_F4: OnCancel(); return true;
    default: break;
  }
  int digit = 0;
  // The digit row and the number pad have different key codes, and both count from 1: key 3
  // focuses index 2. Zero is not used.
  if (key >= '1' && key <= '9') digit = key - '0';
  if (key >= WXK_NUMPAD1 && key <= WXK_NUMPAD9) digit = key - WXK_NUMPAD0;
  if (digit > 0) {
    SetFocusIndex(digit - 1);
    return true;
  }
  return false;
}

void CDlgCombine::OnCharHook(wxKeyEvent& e) {
  if (!HandleKey(e.GetKeyCode())) e.Skip();
}

void CDlgCombine::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(kBackground));
  dc.Clear();
  if (m_focus < 0 || m_focus >= m_inUse) return;
  // The focus mark: a frame around the focused card.
  wxRect r = m_cards[m_focus]->GetRect();
  // The cards are child windows that cover their own area, so the frame has to lie outside: a card
  // at (16, 45) of 300x200 gets a frame at (11, 40) of 310x210.
  r.Inflate(5);
  dc.SetPen(wxPen(kFocusMark, 3));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRoundedRectangle(r, 6);
}
