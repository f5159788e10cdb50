// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/UiDrawing.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Process.h"
#include "platform/Sound.h"
#include "platform/Text.h"

namespace ids = kitchen::ids;
using kitchen::SHOW_CALLED;
using kitchen::SHOW_DONE;
using kitchen::SHOW_SUSPENDED;
using kitchen::SHOW_UNFINISHED;
using kitchen::VIEW_ITEM;
using kitchen::VIEW_ORDER;

namespace {

constexpr int kDatabaseRetryMs = 500;
// How often a running database attempt is looked at, and how long one may take.
constexpr int kProbePollMs = 50;
constexpr int kProbeTimeoutSeconds = 3;
constexpr int kClockTickMs = 1000;

// The order queries and the TV board's lists arrive with their own modules;
// until a database object offers them the order view counts no orders.
template <class DB>
int CountOrdersOf(DB& db, int showType) {
  if constexpr (requires { db.CountOrders(showType); }) {
    return db.CountOrders(showType);
  } else {
    return 0;
  }
}

// Done of an order removes its customer call, once the calls are part of the
// database object.
template <class DB>
void CancelCallOf(DB& db, int orderHeadId, int checkId) {
  if constexpr (requires { db.CancelCall(orderHeadId, checkId); }) db.CancelCall(orderHeadId, checkId);
}

// The fixed buttons that the window shows, with their caption text ids (0: an
// image-only or counted caption set elsewhere).
struct FixedButton {
  int id;
  unsigned textId;
};
constexpr FixedButton kFixedButtons[] = {
    {ids::kUnfinishedItems, 192}, {ids::kSuspendedItems, 138}, {ids::kDoneItems, 137},
    {ids::kUnfinishedOrders, 290}, {ids::kDoneOrders, 293},    {ids::kCalledOrders, 294},
    {ids::kPrevPage, 0},          {ids::kNextPage, 0},         {ids::kTablePrev, 0},
    {ids::kTableNext, 0},         {ids::kSwitch, 280},         {ids::kMinimise, 241},
    {ids::kClose, 143},           {ids::kSelectAll, 282},      {ids::kSelectSame, 281},
    {ids::kSuspend, 283},         {ids::kDontMake, 284},       {ids::kPrint, 285},
    {ids::kDone, 286},            {ids::kCall, 244},           {ids::kStopCall, 261},
    {ids::kSendNotice, 271},      {ids::kSearch, 297},
};

constexpr int kFilterButtons[] = {ids::kUnfinishedItems, ids::kSuspendedItems, ids::kDoneItems,
                                  ids::kUnfinishedOrders, ids::kDoneOrders,    ids::kCalledOrders};
constexpr int kBottomButtons[] = {ids::kSwitch,   ids::kMinimise, ids::kClose,    ids::kSelectAll,
                                  ids::kSelectSame, ids::kSuspend, ids::kDontMake, ids::kPrint,
                                  ids::kDone,     ids::kCall,     ids::kStopCall, ids::kSendNotice,
                                  ids::kSearch};

ButtonPicture Picture(const wchar_t* file) {
  return CRoundButton2::LoadPicture(GetScreenImagePath(std::wstring(L"res/button/") + file));
}

std::wstring Text(unsigned id) { return g_Language.GetString(id); }

wxString WithCount(unsigned textId, const wchar_t* format, int count) {
  std::wstring s = Text(textId);
  if (count != 0) s += text::Format(format, count);
  return wxString(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and start-up

CBrenvoltDlg::CBrenvoltDlg()
    : wxFrame(nullptr, wxID_ANY, "Brenvolt", wxPoint(0, 0), wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      m_refreshTimer(this), m_clockTimer(this), m_dbRetryTimer(this) {
  m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
  m_panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_panel->SetBackgroundColour(wxColour(28, 38, 56));
  m_panel->Bind(wxEVT_PAINT, &CBrenvoltDlg::OnPanelPaint, this);

  const wxSize screen = GetPrimaryScreenSize();
  m_workWidth = screen.GetWidth();
  m_workHeight = screen.GetHeight();

  // The button style is read once per process, by the first main window.
  static bool styleRead = false;
  if (!styleRead) {
    styleRead = true;
    const settings::TextStyle style = settings::MainButtonStyle();
    g_nButtonTextSize = style.textSize;
    g_strButtonFont = style.font;
    g_nButtonTextColor = style.colour;
  }

  m_imgMenu = Picture(L"btn_menu.png");
  m_imgRed = Picture(L"btn_red.png");
  m_imgTable = Picture(L"btn_table.png");
  m_imgPre = Picture(L"btn_pre.png");
  m_imgNext = Picture(L"btn_next.png");

  Bind(wxEVT_TIMER, &CBrenvoltDlg::OnRefreshTimer, this, m_refreshTimer.GetId());
  Bind(wxEVT_TIMER, &CBrenvoltDlg::OnClockTick, this, m_clockTimer.GetId());
  Bind(wxEVT_TIMER, &CBrenvoltDlg::OnDatabaseRetry, this, m_dbRetryTimer.GetId());
  Bind(wxEVT_CHAR_HOOK, &CBrenvoltDlg::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &CBrenvoltDlg::OnClose, this);
  Bind(wxEVT_SIZE, &CBrenvoltDlg::OnSize, this);
  Bind(wxEVT_BUTTON, &CBrenvoltDlg::OnButton, this);
}

CBrenvoltDlg::~CBrenvoltDlg() {
  m_refreshTimer.Stop();
  m_clockTimer.Stop();
  m_dbRetryTimer.Stop();
  CloseWaitingWindow();
  ReleaseDatabaseProbe();
}

void CBrenvoltDlg::Start() {
  StartDatabaseProbe();
  m_dbRetryTimer.StartOnce(kProbePollMs);
}

void CBrenvoltDlg::StartDatabaseProbe() {
  auto probe = std::make_shared<DatabaseProbe>();
  m_probe = probe;
  ++m_databaseAttempts;
  // The thread touches nothing of the window (it may be gone before the
  // attempt ends) and logs nothing: the window logs the cause when it changes.
  m_probeThread = std::thread([probe] {
    CDBManager db;
    db.SetTimeouts(kProbeTimeoutSeconds, kProbeTimeoutSeconds, kProbeTimeoutSeconds);
    try {
      probe->ok = db.Connect(true);
    } catch (const CException& e) {
      probe->error = e.GetErrorMessage();
    } catch (const std::exception& e) {
      probe->error = text::FromUtf8(e.what());
    }
    if (!probe->ok && probe->error.empty()) probe->error = L"the connection did not open";
    db.Close();
    probe->done = true;
  });
}

void CBrenvoltDlg::ReleaseDatabaseProbe() {
  if (!m_probeThread.joinable()) return;
  if (m_probe && m_probe->done) {
    m_probeThread.join();
  } else {
    // A connect cannot be cancelled; the attempt owns its connection and
    // ends on its own within its time-out.
    m_probeThread.detach();
  }
  m_probe.reset();
}

void CBrenvoltDlg::OnDatabaseRetry(wxTimerEvent&) {
  if (m_ended) return;
  if (!m_probeThread.joinable()) {
    StartDatabaseProbe();
    m_dbRetryTimer.StartOnce(kProbePollMs);
    return;
  }
  if (!m_probe->done) {
    m_dbRetryTimer.StartOnce(kProbePollMs);
    return;
  }
  m_probeThread.join();
  const bool reached = m_probe->ok;
  const std::wstring error = m_probe->error;
  m_probe.reset();
  if (!reached && error != m_lastDatabaseError) {
    m_lastDatabaseError = error;
    LOG4CPLUS_WARN(g_Logger, "Reconnect failed: " << TV_W(error));
  }
  if (reached && m_db.Reconnect()) {
    if (m_waitingForDatabase) LOG4CPLUS_INFO(g_Logger, "OpenDatabase succeeded after waiting");
    m_waitingForDatabase = false;
    m_lastDatabaseError.clear();
    CloseWaitingWindow();
    ContinueStartup();
    return;
  }
  if (!m_waitingForDatabase) {
    // The database cannot be reached: start the server-address tool once and
    // keep trying every half second, with a window that says so and lets the
    // cook end the program.
    m_waitingForDatabase = true;
    LOG4CPLUS_INFO(g_Logger, "OpenDatabase Failed");
    if (!m_hostwandStarted) {
      m_hostwandStarted = true;
      std::error_code ec;
      proc::StartDetached(std::filesystem::current_path(ec), "Hostwand");
    }
    ShowWaitingWindow();
  }
  m_dbRetryTimer.StartOnce(kDatabaseRetryMs);
}

void CBrenvoltDlg::ShowWaitingWindow() {
  if (m_waitDlg) return;
  m_waitDlg = new wxDialog(nullptr, wxID_ANY, "Brenvolt", wxDefaultPosition, wxDefaultSize,
                           wxCAPTION | wxSTAY_ON_TOP);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(m_waitDlg, wxID_ANY,
                                 wxString(L"正在连接数据库，请稍候…\nWaiting for the database. Retrying…"),
                                 wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  label->SetFont(label->GetFont().Scaled(1.4f));
  sizer->Add(label, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 24);
  auto* exit = new wxButton(m_waitDlg, wxID_EXIT, wxString(L"退出 / Exit"));
  sizer->Add(exit, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 20);
  m_waitDlg->SetSizerAndFit(sizer);
  m_waitDlg->Centre();
  exit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialog(IDCANCEL); });
  m_waitDlg->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndDialog(IDCANCEL); });
  m_waitDlg->Show();
}

void CBrenvoltDlg::CloseWaitingWindow() {
  if (!m_waitDlg) return;
  wxDialog* dlg = m_waitDlg;
  m_waitDlg = nullptr;
  dlg->Destroy();
}

int CBrenvoltDlg::ChooseMode() { return kitchen::MODE_KITCHEN; }

void CBrenvoltDlg::ContinueStartup() {
  m_db.LoadSettings();

  const int mode = ChooseMode();
  if (mode < 0) {
    EndDialog(IDCANCEL);
    return;
  }
  m_mode = mode;

  m_db.Reconnect();
  m_db.PrepareTables();
  m_db.LoadMenuItemNames();
  m_db.LoadMacros();
  m_db.LoadSecName();

  PlaceWindow();
  m_view = VIEW_ITEM;
  ReadSettings();

  CreateFixedButtons();
  CreateItemPages();
  if (m_ended) return;
  CreateTableBar();
  LayoutButtons();
  ApplyCaptions();
  ApplyButtonStyle();

  m_db.SetKitchenList(m_kitchenList);
  m_db.SetKitchenMode(m_mode);
  m_db.SetFoodPriority(m_foodPriority);
  m_db.SetNameShow(&g_nNameShow);
  m_db.SetEndShow(m_endShow);

  m_started = true;
  ResetShowType(SHOW_UNFINISHED);
  if (m_mode == kitchen::MODE_TV) RefreshPage();
  UpdateItemCounters();
  UpdateOrderCounters();
  if (m_printer > 0) m_db.LoadPrintDevice(&m_printerInfo, m_printer);
  StartTimers();
  m_clockTimer.Start(kClockTickMs);
}

void CBrenvoltDlg::ReadSettings() {
  m_refreshSeconds = kitchen::ClampRefreshSeconds(settings::Read(settings::kRefreshSeconds));
  m_kitchenList = settings::Read(settings::kKitchen);
  m_foodPriority = settings::Read(settings::kFoodPriority);
  g_nNameShow = settings::Read(settings::main_window::kNameShow);
  m_checkIdShow = settings::Read(settings::kCheckIdShow);
  m_printer = settings::Read(settings::kPrinter);
  m_columns = kitchen::ClampColumns(settings::Read(settings::kColumns));
  m_showItemId = settings::Read(settings::kItemId);
  m_checkOpenDelay = settings::Read(settings::kCheckOpenDelay);
  m_delayMinute = settings::Read(settings::main_window::kDelayMinute);
  m_endShow = settings::Read(settings::kEndShow);
  m_openVoice = settings::Read(settings::kOpenVoice);
  m_checkShield = settings::Read(settings::main_window::kCheckShield);
  m_db.m_nCheckOpenDelay = m_checkOpenDelay;
  m_db.m_nDelayMinute = m_delayMinute;
  m_db.m_nCheckShield = m_checkShield;
}

void CBrenvoltDlg::PlaceWindow() {
  const wxSize screen = GetPrimaryScreenSize();
  if (settings::FullScreen()) {
    SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
    SetSize(0, 0, screen.GetWidth(), screen.GetHeight());
    Show();
    ShowFullScreen(true, wxFULLSCREEN_ALL);
    m_workWidth = screen.GetWidth();
    m_workHeight = screen.GetHeight();
    m_layoutSize = screen;
  } else {
    SetSize(0, 0, screen.GetWidth(), screen.GetHeight() - 40);
    Show();
    m_workWidth = screen.GetWidth();
    m_workHeight = screen.GetHeight() - 40;
    m_layoutSize = GetClientSize();
  }
  m_panel->SetSize(m_layoutSize);
  UpdateBackgroundCache();
}

void CBrenvoltDlg::UpdateBackgroundCache() {
  const wxSize size = m_layoutSize;
  m_background = imagecache::Get(GetScreenImagePath(L"res/bkg/bg.png"), size.x, size.y);
  if (!m_background.IsOk() && size.x > 0 && size.y > 0) {
    // Without the picture: the panel's plain colour.
    m_background = wxBitmap(size.x, size.y);
    wxMemoryDC dc(m_background);
    dc.SetBackground(wxBrush(m_panel->GetBackgroundColour()));
    dc.Clear();
  }
  for (auto& [id, b] : m_buttons) b->SetParentBackground(m_background);
  for (auto* b : m_tableButtons) b->SetParentBackground(m_background);
  m_panel->Refresh(false);
}

// ---------------------------------------------------------------------------
// Widgets and layout

CRoundButton2* CBrenvoltDlg::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

CRoundButton2* CBrenvoltDlg::TableButton(int index) const {
  return index >= 0 && index < static_cast<int>(m_tableButtons.size()) ? m_tableButtons[index] : nullptr;
}

void CBrenvoltDlg::SetButtonLabel(int id, const wxString& label) {
  if (CRoundButton2* b = Button(id)) {
    if (b->GetLabel() != label) {
      b->SetLabel(label);
      b->Refresh();
    }
  }
}

void CBrenvoltDlg::ShowButton(int id, bool show) {
  if (CRoundButton2* b = Button(id)) b->Show(show);
}

void CBrenvoltDlg::CreateFixedButtons() {
  if (!m_buttons.empty()) return;
  for (const FixedButton& f : kFixedButtons) {
    auto* b = new CRoundButton2(m_panel, f.id, wxString(), wxDefaultPosition, wxSize(10, 10));
    b->SetParentBackground(m_background);
    m_buttons[f.id] = b;
  }
  // The page row starts hidden; the first refresh shows it.
  ShowButton(ids::kPrevPage, false);
  ShowButton(ids::kNextPage, false);
  ShowButton(ids::kTablePrev, false);
  ShowButton(ids::kTableNext, false);
}

void CBrenvoltDlg::CreateItemPages() {
  for (CDlgItemDetailNew2* c : m_cards) c->Destroy();
  m_cards.clear();
  m_pageWidgets = 0;
  m_focus = 0;

  if (m_mode == kitchen::MODE_TV) {
    for (auto& [id, b] : m_buttons) b->Hide();
    m_modeLabel.clear();
    return;
  }
  UpdateActionButtons();

  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const wxSize client = m_layoutSize;
  if (m_view == VIEW_ITEM) {
    m_grid = kitchen::ComputeItemGrid(client.x, client.y, scale, m_columns);
  } else if (m_view == VIEW_ORDER) {
    m_grid = kitchen::ComputeOrderRow(client.x, client.y, scale, m_columns);
  } else {
    AfxMessageBox(L"Error creating Dialog Item.");
    EndDialog(IDCANCEL);
    return;
  }
  m_rows = m_grid.rows;

  if (m_view == VIEW_ITEM) {
    CDlgItemDetailNew2::LayoutControls(m_grid.width, m_grid.height);
    for (int i = 0; i < m_grid.Count(); ++i) {
      const kitchen::Rect r = m_grid.Cell(i);
      auto* card = new CDlgItemDetailNew2(m_panel, this, wxPoint(r.x, r.y));
      card->Hide();
      m_cards.push_back(card);
    }
  } else {
    // The order tickets come with their own module; until then the order
    // view lists its counts only.
    LOG4CPLUS_INFO(g_Logger, "CreateItemPages: the order view has no ticket widgets in this build");
  }
}

void CBrenvoltDlg::CreateTableBar() {
  for (CRoundButton2* b : m_tableButtons) b->Destroy();
  m_tableButtons.clear();
  m_tableEntries.clear();
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const kitchen::TableBarLayout bar = kitchen::LayoutTableBar(m_layoutSize.x, scale);
  const wxFont font = MakeLogFont(ScaleY(g_nButtonTextSize), 0, wxString(g_strButtonFont));
  for (int i = 0; i < ids::kTableButtonCount; ++i) {
    const kitchen::Rect& r = bar.buttons[i];
    auto* b = new CRoundButton2(m_panel, ids::kFirstTableButton + i, wxString::Format("%d", i + 1),
                                wxPoint(r.x, r.y), wxSize(r.w, r.h));
    b->SetFont(font);
    b->SetImages(m_imgTable, m_imgRed);
    b->SetTextColor(*wxWHITE);
    b->SetParentBackground(m_background);
    m_tableButtons.push_back(b);
  }
  if (CRoundButton2* b = Button(ids::kTableNext)) {
    b->SetSize(bar.next.x, bar.next.y, bar.next.w, bar.next.h);
    b->SetLabel(wxString());
    b->SetImages(m_imgNext, m_imgNext);
    b->Refresh();
  }
  if (CRoundButton2* b = Button(ids::kTablePrev)) {
    b->SetSize(bar.prev.x, bar.prev.y, bar.prev.w, bar.prev.h);
    b->SetLabel(wxString());
    b->SetImages(m_imgPre, m_imgPre);
    b->Refresh();
  }
}

void CBrenvoltDlg::LayoutButtons() {
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const auto rects = kitchen::LayoutFixedButtons(m_layoutSize.x, m_layoutSize.y, scale);
  for (auto& [id, b] : m_buttons) {
    auto it = rects.find(id);
    if (it == rects.end()) continue;
    const kitchen::Rect& r = it->second;
    b->SetSize(r.x, r.y, r.w, r.h);
  }
  for (int id : kFilterButtons)
    if (CRoundButton2* b = Button(id)) b->SetImages(m_imgMenu, m_imgRed);
  for (int id : kBottomButtons) {
    if (CRoundButton2* b = Button(id)) {
      const bool tvCorner = m_mode == kitchen::MODE_TV && (id == ids::kMinimise || id == ids::kClose);
      b->SetImages(tvCorner ? m_imgRed : m_imgTable, m_imgRed);
    }
  }
  if (CRoundButton2* b = Button(ids::kPrevPage)) {
    b->SetImages(m_imgPre, m_imgPre);
    b->SetLabel(wxString());
  }
  if (CRoundButton2* b = Button(ids::kNextPage)) {
    b->SetImages(m_imgNext, m_imgNext);
    b->SetLabel(wxString());
  }
  m_pageLabel.clear();
  m_pageLabelShown = false;
  for (auto& [id, b] : m_buttons) b->Refresh();
}

void CBrenvoltDlg::ApplyButtonStyle() {
  const wxFont font = MakeLogFont(ScaleY(g_nButtonTextSize), 0, wxString(g_strButtonFont));
  for (auto& [id, b] : m_buttons) {
    if (id == ids::kTablePrev || id == ids::kTableNext) continue;
    b->SetFont(font);
    b->SetTextColor(ToWxColour(g_nButtonTextColor));
    b->Refresh();
  }
  m_labelFont = font;
}

void CBrenvoltDlg::ApplyCaptions() {
  for (const FixedButton& f : kFixedButtons)
    if (f.textId != 0) SetButtonLabel(f.id, wxString(Text(f.textId)));
}

void CBrenvoltDlg::MarkFilterButton(int showType) {
  const int marked = kitchen::FilterButtonFor(m_view, showType);
  if (marked == 0) AfxMessageBox(L"UNknown show type in ResetShowType");
  for (int id : kFilterButtons) {
    CRoundButton2* b = Button(id);
    if (!b) continue;
    if (id == marked) {
      b->SetImages(m_imgRed, m_imgMenu);
    } else {
      b->SetImages(m_imgMenu, m_imgRed);
    }
    b->Refresh();
  }
}

void CBrenvoltDlg::UpdateActionButtons() {
  const kitchen::ActionButtons state = kitchen::ComputeActionButtons(g_bSingleSelect, m_view, m_showType);
  for (auto [id, visible] : state.visible) ShowButton(id, visible);
  SetButtonLabel(ids::kDone, wxString(Text(state.doneCaptionId)));
  m_modeLabel = wxString(Text(state.modeLabelId));
  for (auto& [id, b] : m_buttons)
    if (b->IsShown()) b->Refresh();
  m_panel->Refresh(false);
}

void CBrenvoltDlg::UpdateItemCounters() {
  SetButtonLabel(ids::kDoneItems, WithCount(137, L" (%d)", m_db.CountItemsInState(SHOW_DONE)));
  SetButtonLabel(ids::kSuspendedItems, WithCount(138, L" (%d)", m_db.CountItemsInState(SHOW_SUSPENDED)));
  SetButtonLabel(ids::kUnfinishedItems, WithCount(192, L"(%d)", m_db.CountItemsInState(SHOW_UNFINISHED)));
}

void CBrenvoltDlg::UpdateOrderCounters() {
  SetButtonLabel(ids::kUnfinishedOrders, WithCount(290, L" (%d)", CountOrdersOf(m_db, SHOW_UNFINISHED)));
  SetButtonLabel(ids::kDoneOrders, WithCount(293, L" (%d)", CountOrdersOf(m_db, SHOW_DONE)));
  SetButtonLabel(ids::kCalledOrders, WithCount(294, L" (%d)", CountOrdersOf(m_db, SHOW_CALLED)));
}

void CBrenvoltDlg::UpdateTableBar() {
  if (m_quickService == -1) {
    int quick = -1;
    m_db.GetQuickService(&quick);
    m_quickService = quick;
  }
  const std::wstring allTables = Text(288);
  kitchen::TableBar bar;
  if (m_quickService > 0 || m_view == VIEW_ORDER) {
    m_tableEntries = {kitchen::TableEntry{0, allTables, static_cast<int>(m_itemList.size())}};
    m_tableIndex = 0;
    bar = kitchen::ComputeSingleTableBar(allTables);
  } else {
    if (m_tableIndex == 0) {
      std::vector<kitchen::TableOfRecord> tables;
      tables.reserve(m_itemList.size());
      for (const auto& r : m_itemList)
        tables.push_back({text::ToInt(r->FieldOrEmpty(L"table_id")), r->FieldOrEmpty(L"table_name")});
      m_tableEntries = kitchen::BuildTableEntries(tables, allTables);
    }
    bar = kitchen::ComputeTableBar(m_tableEntries, m_tablePage, m_tableId);
  }
  for (int i = 0; i < static_cast<int>(m_tableButtons.size()) && i < static_cast<int>(bar.buttons.size()); ++i) {
    CRoundButton2* b = m_tableButtons[i];
    const kitchen::TableButtonState& s = bar.buttons[i];
    if (!s.visible) {
      b->Hide();
      continue;
    }
    const ButtonPicture& wanted = s.chosen ? m_imgRed : m_imgTable;
    if (b->GetLabel() != wxString(s.caption) || b->GetNormalImage() != wanted) {
      b->SetLabel(wxString(s.caption));
      b->SetImages(wanted, m_imgRed);
      b->Refresh();
    }
    b->Show();
  }
  if (bar.prevVisible) ShowButton(ids::kTablePrev, *bar.prevVisible);
  if (bar.nextVisible) ShowButton(ids::kTableNext, *bar.nextVisible);
  m_tablePage = bar.tablePage;
  m_tableLastPage = bar.lastPage;
}

// ---------------------------------------------------------------------------
// Services for the widgets

int CBrenvoltDlg::GetNameShow() const { return g_nNameShow; }

int CBrenvoltDlg::GetCondimentNames(long orderDetailId, std::wstring& names) {
  return m_db.GetCondimentNames(orderDetailId, names);
}

std::wstring CBrenvoltDlg::GetCondimentNames(long orderDetailId) {
  std::wstring names;
  m_db.GetCondimentNames(orderDetailId, names);
  return names;
}

std::wstring CBrenvoltDlg::GetCondimentParentName(const std::wstring& orderDetailId) {
  return m_db.GetCondimentParentName(orderDetailId);
}

void CBrenvoltDlg::TranslateCondiments(const std::wstring& list, std::wstring& out) {
  m_db.TranslateCondiments(list, out);
}

std::wstring CBrenvoltDlg::TranslateCondiments(const std::wstring& description) {
  std::wstring out;
  m_db.TranslateCondiments(description, out);
  return out;
}

std::wstring CBrenvoltDlg::GetText(unsigned id) { return Text(id); }

// ---------------------------------------------------------------------------
// Card reports and action buttons: the kitchen actions

// While an action works through its records, a refresh (the timer, or one
// asked for from inside a message box) waits; it runs once the action is over.
class CBrenvoltDlg::ActionScope {
 public:
  explicit ActionScope(CBrenvoltDlg& w) : w_(w), outer_(!w.m_inAction) { w_.m_inAction = true; }
  ~ActionScope() {
    if (!outer_) return;
    w_.m_inAction = false;
    if (!w_.m_inRefresh) w_.RunPendingLater();
  }
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;

