// The order view's dialogs and the report list in real windows under X:
// the report list's columns, colours, alternating rows and its sort by a
// click on the header; the order details dialog filled from the test
// database; the item popup's buttons per dish state; the combine dialog's
// candidates from the database and the group it hands over; the item detail
// panel's fields and posted reports; texts from the English language file.
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/datetime.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brenvolt/core/DBManager.h"
#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/core/Settings.h"
#include "brenvolt/ui/DlgCombine.h"
#include "brenvolt/ui/DlgItemDetail.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "brenvolt/ui/DlgItemFunction.h"
#include "brenvolt/ui/DlgOrderDetails.h"
#include "brenvolt/ui/ReportListCtrl.h"
#include "brenvolt/ui/UiGlobals.h"
#include "platform/Text.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;

void PrintTo(const wxColour& c, std::ostream* os) {
  *os << "RGB(" << int(c.Red()) << "," << int(c.Green()) << "," << int(c.Blue()) << ")";
}

namespace {

TARVOLIN_USE_WX_APP();
using testsupport::PumpFor;
using testsupport::PumpUntil;

std::string N(const wxString& s) { return s.ToStdString(wxConvUTF8); }
std::string N(const std::wstring& s) { return text::ToUtf8(s); }

// ---------------------------------------------------------------- helpers

void Click(wxWindow* w, wxPoint at = wxDefaultPosition) {
  ASSERT_TRUE(PumpUntil([&] { return w->IsShownOnScreen(); }, 5000));
  wxUIActionSimulator sim;
  if (at == wxDefaultPosition) at = wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
  sim.MouseMove(w->GetScreenPosition() + at);
  PumpFor(40);
  sim.MouseClick();
  PumpFor(120);
}

// The window's pixels as the X server has them.
wxImage Grab(wxWindow* w) {
  const wxSize size = w->GetClientSize();
  wxBitmap bmp(size.x, size.y, 24);
  {
    wxMemoryDC mem(bmp);
    wxClientDC window(w);
    mem.Blit(0, 0, size.x, size.y, &window, 0, 0);
  }
  return bmp.ConvertToImage();
}

wxColour Pixel(const wxImage& img, int x, int y) { return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); }

void Screenshot(wxWindow* w, const std::string& name) {
  PumpFor(150);
  const fs::path file = testsupport::ArtifactDir() / name;
  EXPECT_TRUE(Grab(w).SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG)) << file;
}

// Runs dlg modally; inside runs once it shows. A dialog still open after
// 20 s is ended with -1, so a failing test never hangs.
int RunModal(wxDialog& dlg, const std::function<void()>& inside) {
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ADD_FAILURE() << "dialog still open after 20 s";
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<wxDialog*>(w);
      if (d && d->IsModal()) d->EndModal(-1);
    }
  });
  guard.StartOnce(20000);
  dlg.CallAfter([&] {
    PumpUntil([&] { return dlg.IsShownOnScreen(); }, 5000);
    PumpFor(100);
    inside();
  });
  return dlg.ShowModal();
}

template <class T>
T* FindTopLevel() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* t = dynamic_cast<T*>(w); t && t->IsShown()) return t;
  }
  return nullptr;
}

// What the dialogs tell the main window, and the database behind them.
class FakeHost : public IDishDialogHost, public kitchen::IDishCardSource {
 public:
  explicit FakeHost(CDBManager* db = nullptr) : db_(db) {}
  kitchen::IDishCardSource& DishCardSource() override { return *this; }
  int GetMode() const override { return mode; }
  int GetNameShow() const override { return 1; }
  bool IsItemIdShown() const override { return false; }
  std::wstring GetCondimentNames(long id) override {
    std::wstring names;
    if (db_) db_->GetCondimentNames(id, names);
    return names;
  }
  std::wstring GetCondimentParentName(const std::wstring& id) override {
    return db_ ? db_->GetCondimentParentName(id) : std::wstring();
  }
  std::wstring TranslateCondiments(const std::wstring& d) override { return d; }
  std::wstring GetText(unsigned id) override { return g_Language.GetString(id); }

  void OnItemDone(const CDataOrderDetail& r) override { Note("done", r); }
  void OnItemSuspend(const CDataOrderDetail& r) override { Note("suspend", r); }
  void OnItemRestore(const CDataOrderDetail& r) override { Note("restore", r); }
  void OnItemRequeue(const CDataOrderDetail& r) override { Note("requeue", r); }
  void Reprint(const CDataOrderInfo& r) override { Note("reprint", r); }
  void OnShowOrder(const CDataOrderDetail& r) override { Note("order", r); }
  void CombineItems(const kitchen::CombineGroup& g) override {
    reports.push_back("combine");
    groups.push_back(g);
  }
  std::wstring GetCombineIds() const override { return combineIds; }
  int FindSameItems(std::vector<CDataOrderDetail*>& items, int firstId, int maxRows, CDataOrderDetail line) override {
    return db_ ? db_->FindSameItems(items, firstId, maxRows, line) : 0;
  }

  std::vector<std::string> reports;  // "done 101", ...
  std::vector<kitchen::CombineGroup> groups;
  std::wstring combineIds;
  int mode = 0;

 private:
  void Note(const char* what, const CDataOrderInfo& r) {
    reports.push_back(std::string(what) + " " + N(r.FieldOrEmpty(L"order_detail_id")));
  }
  CDBManager* db_;
};

