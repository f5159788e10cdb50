// The kitchen display's one main window: a full-screen (or screen-wide) frame
// with a column of filter buttons, the table bar along the top, the grid of
// dish cards, the page row and the action buttons at the bottom.
//
// Start() opens the database (tried on a worker thread; while it cannot be
// reached a small window says so and offers Exit), reads the settings, builds
// the widgets and runs the first refresh. A start-up load (the settings of
// the display window, the program's own tables, the index check, the menu
// names, the macros, the second names, the print device) that finds the
// connection lost is owed: the window waits for the server as after a loss
// in a refresh, and the owed loads run again, in their order, before the
// next refresh; until they are in, no action prints or changes a dish.
// From then on RefreshPage() runs
// every IXO_TIMER seconds and after every navigation and kitchen action, all
// on the GUI thread.
//
// The kitchen actions (the action buttons and the dish cards' reports) run
// through the virtual hooks OnActionButton and OnItemDone/... below; the
// rules they follow are in brenvolt/core/KitchenActions.h. Every record a
// widget reports is a copy: an action takes its ids from it and reloads
// what it prints, so nothing points into a list that a refresh frees.
//
// The window's code is split by concern, each part in its own file:
//   BrenvoltDlg.cpp         construction, start-up, navigation, keys, window events
//   BrenvoltDlgLayout.cpp   fixed buttons, widget grid, table bar, captions, counters
//   BrenvoltDlgRefresh.cpp  timers and the refresh of the current page
//   BrenvoltDlgActions.cpp  the cook's actions and the dish cards' reports
//   BrenvoltDlgOrders.cpp   the order view: its page of orders, the tickets'
//                           reports and the actions on whole orders
//   BrenvoltDlgSearch.cpp   the search box of the order view
//   BrenvoltDlgBoard.cpp    the TV call board of mode 2, its corner buttons
//                           and the start of the voice calls
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/KitchenActions.h"
#include "brenvolt/core/KitchenLayout.h"
#include "brenvolt/core/PrintJob.h"
#include "brenvolt/core/PrintedOrders.h"
#include "brenvolt/core/RefData.h"
#include "brenvolt/core/RefreshLogic.h"
#include "brenvolt/core/VoiceCalls.h"
#include "brenvolt/ui/DishDialogHost.h"
#include "brenvolt/ui/ImageButton.h"
#include "brenvolt/ui/ItemCardHost.h"
#include "brenvolt/ui/OrderTicketHost.h"

class CDlgItemDetailNew2;
class CDlgItemOrder;
class StringInputDlg;
class wxDC;
class wxPanel;
class wxDialog;

class CBrenvoltDlg : public wxFrame, public IItemCardHost, public IOrderTicketHost, public IDishDialogHost {
 public:
  CBrenvoltDlg();
  ~CBrenvoltDlg() override;

  // The start-up sequence; returns at once, the rest follows from timers.
  void Start();
  // Ends the window and with it the program: IDOK (Close, lost connection) or
  // IDCANCEL (Escape, wizard cancelled, widget set-up failed).
  void EndDialog(int result);
  bool IsEnded() const { return m_ended; }
  int GetResult() const { return m_result; }
  // The start-up has finished and the window shows its widgets.
  bool IsStarted() const { return m_started; }

  // ---- services for widgets and dialogs ----
  int GetMode() const override { return m_mode; }
  int GetRefreshSeconds() const { return m_refreshSeconds; }
  bool IsItemIdShown() const override { return m_showItemId != 0; }
  int GetNameShow() const override;
  int GetCondimentNames(long orderDetailId, std::wstring& names);
  std::wstring GetCondimentNames(long orderDetailId) override;
  std::wstring GetCondimentParentName(const std::wstring& orderDetailId) override;
  void TranslateCondiments(const std::wstring& list, std::wstring& out);
  std::wstring TranslateCondiments(const std::wstring& description) override;
  std::wstring GetText(unsigned id) override;
  bool IsRefreshBusy() const override { return m_busy; }

