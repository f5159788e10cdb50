// The relaxed parser: one pass over the text, one character at a time, with a
// stack of open containers. It reads wide text, and UTF-8 bytes as they are
// (every character that has a meaning to it is ASCII), so that bytes need no
// conversion pass. A quoted text is scanned once, whatever number of quotes
// and escapes it holds.
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/JsonInternal.h"
#include "json/JsonText.h"
#include "json/JsonValue.h"

namespace {

const wchar_t kEmptyString[] = L"Empty string.";
const wchar_t kAfterClose[] = L"Invalid character after a matching close.";
const wchar_t kFirstChar[] = L"Invalid first character, expected array, object or comment.";
const wchar_t kComment[] = L"Invalid comment block.";
const wchar_t kObjectStartSep[] = L"Invalid separator at start of object.";
const wchar_t kObjectExtraSep[] = L"Invalid extra separator, expected object name.";
const wchar_t kObjectEnd[] = L"Invalid end of object, expected another object name after separator.";
const wchar_t kSingleQuote[] = L"Invalid single quote.";
const wchar_t kUnquotedName[] = L"Invalid unquoted object name.";
const wchar_t kColon[] = L"Invalid end of object name, expected colon not found.";
const wchar_t kStringFormat[] = L"Invalid string format.";
const wchar_t kStringEnd[] = L"Invalid end of string.";
const wchar_t kArrayStartSep[] = L"Invalid separator at start of array.";
const wchar_t kArrayExtraSep[] = L"Invalid extra separator, expected value.";
const wchar_t kArrayEnd[] = L"Invalid end of array, expected another value after separator.";
const wchar_t kNotClosed[] = L"Invalid format, matching closing character not found.";
const wchar_t kTooDeep[] = L"Invalid format, nesting too deep.";

template <class Ch>
bool IsHex(Ch c) {
  return (c >= Ch('0') && c <= Ch('9')) || (c >= Ch('a') && c <= Ch('f')) || (c >= Ch('A') && c <= Ch('F'));
}
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// ---- what differs between wide text and UTF-8 bytes ------------------------

// Whether a blank starts at p[i], and how many units it takes.
inline bool SpaceAt(const wchar_t* p, size_t, size_t i, size_t& len) {
  len = 1;
  return jsontext::IsSpace(p[i]);
}

inline bool SpaceAt(const char* p, size_t n, size_t i, size_t& len) {
  const auto c = static_cast<unsigned char>(p[i]);
  len = 1;
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  // The blanks beyond ASCII, as whole UTF-8 sequences (a lead byte always
  // starts a character of its own, so this agrees with the decoder).
  const auto at = [&](size_t k) { return i + k < n ? static_cast<unsigned char>(p[i + k]) : 0; };
  const unsigned b1 = at(1), b2 = at(2);
  bool space = false;
  if (c == 0xC2) {
    space = b1 == 0x85 || b1 == 0xA0;
    if (space) len = 2;
    return space;
  }
  if (c == 0xE1)
    space = b1 == 0x9A && b2 == 0x80;
  else if (c == 0xE2)
    space = (b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80) ||
            (b1 == 0x81 && b2 == 0x9F);
  else if (c == 0xE3)
    space = b1 == 0x80 && b2 == 0x80;
  if (space) len = 3;
  return space;
}

// The units of the character at p[i].
inline size_t CharLength(const wchar_t*, size_t, size_t) { return 1; }
inline size_t CharLength(const char* p, size_t n, size_t i) {
  if (static_cast<unsigned char>(p[i]) < 0x80) return 1;
  char32_t cp;
  return jsontext::DecodeUtf8Char(reinterpret_cast<const unsigned char*>(p + i), n - i, cp);
}

inline void AppendUnits(std::wstring& out, const wchar_t* p, size_t len) { out.append(p, len); }
inline void AppendUnits(std::wstring& out, const char* p, size_t len) {
  jsontext::AppendFromUtf8(std::string_view(p, len), out);
}

inline const wchar_t* FindUnit(const wchar_t* p, wchar_t c, size_t n) { return std::wmemchr(p, c, n); }
inline const char* FindUnit(const char* p, char c, size_t n) { return static_cast<const char*>(std::memchr(p, c, n)); }

// The next quote q or backslash in p[j, n), or n.
size_t FindQuoteOrBackslash(const wchar_t* p, size_t j, size_t n, wchar_t q) {
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4, "four units per 16 bytes");
  const __m128i vq = _mm_set1_epi32(static_cast<int>(q));
  const __m128i vb = _mm_set1_epi32(L'\\');
  for (; j + 8 <= n; j += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 4));
    const int mx = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(x, vq), _mm_cmpeq_epi32(x, vb)));
    const int my = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(y, vq), _mm_cmpeq_epi32(y, vb)));
    if (mx) return j + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mx)) >> 2);
    if (my) return j + 4 + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(my)) >> 2);
  }
