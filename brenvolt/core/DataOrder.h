// Records of the rows the kitchen display reads from the POS database.
//
// A record maps column names to the column's text; nothing is typed. Users
// ask for a column by name (GetField) and convert the text themselves. An
// order is a head record plus the dish lines it owns.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

class CRecordset;

// A column name, held once per process: a record keeps only a pointer to it,
// so that ten thousand dish lines do not carry ten thousand copies of
// "order_detail_id". Names compare by their text, character code by
// character code (case matters).
class ColumnName {
 public:
  explicit ColumnName(std::wstring_view name);
  const std::wstring& str() const { return *text_; }

 private:
  friend class CDataOrderInfo;
  explicit ColumnName(const std::wstring* interned) : text_(interned) {}
  const std::wstring* text_;
};

struct ColumnNameLess {
  using is_transparent = void;
  bool operator()(const ColumnName& a, const ColumnName& b) const {
    return &a.str() != &b.str() && a.str() < b.str();
  }
  bool operator()(const ColumnName& a, std::wstring_view b) const { return std::wstring_view(a.str()) < b; }
  bool operator()(std::wstring_view a, const ColumnName& b) const { return a < std::wstring_view(b.str()); }
};

// Column name -> column text, ordered by name.
using ColumnMap = std::map<ColumnName, std::wstring, ColumnNameLess>;

class CBaseData {
 public:
  CBaseData() = default;
  // Virtual so that a record deleted through a base pointer is destroyed whole.
  virtual ~CBaseData() = default;

  // Copies the recordset's current row into the record; the recordset is not moved.
  virtual void Load(CRecordset& rs);
  virtual void Clear();

 protected:
  CBaseData(const CBaseData&) = default;
  CBaseData& operator=(const CBaseData&) = default;
};

class CDataOrderInfo : public CBaseData {
 public:
  CDataOrderInfo() = default;
  CDataOrderInfo(const CDataOrderInfo&) = default;
  CDataOrderInfo& operator=(const CDataOrderInfo&) = default;

  // Every column of the row, under its name; a NULL is stored as an empty
  // text. Columns already held and absent from the row are kept; of two
  // columns with one name, the later one wins.
  void Load(CRecordset& rs) override;
  void Clear() override;

  // The stored text of a column. A name that is not held is added with an
  // empty text, so a missing column simply reads as empty. The reference stays
  // valid until the record is cleared or destroyed.
  std::wstring& GetField(std::wstring name);

  // Read-only look-up that adds nothing; empty when absent.
  const std::wstring& FieldOrEmpty(std::wstring_view name) const;

  const ColumnMap& Fields() const { return m_fields; }

 private:
  ColumnMap m_fields;
};

// One row of order_head or history_order_head.
class CDataOrderHead : public CDataOrderInfo {
 public:
  CDataOrderHead() = default;
  CDataOrderHead(const CDataOrderHead&) = default;
  CDataOrderHead& operator=(const CDataOrderHead&) = default;
};

// One row of order_detail or history_order_detail (usually joined with its
// head and menu item), or a head row on the TV board.
class CDataOrderDetail : public CDataOrderInfo {
 public:
  CDataOrderDetail() = default;
  CDataOrderDetail(const CDataOrderDetail&) = default;
  CDataOrderDetail& operator=(const CDataOrderDetail&) = default;
};

// An order head and the lines it owns. Never copied: the lines are owned.
class CDataOrder : public CBaseData {
 public:
  CDataOrder() = default;
  ~CDataOrder() override;
  CDataOrder(const CDataOrder&) = delete;
  CDataOrder& operator=(const CDataOrder&) = delete;

  // Loads the head only.
  void Load(CRecordset& rs) override;
  // Clears the head and deletes every line.
  void Clear() override;

  // Appends one new line per remaining row of the recordset and returns how
  // many it appended. Sets *allMade to true when every appended line has
  // is_make 1 (also when there was no row); otherwise leaves it alone.
  int LoadDetails(CRecordset& rs, bool* allMade);

  CDataOrderHead head;
  std::vector<CDataOrderDetail*> details;
  // Every station's main lines of the order (id, is_make, is_send,
  // is_return_item) as the last line load found them, when this screen had
  // nothing left of it to make and it was not complete yet; else empty. Whether another station
  // finished shows here, since the lines above are only this screen's.
  std::wstring stationLines;

 private:
  void DeleteDetails();
};