  // ---- reports of the dish cards (the kitchen actions) ----
  void OnItemDone(const CDataOrderDetail& record) override;
  void OnItemRestore(const CDataOrderDetail& record) override;
  void OnItemSelected(const CDataOrderDetail& record) override;
  void OnItemDeselected(const CDataOrderDetail& record) override;

  // ---- the kitchen actions ----
  // A dish line (item view) or an order (order view, the head record) to a
  // state index; Done also finishes a dish's condiments, or removes the
  // order's call.
  void ApplyState(const CDataOrderInfo& record, int state, int tableType);
  // One ticket of one line / of the chosen lines of one order. Nothing with
  // printer 0, or when the order of the line is not found (logged).
  void PrintItem(int orderDetailId);
  void PrintItems(int orderHeadId, const std::set<int>& ids);
  // The order that holds the line, head and this screen's lines. False, with
  // an ERROR log record, when no order holds it (the order is left without
  // lines).
  bool GetOrderHeadByDetailId(int orderDetailId, CDataOrder& order);
  // The Done of one dish of the item view (prints it unless MERGE_PRINT).
  void CompleteItem(kitchen::ItemDoneInfo info);
  // The Done of one order of the order view: its ticket, then the state.
  void CompleteOrder(const CDataOrderHead& head, CDataOrder& order);

  // ---- reports of the order tickets and of the dish dialogs ----
  // An order ticket whose lines are all finished (a copy of its head): the
  // order is completed, and printed the first time only.
  void OnOrderDone(const CDataOrderHead& head) override;
  kitchen::OrderCompletionGuard& CompletionGuard() override { return m_completionGuard; }
  // A tap on an unfinished line (done, printed) or a finished one (back to
  // waiting) of a ticket: ClickOneInOrder of the line's own ids.
  void OnOrderLineDone(const kitchen::TicketLine& line) override;
  void OnOrderLineRestore(const kitchen::TicketLine& line) override;
  void OnHideSearch() override;
  // One line of the order view to a state index (the line's own ids, of
  // the table its order lives in); Done prints the line. Then a refresh.
  void ClickOneInOrder(const kitchen::TicketLine& line, int state);
  // WM_SHOW_ORDER: the order details dialog of the order of a line, modal;
  // refreshes wait until it is closed.
  void OnShowOrder(const CDataOrderDetail& record) override;
  void OnItemSuspend(const CDataOrderDetail& record) override;
  void OnItemRequeue(const CDataOrderDetail& record) override;
  // The ticket of a dish (item view) or of an order (order view) again.
  void Reprint(const CDataOrderInfo& record) override;
  // A manual combine group (order_detail_id -> quantity) from the combine
  // dialog; then a refresh.
  void CombineItems(const kitchen::CombineGroup& group) override;
  // The ids of every combine group, ",101,102,...", for that dialog.
  std::wstring GetCombineIds() const override;
  // What the dish dialogs' cards read, and the lines the combine dialog offers.
  kitchen::IDishCardSource& DishCardSource() override { return static_cast<IItemCardHost&>(*this); }
  int FindSameItems(std::vector<CDataOrderDetail*>& items, int firstId, int maxRows, CDataOrderDetail line) override;
  const std::vector<kitchen::CombineGroup>& CombineGroups() const { return m_combineGroups; }
  const kitchen::SelectSameState& GetSelectSame() const { return m_selectSame; }

  // ---- refresh and navigation ----
  // Reloads the current page. A call while a refresh runs (from a message box
  // inside it, for instance) is not nested: it runs once the refresh is over.
  void RefreshPage();
  void SetShowType(int type);
  void ResetShowType(int type);
  void ResetSelectButtons();
  void StartTimers();
  int GetItemCnt(int showType);
  void NextPage();
  void PreviousPage();
  void FirstPage();
  void LastPage();

