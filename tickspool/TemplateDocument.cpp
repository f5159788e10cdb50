// The template document on its own: parse and validate. Needs nothing but
// the JSON library, so the template fuzzer builds it from source.
#include <string>
#include <string_view>

#include "json/JsonText.h"
#include "tickspool/PrintTemplate.h"

namespace tickspool {

namespace {
// Templates are written by hand: the relaxed syntax the task files get too.
constexpr int kTemplateParseFlags = JSON_BARE_NAMES | JSON_SINGLE_QUOTES;
}  // namespace

int ValidateTemplate(PrintTemplate& record) {
  const JsonValue* width = record.document.FindMember(L"width");
  if (width == nullptr || !record.document.HasMember(L"general")) return 0;
  record.width = width->AsInt();
  return 1;
}

int LoadTemplateText(PrintTemplate& record, const std::wstring& text) {
  if (!record.document.Parse(text, kTemplateParseFlags)) return 0;
  return ValidateTemplate(record);
}

int LoadTemplateBytes(PrintTemplate& record, std::string_view bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    // FE FF is read as little-endian all the same, as the JSON file loader does.
    return LoadTemplateText(record, jsontext::FromUtf16Le(bytes.substr(2), true));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.empty()) return 0;
  if (!record.document.ParseBytes(bytes, kTemplateParseFlags)) return 0;
  return ValidateTemplate(record);
}

}  // namespace tickspool