 private:
  CBrenvoltDlg& w_;
  bool outer_;
};

PrintJobContext CBrenvoltDlg::PrintContext() {
  PrintJobContext context;
  context.condimentNames = [this](long id, std::wstring& names) { return m_db.GetCondimentNames(id, names); };
  // The print_task row goes in on a connection of its own: the screen's
  // connection may have dropped quietly since the last refresh.
  return context;
}

void CBrenvoltDlg::ApplyState(const CDataOrderInfo& record, int state, int tableType) {
  const std::wstring& detailId = record.FieldOrEmpty(L"order_detail_id");
  const std::wstring& headId = record.FieldOrEmpty(L"order_head_id");
  const std::wstring& checkId = record.FieldOrEmpty(L"check_id");
  if (m_view == VIEW_ITEM) {
    if (state == CDBManager::STATE_DONE) m_db.SetCondimentsState(state, detailId, tableType);
    m_db.SetItemState(detailId, state, headId, checkId, tableType);
  } else if (m_view == VIEW_ORDER) {
    if (!m_db.SetOrderState(headId, checkId, state)) return;  // ids that name no order (logged)
    long long head = 0, check = 0;
    CDBManager::ParseId(headId, head);
    CDBManager::ParseId(checkId, check);
    if (state == CDBManager::STATE_DONE) CancelCallOf(m_db, static_cast<int>(head), static_cast<int>(check));
    // An order opened again prints again when it is next completed.
    if (state == CDBManager::STATE_WAITING) m_printedOrders.Forget(static_cast<long>(head), static_cast<long>(check));
  }
}

bool CBrenvoltDlg::GetOrderHeadByDetailId(int orderDetailId, CDataOrder& order) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::GetOrderHeadByDetailId");
  m_db.LoadOrderHeadByDetailId(&order.head, orderDetailId);
  LOG4CPLUS_DEBUG(g_Logger, " AFTER GET HEAD");
  const int headId = text::ToInt(order.head.FieldOrEmpty(L"order_head_id"));
  const int checkId = text::ToInt(order.head.FieldOrEmpty(L"check_id"));
  const int tableType = text::ToInt(order.head.FieldOrEmpty(L"tableType"));
  LOG4CPLUS_DEBUG(g_Logger, ",tableType:" << tableType);
  bool found = true;
  if (tableType == 1) {
    m_db.LoadOrderDetails(headId, L"order_detail", &order, checkId);
  } else if (tableType == 2) {
    m_db.LoadOrderDetails(headId, L"history_order_detail", &order, checkId);
  } else {
    // The order is gone from both tables (the POS removed it): there is
    // nothing to print, and a box per dish would only stop the cook.
    found = false;
    LOG4CPLUS_ERROR(g_Logger, TV_W(text::Format(L"Cannot find record tableType=%d  order_head_id=%d  check_id=%d  "
                                                L"detailId=%d; nothing printed",
                                                tableType, headId, checkId, orderDetailId)));
  }
  LOG4CPLUS_DEBUG(g_Logger, ",end");
  return found;
}

