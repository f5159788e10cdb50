// The main window: construction, the start-up sequence (the database
// attempts, the settings, the widgets), navigation (view and filter buttons,
// paging, the table bar's choice, keys), the services it lends its widgets,
// and the window's own events (end, size, paint).
// log4cplus before wx: wx defines UNICODE, which would turn log4cplus wide.
#include "platform/Log.h"

#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/WizardDlg.h"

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
#include <iterator>

#include "brenvolt/core/AppGlobals.h"
#include "brenvolt/core/Common.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/BrenvoltDlgParts.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/DlgItemOrder.h"
#include "brenvolt/ui/UiDrawing.h"
#include "brenvolt/ui/UiGlobals.h"
#include "brenvolt/ui/UiServices.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

// Pause between seeing a failure and starting the next attempt, so it adds to the time the attempt
// itself took. An attempt that fails after 120 ms is seen at about 150 ms, and the next one starts
// at about 650 ms.
constexpr int kDatabaseRetryMs = 500;
// How often a running database attempt is looked at, and how long one may take.
constexpr int kProbePollMs = 50;
constexpr int kProbeTimeoutSeconds = 3;
constexpr int kClockTickMs = 1000;

ButtonPicture Picture(const wchar_t* file) {
  return CRoundButton2::LoadPicture(GetScreenImagePath(std::wstring(L"res/button/") + file));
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

  // Before the first fill: an order this screen completed and printed on
  // its own before a restart is not printed again.
  m_printedOrders.Load(kitchen::PrintedOrders::kFileName);
}

// Repeats the clean-up of EndDialog for a window that is destroyed without it. After a normal end
// these calls run a second time, so each has to tolerate that.
CBrenvoltDlg::~CBrenvoltDlg() {
  m_refreshTimer.Stop();
  m_clockTimer.Stop();
  m_dbRetryTimer.Stop();
  StopVoiceCalls();
  CloseWaitingWindow();
  CloseSearchBox();
  // Needed before the members go: destroying a std::thread that is still joinable terminates the
  // process.
  ReleaseDatabaseProbe();
}

// Needs a running event loop, since the rest is driven by the one-shot timer. OnDatabaseRetry
// re-arms it until an attempt succeeds or the window ends.
void CBrenvoltDlg::Start() {
  StartDatabaseProbe();
  m_dbRetryTimer.StartOnce(kProbePollMs);
}

// To be called only while m_probeThread is not joinable, because assigning to a joinable
// std::thread terminates the process. OnDatabaseRetry joins the previous attempt first.
void CBrenvoltDlg::StartDatabaseProbe() {
  // Window and thread each hold a share, so the record outlives whichever lets go first, also
  // after a detach.
  auto probe = std::make_shared<DatabaseProbe>();
  m_probe = probe;
  ++m_databaseAttempts;
  // The thread touches nothing of the window (it may be gone before the
  // attempt ends) and logs nothing: the window logs the cause when it changes.
  m_probeThread = std::thread([probe] {
    CDBManager db;
    // These limits belong to the attempt's own connection; m_db, which the window uses later, is a
    // separate object.
    db.SetTimeouts(kProbeTimeoutSeconds, kProbeTimeoutSeconds, kProbeTimeoutSeconds);
    // An exception that leaves a thread's function ends the process, so failures are turned into
    // text for the window to log.
    try {
      probe->ok = db.Connect(true);
    } catch (const CException& e) {
      probe->error = e.GetErrorMessage();
    } catch (const std::exception& e) {
      probe->error = text::FromUtf8(e.what());
    }
    // A refused connection without an exception still gets a text. An empty one would equal the
    // initial m_lastDatabaseError, and OnDatabaseRetry would not log the first failure.
    if (!probe->ok && probe->error.empty()) probe->error = L"the connection did not open";
    db.Close();
    // Must stay the last write. The atomic store publishes error along with it, so the GUI thread
    // may read the text without a lock once it sees done.
    probe->done = true;
  });
}