  // ---- state, for the actions and for tests ----
  CDBManager& Database() { return m_db; }
  const std::vector<CDlgItemDetailNew2*>& Cards() const { return m_cards; }
  const std::vector<CDlgItemOrder*>& Tickets() const { return m_tickets; }
  const std::vector<std::unique_ptr<CDataOrderDetail>>& ItemList() const { return m_itemList; }
  int GetPage() const { return m_page; }
  bool IsLastPage() const { return m_lastPage; }
  int GetShowType() const { return m_showType; }
  int GetView() const { return m_view; }
  int GetFocusIndex() const { return m_focus; }
  int GetPageWidgets() const { return m_pageWidgets; }
  int GetItemCount() const { return m_itemCount; }
  int GetColumns() const { return m_columns; }
  int GetRows() const { return m_rows; }
  int GetTableId() const { return m_tableId; }
  int GetRefreshCount() const { return m_refreshCount; }
  const kitchen::WidgetGrid& Grid() const { return m_grid; }
  const std::vector<kitchen::TableEntry>& TableEntries() const { return m_tableEntries; }
  wxString GetPageLabel() const { return m_pageLabel; }
  bool IsPageLabelShown() const { return m_pageLabelShown; }
  wxString GetModeLabel() const { return m_modeLabel; }
  CRoundButton2* Button(int id) const;
  CRoundButton2* TableButton(int index) const;
  const PRINTERINFO& PrinterInfo() const { return m_printerInfo; }
  int GetPrinter() const { return m_printer; }
  int GetNewestItemId() const { return m_newestItemId; }
  // The small window shown while the database cannot be reached.
  wxDialog* WaitingWindow() const { return m_waitDlg; }
  // Database attempts made at start, and whether one is under way now.
  int GetDatabaseAttempts() const { return m_databaseAttempts; }
  bool IsWaitingForReconnect() const { return m_reconnecting; }
  bool IsDatabaseProbeRunning() const { return m_probe && !m_probe->done; }
  // Start-up loads that met a lost connection and have not run again yet.
  bool AreStartupLoadsOwed() const { return m_owedLoads.any(); }
  // A new layout (the window got another size) waits for the refresh or the
  // action that runs.
  bool IsRelayoutPending() const { return m_relayoutPending; }

  // ---- the search box of the order view (BrenvoltDlgSearch.cpp) ----
  // The box reports a typing pause (confirmation false) or OK; quick: a
  // scanner typed it, which searches for exactly that check number.
  void OnSearchText(bool confirmation, bool quick);
  StringInputDlg* SearchBox() const { return m_searchBox; }
  const std::wstring& GetSearchText() const { return m_searchText; }
  bool IsExactSearch() const { return m_exactSearch; }
  // ---- the TV call board (mode 2) ----
  // The calls of the last refresh (display texts, in text order); the
  // preparing list is ItemList().
  const std::set<std::wstring>& CallSet() const { return m_callSet; }
  // The texts of the left and right panel as the board draws them.
  std::wstring BoardPreparingText() const;
  std::wstring BoardCalledText() const;
  // Close and Minimise in the corner, shown for eleven ticks of timer 2.
  void ShowCornerButtons();
  bool AreCornerButtonsShown() const;
  bool IsCornerTimerRunning() const { return m_cornerTimer.IsRunning(); }
  // One tick of timer 2 / the tick of timer 3 (the timers call them; tests
  // may too, instead of waiting).
  void OnCornerTick();
  void OnVoiceStartTick();
  // The voice-call thread once timer 3 has started it, else nullptr.
  calls::VoiceCallThread* VoiceThread() const { return m_voiceThread.get(); }

