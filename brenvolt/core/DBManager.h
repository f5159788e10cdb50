// CDBManager: the kitchen display's one connection to the POS database, the
// screen settings that shape its statements, and every statement.
//
// The statements are grouped by concern, each group in its own source file:
//   DBManager.cpp          connection, settings, state codes, condition builders
//   DBManagerDishes.cpp    dish queries
//   DBManagerOrders.cpp    order queries
//   DBManagerRefData.cpp   reference data and the program's own tables
//   DBManagerState.cpp     state changes of dishes and orders
//   DBManagerCalls.cpp     customer calls (ixo_call) and the TV board's lists
//   DBManagerSms.cpp       SMS pick-up notices
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brenvolt/core/DataOrder.h"
#include "brenvolt/core/GeneralSettingPage.h"
#include "brenvolt/core/RefData.h"
#include "platform/Odbc.h"

// The order-details popup as the fill statements see it: it reads the rows
// of an open recordset.
class IOrderDialogFill {
 public:
  virtual ~IOrderDialogFill() = default;
  // The head row at the current position; 0 when the recordset is at its
  // end, else 1.
  virtual int FillHead(CRecordset& rs) = 0;
  // Every row from the current one to the end; the number of rows added.
  virtual int FillItems(CRecordset& rs) = 0;
};

class CDBManager : public CDatabase {
 public:
  CDBManager();
  ~CDBManager() override;

  // ---- connection, settings and state codes (DBManager.cpp) ----
  // State indexes of the user interface; GetMakeCode turns one into the
  // is_make code of the current mode. 0-2 are also the show types.
  enum StateIndex : int {
    STATE_WAITING = 0,
    STATE_SUSPENDED = 1,
    STATE_DONE = 2,
    STATE_CANNOT_MAKE = 3,
    STATE_REQUEUE = 4,
    STATE_SPARE = 5,
  };

  // Opens the data source when the connection is closed; with bReconnect the
  // connection is closed first. A failure to open throws to the caller.
  bool Connect(bool bReconnect);
  // Connect(true) that answers false on any failure, silently.
  bool Reconnect();
  // A statement found the connection to the server gone since the last
  // call (logged, no box): the window then waits for the server. Clears it.
  bool TakeLostConnection();
  // Failures the error forms have reported so far (boxes, a failure sink,
  // lost connections): a caller tells whether its statements all worked.
  int FailureCount() const { return m_failures; }
  // LoadDayStart, LoadWebReportSetting, LoadVipSetting.
  void LoadSettings();
  // m_strStartTime = the later of the POS's last day end and eight hours ago.
  void LoadDayStart();

  int GetMakeCode(int index) const;
  // code 0: "is_make is NULL" (bWhere) or "is_make=NULL"; code 1 as a
  // condition in the kitchen: "is_make in(1,2,4,5)"; else "is_make=<code>".
  void MakeStateCondition(int code, bool bWhere, std::wstring& out) const;
  // " AND (<table>.eat_type != n )" for every eat type this screen shields.
  std::wstring GetShieldCondition(std::wstring table) const;
  // Holds back the young dishes of the delayed eat types; empty with no delay.
  std::wstring GetDelayCondition(std::wstring table) const;
  // Whether statements add the history tables.
  bool UseHistory();

  void SetKitchenMode(int mode);
  // Keeps only the numbers of the list ("1, 3" -> "1,3"), so that it can stand
  // inside print_class in(...).
  void SetKitchenList(std::wstring list);
  void SetNameShow(const int* nameShow);
  void SetFoodPriority(int value);
  void SetEndShow(int value);

  // Where the reporting forms of the error convention send a failure instead
  // of their message boxes: a worker thread's manager (the TV board's voice
  // calls) logs its failures and decides itself when the user sees one, so
  // that a server that is down does not raise a box every pass. Called with
  // the exception's message, the statement text ("" for the exception-only
  // form) and whether the connection to the server is lost. Empty (the
  // default): the boxes.
  using FailureSink =
      std::function<void(const std::wstring& error, const std::wstring& sql, bool lostConnection)>;
  void SetFailureSink(FailureSink sink);