void CBrenvoltDlg::PrintItem(int orderDetailId) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItem");
  if (m_printer == 0) return;
  CDataOrder order;
  const bool found = GetOrderHeadByDetailId(orderDetailId, order);
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItem AFTER GetOrderHeadByDetailId");
  if (found) PrintOrder(&m_printerInfo, &order, orderDetailId, PrintContext());
  order.Clear();
}

void CBrenvoltDlg::PrintItems(int orderHeadId, const std::set<int>& ids) {
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItems");
  if (m_printer == 0 || ids.empty()) return;
  CDataOrder order;
  const bool found = GetOrderHeadByDetailId(*ids.begin(), order);
  LOG4CPLUS_DEBUG(g_Logger, "CBrenvoltDlg::PrintItems AFTER GetOrderHeadByDetailId");
  if (found) {
    PrintOrderItems(&m_printerInfo, &order, ids, PrintContext());
  } else {
    LOG4CPLUS_ERROR(g_Logger, "CBrenvoltDlg::PrintItems: the ticket of order " << orderHeadId << " is not printed");
  }
  order.Clear();
}

void CBrenvoltDlg::CompleteCombineMembers(const std::wstring& combineItem) {
  for (long id : kitchen::SplitCombineItem(combineItem)) {
    PrintItem(static_cast<int>(id));
    CDataOrderDetail member;
    if (m_db.LoadUnmadeDetail(text::Format(L"%ld", id), &member) == 0) {
      LOG4CPLUS_WARN(g_Logger, "combine member " << id << " is no longer waiting; its state is left alone");
      continue;
    }
    ApplyState(member, CDBManager::STATE_DONE, 0);
  }
}

