// The relaxed parser: results, messages, lines, columns, positions and type
// codes; the byte and file entry points.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "json/JsonText.h"
#include "json/JsonValue.h"
#include "tests/support/TestSupport.h"

namespace {

// The rows below show what this mask allows: names without quotes and strings in single quotes,
// but no leading zeros and no 0x prefix. Rows that need those add the flag themselves.
constexpr int kKitchen = 0xC1;  // what the kitchen display passes
constexpr int kService = JSON_BARE_NAMES | JSON_SINGLE_QUOTES;

// A value with its type codes: numbers as code:text, strings in double
// quotes as stored, objects as {name=value,...}, arrays as [...].
std::wstring Dump(const JsonValue& v) {
  // Containers call this function again for their children, so one string shows the whole tree and
  // a table row can state it in full.
  switch (v.Kind()) {
    case JsonKind::Undefined: return L"undef";
    case JsonKind::Null: return L"null";
    case JsonKind::Bool: return v.AsBool() ? L"true" : L"false";
    // The text is put in unescaped, so a stored quote shows up bare: the string a"b is dumped as
    // "a"b".
    case JsonKind::String: return L"\"" + v.AsString() + L"\"";
    // The digits come from the value's own writer with its default format, so reals show two
    // decimals and 1.5 becomes 4:1.50. A change to that default changes the expected dumps as
    // well.
    case JsonKind::Number: {
      std::wstring text;
      v.Write(text);
      return std::to_wstring(v.TypeCode()) + L":" + text;
    }
    case JsonKind::Object: {
      std::wstring out = L"{";
      bool first = true;
      // Members come in stored order. A repeated name keeps its first place and takes the last
      // value: {a:1,b:2,a:3} is dumped as {a=16:3,b=16:2}.
      for (const JsonMember& m : v.Members()) {
        if (!first) out += L",";
        first = false;
        out += std::wstring(m.name) + L"=" + Dump(m.value);
      }
      return out + L"}";
    }
    case JsonKind::Array: {
      std::wstring out = L"[";
      for (size_t i = 0; i < v.Elements().size(); ++i) out += (i ? L"," : L"") + Dump(v.Elements()[i]);
      return out + L"]";
    }
  }
  // Reached only when the kind is none of those listed above, for example after a new one is
  // added.
  return L"?";
}

// One text with the flags it is parsed with and everything the parser must report and leave
// behind.
struct ParseCase {
  const wchar_t* text;
  int flags;
  bool ok;
  const wchar_t* message;
  // Line and column count from 1, position from 0, so on the first line the column is the position
  // plus 1. A successful parse reports 1, 1, 0.
  int line, column, position;
  const wchar_t* dump;  // the value afterwards, also after a failure
};

// A text that ends too early leaves null and reports its own length as the position, as [1,2 does
// with 4. Other errors keep what was complete before them: {a:1,,b:2} still holds a. A scalar that
// cannot be read differs by container: an object stores the raw text up to the error, closing
// brace included, so {a:1 2} gives a the string 1 2}, while an array drops it. Integers take the
// smallest code that fits: 127 has 16, 128 has 2, 32768 has 3 and 2147483648 has 20.
const ParseCase kCases[] = {
    // Top level, blanks and comments.
    {L"", kKitchen, false, L"Empty string.", 1, 1, 0, L"null"},
    {L"   \r\n\t", kKitchen, true, L"", 1, 1, 0, L"null"},
    {L"/* only a comment */", kKitchen, true, L"", 1, 1, 0, L"null"},
    {L"/*/", kKitchen, true, L"", 1, 1, 0, L"null"},
    {L"// line\r\n/* block */ {a:1}", kKitchen, true, L"", 1, 1, 0, L"{a=16:1}"},
    {L"//abc", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 6, 5, L"null"},
    {L"/* open", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 8, 7, L"null"},
    {L"/x", kKitchen, false, L"Invalid comment block.", 1, 2, 1, L"null"},
    {L"{a:1,/x}", kKitchen, false, L"Invalid comment block.", 1, 7, 6, L"{a=16:1}"},
    {L"x", kKitchen, false, L"Invalid first character, expected array, object or comment.", 1, 1, 0, L"null"},
    {L"\"a\"", kKitchen, false, L"Invalid first character, expected array, object or comment.", 1, 1, 0, L"null"},
    {L"{a:1} x", kKitchen, false, L"Invalid character after a matching close.", 1, 7, 6, L"{a=16:1}"},
    {L"{a:1}/*c*/", kKitchen, false, L"Invalid character after a matching close.", 1, 6, 5, L"{a=16:1}"},
    {L"[1] \r\n ", kKitchen, true, L"", 1, 1, 0, L"[16:1]"},
    {L"{}", kKitchen, true, L"", 1, 1, 0, L"{}"},
    {L"[]", kKitchen, true, L"", 1, 1, 0, L"[]"},
    {L"[1,2", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 5, 4, L"null"},
    {L"{a:{b:[1]}", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 11, 10, L"null"},

    // Objects.
    {L"{,}", kKitchen, false, L"Invalid separator at start of object.", 1, 2, 1, L"{}"},
    {L"{a:1,,b:2}", kKitchen, false, L"Invalid extra separator, expected object name.", 1, 6, 5, L"{a=16:1}"},
    {L"{a:1,}", kKitchen, false, L"Invalid end of object, expected another object name after separator.", 1, 6, 5,
     L"{a=16:1}"},
    {L"{a b:1}", kKitchen, false, L"Invalid end of object name, expected colon not found.", 1, 4, 3, L"{a=null}"},
    {L"{\"a\" x}", kKitchen, false, L"Invalid end of object name, expected colon not found.", 1, 6, 5, L"{}"},
    {L"{a:1}", 0, false, L"Invalid unquoted object name.", 1, 2, 1, L"{}"},
    {L"{'a':1}", JSON_BARE_NAMES, false, L"Invalid single quote.", 1, 2, 1, L"{}"},
    {L"{\"a\":1}", 0, true, L"", 1, 1, 0, L"{a=16:1}"},
    {L"{'a':'x'}", kKitchen, true, L"", 1, 1, 0, L"{a=\"x\"}"},
    {L"{ a : 1 , b:\t2 }", kKitchen, true, L"", 1, 1, 0, L"{a=16:1,b=16:2}"},
    {L"{a:'x,y}z'}", kKitchen, true, L"", 1, 1, 0, L"{a=\"x,y}z\"}"},
    {L"{a:\"x\" b:\"y\"}", kKitchen, true, L"", 1, 1, 0, L"{a=\"x\",b=\"y\"}"},
    {L"{a:'x' /*c*/ , b:2}", kKitchen, true, L"", 1, 1, 0, L"{a=\"x\",b=16:2}"},
    {L"{a:1,b:2,a:3}", kKitchen, true, L"", 1, 1, 0, L"{a=16:3,b=16:2}"},
    {L"{\"a\\\"b\":1,\"it's\":2,'say \"hi\"':3}", kKitchen, true, L"", 1, 1, 0, L"{a\"b=16:1,it's=16:2,say \"hi\"=16:3}"},
    {L"{\"\":1}", kKitchen, true, L"", 1, 1, 0, L"{=16:1}"},
    {L"{a:{b:{}},c:[]}", kKitchen, true, L"", 1, 1, 0, L"{a={b={}},c=[]}"},
    {L"{a:true,b:false,c:null}", kKitchen, true, L"", 1, 1, 0, L"{a=true,b=false,c=null}"},
    {L"{a:}", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 5, 4, L"null"},
    {L"{a:abc}", kKitchen, false, L"Invalid end of string.", 1, 7, 6, L"{a=\"abc}\"}"},
    {L"{a:1 2}", kKitchen, false, L"Invalid end of string.", 1, 7, 6, L"{a=\"1 2}\"}"},
    {L"{a:1,b:05}", kKitchen, false, L"Invalid string format.", 1, 10, 9, L"{a=16:1,b=\"05}\"}"},
    {L"{a:0,b:0.5}", kKitchen, true, L"", 1, 1, 0, L"{a=16:0,b=4:0.50}"},
    // Without single quotes a quoted value in an object is tried only at its end.
    {L"{\"a\":'x'}", 0, false, L"Invalid end of string.", 1, 9, 8, L"{a=\"'x'}\"}"},

    // Arrays.
    {L"[,1]", kKitchen, false, L"Invalid separator at start of array.", 1, 2, 1, L"[]"},
    {L"[1,,2]", kKitchen, false, L"Invalid extra separator, expected value.", 1, 4, 3, L"[16:1]"},
    {L"[1,]", kKitchen, false, L"Invalid end of array, expected another value after separator.", 1, 4, 3, L"[16:1]"},
    {L"['a',]", kKitchen, false, L"Invalid end of array, expected another value after separator.", 1, 6, 5,
     L"[\"a\"]"},
    {L"['a,b']", kKitchen, false, L"Invalid end of string.", 1, 4, 3, L"[]"},
    {L"['a']", kKitchen, true, L"", 1, 1, 0, L"[\"a\"]"},
    {L"[1 2]", kKitchen, false, L"Invalid end of string.", 1, 5, 4, L"[]"},
    {L"[abc]", kKitchen, false, L"Invalid end of string.", 1, 5, 4, L"[]"},
    {L"[\"abc", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 6, 5, L"null"},
    {L"[\"a\" \"b\"]", kKitchen, true, L"", 1, 1, 0, L"[\"a\",\"b\"]"},
    {L"[{a:1},[2,[]],{}]", kKitchen, true, L"", 1, 1, 0, L"[{a=16:1},[16:2,[]],{}]"},
    {L"[ 1 , /* two */ 2 ]", kKitchen, true, L"", 1, 1, 0, L"[16:1,16:2]"},

    // Numbers and their type codes.
    {L"[127,128,-128,-129,32767,32768,-32768,-32769]", kKitchen, true, L"", 1, 1, 0,
     L"[16:127,2:128,16:-128,2:-129,2:32767,3:32768,2:-32768,3:-32769]"},
    {L"[40000,2147483647,2147483648,-2147483648,-2147483649]", kKitchen, true, L"", 1, 1, 0,
     L"[3:40000,3:2147483647,20:2147483648,3:-2147483648,20:-2147483649]"},
    {L"[99999999999999999999,-99999999999999999999]", kKitchen, true, L"", 1, 1, 0,
     L"[20:9223372036854775807,20:-9223372036854775808]"},
    {L"[1.5,-1.5,0.0,0.5,1e3,1E-2,+2.5]", kKitchen, true, L"", 1, 1, 0,
     L"[4:1.50,5:-1.50,5:0.00,4:0.50,4:1000.00,4:0.01,4:2.50]"},
    {L"[3.4028234663852886e38,3.5e38,1e-39]", kKitchen, true, L"", 1, 1, 0,
     L"[4:340282346638528859811704183484516925440.00,5:350000000000000001565567347835409530880.00,5:0.00]"},
    {L"[0,-0,00]", kKitchen, false, L"Invalid string format.", 1, 9, 8, L"[16:0,16:0]"},
    {L"[05]", kKitchen | JSON_LEADING_ZEROS, true, L"", 1, 1, 0, L"[16:5]"},
    {L"[0x1F]", kKitchen, false, L"Invalid string format.", 1, 6, 5, L"[]"},
    {L"[0x1F]", kKitchen | JSON_HEX_PREFIX, false, L"Invalid end of string.", 1, 6, 5, L"[]"},
    {L"[1e,1.2.3]", kKitchen, false, L"Invalid end of string.", 1, 4, 3, L"[]"},
    // A real beyond the range of a double saturates, as integers do; NaN is no number.
    {L"[1e999,-1e999]", kKitchen, true, L"", 1, 1, 0,
     L"[5:179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540"
     L"458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942"
     L"304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.00,5:-17976"
     L"931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045895351"
     L"438246423432132688946418276846754670353751698604991057655128207624549009038932894407586850845513394230458323"
     L"6903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.00]"},
    {L"[nan(e)]", kKitchen, false, L"Invalid end of string.", 1, 8, 7, L"[]"},
    {L"[1,true,false,null]", kKitchen, true, L"", 1, 1, 0, L"[16:1,true,false,null]"},

    // Strings and their escapes.
    {L"[\"a\\\"b\",\"c\\\\d\",\"\\b\\f\\n\\r\\t\"]", kKitchen, true, L"", 1, 1, 0, L"[\"a\"b\",\"c\\d\",\"\b\f\n\r\t\"]"},
    {L"[\"\\u0041\",\"\\/\",\"\\\\n\"]", kKitchen, true, L"", 1, 1, 0, L"[\"\\u0041\",\"\\/\",\"\\n\"]"},
    {L"[\"\\q\"]", kKitchen, false, L"Invalid string format.", 1, 5, 4, L"[]"},
    {L"{a:\"x\\q\"}", kKitchen, false, L"Invalid string format.", 1, 8, 7, L"{a=\"\"x\\q\"\"}"},
    {L"[\"\\u12G4\"]", kKitchen, false, L"Invalid string format.", 1, 9, 8, L"[]"},
    // \u with fewer than four characters left keeps the string open.
    {L"[\"\\u12\"]", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 9, 8, L"null"},
    {L"{a:'it\\'s'}", kKitchen, false, L"Invalid string format.", 1, 10, 9, L"{a=\"'it\\'s'\"}"},
    {L"[\"\"]", kKitchen, true, L"", 1, 1, 0, L"[\"\"]"},
    // A bad escape in a quoted name keeps the name open to the end.
    {L"{\"a\\q\":1}", kKitchen, false, L"Invalid format, matching closing character not found.", 1, 10, 9, L"null"},

    // Lines and columns: only "\r\n" starts a line.
    {L"{a:1,\r\n,}", kKitchen, false, L"Invalid extra separator, expected object name.", 2, 1, 7, L"{a=16:1}"},
    {L"{a:1,\n,}", kKitchen, false, L"Invalid extra separator, expected object name.", 1, 7, 6, L"{a=16:1}"},
    {L"{\r\n\r\na:1\r\n} x", kKitchen, false, L"Invalid character after a matching close.", 4, 3, 12, L"{a=16:1}"},
    {L"[1,\r\n", kKitchen, false, L"Invalid format, matching closing character not found.", 2, 1, 5, L"null"},
};

TEST(JsonParser, TableOfTextsAndFlags) {
  for (const ParseCase& c : kCases) {
    // The rows share the checks below, so the trace is what tells which row failed. Wide texts are
    // turned into UTF-8, here and in the checks, to be readable in the output.
    SCOPED_TRACE(testing::Message() << "text: " << jsontext::ToUtf8(c.text) << "  flags: " << c.flags);
    JsonValue v;
    JsonParseError error;
    // The record starts with an old message so that a successful parse has to clear it: such rows
    // expect an empty one.
    error.message = L"stale";
    EXPECT_EQ(v.Parse(c.text, c.flags, &error), c.ok);
    EXPECT_EQ(jsontext::ToUtf8(error.message), jsontext::ToUtf8(c.message));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.position, c.position);
    // The value is checked after failures too, because what is left in it then is part of the
    // parser's behaviour.
    EXPECT_EQ(jsontext::ToUtf8(Dump(v)), jsontext::ToUtf8(c.dump));
  }
}

