// The writer: compact text by default, a multi-line layout on request.
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "json/JsonInternal.h"
#include "json/JsonText.h"
#include "json/JsonValue.h"

namespace {

bool ContainsAny(std::wstring_view text, std::wstring_view set) {
  return text.find_first_of(set) != std::wstring_view::npos;
}

// The characters that keep a name from being written bare.
constexpr std::wstring_view kNotBare =
    L"'\"\b\t\n\v\f\r ~`!@#$%^&*()-_+={}[]|\\:;<>,.?/";

// Writes text as a name or a string value. Without the three quoting flags, a text that needs no
// escape is copied in one piece; otherwise the quote is chosen first and the characters are then
// copied in runs between escapes. The text is appended, so whatever out already holds stays.
void AppendQuoted(std::wstring& out, std::wstring_view text, int flags, bool asName) {
  if ((flags & (JSON_BARE_NAMES | JSON_SINGLE_QUOTES | JSON_MINIMAL_ESCAPES)) == 0) {
    // The form that leaves the program: double quotes, full escapes. Most
    // texts need no escape at all.
    size_t i = 0;
    const wchar_t* d = text.data();
    while (i < text.size() && d[i] >= 0x20 && d[i] != L'"' && d[i] != L'\\') ++i;
    // A zero character is below 0x20 too, so a text that contains one also takes the slower path
    // below, where it is dropped.
    if (i == text.size()) {
      out.push_back(L'"');
      out.append(d, text.size());
      out.push_back(L'"');
      return;
    }
  }
  // Double quotes are the fallback. A single quote is chosen only when the text has no apostrophe,
  // so an apostrophe never needs an escape: with JSON_SINGLE_QUOTES, it's becomes "it's", while
  // say "hi" becomes 'say "hi"'.
  wchar_t quote = L'"';
  if (asName && (flags & JSON_BARE_NAMES)) {
    // A bare name must not be empty, hold a character of kNotBare or read as one of the three
    // literals. With JSON_BARE_NAMES, total stays total, but null and unit-price get quotes.
    if (!text.empty() && !ContainsAny(text, kNotBare) && text != L"true" && text != L"false" && text != L"null")
      quote = 0;
    else if (text.find(L'\'') == std::wstring_view::npos && (flags & JSON_SINGLE_QUOTES))
      quote = L'\'';
  } else if ((flags & JSON_SINGLE_QUOTES) && text.find(L'\'') == std::wstring_view::npos) {
    quote = L'\'';
  }
  const bool minimal = (flags & JSON_MINIMAL_ESCAPES) != 0;
  if (quote) out.push_back(quote);
  // Start of the text not yet copied. For a"b in double quotes, the quote at index 1 flushes a,
  // appends the escape and sets run to 2; the append after the loop adds b.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const wchar_t* escape = nullptr;
    if (c == 0) {
      // A zero ends the text for the print service's reader, which would
      // lose the whole task; it is no character of any text a reader keeps.
      out.append(text.data() + run, i - run);
      run = i + 1;
      continue;
    }
    if (c == L'"') {
      if (quote == L'"') escape = L"\\\"";
    } else if (c == L'\\') {
      // The backslash is doubled in every mode, JSON_MINIMAL_ESCAPES included, since it would
      // otherwise start an escape.
      escape = L"\\\\";
    } else if (c < 0x20 && !minimal) {
      switch (c) {
        case L'\b': escape = L"\\b"; break;
        case L'\f': escape = L"\\f"; break;
        case L'\n': escape = L"\\n"; break;
        case L'\r': escape = L"\\r"; break;
        case L'\t': escape = L"\\t"; break;
        default: break;
      }
    }
    if (escape) {
      out.append(text.data() + run, i - run);
      out.append(escape);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
  if (quote) out.push_back(quote);
}

// Widens the char output of the number formatters in blocks of 64; an empty range appends nothing.
void AppendAscii(std::wstring& out, const char* first, const char* last) {
  wchar_t buf[64];
  while (first != last) {
    size_t k = 0;
    for (; k < 64 && first != last; ++k) buf[k] = static_cast<unsigned char>(*first++);
    out.append(buf, k);
  }
}

// Created on the first call and kept for the life of the process. It gives snprintf a point as the
// decimal separator whatever locale the process has set.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// A caller's number format: literal text and exactly one conversion of a
// real ("%[flags][width][.precision|.*](f|F|e|E|g|G|a|A)"). Anything else
// is not used, so that no format can read arguments that are not there.
bool CheckRealFormat(std::wstring_view format, std::string& narrow, bool& star) {
  // narrow receives the ASCII copy that snprintf will get, and star tells whether an extra int
  // argument must precede the double. After a false return narrow may hold only part of the
  // format, so the caller must not use it. "%08.3f kg" passes; "100%%" fails because it converts
  // nothing.
  narrow.clear();
  star = false;
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const wchar_t c = format[i];
    // A zero would end narrow.c_str() early, so the format checked here would differ from the one
    // snprintf reads.
    if (c >= 0x80 || c == 0) return false;
    narrow.push_back(static_cast<char>(c));
    if (c != L'%') continue;
    if (i + 1 < format.size() && format[i + 1] == L'%') {
      narrow.push_back('%');
      ++i;
      continue;
    }
    ++i;
    while (i < format.size() && std::wstring_view(L"-+ #0").find(format[i]) != std::wstring_view::npos)
      narrow.push_back(static_cast<char>(format[i++]));
    while (i < format.size() && format[i] >= L'0' && format[i] <= L'9') narrow.push_back(static_cast<char>(format[i++]));
    if (i < format.size() && format[i] == L'.') {
      narrow.push_back('.');
      ++i;
      if (i < format.size() && format[i] == L'*') {
        star = true;
        narrow.push_back('*');
        ++i;
      } else {
        while (i < format.size() && format[i] >= L'0' && format[i] <= L'9')
          narrow.push_back(static_cast<char>(format[i++]));
      }
    }
    // A "*" as the width, a length modifier such as the L of "%Lf", and a format that ends inside
    // a conversion are all refused here.
    if (i >= format.size() || std::wstring_view(L"fFeEgGaA").find(format[i]) == std::wstring_view::npos) return false;
    narrow.push_back(static_cast<char>(format[i]));
    ++conversions;
  }
  return conversions == 1;
}

void AppendReal(std::wstring& out, double v, const JsonWriteOptions& options) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) {
    out.append(L"null");
    return;
  }
  const int precision = options.precision;
  std::wstring_view format = options.numberFormat;
  if (format.empty()) format = precision >= 0 ? L"%.*f" : L"%f";
  // The two default formats go through to_chars, which ignores the locale and so needs no switch.
  // With precision 2, 3.14159 becomes 3.14; "%f" or a negative precision gives printf's default of
  // 6 decimals.
  if (format == L"%.*f" || format == L"%f") {
    const int digits = format == L"%f" || precision < 0 ? 6 : precision;
    // The integral part of a double has at most 309 digits.
    char small[400];
    std::string big;
    char* buf = small;
    size_t size = sizeof small;
    // Up to 60 decimals fit in small: a sign, 309 digits, the point and 60 decimals make 371
    // characters. Larger precisions get a buffer sized from the digit count, as to_chars does not
    // grow it.
    if (digits > 60) {
      big.resize(static_cast<size_t>(digits) + 330);
      buf = big.data();
      size = big.size();
    }
    const auto r = std::to_chars(buf, buf + size, v, std::chars_format::fixed, digits);
    AppendAscii(out, buf, r.ptr);
    return;
  }
  std::string narrow;
  bool star = false;
  // A refused format is replaced by the default one. The recursion is one level deep, because an
  // empty format always ends in the to_chars branch above.
  if (!CheckRealFormat(format, narrow, star)) {
    JsonWriteOptions fallback = options;
    fallback.numberFormat.clear();
    AppendReal(out, v, fallback);
    return;
  }
  // Without a precision the ".*" is left out (the conversion's own default).
  if (star && precision < 0) narrow.erase(narrow.find(".*"), 2);
  // uselocale changes the calling thread only. Both exits of the loop are breaks, so the old
  // locale is put back after it; a return inside the loop would leave the thread in the C locale.
  const locale_t old = uselocale(CLocale());
  std::vector<char> buf(512);
  for (;;) {
    const int len = star && precision >= 0 ? std::snprintf(buf.data(), buf.size(), narrow.c_str(), precision, v)
                                           : std::snprintf(buf.data(), buf.size(), narrow.c_str(), v);
    if (len < 0) break;
    // snprintf returns the full length without the terminating zero. A result of 512 or more was
    // cut off, so the buffer grows to len + 1 and the formatting is repeated.
    if (static_cast<size_t>(len) < buf.size()) {
      AppendAscii(out, buf.data(), buf.data() + len);
      break;
    }
    buf.resize(static_cast<size_t>(len) + 1);
  }
  uselocale(old);
}