void CBrenvoltDlg::ReleaseDatabaseProbe() {
  // Not joinable means that no attempt was started or that its thread has already been collected,
  // which makes a repeated call harmless.
  if (!m_probeThread.joinable()) return;
  if (m_probe && m_probe->done) {
    // Hardly waits: done is the thread's last statement, and just the destruction of its locals
    // remains.
    m_probeThread.join();
  } else {
    // A connect cannot be cancelled; the attempt owns its connection and
    // ends on its own within its time-out.
    m_probeThread.detach();
  }
  // Gives up the window's share alone; a detached thread still writes to the record through the
  // pointer it captured.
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
    if (m_reconnecting) {
      ResumeAfterReconnect();
    } else {
      ContinueStartup();
    }
    return;
  }
  if (!m_waitingForDatabase) {
    // The database cannot be reached: start the server-address tool once and
    // keep trying every half second, with a window that says so and lets the
    // cook end the program. A connection lost later is the server's own
    // trouble, not its address: the tool is not started for it.
    m_waitingForDatabase = true;
    LOG4CPLUS_INFO(g_Logger, "OpenDatabase Failed");
    if (!m_hostwandStarted && !m_reconnecting) {
      m_hostwandStarted = true;
      std::error_code ec;
      proc::StartDetached(std::filesystem::current_path(ec), "Hostwand");
    }
    ShowWaitingWindow();
  }
  m_dbRetryTimer.StartOnce(kDatabaseRetryMs);
}

void CBrenvoltDlg::WaitForDatabase() {
  if (m_ended || m_reconnecting) return;
  m_reconnecting = true;
  m_db.TakeLostConnection();
  m_refreshTimer.Stop();
  // Nobody may act on the screen while no statement can run.
  m_panel->Disable();
  HideSearchBox();
  m_db.Close();
  if (!m_probeThread.joinable()) StartDatabaseProbe();
  m_dbRetryTimer.StartOnce(kProbePollMs);
}

void CBrenvoltDlg::ResumeAfterReconnect() {
  m_reconnecting = false;
  // The start-up data that met the outage comes first: the refresh and every
  // tap after it work with it. The panel stays disabled meanwhile.
  if (m_owedLoads.any() && !RunOwedLoads()) {
    LostConnection("ResumeAfterReconnect");
    return;
  }
  LOG4CPLUS_INFO(g_Logger, "the connection to the database is back; the refresh goes on");
  m_panel->Enable();
  m_refreshPending = false;
  RefreshPage();
  // A refresh that found the connection lost again has begun a new wait.
  if (!m_reconnecting && !m_ended) StartTimers();
}

void CBrenvoltDlg::ShowWaitingWindow() {
  if (m_waitDlg) return;
  // The main frame is still hidden at this stage, as PlaceWindow shows it later, so this dialog is
  // the visible sign that the program runs.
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
  // The event is not skipped, so the dialog does not close by itself; EndDialog removes it through
  // CloseWaitingWindow.
  m_waitDlg->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndDialog(IDCANCEL); });
  m_waitDlg->Show();
}

void CBrenvoltDlg::CloseWaitingWindow() {
  if (!m_waitDlg) return;
  wxDialog* dlg = m_waitDlg;
  // Cleared before the dialog goes, so that ShowWaitingWindow and a second close see at once that
  // there is none.
  m_waitDlg = nullptr;
  // Destroy() rather than delete: for a top-level window it is deferred, which allows this call
  // from inside the dialog's own Exit handler.
  dlg->Destroy();
}

// Every start asks for the mode: the kitchen display or the TV call board
// (or Close, which ends the program).
int CBrenvoltDlg::ChooseMode() { return RunStartupWizard(nullptr, &m_db); }