// One dish line as the main window's records carry it.
CDataOrderDetail Dish(const wchar_t* id, const wchar_t* quantity = L"1") {
  CDataOrderDetail d;
  d.GetField(L"order_detail_id") = id;
  d.GetField(L"order_head_id") = L"42";
  d.GetField(L"check_id") = L"1";
  d.GetField(L"menu_item_id") = L"1";
  d.GetField(L"menu_item_name") = L"Noodles";
  d.GetField(L"quantity") = quantity;
  d.GetField(L"unit") = L"bowl";
  d.GetField(L"description") = L"mild";
  d.GetField(L"remark") = L"no onion";
  d.GetField(L"eat_type") = L"1";
  d.GetField(L"order_employee_name") = L"Li";
  d.GetField(L"pos_name") = L"POS-2";
  d.GetField(L"order_time") = L"2024-06-16 12:00:00";
  d.GetField(L"check_number") = L"1042";
  d.GetField(L"check_name") = L"A17";
  d.GetField(L"table_name") = L"T4";
  d.GetField(L"customer_num") = L"3";
  return d;
}

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"res", "Icon", "Languages"}) {
      const fs::path src = testsupport::SourceDir() / folder;
      if (fs::exists(src)) fs::create_directory_symlink(src, dir_.path() / folder);
    }
    testsupport::WriteFile(dir_.path() / "config.ini", "[POS]\nLANGUAGE=English\n");
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    g_Language.Reset();
    g_Language.LoadLanguage();
    g_bSingleSelect = false;
    CDlgItemDetailNew2::Gate().Reset();
  }
  void TearDown() override {
    if (frame_) frame_->Destroy();
    PumpFor(50);
    cwd_.reset();
  }

  // A plain top-level window to put a control in.
  wxFrame* Frame(const wxSize& size) {
    frame_ = new wxFrame(nullptr, wxID_ANY, "test", wxPoint(10, 10), size);
    return frame_;
  }

  // The schema, the order 42 (two checks), an order only in the history
  // tables and the waiting noodles of order 50 for the combine dialog.
  void SeedDatabase() {
    testdb::ResetDatabase();
    testdb::Exec(
        "ALTER TABLE order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL, ADD COLUMN pos_name VARCHAR(64);\n"
        "ALTER TABLE history_order_head ADD COLUMN ixo_time_true DATETIME DEFAULT NULL;\n"
        "INSERT INTO menu_item (item_id, item_name1, item_name2, item_type, print_class) VALUES"
        " (1, 'Noodles', 'Mian', 0, 1), (2, 'Rice', '', 0, 1), (4, 'Egg', '', 3, 1), (5, 'Salt', '', 3, 1);\n"
        "INSERT INTO order_head (order_head_id, check_id, check_number, check_name, table_name, customer_num,"
        " eat_type, order_start_time, ixo_time_true, remark, open_employee_name, pos_name) VALUES"
        " (42, 1, '1042', 'A17', 'T4', 3, 1, '2024-06-16 12:00:00', '2024-06-16 12:20:00', 'no onion', 'Li', 'POS-2'),"
        " (42, 2, '1042', 'B2', 'T4', 1, 0, '2024-06-16 12:05:00', NULL, NULL, 'Wang', 'POS-2'),"
        " (50, 1, '1050', NULL, 'T9', 2, 1, NOW() - INTERVAL 30 MINUTE, NULL, NULL, 'Li', 'POS-1');\n"
        "INSERT INTO order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name, quantity,"
        " unit, description, order_time, eat_type, is_return_item, is_make, condiment_belong_item) VALUES"
        " (101, 42, 1, 1, 'Noodles', 2, 'bowl', 'mild', '2024-06-16 12:00:00', 1, 0, NULL, 0),"
        " (102, 42, 1, 2, 'Rice', 1.5, 'bowl', NULL, '2024-06-16 12:00:00', 1, 0, 1, 0),"
        " (103, 42, 1, 1, 'Noodles', 1, 'bowl', NULL, '2024-06-16 12:00:00', 1, 1, 1, 0),"
        " (104, 42, 1, 0, 'Service', 1, NULL, NULL, '2024-06-16 12:00:00', 1, 0, NULL, 0),"
        " (105, 42, 2, 2, 'Rice', 1, 'bowl', NULL, '2024-06-16 12:05:00', 0, 0, NULL, 0),"
        " (106, 42, 1, 2, 'Rice', 1, 'bowl', NULL, '2024-06-16 12:00:00', 1, 0, 5, 0),"
        " (201, 50, 1, 1, 'Noodles', 1, NULL, NULL, NOW() - INTERVAL 20 MINUTE, 1, 0, NULL, 0),"
        " (202, 50, 1, 4, 'Egg', 1, NULL, NULL, NOW() - INTERVAL 20 MINUTE, 1, 0, NULL, 201),"
        " (203, 50, 1, 1, 'Noodles', 2, NULL, NULL, NOW() - INTERVAL 19 MINUTE, 1, 0, NULL, 0),"
        " (204, 50, 1, 4, 'Egg', 1, NULL, NULL, NOW() - INTERVAL 19 MINUTE, 1, 0, NULL, 203),"
        " (205, 50, 1, 1, 'Noodles', 1, NULL, NULL, NOW() - INTERVAL 18 MINUTE, 1, 0, NULL, 0),"
        " (206, 50, 1, 5, 'Salt', 1, NULL, NULL, NOW() - INTERVAL 18 MINUTE, 1, 0, NULL, 205),"
        " (207, 50, 1, 1, 'Noodles', 1, NULL, NULL, NOW() - INTERVAL 17 MINUTE, 1, 0, NULL, 0),"
        " (208, 50, 1, 4, 'Egg', 1, NULL, NULL, NOW() - INTERVAL 17 MINUTE, 1, 0, NULL, 207),"
        " (210, 50, 1, 1, 'Noodles', 3, NULL, NULL, NOW() - INTERVAL 16 MINUTE, 1, 0, NULL, 0),"
        " (211, 50, 1, 4, 'Egg', 1, NULL, NULL, NOW() - INTERVAL 16 MINUTE, 1, 0, NULL, 210);\n"
        "INSERT INTO history_order_head (order_head_id, check_id, check_number, customer_num, eat_type,"
        " order_start_time, open_employee_name) VALUES (77, 1, '1077', 2, 3, '2024-06-15 18:30:00', 'Zhao');\n"
        "INSERT INTO history_order_detail (order_detail_id, order_head_id, check_id, menu_item_id, menu_item_name,"
        " quantity, unit, order_time, eat_type, is_make) VALUES"
        " (701, 77, 1, 2, 'Rice', 4, 'box', '2024-06-15 18:30:00', 3, 2)");
    ASSERT_TRUE(db_.Connect(false));
    db_.LoadDayStart();
  }

  CDlgOrder::FillFunction Filler() {
    return [this](long headId, IOrderDialogFill* dlg, long checkId) { db_.FillOrderDialog(headId, dlg, checkId); };
  }

  testsupport::TempDir dir_{"ui_dialogs"};
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  testsupport::RecordingNotifier messages_;
  CDBManager db_;
  wxFrame* frame_ = nullptr;
};