template <class T>
void AppendInteger(std::wstring& out, T v) {
  // The longest texts, the lowest signed and the highest unsigned 64-bit values, take 20
  // characters. to_chars writes no terminator, so r.ptr marks the end.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  AppendAscii(out, buf, r.ptr);
}

// Name order: UTF-16 code units compared one by one.
bool Utf16Less(std::wstring_view a, std::wstring_view b) {
  // Splits a character above 0xFFFF into its surrogates, which changes the order: 0x1F600 becomes
  // D83D DE00 and so sorts before 0xFF5E, although its character number is higher.
  auto units = [](std::wstring_view s, size_t i, wchar_t out[2]) -> int {
    const char32_t c = static_cast<char32_t>(s[i]);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      return 2;
    }
    out[0] = static_cast<wchar_t>(c);
    return 1;
  };
  size_t i = 0, j = 0;
  wchar_t ua[2], ub[2];
  int na = 0, nb = 0, ka = 0, kb = 0;
  for (;;) {
    if (ka == na) {
      // a has run out: it is less only if b still has units, either the second half of a split
      // character or further characters. Equal names give false, as a sort comparison must.
      if (i == a.size()) return !(kb < nb || j < b.size()) ? false : true;
      na = units(a, i++, ua);
      ka = 0;
    }
    if (kb == nb) {
      if (j == b.size()) return false;
      nb = units(b, j++, ub);
      kb = 0;
    }
    // The casts make the comparison unsigned, whatever the sign of wchar_t on the platform.
    if (ua[ka] != ub[kb]) return static_cast<std::uint32_t>(ua[ka]) < static_cast<std::uint32_t>(ub[kb]);
    ++ka;
    ++kb;
  }
}

}  // namespace

