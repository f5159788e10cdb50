/*
 * Holds one JSON value of any kind, with nested values owned by their parent. kind_ says which
 * payload is live (-1 undefined, 0 null, 1 string, 2 number, 3 boolean, 4 object, 5 array) and
 * type_ keeps the finer type, so both must change together with the payload. Clear destroys the
 * payload and leaves null, the state MoveFrom and CopyFrom start from. Object members sit in a
 * chain of chunks in the order added, and larger objects also get a hash index that points into
 * the chunks.
 */
#include "json/JsonValue.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <limits>
#include <new>
#include <utility>

#include "json/JsonInternal.h"
#include "json/JsonText.h"

// ---- member storage -------------------------------------------------------
// Members live in chunks that never move, so that a reference to a member
// stays valid while further members are added.

JsonMemberChunk* NewMemberChunk(std::uint32_t capacity, std::size_t nameCapacity) {
  if (nameCapacity > 0xFFFFFFFFu) throw std::length_error("JSON member names too long");
  // One block holds the header, the member slots and the name characters, so one delete frees it
  // all. The slots are raw memory: used counts the ones constructed from the front, and only those
  // may be read or destroyed.
  void* raw = ::operator new(sizeof(JsonMemberChunk) + sizeof(JsonMember) * capacity + sizeof(wchar_t) * nameCapacity);
  auto* chunk = static_cast<JsonMemberChunk*>(raw);
  chunk->next = nullptr;
  chunk->capacity = capacity;
  chunk->used = 0;
  chunk->nameCapacity = static_cast<std::uint32_t>(nameCapacity);
  chunk->nameUsed = 0;
  return chunk;
}

// Copies the name into the chunk's name area, which has room for it.
static std::wstring_view KeepName(JsonMemberChunk* chunk, std::wstring_view name) {
  // Names are packed one after another without a terminator, so they must be read by length.
  wchar_t* at = chunk->names() + chunk->nameUsed;
  // An empty view may hold a null pointer, which wmemcpy must not be given.
  if (!name.empty()) std::wmemcpy(at, name.data(), name.size());
  chunk->nameUsed += static_cast<std::uint32_t>(name.size());
  return std::wstring_view(at, name.size());
}

static void FreeMemberChunks(JsonMemberChunk* chunk) noexcept {
  while (chunk) {
    JsonMemberChunk* next = chunk->next;
    JsonMember* items = chunk->items();
    for (std::uint32_t i = 0; i < chunk->used; ++i) items[i].~JsonMember();
    ::operator delete(chunk);
    chunk = next;
  }
}

std::size_t HashJsonName(std::wstring_view name) noexcept {
  std::uint64_t h = 1469598103934665603ULL;
  for (wchar_t c : name) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 1099511628211ULL;
  }
  // Folds high bits into the low ones, since the callers keep only the bits under the mask.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

static void IndexInsert(JsonNameIndex& index, JsonMember* member) {
  // Linear probing: it needs at least one empty slot to end, and a mask of capacity - 1, so
  // capacity must be a power of two. Duplicates are not looked for.
  std::size_t slot = HashJsonName(member->name) & index.mask;
  while (index.slots[slot]) slot = (slot + 1) & index.mask;
  index.slots[slot] = member;
}

static void IndexRebuild(JsonNameIndex& index, std::size_t capacity, JsonMemberChunk* first) {
  index.slots.assign(capacity, nullptr);
  index.mask = capacity - 1;
  for (JsonMemberChunk* c = first; c; c = c->next)
    for (std::uint32_t i = 0; i < c->used; ++i) IndexInsert(index, &c->items()[i]);
}

// ---- construction ---------------------------------------------------------

JsonValue::JsonValue(JsonKind kind) : JsonValue() {
  switch (kind) {
    case JsonKind::Undefined: type_ = JSON_VT_EMPTY; kind_ = -1; break;
    case JsonKind::Null: break;
    case JsonKind::String: SetString(); break;
    case JsonKind::Number: SetInteger(JSON_VT_I4, 0); break;
    case JsonKind::Bool: *this = false; break;
    case JsonKind::Object: SetObject(); break;
    case JsonKind::Array: SetArray(); break;
  }
}

JsonValue::JsonValue(const JsonValue& other) : JsonValue() { CopyFrom(other); }

JsonValue::JsonValue(JsonValue&& other) noexcept : JsonValue() { MoveFrom(other); }