// ---------------------------------------------------------------- report list

std::vector<std::string> Column(wxListCtrl* list, int column) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(N(list->GetItemText(i, column)));
  return out;
}

void FillRows(CListCtrlEx* list, const std::vector<std::vector<const char*>>& rows) {
  list->DeleteAllItems();
  for (size_t r = 0; r < rows.size(); ++r) {
    const long item = list->InsertItem(static_cast<long>(r), wxString::FromUTF8(rows[r][0]));
    for (size_t c = 1; c < rows[r].size(); ++c) list->SetItem(item, static_cast<int>(c), wxString::FromUTF8(rows[r][c]));
    list->SetItemData(item, static_cast<long>(100 + r));
  }
}

TEST_F(DialogsTest, ReportListDrawsItsColoursAndSortsByAHeaderClick) {
  wxFrame* frame = Frame(wxSize(560, 320));
  auto* list = new CListCtrlEx(frame, wxID_ANY, wxPoint(0, 0), wxSize(540, 280));
  list->InsertColumn(0, "Qty", wxLIST_FORMAT_LEFT, 120);
  list->InsertColumn(1, "Time", wxLIST_FORMAT_LEFT, 150);
  list->InsertColumn(2, "Dish", wxLIST_FORMAT_LEFT, 200);
  FillRows(list, {{"9", "10:05", "banana"}, {"10", "09:50", "apple"}, {"2", "10:00", "Cherry"}, {"7", "10:01", "date"}});
  ASSERT_NE(list->RowsWindow(), nullptr) << "the rows are not drawn by the control";
  ASSERT_NE(list->HeaderWindow(), nullptr);

  const wxColour even(250, 250, 210), odd(210, 230, 250), green(0, 160, 0), red(220, 0, 0), blue(0, 0, 200),
      maroon(128, 0, 0);
  list->SetUseSelectionState(true);
  list->SetAlternateRows(true, even, odd);
  list->SetColumnBackground(2, green);
  list->SetCellBackground(1, 0, red);
  list->SetColumnTextColour(0, maroon);
  list->SetCellTextColour(0, 1, blue);
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen(); }, 5000));
  PumpFor(200);

  EXPECT_EQ(list->GetColumnCount(), 3);
  // What each cell is drawn with: row colours alternate under each cell, a
  // column's override covers them, a cell's override covers both; text
  // colours likewise.
  struct Look {
    long item;
    int column;
    wxColour background, text;
  } looks[] = {
      {0, 0, even, maroon}, {0, 1, even, blue},  {0, 2, green, *wxBLACK}, {1, 0, red, maroon},
      {1, 1, odd, *wxBLACK}, {2, 1, even, *wxBLACK}, {3, 1, odd, *wxBLACK},
  };
  const wxImage shown = Grab(list->RowsWindow());
  const wxPoint origin = list->RowsWindow()->GetPosition();
  for (const Look& l : looks) {
    SCOPED_TRACE(testing::Message() << "item " << l.item << " column " << l.column);
    const CListCtrlEx::CellLook look = list->LookOf(l.item, l.column);
    EXPECT_TRUE(look.fill);
    EXPECT_EQ(look.background, l.background);
    EXPECT_EQ(look.text, l.text);
    // On the screen: a corner of the cell, away from its centred text.
    wxRect cell;
    ASSERT_TRUE(list->GetSubItemRect(l.item, l.column, cell, wxLIST_RECT_LABEL));
    cell.Offset(-origin);
    EXPECT_EQ(Pixel(shown, cell.x + 3, cell.y + 2), l.background);
  }
  // The header: plain light grey with its titles.
  const wxImage header = Grab(list->HeaderWindow());
  EXPECT_EQ(Pixel(header, 2, 2), wxColour(235, 235, 235));
  Screenshot(frame, "report_list_colours.png");

  // Without the selection state only the text colours apply: the rows
  // show the list's background.
  list->SetUseSelectionState(false);
  EXPECT_FALSE(list->LookOf(1, 0).fill);
  EXPECT_EQ(list->LookOf(1, 0).text, maroon);
  list->SetUseSelectionState(true);

  // A click on the header sorts by that column; the rows move whole (their
  // other texts and data go with them) and the colours stay behind.
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // the "9" row
  auto clickHeader = [&](int column) {
    int x = 0;
    for (int c = 0; c < column; ++c) x += list->GetColumnWidth(c);
    Click(list->HeaderWindow(), wxPoint(x + list->GetColumnWidth(column) / 2, list->HeaderWindow()->GetSize().y / 2));
  };
  clickHeader(0);
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"2", "7", "9", "10"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"Cherry", "date", "banana", "apple"}));
  EXPECT_EQ(list->GetItemData(0), 102u);
  EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 2);
  EXPECT_FALSE(list->HasColourOverrides());
  EXPECT_EQ(list->LookOf(1, 0).background, odd);
  clickHeader(0);
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"10", "9", "7", "2"}));
  clickHeader(1);
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"09:50", "10:00", "10:01", "10:05"}));
  EXPECT_TRUE(list->IsSortAscending());
  clickHeader(2);
  // The locale's order, not code units (where the capital would come first).
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"apple", "banana", "Cherry", "date"}));

  // More columns of one kind, through the control's sort.
  struct Case {
    const char* name;
    std::vector<const char*> texts;
    std::vector<std::string> ascending;
  } cases[] = {
      {"numbers of any width", {"100", "20", "3"}, {"3", "20", "100"}},
      {"an empty text sorts as the number 0", {"", "3", "1"}, {"", "1", "3"}},
      {"times by hour then minute", {"23:59", "00:00", "12:30"}, {"00:00", "12:30", "23:59"}},
      {"texts with blanks", {"b c", "a c", "a b"}, {"a b", "a c", "b c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<const char*>> rows;
    for (const char* t : c.texts) rows.push_back({"x", "y", t});
    FillRows(list, rows);
    list->SortByColumn(0);  // another column first, so that column 2 starts ascending
    list->SortByColumn(2);
    EXPECT_EQ(Column(list, 2), c.ascending);
  }
  // Texts of mixed kinds compare by the first text's kind, which is no
  // consistent order: the sort still ends and keeps every row.
  FillRows(list, {{"a", "", "10"}, {"b", "", "abc"}, {"c", "", "9"}, {"d", "", "x"}, {"e", "", "09:00"}, {"f", "", ""}});
  list->SortByColumn(2);
  std::vector<std::string> kept = Column(list, 0);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// ---------------------------------------------------------------- order details

TEST_F(DialogsTest, OrderDetailsShowASeededOrder) {
  SeedDatabase();
  CDataOrderDetail line = Dish(L"101");
  CDlgOrder dlg(nullptr, line, Filler());
  dlg.Show();
  ASSERT_TRUE(PumpUntil([&] { return dlg.IsShownOnScreen(); }, 5000));
  EXPECT_EQ(messages_.count(), 0u);

  // The head of check 1 of order 42, in English.
  const std::map<int, std::string> values = {
      {CDlgOrder::ID_SERIAL, "00042/1"},        {CDlgOrder::ID_NUMBER, "1042/1"},
      {CDlgOrder::ID_GUESTS, "3"},               {CDlgOrder::ID_EAT_TYPE, "Takeaway"},
      {CDlgOrder::ID_EMPLOYEE, "Li"},            {CDlgOrder::ID_ORDER_TIME, "06-16 12:00:00"},
      {CDlgOrder::ID_FINISH_TIME, "06-16 12:20:00"}, {CDlgOrder::ID_TERMINAL, "POS-2"},
      {CDlgOrder::ID_REMARK, "no onion"},        {CDlgOrder::ID_CHECK_NAME, "A17"},
  };
  for (const auto& [id, text] : values) EXPECT_EQ(N(dlg.LabelText(id)), text) << "label " << id;
  EXPECT_EQ(N(dlg.LabelText(1045)), "Serial No.:");
  EXPECT_EQ(N(dlg.LabelText(1034)), "Customers:");
  EXPECT_EQ(N(dlg.CloseButton()->GetLabel()), "Close");

  // Its lines: real menu items of check 1 only, by id; a returned line says
  // so whatever its state.
  wxListCtrl* list = dlg.Lines();
  ASSERT_EQ(list->GetColumnCount(), 5);
  std::vector<std::string> titles;
  for (int c = 0; c < 5; ++c) {
    wxListItem info;
    info.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, info);
    titles.push_back(N(info.GetText()));
    EXPECT_EQ(list->GetColumnWidth(c), 50) << "default width of column " << c;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Qty", "Size:", "Dish", "Condiment", "Progress"}));
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"2", "1.50", "1", "1"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"Noodles", "Rice", "Noodles", "Rice"}));
  EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"mild", "", "", ""}));
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"Kitchen Queue", "Made", "Returned", "Cannot Make"}));
  for (int c = 0; c < 5; ++c) list->SetColumnWidth(c, c == 2 ? 200 : 140);
  dlg.Layout();
  Screenshot(&dlg, "order_details.png");

  // Dragging a divider keeps every column's width for the next time.
  wxWindow* header = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (static_cast<const void*>(child) == static_cast<const void*>(list->m_headerWin)) header = child;
  ASSERT_NE(header, nullptr);
  {
    wxUIActionSimulator sim;
    const wxPoint divider = header->GetScreenPosition() + wxPoint(140 - 1, header->GetSize().y / 2);
    sim.MouseMove(divider);
    PumpFor(60);
    sim.MouseDown();
    PumpFor(60);
    for (int dx = 10; dx <= 40; dx += 10) {
      sim.MouseMove(divider + wxPoint(dx, 0));
      PumpFor(30);
    }
    sim.MouseUp();
  }
  ASSERT_TRUE(PumpUntil([&] { return settings::ReadColumnWidth(4) == 140; }, 3000)) << "no widths written";
  const int dragged = settings::ReadColumnWidth(0);
  EXPECT_GT(dragged, 160);
  EXPECT_EQ(settings::ReadColumnWidth(2), 200);
  dlg.Hide();

  CDlgOrder again(nullptr, line, Filler());
  EXPECT_EQ(again.Lines()->GetColumnWidth(0), dragged);
  EXPECT_EQ(again.Lines()->GetColumnWidth(2), 200);
}