// A value that already has content is used again. The unclosed text must leave null and not the
// old member, and a later good text must not bring that member back. The calls pass no error
// record, so the parser has to manage without one.
TEST(JsonParser, ParseStartsFromNullAndWorksWithoutAnErrorRecord) {
  JsonValue v;
  v[L"old"] = 1;
  EXPECT_FALSE(v.Parse(L"[1,", kKitchen));
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(v.Parse(L"{b:2}", kKitchen));
  EXPECT_FALSE(v.HasMember(L"old"));
  EXPECT_EQ(v[L"b"].AsInt(), 2);
}

TEST(JsonParser, RealsAreStoredAsFloatsOrDoubles) {
  JsonValue v;
  ASSERT_TRUE(v.Parse(L"[0.1,-0.1,1.1754943508222875e-38]", kKitchen));
  EXPECT_EQ(v.Elements()[0].TypeCode(), JSON_VT_R4);
  EXPECT_EQ(v.Elements()[0].AsDouble(), static_cast<double>(0.1f));
  EXPECT_EQ(v.Elements()[1].TypeCode(), JSON_VT_R8);
  EXPECT_EQ(v.Elements()[1].AsDouble(), -0.1);
  EXPECT_EQ(v.Elements()[2].TypeCode(), JSON_VT_R4);
}