JsonValue::~JsonValue() { Clear(); }

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this == &other) return *this;
  // Copy first: other may live below this value.
  JsonValue copy(other);
  Clear();
  MoveFrom(copy);
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  // other may live below this value: take it out before releasing.
  JsonValue taken;
  taken.MoveFrom(other);
  Clear();
  MoveFrom(taken);
  return *this;
}

void JsonValue::MoveFrom(JsonValue& other) noexcept {
  // this is null here.
  type_ = other.type_;
  kind_ = other.kind_;
  switch (other.kind_) {
    // A moved-from string or vector still has to be destroyed, because other's storage is reused
    // for i_ below.
    case 1: new (&s_) std::wstring(std::move(other.s_)); other.s_.~basic_string(); break;
    case 4: o_ = other.o_; break;
    case 5: new (&a_) std::vector<JsonValue>(std::move(other.a_)); other.a_.~vector(); break;
    default: i_ = other.i_; break;
  }
  other.type_ = JSON_VT_NULL;
  other.kind_ = 0;
  other.i_ = 0;
}

void JsonValue::CopyFrom(const JsonValue& other) {
  // this is null here.
  switch (other.kind_) {
    case 1:
      new (&s_) std::wstring(other.s_);
      break;
    case 4: {
      // The kind is set before anything is allocated, so if a later step throws, the destructor
      // frees what has been built. The string and array cases set it last, because until then
      // there is no payload to destroy.
      MakeObject();
      type_ = other.type_;
      if (other.o_.size == 0) break;
      std::size_t names = 0;
      // Adding up the name lengths lets the copy fit in one chunk, whatever number of chunks the
      // source has.
      for (const JsonMember& m : other.Members()) names += m.name.size();
      JsonMemberChunk* chunk = NewMemberChunk(other.o_.size, names);
      o_.first = o_.last = chunk;
      for (const JsonMember& m : other.Members()) {
        new (&chunk->items()[chunk->used]) JsonMember{KeepName(chunk, m.name), m.value};
        ++chunk->used;
        ++o_.size;
      }
      if (other.o_.index) {
        o_.index = new JsonNameIndex;
        IndexRebuild(*o_.index, other.o_.index->slots.size(), o_.first);
      }
      return;
    }
    case 5:
      new (&a_) std::vector<JsonValue>(other.a_);
      break;
    default:
      i_ = other.i_;
      break;
  }
  type_ = other.type_;
  kind_ = other.kind_;
}

void JsonValue::Clear() noexcept {
  switch (kind_) {
    case 1:
      s_.~basic_string();
      break;
    case 4:
      FreeMemberChunks(o_.first);
      delete o_.index;
      break;
    case 5:
      a_.~vector();
      break;
    default:
      break;
  }
  type_ = JSON_VT_NULL;
  kind_ = 0;
  i_ = 0;
}

void JsonValue::MakeObject() noexcept {
  Clear();
  type_ = JSON_VT_DISPATCH;
  kind_ = 4;
  o_ = ObjectData{nullptr, nullptr, nullptr, 0};
}

void JsonValue::MakeArray() noexcept {
  Clear();
  new (&a_) std::vector<JsonValue>();
  type_ = JSON_VT_ARRAY;
  kind_ = 5;
}

// The old payload is released as well: nothing is lost by it, and a value
// that was not null does not leak.
void JsonValue::SetObject() { MakeObject(); }
void JsonValue::SetArray() { MakeArray(); }
void JsonValue::SetString() {
  Clear();
  new (&s_) std::wstring();
  type_ = JSON_VT_BSTR;
  kind_ = 1;
}

// v is kept as a bit pattern and type decides its reading: -1 stored as JSON_VT_UI8 comes out of
// AsDouble as about 1.8e19.
JsonValue& JsonValue::SetInteger(std::uint16_t type, std::int64_t v) {
  Clear();
  type_ = type;
  kind_ = 2;
  i_ = v;
  return *this;
}

JsonValue& JsonValue::operator=(bool v) {
  Clear();
  type_ = JSON_VT_BOOL;
  kind_ = 3;
  b_ = v;
  return *this;
}

JsonValue& JsonValue::operator=(float v) {
  Clear();
  type_ = JSON_VT_R4;
  kind_ = 2;
  d_ = static_cast<double>(v);
  return *this;
}

