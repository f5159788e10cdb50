// libFuzzer target of the JSON library. The first byte holds the parse flags
// (and whether the rest is UTF-16 text, as task files are); whatever parses
// must write, parse again under the strict syntax and write the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/JsonText.h"
#include "json/JsonValue.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::wstring& a, const std::wstring& b) {
  std::fprintf(stderr, "json_fuzz: %s\n--- first\n%s\n--- second\n%s\n", what, jsontext::ToUtf8(a).c_str(),
               jsontext::ToUtf8(b).c_str());
  std::abort();
}

void CheckError(bool ok, const JsonParseError& e, size_t length) {
  if (ok != e.message.empty()) Fail("result and message disagree", e.message, L"");
  if (e.position < 0 || static_cast<size_t>(e.position) > length) Fail("position out of the text", e.message, L"");
  if (e.line < 1 || e.column < 0) Fail("line or column out of range", e.message, L"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int flags = data[0] & (JSON_BARE_NAMES | JSON_HEX_PREFIX | JSON_LEADING_ZEROS | JSON_MINIMAL_ESCAPES |
                               JSON_SINGLE_QUOTES);
  const bool utf16 = (data[0] & 0x02) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::wstring text = utf16 ? jsontext::FromUtf16Le(bytes, true) : jsontext::FromUtf8(bytes);

  JsonValue value;
  JsonParseError error;
  const bool ok = value.Parse(text, flags, &error);
  CheckError(ok, error, text.size());
  std::wstring compact;
  value.Write(compact);
  if (!utf16 && !bytes.empty() && bytes.substr(0, 3) != "\xEF\xBB\xBF") {
    // The byte parser reads UTF-8 as it stands: it must see what the wide
    // parser sees in the decoded text, to the character.
    JsonValue again;
    JsonParseError error2;
    const bool ok2 = again.ParseBytes(bytes, flags, &error2);
    std::wstring compact2;
    again.Write(compact2);
    if (ok2 != ok || error2.position != error.position || error2.message != error.message ||
        error2.line != error.line || error2.column != error.column)
      Fail("ParseBytes and Parse disagree", error.message + L" at " + std::to_wstring(error.position),
           error2.message + L" at " + std::to_wstring(error2.position));
    if (compact2 != compact) Fail("ParseBytes and Parse built different values", compact, compact2);
  }
  (void)DecodeUnicodeEscapes(text);

  for (int writeFlags : {JSON_BARE_NAMES | JSON_SINGLE_QUOTES, JSON_MAP_ORDER | JSON_MULTILINE_SPACES,
                         JSON_MINIMAL_ESCAPES}) {
    std::wstring other;
    value.Write(other, writeFlags);
  }
  // No text the writer makes holds a zero: the print service's reader of a
  // task file stops at the first one.
  if (compact.find(L'\0') != std::wstring::npos) Fail("written text holds a zero", compact, L"");
  if (!ok || !(value.IsObject() || value.IsArray())) return 0;
  // The writer drops a zero, so two names that differ by one alone become
  // one name: such a value must still write text that parses, but the
  // members may merge.
  const bool zeros = text.find(L'\0') != std::wstring::npos;

  // Written text parses under the strict syntax and writes the same again,
  // compact or laid out on lines.
  for (int writeFlags : {0, JSON_MULTILINE_TABS}) {
    std::wstring written;
    value.Write(written, writeFlags);
    JsonValue second;
    JsonParseError error2;
    if (!second.Parse(written, 0, &error2)) Fail("written text does not parse", written, error2.message);
    std::wstring rewritten;
    second.Write(rewritten);
    if (rewritten != compact && !zeros) Fail("round trip changed the text", compact, rewritten);
  }
  const JsonValue copy = value;
  std::wstring copied;
  copy.Write(copied);
  if (copied != compact) Fail("copy writes differently", compact, copied);
  return 0;
}