// A friend of JsonValue, so it can read the kind and the union directly. The two functions call
// each other, and the recursion goes as deep as the tree.
struct JsonWriterImpl {
  static void Write(const JsonValue& v, std::wstring& out, int flags, const JsonWriteOptions& options, int level);
  static void WriteJsonMember(const JsonMember& m, std::wstring& out, int flags, const JsonWriteOptions& options,
                              int level, bool& first, bool multi, const std::wstring& lineIndent);
};

void JsonWriterImpl::WriteJsonMember(const JsonMember& m, std::wstring& out, int flags,
                                     const JsonWriteOptions& options, int level, bool& first, bool multi,
                                     const std::wstring& lineIndent) {
  // An undefined member is left out before first is touched, so no stray comma appears: an
  // undefined a followed by b = 1 gives {"b":1}.
  if (m.value.kind_ == -1) return;
  if (!first) {
    out.push_back(L',');
    if (multi) out.append(lineIndent);
  }
  first = false;
  AppendQuoted(out, m.name, flags, true);
  out.push_back(L':');
  if (multi) out.push_back(L' ');
  Write(m.value, out, flags, options, level);
}

void JsonWriterImpl::Write(const JsonValue& v, std::wstring& out, int flags, const JsonWriteOptions& options,
                           int level) {
  switch (v.kind_) {
    case -1:
      return;
    case 0:
      out.append(L"null");
      return;
    case 1:
      AppendQuoted(out, v.s_, flags, false);
      return;
    case 3:
      out.append(v.b_ ? L"true" : L"false");
      return;
    case 2:
      switch (v.type_) {
        case JSON_VT_I1: case JSON_VT_I2: case JSON_VT_I4: case JSON_VT_I8:
          AppendInteger(out, v.i_);
          return;
        case JSON_VT_UI1: case JSON_VT_UI2: case JSON_VT_UI4: case JSON_VT_UI8:
          // Unsigned values are kept as the same bits in the signed i_. The cast restores them:
          // 18446744073709551615 is stored as -1 and written in full again.
          AppendInteger(out, static_cast<std::uint64_t>(v.i_));
          return;
        case JSON_VT_R4: case JSON_VT_R8: case JSON_VT_DECIMAL:
          AppendReal(out, v.d_, options);
          return;
        // A date outside the range of FormatJsonDate comes back as an empty text and is written as
        // an empty quoted string.
        case JSON_VT_DATE:
          // No system date text here: the system form is the plain one.
          AppendQuoted(out, FormatJsonDate(v.d_, options.dateParts), flags, false);
          return;
        default:
          return;
      }
    default:
      break;
  }

  const bool isObject = v.kind_ == 4;
  const size_t count = v.Size();
  out.push_back(isObject ? L'{' : L'[');
  if (count == 0) {
    out.push_back(isObject ? L'}' : L']');
    return;
  }
  // A container with a single entry stays on one line even in the multi-line layout, and its
  // contents keep the level of the container itself.
  const bool multi = (flags & (JSON_MULTILINE_TABS | JSON_MULTILINE_SPACES)) && count > 1;
  std::wstring closeIndent, lineIndent;
  int inner = level;
  if (multi) {
    // Spaces win when both layout flags are set; a negative indentWidth counts as 0.
    const std::wstring unit =
        (flags & JSON_MULTILINE_SPACES) ? std::wstring(static_cast<size_t>(std::max(options.indentWidth, 0)), L' ')
                                        : std::wstring(L"\t");
    // Both strings begin with the line break, so one append ends the old line and indents the
    // next. At level 1 with two spaces per unit, closeIndent holds two spaces after the break and
    // lineIndent four.
    closeIndent = L"\r\n";
    for (int k = 0; k < level; ++k) closeIndent += unit;
    lineIndent = closeIndent + unit;
    out.append(lineIndent);
    inner = level + 1;
  }
  if (isObject) {
    bool first = true;
    if (flags & JSON_MAP_ORDER) {
      // Sorts pointers, so the members are neither copied nor moved and the object keeps its own
      // order.
      std::vector<const JsonMember*> sorted;
      sorted.reserve(count);
      for (const JsonMember& m : v.Members()) sorted.push_back(&m);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const JsonMember* a, const JsonMember* b) { return Utf16Less(a->name, b->name); });
      for (const JsonMember* m : sorted) WriteJsonMember(*m, out, flags, options, inner, first, multi, lineIndent);
    } else {
      for (const JsonMemberChunk* c = v.o_.first; c; c = c->next) {
        const JsonMember* items = c->items();
        for (std::uint32_t k = 0; k < c->used; ++k)
          WriteJsonMember(items[k], out, flags, options, inner, first, multi, lineIndent);
      }
    }
  } else {
    bool first = true;
    for (const JsonValue& e : v.a_) {
      if (!first) {
        out.push_back(L',');
        if (multi) out.append(lineIndent);
      }
      first = false;
      Write(e, out, flags, options, inner);
    }
  }
  if (multi) out.append(closeIndent);
  out.push_back(isObject ? L'}' : L']');
}