  // The print_class ids of a configured list, joined by commas: every run of
  // digits is one id, anything else separates them. "" when none.
  static std::wstring NormalizeIdList(const std::wstring& list);
  // A whole-text integer id ("42", " 42 "); false for "", "4x", "1 or 1".
  static bool ParseId(const std::wstring& text, long long& id);
  // A date-time text in the database's form (fraction of a second allowed).
  static bool IsDateTimeText(const std::wstring& text);
  // True when the error means the connection to the server is gone.
  static bool IsLostConnection(const CDBException& e);

  // ---- dish queries (DBManagerDishes.cpp) ----
  // The dish lines of a show type (0 unfinished, 1 suspended, 2 done), of one
  // table when tableId > 0, appended to items (the caller owns them). Returns
  // the number appended, or -1 when the connection to the database is lost.
  int LoadItemList(int showType, int tableId, std::vector<CDataOrderDetail*>& items);
  // The statement LoadItemList runs (asks UseHistory, as LoadItemList does).
  std::wstring ItemListStatement(int showType, int tableId);
  // Lines matching an is_make condition (which must begin with a column of
  // the line), of one order when orderHeadId > 0. tableSelector 2 leaves the
  // history table out.
  // failed, when given, is set when a count could not be read (the result is
  // then what was counted before the failure).
  int CountItems(const std::wstring& condition, long long orderHeadId, bool allClasses, long long checkId,
                 int tableSelector, bool* failed = nullptr);
  int CountItemsInState(int showType);
  // One line by id while it is still unmade and listed on this screen; returns
  // the rows loaded into record (0: not found, the record is left alone).
  int LoadUnmadeDetail(std::wstring detailId, CDataOrderInfo* record);
  // The highest unmade line id above lastId, or lastId.
  int GetNewestItemId(int lastId);
  // Unmade lines from firstId on that could be combined with line (same dish,
  // eat type, unit and description), at most maxRows, appended to items.
  int FindSameItems(std::vector<CDataOrderDetail*>& items, int firstId, int maxRows, CDataOrderDetail line);
  // The condiment names of a main line, appended to names with one blank
  // between; returns the number of condiment lines.
  int GetCondimentNames(long detailId, std::wstring& names);
  // "name(unit)" or "name" of the line a condiment line belongs to; "" if none.
  std::wstring GetCondimentParentName(std::wstring detailId);
  // Average seconds from order to finish of the lines in the display window.
  int GetAverageMakeTime();

  // ---- order queries (DBManagerOrders.cpp) ----
  // Show types of the order view: 0 unfinished, 1 suspended, 2 done, 3 called
  // (orders with a row in ixo_call); 0-2 are also state indexes.
  //
  // A page of order heads of a show type, rows offset.. offset+count-1, loaded
  // into heads[0], heads[1], ... (each with tableType 1 current, 2 history,
  // vip_name, is_approved, ixo_notify). Never more rows than heads holds;
  // null entries are skipped. Show type 2 is ordered by completion, newest
  // first; the others by order_start_time, oldest first. Returns the number
  // of heads loaded, or -1 when the connection to the database is lost.
  int LoadOrders(int showType, int offset, int count, const std::vector<CDataOrderHead*>& heads);
  // As LoadOrders, narrowed to a check number: exact compares it (and asks
  // for one row whatever offset and count say), otherwise the text is a LIKE
  // pattern as the cook typed it ("1%" every check number beginning with 1,
  // "12" only 12). The text is bound, never part of the statement.
  int SearchOrders(std::wstring text, bool exact, int showType, int offset, int count,
                   const std::vector<CDataOrderHead*>& heads);
  // The number of orders of a show type (the view buttons' counters); 0 on
  // an error (reported).
  int CountOrders(int showType);
  // The statements these run (they ask UseHistory, as the loaders do). The
  // search statement has one '?' per half for the text; placeholders gets their number.
  std::wstring OrderPageStatement(int showType, int offset, int count);
  std::wstring OrderSearchStatement(bool exact, int showType, int offset, int count, int* placeholders = nullptr);
  std::wstring OrderCountStatement(int showType);

