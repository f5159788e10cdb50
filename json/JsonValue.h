// JSON values of the kitchen display and the print service.
//
// A JsonValue is one node of a tree: null, a string, a number with the
// VARIANT type number it was stored with, a bool, an object whose members keep
// the order in which they were created, or an array. The parser is relaxed
// (comments, single quotes, unquoted names) and reports failures with the
// exact message, line, column and position; the writer writes compact text by
// default and a multi-line layout on request.
//
// Text is std::wstring: one wchar_t per character. Positions count wchar_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Flags of the parser and the writer (the two share the bit values).
constexpr int JSON_BARE_NAMES = 0x01;        // names without quotes
constexpr int JSON_DATE_SYSTEM = 0x02;       // writer: dates as the system's date text
constexpr int JSON_MULTILINE_TABS = 0x04;    // writer: multi-line, indented with tabs
constexpr int JSON_MULTILINE_SPACES = 0x08;  // writer: multi-line, indented with spaces
constexpr int JSON_HEX_PREFIX = 0x10;        // parser: a 0x prefix is not an error (still read as decimal)
constexpr int JSON_LEADING_ZEROS = 0x20;     // parser: a digit may follow a leading 0
constexpr int JSON_MINIMAL_ESCAPES = 0x40;   // writer: escape only the quote and the backslash
constexpr int JSON_SINGLE_QUOTES = 0x80;     // names and strings in single quotes
constexpr int JSON_MAP_ORDER = 0x100;        // writer: members in name order

// Containers nested deeper than this are a parse error: texts come from the
// network and from other programs, and the tree is walked recursively.
constexpr int JSON_MAX_DEPTH = 512;

// VARIANT type numbers stored in a value.
enum JsonTypeCode : std::uint16_t {
  JSON_VT_EMPTY = 0,
  JSON_VT_NULL = 1,
  JSON_VT_I2 = 2,
  JSON_VT_I4 = 3,
  JSON_VT_R4 = 4,
  JSON_VT_R8 = 5,
  JSON_VT_DATE = 7,
  JSON_VT_BSTR = 8,
  JSON_VT_DISPATCH = 9,
  JSON_VT_BOOL = 11,
  JSON_VT_DECIMAL = 14,
  JSON_VT_I1 = 16,
  JSON_VT_UI1 = 17,
  JSON_VT_UI2 = 18,
  JSON_VT_UI4 = 19,
  JSON_VT_I8 = 20,
  JSON_VT_UI8 = 21,
  JSON_VT_ARRAY = 0x2000,
};

enum class JsonKind : int { Undefined = -1, Null = 0, String = 1, Number = 2, Bool = 3, Object = 4, Array = 5 };

// Filled by the parser when the caller passes one; overwritten on every parse.
struct JsonParseError {
  int line = 1;      // 1 + the "\r\n" pairs before the position
  int column = 1;    // 1-based, from the start of that line
  int position = 0;  // index of the offending character (0-based)
  std::wstring message;  // empty after success
};

// Date parts of JsonWriteOptions.
constexpr unsigned JSON_DATE_PART_DATE = 1;
constexpr unsigned JSON_DATE_PART_TIME = 2;
constexpr unsigned JSON_DATE_PART_MIDNIGHT = 4;
constexpr unsigned JSON_DATE_PART_MILLISECONDS = 8;

struct JsonWriteOptions {
  int indentLevel = 0;  // indent units in front of this value's lines (multi-line layout)
  int indentWidth = 2;  // spaces per unit under JSON_MULTILINE_SPACES
  int precision = 2;    // decimals of reals; negative: the format gets no precision argument
  // printf format of reals (one f, F, e, E, g, G, a or A conversion, "*" for
  // the precision); empty: "%.*f", or "%f" for a negative precision.
  std::wstring numberFormat;
  unsigned dateParts = JSON_DATE_PART_DATE | JSON_DATE_PART_TIME;
};

struct JsonMember;
struct JsonMemberChunk;
struct JsonNameIndex;

class JsonValue {
 public:
  JsonValue() noexcept : type_(JSON_VT_NULL), kind_(0), i_(0) {}
  explicit JsonValue(JsonKind kind);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  ~JsonValue();

  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;

