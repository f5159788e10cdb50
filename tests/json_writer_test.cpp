// The writer: compact and multi-line text, quoting and escapes, numbers, and
// the round trip of the fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "json/JsonText.h"
#include "json/JsonValue.h"
#include "tests/support/TestSupport.h"

namespace {

// The buffer starts with text in it, so each exact comparison below would also fail if earlier
// contents leaked into the result.
std::wstring Text(const JsonValue& v, int flags = 0, const JsonWriteOptions* options = nullptr) {
  std::wstring out = L"left over";
  return v.Write(out, flags, options);
}

// Members come out in the order they were first named, and the C++ type decides the number's form:
// the int 0 is written as 0, the double 2.0 with two decimals as 2.00.
TEST(JsonWriter, PrintJobIsCompact) {
  JsonValue job;
  job[L"template"] = L"send_order";
  job[L"printer_type"] = 0;
  job[L"num"] = 2.0;
  EXPECT_EQ(Text(job), L"{\"template\":\"send_order\",\"printer_type\":0,\"num\":2.00}");
}

TEST(JsonWriter, Escapes) {
  // The apostrophe after \x01 ends the hex escape; a hex digit in its place would become part of
  // the character.
  const std::wstring s = L"a\nb\tc\"d\\e/f 中文\b\f\r\x01'g";
  EXPECT_EQ(Text(JsonValue(s)), L"\"a\\nb\\tc\\\"d\\\\e/f 中文\\b\\f\\r\x01'g\"");
  // With minimal escapes just the double quotes and the backslash are escaped here; the line
  // break, tab and other control characters stay raw inside the string.
  EXPECT_EQ(Text(JsonValue(s), JSON_MINIMAL_ESCAPES), L"\"a\nb\tc\\\"d\\\\e/f 中文\b\f\r\x01'g\"");
  // Inside single quotes a double quote stays; a text with a single quote keeps double quotes.
  EXPECT_EQ(Text(JsonValue(L"say \"hi\""), JSON_SINGLE_QUOTES), L"'say \"hi\"'");
  EXPECT_EQ(Text(JsonValue(L"it's \"x\""), JSON_SINGLE_QUOTES), L"\"it's \\\"x\\\"\"");
  EXPECT_EQ(Text(JsonValue(L""), JSON_SINGLE_QUOTES), L"''");
  EXPECT_EQ(Text(JsonValue(L"\U0001F600")), L"\"\U0001F600\"");
}

// A zero would end the text for the print service's reader: it is never
// written, in no flag set, in values and in names alike.
TEST(JsonWriter, NeverWritesAZero) {
  // The literal is split before the 5 because \05 would be read as one octal escape. The explicit
  // length of 5 counts the zeros; without it the string would end at the first one, and here be
  // empty.
  const std::wstring withZeros(L"\0A\0" L"5\0", 5);
  JsonValue task;
  task[std::wstring(L"tbl\0_name", 9)] = withZeros;
  for (int flags : {0, JSON_MINIMAL_ESCAPES, JSON_SINGLE_QUOTES, JSON_BARE_NAMES, JSON_MULTILINE_TABS}) {
    SCOPED_TRACE(flags);
    const std::wstring text = Text(task, flags);
    EXPECT_EQ(text.find(L'\0'), std::wstring::npos);
    EXPECT_NE(text.find(L"A5"), std::wstring::npos) << "the characters around the zeros stay";
  }
  EXPECT_EQ(Text(task), L"{\"tbl_name\":\"A5\"}");
  // What the print service reads back is the whole task.
  JsonValue back;
  // The zero is dropped from the name as well, so the member is found under the plain tbl_name
  // after reading, not under the name it was stored with.
  ASSERT_TRUE(back.Parse(Text(task), 0));
  EXPECT_EQ(back[L"tbl_name"].AsString(), L"A5");
}

TEST(JsonWriter, UndefinedMembersAreLeftOut) {
  JsonValue v;
  // Naming a member is enough to create it as undefined. An object skips such members, while an
  // array keeps the empty place between its commas, so that later elements hold their index.
  v[L"a"];
  v[L"b"];
  EXPECT_EQ(Text(v), L"{}");
  v[L"c"] = 1;
  EXPECT_EQ(Text(v), L"{\"c\":1}");
  JsonValue arr;
  arr.Append(1);
  arr.Append(JsonValue(JsonKind::Undefined));
  arr.Append(2);
  EXPECT_EQ(Text(arr), L"[1,,2]");
  EXPECT_EQ(Text(JsonValue(JsonKind::Undefined)), L"");
}

TEST(JsonWriter, MultiLineLayout) {
  JsonValue v;
  v[L"a"] = 1;
  v[L"b"][L"c"] = 1;
  v[L"b"][L"d"] = 2;
  EXPECT_EQ(Text(v, JSON_MULTILINE_TABS),
            L"{\r\n\t\"a\": 1,\r\n\t\"b\": {\r\n\t\t\"c\": 1,\r\n\t\t\"d\": 2\r\n\t}\r\n}");

  JsonWriteOptions options;
  // Width 3 at level 1 puts the members at (1 + 1) * 3 = 6 spaces, nested ones at 9 and the
  // closing brace at 3. The opening brace gets no indent.
  options.indentWidth = 3;
  options.indentLevel = 1;
  v[L"e"].Append(7);
  v[L"f"].SetArray();
  v[L"g"][L"only"] = true;
  // Spaces win when both multi-line flags are set. Containers that are empty or hold a single
  // plain value stay on one line, in the compact form without a blank after the colon.
  EXPECT_EQ(Text(v, JSON_MULTILINE_SPACES | JSON_MULTILINE_TABS, &options),
            L"{\r\n      \"a\": 1,\r\n      \"b\": {\r\n         \"c\": 1,\r\n         \"d\": 2\r\n      },\r\n"
            L"      \"e\": [7],\r\n      \"f\": [],\r\n      \"g\": {\"only\":true}\r\n   }");

  JsonValue arr;
  arr.Append(1);
  arr.Append(v[L"b"]);
  EXPECT_EQ(Text(arr, JSON_MULTILINE_TABS), L"[\r\n\t1,\r\n\t{\r\n\t\t\"c\": 1,\r\n\t\t\"d\": 2\r\n\t}\r\n]");
  // Compact output ignores the indent level.
  EXPECT_EQ(Text(arr, 0, &options), L"[1,{\"c\":1,\"d\":2}]");
}

TEST(JsonWriter, BareAndQuotedNames) {
  // A name goes bare when it is made of letters and digits, Chinese ones included. The underscore,
  // hyphen, blank and empty name bring the quotes back, and so do true and null, which are also
  // JSON literals.
  const struct {
    const wchar_t* name;
    int flags;
    const wchar_t* text;
  } cases[] = {
      {L"abc", JSON_BARE_NAMES, L"{abc:1}"},
      {L"名字2", JSON_BARE_NAMES, L"{名字2:1}"},
      {L"a_b", JSON_BARE_NAMES, L"{\"a_b\":1}"},
      {L"a-b", JSON_BARE_NAMES, L"{\"a-b\":1}"},
      {L"a b", JSON_BARE_NAMES, L"{\"a b\":1}"},
      {L"true", JSON_BARE_NAMES, L"{\"true\":1}"},
      {L"null", JSON_BARE_NAMES, L"{\"null\":1}"},
      {L"", JSON_BARE_NAMES, L"{\"\":1}"},
      {L"a_b", JSON_BARE_NAMES | JSON_SINGLE_QUOTES, L"{'a_b':1}"},
      {L"it's", JSON_BARE_NAMES | JSON_SINGLE_QUOTES, L"{\"it's\":1}"},
      {L"abc", JSON_SINGLE_QUOTES, L"{'abc':1}"},
      {L"abc", 0, L"{\"abc\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(jsontext::ToUtf8(c.name));
    JsonValue v;
    v[c.name] = 1;
    EXPECT_EQ(Text(v, c.flags), c.text);
  }
  EXPECT_EQ(QuoteJsonText(L"x\"y", 0, true), L"\"x\\\"y\"");
}

TEST(JsonWriter, MapOrderComparesUtf16Units) {
  JsonValue v;
  v[L"b"] = 1;
  v[L"\uE000"] = 2;
  v[L"\U00010000"] = 3;  // a surrogate pair: before U+E000 in UTF-16
  v[L"a"] = 4;
  v[L"ab"] = 5;
  EXPECT_EQ(Text(v), L"{\"b\":1,\"\uE000\":2,\"\U00010000\":3,\"a\":4,\"ab\":5}");
  // U+10000 is the pair D800 DC00, and D800 is below E000, so it sorts first although its code
  // point is higher. Comparing whole code points, as with a 32-bit wchar_t, would swap the two.
  EXPECT_EQ(Text(v, JSON_MAP_ORDER), L"{\"a\":4,\"ab\":5,\"b\":1,\"\U00010000\":3,\"\uE000\":2}");
}

TEST(JsonWriter, Numbers) {
  const struct {
    JsonValue value;
    const wchar_t* text;
  } cases[] = {
      {JsonValue(2.0), L"2.00"},
      {JsonValue(0.5), L"0.50"},
      {JsonValue(-3.456), L"-3.46"},
      {JsonValue(0.125), L"0.12"},  // printf rounding of the stored double
      {JsonValue(0.1f), L"0.10"},
      {JsonValue(1e20), L"100000000000000000000.00"},
      {JsonValue(-0.0), L"-0.00"},
      {JsonValue(std::numeric_limits<std::int64_t>::min()), L"-9223372036854775808"},
      {JsonValue(static_cast<unsigned char>(255)), L"255"},
      // JSON has no NaN or infinity.
      {JsonValue(std::nan("")), L"null"},
      {JsonValue(std::numeric_limits<double>::infinity()), L"null"},
      {JsonValue(-std::numeric_limits<float>::infinity()), L"null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text);

  // A negative precision passed through .* counts as none given, so printf falls back to six
  // decimals. %g has no star, so the precision of 3 leaves 1.5 as it is. The refused formats still
  // use the precision of 2.
  const struct {
    int precision;
    const wchar_t* format;
    const wchar_t* text;
  } formats[] = {
      {0, L"", L"2"},
      {-1, L"", L"1.500000"},
      {3, L"%.*e", L"1.500e+00"},
      {-1, L"%.*e", L"1.500000e+00"},
      {3, L"%g", L"1.5"},
      {1, L"[%08.*f]", L"[000001.5]"},
      {2, L"%s", L"1.50"},   // not a format of a real: the default is used
      {2, L"%d", L"1.50"},
      {2, L"%f%f", L"1.50"},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(jsontext::ToUtf8(f.format));
    JsonWriteOptions options;
    options.precision = f.precision;
    options.numberFormat = f.format;
    // Precision 0 is tried with 2.0, so the expected text does not hang on how a half such as 1.5
    // is rounded.
    EXPECT_EQ(Text(JsonValue(f.precision == 0 ? 2.0 : 1.5), 0, &options), f.text);
  }
  JsonValue bad;
  bad[L"v"] = std::nan("");
  bad[L"w"].Append(std::numeric_limits<double>::infinity());
  JsonValue back;
  EXPECT_TRUE(back.Parse(Text(bad), 0));
  EXPECT_EQ(Text(bad), L"{\"v\":null,\"w\":[null]}");
}

TEST(JsonWriter, FormatJsonDate) {
  // Dates count days from 1899-12-30 with the time as the fraction of a day, so 0.123 / 86400 adds
  // 123 milliseconds to noon.
  const double t = 45000.5 + 0.123 / 86400;
  // The parts are bits: 1 gives the date, 2 the time, 4 a time of zeros and 8 the milliseconds, so
  // 13 = 8 + 4 + 1 ends in 00:00:00.000. For a negative date the fraction still counts forward:
  // -1.25 is day -1 at 06:00. Dates past the year 9999 and NaN give an empty text.
  const struct {
    double date;
    unsigned parts;
    const wchar_t* text;
  } cases[] = {
      {45000.5, 3, L"2023-03-15 12:00:00"},
      {45000.5, 1, L"2023-03-15"},
      {45000.5, 2, L"12:00:00"},
      {45000.5, 5, L"2023-03-15 00:00:00"},
      {t, 11, L"2023-03-15 12:00:00.123"},
      {t, 3, L"2023-03-15 12:00:00"},
      {45000.5, 13, L"2023-03-15 00:00:00.000"},
      {0.0, 3, L"1899-12-30 00:00:00"},
      {-1.25, 3, L"1899-12-29 06:00:00"},
      {2.0 - 0.1 / 86400, 3, L"1900-01-01 00:00:00"},  // rounds into the next day
      {2958465.5, 3, L"9999-12-31 12:00:00"},
      {3e6, 3, L""},
      {std::nan(""), 3, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(FormatJsonDate(c.date, c.parts), c.text);
  }
}

std::string ReadFixture(const std::filesystem::path& p) { return testsupport::ReadFile(p); }

TEST(JsonWriter, FixturesRoundTrip) {
  const auto dir = testsupport::SourceDir() / "tests/fixtures/json";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    JsonValue first;
    JsonParseError error;
    ASSERT_TRUE(first.ParseBytes(ReadFixture(entry.path()), 0xC1, &error))
        << jsontext::ToUtf8(error.message) << " at " << error.position;
    // The reference is the first compact text, not the file's bytes, so a fixture may be laid out
    // freely.
    const std::wstring compact = Text(first);
    // What the writer gives parses under the strict syntax and writes the same again.
    for (int flags : {0, JSON_MULTILINE_TABS, JSON_MULTILINE_SPACES, JSON_MINIMAL_ESCAPES | JSON_MULTILINE_TABS}) {
      SCOPED_TRACE(flags);
      JsonValue second;
      const std::wstring text = Text(first, flags);
      // Minimal escapes can leave raw control characters inside strings, so that text is read with
      // the flags used for the fixtures; the other layouts must pass with flags 0.
      ASSERT_TRUE(second.Parse(text, (flags & JSON_MINIMAL_ESCAPES) ? 0xC1 : 0, &error))
          << jsontext::ToUtf8(error.message) << " at " << error.position;
      EXPECT_EQ(Text(second), compact);
    }
  }
  // An empty folder would run no check in the loop and still pass; the count prevents that.
  EXPECT_GE(files, 5);
}

TEST(JsonWriter, PrintTaskFixtureIsWrittenByteForByte) {
  const std::string file = ReadFixture(testsupport::SourceDir() / "tests/fixtures/json/print_task.json");
  JsonValue v;
  ASSERT_TRUE(v.ParseBytes(file, 0xC1));
  // The writer ends without a line break, so the file's single closing one is added here. The
  // fixture has to stay in the writer's compact form, number format included; reformatting it
  // breaks this test.
  EXPECT_EQ(jsontext::ToUtf8(Text(v)) + "\n", file);
}

}  // namespace