// A locale with a decimal comma: an installed one, or one made for the test.
bool SetDecimalCommaLocale(const testsupport::TempDir& dir) {
  // On success the new locale stays active for the whole process, so the caller has to set it
  // back.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + dir.str() + "/de_DE.UTF-8' >/dev/null 2>&1";
  // localedef can end with a non-zero status for mere warnings although it wrote the locale, so
  // the attempt counts as failed only when the output is missing as well.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir.path() / "de_DE.UTF-8")) return false;
  // LOCPATH makes setlocale look in the temporary folder. It is needed only during that call; once
  // loaded, the locale stays in use without it.
  setenv("LOCPATH", dir.str().c_str(), 1);
  const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  return ok;
}

// The parser and the writer must use the point while the C library uses the comma. Parsing and
// writing are done first and the results kept; the locale goes back to C before they are checked.
TEST(JsonParser, NumbersIgnoreTheProcessLocale) {
  // The user interface sets the locale from the environment.
  testsupport::TempDir dir("json-locale");
  if (!SetDecimalCommaLocale(dir)) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  // Without a comma in force the rest would pass without proving anything.
  ASSERT_EQ(*std::localeconv()->decimal_point, ',');
  JsonValue v;
  // 1e400 is beyond a double and saturates; 0x1.8p1 is a hexadecimal real, 1.5 x 2 = 3.
  const bool ok = v.Parse(L"[2.5,1e400,0x1.8p1]", kKitchen);
  std::wstring out;
  v.Write(out);
  std::wstring custom;
  JsonWriteOptions options;
  // A caller's own printf format must be free of the locale as well, not only the default one.
  options.numberFormat = L"%.3e";
  JsonValue(2.5).Write(custom, 0, &options);
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(ok);
  // The saturated number in the middle has hundreds of digits, so only the first and the last six
  // characters are compared.
  EXPECT_EQ(out.substr(0, 6), L"[2.50,");
  EXPECT_EQ(out.substr(out.size() - 6), L",3.00]");
  EXPECT_EQ(custom, L"2.500e+00");
}