  // The lines of the order whose head is loaded in order->head, from the
  // table its tableType names. Ids are read with ParseId.
  enum class OrderLines {
    Loaded,          // lines appended (none after a reported statement error)
    LostConnection,  // the caller ends, as after LoadOrders' -1
    UnknownTable,    // tableType is neither 1 nor 2, or an id is no number: nothing loaded
  };
  OrderLines LoadOrderLines(CDataOrder* order);

  // The head of the order that holds line detailId (current or history
  // tables), loaded into head with the key tableType (1 current, 2 history).
  // When no table holds the line the head keeps what it held. Returns 0.
  int LoadOrderHeadByDetailId(CDataOrderInfo* head, int detailId);
  // This screen's lines of an order from table ("order_detail" or
  // "history_order_detail"), appended to order with their condiment texts
  // (condiment_priced, condiment_priced2). When every line is made and the
  // head is not stamped yet, stamps the head complete (code 1, lines left
  // alone) and sets its is_make to "1". Returns 0; -1 when the connection to
  // the database is lost.
  // Once none of the loaded lines is left to make here and the head is not
  // stamped complete yet, order->stationLines gets every station's main
  // lines too (see CDataOrder), and the stamp is written again only when
  // they, the head or this screen's lines changed.
  int LoadOrderDetails(long long orderHeadId, std::wstring table, CDataOrder* order, long long checkId);
  // The statement that reads every station's main lines of an order.
  static std::wstring StationLinesStatement(long long orderHeadId, const std::wstring& table, long long checkId);
  // A line is finished for a mode at these is_make codes: kitchen 1, 2 or
  // 4; pass 2; never in any other mode.
  static bool IsLineFinished(const std::wstring& isMake, int mode);
  // The order-details popup: head and lines from the current tables, or from
  // the history tables when the current head table has no such order.
  void FillOrderDialog(long orderHeadId, IOrderDialogFill* popup, long checkId);
  // table is "order_head" or "history_order_head"; returns what the popup's
  // FillHead returned, 0 after an error.
  int FillOrderDialogHead(long orderHeadId, std::wstring table, IOrderDialogFill* popup, long checkId);
  // table is "order_detail" or "history_order_detail"; returns what the
  // popup's FillItems returned, 0 after an error.
  int FillOrderDialogItems(long orderHeadId, std::wstring table, IOrderDialogFill* popup, long checkId);

  // ---- reference data and own tables (DBManagerRefData.cpp) ----
  // Creates ixo_call (with its notify column), reads the types of its
  // whole-number columns (CallColumnRange), drops the calls older than the
  // display window and adds ixo_time_true to both head tables where missing.
  // False when ixo_call could not be made ready (reported).
  bool PrepareTables();
  // The values a whole-number column of ixo_call holds, by its type as
  // PrepareTables read it; int(11) (the type this program creates) until
  // then, or for a column of another type.
  struct ColumnRange {
    long long min = -2147483648LL;
    long long max = 2147483647LL;
  };
  ColumnRange CallColumnRange(const std::wstring& column) const;
  // The range of a column type of the catalogue (DATA_TYPE "bigint",
  // COLUMN_TYPE "bigint(20) unsigned"); false for a type that is no whole
  // number.
  static bool ColumnRangeOf(const std::wstring& dataType, const std::wstring& columnType, ColumnRange& out);
  // Looks up the indexes of the POS tables that the statements need (a
  // look-up by start time, order time, order, condiment parent, id) and logs
  // one WARN per missing one with the statement that adds it. Changes
  // nothing. The number missing; -1 when the catalogue could not be read
  // (logged).
  int CheckIndexes();
  // Fills g_Macros and, from the macro PRINT_ITEM_TAG, g_PrintItemTag.
  bool LoadMacros();
  // Fills g_MenuItemNames (every item but those of item_type 4).
  bool LoadMenuItemNames();
  // Fills g_SecNames from the menu items that have a second name.
  bool LoadSecName();
  // Appends the condiment list ("Sugar x 1.0000,Salt") to out with every
  // piece in the second menu language where g_SecNames knows it.
  void TranslateCondiments(std::wstring list, std::wstring& out);
  // Fills info from print_devices; true also when no row matched (info is
  // then left as it was).
  bool LoadPrintDevice(PRINTERINFO* info, int deviceId);
  // Hand the print devices / the print classes to a settings page.
  void LoadPrintDevices(IGeneralSettingPage* page);
  void LoadPrintClasses(IGeneralSettingPage* page);
  // *out = is_quickservice of the first workstation row; left alone if none.
  bool GetQuickService(int* out);
  // g_strGuid and g_strMsgCountHost, read only while g_strGuid is empty.
  bool LoadWebReportSetting();
  // g_strVipHost, read only while it is empty.
  bool LoadVipSetting();

