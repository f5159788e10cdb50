// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/DlgItemFunction.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/DlgCombine.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/ItemCardHost.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Text.h"

namespace {

// Builds a popup that shows one dish as a preview card beside a column of action buttons and
// passes the cook's choice to the host. The show state decides which buttons are visible, what
// they say and what a given button id does; ResetShowState sets it and lays out the column. Clicks
// and Enter run through OnCommand, while F2 calls the host from HandleKey. Finish then ends the
// modal loop. The preview is an ordinary dish card with a host of its own, which answers its
// questions and drops its reports.
const wxColour kBackground(59, 59, 59);

// The preview card shows the dish; taps on it do nothing.
class PreviewCardHost : public IItemCardHost {
 public:
  // Keeps only a reference, so the source must outlive the popup.
  explicit PreviewCardHost(kitchen::IDishCardSource& source) : source_(source) {}
  int GetNameShow() const override { return source_.GetNameShow(); }
  bool IsItemIdShown() const override { return source_.IsItemIdShown(); }
  int GetMode() const override { return source_.GetMode(); }
  std::wstring GetCondimentNames(long id) override { return source_.GetCondimentNames(id); }
  std::wstring GetCondimentParentName(const std::wstring& id) override { return source_.GetCondimentParentName(id); }
  std::wstring TranslateCondiments(const std::wstring& d) override { return source_.TranslateCondiments(d); }
  std::wstring GetText(unsigned id) override { return source_.GetText(id); }
  // Tap passes this to the tap gate in single-select mode. The empty handlers below keep any
  // report from the card away from the main window.
  bool IsRefreshBusy() const override { return true; }
  void OnItemDone(const CDataOrderDetail&) override {}
  void OnItemRestore(const CDataOrderDetail&) override {}
  void OnItemSelected(const CDataOrderDetail&) override {}
  void OnItemDeselected(const CDataOrderDetail&) override {}

 private:
  kitchen::IDishCardSource& source_;
};

// The order in which visible buttons take the slots of the column.
constexpr int kSlotOrder[] = {CDlgOrderFunction::ID_COMBINE,  CDlgOrderFunction::ID_SUSPEND,
                              CDlgOrderFunction::ID_CANNOT_MAKE, CDlgOrderFunction::ID_CLOSE,
                              CDlgOrderFunction::ID_REPRINT,  CDlgOrderFunction::ID_DONE};

// Looks the text up at each call, so a caption set again by ResetShowState is in the language of
// that moment.
std::wstring Text(unsigned id) { return g_Language.GetString(id); }

}  // namespace