#endif
  while (j < n && p[j] != q && p[j] != L'\\') ++j;
  return j;
}

size_t FindQuoteOrBackslash(const char* p, size_t j, size_t n, char q) {
#if defined(__SSE2__)
  const __m128i vq = _mm_set1_epi8(q);
  const __m128i vb = _mm_set1_epi8('\\');
  for (; j + 16 <= n; j += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, vq), _mm_cmpeq_epi8(x, vb)));
    if (m) return j + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  while (j < n && p[j] != q && p[j] != '\\') ++j;
  return j;
}

// ---- quoted texts --------------------------------------------------------------

enum class Quoted { Done, Bad, Open };

// The quoted text whose opening quote q is at p[s]. It ends at the first
// quote up to which its inside unescapes: an escaped quote does not end it,
// and after a bad escape the first quote behind it is where it fails.
//   Done: end is the closing quote; escapes tells whether there is a backslash.
//   Bad: end is the quote where the text fails.
//   Open: the text ends first.
template <class Ch>
Quoted ScanQuoted(const Ch* p, size_t n, size_t s, Ch q, size_t& end, bool& escapes) {
  escapes = false;
  size_t j = s + 1;
  for (;;) {
    j = FindQuoteOrBackslash(p, j, n, q);
    if (j >= n) return Quoted::Open;
    if (p[j] == q) {
      end = j;
      return Quoted::Done;
    }
    escapes = true;
    if (j + 1 >= n) return Quoted::Open;
    size_t complete;  // where the bad escape is whole
    switch (p[j + 1]) {
      case Ch('"'): case Ch('\\'): case Ch('/'): case Ch('b'): case Ch('f'): case Ch('n'): case Ch('r'): case Ch('t'):
        j += 2;
        continue;
      case Ch('u'): {
        // Four characters must follow; in UTF-8 a character may take
        // several bytes (and is then no hexadecimal digit).
        size_t k = j + 2;
        bool hex = true;
        for (int count = 0; count < 4; ++count) {
          if (k >= n) return Quoted::Open;
          hex = hex && IsHex(p[k]);
          k += CharLength(p, n, k);
        }
        if (hex) {
          j = k;
          continue;
        }
        complete = k;
        break;
      }
      default:
        complete = j + 2;
        break;
    }
    const Ch* k = FindUnit(p + complete, q, n - complete);
    if (!k) return Quoted::Open;
    end = static_cast<size_t>(k - p);
    return Quoted::Bad;
  }
}

// A buffer that only grows and is never cleared first.
class Scratch {
 public:
  wchar_t* Room(size_t n) {
    if (n > capacity_) {
      capacity_ = std::max(n, capacity_ * 2);
      data_.reset(new wchar_t[capacity_]);
    }
    return data_.get();
  }

 private:
  std::unique_ptr<wchar_t[]> data_;
  size_t capacity_ = 0;
};

