// JSON values: type codes, kinds, member access that creates, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "json/JsonValue.h"

namespace {

// Uses the default flags and options of Write, so the expected texts here hold no line breaks or
// indentation. The text is returned by value and outlives the local buffer.
std::wstring Compact(const JsonValue& v) {
  std::wstring out;
  return v.Write(out);
}

// The casts pick the constructor and with it the type code: a plain -5 is an int and would give
// code 3, not 16. A null wchar_t pointer becomes an empty string with code 8, while the default
// constructor gives null with code 1.
TEST(JsonValue, PlainValuesKeepTheTypeCodeOfTheirType) {
  const struct {
    JsonValue value;
    std::uint16_t type;
    const wchar_t* text;
  } cases[] = {
      {JsonValue(true), 11, L"true"},
      {JsonValue(static_cast<std::int8_t>(-5)), 16, L"-5"},
      {JsonValue(static_cast<std::uint8_t>(200)), 17, L"200"},
      {JsonValue(static_cast<std::int16_t>(-300)), 2, L"-300"},
      {JsonValue(static_cast<std::uint16_t>(60000)), 18, L"60000"},
      {JsonValue(static_cast<std::int32_t>(-7)), 3, L"-7"},
      {JsonValue(static_cast<std::uint32_t>(4000000000u)), 19, L"4000000000"},
      // 64-bit integers, long among them here, keep their own code.
      {JsonValue(static_cast<long>(5)), 20, L"5"},
      {JsonValue(static_cast<std::int64_t>(-9000000000)), 20, L"-9000000000"},
      {JsonValue(std::numeric_limits<std::uint64_t>::max()), 21, L"18446744073709551615"},
      {JsonValue(static_cast<unsigned long>(7)), 21, L"7"},
      {JsonValue(0.5f), 4, L"0.50"},
      {JsonValue(2.0), 5, L"2.00"},
      {JsonValue(L"text"), 8, L"\"text\""},
      {JsonValue(std::wstring(L"wide")), 8, L"\"wide\""},
      {JsonValue(static_cast<const wchar_t*>(nullptr)), 8, L"\"\""},
      {JsonValue(), 1, L"null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    // The text alone can't tell the types apart: 5 reads the same as a 32-bit or a 64-bit integer,
    // and just the code shows which was stored.
    EXPECT_EQ(c.value.TypeCode(), c.type);
    EXPECT_EQ(Compact(c.value), c.text);
  }
}

// A number made from its kind starts as a 32-bit integer zero, hence code 3 and "0" rather than
// "0.00". Undefined and null stay distinct: the first writes no text at all.
TEST(JsonValue, ConstructionWithAKind) {
  const struct {
    JsonKind kind;
    std::uint16_t type;
    const wchar_t* text;
  } cases[] = {
      {JsonKind::Undefined, 0, L""}, {JsonKind::Null, 1, L"null"},  {JsonKind::String, 8, L"\"\""},
      {JsonKind::Number, 3, L"0"},   {JsonKind::Bool, 11, L"false"}, {JsonKind::Object, 9, L"{}"},
      {JsonKind::Array, 0x2000, L"[]"},
  };
  for (const auto& c : cases) {
    JsonValue v(c.kind);
    EXPECT_EQ(v.Kind(), c.kind);
    EXPECT_EQ(v.TypeCode(), c.type);
    EXPECT_EQ(Compact(v), c.text);
  }
}

TEST(JsonValue, ReadingAMemberCreatesItUndefined) {
  JsonValue v;
  // This read has side effects that the next checks rely on: the null value turns into an object
  // and gains one member.
  EXPECT_TRUE(v[L"missing"].IsUndefined());
  EXPECT_TRUE(v.IsObject());
  EXPECT_EQ(v.Size(), 1u);
  EXPECT_TRUE(v.HasMember(L"missing"));
  EXPECT_EQ(Compact(v), L"{}");  // undefined members are not written

  // GetMember, HasMember and the const form create nothing.
  JsonValue out(L"keep");
  // A failed lookup returns false and leaves the output value untouched, so a caller can put a
  // default there beforehand.
  EXPECT_FALSE(v.GetMember(L"other", out));
  EXPECT_EQ(out.AsString(), L"keep");
  EXPECT_FALSE(v.HasMember(L"other"));
  EXPECT_FALSE(v.HasMember(static_cast<const wchar_t*>(nullptr)));
  // The const reference selects the const operator[], which answers undefined for an unknown name
  // without adding it; the size therefore stays 1 below.
  const JsonValue& cv = v;
  EXPECT_TRUE(cv[L"other"].IsUndefined());
  EXPECT_EQ(v.Size(), 1u);
  // On a string value the lookup is false even when the name equals the text.
  EXPECT_FALSE(JsonValue(L"x").HasMember(L"x"));
}

TEST(JsonValue, MembersKeepTheOrderOfCreation) {
  JsonValue v;
  v[L"zeta"] = 1;
  v[L"alpha"] = 2;
  v[L"mid"] = 3;
  v[L"alpha"] = 4;  // an existing member keeps its place
  EXPECT_EQ(Compact(v), L"{\"zeta\":1,\"alpha\":4,\"mid\":3}");
  std::wstring names;
  for (const JsonMember& m : v.Members()) names += std::wstring(m.name) + L";";
  EXPECT_EQ(names, L"zeta;alpha;mid;");
}

// References returned by operator[] must survive later insertions, so growing the object may not
// move its existing members. The final size is the 5000 loop members plus "first" and "items".
TEST(JsonValue, MemberReferencesStayValidWhileMembersAreAdded) {
  JsonValue v;
  JsonValue& first = v[L"first"];
  JsonValue& items = v[L"items"];
  for (int i = 0; i < 5000; ++i) v[L"m" + std::to_wstring(i)] = i;
  // Both writes go through references taken before the 5000 insertions; the lookups by name that
  // follow prove that they reached the members still in the object.
  first = L"still here";
  items.Append(1);
  EXPECT_EQ(v[L"first"].AsString(), L"still here");
  EXPECT_EQ(v[L"items"].Size(), 1u);
  EXPECT_EQ(v[L"m4999"].AsInt(), 4999);
  EXPECT_EQ(v.Size(), 5002u);
}

TEST(JsonValue, KindsChangeOnlyOnDemand) {
  JsonValue v(L"text");
  // The old text is dropped, not kept as a member.
  v[L"a"] = 1;  // a string becomes an empty object first
  EXPECT_EQ(Compact(v), L"{\"a\":1}");
  v.Append(L"x");  // an object becomes an empty array first
  EXPECT_EQ(Compact(v), L"[\"x\"]");
  v.Append(v);  // a copy of itself, taken before it changes
  EXPECT_EQ(Compact(v), L"[\"x\",[\"x\"]]");
  // Clear leaves null, not undefined, so the value would still be written as "null".
  v.Clear();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.TypeCode(), JSON_VT_NULL);
  v.SetArray();
  EXPECT_EQ(Compact(v), L"[]");
  v.SetObject();
  EXPECT_EQ(Compact(v), L"{}");
  v.SetString();
  EXPECT_EQ(Compact(v), L"\"\"");
}

// Changes at several depths of the copy must not show in the source: a list element, a nested
// member and an object with many members.
TEST(JsonValue, CopiesAreDeep) {
  JsonValue a;
  a[L"list"].Append(1);
  a[L"obj"][L"x"] = L"y";
  // Creates k0 to k39. Later b changes k39 and adds k40, so b ends with 41 members while a keeps
  // 40.
  for (int i = 0; i < 40; ++i) a[L"big"][L"k" + std::to_wstring(i)] = i;
  JsonValue b = a;
  b[L"list"].Append(2);
  b[L"obj"][L"x"] = L"changed";
  b[L"big"][L"k39"] = -1;
  b[L"big"][L"k40"] = 40;
  EXPECT_EQ(Compact(a[L"list"]), L"[1]");
  EXPECT_EQ(a[L"obj"][L"x"].AsString(), L"y");
  EXPECT_EQ(a[L"big"][L"k39"].AsInt(), 39);
  EXPECT_EQ(a[L"big"].Size(), 40u);
  EXPECT_EQ(b[L"big"][L"k39"].AsInt(), -1);
  EXPECT_EQ(b[L"big"].Size(), 41u);

  // Assigning a part of a value to the value itself.
  JsonValue c = a;
  // The source lives inside the target, so its content has to be secured before the old members
  // are released. Here c shrinks from three members to the one of "obj".
  c = c[L"obj"];
  EXPECT_EQ(Compact(c), L"{\"x\":\"y\"}");
  const JsonValue& same = c;
  c = same;
  EXPECT_EQ(Compact(c), L"{\"x\":\"y\"}");
  // The same hazard with a change of kind: the text comes from a member of the object that the
  // assignment replaces.
  c = c[L"x"].AsString();
  EXPECT_EQ(Compact(c), L"\"y\"");
}

TEST(JsonValue, GetMemberAndGetAtCopy) {
  JsonValue v;
  v[L"o"][L"a"] = 1;
  JsonValue out;
  ASSERT_TRUE(v.GetMember(L"o", out));
  // Changes the copy that GetMember gave; the member in v must still read 1.
  out[L"a"] = 2;
  EXPECT_EQ(v[L"o"][L"a"].AsInt(), 1);

  JsonValue arr;
  arr.Append(L"zero");
  arr.Append(1.5);
  ASSERT_TRUE(arr.GetAt(1, out));
  EXPECT_EQ(out.AsDouble(), 1.5);
  // Indexes run from 0 to Size() - 1, so 2 is already out of range for two elements. An object has
  // no positions for GetAt, even when it has members.
  EXPECT_FALSE(arr.GetAt(2, out));
  EXPECT_FALSE(v.GetAt(0, out));
  EXPECT_EQ(arr.Size(), 2u);
  // Size counts elements or members, not the characters of a string.
  EXPECT_EQ(JsonValue(L"abc").Size(), 0u);
}

// Conversions work among numbers and booleans, but text isn't parsed as a number and numbers
// aren't formatted as text: such reads give 0 or an empty string.
TEST(JsonValue, ReadingAsOtherKinds) {
  EXPECT_EQ(JsonValue(true).AsInt(), 1);
  EXPECT_EQ(JsonValue(L"12").AsInt(), 0);
  EXPECT_EQ(JsonValue(static_cast<long long>(0x100000005LL)).AsInt(), 5);  // the low 32 bits
  // The 32 one bits of 4294967295 are kept and read as a signed int, which gives -1; integers wrap
  // where reals are clamped.
  EXPECT_EQ(JsonValue(std::numeric_limits<std::uint32_t>::max()).AsInt(), -1);
  EXPECT_EQ(JsonValue(2.9).AsInt(), 2);
  // Truncation goes toward zero: rounding down would give -3.
  EXPECT_EQ(JsonValue(-2.9f).AsInt(), -2);
  // Reals that no int holds cannot be cast: they give the nearest int, NaN 0.
  EXPECT_EQ(JsonValue(1e20).AsInt(), std::numeric_limits<int>::max());
  EXPECT_EQ(JsonValue(-1e20).AsInt(), std::numeric_limits<int>::min());
  EXPECT_EQ(JsonValue(std::nan("")).AsInt(), 0);

  EXPECT_EQ(JsonValue(7).AsDouble(), 7.0);
  // A double can't hold this integer exactly; the stored value and the literal both round to 2 to
  // the power 64, so they compare equal.
  EXPECT_EQ(JsonValue(std::numeric_limits<std::uint64_t>::max()).AsDouble(), 18446744073709551615.0);
  EXPECT_EQ(JsonValue(false).AsDouble(), 0.0);
  EXPECT_EQ(JsonValue(L"1.5").AsDouble(), 0.0);
  EXPECT_EQ(JsonValue(3).AsString(), L"");
  EXPECT_EQ(JsonValue(L"s").AsString(), L"s");
}

TEST(JsonValue, ByteNamesAreUtf8) {
  JsonValue v;
  // After the three mark bytes, E5 90 8D decodes to U+540D, the name looked up below in wide form.
  v["\xEF\xBB\xBF\xE5\x90\x8D"] = 1;  // the mark is skipped
  v["plain"] = 2;
  EXPECT_EQ(v[L"\u540D"].AsInt(), 1);
  EXPECT_EQ(v[L"plain"].AsInt(), 2);
  // Lookups create what they don't find, so a wrongly decoded name would show up here as a third
  // member.
  EXPECT_EQ(v.Size(), 2u);
}

TEST(JsonValue, LargeObjectsFindEveryMember) {
  JsonValue v;
  // Each of the 1000 names is assigned three times, and the last value wins: n7 gets 7, 1007 and
  // then 2007.
  for (int i = 0; i < 3000; ++i) v[L"n" + std::to_wstring(i % 1000)] = i;
  EXPECT_EQ(v.Size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[L"n" + std::to_wstring(i)].AsInt(), 2000 + i);
  JsonValue moved = std::move(v);
  // A moved-from value is null and not merely unspecified; the lookups after it check that the
  // target still finds its members by name.
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(moved[L"n999"].AsInt(), 2999);
  EXPECT_EQ(moved.Size(), 1000u);
}

}  // namespace
