/*
 * Converts between UTF-8, UTF-16 little-endian bytes and wide text with one character per wchar_t.
 * UTF-8 input runs from FromUtf8 through AppendFromUtf8 into DecodeUtf8, which takes ASCII and
 * common three-byte forms itself and leaves the rest to DecodeUtf8Char. The functions share no
 * state. Lone surrogates survive both UTF-16 directions, but ToUtf8 replaces them with U+FFFD, so
 * a trip through UTF-8 can lose them.
 */
#include "json/JsonText.h"

static_assert(sizeof(wchar_t) == 4, "one wchar_t per character");

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsontext {

void AppendFromUtf8(std::string_view s, std::wstring& out) {
  const size_t base = out.size();
  // Every byte gives at most one character.
  out.resize(base + s.size());
  out.resize(base + DecodeUtf8(s, out.data() + base));
}

size_t DecodeUtf8(std::string_view s, wchar_t* const start) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  wchar_t* w = start;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII: sixteen bytes at a time while there are that many,
    // then one at a time.
#if defined(__SSE2__)
    while (n - i >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // A set top bit means a non-ASCII byte somewhere in the block; nothing is stored, and the
      // loop below takes over from the same i.
      if (_mm_movemask_epi8(x)) break;
      const __m128i zero = _mm_setzero_si128();
      const __m128i lo = _mm_unpacklo_epi8(x, zero), hi = _mm_unpackhi_epi8(x, zero);
      // Widens sixteen bytes to sixteen characters. The stores stay inside the output, because w
      // is never further along than i and i + 16 <= n.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi16(lo, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 4), _mm_unpackhi_epi16(lo, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpacklo_epi16(hi, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 12), _mm_unpackhi_epi16(hi, zero));
      w += 16;
      i += 16;
    }
#endif
    // Stops after at most sixteen bytes, so a long ASCII run after one accented letter gets back
    // to the block loop.
    for (const size_t stop = i + 16 < n ? i + 16 : n; i < stop && p[i] < 0x80;) *w++ = p[i++];
    if (i >= n) break;
    // The shortcut leaves out E0 and ED, whose second byte has a narrower range that
    // DecodeUtf8Char checks. E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D.
    const unsigned char c = p[i];
    if (c < 0x80) continue;
    // The common three-byte form (most of CJK) straight away.
    if (c >= 0xE1 && c <= 0xEC && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      *w++ = static_cast<wchar_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
      i += 3;
      continue;
    }
    char32_t cp = 0;
    // At least one byte is taken even for bad input, so the loop always moves on.
    i += DecodeUtf8Char(p + i, n - i, cp);
    *w++ = static_cast<wchar_t>(cp);
  }
  return static_cast<size_t>(w - start);
}

std::wstring FromUtf8(std::string_view s) {
  std::wstring out;
  AppendFromUtf8(s, out);
  return out;
}

std::string ToUtf8(std::wstring_view w) {
  // Room for the longest form of every character; cut to size at the end.
  std::string out(w.size() * 4, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const size_t n = w.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = static_cast<char32_t>(w[i]);
    if (cp < 0x80) {
      *o++ = static_cast<unsigned char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
      const char32_t low = static_cast<char32_t>(w[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

std::wstring FromUtf16Le(std::string_view bytes, bool crlfToLf) {
  std::wstring out;
  const size_t units = bytes.size() / 2;
  out.reserve(units);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto unit = [p](size_t i) -> char32_t { return static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    // Only the CR is skipped; the next round appends the LF. A CR without an LF after it stays.
    if (crlfToLf && u == 0x0D && i + 1 < units && unit(i + 1) == 0x0A) continue;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

std::string ToUtf16Le(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  auto put = [&out](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  for (wchar_t wc : wide) {
    char32_t c = static_cast<char32_t>(wc);
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200 give
      // DE00.
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace jsontext