JsonValue& JsonValue::operator=(double v) {
  Clear();
  type_ = JSON_VT_R8;
  kind_ = 2;
  d_ = v;
  return *this;
}

JsonValue& JsonValue::operator=(const wchar_t* v) { return *this = std::wstring_view(v ? v : L""); }

JsonValue& JsonValue::operator=(std::wstring_view v) {
  if (kind_ == 1) {
    // v may point into the string itself.
    s_.assign(v.data(), v.size());
    type_ = JSON_VT_BSTR;
    return *this;
  }
  // v may point into a member or element that Clear is about to free.
  std::wstring copy(v);
  Clear();
  new (&s_) std::wstring(std::move(copy));
  type_ = JSON_VT_BSTR;
  kind_ = 1;
  return *this;
}

JsonValue& JsonValue::operator=(std::wstring&& v) {
  std::wstring taken(std::move(v));
  Clear();
  new (&s_) std::wstring(std::move(taken));
  type_ = JSON_VT_BSTR;
  kind_ = 1;
  return *this;
}

// ---- access -----------------------------------------------------------------

const JsonValue* JsonValue::FindMember(std::wstring_view name) const {
  if (kind_ != 4 || o_.size == 0) return nullptr;
  if (o_.index) {
    const JsonNameIndex& index = *o_.index;
    // The search ends at the first empty slot, so blanking a single entry would hide names that
    // were probed past it.
    std::size_t slot = HashJsonName(name) & index.mask;
    while (JsonMember* m = index.slots[slot]) {
      if (m->name == name) return &m->value;
      slot = (slot + 1) & index.mask;
    }
    return nullptr;
  }
  for (JsonMemberChunk* c = o_.first; c; c = c->next) {
    JsonMember* items = c->items();
    for (std::uint32_t i = 0; i < c->used; ++i)
      if (items[i].name == name) return &items[i].value;
  }
  return nullptr;
}

JsonValue* JsonValue::FindMember(std::wstring_view name) {
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->FindMember(name));
}

JsonValue& JsonValue::AddMember(std::wstring_view name) {
  // this is an object without a member of that name.
  constexpr std::uint32_t kFirstChunk = 8;
  constexpr std::uint32_t kMaxChunk = 4096;
  constexpr std::uint32_t kNameRoom = 8;  // characters per member slot
  constexpr std::uint32_t kIndexFrom = 12;
  JsonMemberChunk* chunk = o_.last;
  // A new chunk starts when either slots or name room run out, so a chunk can stay partly unused;
  // walk it by used, not capacity.
  if (!chunk || chunk->used == chunk->capacity || chunk->nameCapacity - chunk->nameUsed < name.size()) {
    const std::uint32_t capacity = chunk ? std::min(chunk->capacity * 2, kMaxChunk) : kFirstChunk;
    // The first chunk has 8 slots and 64 name characters; a 100-character name would raise that to
    // 100. Later chunks double, up to 4096 slots.
    JsonMemberChunk* fresh = NewMemberChunk(capacity, std::max<std::size_t>(capacity * kNameRoom, name.size()));
    if (chunk)
      chunk->next = fresh;
    else
      o_.first = fresh;
    o_.last = chunk = fresh;
  }
  JsonMember* m = new (&chunk->items()[chunk->used]) JsonMember{KeepName(chunk, name), JsonValue()};
  // The member exists from here on but stays undefined until the caller assigns to the returned
  // reference.
  m->value.type_ = JSON_VT_EMPTY;
  m->value.kind_ = -1;
  ++chunk->used;
  ++o_.size;
  if (o_.index) {
    // Keeps the index at most half full: with 32 slots, the 17th member doubles it to 64. The
    // rebuild finds the new member by itself because used has already been raised.
    if (o_.size * 2 > o_.index->slots.size())
      IndexRebuild(*o_.index, o_.index->slots.size() * 2, o_.first);
    else
      IndexInsert(*o_.index, m);
  } else if (o_.size >= kIndexFrom) {
    o_.index = new JsonNameIndex;
    IndexRebuild(*o_.index, 32, o_.first);
  }
  return m->value;
}

// Looking up a name on a value that is not an object turns it into one and drops the old payload;
// a missing name is added as undefined. Use the const overload or GetMember to look without
// changing anything.
JsonValue& JsonValue::operator[](std::wstring_view name) {
  if (kind_ != 4) {
    // name may point into this value's own string.
    std::wstring copy(name);
    MakeObject();
    return AddMember(copy);
  }
  if (JsonValue* found = FindMember(name)) return *found;
  return AddMember(name);
}