void CBrenvoltDlg::CompleteItem(kitchen::ItemDoneInfo info) {
  if (info.combineItem.empty()) {
    if (g_nMergePrint == 0) PrintItem(static_cast<int>(info.orderDetailId));
    m_db.SetCondimentsState(CDBManager::STATE_DONE, info.orderDetailId, info.tTable);
    m_db.SetItemState(info.orderDetailId, CDBManager::STATE_DONE, info.orderHeadId, info.checkId, info.tTable);
    return;
  }
  CompleteCombineMembers(info.combineItem);
  kitchen::RemoveCombineGroupLedBy(m_combineGroups, static_cast<int>(info.orderDetailId));
}

void CBrenvoltDlg::CompleteOrder(const CDataOrderHead& head, CDataOrder& order) {
  if (m_printer != 0) {
    PrintOrder(&m_printerInfo, &order, 0, PrintContext());
    m_printedOrders.Note(text::ToInt(head.FieldOrEmpty(L"order_head_id")), text::ToInt(head.FieldOrEmpty(L"check_id")));
  }
  ApplyState(head, CDBManager::STATE_DONE, 0);
}

bool CBrenvoltDlg::LoadOrderOf(const CDataOrderHead& head, CDataOrder& order) {
  long long headId = 0, checkId = 0;
  if (!CDBManager::ParseId(head.FieldOrEmpty(L"order_head_id"), headId) ||
      !CDBManager::ParseId(head.FieldOrEmpty(L"check_id"), checkId)) {
    LOG4CPLUS_WARN(g_Logger, "order report skipped: order_head_id '" << TV_W(head.FieldOrEmpty(L"order_head_id"))
                                                                     << "' is not a row id");
    return false;
  }
  order.Clear();
  order.head = head;
  const int tableType = text::ToInt(head.FieldOrEmpty(L"tableType"));
  if (tableType != 1 && tableType != 2) {
    LOG4CPLUS_ERROR(g_Logger, TV_W(text::Format(L"Cannot find record tableType=%d  order_head_id=%d  check_id=%d",
                                                tableType, static_cast<int>(headId), static_cast<int>(checkId))));
    return false;
  }
  m_db.LoadOrderDetails(static_cast<int>(headId), tableType == 1 ? L"order_detail" : L"history_order_detail", &order,
                        static_cast<int>(checkId));
  return true;
}