 protected:
  // The buttons of the kitchen actions (Select all, Select same, Suspend,
  // Don't make, Print, Done, Call, Stop call, Send notice).
  virtual void OnActionButton(int id);
  // The mode the start-up wizard chooses; -1 when it is cancelled.
  virtual int ChooseMode();
  // The clock, speech and pause of the voice-call thread (empty: the real ones).
  virtual calls::VoiceCallThread::Hooks VoiceCallHooks() { return {}; }

 private:
  // Start-up after the database has been opened.
  void ContinueStartup();
  // After a lost connection: back to the refresh once the server answers.
  void WaitForDatabase();
  void ResumeAfterReconnect();
  // The database is tried on a worker thread with its own connection, so a
  // server that does not answer can never freeze the window; the timer polls
  // the attempt and starts the next one 500 ms after a failure. The thread
  // shares only its DatabaseProbe with the window, so a window that ends
  // while an attempt hangs lets it go (detached) instead of waiting for it.
  void StartDatabaseProbe();
  // Lets the running attempt go: joined when it has finished, else detached.
  void ReleaseDatabaseProbe();
  void OnDatabaseRetry(wxTimerEvent&);

  // The start-up loads, in the order they run.
  enum StartupLoad : int {
    kLoadSettings,  // the display window and the web settings, before the wizard
    kLoadTables,    // ixo_call and the head columns of this program
    kLoadIndexes,
    kLoadMenuNames,
    kLoadMacros,
    kLoadSecNames,
    kLoadPrintDevice,
    kStartupLoadCount
  };
  // Runs the owed loads in order. False when one found the connection lost:
  // it and the ones after it stay owed (logged), and the caller waits for
  // the server. A load that failed for another reason has reported it and
  // is not owed.
  bool RunOwedLoads();
  // One load; false when the connection is found lost after it.
  bool RunStartupLoad(int load);
  // Whether the connection is gone: a statement's own report of the loss,
  // or, for the loads that only log their failures, one probe statement.
  bool IsConnectionLost();
  std::string OwedLoadNames() const;
  // True, with a WARN naming what was left, while loads are owed: no job is
  // built and no dish changed from data that did not load.
  bool RefuseWhileLoadsOwed(const char* what);
  void ShowWaitingWindow();
  void CloseWaitingWindow();
  void ReadSettings();
  void PlaceWindow();
  void ApplyButtonStyle();

  // Layout (widget grid, fixed buttons, table bar).
  void CreateFixedButtons();
  void CreateItemPages();
  void CreateTableBar();
  void LayoutButtons();
  void ApplyCaptions();
  void UpdateTableBar();
  void UpdateActionButtons();
  void UpdateItemCounters();
  void UpdateOrderCounters();
  void MarkFilterButton(int showType);
  void SetButtonLabel(int id, const wxString& label);
  void ShowButton(int id, bool show);
  void UpdateBackgroundCache();
  // The page laid out again for the window's present size; it destroys and
  // rebuilds the cards and table buttons, so it never runs inside a refresh
  // or an action: then it is only noted and follows once they are over.
  void RequestRelayout();
  void Relayout();
  // Queues what a refresh, an action or a relayout left pending.
  void RunPendingLater();

  // Refresh parts.
  void DoRefreshPage();
  // The order view's part of a refresh: loads the page and fills the
  // tickets; n is the number of orders loaded. False when the connection is
  // lost (the window has ended).
  bool RefreshOrderPage(int first, int perPage, int& n);
  // The orders first.. of the page with their lines, into orders (one per
  // ticket); the number loaded, or -1 when the connection is lost.
  int LoadOrderPage(int first, int count, std::vector<std::unique_ptr<CDataOrder>>& orders);
  // Widgets of the page (cards or tickets), and all of them deselected.
  int WidgetCount() const;
  void DeselectWidgets();
  // The focus mark on the focused card in keyboard mode, on no other.
  void UpdateFocusMarks();
  // Drops the dishes that the hold-back delay keeps off the screen for now.
  int ApplyDelayFilter(std::vector<std::unique_ptr<CDataOrderDetail>>& list);
  int CombineSameItems();
  void CheckHasNewItem();
  void PlayVoice(const std::wstring& file, bool isFile);
  void LostConnection(const char* where);