JsonValue& JsonValue::operator[](const char* name) {
  std::string_view bytes(name ? name : "");
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return (*this)[std::wstring_view(jsontext::FromUtf8(bytes))];
}

static const JsonValue& UndefinedValue() {
  // One shared object stands for any missing member, so the reference outlives the call and the
  // caller sees undefined, not null.
  static const JsonValue undefined(JsonKind::Undefined);
  return undefined;
}

const JsonValue& JsonValue::operator[](std::wstring_view name) const {
  const JsonValue* found = FindMember(name);
  return found ? *found : UndefinedValue();
}

bool JsonValue::GetMember(std::wstring_view name, JsonValue& out) const {
  const JsonValue* found = FindMember(name);
  if (!found) return false;
  // out may be this very value: assignment copies the member before it clears the old tree.
  out = *found;
  return true;
}

bool JsonValue::GetMember(const wchar_t* name, JsonValue& out) const {
  return name != nullptr && GetMember(std::wstring_view(name), out);
}

// The copy is made before the array grows, so value may be one of its own elements.
void JsonValue::Append(const JsonValue& value) { Append(JsonValue(value)); }

void JsonValue::Append(JsonValue&& value) {
  if (kind_ != 5) {
    JsonValue taken(std::move(value));  // value may live below this one
    MakeArray();
    a_.push_back(std::move(taken));
    return;
  }
  a_.push_back(std::move(value));
}

bool JsonValue::GetAt(std::size_t index, JsonValue& out) const {
  if (kind_ != 5 || index >= a_.size()) return false;
  out = a_[index];
  return true;
}

std::size_t JsonValue::Size() const noexcept {
  if (kind_ == 4) return o_.size;
  if (kind_ == 5) return a_.size();
  return 0;
}

static bool IsRealType(std::uint16_t type) {
  // AsInt and AsDouble read d_ for these types and i_ for other numbers, so a setter must fill the
  // matching field.
  return type == JSON_VT_R4 || type == JSON_VT_R8 || type == JSON_VT_DECIMAL || type == JSON_VT_DATE;
}

static bool IsUnsignedType(std::uint16_t type) {
  return type == JSON_VT_UI1 || type == JSON_VT_UI2 || type == JSON_VT_UI4 || type == JSON_VT_UI8;
}

int JsonValue::AsInt() const noexcept {
  if (kind_ == 3) return b_ ? 1 : 0;
  if (kind_ != 2) return 0;
  if (IsRealType(type_)) {
    // Toward zero; NaN and values out of range cannot be cast, so they
    // give 0 and the nearest int.
    if (std::isnan(d_)) return 0;
    if (d_ >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d_ <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d_);
  }
  // Integers wrap instead of clamping: the low 32 bits are kept, so 4294967297 gives 1 here, while
  // the same number held as a double gives 2147483647.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(i_)));
}

double JsonValue::AsDouble() const noexcept {
  if (kind_ == 3) return b_ ? 1.0 : 0.0;
  if (kind_ != 2) return 0.0;
  if (IsRealType(type_)) return d_;
  if (IsUnsignedType(type_)) return static_cast<double>(static_cast<std::uint64_t>(i_));
  return static_cast<double>(i_);
}

const std::wstring& JsonValue::AsString() const noexcept {
  static const std::wstring empty;
  return kind_ == 1 ? s_ : empty;
}

const std::vector<JsonValue>& JsonValue::Elements() const noexcept {
  static const std::vector<JsonValue> empty;
  return kind_ == 5 ? a_ : empty;
}

JsonValue::MemberRange JsonValue::Members() const noexcept {
  if (kind_ != 4 || o_.size == 0) return {};
  return {MemberIterator(o_.first, 0), MemberIterator()};
}

const JsonMember& JsonValue::MemberIterator::operator*() const { return chunk_->items()[index_]; }

JsonValue::MemberIterator& JsonValue::MemberIterator::operator++() {
  // Each chunk in the chain must hold at least one member, as the next chunk is entered without a
  // check. After the last, chunk_ is null and index_ 0, the end position.
  if (++index_ == chunk_->used) {
    chunk_ = chunk_->next;
    index_ = 0;
  }
  return *this;
}