void CBrenvoltDlg::OnItemDone(const CDataOrderDetail& record) {
  if (!m_started || m_ended) return;
  if (m_view != VIEW_ITEM) {
    LOG4CPLUS_WARN(g_Logger, "WM_ITEM_DONE of a dish outside the item view ignored");
    return;
  }
  kitchen::ItemDoneInfo info;
  if (!kitchen::MakeItemDoneInfo(record, info)) {
    LOG4CPLUS_WARN(g_Logger, "WM_ITEM_DONE skipped: order_detail_id '" << TV_W(record.FieldOrEmpty(L"order_detail_id"))
                                                                      << "' is not a row id");
    return;
  }
  {
    ActionScope scope(*this);
    if (info.combineItem.empty()) {
      // A tap is one dish: one ticket, whatever MERGE_PRINT says.
      PrintItem(static_cast<int>(info.orderDetailId));
      ApplyState(record, CDBManager::STATE_DONE, 0);
    } else {
      CompleteCombineMembers(info.combineItem);
      kitchen::RemoveCombineGroupLedBy(m_combineGroups, static_cast<int>(info.orderDetailId));
    }
  }
  RefreshPage();
}

void CBrenvoltDlg::OnItemRestore(const CDataOrderDetail& record) {
  if (!m_started || m_ended) return;
  {
    ActionScope scope(*this);
    ApplyState(record, CDBManager::STATE_WAITING, 0);
  }
  RefreshPage();
}

void CBrenvoltDlg::OnItemSuspend(const CDataOrderDetail& record) {
  if (!m_started || m_ended) return;
  {
    ActionScope scope(*this);
    ApplyState(record, CDBManager::STATE_SUSPENDED, 0);
  }
  RefreshPage();
}

void CBrenvoltDlg::OnItemRequeue(const CDataOrderDetail& record) {
  if (!m_started || m_ended) return;
  {
    ActionScope scope(*this);
    ApplyState(record, CDBManager::STATE_REQUEUE, 0);
  }
  RefreshPage();
}

void CBrenvoltDlg::OnOrderDone(const CDataOrderHead& head) {
  if (!m_started || m_ended) return;
  // Tickets report after their own handler: the view may have changed since.
  if (m_view != VIEW_ORDER) {
    LOG4CPLUS_WARN(g_Logger, "WM_ITEM_DONE of an order outside the order view ignored");
    return;
  }
  {
    ActionScope scope(*this);
    CDataOrder order;
    if (!LoadOrderOf(head, order)) return;
    if (m_printer != 0) {
      const long headId = text::ToInt(head.FieldOrEmpty(L"order_head_id"));
      const long checkId = text::ToInt(head.FieldOrEmpty(L"check_id"));
      // A ticket reports a finished order at every fill until the order
      // leaves the view: its ticket prints the first time only.
      if (m_printedOrders.Note(headId, checkId)) {
        PrintOrder(&m_printerInfo, &order, 0, PrintContext());
      } else {
        LOG4CPLUS_INFO(g_Logger, "order " << headId << "/" << checkId << " was printed before; not printed again");
      }
    }
    ApplyState(head, CDBManager::STATE_DONE, 0);
  }
  RefreshPage();
}

void CBrenvoltDlg::Reprint(const CDataOrderInfo& record) {
  if (!m_started || m_ended || m_printer == 0) return;
  ActionScope scope(*this);
  if (m_view == VIEW_ITEM) {
    long long id = 0;
    if (!CDBManager::ParseId(record.FieldOrEmpty(L"order_detail_id"), id)) return;
    PrintItem(static_cast<int>(id));
  } else if (m_view == VIEW_ORDER) {
    CDataOrderHead head;
    static_cast<CDataOrderInfo&>(head) = record;
    CDataOrder order;
    if (LoadOrderOf(head, order)) PrintOrder(&m_printerInfo, &order, 0, PrintContext());
  }
}

void CBrenvoltDlg::CombineItems(const kitchen::CombineGroup& group) {
  if (!m_started || m_ended) return;
  kitchen::MergeCombineGroup(m_combineGroups, group);
  RefreshPage();
}

std::wstring CBrenvoltDlg::GetCombineIds() const { return kitchen::CombineGroupIds(m_combineGroups); }

void CBrenvoltDlg::OnItemSelected(const CDataOrderDetail& record) {
  LOG4CPLUS_DEBUG(g_Logger, "WM_ITEM_SELECTED order_detail_id=" << TV_W(record.FieldOrEmpty(L"order_detail_id")));
  if (kitchen::AdjustSelectSameCount(m_selectSame, text::ToInt(record.FieldOrEmpty(L"menu_item_id")), +1))
    SetButtonLabel(ids::kSelectSame, wxString(kitchen::CountCaption(Text(281), m_selectSame.count)));
}

void CBrenvoltDlg::OnItemDeselected(const CDataOrderDetail& record) {
  LOG4CPLUS_DEBUG(g_Logger, "WM_ITEM_DESELECTED order_detail_id=" << TV_W(record.FieldOrEmpty(L"order_detail_id")));
  if (kitchen::AdjustSelectSameCount(m_selectSame, text::ToInt(record.FieldOrEmpty(L"menu_item_id")), -1))
    SetButtonLabel(ids::kSelectSame, wxString(kitchen::CountCaption(Text(281), m_selectSame.count)));
}

std::vector<CDataOrderDetail> CBrenvoltDlg::SelectedItemRecords() const {
  std::vector<CDataOrderDetail> out;
  if (m_view != VIEW_ITEM) return out;
  const int perPage = static_cast<int>(m_cards.size());
  const int first = m_page * perPage;
  const int covered = kitchen::CoveredCount(first, static_cast<int>(m_itemList.size()), perPage);
  for (int i = 0; i < covered; ++i)
    if (m_cards[i]->IsSelected()) out.push_back(*m_itemList[first + i]);
  return out;
}

void CBrenvoltDlg::RunItemAction(int id) {
  if (m_view != VIEW_ITEM) {
    LOG4CPLUS_INFO(g_Logger, "action button " << id << ": the order view's tickets are not part of this build");
    return;
  }
  // Copies, taken before anything runs: the action never reads a card or
  // the item list again, whatever happens to them meanwhile.
  std::vector<CDataOrderDetail> records = SelectedItemRecords();
  std::vector<kitchen::ItemDoneInfo> infos;
  std::vector<kitchen::SelectedItem> items;
  for (auto it = records.begin(); it != records.end();) {
    kitchen::ItemDoneInfo info;
    if (!kitchen::MakeItemDoneInfo(*it, info)) {
      LOG4CPLUS_WARN(g_Logger, "action button " << id << ": order_detail_id '"
                                                 << TV_W(it->FieldOrEmpty(L"order_detail_id"))
                                                 << "' is not a row id; the dish is skipped");
      it = records.erase(it);
      continue;
    }
    items.push_back({info.orderDetailId, info.orderHeadId, !info.combineItem.empty()});
    infos.push_back(std::move(info));
    ++it;
  }
  const kitchen::ActionPlan plan = kitchen::PlanItemAction(id, m_showType, g_nMergePrint != 0, items);
  {
    ActionScope scope(*this);
    for (const kitchen::ActionStep& step : plan.steps) {
      switch (step.kind) {
        case kitchen::StepKind::Complete: CompleteItem(infos[step.record]); break;
        case kitchen::StepKind::Restore: ApplyState(records[step.record], CDBManager::STATE_WAITING, 0); break;
        case kitchen::StepKind::MarkDone: ApplyState(records[step.record], CDBManager::STATE_DONE, 0); break;
        case kitchen::StepKind::Suspend: ApplyState(records[step.record], CDBManager::STATE_SUSPENDED, 0); break;
        case kitchen::StepKind::PrintOne: PrintItem(static_cast<int>(infos[step.record].orderDetailId)); break;
        case kitchen::StepKind::PrintMerged: PrintItems(static_cast<int>(step.orderHeadId), step.ids); break;
      }
    }
  }
  if (!plan.resetAndRefresh) return;
  ResetSelectButtons();
  m_repaint = true;
  m_panel->Refresh(false);
  ResetShowType(m_showType);
}

