#include "brenvolt/core/DataOrder.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/Odbc.h"
#include "platform/Text.h"

void CBaseData::Load(CRecordset&) {}

void CBaseData::Clear() {}

namespace {

// Every column name any record has held; never freed, so that records
// destroyed late in the process still find their names.
const std::wstring* Intern(std::wstring_view name) {
  static std::mutex* mutex = new std::mutex;
  static auto* names = new std::set<std::wstring, std::less<>>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = names->find(name);
  if (it == names->end()) it = names->emplace(name).first;
  return &*it;
}

// The column layout last loaded on this thread: the interned names by column
// index, and the column indexes in name order (later of equal names last).
// Rows of one result share it, so a row is copied in name order with a hint
// at the end of the map, without a lock and without searching the tree.
struct ColumnLayout {
  std::vector<const std::wstring*> names;
  std::vector<short> byName;

  const std::vector<short>& Order(CRecordset& rs, CODBCFieldInfo& info) {
    const short count = rs.GetODBCFieldCount();
    bool same = names.size() == static_cast<size_t>(count);
    if (!same) names.assign(count, nullptr);
    for (short i = 0; i < count; ++i) {
      rs.GetODBCFieldInfo(i, info);
      if (names[i] && *names[i] == info.m_strName) continue;
      names[i] = Intern(info.m_strName);
      same = false;
    }
    if (!same) {
      byName.resize(count);
      for (short i = 0; i < count; ++i) byName[i] = i;
      std::stable_sort(byName.begin(), byName.end(), [this](short a, short b) { return *names[a] < *names[b]; });
    }
    return byName;
  }
};

}  // namespace

ColumnName::ColumnName(std::wstring_view name) : text_(Intern(name)) {}

void CDataOrderInfo::Load(CRecordset& rs) {
  thread_local ColumnLayout layout;
  CODBCFieldInfo info;
  const std::vector<short>& order = layout.Order(rs, info);
  std::wstring value;
  for (short i : order) {
    rs.GetFieldValue(i, value);
    // Equal names come in column order, so the later column's text is kept.
    m_fields.insert_or_assign(m_fields.end(), ColumnName(layout.names[i]), std::move(value));
  }
}

void CDataOrderInfo::Clear() { m_fields.clear(); }

std::wstring& CDataOrderInfo::GetField(std::wstring name) {
  auto it = m_fields.lower_bound(std::wstring_view(name));
  if (it != m_fields.end() && it->first.str() == name) return it->second;
  return m_fields.emplace_hint(it, ColumnName(name), std::wstring())->second;
}

const std::wstring& CDataOrderInfo::FieldOrEmpty(std::wstring_view name) const {
  static const std::wstring empty;
  auto it = m_fields.find(name);
  return it == m_fields.end() ? empty : it->second;
}

CDataOrder::~CDataOrder() { DeleteDetails(); }

void CDataOrder::Load(CRecordset& rs) { head.Load(rs); }

void CDataOrder::Clear() {
  head.Clear();
  DeleteDetails();
  stationLines.clear();
}

void CDataOrder::DeleteDetails() {
  for (CDataOrderDetail* line : details) delete line;  // delete of null is a no-op
  details.clear();
}

int CDataOrder::LoadDetails(CRecordset& rs, bool* allMade) {
  int loaded = 0;
  int made = 0;
  while (!rs.IsEOF()) {
    auto line = std::make_unique<CDataOrderDetail>();
    line->Load(rs);
    if (text::ToInt(line->GetField(L"is_make")) == 1) ++made;
    details.push_back(line.get());
    line.release();  // the order owns it now
    ++loaded;
    rs.MoveNext();
  }
  if (loaded == made && allMade) *allMade = true;
  return loaded;
}