// Decodes the units p[begin, end) (UTF-8 bytes or wide text), and the
// escapes in them when there are any (\/ and \uXXXX stay as they are).
// The result lives in the scratch buffer or in the text itself.
std::wstring_view DecodeInto(Scratch& scratch, const wchar_t* p, size_t begin, size_t end, bool escapes) {
  if (!escapes) return std::wstring_view(p + begin, end - begin);
  wchar_t* out = scratch.Room(end - begin);
  size_t w = 0;
  for (size_t i = begin; i < end; ++i) {
    const wchar_t c = p[i];
    if (c != L'\\') {
      out[w++] = c;
      continue;
    }
    const wchar_t e = p[i + 1];
    switch (e) {
      case L'b': out[w++] = L'\b'; ++i; break;
      case L'f': out[w++] = L'\f'; ++i; break;
      case L'n': out[w++] = L'\n'; ++i; break;
      case L'r': out[w++] = L'\r'; ++i; break;
      case L't': out[w++] = L'\t'; ++i; break;
      case L'/': out[w++] = c; out[w++] = e; ++i; break;
      case L'u': for (int k = 0; k < 6; ++k) out[w++] = p[i + k]; i += 5; break;
      default: out[w++] = e; ++i; break;  // the quote and the backslash
    }
  }
  return std::wstring_view(out, w);
}

std::wstring_view DecodeInto(Scratch& scratch, const char* p, size_t begin, size_t end, bool escapes) {
  wchar_t* out = scratch.Room(end - begin);
  if (!escapes) {
    // Names and short texts are mostly ASCII.
    size_t i = begin;
    while (i < end && static_cast<unsigned char>(p[i]) < 0x80) {
      out[i - begin] = static_cast<wchar_t>(p[i]);
      ++i;
    }
    if (i == end) return std::wstring_view(out, end - begin);
    const size_t done = i - begin;
    return std::wstring_view(out, done + jsontext::DecodeUtf8(std::string_view(p + i, end - i), out + done));
  }
  size_t w = 0;
  size_t i = begin;
  while (i < end) {
    size_t at = i;
    while (at < end && p[at] != '\\') ++at;
    w += jsontext::DecodeUtf8(std::string_view(p + i, at - i), out + w);
    if (at >= end) break;
    const char e = p[at + 1];
    switch (e) {
      case 'b': out[w++] = L'\b'; i = at + 2; break;
      case 'f': out[w++] = L'\f'; i = at + 2; break;
      case 'n': out[w++] = L'\n'; i = at + 2; break;
      case 'r': out[w++] = L'\r'; i = at + 2; break;
      case 't': out[w++] = L'\t'; i = at + 2; break;
      case '/': out[w++] = L'\\'; out[w++] = L'/'; i = at + 2; break;
      case 'u': for (int k = 0; k < 6; ++k) out[w++] = static_cast<unsigned char>(p[at + k]); i = at + 6; break;
      default: out[w++] = static_cast<unsigned char>(e); i = at + 2; break;  // the quote and the backslash
    }
  }
  return std::wstring_view(out, w);
}

locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// A real number the way wcstod reads it in the C locale; false when the
// text is not wholly one number.
bool ReadReal(std::wstring_view t, double& value) {
  char buf[128];
  std::string big;
  char* s = buf;
  if (t.size() >= sizeof buf) {
    big.resize(t.size() + 1);
    s = big.data();
  }
  bool plain = true;  // only the characters of a decimal number
  for (size_t i = 0; i < t.size(); ++i) {
    const wchar_t c = t[i];
    if (c >= 0x80 || c == 0) return false;  // wcstod takes ASCII only
    if (!(IsDigit(c) || c == L'.' || c == L'e' || c == L'E' || c == L'+' || c == L'-')) plain = false;
    s[i] = static_cast<char>(c);
  }
  s[t.size()] = 0;
  const char* first = s;
  const char* last = s + t.size();
  if (plain) {
    if (*first == '+') {
      ++first;
      if (first == last || *first == '+' || *first == '-') return false;
    }
    const auto r = std::from_chars(first, last, value);
    if (r.ec == std::errc() && r.ptr == last) return true;
    if (r.ec != std::errc::result_out_of_range) return false;
    // Overflow and underflow: let strtod give its value.
  }
  char* end = nullptr;
  value = strtod_l(s, &end, CLocale());
  return end == last && end != s;
}