void CBrenvoltDlg::SelectAll() {
  std::vector<bool> selected;
  const int perPage = static_cast<int>(m_cards.size());
  const int first = m_page * perPage;
  const int covered = m_view == VIEW_ITEM && m_showType == SHOW_UNFINISHED
                          ? kitchen::CoveredCount(first, static_cast<int>(m_itemList.size()), perPage)
                          : 0;
  for (int i = 0; i < covered; ++i) selected.push_back(m_cards[i]->IsSelected());
  // The called orders select their tickets, which this build does not have.
  const kitchen::SelectAllResult r = kitchen::ComputeSelectAll(m_showType, selected);
  if (!r.applies) return;
  for (int i = 0; i < covered; ++i) m_cards[i]->SetSelected(r.newState);
  SetButtonLabel(ids::kSelectAll, wxString(kitchen::CountCaption(Text(282), r.count)));
  SetButtonLabel(ids::kSelectSame, wxString(Text(281)));
  m_selectSame = kitchen::SelectSameState();
  m_repaint = true;
  m_panel->Refresh(false);
}

void CBrenvoltDlg::SelectSame() {
  if (m_showType != SHOW_UNFINISHED || m_view != VIEW_ITEM) return;
  const int perPage = static_cast<int>(m_cards.size());
  const int first = m_page * perPage;
  const int covered = kitchen::CoveredCount(first, static_cast<int>(m_itemList.size()), perPage);
  std::vector<int> dishes;
  std::vector<bool> selected;
  for (int i = 0; i < covered; ++i) {
    dishes.push_back(text::ToInt(m_itemList[first + i]->FieldOrEmpty(L"menu_item_id")));
    selected.push_back(m_cards[i]->IsSelected());
  }
  const kitchen::SelectSameResult r = kitchen::ComputeSelectSame(m_selectSame, dishes, selected);
  switch (r.outcome) {
    case kitchen::SelectSameOutcome::Cleared:
      SetButtonLabel(ids::kSelectSame, wxString(Text(281)));
      m_selectSame = r.state;
      return;
    case kitchen::SelectSameOutcome::Mismatch: ShowMessageById(291, nullptr); return;
    case kitchen::SelectSameOutcome::NoneSelected: return;
    case kitchen::SelectSameOutcome::Selected: break;
  }
  for (std::size_t i : r.select) m_cards[i]->SetSelected(true);
  m_selectSame = r.state;
  SetButtonLabel(ids::kSelectSame, wxString(kitchen::CountCaption(Text(281), m_selectSame.count)));
  m_repaint = true;
  m_panel->Refresh(false);
}

void CBrenvoltDlg::OnActionButton(int id) {
  if (!m_started || m_ended) return;
  switch (id) {
    case ids::kDone:
    case ids::kDontMake:
    case ids::kSuspend:
    case ids::kPrint: RunItemAction(id); break;
    case ids::kSelectAll: SelectAll(); break;
    case ids::kSelectSame: SelectSame(); break;
    case ids::kCall:
    case ids::kStopCall:
    case ids::kSendNotice:
      // Calls and pick-up notices work on order tickets.
      LOG4CPLUS_INFO(g_Logger, "action button " << id << ": customer calls and notices are not part of this build");
      break;
    default: LOG4CPLUS_WARN(g_Logger, "action button " << id << " is unknown"); break;
  }
}

// ---------------------------------------------------------------------------
// Navigation

void CBrenvoltDlg::ResetSelectButtons() {
  SetButtonLabel(ids::kSelectAll, wxString(Text(282)));
  SetButtonLabel(ids::kSelectSame, wxString(Text(281)));
  m_selectSame = kitchen::SelectSameState();
}

void CBrenvoltDlg::SetShowType(int type) {
  m_showType = type;
  m_tablePage = m_tableIndex = m_tableId = 0;
  m_repaint = true;
  ResetShowType(type);
}

void CBrenvoltDlg::ResetShowType(int type) {
  if (m_mode == kitchen::MODE_TV) {
    m_pageLabelShown = false;
    m_panel->Refresh(false);
    return;
  }
  MarkFilterButton(type);
  m_showType = type;
  m_page = 0;
  for (CDlgItemDetailNew2* c : m_cards) c->SetSelected(false);
  m_focus = 0;
  RefreshPage();
}

void CBrenvoltDlg::OnViewButton(int id) {
  const kitchen::FilterTransition t = kitchen::ComputeFilterTransition(id, m_view);
  if (!t.valid) return;
  ResetSelectButtons();
  if (t.clearSearch) {
    m_searchText.clear();
    m_exactSearch = false;
  }
  if (t.rebuildWidgets) {
    m_view = t.view;
    CreateItemPages();
  }
  if (t.toggleSingleSelect) g_bSingleSelect = !g_bSingleSelect;
  SetShowType(t.showType);
}

void CBrenvoltDlg::NextPage() {
  if (m_lastPage) return;
  for (CDlgItemDetailNew2* c : m_cards) c->SetSelected(false);
  ++m_page;
  ResetSelectButtons();
  RefreshPage();
}

void CBrenvoltDlg::PreviousPage() {
  if (m_page <= 0) return;
  for (CDlgItemDetailNew2* c : m_cards) c->SetSelected(false);
  --m_page;
  ResetSelectButtons();
  RefreshPage();
}

void CBrenvoltDlg::FirstPage() {
  m_page = 0;
  if (m_view == VIEW_ITEM && m_focus < static_cast<int>(m_cards.size())) m_cards[m_focus]->SetSelected(false);
  m_focus = 0;
  RefreshPage();
}

void CBrenvoltDlg::LastPage() {
  m_page = kitchen::LastPageIndex(GetItemCnt(m_showType), static_cast<int>(m_cards.size()));
  if (m_view == VIEW_ITEM && m_focus < static_cast<int>(m_cards.size())) m_cards[m_focus]->SetSelected(false);
  m_focus = 0;
  RefreshPage();
}

int CBrenvoltDlg::GetItemCnt(int showType) {
  if (m_view == VIEW_ITEM) return m_db.CountItemsInState(showType);
  if (m_view == VIEW_ORDER) return CountOrdersOf(m_db, showType);
  AfxMessageBox(L"Unknown Ixo Style in GetItemCnt");
  return 0;
}

void CBrenvoltDlg::OnButton(wxCommandEvent& e) {
  const int id = e.GetId();
  if (!m_started || m_ended) return;
  if (id >= ids::kFirstTableButton && id < ids::kFirstTableButton + 100) {
    OnTableButton(e);
    return;
  }
  switch (id) {
    case ids::kUnfinishedItems:
    case ids::kSuspendedItems:
    case ids::kDoneItems:
    case ids::kUnfinishedOrders:
    case ids::kDoneOrders:
    case ids::kCalledOrders:
    case ids::kSwitch: OnViewButton(id); break;
    case ids::kPrevPage: PreviousPage(); break;
    case ids::kNextPage: NextPage(); break;
    case ids::kTableNext:
      if (!m_tableLastPage) {
        ++m_tablePage;
        RefreshPage();
      }
      break;
    case ids::kTablePrev:
      if (m_tablePage > 0) {
        --m_tablePage;
        RefreshPage();
      }
      break;
    case ids::kMinimise: Iconize(true); break;
    case ids::kClose: EndDialog(IDOK); break;
    case ids::kSearch:
      LOG4CPLUS_INFO(g_Logger, "search button: the search box is not part of this build");
      break;
    case ids::kSelectAll:
    case ids::kSelectSame:
    case ids::kSuspend:
    case ids::kDontMake:
    case ids::kPrint:
    case ids::kDone:
    case ids::kCall:
    case ids::kStopCall:
    case ids::kSendNotice: OnActionButton(id); break;
    default: e.Skip(); break;
  }
}

void CBrenvoltDlg::OnTableButton(wxCommandEvent& e) {
  if (!m_started || m_ended) return;
  const int k = e.GetId() - ids::kFirstTableButton;
  const int index = m_tablePage * ids::kTableButtonCount + k;
  if (index < 0 || index >= static_cast<int>(m_tableEntries.size())) return;
  m_tableIndex = index;
  m_tableId = m_tableEntries[index].id;
  m_searchText.clear();
  m_exactSearch = false;
  ResetShowType(m_showType);
}