TEST_F(DialogsTest, OrderDetailsOfHistoryAndMissingOrders) {
  SeedDatabase();
  // Only the history tables hold order 77.
  CDataOrderDetail history;
  history.GetField(L"order_head_id") = L"77";
  history.GetField(L"check_id") = L"1";
  CDlgOrder old(nullptr, history, Filler());
  EXPECT_EQ(N(old.LabelText(CDlgOrder::ID_NUMBER)), "1077/1");
  EXPECT_EQ(N(old.LabelText(CDlgOrder::ID_EAT_TYPE)), "Collect");
  EXPECT_EQ(N(old.LabelText(CDlgOrder::ID_FINISH_TIME)), "");
  EXPECT_EQ(Column(old.Lines(), 2), (std::vector<std::string>{"Rice"}));
  EXPECT_EQ(Column(old.Lines(), 4), (std::vector<std::string>{"Served"}));

  // No such order: every label stays empty, also the guest count.
  CDataOrderDetail none;
  none.GetField(L"order_head_id") = L"999";
  none.GetField(L"check_id") = L"1";
  CDlgOrder missing(nullptr, none, Filler());
  for (int id : {CDlgOrder::ID_SERIAL, CDlgOrder::ID_GUESTS, CDlgOrder::ID_EAT_TYPE, CDlgOrder::ID_REMARK})
    EXPECT_EQ(N(missing.LabelText(id)), "") << "label " << id;
  EXPECT_EQ(missing.Lines()->GetItemCount(), 0);
  EXPECT_EQ(messages_.count(), 0u);

  // Progress texts beyond the table are empty; an empty state is waiting.
  struct Case {
    const wchar_t* make;
    const wchar_t* returned;
    const char* progress;
  } cases[] = {{L"", L"0", "Kitchen Queue"}, {L"3", L"0", "Kitchen Queue"}, {L"4", L"0", "Made"},
               {L"6", L"0", ""},             {L"-1", L"0", ""},            {L"0", L"1", "Returned"}};
  for (const Case& c : cases) {
    CDataOrderInfo l;
    l.GetField(L"is_make") = c.make;
    l.GetField(L"is_return_item") = c.returned;
    EXPECT_EQ(N(CDlgOrder::ProgressText(l)), c.progress) << N(std::wstring(c.make));
  }
  EXPECT_EQ(N(CDlgOrder::EatTypeText(4)), "");
  EXPECT_EQ(N(CDlgOrder::SerialText(L"123456", 2)), "123456/2");
  EXPECT_EQ(N(CDlgOrder::ShortTime(L"12:00")), "12:00");
}