void SetParseError(JsonParseError* error, std::wstring_view text, size_t position, const wchar_t* message) {
  if (!error) return;
  error->message = message ? message : L"";
  error->position = static_cast<int>(position);
  int line = 1;
  size_t lineStart = 0;
  while (lineStart < position) {
    const size_t pair = text.find(L"\r\n", lineStart);
    if (pair == std::wstring_view::npos || pair >= position) break;
    ++line;
    lineStart = pair + 2;
  }
  error->line = line;
  error->column = static_cast<int>(static_cast<long long>(position) - static_cast<long long>(lineStart) + 1);
}

}  // namespace

int UnescapeJsonText(std::wstring& text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != L'\\') continue;
    if (i + 1 >= n) return 0;
    switch (text[i + 1]) {
      case L'"': case L'\\': case L'/': case L'b': case L'f': case L'n': case L'r': case L't':
        ++i;
        break;
      case L'u':
        if (n - (i + 2) < 4) return 0;
        if (!IsHex(text[i + 2]) || !IsHex(text[i + 3]) || !IsHex(text[i + 4]) || !IsHex(text[i + 5])) return -1;
        i += 5;
        break;
      default:
        return -1;
    }
  }
  Scratch scratch;
  text = std::wstring(DecodeInto(scratch, text.data(), 0, n, true));
  return 1;
}

int ParseJsonScalar(std::wstring_view text, int flags, JsonValue& out) {
  const std::wstring_view t = jsontext::Trim(text);
  if (t.empty()) return 0;
  const size_t n = t.size();
  if (n == 4 && t[0] == L't' && t[1] == L'r' && t[2] == L'u' && t[3] == L'e') {
    out = true;
    return 1;
  }
  if (n == 5 && t[0] == L'f' && t[1] == L'a' && t[2] == L'l' && t[3] == L's' && t[4] == L'e') {
    out = false;
    return 1;
  }
  if (n == 4 && t[0] == L'n' && t[1] == L'u' && t[2] == L'l' && t[3] == L'l') {
    out.Clear();
    return 1;
  }
  if (n > 1 && ((t[0] == L'"' && t[n - 1] == L'"') ||
                ((flags & JSON_SINGLE_QUOTES) && t[0] == L'\'' && t[n - 1] == L'\''))) {
    std::wstring inside(t.substr(1, n - 2));
    const int r = UnescapeJsonText(inside);
    if (r == 1) out = std::move(inside);
    return r;
  }
  if (t[0] == L'"' || t[n - 1] == L'"') return 0;

  bool real = false;
  for (const wchar_t c : t) {
    if (c == L'.' || c == L'e' || c == L'E') {
      real = true;
      break;
    }
  }
  if (!real) {
    if (n > 1 && t[0] == L'0') {
      const bool pass = ((flags & JSON_HEX_PREFIX) && (t[1] == L'x' || t[1] == L'X')) ||
                        ((flags & JSON_LEADING_ZEROS) && IsDigit(t[1]));
      if (!pass) return -1;
    }
    // A signed decimal integer, saturating at the 64-bit limits.
    size_t k = 0;
    bool negative = false;
    if (t[0] == L'+' || t[0] == L'-') {
      negative = t[0] == L'-';
      ++k;
    }
    if (k == n || !IsDigit(t[k])) return 0;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    bool saturated = false;
    for (; k < n && IsDigit(t[k]); ++k) {
      const unsigned d = static_cast<unsigned>(t[k] - L'0');
      if (saturated || magnitude > (limit - d) / 10) {
        saturated = true;
        continue;
      }
      magnitude = magnitude * 10 + d;
    }
    if (k != n) return 0;
    if (saturated) magnitude = limit;
    const std::int64_t v = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    if (v >= -128 && v <= 127)
      out = static_cast<signed char>(v);
    else if (v >= -32768 && v <= 32767)
      out = static_cast<short>(v);
    else if (v >= -2147483648LL && v <= 2147483647LL)
      out = static_cast<int>(v);
    else
      out = static_cast<long long>(v);
    return 1;
  }

  double v = 0;
  if (!ReadReal(t, v)) return 0;
  // NaN is no number; a real beyond the range of a double saturates at the
  // largest one, as integers do at theirs.
  if (std::isnan(v)) return 0;
  if (std::isinf(v)) v = v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  if (v >= 1.1754943508222875e-38 && v <= 3.4028234663852886e38)
    out = static_cast<float>(v);
  else
    out = v;
  return 1;
}

