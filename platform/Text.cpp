#include "platform/Text.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace text {

std::wstring FromUtf8(std::string_view s) {
  std::wstring out;
  // The byte count is an upper bound: a pass of the loop consumes at least one byte and appends
  // exactly one character.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // Must come before the continuation loop, which reads up to p[i + len - 1] without a check of
    // its own.
    if (i + len > n) { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = p[i + k];
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms and values past Unicode.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    // Only the lead byte is given up, so good text right after a broken sequence survives: E2 82
    // 41 yields U+FFFD for E2, U+FFFD for the stray 82, then 'A'.
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    // A surrogate value in three-byte form gets this far, so a lone surrogate written by ToUtf8
    // reads back unchanged.
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

std::string ToUtf8(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char32_t>(w[i]);
    // A surrogate pair that reached a wide string (from UTF-16 input) is
    // joined; a lone one is written as its three bytes so nothing is lost.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
      char32_t lo = static_cast<char32_t>(w[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // written below as F0 9F 98 80. The extra ++i keeps the low half from being written again.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // The cast to char32_t makes a negative wchar_t a huge value, so it ends here as well.
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::wstring FromUtf16Le(std::string_view b) {
  std::wstring out;
  out.reserve(b.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  // Counts whole units, so an odd last byte is ignored. Units are put together byte by byte, which
  // works for unaligned data and on a host of either byte order.
  size_t n = b.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    char32_t u = p[2 * i] | (p[2 * i + 1] << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

std::string ToUtf16Le(std::wstring_view w) {
  std::string out;
  out.reserve(w.size() * 2);
  auto put = [&out](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  for (wchar_t wc : w) {
    char32_t cp = static_cast<char32_t>(wc);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // 0x1F600 becomes 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00,
      // stored as the bytes 3D D8 00 DE.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp & 0xFFFF);
    }
  }
  return out;
}

// Maps a code page number to iconv's name for it; 0 is served as 936. A null result makes both
// conversions below return false, so a new code page needs just a case here.
static const char* CodePageName(int cp) {
  switch (cp) {
    case 0:
    case 936: return "GBK";
    case 950: return "BIG5";
    case 54936: return "GB18030";
    case 932: return "CP932";
    case 949: return "CP949";
    case 437: return "CP437";
    case 850: return "CP850";
    case 866: return "CP866";
    case 874: return "CP874";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

bool ToCodePage(std::wstring_view wide, int codePage, std::string& out) {
  out.clear();
  const char* name = CodePageName(codePage);
  if (!name) return false;
  iconv_t cd = iconv_open(name, "UTF-8");
  // An encoding that iconv itself does not offer is reported like an unknown number: false, with
  // out left empty.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Convert one character at a time so a character the code page lacks
  // becomes '?' and the rest still prints.
  char buf[16];
  for (wchar_t wc : wide) {
    std::string u8 = ToUtf8(std::wstring_view(&wc, 1));
    char* in = u8.data();
    size_t inLeft = u8.size();
    char* o = buf;
    size_t oLeft = sizeof buf;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) {
      // Puts the descriptor back into its initial state, so that a refused character cannot affect
      // the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
    } else {
      out.append(buf, sizeof buf - oLeft);
    }
  }
  iconv_close(cd);
  return true;
}

bool FromCodePage(std::string_view bytes, int codePage, std::wstring& out) {
  out.clear();
  const char* name = CodePageName(codePage);
  if (!name) return false;
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  // The added 16 keeps the buffer usable for short input; its size is no hard limit, since a full
  // buffer just leads to another pass.
  std::vector<char> buf(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = buf.data();
    size_t oLeft = buf.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    result.append(buf.data(), buf.size() - oLeft);
    if (r == static_cast<size_t>(-1)) {
      // iconv has already moved in and inLeft past what it converted, and that output is appended
      // above, so the next pass resumes where this one stopped.
      if (errno == E2BIG) continue;
      // Skip one undecodable byte.
      result += "\xEF\xBF\xBD";
      // iconv leaves in at the start of the sequence it could not read. Stepping over one byte
      // makes the loop end even on pure garbage, and also covers a multibyte character cut off at
      // the end of the input.
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  out = FromUtf8(result);
  return true;
}

// Created once on first use and never freed, because later calls go on using it.
static locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Rewrites "%s" to "%ls" and "%c" to "%lc" so that the program's format texts
// take wide arguments, as they were written for.
static std::wstring WidenFormat(const wchar_t* fmt) {
  std::wstring out;
  for (const wchar_t* p = fmt; *p; ++p) {
    out.push_back(*p);
    if (*p != L'%') continue;
    ++p;
    if (!*p) break;
    // Consuming both percent signs here keeps the second from starting a conversion: in "%%s" the
    // s is plain text and must not become "ls".
    if (*p == L'%') { out.push_back(*p); continue; }
    // flags, width, precision
    bool hasLength = false;
    while (*p && std::wcschr(L"-+ #0123456789.*", *p)) out.push_back(*p++);
    // The test of *p is needed because wcschr also finds the terminating zero, and the loop would
    // run past the end of the format.
    while (*p && std::wcschr(L"hlLqjzt", *p)) { hasLength = true; out.push_back(*p++); }
    if (!*p) break;
    // "%-5s" becomes "%-5ls", while a length already written wins: "%hs" and "%ls" stay as they
    // are.
    if ((*p == L's' || *p == L'c') && !hasLength) out.push_back(L'l');
    out.push_back(*p);
  }
  return out;
}

std::wstring FormatV(const wchar_t* fmt, va_list args) {
  std::wstring wfmt = WidenFormat(fmt);
  // uselocale changes the calling thread alone, so other threads keep their locale. The old one
  // has to be restored on the way out.
  locale_t old = uselocale(CLocale());
  std::vector<wchar_t> buf(256);
  std::wstring result;
  for (;;) {
    va_list copy;
    // vswprintf uses up the list it is given, and a retry with a larger buffer needs the arguments
    // from the start.
    va_copy(copy, args);
    int n = std::vswprintf(buf.data(), buf.size(), wfmt.c_str(), copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
      result.assign(buf.data(), n);
      break;
    }
    // vswprintf gives no needed length: grow until it fits (bounded).
    if (buf.size() > (1u << 24)) break;
    // Sizes run 256, 1024, 4096 and so on up to 2^26 characters. If that fails too, the result is
    // empty; a format that cannot be converted takes the same path.
    buf.resize(buf.size() * 4);
  }
  uselocale(old);
  return result;
}

std::wstring Format(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::wstring s = FormatV(fmt, args);
  va_end(args);
  return s;
}

std::wstring ToLowerAscii(std::wstring_view s) {
  std::wstring out(s);
  for (auto& c : out)
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = x - L'A' + L'a';
    if (y >= L'A' && y <= L'Z') y = y - L'A' + L'a';
    if (x != y) return false;
  }
  return true;
}

std::wstring Trim(std::wstring_view s) {
  // The range [b, e) shrinks from both ends and the second loop stops at b, so a text of blanks
  // gives an empty string. iswspace follows the current locale, unlike the number functions here.
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return std::wstring(s.substr(b, e - b));
}

bool IsControlChar(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A carriage return is dropped rather than replaced, so "a\r\nb" becomes "a b" with a single
// blank; Drawable turns the same text into "a\nb".
std::wstring OneLine(std::wstring_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (const wchar_t c : s) {
    if (c == L'\t' || c == L'\n') {
      out += L' ';
    } else if (!IsControlChar(c)) {
      out += c;
    }
  }
  return out;
}

std::wstring Drawable(std::wstring_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (const wchar_t c : s) {
    if (c == L'\n') {
      out += c;
    } else if (c == L'\t') {
      out += L' ';
    } else if (!IsControlChar(c)) {
      out += c;
    }
  }
  return out;
}

long long ToInt64(std::wstring_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\n' || s[i] == L'\r' || s[i] == L'\v' || s[i] == L'\f')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) { neg = s[i] == L'-'; ++i; }
  unsigned long long v = 0;
  while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
    v = v * 10 + static_cast<unsigned>(s[i] - L'0');
    if (v > 0x7FFFFFFFFFFFFFFFULL) { v = 0x8000000000000000ULL; break; }
    ++i;
  }
  // Negating while still unsigned lets the magnitude 2^63 become the smallest long long, which
  // signed negation could not do without overflow.
  return neg ? static_cast<long long>(0 - v) : static_cast<long long>(v > 0x7FFFFFFFFFFFFFFFULL ? 0x7FFFFFFFFFFFFFFFULL : v);
}

// 4294967301 (2^32 + 5) comes back as 5, so a caller that must refuse large numbers has to check
// the range on ToInt64's result.
int ToInt(std::wstring_view s) {
  // atoi on 32-bit values wraps the way the original conversions did: keep the low bits.
  return static_cast<int>(static_cast<unsigned long long>(ToInt64(s)) & 0xFFFFFFFFu);
}

double ToDouble(std::wstring_view s) {
  std::string n = ToUtf8(s);
  // In a locale with a decimal comma strtod would stop at the point and read "1.5" as 1.
  locale_t old = uselocale(CLocale());
  double d = std::strtod(n.c_str(), nullptr);
  uselocale(old);
  return d;
}

}  // namespace text