TEST(JsonParser, NestingDepthIsBounded) {
  // Puts depth opening characters before the inner text and as many closing ones after it.
  auto nested = [](int depth, wchar_t open, wchar_t close, const std::wstring& inner) {
    return std::wstring(static_cast<size_t>(depth), open) + inner + std::wstring(static_cast<size_t>(depth), close);
  };
  JsonValue v;
  JsonParseError error;
  // The limit itself is still allowed; one level more is refused.
  EXPECT_TRUE(v.Parse(nested(JSON_MAX_DEPTH, L'[', L']', L""), kKitchen, &error));
  EXPECT_FALSE(v.Parse(nested(JSON_MAX_DEPTH + 1, L'[', L']', L""), kKitchen, &error));
  EXPECT_EQ(error.message, L"Invalid format, nesting too deep.");
  // Counted from 0, this is the index of the first bracket beyond the limit.
  EXPECT_EQ(error.position, JSON_MAX_DEPTH);

  std::wstring objects;
  // These objects are never closed, yet the error must be the depth and not the missing close: the
  // limit has to apply on the way in, before the end of the text is seen.
  for (int i = 0; i < 100000; ++i) objects += L"{a:";
  EXPECT_FALSE(v.Parse(objects, kKitchen, &error));
  EXPECT_EQ(error.message, L"Invalid format, nesting too deep.");
  // Each level is the three characters {a: so the first brace too many stands at three times the
  // limit.
  EXPECT_EQ(error.position, 3 * JSON_MAX_DEPTH);
}