std::wstring DecodeUnicodeEscapes(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] != 0) {
    if (text[i] == L'\\' && i + 1 < n && text[i + 1] == L'u') {
      unsigned unit = 0;
      size_t k = i + 2;
      const size_t stop = std::min(n, i + 6);
      for (; k < stop && IsHex(text[k]); ++k) {
        const wchar_t c = text[k];
        unit = unit * 16 + static_cast<unsigned>(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
      }
      if (unit == 0) break;  // the text ends at a unit 0
      out.push_back(static_cast<wchar_t>(unit));
      if (i + 6 > n) break;  // cut short by the end of the text
      i += 6;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  // Join surrogate pairs into characters; a lone surrogate stays.
  size_t w = 0;
  for (size_t r = 0; r < out.size(); ++r) {
    wchar_t c = out[r];
    if (c >= 0xD800 && c <= 0xDBFF && r + 1 < out.size() && out[r + 1] >= 0xDC00 && out[r + 1] <= 0xDFFF) {
      c = static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (out[r + 1] - 0xDC00));
      ++r;
    }
    out[w++] = c;
  }
  out.resize(w);
  return out;
}

namespace {

// The common numbers, read straight from the text: [-]digits[.digits],
// ASCII blanks after them. Anything else is left to
// ParseJsonScalar, which gives the same value for these.
template <class Ch>
bool FastNumber(const Ch* p, size_t s, size_t e, JsonValue& out) {
  while (e > s && (p[e - 1] == Ch(' ') || p[e - 1] == Ch('\t') || p[e - 1] == Ch('\r') || p[e - 1] == Ch('\n'))) --e;
  size_t i = s;
  if (i < e && p[i] == Ch('-')) ++i;
  const size_t digits = i;
  while (i < e && p[i] >= Ch('0') && p[i] <= Ch('9')) ++i;
  const size_t intDigits = i - digits;
  if (intDigits == 0 || intDigits > 18) return false;
  if (i == e) {
    if (p[s] == Ch('0') && e - s > 1) return false;  // a leading zero: not for here to judge
    std::int64_t v = 0;
    for (size_t k = digits; k < e; ++k) v = v * 10 + (p[k] - Ch('0'));
    if (digits > s) v = -v;
    if (v >= -128 && v <= 127)
      out = static_cast<signed char>(v);
    else if (v >= -32768 && v <= 32767)
      out = static_cast<short>(v);
    else if (v >= -2147483648LL && v <= 2147483647LL)
      out = static_cast<int>(v);
    else
      out = static_cast<long long>(v);
    return true;
  }
  if (p[i] != Ch('.')) return false;
  ++i;
  while (i < e && p[i] >= Ch('0') && p[i] <= Ch('9')) ++i;
  if (i != e || e - s > 64) return false;
  char buf[64];
  for (size_t k = s; k < e; ++k) buf[k - s] = static_cast<char>(p[k]);
  double v = 0;
  const auto r = std::from_chars(buf, buf + (e - s), v);
  if (r.ec != std::errc() || r.ptr != buf + (e - s)) return false;
  if (v >= 1.1754943508222875e-38 && v <= 3.4028234663852886e38)
    out = static_cast<float>(v);
  else
    out = v;
  return true;
}

}  // namespace

struct JsonParserImpl {
  struct Frame {
    JsonValue* container;
    bool isObject;
    int sub;
    JsonValue* member;
  };

  template <class Ch>
  static bool Parse(JsonValue& root, const Ch* p, size_t n, int flags, JsonParseError* error);
};

namespace {

// The unquoted text p[s, e) of a scalar as wide text.
template <class Ch>
std::wstring_view ScalarText(const Ch* p, size_t s, size_t e, Scratch& scratch) {
  return DecodeInto(scratch, p, s, e, false);
}

// Error records count characters of the wide text.
void SetError(JsonParseError* error, const wchar_t* p, size_t n, size_t pos, const wchar_t* message) {
  SetParseError(error, std::wstring_view(p, n), pos, message);
}
void SetError(JsonParseError* error, const char* p, size_t n, size_t pos, const wchar_t* message) {
  if (!error) return;
  const std::wstring before = jsontext::FromUtf8(std::string_view(p, pos));
  const std::wstring text = before + jsontext::FromUtf8(std::string_view(p + pos, n - pos));
  SetParseError(error, text, before.size(), message);
}

}  // namespace

template <class Ch>
bool JsonParserImpl::Parse(JsonValue& root, const Ch* p, size_t n, int flags, JsonParseError* error) {
  root.Clear();
  if (error) {
    error->line = 1;
    error->column = 1;
    error->position = 0;
    error->message.clear();
  }
  if (n == 0) {
    SetError(error, p, n, 0, kEmptyString);
    return false;
  }
  const bool singleQuotes = (flags & JSON_SINGLE_QUOTES) != 0;
  const bool bareNames = (flags & JSON_BARE_NAMES) != 0;

  std::vector<Frame> stack;
  stack.reserve(16);
  bool rootSeen = false;
  Scratch nameBuffer, textBuffer;
  std::wstring_view name;
  JsonValue scalar;

  auto fail = [&](size_t pos, const wchar_t* message) {
    SetError(error, p, n, pos, message);
    return false;
  };
  auto notClosed = [&]() {
    root.Clear();
    return fail(n, kNotClosed);
  };
  // Skips the comment whose "/" is at i; i becomes its last character.
  // 1 done, 0 not closed before the end, -1 invalid at i.
  auto comment = [&](size_t& i) -> int {
    const size_t k = i + 1;
    if (k >= n) return 0;
    if (p[k] == Ch('*')) {
      // "/*/" is a whole comment: the "*" that opens also closes.
      for (size_t j = k + 1; j < n; ++j) {
        if (p[j] == Ch('/') && p[j - 1] == Ch('*')) {
          i = j;
          return 1;
        }
      }
      return 0;
    }
    if (p[k] == Ch('/')) {
      for (size_t j = k + 1; j < n; ++j) {
        if (p[j] == Ch('\n') || p[j] == Ch('\r')) {
          i = j;
          return 1;
        }
      }
      return 0;
    }
    i = k;
    return -1;
  };
  auto pop = [&]() {
    stack.pop_back();
    if (!stack.empty()) stack.back().sub = 0;
  };
  // The raw text of a scalar that failed, as the member keeps it.
  auto raw = [&](size_t s, size_t e) {
    std::wstring text;
    AppendUnits(text, p + s, e - s);
    return text;
  };

  for (size_t i = 0; i < n; ++i) {
    const Ch c = p[i];
    size_t len = 1;
    const bool space = SpaceAt(p, n, i, len);
    if (space) {
      // A blank changes nothing in any state of a container or the top level.
      i += len - 1;
      continue;
    }
    if (stack.empty()) {
      if (rootSeen) return fail(i, kAfterClose);
      if (c == Ch('/')) {
        const int r = comment(i);
        if (r == 0) return notClosed();
        if (r < 0) return fail(i, kComment);
      } else if (c == Ch('[')) {
        root.MakeArray();
        stack.push_back({&root, false, 0, nullptr});
        rootSeen = true;
      } else if (c == Ch('{')) {
        root.MakeObject();
        stack.push_back({&root, true, 0, nullptr});
        rootSeen = true;
      } else {
        return fail(i, kFirstChar);
      }
      continue;
    }

    Frame& f = stack.back();
    if (f.isObject) {
      switch (f.sub) {
        case 0:
        case 5:
          if (c == Ch('"') || c == Ch('\'')) {
            if (c == Ch('\'') && !singleQuotes) return fail(i, kSingleQuote);
            // A bad escape keeps the name open: it then runs to the end.
            size_t j = 0;
            bool escapes = false;
            if (ScanQuoted(p, n, i, c, j, escapes) != Quoted::Done) return notClosed();
            name = DecodeInto(nameBuffer, p, i + 1, j, escapes);
            f.sub = 8;
            i = j;
          } else if (c == Ch(',')) {
            if (f.container->Size() == 0) return fail(i, kObjectStartSep);
            if (f.sub == 5) return fail(i, kObjectExtraSep);
            f.sub = 5;
          } else if (c == Ch('/')) {
            const int r = comment(i);
            if (r == 0) return notClosed();
            if (r < 0) return fail(i, kComment);
          } else if (c == Ch('}')) {
            if (f.sub == 5) return fail(i, kObjectEnd);
            pop();
          } else {
            if (!bareNames) return fail(i, kUnquotedName);
            size_t j = i + 1;
            size_t blank = 1;
            while (j < n && p[j] != Ch(':') && !SpaceAt(p, n, j, blank)) ++j;
            if (j == n) return notClosed();
            name = DecodeInto(nameBuffer, p, i, j, false);
            f.member = &(*f.container)[name];
            f.member->Clear();
            if (p[j] == Ch(':')) {
              f.sub = 10;
              i = j;
            } else {
              f.sub = 8;
              i = j + blank - 1;
            }
          }
          break;
        case 8:
          if (c == Ch(':')) {
            f.member = &(*f.container)[name];
            f.member->Clear();
            f.sub = 10;
          } else if (c == Ch('/')) {
            const int r = comment(i);
            if (r == 0) return notClosed();
            if (r < 0) return fail(i, kComment);
          } else {
            return fail(i, kColon);
          }
          break;
        case 10:
          if (c == Ch('/')) {
            const int r = comment(i);
            if (r == 0) return notClosed();
            if (r < 0) return fail(i, kComment);
          } else if (c == Ch('[') || c == Ch('{')) {
            if (stack.size() >= static_cast<size_t>(JSON_MAX_DEPTH)) return fail(i, kTooDeep);
            JsonValue* member = f.member;
            if (c == Ch('['))
              member->MakeArray();
            else
              member->MakeObject();
            stack.push_back({member, c == Ch('{'), 0, nullptr});
          } else {
            const size_t s = i;
            JsonValue* member = f.member;
            if (c == Ch('"') || (c == Ch('\'') && singleQuotes)) {
              size_t j = 0;
              bool escapes = false;
              const Quoted r = ScanQuoted(p, n, s, c, j, escapes);
              if (r == Quoted::Open) return notClosed();
              if (r == Quoted::Bad) {
                *member = raw(s, j + 1);
                return fail(j, kStringFormat);
              }
              *member = DecodeInto(textBuffer, p, s + 1, j, escapes);
              f.sub = 0;
              i = j;
            } else {
              size_t j = s + 1;
              while (j < n && p[j] != Ch(',') && p[j] != Ch('}')) ++j;
              if (j == n) return notClosed();
              const int r = FastNumber(p, s, j, *member) ? 1 : ParseJsonScalar(ScalarText(p, s, j, textBuffer), flags, *member);
              if (r != 1) {
                *member = raw(s, j + 1);
                return fail(j, r < 0 ? kStringFormat : kStringEnd);
              }
              i = j;
              if (p[j] == Ch(','))
                f.sub = 5;
              else
                pop();
            }
          }
          break;
        default:
          break;
      }
    } else {
      JsonValue& array = *f.container;
      if (c == Ch(',')) {
        if (array.a_.empty()) return fail(i, kArrayStartSep);
        if (f.sub == 10) return fail(i, kArrayExtraSep);
        f.sub = 10;
      } else if (c == Ch('/')) {
        const int r = comment(i);
        if (r == 0) return notClosed();
        if (r < 0) return fail(i, kComment);
      } else if (c == Ch('[') || c == Ch('{')) {
        if (stack.size() >= static_cast<size_t>(JSON_MAX_DEPTH)) return fail(i, kTooDeep);
        if (array.a_.empty()) array.a_.reserve(4);
        array.a_.emplace_back();
        JsonValue* element = &array.a_.back();
        if (c == Ch('['))
          element->MakeArray();
        else
          element->MakeObject();
        stack.push_back({element, c == Ch('{'), 0, nullptr});
      } else if (c == Ch(']')) {
        if (f.sub == 10) return fail(i, kArrayEnd);
        pop();
      } else {
        const size_t s = i;
        if (array.a_.empty()) array.a_.reserve(4);
        if (c == Ch('"')) {
          size_t j = 0;
          bool escapes = false;
          const Quoted r = ScanQuoted(p, n, s, Ch('"'), j, escapes);
          if (r == Quoted::Open) return notClosed();
          if (r == Quoted::Bad) return fail(j, kStringFormat);
          array.a_.emplace_back(DecodeInto(textBuffer, p, s + 1, j, escapes));
          f.sub = 0;
          i = j;
        } else {
          size_t j = s + 1;
          while (j < n && p[j] != Ch(',') && p[j] != Ch(']')) ++j;
          if (j == n) return notClosed();
          const int r = FastNumber(p, s, j, scalar) ? 1 : ParseJsonScalar(ScalarText(p, s, j, textBuffer), flags, scalar);
          if (r != 1) return fail(j, r < 0 ? kStringFormat : kStringEnd);
          array.a_.push_back(std::move(scalar));
          i = j;
          if (p[j] == Ch(','))
            f.sub = 10;
          else
            pop();
        }
      }
    }
  }
  if (!stack.empty()) return notClosed();
  return true;
}

bool JsonValue::Parse(std::wstring_view text, int flags, JsonParseError* error) {
  return JsonParserImpl::Parse(*this, text.data(), text.size(), flags, error);
}

// Bytes are UTF-8 (the ANSI code page here); a leading UTF-8 mark is skipped.
bool JsonValue::ParseBytes(std::string_view bytes, int flags, JsonParseError* error) {
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.empty()) return false;
  return JsonParserImpl::Parse(*this, bytes.data(), bytes.size(), flags, error);
}

static int LoadJsonBytes(std::FILE* file, JsonValue& value) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    const size_t got = std::fread(buf, 1, sizeof buf, file);
    bytes.append(buf, got);
    if (got < sizeof buf) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return -1;  // a folder, or a read error

  constexpr int kFlags = JSON_BARE_NAMES | JSON_SINGLE_QUOTES;
  JsonParseError error;
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    // FE FF is read as little-endian all the same.
    const std::wstring text = jsontext::FromUtf16Le(std::string_view(bytes).substr(2), true);
    return value.Parse(text, kFlags, &error) ? 0 : -2;
  }
  std::string_view text(bytes);
  if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return JsonParserImpl::Parse(value, text.data(), text.size(), kFlags, &error) ? 0 : -2;
}

int LoadJsonFile(const std::string& path, JsonValue& value) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  return LoadJsonBytes(file, value);
}

int LoadJsonFile(const std::wstring& path, JsonValue& value) { return LoadJsonFile(jsontext::ToUtf8(path), value); }
