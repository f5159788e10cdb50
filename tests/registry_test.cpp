// The machine-wide value store, on a real file named by TARVOLIN_REGISTRY.
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace {

// Gives each test its own store file in a temporary folder and points TARVOLIN_REGISTRY at it. The
// variable belongs to the whole process, so TearDown puts it back; otherwise later tests would
// look for a folder that belonged to this one.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TARVOLIN_REGISTRY");
    // The text is copied because the pointer from getenv may stop being valid once setenv changes
    // the same variable.
    if (old) saved_ = old;
    store_ = dir_.path() / "registry.ini";
    ::setenv("TARVOLIN_REGISTRY", store_.c_str(), 1);
    // The two sections share a parent key, and "Only" stands in the second alone, so a lookup that
    // strays out of its section shows up as a wrong hit.
    testsupport::WriteFile(store_,
                           "[SOFTWARE\\TARVOLIN\\NadroPOS]\n"
                           "PrintDir=/var/spool/tarvolin/print/\n"
                           "NadroPrintDir=/opt/tarvolin/\n"
                           "Empty=\n"
                           "[SOFTWARE\\TARVOLIN\\Other]\n"
                           "Only=here\n");
  }
  void TearDown() override {
    // An empty optional means the variable was not set at all, which differs from set to an empty
    // text.
    if (saved_) ::setenv("TARVOLIN_REGISTRY", saved_->c_str(), 1);
    else ::unsetenv("TARVOLIN_REGISTRY");
  }
  testsupport::TempDir dir_{"registry"};
  std::filesystem::path store_;
  std::optional<std::string> saved_;
};

TEST_F(Registry, StorePathFollowsTheEnvironment) {
  EXPECT_EQ(registry::StorePath(), store_.wstring());
  ::unsetenv("TARVOLIN_REGISTRY");
  // Unset and set to nothing both lead to the fixed path.
  EXPECT_EQ(registry::StorePath(), L"/etc/tarvolin/registry.ini");
  ::setenv("TARVOLIN_REGISTRY", "", 1);
  EXPECT_EQ(registry::StorePath(), L"/etc/tarvolin/registry.ini");
}

TEST_F(Registry, ReadsValues) {
  // Letter case, the HKEY_LOCAL_MACHINE prefix and a trailing backslash make no difference to the
  // section found. A parent key does not see its child's values: SOFTWARE\TARVOLIN has no
  // PrintDir.
  struct Case {
    const wchar_t* key;
    const wchar_t* name;
    bool found;
    const wchar_t* value;
  } cases[] = {
      {L"SOFTWARE\\TARVOLIN\\NadroPOS", L"PrintDir", true, L"/var/spool/tarvolin/print/"},
      {L"software\\tarvolin\\nadropos", L"printdir", true, L"/var/spool/tarvolin/print/"},
      {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\TARVOLIN\\NadroPOS", L"NadroPrintDir", true, L"/opt/tarvolin/"},
      {L"SOFTWARE\\TARVOLIN\\NadroPOS\\", L"NadroPrintDir", true, L"/opt/tarvolin/"},
      {L"SOFTWARE\\TARVOLIN\\NadroPOS", L"Empty", true, L""},
      {L"SOFTWARE\\TARVOLIN\\NadroPOS", L"Only", false, L"unchanged"},
      {L"SOFTWARE\\TARVOLIN", L"PrintDir", false, L"unchanged"},
      {L"SOFTWARE\\TARVOLIN\\Missing", L"PrintDir", false, L"unchanged"},
      {L"", L"PrintDir", false, L"unchanged"},
  };
  for (const Case& c : cases) {
    // The marker is set anew for each row. It tells a found but empty value, which clears it, from
    // a failed lookup, which must leave the caller's text alone.
    std::wstring value = L"unchanged";
    EXPECT_EQ(registry::ReadString(c.key, c.name, value), c.found) << testing::PrintToString(std::wstring(c.key));
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(Registry, MissingStoreHasNoValues) {
  ::setenv("TARVOLIN_REGISTRY", (dir_.path() / "none.ini").c_str(), 1);
  std::wstring value = L"unchanged";
  EXPECT_FALSE(registry::ReadString(L"SOFTWARE\\TARVOLIN\\NadroPOS", L"PrintDir", value));
  EXPECT_EQ(value, L"unchanged");
}

}  // namespace