TEST(JsonParser, LongQuotedTextsAreScannedOnce) {
  // Each quote of these is a point where the text so far may be a complete
  // string; looking at the whole text again at each of them would keep this
  // test running far beyond its time-out.
  const size_t n = 4000000;
  std::wstring quotes = L"[\"" + std::wstring(n, L'x');
  for (size_t i = 0; i < 100000; ++i) quotes += L"\\\"";
  quotes += L"\"]";
  JsonValue v;
  JsonParseError error;
  ASSERT_TRUE(v.Parse(quotes, kKitchen, &error));
  // Each escaped quote shrinks from two characters to one, so the 100000 pairs add 100000 to the n
  // letters. The last stored character is therefore a quote.
  EXPECT_EQ(v.Elements()[0].AsString().size(), n + 100000);
  EXPECT_EQ(v.Elements()[0].AsString().back(), L'"');

  // A name with a bad escape never closes, however many quotes follow.
  std::wstring escapes = L"{\"\\q" + std::wstring(1000000, L'"') + L":1}";
  EXPECT_FALSE(v.Parse(escapes, kKitchen, &error));
  EXPECT_EQ(error.message, L"Invalid format, matching closing character not found.");
  // The error stands at the end of the text, 4 + 1000000 + 3 = 1000007: none of the quotes closed
  // the name, so the parser ran out of text.
  EXPECT_EQ(error.position, static_cast<int>(escapes.size()));
}

