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

const char* KindName(const JsonValue& v) {
  switch (v.Kind()) {
    case JsonKind::String: return "a text";
    case JsonKind::Number: return "a number";
    case JsonKind::Bool: return "true or false";
    case JsonKind::Object: return "an object";
    case JsonKind::Array: return "a list";
    case JsonKind::Null: return "null";
    case JsonKind::Undefined: break;
  }
  return "nothing";
}

int Invalid(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return 0;
}

// Every element of a list must be an object; `where` names the list.
int CheckElements(const JsonValue& list, const std::string& where, std::string* why) {
  std::size_t index = 0;
  for (const JsonValue& element : list.Elements()) {
    ++index;
    if (!element.IsObject())
      return Invalid(why, "element " + std::to_string(index) + " of " + where + " is " + KindName(element) +
                              ", not an object");
  }
  return 1;
}

int ParseFailed(const JsonParseError& error, std::string* why) {
  return Invalid(why, "not JSON: " + jsontext::ToUtf8(error.message) + " at line " + std::to_string(error.line) +
                          ", column " + std::to_string(error.column));
}
}  // namespace

int ValidateTemplate(PrintTemplate& record, std::string* why) {
  const JsonValue& doc = record.document;
  if (!doc.IsObject()) return Invalid(why, std::string("the template is ") + KindName(doc) + ", not a JSON object");
  const JsonValue* width = doc.FindMember(L"width");
  if (width == nullptr) return Invalid(why, "no \"width\"");
  if (!width->IsNumber() && !width->IsBool())
    return Invalid(why, std::string("\"width\" is ") + KindName(*width) + ", not a number");
  const JsonValue* general = doc.FindMember(L"general");
  if (general == nullptr) return Invalid(why, "no \"general\"");
  if (!general->IsArray())
    return Invalid(why, std::string("\"general\" is ") + KindName(*general) + ", not a list of elements");
  if (!CheckElements(*general, "\"general\"", why)) return 0;
  std::size_t index = 0;
  for (const JsonValue& element : general->Elements()) {
    ++index;
    if (!element.HasMember(L"arryname")) continue;
    const std::string where = "\"value\" of element " + std::to_string(index) + " (a list element)";
    const JsonValue* inner = element.FindMember(L"value");
    if (inner == nullptr || !inner->IsArray())
      return Invalid(why, where + " is " + (inner ? KindName(*inner) : "missing") + ", not a list of elements");
    if (!CheckElements(*inner, where, why)) return 0;
  }
  record.width = width->AsInt();
  return 1;
}

int LoadTemplateText(PrintTemplate& record, const std::wstring& text, std::string* why) {
  JsonParseError error;
  if (!record.document.Parse(text, kTemplateParseFlags, &error)) return ParseFailed(error, why);
  return ValidateTemplate(record, why);
}

int LoadTemplateBytes(PrintTemplate& record, std::string_view bytes, std::string* why) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    // FE FF is read as little-endian all the same, as the JSON file loader does.
    return LoadTemplateText(record, jsontext::FromUtf16Le(bytes.substr(2), true), why);
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.empty()) return Invalid(why, "the file is empty");
  JsonParseError error;
  if (!record.document.ParseBytes(bytes, kTemplateParseFlags, &error)) return ParseFailed(error, why);
  return ValidateTemplate(record, why);
}

}  // namespace tickspool