  // Plain values, stored with the type code of their C++ type.
  JsonValue(bool v) : JsonValue() { *this = v; }
  JsonValue(signed char v) : JsonValue() { *this = v; }
  JsonValue(unsigned char v) : JsonValue() { *this = v; }
  JsonValue(short v) : JsonValue() { *this = v; }
  JsonValue(unsigned short v) : JsonValue() { *this = v; }
  JsonValue(int v) : JsonValue() { *this = v; }
  JsonValue(unsigned int v) : JsonValue() { *this = v; }
  JsonValue(long v) : JsonValue() { *this = v; }
  JsonValue(unsigned long v) : JsonValue() { *this = v; }
  JsonValue(long long v) : JsonValue() { *this = v; }
  JsonValue(unsigned long long v) : JsonValue() { *this = v; }
  JsonValue(float v) : JsonValue() { *this = v; }
  JsonValue(double v) : JsonValue() { *this = v; }
  JsonValue(const wchar_t* v) : JsonValue() { *this = v; }
  JsonValue(std::wstring_view v) : JsonValue() { *this = v; }
  JsonValue(const std::wstring& v) : JsonValue() { *this = v; }
  JsonValue(std::wstring&& v) : JsonValue() { *this = std::move(v); }
  JsonValue(char) = delete;         // a byte is not a number here
  JsonValue(const char*) = delete;  // would turn into a bool

  JsonValue& operator=(bool v);
  JsonValue& operator=(signed char v) { return SetInteger(JSON_VT_I1, v); }
  JsonValue& operator=(unsigned char v) { return SetInteger(JSON_VT_UI1, v); }
  JsonValue& operator=(short v) { return SetInteger(JSON_VT_I2, v); }
  JsonValue& operator=(unsigned short v) { return SetInteger(JSON_VT_UI2, v); }
  JsonValue& operator=(int v) { return SetInteger(JSON_VT_I4, v); }
  JsonValue& operator=(unsigned int v) { return SetInteger(JSON_VT_UI4, v); }
  // long is 64 bits on this platform.
  JsonValue& operator=(long v) { return SetInteger(sizeof(long) == 8 ? JSON_VT_I8 : JSON_VT_I4, v); }
  JsonValue& operator=(unsigned long v) {
    return SetInteger(sizeof(long) == 8 ? JSON_VT_UI8 : JSON_VT_UI4, static_cast<std::int64_t>(v));
  }
  JsonValue& operator=(long long v) { return SetInteger(JSON_VT_I8, v); }
  JsonValue& operator=(unsigned long long v) { return SetInteger(JSON_VT_UI8, static_cast<std::int64_t>(v)); }
  JsonValue& operator=(float v);
  JsonValue& operator=(double v);
  JsonValue& operator=(const wchar_t* v);  // none: empty string
  JsonValue& operator=(std::wstring_view v);
  JsonValue& operator=(const std::wstring& v) { return *this = std::wstring_view(v); }
  JsonValue& operator=(std::wstring&& v);
  JsonValue& operator=(char) = delete;
  JsonValue& operator=(const char*) = delete;

  // Make the value an empty object, array or string.
  void SetObject();
  void SetArray();
  void SetString();
  // Releases everything below and leaves null.
  void Clear() noexcept;

  // The member of that name, created undefined when missing; a value that is
  // not an object becomes an empty object first. The reference stays valid
  // until this object is cleared, reassigned or destroyed.
  JsonValue& operator[](std::wstring_view name);
  JsonValue& operator[](const std::wstring& name) { return (*this)[std::wstring_view(name)]; }
  JsonValue& operator[](const wchar_t* name) { return (*this)[std::wstring_view(name ? name : L"")]; }
  JsonValue& operator[](const char* name);  // UTF-8 (a leading byte-order mark is skipped)
  // Reading without creating: a missing member reads as undefined.
  const JsonValue& operator[](std::wstring_view name) const;
  const JsonValue& operator[](const std::wstring& name) const { return (*this)[std::wstring_view(name)]; }
  const JsonValue& operator[](const wchar_t* name) const { return (*this)[std::wstring_view(name ? name : L"")]; }

  bool GetMember(std::wstring_view name, JsonValue& out) const;
  bool GetMember(const wchar_t* name, JsonValue& out) const;
  bool GetMember(const std::wstring& name, JsonValue& out) const { return GetMember(std::wstring_view(name), out); }
  bool HasMember(std::wstring_view name) const { return FindMember(name) != nullptr; }
  bool HasMember(const wchar_t* name) const { return name != nullptr && HasMember(std::wstring_view(name)); }
  bool HasMember(const std::wstring& name) const { return HasMember(std::wstring_view(name)); }
  // The member, or none; nothing is created.
  const JsonValue* FindMember(std::wstring_view name) const;
  JsonValue* FindMember(std::wstring_view name);

  // Appends a copy; a value that is not an array becomes an empty array first.
  void Append(const JsonValue& value);
  void Append(JsonValue&& value);

  bool GetAt(std::size_t index, JsonValue& out) const;
  // Object: members; array: elements; else 0.
  std::size_t Size() const noexcept;

  int AsInt() const noexcept;
  double AsDouble() const noexcept;
  const std::wstring& AsString() const noexcept;