  // The TV call board.
  void SetUpBoard();
  // Both lists from the database; false (the lists as they were) when the
  // connection is lost.
  bool RefreshBoardLists();
  void DrawCallBoard(wxDC& dc);
  void StopVoiceCalls();
  void OnBoardMouse(wxMouseEvent& e);

  // Events.
  void OnButton(wxCommandEvent& e);
  void OnTableButton(wxCommandEvent& e);
  void OnRefreshTimer(wxTimerEvent&);
  void OnClockTick(wxTimerEvent&);
  void OnCharHook(wxKeyEvent& e);
  void OnClose(wxCloseEvent& e);
  void OnSize(wxSizeEvent& e);
  void OnPanelPaint(wxPaintEvent& e);
  void OnViewButton(int id);
  void CreateSearchBox();
  void CloseSearchBox();
  void ShowSearchBox();
  // Hides the box when the list changes under it; its text stays.
  void HideSearchBox();
  // A key of the order view's unfinished orders that opens the box with it.
  bool OpenSearchWithKey(int key);
  // A key that reached this window while the box is shown (a scanner types
  // faster than the focus moves): it goes to the box. True when used.
  bool ForwardKeyToSearchBox(const wxKeyEvent& e);
  void MoveFocusTo(int focus);

  // Kitchen actions.
  class ActionScope;
  // The order view's action buttons (Done/Restore, Select all, Send notice).
  void RunOrderAction(int id);
  // Call customer (WM_CALL_CUSTOMER) of one order, spoken here too with
  // OPENVOICE; Stop call (WM_CANCEL_CALL): this screen's call of it goes.
  void CallOrder(const CDataOrderHead& head);
  void StopCallOf(const CDataOrderHead& head);
  // Copies of the heads of the selected tickets, in page order.
  std::vector<CDataOrderHead> SelectedOrderHeads() const;
  void SelectAllTickets();
  // Select all over the first `covered` widgets of the page (cards or tickets).
  template <class Widget>
  void SelectAllOf(const std::vector<Widget*>& widgets, int covered);
  // Copies of the records of the selected cards of the page, in page order.
  std::vector<CDataOrderDetail> SelectedItemRecords() const;
  void RunItemAction(int id);
  void SelectAll();
  void SelectSame();
  // Done of each member of a combine text: printed, reloaded, done.
  void CompleteCombineMembers(const std::wstring& combineItem);
  // The order of a head copy with its lines reloaded; false when its ids or
  // its tableType name no order.
  bool LoadOrderOf(const CDataOrderHead& head, CDataOrder& order);
  PrintJobContext PrintContext();
  // A card's report of a state (back to waiting, suspended, requeued): the
  // state, then a refresh.
  void ApplyCardState(const CDataOrderDetail& record, int state);

  CDBManager m_db;
  wxPanel* m_panel = nullptr;
  std::vector<CDlgItemDetailNew2*> m_cards;
  std::vector<CDlgItemOrder*> m_tickets;
  std::map<int, CRoundButton2*> m_buttons;
  std::vector<CRoundButton2*> m_tableButtons;
  wxDialog* m_waitDlg = nullptr;
  StringInputDlg* m_searchBox = nullptr;