void CBrenvoltDlg::ContinueStartup() {
  // Before the wizard, whose settings pages read the display window. Should
  // it find the server gone, it is owed and runs again after the wizard.
  m_owedLoads.set(kLoadSettings);
  RunOwedLoads();

  const int mode = ChooseMode();
  if (mode < 0) {
    EndDialog(IDCANCEL);
    return;
  }
  m_mode = mode;

  m_db.Reconnect();
  // A loss that the wizard's pages met lies behind this new connection; a
  // connection still gone shows in the loads themselves.
  m_db.TakeLostConnection();
  m_view = VIEW_ITEM;
  ReadSettings();
  for (int load = kLoadTables; load < kStartupLoadCount; ++load) m_owedLoads.set(load);
  if (m_printer <= 0) m_owedLoads.reset(kLoadPrintDevice);
  const bool loaded = RunOwedLoads();

  PlaceWindow();

  CreateFixedButtons();
  CreateItemPages();
  if (m_ended) return;
  CreateTableBar();
  LayoutButtons();
  ApplyCaptions();
  ApplyButtonStyle();
  CreateSearchBox();
  if (m_mode == kitchen::MODE_TV) SetUpBoard();

  m_db.SetKitchenList(m_kitchenList);
  m_db.SetKitchenMode(m_mode);
  m_db.SetFoodPriority(m_foodPriority);
  m_db.SetNameShow(&g_nNameShow);
  m_db.SetEndShow(m_endShow);

  m_started = true;
  // The screen is built either way; without its start-up data it waits,
  // disabled, for the server, and the first refresh follows the loads.
  if (!loaded) LostConnection("ContinueStartup");
  ResetShowType(SHOW_UNFINISHED);
  if (m_mode == kitchen::MODE_TV) RefreshPage();
  if (!m_reconnecting) {
    UpdateItemCounters();
    UpdateOrderCounters();
    StartTimers();
  }
  m_clockTimer.Start(kClockTickMs);
}

// ---------------------------------------------------------------------------
// The start-up loads

namespace {

const char* LoadName(int load) {
  static const char* const kNames[] = {"LoadSettings", "PrepareTables", "CheckIndexes", "LoadMenuItemNames",
                                       "LoadMacros",   "LoadSecName",   "LoadPrintDevice"};
  return load >= 0 && load < static_cast<int>(std::size(kNames)) ? kNames[load] : "?";
}

}  // namespace

std::string CBrenvoltDlg::OwedLoadNames() const {
  std::string names;
  for (int load = 0; load < kStartupLoadCount; ++load) {
    if (!m_owedLoads.test(load)) continue;
    if (!names.empty()) names += ", ";
    names += LoadName(load);
  }
  return names;
}

bool CBrenvoltDlg::IsConnectionLost() {
  if (m_db.TakeLostConnection()) return true;
  // The loads that only log their failures (the display window, the index
  // check, the head columns) leave no mark: the connection is asked. Every
  // load opens the connection first, so a closed one is a failed open.
  if (!m_db.IsOpen()) return true;
  try {
    m_db.ExecuteSQL(L"SELECT 1");
    return false;
  } catch (const CDBException& e) {
    return CDBManager::IsLostConnection(e);
  } catch (const std::exception&) {
    return false;
  }
}

bool CBrenvoltDlg::RunStartupLoad(int load) {
  switch (load) {
    case kLoadSettings: m_db.LoadSettings(); break;
    case kLoadTables: m_db.PrepareTables(); break;
    case kLoadIndexes: m_db.CheckIndexes(); break;  // one WARN per index the POS database lacks
    case kLoadMenuNames: m_db.LoadMenuItemNames(); break;
    case kLoadMacros: m_db.LoadMacros(); break;
    case kLoadSecNames: m_db.LoadSecName(); break;
    case kLoadPrintDevice: m_db.LoadPrintDevice(&m_printerInfo, m_printer); break;
    default: return true;
  }
  return !IsConnectionLost();
}

