// The font alias file makes the font names of the settings resolve to fonts
// that Debian installs.
#include "platform/Log.h"

#include "platform/FontConfig.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// Asks fontconfig which family a requested font name ends up as and compares it with the families
// accepted for that name. MatchedFamily follows the usual lookup order: apply the configuration's
// substitutions, fill in defaults, then pick the best match. The null configuration means the
// process-wide current one, so the aliases count only after LoadAliasFile has run.
std::string MatchedFamily(const char* name) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string family;
  FcChar8* value = nullptr;
  // The string belongs to the match, so it is copied before the match is destroyed. Without a
  // match the result stays empty.
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
    family = reinterpret_cast<const char*>(value);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

TEST(FontAliases, MissingFileIsReportedAndChangesNothing) {
  testsupport::TempDir dir("fonts");
  EXPECT_FALSE(fonts::LoadAliasFile((dir.path() / "absent.conf").string()));
  testsupport::WriteFile(dir.path() / "broken.conf", "<fontconfig><alias>");
  EXPECT_FALSE(fonts::LoadAliasFile((dir.path() / "broken.conf").string()));
}

// Loaded by its relative name from the program folder, as at start-up.
TEST(FontAliases, NamesOfTheSettingsResolveToInstalledFonts) {
  testsupport::ScopedCwd cwd(testsupport::SourceDir());
  ASSERT_TRUE(fonts::LoadAliasFile());
  struct Case {
    const char* name;
    std::vector<std::string> accepted;
  } cases[] = {
      {"Microsoft YaHei", {"Noto Sans CJK SC", "WenQuanYi Micro Hei"}},
      {"微软雅黑", {"Noto Sans CJK SC", "WenQuanYi Micro Hei"}},
      {"宋体", {"Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}},
      {"Arial", {"Liberation Sans"}},
      {"Calibri", {"Carlito", "Liberation Sans"}},
  };
  for (const Case& c : cases) {
    const std::string family = MatchedFamily(c.name);
    // Fontconfig answers with its nearest font even for an unknown name, so the family itself has
    // to be compared.
    EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), family), c.accepted.end())
        << c.name << " -> " << family;
  }
}

}  // namespace
