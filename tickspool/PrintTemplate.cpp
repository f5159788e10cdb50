// PLACEHOLDER: replaced by the template store.
#include "tickspool/PrintTemplate.h"
namespace tickspool {
int ValidateTemplate(PrintTemplate&) { return 0; }
int LoadTemplateText(PrintTemplate&, const std::wstring&) { return 0; }
void LoadSqlTemplates() {}
void LoadFileTemplates() {}
void On_TemplateModified(const std::wstring&) {}
void ReloadTeamplates() {}
TemplatePtr FindTemplate(const std::wstring&) { return nullptr; }
TemplatePtr ChooseTemplate(const JsonValue&, std::wstring*) { return nullptr; }
std::vector<std::wstring> TemplateNames() { return {}; }
void ClearTemplatesForTest() {}
void PutTemplateForTest(const std::wstring&, TemplatePtr) {}
}  // namespace tickspool