// A zero the POS stored inside a text: the dialog's labels and cells, and
// the popup's head, hold the whole text without it (the toolkit would end a
// label at the zero).
TEST_F(DialogsTest, OrderDetailsAndThePopupKeepPosTextsWholePastAZero) {
  SeedDatabase();
  testdb::Exec(
      "UPDATE order_head SET check_number=CONCAT('10',CHAR(0),'42'), remark=CONCAT('no',CHAR(0),' onion'),"
      " open_employee_name=CONCAT('L',CHAR(0),'i') WHERE order_head_id=42 AND check_id=1;\n"
      "UPDATE order_detail SET menu_item_name=CONCAT('Nood',CHAR(0),'les'), unit=CONCAT('bo',CHAR(0),'wl'),"
      " description=CONCAT('mi',CHAR(0),'ld') WHERE order_detail_id=101");
  CDlgOrder dlg(nullptr, Dish(L"101"), Filler());
  EXPECT_EQ(dlg.LabelText(CDlgOrder::ID_NUMBER), wxString(L"1042/1"));
  EXPECT_EQ(dlg.LabelText(CDlgOrder::ID_REMARK), wxString(L"no onion"));
  EXPECT_EQ(dlg.LabelText(CDlgOrder::ID_EMPLOYEE), wxString(L"Li"));
  ASSERT_GE(dlg.Lines()->GetItemCount(), 1);
  EXPECT_EQ(dlg.Lines()->GetItemText(0, 1), wxString(L"bowl"));
  EXPECT_EQ(dlg.Lines()->GetItemText(0, 2), wxString(L"Noodles"));
  EXPECT_EQ(dlg.Lines()->GetItemText(0, 3), wxString(L"mild"));
  EXPECT_EQ(messages_.count(), 0u);

  FakeHost host;
  CDataOrderDetail dish = Dish(L"101");
  dish.GetField(L"check_number") = std::wstring(L"10\0" L"42", 5);
  CDlgOrderFunction popup(nullptr, host, dish, 0);
  EXPECT_EQ(text::Drawable(popup.HeadTexts()[1]), L"1042/1");
}

// ---------------------------------------------------------------- item popup

std::vector<int> Visible(CDlgOrderFunction& p) { return p.VisibleButtons(); }