TEST(JsonParser, ManyMembersAreFoundByName) {
  std::wstring text = L"{";
  // Each member ends with a comma, which is valid only because one more member follows. That last
  // one repeats k7.
  for (int i = 0; i < 20000; ++i) text += L"k" + std::to_wstring(i) + L":" + std::to_wstring(i) + L",";
  text += L"k7:-1}";
  JsonValue v;
  ASSERT_TRUE(v.Parse(text, kKitchen));
  // The repeated k7 replaces the value of the first and adds no member. The order stays that of
  // the first appearance, so k0 is still in front.
  EXPECT_EQ(v.Size(), 20000u);
  EXPECT_EQ(v[L"k7"].AsInt(), -1);
  EXPECT_EQ(v[L"k19999"].AsInt(), 19999);
  EXPECT_EQ(v.Members().begin()->name, L"k0");
}

// The result is 1 for a complete value, 0 for a text that is no value as it stands (blank, an open
// string, an unfinished number) and -1 for one with a wrong form, such as a bad escape or a
// leading zero. In the table above [abc] fails with "Invalid end of string." and [05] with
// "Invalid string format.".
struct ScalarCase {
  const wchar_t* text;
  int flags;
  int result;
  const wchar_t* dump;
};

TEST(JsonParser, ParseJsonScalar) {
  const ScalarCase cases[] = {
      {L"  ", kKitchen, 0, L"null"},
      {L" true ", kKitchen, 1, L"true"},
      {L"null", kKitchen, 1, L"null"},
      {L"\"a\\nb\"", kKitchen, 1, L"\"a\nb\""},
      {L"'a'", kKitchen, 1, L"\"a\""},
      {L"'a'", 0, 0, L"null"},
      {L"\"a\\", kKitchen, 0, L"null"},
      {L"\"a\\\"", kKitchen, 0, L"null"},
      {L"\"\\x\"", kKitchen, -1, L"null"},
      {L"x\"", kKitchen, 0, L"null"},
      {L"007", kKitchen, -1, L"null"},
      {L"-7", kKitchen, 1, L"16:-7"},
      {L"- 7", kKitchen, 0, L"null"},
      {L"1.0e", kKitchen, 0, L"null"},
      {L"2.5", kKitchen, 1, L"4:2.50"},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(jsontext::ToUtf8(c.text));
    JsonValue out;
    // The result has to be checked apart from the value: the text null gives 1 and a null value,
    // and the rows that fail leave null too.
    EXPECT_EQ(ParseJsonScalar(c.text, c.flags, out), c.result);
    EXPECT_EQ(Dump(out), c.dump);
  }
}

