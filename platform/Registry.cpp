#include "platform/Registry.h"

#include <cstdlib>

#include "platform/Profile.h"
#include "platform/Text.h"

namespace registry {

namespace {

const wchar_t kDefaultStore[] = L"/etc/tarvolin/registry.ini";

// The key path as a section name: without the root key (the store holds only
// HKEY_LOCAL_MACHINE) and without separators at either end.
std::wstring SectionOf(const std::wstring& keyPath) {
  std::wstring path = text::Trim(keyPath);
  for (const wchar_t* root : {L"HKEY_LOCAL_MACHINE\\", L"HKLM\\"}) {
    std::wstring_view r(root);
    if (path.size() >= r.size() && text::EqualsNoCase(std::wstring_view(path).substr(0, r.size()), r)) {
      path.erase(0, r.size());
      break;
    }
  }
  while (!path.empty() && path.front() == L'\\') path.erase(0, 1);
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace

std::wstring StorePath() {
  const char* env = std::getenv("TARVOLIN_REGISTRY");
  if (env && *env) return text::FromUtf8(env);
  return kDefaultStore;
}

bool ReadString(const std::wstring& keyPath, const std::wstring& name, std::wstring& value) {
  std::wstring section = SectionOf(keyPath);
  if (section.empty() || text::Trim(name).empty()) return false;
  std::optional<std::wstring> found = ReadPrivateProfileValue(section, name, StorePath());
  if (!found) return false;
  value = *found;
  return true;
}

}  // namespace registry
