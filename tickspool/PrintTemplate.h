// Print templates: documents that describe one kind of printout, loaded from
// the table print_templates and from templates/*.tpl (a table template wins
// over a file of the same name), and reloaded while the service runs: a file
// on its change notice (by the main loop), the table on SIGHUP.
//
// The map holds shared immutable copies: a print thread takes a
// std::shared_ptr to the template it prints with, so a reload never frees a
// template in use, and two printers never wait for each other to use one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/JsonValue.h"

namespace tickspool {

struct PrintTemplate {
  JsonValue document;  // the parsed template: "width" and a "general" array
  int width = 0;       // "width" as an integer
  int fromSql = 0;     // 1 when it came from print_templates
};
using TemplatePtr = std::shared_ptr<const PrintTemplate>;

// Valid when the document has "width" (record.width := its integer) and "general".
int ValidateTemplate(PrintTemplate& record);
// Parses the text and validates it.
int LoadTemplateText(PrintTemplate& record, const std::wstring& text);

// Loads every valid row of print_templates into the map (replacing what it
// had under the same name). Database unreachable: no change.
void LoadSqlTemplates();
// Start-up: templates/*.tpl whose names are not loaded yet.
void LoadFileTemplates();
// A file in templates/ changed (full path): its name is queued for the
// main loop's next ReloadTeamplates.
void On_TemplateModified(const std::wstring& path);
// Reloads the queued file templates (main loop).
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

// The template folder, relative to the program folder.
inline constexpr wchar_t kTemplateFolder[] = L"templates/";

}  // namespace tickspool