  // ---- state changes (DBManagerState.cpp) ----
  // Table selector of a change: 0 current then history table, 1 the current
  // table only, 2 the history table only (a row lives in one of the two).
  //
  // The overloads that take ids as text are for records read from the
  // database: an id that is not a whole number changes nothing, is logged and
  // answers false.

  // is_make of one dish line (code, not index); in the kitchen also its end_time.
  void UpdateDetailState(long detailId, int code, int tableSelector = 0);
  // One dish to a state index; back to waiting also puts its order head back.
  void SetItemState(long detailId, int index, long headId, long checkId, int tableSelector = 0);
  bool SetItemState(const std::wstring& detailId, int index, const std::wstring& headId,
                    const std::wstring& checkId, int tableSelector = 0);
  // The condiment lines of a dish to a state index.
  void SetCondimentsState(int index, long itemId, int tableSelector);
  bool SetCondimentsState(int index, const std::wstring& itemId, int tableSelector);
  // This screen's lines of an order (when updateLines) and its head to an
  // is_make code; code 1 marks the head made only when the order is complete.
  void SetOrderItemsState(long headId, int code, bool updateLines, long checkId, int tableSelector);
  // A whole order to a state index.
  void SetOrderState(long headId, long checkId, int index);
  bool SetOrderState(const std::wstring& headId, const std::wstring& checkId, int index);
  // True when every main line the kitchen has touched is done (over every
  // print class). False for an order id of 0 or less.
  bool IsOrderComplete(long headId, long checkId, int tableSelector);

  // ---- customer calls (DBManagerCalls.cpp) ----
  // A call is a row of ixo_call keyed by order_head_id, check_id and src (0
  // made by a kitchen screen, 1 by a pass screen or the TV board); notify is
  // 1 while it waits to be spoken, 0 or 2 once the TV board spoke it. Only
  // calls made after the display window's start are listed or spoken.
  //
  // Calls the order whose head is in order->head: a new row (true), or a row
  // of this screen that was spoken with notify 0 made pending again (false);
  // any other existing row is left alone (false). Ids that are not whole
  // numbers call nothing (logged, false).
  bool CallCustomer(const CDataOrder* order);
  // Removes this screen's call of an order.
  bool CancelCall(long long orderHeadId, long long checkId);
  // The display texts of the calls: check_name, else check_number (with
  // " / " and check_id when withCheckId). Sorted as texts, each once. A lost
  // connection is logged only (false, *lost set when given): the board waits
  // for the server.
  bool GetCallList(std::set<std::wstring>& out, bool withCheckId, bool* lost = nullptr);
  // Every pending call (notify 1): out[check_number] = (times, 0).
  bool GetPendingCalls(std::map<int, std::pair<int, int>>& out, int times);
  // notify of every call of these check numbers (the list is made from the
  // integers, never from text).
  bool SetCallNotify(const std::vector<int>& checkNumbers, int notify);
  // The orders of the board's left panel (head and a line not yet passed,
  // both tables), appended to out (owned by the caller) with tableType 1
  // current, 2 history. Returns the number appended, also after an error;
  // -1 when the connection to the database is lost (logged only; the
  // records appended before stay in out).
  int LoadPreparingOrders(std::vector<std::unique_ptr<CDataOrderDetail>>& out);