TEST_F(DialogsTest, ItemPopupShowsTheButtonsOfTheDishState) {
  using P = CDlgOrderFunction;
  FakeHost host;
  struct Case {
    const char* name;
    int state, mode;
    const wchar_t* hasSame;
    const wchar_t* combineNum;
    std::vector<int> visible;  // top to bottom
  } cases[] = {
      {"waiting with equal dishes", 0, 0, L"yes", L"", {P::ID_COMBINE, P::ID_SUSPEND, P::ID_CANNOT_MAKE, P::ID_CLOSE, P::ID_DONE}},
      {"waiting alone", 0, 0, L"", L"1", {P::ID_SUSPEND, P::ID_CANNOT_MAKE, P::ID_CLOSE, P::ID_DONE}},
      {"a combine group's lead", 0, 0, L"", L"2", {P::ID_COMBINE, P::ID_CLOSE, P::ID_DONE}},
      {"the pass screen", 0, 1, L"yes", L"", {P::ID_SUSPEND, P::ID_CLOSE, P::ID_DONE}},
      {"suspended", 1, 0, L"", L"", {P::ID_COMBINE, P::ID_SUSPEND, P::ID_CANNOT_MAKE}},
      {"done", 2, 0, L"yes", L"", {P::ID_CLOSE, P::ID_REPRINT, P::ID_DONE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.mode = c.mode;
    CDataOrderDetail dish = Dish(L"101");
    dish.GetField(L"has_same") = c.hasSame;
    dish.GetField(L"CombineNum") = c.combineNum;
    CDlgOrderFunction popup(nullptr, host, dish, c.state);
    EXPECT_EQ(popup.GetShowState(), c.state);
    EXPECT_EQ(Visible(popup), c.visible);
    // One column 40 pixels right of the preview, 64 pixels a slot.
    const wxRect preview = popup.Preview()->GetRect();
    EXPECT_EQ(preview.GetPosition(), wxPoint(20, 20));
    for (size_t i = 0; i < c.visible.size(); ++i) {
      const wxRect r = popup.Button(c.visible[i])->GetRect();
      EXPECT_EQ(r, wxRect(preview.GetRight() + 1 + 40, 20 + static_cast<int>(i) * 64, 150, 50)) << c.visible[i];
      EXPECT_LE(r.GetBottom(), popup.GetClientSize().y) << "button " << c.visible[i] << " outside the window";
    }
  }
  host.mode = 0;
  // English captions; the title is empty in English.
  CDlgOrderFunction waiting(nullptr, host, Dish(L"101"), 0);
  EXPECT_EQ(N(waiting.Button(P::ID_DONE)->GetLabel()), "Done Enter");
  EXPECT_EQ(N(waiting.Button(P::ID_SUSPEND)->GetLabel()), "Suspend F2");
  EXPECT_EQ(N(waiting.Button(P::ID_CANNOT_MAKE)->GetLabel()), "Cannot Make F3");
  EXPECT_EQ(N(waiting.Button(P::ID_CLOSE)->GetLabel()), "Close F4");
  EXPECT_EQ(N(waiting.GetTitle()), "");
  EXPECT_EQ(N(waiting.HeadTexts()[0]), "Takeaway");
  EXPECT_EQ(N(waiting.HeadTexts()[1]), "1042/1");
  CDlgOrderFunction suspended(nullptr, host, Dish(L"101"), 1);
  EXPECT_EQ(N(suspended.Button(P::ID_COMBINE)->GetLabel()), "Resume F2");
  EXPECT_EQ(N(suspended.Button(P::ID_CANNOT_MAKE)->GetLabel()), "Close F4");
  CDlgOrderFunction done(nullptr, host, Dish(L"101"), 2);
  EXPECT_EQ(N(done.Button(P::ID_DONE)->GetLabel()), "Undo Done Enter");
  EXPECT_EQ(N(done.Button(P::ID_REPRINT)->GetLabel()), "Reprint F6");

  // A state the popup does not know is reported and changes nothing.
  done.ResetShowState(7);
  ASSERT_EQ(messages_.count(), 1u);
  EXPECT_EQ(N(messages_.messages()[0].text), "Unknown Show Type in ResetShowState");
  EXPECT_EQ(done.GetShowState(), 2);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(DialogsTest, ItemPopupButtonsReportTheChosenAction) {
  using P = CDlgOrderFunction;
  FakeHost host;
  struct Case {
    int state;
    int button;
    const char* report;  // "" for none
  } cases[] = {
      {0, P::ID_DONE, "done 101"},       {0, P::ID_SUSPEND, "suspend 101"}, {0, P::ID_CANNOT_MAKE, "requeue 101"},
      {0, P::ID_CLOSE, ""},              {1, P::ID_COMBINE, "restore 101"}, {1, P::ID_SUSPEND, "requeue 101"},
      {1, P::ID_CANNOT_MAKE, ""},        {2, P::ID_DONE, "restore 101"},    {2, P::ID_REPRINT, "reprint 101"},
      {2, P::ID_CLOSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " button " << c.button);
    host.reports.clear();
    CDataOrderDetail dish = Dish(L"101");
    dish.GetField(L"has_same") = L"yes";
    CDlgOrderFunction popup(nullptr, host, dish, c.state);
    const int result = RunModal(popup, [&] { Click(popup.Button(c.button)); });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(host.reports, c.report[0] ? std::vector<std::string>{c.report} : std::vector<std::string>{});
  }

  // Keys: Enter is Done while the dish waits, F2 suspends it; F2 restores a
  // done dish.
  struct Key {
    int state, key;
    const char* report;
  } keys[] = {{0, WXK_RETURN, "done 101"}, {0, WXK_F2, "suspend 101"}, {2, WXK_F2, "restore 101"}, {1, WXK_F2, "restore 101"}};
  for (const Key& k : keys) {
    SCOPED_TRACE(testing::Message() << "state " << k.state << " key " << k.key);
    host.reports.clear();
    CDlgOrderFunction popup(nullptr, host, Dish(L"101"), k.state);
    const int result = RunModal(popup, [&] {
      popup.Raise();
      popup.SetFocus();
      PumpFor(50);
      wxUIActionSimulator().Char(k.key);
      PumpUntil([&] { return !popup.IsModal() || !host.reports.empty(); }, 2000);
      if (popup.IsModal() && host.reports.empty()) {
        // No keyboard focus without a window manager: the dialog's own handler.
        popup.HandleKey(k.key);
      }
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(host.reports, std::vector<std::string>{k.report});
  }
}

// ---------------------------------------------------------------- combine dialog

TEST_F(DialogsTest, CombineDialogOffersTheEqualDishesAndHandsOverTheGroup) {
  SeedDatabase();
  FakeHost host(&db_);
  // 207 already belongs to a combine group, the base line to none.
  host.combineIds = L",207,209";
  CDataOrderDetail base = Dish(L"201");
  base.GetField(L"order_head_id") = L"50";
  base.GetField(L"unit") = L"";
  base.GetField(L"description") = L"";
  base.GetField(L"has_same") = L"yes";

  CDlgCombine dlg(nullptr, host, base);
  EXPECT_EQ(N(dlg.GetTitle()), "Select Combine");
  EXPECT_EQ(N(dlg.OkButton()->GetLabel()), "Done Enter");
  EXPECT_EQ(N(dlg.CancelButton()->GetLabel()), "Close F4");
  // 5/6 of the 1920 x 1080 screen: four columns and two rows of cards.
  EXPECT_EQ(dlg.GetClientSize(), wxSize(1600, 900));
  EXPECT_EQ(dlg.GetColumns(), 4);
  EXPECT_EQ(dlg.GetRows(), 2);
  ASSERT_EQ(dlg.Cards().size(), 8u);
  EXPECT_EQ(dlg.OkButton()->GetRect(), wxRect(640, 780, 160, 60));
  EXPECT_EQ(dlg.CancelButton()->GetRect(), wxRect(820, 780, 160, 60));

  // The base line, then the noodles with the same condiment (205 has salt,
  // 207 is in another group); only the base line starts selected.
  ASSERT_EQ(dlg.CardsInUse(), 3);
  std::vector<std::string> ids;
  for (int i = 0; i < dlg.CardsInUse(); ++i) {
    ids.push_back(N(dlg.Cards()[i]->GetRecord().FieldOrEmpty(L"order_detail_id")));
    EXPECT_EQ(dlg.Cards()[i]->GetDishId(), 1) << "card " << i << " shows no dish";
    EXPECT_EQ(dlg.Cards()[i]->IsSelected(), i == 0);
    EXPECT_TRUE(dlg.Cards()[i]->IsShown());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"201", "203", "210"}));
  for (size_t i = 3; i < dlg.Cards().size(); ++i) EXPECT_FALSE(dlg.Cards()[i]->IsShown());
  EXPECT_EQ(dlg.GetFocusIndex(), 0);

  // Keys move the focus within the cards in use.
  EXPECT_TRUE(dlg.HandleKey('7'));  // five cards or fewer: no card 7
  EXPECT_EQ(dlg.GetFocusIndex(), 0);
  dlg.HandleKey(WXK_RIGHT);
  EXPECT_EQ(dlg.GetFocusIndex(), 1);
  dlg.HandleKey('3');
  EXPECT_EQ(dlg.GetFocusIndex(), 2);
  dlg.HandleKey(WXK_RIGHT);
  EXPECT_EQ(dlg.GetFocusIndex(), 2);
  dlg.HandleKey(WXK_NUMPAD1);
  EXPECT_EQ(dlg.GetFocusIndex(), 0);
  dlg.HandleKey(WXK_DOWN);  // no card below
  EXPECT_EQ(dlg.GetFocusIndex(), 0);
  EXPECT_TRUE(dlg.HandleKey(WXK_ESCAPE));

  // A tap selects the card (in the single-select mode too, where a card
  // would otherwise complete its dish); OK sends the group with quantities.
  g_bSingleSelect = true;
  const int result = RunModal(dlg, [&] {
    CDlgItemDetailNew2::Gate().Reset();
    Click(dlg.Cards()[2]);
    EXPECT_TRUE(dlg.Cards()[2]->IsSelected());
    Screenshot(&dlg, "combine_dialog.png");
    Click(dlg.OkButton());
  });
  g_bSingleSelect = false;
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(host.reports, std::vector<std::string>{"combine"});
  ASSERT_EQ(host.groups.size(), 1u);
  EXPECT_EQ(host.groups[0], (kitchen::CombineGroup{{201, 1}, {210, 3}}));
}

TEST_F(DialogsTest, CombineDialogGroupsAndCancel) {
  SeedDatabase();
  FakeHost host(&db_);
  CDataOrderDetail base = Dish(L"201");
  base.GetField(L"order_head_id") = L"50";
  base.GetField(L"unit") = L"";
  base.GetField(L"description") = L"";
  // A lead whose group already holds 210: its card starts selected; with
  // the base line in a group, grouped lines are offered as well.
  base.GetField(L"CombineItem") = L",201,210";
  host.combineIds = L",201,210,207";
  {
    CDlgCombine dlg(nullptr, host, base);
    ASSERT_EQ(dlg.CardsInUse(), 4);
    std::vector<bool> selected;
    for (int i = 0; i < 4; ++i) selected.push_back(dlg.Cards()[i]->IsSelected());
    EXPECT_EQ(selected, (std::vector<bool>{true, false, false, true}));
    // Cancel (F4) sends nothing and still ends with OK, so the popup closes.
    EXPECT_EQ(RunModal(dlg, [&] { dlg.HandleKey(WXK_F4); }), wxID_OK);
    EXPECT_TRUE(host.groups.empty());
  }
  {
    // Nothing chosen but the base line: the group holds it alone.
    base.GetField(L"CombineItem") = L"";
    host.combineIds = L"";
    CDlgCombine dlg(nullptr, host, base);
    EXPECT_EQ(dlg.BuildGroup(), (kitchen::CombineGroup{{201, 1}}));
    EXPECT_EQ(RunModal(dlg, [&] { dlg.HandleKey(WXK_RETURN); }), wxID_OK);
    ASSERT_EQ(host.groups.size(), 1u);
    EXPECT_EQ(host.groups[0], (kitchen::CombineGroup{{201, 1}}));
  }
  {
    // A dish that is no longer waiting has nothing to be combined with.
    testdb::Exec("UPDATE order_detail SET is_make=1 WHERE order_detail_id=201");
    CDlgCombine dlg(nullptr, host, base);
    EXPECT_EQ(dlg.CardsInUse(), 0);
  }

  // The candidate filter as a table: lines after a set item of another name
  // are dropped, as are lines with other condiments.
  auto line = [](const wchar_t* id, const wchar_t* name, const wchar_t* type) {
    CDataOrderDetail d;
    d.GetField(L"order_detail_id") = id;
    d.GetField(L"menu_item_name") = name;
    d.GetField(L"item_type") = type;
    return d;
  };
  const CDataOrderDetail a = line(L"1", L"Set A", L"4"), b = line(L"2", L"Set B", L"0"), c = line(L"3", L"Set B", L"4"),
                         d = line(L"4", L"Set B", L"0"), e = line(L"5", L"Set A", L"0");
  EXPECT_EQ(CDlgCombine::FilterCandidates({&a, &b, &c, &d, &e}, {L"x", L"x", L"x", L"x", L"y"}, L""),
            (std::vector<size_t>{0, 2, 3}));
  EXPECT_EQ(CDlgCombine::FilterCandidates({}, {}, L""), std::vector<size_t>{});
}

TEST_F(DialogsTest, ItemPopupCombineOpensTheCombineDialog) {
  SeedDatabase();
  FakeHost host(&db_);
  CDataOrderDetail base = Dish(L"201");
  base.GetField(L"order_head_id") = L"50";
  base.GetField(L"unit") = L"";
  base.GetField(L"description") = L"";
  base.GetField(L"has_same") = L"yes";
  base.GetField(L"order_time") =
      (wxDateTime::Now() - wxTimeSpan::Minutes(20)).Format("%Y-%m-%d %H:%M:%S").ToStdWstring();
  CDlgOrderFunction popup(nullptr, host, base, 0);
  bool sawCombine = false;
  // The combine dialog runs modally inside the click: a timer answers it.
  wxTimer answer;
  answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CDlgCombine* combine = FindTopLevel<CDlgCombine>();
    if (combine == nullptr || !combine->IsModal() || !combine->IsShownOnScreen()) return;
    answer.Stop();
    sawCombine = true;
    ASSERT_GE(combine->CardsInUse(), 2);
    combine->Cards()[1]->Tap();
    Click(combine->OkButton());
  });
  const int result = RunModal(popup, [&] {
    Screenshot(&popup, "item_popup.png");
    answer.Start(50);
    Click(popup.Button(CDlgOrderFunction::ID_COMBINE));
  });
  answer.Stop();
  EXPECT_TRUE(sawCombine);
  EXPECT_EQ(result, wxID_OK);
  ASSERT_EQ(host.groups.size(), 1u);
  EXPECT_EQ(host.groups[0], (kitchen::CombineGroup{{201, 1}, {203, 2}}));
}

// ---------------------------------------------------------------- item detail panel

TEST_F(DialogsTest, ItemDetailPanelShowsTheDishAndPostsItsReports) {
  FakeHost host;
  wxFrame* frame = Frame(wxSize(400, 700));
  // Not the frame's only child, which the frame would stretch over itself.
  auto* holder = new wxPanel(frame);
  CDataOrderDetail dish = Dish(L"101", L"2.0000");
  auto* panel = new CDlgItemDetail(holder, host, dish, 0, wxPoint(0, 0));
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return panel->IsShownOnScreen(); }, 5000));

  EXPECT_EQ(panel->GetSize(), panel->ConvertDialogToPixels(wxSize(120, 270)));
  const std::map<int, std::string> fields = {
      {1011, "Noodles"}, {1014, "2"},        {1021, "bowl"},  {1023, "mild"},           {1025, "no onion"},
      {1027, "Takeaway"}, {1029, "Li"},      {1035, "POS-2"}, {1036, "06-16 12:00:00"}, {1037, "1042"},
      {1086, "A17"},      {1038, "T4"},      {1039, "3"},
      // Captions and buttons in English.
      {1012, "Qty:"},     {1020, "Size:"},   {1022, "Condiments:"}, {1033, "Table:"}, {1034, "Guests:"},
      {1015, "Suspend"},  {1016, "Order"},   {1017, "Done"},  {1078, "Restore"},
  };
  for (const auto& [id, text] : fields) EXPECT_EQ(N(panel->ControlText(id)), text) << "control " << id;
  // Restore lies over Done and is hidden while the dish waits.
  EXPECT_EQ(panel->Button(1078)->GetRect(), panel->Button(1017)->GetRect());
  EXPECT_TRUE(panel->Button(1017)->IsShown());
  EXPECT_FALSE(panel->Button(1078)->IsShown());
  for (int id : {1015, 1016, 1017}) EXPECT_LE(panel->Button(id)->GetRect().GetBottom(), panel->GetSize().y) << id;
  Screenshot(frame, "item_detail.png");

  // A report is posted: the host hears of it after the click.
  panel->OnCommand(CDlgItemDetail::ID_DONE);
  EXPECT_TRUE(host.reports.empty());
  PumpUntil([&] { return !host.reports.empty(); }, 2000);
  EXPECT_EQ(host.reports, std::vector<std::string>{"done 101"});
  host.reports.clear();
  Click(panel->Button(CDlgItemDetail::ID_SUSPEND));
  Click(panel->Button(CDlgItemDetail::ID_ORDER));
  PumpFor(100);
  EXPECT_EQ(host.reports, (std::vector<std::string>{"suspend 101", "order 101"}));
  host.reports.clear();
  // A panel gone before its report is delivered takes the report with it.
  panel->OnCommand(CDlgItemDetail::ID_SUSPEND);
  panel->Destroy();
  PumpFor(100);
  EXPECT_TRUE(host.reports.empty());

  // A done dish shows Restore in Done's place.
  auto* restore = new CDlgItemDetail(holder, host, dish, 2, wxPoint(0, 0));
  EXPECT_FALSE(restore->Button(1017)->IsShown());
  EXPECT_TRUE(restore->Button(1078)->IsShown());
  Click(restore->Button(1078));
  PumpFor(100);
  EXPECT_EQ(host.reports, std::vector<std::string>{"restore 101"});
}

TEST_F(DialogsTest, ChineseTitlesWithoutALanguageFile) {
  testsupport::WriteFile(dir_.path() / "config.ini", "[POS]\nLANGUAGE=Default\n");
  g_Language.Reset();
  g_Language.LoadLanguage();
  FakeHost host;
  CDlgOrderFunction popup(nullptr, host, Dish(L"101"), 0);
  EXPECT_EQ(N(popup.GetTitle()), "菜品功能");
  EXPECT_EQ(N(popup.Button(CDlgOrderFunction::ID_DONE)->GetLabel()), "完成 Enter");
  CDlgCombine combine(nullptr, host, Dish(L"101"));
  EXPECT_EQ(N(combine.GetTitle()), "合并选择");
  CDlgOrder order(nullptr, Dish(L"101"), {});
  EXPECT_EQ(N(order.GetTitle()), "订单详情");
  EXPECT_EQ(N(order.LabelText(1045)), "流水号：");
}

}  // namespace