bool CBrenvoltDlg::RunOwedLoads() {
  if (m_loading) return m_owedLoads.none();
  m_loading = true;
  std::string loaded;
  bool ok = true;
  for (int load = 0; load < kStartupLoadCount && ok; ++load) {
    if (!m_owedLoads.test(load)) continue;
    if (!RunStartupLoad(load)) {
      m_loadsMetLoss = true;
      LOG4CPLUS_WARN(g_Logger, "start-up: " << LoadName(load)
                                            << " found the connection to the database lost; the screen waits for "
                                               "the server and loads "
                                            << OwedLoadNames() << " once it answers, before its next refresh");
      ok = false;
      break;
    }
    m_owedLoads.reset(load);
    if (!loaded.empty()) loaded += ", ";
    loaded += LoadName(load);
  }
  m_loading = false;
  if (ok && m_loadsMetLoss) {
    m_loadsMetLoss = false;
    LOG4CPLUS_INFO(g_Logger, "start-up: " << loaded << " loaded after the connection to the database came back");
  }
  return ok;
}

bool CBrenvoltDlg::RefuseWhileLoadsOwed(const char* what) {
  if (m_owedLoads.none()) return false;
  LOG4CPLUS_WARN(g_Logger, what << " ignored: the start-up data (" << OwedLoadNames()
                                << ") has not loaded yet; nothing is printed or changed until the database server "
                                   "answers");
  return true;
}

// Only the refresh interval and the column count are forced into a range; the other values are
// taken as stored.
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
  // These three go straight into fields of m_db, while the kitchen list, food priority and
  // end-show value follow through setters in ContinueStartup. The members here are copies, so a
  // later change to one must be passed on as well.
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
    // Taken from the screen, not asked of the window. OnSize ignores a full-screen window, so this
    // value stays in force.
    m_layoutSize = screen;
  } else {
    // Leaves 40 pixels free at the bottom: a 1920 x 1080 screen gives a frame of 1920 x 1040. The
    // layout size below is smaller still, as the client area excludes caption and borders.
    SetSize(0, 0, screen.GetWidth(), screen.GetHeight() - 40);
    Show();
    m_workWidth = screen.GetWidth();
    m_workHeight = screen.GetHeight() - 40;
    m_layoutSize = GetClientSize();
  }
  m_panel->SetSize(m_layoutSize);
  UpdateBackgroundCache();
}