void CBrenvoltDlg::MoveFocusTo(int focus) {
  if (focus == m_focus || m_cards.empty()) return;
  if (m_focus >= 0 && m_focus < static_cast<int>(m_cards.size())) m_cards[m_focus]->SetSelected(false);
  m_focus = focus;
  m_cards[m_focus]->SetSelected(true);
}

void CBrenvoltDlg::OnCharHook(wxKeyEvent& e) {
  if (!m_started || m_ended || m_mode == kitchen::MODE_TV) {
    e.Skip();
    return;
  }
  const int key = e.GetKeyCode();
  switch (key) {
    case WXK_ESCAPE: EndDialog(IDCANCEL); return;
    case WXK_F1: e.Skip(); return;  // reaches a focused card (expansion)
    case WXK_F2:
    case WXK_F3:
    case WXK_F4:
    case WXK_F5:
    case WXK_F6: return;
    case WXK_PAGEUP: PreviousPage(); return;
    case WXK_PAGEDOWN: NextPage(); return;
    default: break;
  }
  LOG4CPLUS_INFO(g_Logger, "TOUCH :" << m_view << "," << m_showType);
  if (m_view == VIEW_ITEM) {
    if (!m_keyboardMode) {
      m_keyboardMode = true;
      if (m_focus < m_pageWidgets) m_cards[m_focus]->SetSelected(true);
    }
    int digit = 0;
    if (key >= '1' && key <= '9') digit = key - '0';
    if (key >= WXK_NUMPAD1 && key <= WXK_NUMPAD9) digit = key - WXK_NUMPAD0;
    switch (key) {
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER:
        if (m_pageWidgets >= 1 && m_focus < static_cast<int>(m_cards.size())) m_cards[m_focus]->Tap();
        return;
      case WXK_LEFT: MoveFocusTo(kitchen::MoveFocus(m_focus, kitchen::FocusKey::Left, m_columns, m_pageWidgets)); return;
      case WXK_UP: MoveFocusTo(kitchen::MoveFocus(m_focus, kitchen::FocusKey::Up, m_columns, m_pageWidgets)); return;
      case WXK_RIGHT: MoveFocusTo(kitchen::MoveFocus(m_focus, kitchen::FocusKey::Right, m_columns, m_pageWidgets)); return;
      case WXK_DOWN: MoveFocusTo(kitchen::MoveFocus(m_focus, kitchen::FocusKey::Down, m_columns, m_pageWidgets)); return;
      default: break;
    }
    if (digit > 0) {
      MoveFocusTo(kitchen::FocusDigit(m_focus, digit, m_pageWidgets));
      return;
    }
  } else if (m_view == VIEW_ORDER && m_showType == SHOW_UNFINISHED) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9)) {
      LOG4CPLUS_INFO(g_Logger, "TOUCH SEARCH:" << key);
      return;  // the search box opens here once it is part of the program
    }
  }
  e.Skip();
}

// ---------------------------------------------------------------------------
// Timers, refresh

void CBrenvoltDlg::StartTimers() {
  m_refreshTimer.Stop();
  if (m_ended) return;
  if (!m_refreshTimer.Start(m_refreshSeconds * 1000)) {
    AfxMessageBox(L"The timer didn't take effect, does not automatically refresh");
  }
}

void CBrenvoltDlg::OnRefreshTimer(wxTimerEvent&) { RefreshPage(); }

void CBrenvoltDlg::OnClockTick(wxTimerEvent&) {
  if (m_ended) return;
  const clk::TimePoint now = clk::Now();
  for (CDlgItemDetailNew2* c : m_cards)
    if (c->IsShown()) c->TickClock(now);
}

void CBrenvoltDlg::RefreshPage() {
  if (m_ended || !m_started) return;
  if (m_inRefresh || m_inAction) {
    // Reached from inside a refresh or an action (an event handled while one
    // of its message boxes was open): run once more when it is over.
    m_refreshPending = true;
    return;
  }
  m_inRefresh = true;
  DoRefreshPage();
  m_inRefresh = false;
  if (m_ended) return;
  ++m_refreshCount;
  // A chosen table whose dishes are all gone: back to every table.
  if (m_view == VIEW_ITEM && m_itemList.empty() && m_tableId > 0) {
    m_refreshPending = false;
    SetShowType(m_showType);
    return;
  }
  RunPendingLater();
}

void CBrenvoltDlg::RunPendingLater() {
  if (m_ended) return;
  // Queued, not run here: the caller may be a card's own handler, and a
  // relayout destroys the cards.
  if (m_relayoutPending) {
    m_relayoutPending = false;
    CallAfter([this] { RequestRelayout(); });
  }
  if (m_refreshPending) {
    m_refreshPending = false;
    CallAfter([this] { RefreshPage(); });
  }
}

void CBrenvoltDlg::LostConnection(const char* where) {
  LOG4CPLUS_ERROR(g_Logger, where << ": the connection to the database is lost; the program ends");
  m_refreshTimer.Stop();
  EndDialog(IDOK);
}

void CBrenvoltDlg::DoRefreshPage() {
  m_refreshTimer.Stop();
  const int perPage = static_cast<int>(m_cards.size());
  const int first = m_page * perPage;

  if (m_mode == kitchen::MODE_TV) {
    // The call board draws its own lists; this build has no board.
    for (CDlgItemDetailNew2* c : m_cards) c->Hide();
    m_itemList.clear();
    for (CRoundButton2* b : m_tableButtons) b->Hide();
    m_panel->Refresh(false);
    StartTimers();
    return;
  }

  int n = 0;
  std::vector<std::unique_ptr<CDataOrderDetail>> newList;
  if (m_view == VIEW_ITEM) {
    m_busy = true;
    std::vector<CDataOrderDetail*> loaded;
    n = m_db.LoadItemList(m_showType, m_tableId, loaded);
    for (CDataOrderDetail* p : loaded) newList.emplace_back(p);
    if (n >= 0) {
      // The rows appended before a failure are ours as well.
      n = static_cast<int>(newList.size());
      if (m_showType == SHOW_UNFINISHED && m_delayMinute > 0) n = ApplyDelayFilter(newList);
    }
    if (n < 0) {
      m_busy = false;
      LostConnection("RefreshPage");
      return;
    }
    for (CDlgItemDetailNew2* c : m_cards) c->Disable();
  }

  // Fill the page.
  if (m_view == VIEW_ITEM) {
    // A selection belongs to the dish, not to the place: a card stays
    // selected only while it shows the same dish line, so that an action can
    // never fall on a dish that moved into a selected card.
    std::set<std::wstring> selectedIds;
    for (CDlgItemDetailNew2* c : m_cards)
      if (c->IsSelected() && c->GetDishId() != 0) selectedIds.insert(c->View().orderDetailId);
    for (CDlgItemDetailNew2* c : m_cards) c->Clear();
    m_itemList = std::move(newList);
    n = CombineSameItems();
    for (int i = 0; i < perPage; ++i) {
      CDlgItemDetailNew2* card = m_cards[i];
      if (first + i < n) {
        card->GetRecord() = *m_itemList[first + i];
        card->SetCardType(m_showType);
        card->UpdateView();
      }
      const bool keep = card->GetDishId() != 0 && selectedIds.count(card->View().orderDetailId) != 0;
      if (card->IsSelected() != keep) card->SetSelected(keep);
      card->Refresh(false);
    }
  }
  UpdateTableBar();
  if (m_view == VIEW_ITEM)
    for (CDlgItemDetailNew2* c : m_cards) c->Enable();

  // Pages.
  int pages = 0;
  if (m_view == VIEW_ORDER) {
    pages = kitchen::PageCount(GetItemCnt(m_showType), perPage);
    m_lastPage = !(m_page + 1 < pages);
  } else {
    const kitchen::ItemPage page = kitchen::ComputeItemPage(n, m_page, perPage);
    if (page.stepBack) {
      // The records of this page are gone and its cards are already empty:
      // the page before is shown at once, by a refresh right after this one.
      m_lastPage = true;
      m_page = std::max(0, m_page - 1);
      m_repaint = true;
      m_busy = false;
      m_refreshPending = true;
      StartTimers();
      return;
    }
    for (int i = 0; i < perPage; ++i) m_cards[i]->Show(i < page.shown);
    pages = page.pages;
    m_lastPage = page.lastPage;
  }

  if (n >= 1 || n != m_itemCount) {
    m_repaint = true;
    m_itemCount = n;
  }
  m_busy = false;

  m_pageLabel = wxString::Format("%d/%d", m_page + 1, pages);
  m_pageLabelShown = true;
  ShowButton(ids::kPrevPage, true);
  ShowButton(ids::kNextPage, true);
  m_panel->Refresh(false);

  UpdateItemCounters();
  UpdateOrderCounters();
  UpdateActionButtons();

  if (m_view == VIEW_ITEM) {
    m_pageWidgets = std::clamp(n - first, 0, perPage);
    m_focus = kitchen::ClampFocus(m_focus, m_pageWidgets);
    if (m_keyboardMode && m_focus < m_pageWidgets) m_cards[m_focus]->SetSelected(true);
  }

  if (m_mode == kitchen::MODE_KITCHEN) CheckHasNewItem();
  StartTimers();
}