CDlgOrderFunction::CDlgOrderFunction(wxWindow* parent, IDishDialogHost& host, const CDataOrderDetail& record,
                                     int showState)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_host(host),
      m_record(record),
      m_cardHost(std::make_unique<PreviewCardHost>(host.DishCardSource())) {
  // Needed by the wxAutoBufferedPaintDC in OnPaint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(kBackground);

  // 1. Buttons.
  m_normal = CRoundButton2::LoadPicture(L"res/button/btn_round.png");
  m_pressed = CRoundButton2::LoadPicture(L"res/button/btn_round_.png");
  if (!m_normal) LOG4CPLUS_WARN(g_Logger, "item popup: res/button/btn_round.png is missing; plain buttons");
  const wxFont font = MakeLogFont(ScaleY(26), 0, wxString(g_strButtonFont));
  // These are the captions of state 0. ResetShowState replaces four of them as the state requires;
  // Close and Reprint keep theirs.
  const std::pair<int, unsigned> captions[] = {{ID_DONE, 196},        {ID_COMBINE, 197}, {ID_SUSPEND, 198},
                                               {ID_CANNOT_MAKE, 199}, {ID_CLOSE, 200},   {ID_REPRINT, 263}};
  for (const auto& [id, textId] : captions) {
    // The dialog owns the button as its child window and deletes it; m_buttons only points to it.
    auto* b = new CRoundButton2(this, id, wxString(Text(textId)), wxDefaultPosition, wxSize(kSlotWidth, kSlotHeight));
    // Done shows the normal face at rest, the others the pressed one.
    if (id == ID_DONE) {
      b->SetImages(m_normal, m_pressed);
    } else {
      b->SetImages(m_pressed ? m_pressed : CRoundButton2::MakePressedImage(m_normal), m_normal);
    }
    b->SetFont(font);
    b->SetTextColor(*wxWHITE);
    b->SetParentBackground(kBackground);
    // All six ids must be in the map before ResetShowState runs, because it and VisibleButtons use
    // Button(id) without a null check.
    m_buttons[id] = b;
    // The id = id capture makes a plain copy, since C++17 does not let a lambda capture a
    // structured binding by name. The click is a command event, so it travels up from the button
    // to this dialog.
    Bind(wxEVT_BUTTON, [this, id = id](wxCommandEvent&) { OnCommand(id); }, id);
  }

  // 2. Layout: the preview at (20, 20) with the button column 40 pixels to
  // its right. The card draws at the size every dish card shares.
  m_previewSize = CDlgItemDetailNew2::CardSize();

  // 3. Head labels.
  auto F = [&](const wchar_t* name) { return m_record.FieldOrEmpty(name); };
  const unsigned eatText = kitchen::EatTypeTextId(text::ToInt(F(L"eat_type")));
  // A text id of 0 gives an empty eat type and no lookup. The check text joins two fields, so
  // number 12 and id 345 give "12/345", and two empty fields give "/".
  m_head = {eatText ? Text(eatText) : std::wstring(),
            F(L"check_number") + L"/" + F(L"check_id"),
            F(L"table_name"),
            F(L"customer_num"),
            F(L"check_name"),
            F(L"order_employee_name"),
            F(L"pos_name"),
            F(L"order_time"),
            F(L"ixo_time_true")};

  // 4. Show state, then the preview card.
  ResetShowState(showState);
  m_preview = new CDlgItemDetailNew2(this, m_cardHost.get(), wxPoint(20, 20));
  m_preview->GetRecord() = m_record;
  // Uses m_showState and not the parameter, because ResetShowState leaves the old value in place
  // when it rejects a state.
  m_preview->SetCardType(m_showState);
  m_preview->UpdateView();
  // A preview: it shows the dish and takes no taps.
  m_preview->Disable();
  m_preview->Show();

  // 5. Title.
  SetTitle(g_Language.GetLanguageName() == L"English" ? wxString() : wxString(L"菜品功能"));

  Bind(wxEVT_CHAR_HOOK, &CDlgOrderFunction::OnCharHook, this);
  Bind(wxEVT_PAINT, &CDlgOrderFunction::OnPaint, this);
}

// Defined here because the header only forward-declares IItemCardHost, and deleting m_cardHost
// needs the full type.
CDlgOrderFunction::~CDlgOrderFunction() = default;