  // ---- SMS pick-up notices (DBManagerSms.cpp) ----
  // The notice request of an order (tableType 1 current tables, else
  // history): guid, username (the customer's phone), online_txid and
  // order_data {order_head_id, table_id, take_code}. Filled with empty texts
  // when the order has no row; false (logged, request untouched) when the
  // statement fails.
  bool BuildSmsNotifyRequest(int headId, int tableType, class JsonValue& request);
  // customer_order.ixo_notify = 1 and one more customer_order_notify.is_notify
  // with notify_time now. false when headId is no whole number or a statement
  // fails (logged; the second is not run after the first failed).
  bool MarkSmsNotified(std::wstring headId);

 public:
  // ---- members (connection, settings and state codes) ----
  int m_kitchenMode = 0;          // 0 kitchen, 1 pass, 2 TV call board
  std::wstring m_strKitchenList;  // print_class ids of this screen, "1,3"; empty: every class
  int m_nNameShow = 0;            // condiment names: 1 first name, 2 second, 3 both
  int m_nFoodPriority = 0;        // 1: rushed dishes first
  int m_nEndShow = 0;             // non-zero: always read history, every history head counts
  std::wstring m_strStartTime;    // start of the display window, "YYYY-MM-DD hh:mm:ss"
  int m_nCheckOpenDelay = 0;      // eat types held back: 2 type 0, 4 type 1, 8 type 2, 16 type 3
  int m_nDelayMinute = 0;         // length of the hold-back; 0 or less: none
  int m_nCheckShield = 0;         // eat types never shown, same bits

 private:
  // Condition parts shared by the statements.
  // "menu_item.print_class is not NULL" / "menu_item.print_class in(<ids>)".
  std::wstring PrintClassCondition() const;
  // " and menu_item.print_class is not NULL" / " and menu_item.print_class in (<ids>)".
  std::wstring PrintClassFilter() const;
  // m_strStartTime when it is a date-time text, else "" (logged), so that
  // nothing but a date-time is ever quoted into a statement.
  std::wstring StartTimeSql() const;
  // The head state condition of an order show type (3: the called orders),
  // the same for pages, searches and counts. prefix qualifies the id column.
  std::wstring OrderStateCondition(int showType, const wchar_t* headColumnPrefix) const;
  // The current half of a page statement, after the history half and
  // "union all" when withHistory; where is the heads' own condition.
  std::wstring OrderPageHalves(const std::wstring& where, bool withHistory) const;
  // Runs one statement of the order-details popup and hands its rows to
  // popup->*fill; 0 when the statement fails (reported).
  int FillOrderDialogPart(const std::wstring& sql, IOrderDialogFill* popup, int (IOrderDialogFill::*fill)(CRecordset&));

  // The error forms of the statements. Each shows what its name says.
  // Reporting: the exception's own box, then the statement text in a box.
  void ReportFailure(const CException& e, const std::wstring& sql) const;
  // Reporting, then the statement text logged at ERROR.
  void ReportFailureAndLog(const CException& e, const std::wstring& sql) const;
  // The exception's own box only.
  void ReportExceptionOnly(const CException& e) const;
  // Lost connection: true (the caller returns -1) when the connection is
  // gone, logged only; else the error text through ShowMessage, the
  // statement text in a second box and false.
  bool ReportLostConnection(const CDBException& e, const std::wstring& sql) const;
  // True (logged only) when the error means the connection is gone; false,
  // with nothing shown, for any other error.
  bool NoteLostConnection(const CDBException& e) const;
  // Silent: callers catch and return their failure value; it only logs.
  void NoteSilentFailure(const char* where, const CException& e) const;

  std::wstring m_strLastReconnectError;  // logged once while it repeats
  // The head's is_make and the lines of each order at its last line load,
  // so that the completion stamp is written once for each state.
  static constexpr size_t kLoadedOrderLinesKept = 4096;
  std::map<std::pair<long long, long long>, std::wstring> m_loadedOrderLines;
  // Whole-number columns of ixo_call by name, as PrepareTables found them.
  std::map<std::wstring, ColumnRange> m_callColumns;
  FailureSink m_failureSink;             // empty: the error forms' boxes
  mutable bool m_lostConnection = false;
  mutable int m_failures = 0;
};