// Depends on m_layoutSize, so it must run after each change of it and before the panel is painted
// for the new size.
void CBrenvoltDlg::UpdateBackgroundCache() {
  const wxSize size = m_layoutSize;
  m_background = imagecache::Get(GetScreenImagePath(L"res/bkg/bg.png"), size.x, size.y);
  if (!m_background.IsOk() && size.x > 0 && size.y > 0) {
    // Without the picture: the panel's plain colour.
    m_background = wxBitmap(size.x, size.y);
    // The inner block matters: the DC is destroyed at its end and releases the bitmap, which must
    // not stay selected while others draw with it.
    wxMemoryDC dc(m_background);
    dc.SetBackground(wxBrush(m_panel->GetBackgroundColour()));
    dc.Clear();
  }
  // The buttons are given the new picture too, or they would keep the one for the old size. At
  // start-up both lists are still empty; this counts on a relayout.
  for (auto& [id, b] : m_buttons) b->SetParentBackground(m_background);
  for (auto* b : m_tableButtons) b->SetParentBackground(m_background);
  m_panel->Refresh(false);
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
// Navigation

void CBrenvoltDlg::ResetSelectButtons() {
  SetButtonLabel(ids::kSelectAll, wxString(Text(282)));
  SetButtonLabel(ids::kSelectSame, wxString(Text(281)));
  m_selectSame = kitchen::SelectSameState();
}

// For a change of filter: it also drops the table choice and returns the bar to its first page.
// OnTableButton calls ResetShowType directly, because this method would wipe out the table just
// chosen.
void CBrenvoltDlg::SetShowType(int type) {
  m_showType = type;
  m_tablePage = m_tableIndex = m_tableId = 0;
  m_repaint = true;
  ResetShowType(type);
}

void CBrenvoltDlg::ResetShowType(int type) {
  // The call board has no filter or page to reset, so a repaint is enough here.
  if (m_mode == kitchen::MODE_TV) {
    m_pageLabelShown = false;
    m_panel->Refresh(false);
    return;
  }
  MarkFilterButton(type);
  m_showType = type;
  // Page, filter and selection are settled before RefreshPage, which loads the list according to
  // them.
  m_page = 0;
  DeselectWidgets();
  m_focus = 0;
  RefreshPage();
}

// ComputeFilterTransition decides what a button means in the present view, and this method carries
// it out. An invalid combination changes nothing.
void CBrenvoltDlg::OnViewButton(int id) {
  const kitchen::FilterTransition t = kitchen::ComputeFilterTransition(id, m_view);
  if (!t.valid) return;
  ResetSelectButtons();
  HideSearchBox();
  if (t.clearSearch) {
    m_searchText.clear();
    m_exactSearch = false;
  }
  if (t.rebuildWidgets) {
    // Set before the rebuild, since the view determines which kind of widget makes up the page.
    // SetShowType comes last because it fills the new widgets.
    m_view = t.view;
    CreateItemPages();
  }
  if (t.toggleSingleSelect) g_bSingleSelect = !g_bSingleSelect;
  SetShowType(t.showType);
}

void CBrenvoltDlg::NextPage() {
  if (m_lastPage) return;
  // The same widgets are filled again with the next page's records, so a selection left on one
  // would pass to another dish or order.
  DeselectWidgets();
  // m_focus is kept, so the keyboard mark stays at its place on the grid. FirstPage and LastPage
  // move it back to the first card.
  ++m_page;
  ResetSelectButtons();
  RefreshPage();
}

void CBrenvoltDlg::PreviousPage() {
  if (m_page <= 0) return;
  DeselectWidgets();
  --m_page;
  ResetSelectButtons();
  RefreshPage();
}

void CBrenvoltDlg::FirstPage() {
  m_page = 0;
  DeselectWidgets();
  m_focus = 0;
  RefreshPage();
}

void CBrenvoltDlg::LastPage() {
  m_page = kitchen::LastPageIndex(GetItemCnt(m_showType), WidgetCount());
  DeselectWidgets();
  m_focus = 0;
  RefreshPage();
}

int CBrenvoltDlg::WidgetCount() const {
  return static_cast<int>(m_view == VIEW_ORDER ? m_tickets.size() : m_cards.size());
}

void CBrenvoltDlg::DeselectWidgets() {
  for (CDlgItemDetailNew2* c : m_cards) c->SetSelected(false);
  for (CDlgItemOrder* t : m_tickets) t->SetSelected(false);
}

// The limit m_pageWidgets keeps the mark off cards without a record: with 7 records on the page
// and a focus of 9, no card is marked.
void CBrenvoltDlg::UpdateFocusMarks() {
  for (int i = 0; i < static_cast<int>(m_cards.size()); ++i)
    m_cards[i]->SetFocusMark(m_keyboardMode && i == m_focus && i < m_pageWidgets);
}

void CBrenvoltDlg::OnButton(wxCommandEvent& e) {
  const int id = e.GetId();
  if (!m_started || m_ended) return;
  // A block of 100 ids is set aside for the table bar, so more than 100 table buttons would run
  // out of this range.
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
    // Paging the bar leaves m_tableId alone, so the list stays limited to the chosen table while
    // others are looked up.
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
    case ids::kSearch: ShowSearchBox(); break;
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
  // Turns the button's place into an index over all table pages: page 2 with 8 buttons and k = 3
  // gives 19. With 20 entries, k = 5 gives 21, which the next check rejects.
  const int index = m_tablePage * static_cast<int>(m_tableButtons.size()) + k;
  if (index < 0 || index >= static_cast<int>(m_tableEntries.size())) return;
  m_tableIndex = index;
  m_tableId = m_tableEntries[index].id;
  HideSearchBox();
  m_searchText.clear();
  m_exactSearch = false;
  ResetShowType(m_showType);
}

void CBrenvoltDlg::MoveFocusTo(int focus) {
  if (focus == m_focus || m_cards.empty()) return;
  // The focus is a mark of its own: moving it never selects or deselects.
  m_focus = focus;
  UpdateFocusMarks();
}

void CBrenvoltDlg::OnCharHook(wxKeyEvent& e) {
  if (!m_started || m_ended || m_mode == kitchen::MODE_TV) {
    // On the call board every key shows the corner buttons; Escape then ends
    // the program, as it does on a kitchen screen.
    if (m_started && !m_ended && m_mode == kitchen::MODE_TV) {
      ShowCornerButtons();
      if (e.GetKeyCode() == WXK_ESCAPE) {
        EndDialog(IDCANCEL);
        return;
      }
    }
    e.Skip();
    return;
  }
  const int key = e.GetKeyCode();
  if (m_reconnecting) {
    // Waiting for the database: Escape still ends the program, no other key
    // may reach a statement.
    if (key == WXK_ESCAPE) EndDialog(IDCANCEL);
    return;
  }
  if (ForwardKeyToSearchBox(e)) return;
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
      UpdateFocusMarks();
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
      OpenSearchWithKey(key);
      return;
    }
  }
  e.Skip();
}

