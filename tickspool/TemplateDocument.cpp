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

// The kinds the renderer reads an element's members as. A number is read
// with AsInt, which takes true/false as 1/0, as "width" does; a member of
// another kind reads as 0 or an empty text, and the ticket would come out
// blank, reported as printed.
enum class Want { Number, Text };

struct MemberKind {
  const wchar_t* name;
  Want want;
};

// What an element that prints itself reads (Render).
constexpr MemberKind kPrintedMembers[] = {
    {L"left", Want::Number},  {L"align", Want::Number}, {L"style", Want::Number}, {L"size", Want::Number},
    {L"width", Want::Number}, {L"text_align", Want::Number}, {L"font", Want::Text}, {L"value", Want::Text},
    {L"format", Want::Text},
};
// What a list element reads besides its "value" list (checked on its own):
// the name of the task's list. Nothing else of it is read.
constexpr MemberKind kListMembers[] = {{L"arryname", Want::Text}};

bool Fits(const JsonValue& v, Want want) {
  switch (want) {
    case Want::Number: return v.IsNumber() || v.IsBool();
    case Want::Text: return v.IsString();
  }
  return false;
}

const char* WantName(Want want) {
  switch (want) {
    case Want::Number: return "a number";
    case Want::Text: return "a text";
  }
  return "";
}

// The members of one element against the kinds they are read as; `where`
// names the element ("element 2 of \"general\"").
template <std::size_t N>
int CheckMembers(const JsonValue& element, const MemberKind (&members)[N], const std::string& where,
                 std::string* why) {
  for (const MemberKind& m : members) {
    const JsonValue* v = element.FindMember(m.name);
    if (v != nullptr && !Fits(*v, m.want))
      return Invalid(why, "\"" + jsontext::ToUtf8(m.name) + "\" of " + where + " is " + KindName(*v) + ", not " +
                              WantName(m.want));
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
    const std::string at = "element " + std::to_string(index) + " of \"general\"";
    if (!element.HasMember(L"arryname")) {
      if (!CheckMembers(element, kPrintedMembers, at, why)) return 0;
      continue;
    }
    const std::string where = "\"value\" of element " + std::to_string(index) + " (a list element)";
    const JsonValue* inner = element.FindMember(L"value");
    if (inner == nullptr || !inner->IsArray())
      return Invalid(why, where + " is " + (inner ? KindName(*inner) : "missing") + ", not a list of elements");
    if (!CheckElements(*inner, where, why)) return 0;
    if (!CheckMembers(element, kListMembers, at, why)) return 0;
    // The elements of a list print themselves with each record: a list
    // inside them is not printed, its "value" is read as a text.
    std::size_t innerIndex = 0;
    for (const JsonValue& printed : inner->Elements()) {
      ++innerIndex;
      if (!CheckMembers(printed, kPrintedMembers, "element " + std::to_string(innerIndex) + " of " + where, why))
        return 0;
    }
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