  wxTimer m_refreshTimer;  // timer 1
  wxTimer m_clockTimer;    // the cards' waiting clocks, every second
  wxTimer m_dbRetryTimer;  // the database at start, every 500 ms
  struct DatabaseProbe {
    std::atomic<bool> done{false}, ok{false};
    std::wstring error;  // the failure's text; written before done is set
  };
  std::shared_ptr<DatabaseProbe> m_probe;
  std::thread m_probeThread;
  bool m_waitingForDatabase = false;
  // The connection was lost after start-up: the window waits for the server
  // and goes on with the refresh once it answers again.
  bool m_reconnecting = false;
  int m_databaseAttempts = 0;
  // The start-up loads still to run (bits of StartupLoad), whether one of
  // them met a lost connection, and whether they run now (a refresh reached
  // from one of their message boxes waits for them).
  std::bitset<kStartupLoadCount> m_owedLoads;
  bool m_loadsMetLoss = false;
  bool m_loading = false;
  // The cause of the last failed attempt: logged when it changes only, as an
  // outage of hours would otherwise log a line every try.
  std::wstring m_lastDatabaseError;

  // Pictures of the buttons and the background.
  ButtonPicture m_imgMenu, m_imgRed, m_imgTable, m_imgPre, m_imgNext;
  wxBitmap m_background;  // bg.png scaled to the client area
  wxSize m_layoutSize;    // client size the layout was made for

  int m_page = 0;
  bool m_lastPage = true;
  int m_rows = 1, m_columns = 5;
  kitchen::WidgetGrid m_grid;
  int m_focus = 0;
  int m_refreshSeconds = 10;
  int m_openVoice = 0;
  std::vector<kitchen::TableEntry> m_tableEntries;
  int m_tablePage = 0;
  int m_tableIndex = 0;
  bool m_tableLastPage = true;
  int m_tableId = 0;
  int m_quickService = -1;
  bool m_busy = false;
  int m_mode = kitchen::MODE_KITCHEN;
  std::wstring m_kitchenList;
  int m_showType = kitchen::SHOW_UNFINISHED;
  int m_view = kitchen::VIEW_ITEM;
  int m_pageWidgets = 0;
  int m_itemCount = 0;
  int m_workWidth = 0, m_workHeight = 0;
  std::wstring m_searchText;
  bool m_exactSearch = false;
  std::vector<std::unique_ptr<CDataOrderDetail>> m_itemList;
  // Manual combine groups: order_detail_id -> quantity, the lowest id leads.
  std::vector<std::map<int, int>> m_combineGroups;
  int m_foodPriority = 0, m_checkOpenDelay = 0, m_delayMinute = -1, m_checkShield = 0;
  int m_checkIdShow = 0;
  PRINTERINFO m_printerInfo;
  int m_printer = 1;
  int m_newestItemId = 0;
  int m_showItemId = 0;
  bool m_keyboardMode = false;
  kitchen::SelectSameState m_selectSame;
  // Orders whose whole ticket was printed (an order completes once).
  kitchen::PrintedOrders m_printedOrders;
  kitchen::OrderCompletionGuard m_completionGuard;
  // An action runs: refreshes wait until it is over (a message box inside
  // it must not refill the cards it works through).
  bool m_inAction = false;
  int m_endShow = 0;
  bool m_repaint = false;
  wxFont m_labelFont;
  wxString m_pageLabel, m_modeLabel;
  bool m_pageLabelShown = false;

  bool m_started = false;
  bool m_ended = false;
  int m_result = 0;
  bool m_hostwandStarted = false;
  bool m_inRefresh = false;
  bool m_refreshPending = false;
  bool m_inRelayout = false;
  bool m_relayoutPending = false;
  int m_refreshCount = 0;

  // The TV call board: its lists are m_itemList and the call set; its fonts;
  // timer 2 with its ticks (corner buttons), timer 3 (voice calls 1 s after
  // the set-up) and the voice-call thread, which has its own connection.
  std::set<std::wstring> m_callSet;
  wxFont m_boardFont, m_boardSmallFont;
  int m_boardTextHeight = 0;
  wxTimer m_cornerTimer;
  int m_cornerTicks = 0;
  wxTimer m_voiceStartTimer;
  bool m_boardSetUp = false;
  std::unique_ptr<calls::VoiceCallThread> m_voiceThread;
};