  std::uint16_t TypeCode() const noexcept { return type_; }
  JsonKind Kind() const noexcept { return static_cast<JsonKind>(kind_); }
  bool IsUndefined() const noexcept { return kind_ == -1; }
  bool IsNull() const noexcept { return kind_ == 0; }
  bool IsString() const noexcept { return kind_ == 1; }
  bool IsNumber() const noexcept { return kind_ == 2; }
  bool IsBool() const noexcept { return kind_ == 3; }
  bool IsObject() const noexcept { return kind_ == 4; }
  bool IsArray() const noexcept { return kind_ == 5; }
  // Stored bool (false for other kinds).
  bool AsBool() const noexcept { return kind_ == 3 && b_; }

  // Array elements in order (empty for other kinds).
  const std::vector<JsonValue>& Elements() const noexcept;

  // Object members in the order they were created.
  class MemberIterator {
   public:
    MemberIterator() = default;
    const JsonMember& operator*() const;
    const JsonMember* operator->() const { return &**this; }
    MemberIterator& operator++();
    bool operator==(const MemberIterator& o) const { return chunk_ == o.chunk_ && index_ == o.index_; }
    bool operator!=(const MemberIterator& o) const { return !(*this == o); }

   private:
    friend class JsonValue;
    MemberIterator(const JsonMemberChunk* chunk, std::uint32_t index) : chunk_(chunk), index_(index) {}
    const JsonMemberChunk* chunk_ = nullptr;
    std::uint32_t index_ = 0;
  };
  struct MemberRange {
    MemberIterator first, last;
    MemberIterator begin() const { return first; }
    MemberIterator end() const { return last; }
  };
  MemberRange Members() const noexcept;

  // Replaces the value by the tree of the text. flags: JSON_BARE_NAMES,
  // JSON_SINGLE_QUOTES (JSON_MINIMAL_ESCAPES is accepted, no effect).
  bool Parse(std::wstring_view text, int flags, JsonParseError* error = nullptr);
  // UTF-8 bytes (a leading byte-order mark is skipped). An empty text fails
  // without touching the error record.
  bool ParseBytes(std::string_view bytes, int flags, JsonParseError* error = nullptr);

  // Replaces out by the text of the value.
  const std::wstring& Write(std::wstring& out, int flags = 0, const JsonWriteOptions* options = nullptr) const;

 private:
  friend struct JsonParserImpl;
  friend struct JsonWriterImpl;

  struct ObjectData {
    JsonMemberChunk* first;
    JsonMemberChunk* last;
    JsonNameIndex* index;  // for larger objects
    std::uint32_t size;
  };

  JsonValue& SetInteger(std::uint16_t type, std::int64_t v);
  void MakeObject() noexcept;
  void MakeArray() noexcept;
  JsonValue& AddMember(std::wstring_view name);
  void CopyFrom(const JsonValue& other);
  void MoveFrom(JsonValue& other) noexcept;

  std::uint16_t type_;
  std::int8_t kind_;
  union {
    std::int64_t i_;
    double d_;
    bool b_;
    std::wstring s_;
    std::vector<JsonValue> a_;
    ObjectData o_;
  };
};

// The name is kept by the object, next to its members.
struct JsonMember {
  std::wstring_view name;
  JsonValue value;
};

// Parse steps, usable on their own.
//   1 done (text replaced by its decoded form), 0 incomplete (a backslash at
//   the end, or a \u with fewer than four characters after it), -1 invalid.
//   \/ and \uXXXX stay as they are; the digits are only checked.
int UnescapeJsonText(std::wstring& text);
//   1 value (out holds it), 0 not a value or not complete, -1 invalid.
int ParseJsonScalar(std::wstring_view text, int flags, JsonValue& out);

// Replaces each \uXXXX by its character (pairs of surrogates become one
// character, a lone one stays a unit of its own); ends at the first 0.
std::wstring DecodeUnicodeEscapes(std::wstring_view text);

// 0 parsed, -1 the file cannot be opened or read, -2 the text does not parse.
// FF FE or FE FF: UTF-16 little-endian from byte 2 (CR LF read as LF);
// otherwise UTF-8, a leading EF BB BF skipped. Parsed with unquoted names and
// single quotes allowed.
int LoadJsonFile(const std::string& path, JsonValue& value);
int LoadJsonFile(const std::wstring& path, JsonValue& value);

// Quoting of a name (asName) or string value as the writer does it.
std::wstring QuoteJsonText(std::wstring_view text, int flags, bool asName);
// A VARIANT date (days since 1899-12-30) as text; parts as in JsonWriteOptions.
std::wstring FormatJsonDate(double date, unsigned parts);