// ---------------------------------------------------------------------------
// Window events

void CBrenvoltDlg::EndDialog(int result) {
  if (m_ended) return;
  // Set before the clean-up, so that a further call returns at once and the handlers that test it
  // do nothing while the window is being taken down.
  m_ended = true;
  m_result = result;
  m_refreshTimer.Stop();
  m_clockTimer.Stop();
  m_dbRetryTimer.Stop();
  StopVoiceCalls();
  CloseWaitingWindow();
  CloseSearchBox();
  // Exit while an attempt hangs: the window does not wait for it.
  ReleaseDatabaseProbe();
  LOG4CPLUS_INFO(g_Logger, "main window ends (" << (result == IDOK ? "IDOK" : "IDCANCEL") << ")");
  // Deferred for a top-level window, so the object still exists when this returns, and callers
  // such as ContinueStartup and Relayout can test m_ended afterwards.
  Destroy();
}

void CBrenvoltDlg::OnClose(wxCloseEvent& e) {
  // The first close event is not skipped, since EndDialog already destroys the window and the
  // default handler would do so again.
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
  // The comparison with m_layoutSize ends the cycle: once the page is laid out for a size, further
  // events with that size ask for nothing.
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
  // Tested again because several requests may be queued; the first one lays out the present size
  // and the rest stop here.
  if (m_ended || now == m_layoutSize || now.x <= 0 || now.y <= 0) return;
  // While this is set, another request is merely noted. RunPendingLater at the end takes it up.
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
  // The rebuilt widgets are empty and have to be filled. It restarts at the first page because
  // their number may differ: page 2 begins at entry 20 with 10 widgets, but at entry 30 with 15.
  ResetShowType(m_showType);
  RunPendingLater();
}

void CBrenvoltDlg::OnPanelPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(m_panel);
  if (m_mode == kitchen::MODE_TV && m_started) {
    DrawCallBoard(dc);
    return;
  }
  if (m_background.IsOk()) {
    dc.DrawBitmap(m_background, 0, 0, false);
  } else {
    dc.SetBackground(wxBrush(m_panel->GetBackgroundColour()));
    dc.Clear();
  }
  m_repaint = false;
  // Before start-up has finished there is no layout or label text to draw, so the background is
  // all that appears.
  if (m_mode == kitchen::MODE_TV || !m_started) return;
  const kitchen::WorkScale scale(GetPrimaryScreenSize().GetWidth(), GetPrimaryScreenSize().GetHeight(),
                                 m_workWidth, m_workHeight);
  // Worked out at each paint from the current layout size, so the labels follow a relayout without
  // stored positions.
  const auto rects = kitchen::LayoutFixedButtons(m_layoutSize.x, m_layoutSize.y, scale);
  // Until a valid label font has been set, the panel's own font stands in.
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