CRoundButton2* CDlgOrderFunction::Button(int id) const {
  const auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

// Each known state sets all six buttons, so nothing is left over from the state before. The
// constructor calls this before m_preview exists but after m_previewSize is set, which
// PlaceButtons needs.
void CDlgOrderFunction::ResetShowState(int state) {
  // Shown and enabled go together because OnCommand checks both, so a hidden button cannot be
  // triggered through it.
  auto show = [&](int id, bool on) {
    CRoundButton2* b = Button(id);
    b->Enable(on);
    b->Show(on);
  };
  auto caption = [&](int id, unsigned textId) { Button(id)->SetLabel(wxString(Text(textId))); };
  switch (state) {
    case 0: {
      show(ID_REPRINT, false);
      show(ID_DONE, true);
      show(ID_CLOSE, true);
      caption(ID_DONE, 196);
      caption(ID_COMBINE, 197);
      caption(ID_SUSPEND, 198);
      caption(ID_CANNOT_MAKE, 199);
      const int combineNum = text::ToInt(m_record.FieldOrEmpty(L"CombineNum"));
      // With CombineNum 3 Combine is shown while Suspend and Cannot make are hidden, leaving
      // Combine, Close and Done. With CombineNum 1 and has_same not "yes" it is the other way
      // round.
      show(ID_COMBINE, m_record.FieldOrEmpty(L"has_same") == L"yes" || combineNum > 1);
      show(ID_SUSPEND, combineNum <= 1);
      show(ID_CANNOT_MAKE, combineNum <= 1);
      // Has to follow the rules above, since it overrides them: in mode 1 a dish with has_same
      // "yes" still gets no Combine.
      if (m_host.GetMode() == 1) {
        show(ID_COMBINE, false);
        show(ID_CANNOT_MAKE, false);
      }
      break;
    }
    case 1:
      show(ID_DONE, false);
      show(ID_CLOSE, false);
      show(ID_REPRINT, false);
      // The buttons change roles in this state: Combine restores the dish, Suspend takes the
      // cannot-make caption and requeues it, and Cannot make takes the close caption and only
      // closes. OnCommand has to keep to the same roles.
      caption(ID_COMBINE, 201);
      caption(ID_SUSPEND, 199);
      caption(ID_CANNOT_MAKE, 200);
      show(ID_COMBINE, true);
      show(ID_SUSPEND, true);
      show(ID_CANNOT_MAKE, true);
      break;
    case 2:
      caption(ID_DONE, 243);
      show(ID_DONE, true);
      show(ID_CLOSE, true);
      show(ID_REPRINT, true);
      show(ID_COMBINE, false);
      show(ID_CANNOT_MAKE, false);
      show(ID_SUSPEND, false);
      break;
    default:
      ShowMessage(L"Unknown Show Type in ResetShowState", nullptr);
      return;
  }
  m_showState = state;
  PlaceButtons();
}

std::vector<int> CDlgOrderFunction::VisibleButtons() const {
  std::vector<int> out;
  for (int id : kSlotOrder) {
    // IsShown reports the button's own flag, so this also works before the dialog is on screen.
    if (Button(id)->IsShown()) out.push_back(id);
  }
  return out;
}

void CDlgOrderFunction::PlaceButtons() {
  const std::vector<int> visible = VisibleButtons();
  const int n = static_cast<int>(visible.size());
  // Five buttons need 5 * 50 + 4 * 14 = 306 pixels, so with 20 pixels above and below the window
  // is at least 346 high.
  const int column = n > 0 ? n * kSlotHeight + (n - 1) * kSlotGap : 0;
  // The 230 is the left margin 20, the gap 40, the slot width 150 and the right margin 20. Adjust
  // it when one of these changes.
  const int width = m_previewSize.x + 230;
  // The column of five buttons is taller than a small card: the window
  // grows to hold it.
  const int height = std::max(m_previewSize.y + 40, column + 40);
  SetClientSize(width, height);
  Centre();
  const int x = 20 + m_previewSize.x + 40;
  int y = 20;
  for (int id : visible) {
    CRoundButton2* b = Button(id);
    b->SetSize(x, y, kSlotWidth, kSlotHeight);
    b->Refresh();
    y += kSlotHeight + kSlotGap;
  }
}

void CDlgOrderFunction::Finish() {
  // EndModal may only be called while the dialog runs modally; the check lets OnCommand be used
  // without ShowModal.
  if (IsModal()) EndModal(wxID_OK);
}

// The same id can mean different actions, so each case looks at m_showState. An id that is
// unknown, hidden or disabled does nothing.
void CDlgOrderFunction::OnCommand(int id) {
  CRoundButton2* b = Button(id);
  if (b == nullptr || !b->IsShown() || !b->IsEnabled()) return;
  const CDataOrderDetail copy = m_record;
  switch (id) {
    case ID_DONE:
      if (m_showState == 0) m_host.OnItemDone(copy);
      if (m_showState == 2) m_host.OnItemRestore(copy);
      Finish();
      break;
    case ID_COMBINE:
      if (m_showState == 0) {
        CDlgCombine combine(this, m_host, m_record);
        // The popup stays open behind the combine dialog and closes only if that one returns
        // wxID_OK.
        if (combine.ShowModal() == wxID_OK) Finish();
      } else {
        m_host.OnItemRestore(copy);
        Finish();
      }
      break;
    case ID_SUSPEND:
      if (m_showState == 0) {
        m_host.OnItemSuspend(copy);
      } else {
        m_host.OnItemRequeue(copy);
      }
      Finish();
      break;
    case ID_CANNOT_MAKE:
      // In state 1 this button only closes the popup; requeueing is then done by ID_SUSPEND.
      if (m_showState == 0) m_host.OnItemRequeue(copy);
      Finish();
      break;
    case ID_CLOSE:
      Finish();
      break;
    case ID_REPRINT:
      m_host.Reprint(copy);
      Finish();
      break;
    default:
      break;
  }
}

bool CDlgOrderFunction::HandleKey(int key) {
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && m_showState == 0) {
    OnCommand(ID_DONE);
    return true;
  }
  if (key == WXK_F2) {
    const CDataOrderDetail copy = m_record;
    if (m_showState == 0) {
      m_host.OnItemSuspend(copy);
    } else {
      m_host.OnItemRestore(copy);
    }
    Finish();
    return true;
  }
  return false;
}

void CDlgOrderFunction::OnCharHook(wxKeyEvent& e) {
  // Keys not used here are skipped, so the dialog and the focused control still get them.
  if (!HandleKey(e.GetKeyCode())) e.Skip();
}

// Only the background is painted here; the card and the buttons are child windows and paint
// themselves.
void CDlgOrderFunction::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(kBackground));
  dc.Clear();
}