const std::wstring& JsonValue::Write(std::wstring& out, int flags, const JsonWriteOptions* options) const {
  static const JsonWriteOptions defaults;
  const JsonWriteOptions& o = options ? *options : defaults;
  // out cannot be part of this value: the value's own strings are not
  // reachable for writing from outside.
  out.clear();
  // indentLevel takes effect from the second line on: the opening bracket is written without
  // indentation, while the entries and the closing bracket are indented for that level.
  JsonWriterImpl::Write(*this, out, flags, o, o.indentLevel);
  return out;
}

std::wstring QuoteJsonText(std::wstring_view text, int flags, bool asName) {
  std::wstring out;
  AppendQuoted(out, text, flags, asName);
  return out;
}

// Turns the day number into a civil date and the fraction into a time, then joins the requested
// parts. The range test is written as a negation so that NaN, which fails both comparisons, also
// returns the empty text.
std::wstring FormatJsonDate(double date, unsigned parts) {
  // The range of dates that the system converts: years 100 to 9999.
  if (!(date >= -657434.0 && date < 2958466.0)) return L"";
  // The fraction counts forward from midnight even for negative dates, hence trunc and fabs: -1.25
  // is 06:00 on 1899-12-29, not 18:00 on the day before.
  const double dayPart = std::trunc(date);
  const double fraction = std::fabs(date - dayPart);
  long long day = static_cast<long long>(dayPart);
  long long seconds = std::llround(fraction * 86400.0);
  int millis = 0;
  if (parts & JSON_DATE_PART_MILLISECONDS) {
    const long long totalMs = std::llround(fraction * 86400000.0);
    // The rounded seconds are replaced by the truncated ones when milliseconds are left over. At
    // 1.7 s, llround has given 2; here it becomes 1 with 700 ms, not 2.700.
    if (totalMs % 1000 >= 1 && totalMs % 1000 <= 999) {
      millis = static_cast<int>(totalMs % 1000);
      seconds = totalMs / 1000;
    }
  }
  // Rounding can reach the next midnight: 23:59:59.6 without milliseconds gives 86400 seconds,
  // which becomes 00:00:00 of the following day. This must precede the date calculation, which
  // uses day.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  // Civil date of the day (day 0 is 1899-12-30, 25569 days before 1970-01-01).
  long long z = day - 25569 + 719468;
  // Years are counted from March 1 so that the leap day comes last, in eras of 400 years or 146097
  // days. For date 2, z is 693901, era 4, doe 109513, yoe 299, doy 306 and mp 10, which gives
  // 1900-01-01; January and February belong to the next calendar year, hence the + 1.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int dayOfMonth = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));

  wchar_t buf[64];
  std::wstring out;
  if (parts & JSON_DATE_PART_DATE) {
    std::swprintf(buf, 64, L"%04d-%02d-%02d ", year, month, dayOfMonth);
    out += buf;
  }
  const bool withMs = (parts & JSON_DATE_PART_MILLISECONDS) != 0;
  // The midnight part overrides the time part and writes zeros whatever the fraction is.
  if (parts & JSON_DATE_PART_MIDNIGHT) {
    out += withMs ? L"00:00:00.000" : L"00:00:00";
  } else if (parts & JSON_DATE_PART_TIME) {
    // seconds is below 86400 after the carry above, so the hour stays within 0 to 23.
    const int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
              s = static_cast<int>(seconds % 60);
    if (withMs)
      std::swprintf(buf, 64, L"%02d:%02d:%02d.%03d", h, m, s, millis);
    else
      std::swprintf(buf, 64, L"%02d:%02d:%02d", h, m, s);
    out += buf;
  }
  // The date part ends with the space that separates it from a time; without a time part that
  // space is left at the end of out.
  return std::wstring(jsontext::Trim(out));
}
