/*
 * Builds the printer key that picks a task's print thread, and converts file names between raw
 * bytes and wide text without loss. Bytes that do not form valid UTF-8 become single code units in
 * U+DC80 to U+DCFF; decoded text never contains these, because surrogates are refused, so the way
 * back is unambiguous. The log and display forms are meant for reading, not for finding the file
 * again.
 */
#include "tickspool/TaskRecord.h"

#include "json/JsonValue.h"
#include "platform/Text.h"

namespace tickspool {

// Type 1 and printer "Kitchen" give "1_Kitchen"; with a bound of 5 that becomes "1_Kit", so
// printers that differ only after the bound share a key.
std::wstring MakePrinterKey(const JsonValue& task, std::size_t bound) {
  int type = 0;
  std::wstring printer;
  if (const JsonValue* t = task.FindMember(L"printer_type")) type = t->AsInt();
  if (const JsonValue* p = task.FindMember(L"printer")) printer = p->AsString();
  std::wstring key = text::Format(L"%d_", type) + printer;
  if (key.size() > bound) key.resize(bound);
  return key;
}

namespace {

constexpr wchar_t kKeptByte = 0xDC00;

// Starts at 0x80: a byte below that is plain ASCII and is never kept.
bool IsKeptByte(wchar_t c) { return c >= kKeptByte + 0x80 && c <= kKeptByte + 0xFF; }

// Length of the valid UTF-8 sequence at p[i], 0 when there is none
// (overlong forms, surrogates and values past Unicode are not valid).
std::size_t Utf8Sequence(const unsigned char* p, std::size_t n, std::size_t i, char32_t& cp) {
  const unsigned char c = p[i];
  std::size_t len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

bool HasKeptBytes(std::wstring_view name) {
  for (wchar_t c : name) {
    if (IsKeptByte(c)) return true;
  }
  return false;
}

}  // namespace

std::wstring FileNameFromBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8Sequence(p, bytes.size(), i, cp);
    if (len == 0) {
      // Just this one byte is consumed, so decoding resumes at the next: D6 D0 becomes U+DCD6 and
      // U+DCD0.
      out.push_back(static_cast<wchar_t>(kKeptByte + p[i]));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(cp));
      i += len;
    }
  }
  return out;
}

std::string FileNameBytes(std::wstring_view name) {
  if (!HasKeptBytes(name)) return text::ToUtf8(name);
  std::string out;
  std::size_t from = 0;
  // Runs one step past the end to flush the last stretch of plain text: for "a", U+DCD6, "b" it
  // writes "a" and the byte D6 at i = 1, then "b" at i = 3.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsKeptByte(name[i])) continue;
    out += text::ToUtf8(name.substr(from, i - from));
    if (i < name.size()) out.push_back(static_cast<char>(name[i] - kKeptByte));
    from = i + 1;
  }
  return out;
}

std::string FileNameForLog(std::wstring_view name) {
  if (!HasKeptBytes(name)) return text::ToUtf8(name);
  std::string out;
  for (wchar_t c : name) {
    if (IsKeptByte(c)) {
      static const char hex[] = "0123456789ABCDEF";
      const unsigned b = static_cast<unsigned>(c - kKeptByte);
      out += "\\x";
      // U+DCD6 gives b = 0xD6, whose halves 13 and 6 print as D and 6.
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    } else if (c == L'\\') {
      out += "\\\\";
    } else {
      out += text::ToUtf8(std::wstring_view(&c, 1));
    }
  }
  return out;
}

std::wstring FileNameForDisplay(std::wstring_view name) { return text::FromUtf8(FileNameForLog(name)); }

}  // namespace tickspool