TEST(JsonParser, UnescapeJsonText) {
  const struct {
    const wchar_t* text;
    int result;
    const wchar_t* after;
  } cases[] = {
      {L"plain", 1, L"plain"},
      {L"a\\\"b\\\\c", 1, L"a\"b\\c"},
      {L"\\\\n", 1, L"\\n"},
      {L"\\/\\u00e9", 1, L"\\/\\u00e9"},
      {L"end\\", 0, L"end\\"},
      {L"\\u12", 0, L"\\u12"},
      {L"\\u12zz", -1, L"\\u12zz"},
      {L"\\a", -1, L"\\a"},
      // The first bad or short escape decides.
      {L"\\a\\", -1, L"\\a\\"},
      {L"\\n\\", 0, L"\\n\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(jsontext::ToUtf8(c.text));
    // A copy is needed because the function writes into its argument; the row keeps the original.
    std::wstring text = c.text;
    EXPECT_EQ(UnescapeJsonText(text), c.result);
    EXPECT_EQ(text, c.after);
  }
}

TEST(JsonParser, DecodeUnicodeEscapes) {
  const struct {
    // Strings and not plain pointers, because the last row has a zero character inside, where a
    // pointer's text would end.
    std::wstring text, decoded;
  } cases[] = {
      {L"\\u53d1\\u9001 ok", L"\u53d1\u9001 ok"},
      {L"\\u0041BC", L"ABC"},
      {L"\\u41xyz!", L"Az!"},           // reading stops at x, six characters go
      {L"\\\\u0041", L"\\A"},           // an escaped backslash is no protection
      {L"ab\\u004", L"ab\x04"},          // cut short by the end
      {L"ab\\u0000cd", L"ab"},          // a unit 0 ends the text
      {L"ab\\uzzzzcd", L"ab"},
      {L"\\ud83d\\ude00", L"\U0001F600"},  // a pair becomes one character
      {L"x\\ud83dy", L"x\xD83Dy"},       // a lone surrogate stays
      {std::wstring(L"a\0b", 3), L"a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(jsontext::ToUtf8(c.text));
    EXPECT_EQ(DecodeUnicodeEscapes(c.text), c.decoded);
  }
}

TEST(JsonParser, ParseBytes) {
  JsonValue v;
  JsonParseError error;
  error.message = L"untouched";
  // Empty input, or a byte order mark alone, fails without touching the error record, unlike Parse
  // with an empty text, which reports "Empty string.". A caller cannot count on a fresh message
  // here.
  EXPECT_FALSE(v.ParseBytes("", kKitchen, &error));
  EXPECT_FALSE(v.ParseBytes("\xEF\xBB\xBF", kKitchen, &error));
  EXPECT_EQ(error.message, L"untouched");

  ASSERT_TRUE(v.ParseBytes("\xEF\xBB\xBF{\"msg\":\"\xE5\x8F\x91\xE9\x80\x81\"}", kKitchen, &error));
  // The byte order mark is skipped, and the six bytes of the name's value become two characters.
  EXPECT_EQ(v[L"msg"].AsString(), L"\u53d1\u9001");

  // Positions count characters: one for a character above U+FFFF.
  EXPECT_FALSE(v.ParseBytes("[\"\xF0\x9F\x98\x80\",x]", kKitchen, &error));
  EXPECT_EQ(error.message, L"Invalid end of string.");
  // Bracket, quote, emoji, quote, comma and x take 0 to 5, so the error at the closing bracket is
  // at 6. Counted in bytes it would be 9.
  EXPECT_EQ(error.position, 6);

  // The four characters of \u are characters, not bytes.
  EXPECT_FALSE(v.ParseBytes("[\"\\u12\xE4\xB8\xAD\"x\"]", kKitchen, &error));
  EXPECT_EQ(error.message, L"Invalid string format.");
  EXPECT_EQ(error.position, 9);
  EXPECT_FALSE(v.ParseBytes("[\"\\u1\xE4\xB8\xAD\"]", kKitchen, &error));
  EXPECT_EQ(error.message, L"Invalid format, matching closing character not found.");
  EXPECT_EQ(error.position, 8);
  // A blank beyond ASCII (U+3000) separates as any blank does.
  ASSERT_TRUE(v.ParseBytes("{a\xE3\x80\x80:\xE3\x80\x80 1\xE3\x80\x80}", kKitchen, &error));
  EXPECT_EQ(v[L"a"].AsInt(), 1);

  // Invalid UTF-8 becomes U+FFFD and parses on.
  ASSERT_TRUE(v.ParseBytes("[\"a\xFF\xC3\"]", kKitchen, &error));
  // The lone lead byte C3 becomes one replacement character and does not swallow the quote after
  // it, so the string still closes.
  EXPECT_EQ(v.Elements()[0].AsString(), L"a\uFFFD\uFFFD");
}

// Each test gets its own fixture and with it its own temporary folder, so files of the same name
// in different tests do not meet.
class JsonFileTest : public testing::Test {
 protected:
  // Writes the bytes as given and returns the path, so that a file can be made inside the call
  // that loads it.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    testsupport::WriteFile(path, bytes);
    return path.string();
  }
  // The result is used without a byte order mark of its own; the tests put the mark they want in
  // front.
  static std::string Utf16(const std::wstring& text) { return jsontext::ToUtf16Le(text); }
  testsupport::TempDir dir_{"json-file"};
};

TEST_F(JsonFileTest, EachByteOrderMark) {
  // The text holds CJK, a character above U+FFFF, a line end, a bare name and single quotes. The
  // loader is given no flags, so it has to accept the relaxed forms by itself.
  const std::wstring text = L"{name:'宫保鸡丁 \U0001F336',\r\nqty:2}";
  const struct {
    const char* file;
    std::string bytes;
  } files[] = {
      {"utf16le.json", "\xFF\xFE" + Utf16(text)},
      {"utf16be_mark.json", "\xFE\xFF" + Utf16(text)},  // read as little-endian all the same
      {"utf8_mark.json", "\xEF\xBB\xBF" + jsontext::ToUtf8(text)},
      {"utf8.json", jsontext::ToUtf8(text)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    JsonValue v;
    ASSERT_EQ(LoadJsonFile(Write(f.file, f.bytes), v), 0);
    EXPECT_EQ(v[L"name"].AsString(), L"宫保鸡丁 \U0001F336");
    EXPECT_EQ(v[L"qty"].AsInt(), 2);
  }
}

TEST_F(JsonFileTest, Utf16TextReadsLineEndsAsLineFeeds) {
  // Text-mode reading: inside a string a CR LF arrives as a LF alone.
  JsonValue v;
  ASSERT_EQ(LoadJsonFile(Write("crlf.json", "\xFF\xFE" + Utf16(L"{a:'x\r\ny\rz'}")), v), 0);
  // Only the pair is turned into a line feed; the lone carriage return before z stays.
  EXPECT_EQ(v[L"a"].AsString(), L"x\ny\rz");
  ASSERT_EQ(LoadJsonFile(Write("crlf8.json", "{a:'x\r\ny'}"), v), 0);
  // A UTF-8 file is not translated, so the same pair arrives with both characters.
  EXPECT_EQ(v[L"a"].AsString(), L"x\r\ny");
  // A lone surrogate passes through as its own unit.
  ASSERT_EQ(LoadJsonFile(Write("lone.json", "\xFF\xFE" + Utf16(L"['") + std::string("\x3D\xD8", 2) + Utf16(L"']")), v),
            0);
  // The bytes 3D D8 are the unit D83D in little-endian order, half of a pair with no partner.
  EXPECT_EQ(v.Elements()[0].AsString(), std::wstring(1, static_cast<wchar_t>(0xD83D)));
}

// The loader returns -1 when there is no file to read and -2 when one was read but holds no valid
// JSON, which includes an empty file and one with only a mark.
TEST_F(JsonFileTest, FailuresAndTheRelaxedSyntax) {
  JsonValue v;
  EXPECT_EQ(LoadJsonFile((dir_.path() / "missing.json").string(), v), -1);
  EXPECT_EQ(LoadJsonFile(dir_.str(), v), -1);  // a folder is no file
  EXPECT_EQ(LoadJsonFile(Write("empty.json", ""), v), -2);
  EXPECT_EQ(LoadJsonFile(Write("mark_only.json", "\xEF\xBB\xBF"), v), -2);
  EXPECT_EQ(LoadJsonFile(Write("bad.json", "{a:1,}"), v), -2);
  // The single byte at the end is half a UTF-16 unit; it is dropped and the text before it is
  // still read.
  EXPECT_EQ(LoadJsonFile(Write("odd.json", "\xFF\xFE" + Utf16(L"[7]") + "\x01"), v), 0);
  EXPECT_EQ(Dump(v), L"[16:7]");
  ASSERT_EQ(LoadJsonFile(testsupport::SourceDir() / "tests/fixtures/json/template_relaxed.json", v), 0);
  // The commas inside this string must not be taken for separators between members.
  EXPECT_EQ(v[L"lines"].Elements()[2][L"text"].AsString(), L"Item, qty, price");
  EXPECT_EQ(v[L"paper"][L"width"].AsInt(), 80);
  // 1.25 is positive and in the range of a float, hence code 4.
  EXPECT_EQ(Dump(v[L"scale"]), L"4:1.25");
  const std::wstring wide = (dir_.path() / "bad.json").wstring();
  // The same file by a wide path: -2 shows that it was found and read, since a wrongly converted
  // path would give -1.
  EXPECT_EQ(LoadJsonFile(wide, v), -2);
}

}  // namespace
