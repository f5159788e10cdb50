// libFuzzer target of the template loader. The bytes are taken as a template
// file (its encoding chosen by its first bytes, as the loader does), as
// UTF-8 text and as UTF-16 text; whatever loads must validate again to the
// same width, and a valid document must still be valid after a copy.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/JsonText.h"
#include "json/JsonValue.h"
#include "tickspool/PrintTemplate.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::wstring& text) {
  std::fprintf(stderr, "template_fuzz: %s\n--- text\n%s\n", what, jsontext::ToUtf8(text).c_str());
  std::abort();
}

void Check(const std::wstring& text) {
  tickspool::PrintTemplate record;
  const int valid = tickspool::LoadTemplateText(record, text);
  if (valid != 0 && valid != 1) Fail("LoadTemplateText returned neither 0 nor 1", text);
  // ValidateTemplate on whatever the parser built, valid or not.
  tickspool::PrintTemplate again;
  again.document = record.document;
  const int revalid = tickspool::ValidateTemplate(again);
  if (valid) {
    if (!revalid) Fail("a loaded template does not validate again", text);
    if (again.width != record.width) Fail("width differs on the second validation", text);
    if (record.width != record.document[L"width"].AsInt()) Fail("width is not the document's", text);
    if (!record.document.HasMember(L"general")) Fail("valid without \"general\"", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As a file: the loader's own decoding.
  tickspool::PrintTemplate file;
  const int fileValid = tickspool::LoadTemplateBytes(file, bytes);

  // As UTF-8 text: must agree with the file loader whenever the bytes carry
  // no UTF-16 mark (a UTF-8 mark is skipped by both).
  std::string_view utf8 = bytes;
  const bool utf16Mark = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
  if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  const std::wstring fromUtf8 = jsontext::FromUtf8(utf8);
  Check(fromUtf8);
  if (!utf16Mark) {
    tickspool::PrintTemplate text;
    const int textValid = utf8.empty() ? 0 : tickspool::LoadTemplateText(text, fromUtf8);
    if (textValid != fileValid) Fail("file and UTF-8 text loaders disagree", fromUtf8);
    if (fileValid && text.width != file.width) Fail("file and UTF-8 text loaders read different widths", fromUtf8);
  }

  // As UTF-16 text (task files and Windows-made templates are UTF-16).
  const std::wstring fromUtf16 = jsontext::FromUtf16Le(bytes, true);
  Check(fromUtf16);
  if (utf16Mark) {
    tickspool::PrintTemplate text;
    const int textValid = tickspool::LoadTemplateText(text, jsontext::FromUtf16Le(bytes.substr(2), true));
    if (textValid != fileValid) Fail("file and UTF-16 text loaders disagree", fromUtf16);
  }
  return 0;
}
