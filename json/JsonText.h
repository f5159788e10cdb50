// Text helpers of the JSON library, kept here so that json/ needs nothing
// but the standard library. One wchar_t holds one character; UTF-16 input is
// joined into characters, a lone surrogate stays a unit of its own.
#pragma once

#include <string>
#include <string_view>

namespace jsontext {

// UTF-8 -> wide. Each invalid sequence becomes U+FFFD.
void AppendFromUtf8(std::string_view utf8, std::wstring& out);
std::wstring FromUtf8(std::string_view utf8);
// One character from p[0, n), n > 0: its code point (U+FFFD for an invalid
// sequence) and the bytes it takes.
inline size_t DecodeUtf8Char(const unsigned char* p, size_t n, char32_t& cp) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates in UTF-8
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    cp = 0xFFFD;
    return 1;
  }
  size_t k = 1;
  for (; k < len; ++k) {
    if (k >= n) break;
    const unsigned char cc = p[k];
    if (k == 1 ? (cc < lo || cc > hi) : (cc & 0xC0) != 0x80) break;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (k < len) cp = 0xFFFD;  // the longest valid-looking start, at least one byte
  return k;
}
// Decodes into out, which has room for utf8.size() characters; returns the count.
size_t DecodeUtf8(std::string_view utf8, wchar_t* out);
// Wide -> UTF-8. A surrogate pair is joined; a lone surrogate and anything
// past U+10FFFF become U+FFFD.
std::string ToUtf8(std::wstring_view wide);
// UTF-16 little-endian bytes (an odd last byte is dropped) -> wide. With
// crlfToLf, a CR unit followed by an LF unit is read as the LF alone.
std::wstring FromUtf16Le(std::string_view bytes, bool crlfToLf);
// Wide -> UTF-16 little-endian bytes; characters above U+FFFF as pairs.
std::string ToUtf16Le(std::wstring_view wide);

// White space as the parser sees it: the same set whatever the process
// locale is (ASCII blanks and the Unicode space characters).
inline bool IsSpace(wchar_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

inline std::wstring_view Trim(std::wstring_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace jsontext
