// Print templates: documents that describe one kind of printout, loaded from
// the table print_templates and from templates/*.tpl (a table template wins
// over a file of the same name), and reloaded while the service runs: a file
// on its change notice (by the main loop), the table on SIGHUP.
//
// The map holds shared immutable copies: a print thread takes a
// std::shared_ptr to the template it prints with, so a reload never frees a
// template in use, and two printers never wait for each other to use one.
// Every writer and reader of the map holds its lock only for the look-up or
// the swap of one entry; files and rows are read and parsed outside it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonValue.h"

namespace tickspool {

struct PrintTemplate {
  JsonValue document;  // the parsed template: "width" and a "general" array
  int width = 0;       // "width" as an integer
  int fromSql = 0;     // 1 when it came from print_templates
};
using TemplatePtr = std::shared_ptr<const PrintTemplate>;

// The pure document functions (TemplateDocument.cpp: no database, no log, so
// the fuzzer builds them from source alone).
//
// Valid when the document is an object with a numeric (or boolean) "width"
// (record.width := its integer) and a "general" list of element objects,
// the "value" of a list element (one with "arryname") a list of objects too,
// and every member the renderer reads of an element of the kind it reads:
// "left", "align", "style", "size", "width", "text_align" numbers (or
// true/false); "format", "value", "font" texts; of a list element only
// "arryname", a text, and its "value" list. A template of other kinds would
// print a blank ticket reported as printed. An empty "general" is valid.
// `why`, when given, gets what is wrong.
int ValidateTemplate(PrintTemplate& record, std::string* why = nullptr);
// Parses the text (bare names and single quotes allowed) and validates it.
int LoadTemplateText(PrintTemplate& record, const std::wstring& text, std::string* why = nullptr);
// The bytes of a template file: FF FE / FE FF starts UTF-16LE text (CR LF
// read as LF), anything else is UTF-8 (a leading EF BB BF skipped); then as
// LoadTemplateText. 1 valid / 0.
int LoadTemplateBytes(PrintTemplate& record, std::string_view bytes, std::string* why = nullptr);

// Template files and print_templates rows larger than this are refused
// unread: the parsed tree of a template is some twenty times its text.
inline constexpr std::size_t kMaxTemplateFileBytes = 1024 * 1024;

// Loads every valid row of print_templates into the map (replacing what it
// had under the same name). Database unreachable after `attempts` attempts,
// 10 s apart: no change, and false (a WARN line when `logFailure`).
bool LoadSqlTemplates(int attempts = 5, bool logFailure = true);
// Start-up: templates/*.tpl (and *.TPL) whose names are not loaded yet, in
// name order.
void LoadFileTemplates();
// A file in templates/ changed (full path): its name is queued for the
// main loop's next ReloadTeamplates. Only names ending in "tpl" count.
void On_TemplateModified(const std::wstring& path);
// Reloads the queued file templates (main loop). A table template is never
// replaced by a file; a file that does not load keeps the old version.
void ReloadTeamplates();

// The template of that name, or null.
TemplatePtr FindTemplate(const std::wstring& name);
// Chooses the template of a task by "template", "paper_width" and "kcms":
// <t>_kc_<w> (with kcms), <t>_<w>, <t>_kc (with kcms and w 80), <t>.
// `name` gets the template name that was found.
TemplatePtr ChooseTemplate(const JsonValue& task, std::wstring* name = nullptr);

// Names in the map (tests, log lines).
std::vector<std::wstring> TemplateNames();
// Empties the map and the change list (tests).
void ClearTemplatesForTest();
// Puts a template under a name (tests).
void PutTemplateForTest(const std::wstring& name, TemplatePtr record);
// Replaces the 10 s pause between database attempts of LoadSqlTemplates
// (tests); an empty function restores it.
void SetTemplateDbPauseForTest(std::function<void(std::chrono::milliseconds)> pause);

// The template folder, relative to the program folder.
inline constexpr wchar_t kTemplateFolder[] = L"templates/";

}  // namespace tickspool