int CBrenvoltDlg::ApplyDelayFilter(std::vector<std::unique_ptr<CDataOrderDetail>>& list) {
  const std::time_t now = std::time(nullptr);
  std::erase_if(list, [&](const std::unique_ptr<CDataOrderDetail>& r) {
    return kitchen::IsHeldBack(r->FieldOrEmpty(L"eat_type"), r->FieldOrEmpty(L"order_time"), m_checkOpenDelay,
                               m_delayMinute, now);
  });
  return static_cast<int>(list.size());
}

int CBrenvoltDlg::CombineSameItems() {
  if (m_showType == SHOW_SUSPENDED || m_showType == SHOW_DONE || m_mode == kitchen::MODE_PASS)
    return static_cast<int>(m_itemList.size());

  // Manual combine groups: the members leave the list, the lead carries the sum.
  for (size_t i = 0; i < m_itemList.size();) {
    const int id = text::ToInt(m_itemList[i]->FieldOrEmpty(L"order_detail_id"));
    bool removed = false;
    for (const auto& group : m_combineGroups) {
      if (group.empty() || !group.count(id)) continue;
      if (group.begin()->first != id) {
        m_itemList.erase(m_itemList.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
      int sum = 0;
      std::wstring members;
      for (auto [memberId, qty] : group) {
        sum += qty;
        members = text::Format(L"%s,%d", members.c_str(), memberId);
      }
      m_itemList[i]->GetField(L"CombineNum") = text::Format(L"%d", sum);
      m_itemList[i]->GetField(L"CombineItem") = members;
    }
    if (!removed) ++i;
  }

  // Identical dishes: every one that has a twin later in the list is marked.
  std::vector<kitchen::DishIdentity> dishes;
  dishes.reserve(m_itemList.size());
  for (const auto& r : m_itemList) {
    dishes.push_back({r->FieldOrEmpty(L"menu_item_id"), r->FieldOrEmpty(L"unit"), r->FieldOrEmpty(L"eat_type"),
                      r->FieldOrEmpty(L"description"), r->FieldOrEmpty(L"item_type"),
                      r->FieldOrEmpty(L"menu_item_name")});
  }
  const std::vector<bool> marks = kitchen::MarkSameDishes(dishes, [this](size_t i) {
    return GetCondimentNames(static_cast<long>(text::ToInt64(m_itemList[i]->FieldOrEmpty(L"order_detail_id"))));
  });
  for (size_t i = 0; i < marks.size(); ++i)
    if (marks[i]) m_itemList[i]->GetField(L"has_same") = L"yes";
  return static_cast<int>(m_itemList.size());
}

void CBrenvoltDlg::CheckHasNewItem() {
  if (!kitchen::ShouldCheckNewItems(m_mode, m_delayMinute)) return;
  const int newest = m_db.GetNewestItemId(m_newestItemId);
  LOG4CPLUS_INFO(g_Logger, "CBrenvoltDlg::CheckHasNewItem" << m_newestItemId << "," << newest);
  if (newest != m_newestItemId) {
    PlayVoice(kitchen::NewItemSoundFile(g_Language.GetLanguageName()), true);
    m_newestItemId = newest;
  }
}

void CBrenvoltDlg::PlayVoice(const std::wstring& file, bool isFile) {
  LOG4CPLUS_INFO(g_Logger, "CBrenvoltDlg::PlayVoice");
  namespace fs = std::filesystem;
  if (isFile) {
    sound::Play("notify", fs::path("media") / "Notify.wav");
    // The spoken part follows the signal a moment later, without holding up
    // the window meanwhile.
    const fs::path voice = fs::path("media") / text::ToUtf8(file);
    auto* delay = new wxTimer();
    delay->Bind(wxEVT_TIMER, [delay, voice](wxTimerEvent&) {
      sound::Play("voice", voice);
      delay->Stop();
      wxTheApp->CallAfter([delay] { delete delay; });
    });
    delay->StartOnce(100);
    return;
  }
  for (wchar_t c : file) sound::Play("voiceTip", fs::path("media") / text::ToUtf8(std::wstring(1, c)));
}

// ---------------------------------------------------------------------------
// Window events

void CBrenvoltDlg::EndDialog(int result) {
  if (m_ended) return;
  m_ended = true;
  m_result = result;
  m_refreshTimer.Stop();
  m_clockTimer.Stop();
  m_dbRetryTimer.Stop();
  CloseWaitingWindow();
  // Exit while an attempt hangs: the window does not wait for it.
  ReleaseDatabaseProbe();
  LOG4CPLUS_INFO(g_Logger, "main window ends (" << (result == IDOK ? "IDOK" : "IDCANCEL") << ")");
  Destroy();
}

void CBrenvoltDlg::OnClose(wxCloseEvent& e) {
  if (!m_ended) {
    // The window manager's close: as the Close button.
    EndDialog(IDOK);
    return;
  }
  e.Skip();
}

void CBrenvoltDlg::OnSize(wxSizeEvent& e) {
  e.Skip();
  if (!m_started || m_ended || IsIconized()) return;
  const wxSize client = GetClientSize();
  if (client == m_layoutSize || client.x <= 0 || client.y <= 0 || IsFullScreen()) return;
  // The window manager gave the window another size than asked for: lay the
  // page out again for the size it has.
  CallAfter([this] { RequestRelayout(); });
}

void CBrenvoltDlg::RequestRelayout() {
  if (m_ended || !m_started) return;
  if (m_inRefresh || m_inAction || m_inRelayout) {
    // Reached from a message box of a refresh or an action, which still
    // works with the present cards.
    m_relayoutPending = true;
    return;
  }
  m_relayoutPending = false;
  Relayout();
}

void CBrenvoltDlg::Relayout() {
  const wxSize now = GetClientSize();
  if (m_ended || now == m_layoutSize || now.x <= 0 || now.y <= 0) return;
  m_inRelayout = true;
  m_layoutSize = now;
  m_panel->SetSize(now);
  UpdateBackgroundCache();
  CreateItemPages();
  if (!m_ended) {
    CreateTableBar();
    LayoutButtons();
    ApplyCaptions();
    ApplyButtonStyle();
  }
  m_inRelayout = false;
  if (m_ended) return;
  ResetShowType(m_showType);
  RunPendingLater();
}

void CBrenvoltDlg::OnPanelPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(m_panel);
  if (m_background.IsOk()) {
    dc.DrawBitmap(m_background, 0, 0, false);
  } else {
    dc.SetBackground(wxBrush(m_panel->GetBackgroundColour()));
    dc.Clear();
  }
  m_repaint = false;
  if (m_mode == kitchen::MODE_TV || !m_started) return;
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  const auto rects = kitchen::LayoutFixedButtons(m_layoutSize.x, m_layoutSize.y, scale);
  dc.SetFont(m_labelFont.IsOk() ? m_labelFont : m_panel->GetFont());
  dc.SetTextForeground(*wxWHITE);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  if (m_pageLabelShown) {
    const kitchen::Rect& r = rects.at(ids::kPageLabel);
    DrawTextBox(dc, m_pageLabel, wxRect(r.x, r.y, r.w, r.h), wxALIGN_CENTER, false);
  }
  const kitchen::Rect& m = rects.at(ids::kModeLabel);
  DrawTextBox(dc, m_modeLabel, wxRect(m.x, m.y, m.w, m.h), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL, false);
}
