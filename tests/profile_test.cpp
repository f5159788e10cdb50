// The ini reader and writer, on real files in a fresh folder.
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Makes this thread obey file permissions even as root, so that an
// unwritable folder is unwritable in CI too.
class ScopedNoDacOverride {
 public:
  // Reads the thread's capability sets into saved_ and applies a copy with three effective bits
  // cleared. The permitted set is left as it is, which is what allows the destructor to raise the
  // bits again.
  ScopedNoDacOverride() {
    // Version 3 of the interface passes 64-bit sets as two structures, hence the arrays of two. A
    // pid of 0 means the calling thread, so other threads keep their rights.
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // All three capabilities have numbers below 32 and so lie in the first structure; the second
    // is passed on unchanged.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    syscall(SYS_capset, &header_, reduced);
  }
  ~ScopedNoDacOverride() { syscall(SYS_capset, &header_, saved_); }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

const std::string kBomUtf8 = "\xEF\xBB\xBF";
const std::string kBomUtf16 = "\xFF\xFE";

// Puts a zero byte after each character, which is UTF-16LE for ASCII input only. It adds no
// byte-order mark; the cases put kBomUtf16 in front themselves.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// buffer counts the terminating null as well: with 4 the value Arial is cut to Ari. The cut
// applies to the default too, and sizes 1 and 0 leave an empty text.
struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file at all
  std::wstring section;
  std::wstring key;
  std::wstring def;
  size_t buffer;
  std::wstring expect;
};

// Must stand above kReadCases, as must the two byte-order marks: objects of one source file are
// initialised from top to bottom, and the table copies these strings.
const std::string kBasic = "[basic]\ncolumns=7\nfont=Arial\n";

// The rows fix these rules: blanks around key and value are dropped, one matching pair of quotes
// is removed and protects the blanks inside it, and the first of two equal keys wins. A section
// that appears twice is searched in both places.
const ReadCase kReadCases[] = {
    {"missing file", std::nullopt, L"basic", L"font", L"dflt", 256, L"dflt"},
    {"missing section", kBasic, L"kitchen", L"font", L"dflt", 256, L"dflt"},
    {"missing key", kBasic, L"basic", L"colour", L"dflt", 256, L"dflt"},
    {"present", kBasic, L"basic", L"font", L"dflt", 256, L"Arial"},
    {"empty value is not the default", "[basic]\nfont=\n", L"basic", L"font", L"dflt", 256, L""},
    {"blanks around value and key", "[basic]\n  font  =  Noto Sans  \n", L"basic", L"font", L"", 256, L"Noto Sans"},
    {"double quotes removed", "[basic]\nfont=\" a b \"\n", L"basic", L"font", L"", 256, L" a b "},
    {"single quotes removed", "[basic]\nfont='x'\n", L"basic", L"font", L"", 256, L"x"},
    {"unmatched quote kept", "[basic]\nfont=\"x\n", L"basic", L"font", L"", 256, L"\"x"},
    {"section and key ignore case", "[BaSiC]\nFONT=Arial\n", L"basic", L"Font", L"", 256, L"Arial"},
    {"blanks inside brackets", "[ basic ]\nfont=Arial\n", L"basic", L"font", L"", 256, L"Arial"},
    {"value holds '='", "[basic]\nfont=a=b\n", L"basic", L"font", L"", 256, L"a=b"},
    {"semicolon comment", "[basic]\n;font=Arial\n", L"basic", L"font", L"dflt", 256, L"dflt"},
    {"hash comment", "[basic]\n# font=Arial\nfont=Calibri\n", L"basic", L"font", L"", 256, L"Calibri"},
    {"line without '=' ignored", "[basic]\nfont\nfont=B\n", L"basic", L"font", L"", 256, L"B"},
    {"key of another section", "[a]\nfont=A\n[b]\nx=1\n", L"b", L"font", L"dflt", 256, L"dflt"},
    {"first of two equal keys", "[basic]\nfont=A\nfont=B\n", L"basic", L"font", L"", 256, L"A"},
    {"section that appears twice", "[basic]\nx=1\n[other]\n[basic]\nfont=A\n", L"basic", L"font", L"", 256, L"A"},
    {"CRLF line ends", "[basic]\r\nfont=Arial\r\nx=1\r\n", L"basic", L"font", L"", 256, L"Arial"},
    {"no line end at the end", "[basic]\nfont=Arial", L"basic", L"font", L"", 256, L"Arial"},
    {"UTF-8 byte-order mark", kBomUtf8 + "[basic]\nfont=Arial\n", L"basic", L"font", L"", 256, L"Arial"},
    {"UTF-8 text", "[POS]\nLANGUAGE=简体中文\n", L"POS", L"LANGUAGE", L"", 256, L"简体中文"},
    {"UTF-16LE byte-order mark", kBomUtf16 + Utf16("[basic]\r\nfont=Arial\r\n"), L"basic", L"font", L"", 256, L"Arial"},
    {"value cut to buffer - 1", kBasic, L"basic", L"font", L"", 4, L"Ari"},
    {"default cut to buffer - 1", kBasic, L"basic", L"none", L"Microsoft YaHei", 10, L"Microsoft"},
    {"buffer of one", kBasic, L"basic", L"font", L"", 1, L""},
    {"buffer of nought", kBasic, L"basic", L"font", L"dflt", 0, L""},
    {"folder in place of the file", std::nullopt, L"basic", L"font", L"dflt", 256, L"dflt"},
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, Text) {
  const ReadCase& c = GetParam();
  TempDir dir("profile");
  fs::path file = dir.path() / "config.ini";
  if (c.file) WriteFile(file, *c.file);
  // This row is recognised by its name. If the row is renamed without changing this text, it
  // quietly becomes a second test of a missing file.
  if (std::string(c.name) == "folder in place of the file") fs::create_directory(file);
  EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, file.wstring(), c.buffer), c.expect);
  // Takes neither a default nor a size, so it can tell a missing key from an empty value.
  std::optional<std::wstring> raw = ReadPrivateProfileValue(c.section, c.key, file.wstring());
  // Picks the rows where the default came back uncut, which are those without the key. A new row
  // whose stored value equals its default would wrongly land here, so the two have to differ.
  if (c.expect == c.def && c.buffer >= 256) {
    EXPECT_FALSE(raw.has_value()) << "no key, so no value";
  }
}

// Test names may hold only letters, digits and underscores, so every other character is replaced.
// Two case names must not become equal that way. The cast matters because isalnum is undefined for
// negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(kReadCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Reads blanks, a sign and then digits up to the first other character: 7kg gives 7 and 1.9 gives
// 1. Text without digits gives 0, whereas an empty value or a missing key gives the default.
TEST(ProfileInt, ValuesAndDefaults) {
  struct Case {
    const char* value;  // nullptr: key missing
    int expect;
  } cases[] = {
      {nullptr, 42}, {"", 42}, {"12", 12}, {"-3", -3}, {"+5", 5}, {"  7kg", 7}, {"abc", 0}, {"0", 0}, {"1.9", 1},
  };
  TempDir dir("profile");
  std::wstring file = (dir.path() / "config.ini").wstring();
  for (const Case& c : cases) {
    // A null value writes the section without the key. The file has n and the lookup below asks
    // for N, so each row also checks that case is ignored.
    WriteFile(file, c.value ? std::string("[basic]\nn=") + c.value + "\n" : "[basic]\n");
    EXPECT_EQ(GetPrivateProfileInt(L"basic", L"N", 42, file), c.expect) << (c.value ? c.value : "(missing)");
  }
  EXPECT_EQ(GetPrivateProfileInt(L"basic", L"n", -1, (dir.path() / "none.ini").wstring()), -1);
}

// A missing value asks for the key to be deleted, which is not the same as writing an empty one.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;
  std::wstring section;
  std::wstring key;
  std::optional<std::wstring> value;
  std::optional<std::string> after;  // nullopt: still no file
};

// A new key goes after the last entry of its section, before the blank line that follows. A new
// section is set off by a blank line, and a missing final line end is added first. Replacing keeps
// the key's spelling but rewrites the line, so the blanks around = and the comment after the value
// go. Line ends and byte-order marks stay as they were.
const WriteCase kWriteCases[] = {
    {"new file", std::nullopt, L"basic", L"columns", L"5", "[basic]\ncolumns=5\n"},
    {"new key at the end of its section", "[basic]\nx=1\n\n[CALL]\ny=2\n", L"BASIC", L"columns", L"5",
     "[basic]\nx=1\ncolumns=5\n\n[CALL]\ny=2\n"},
    {"new section after the rest", "[basic]\nx=1", L"CALL", L"VoiceTimes", L"3", "[basic]\nx=1\n\n[CALL]\nVoiceTimes=3\n"},
    {"replace keeps name as written and comments", "; settings\n[Basic]\nColumns = 7 ; old\nz=0\n", L"basic",
     L"columns", L"5", "; settings\n[Basic]\nColumns=5\nz=0\n"},
    {"replace the first of two", "[s]\na=1\na=2\n", L"s", L"a", L"9", "[s]\na=9\na=2\n"},
    {"empty value", "[s]\na=1\n", L"s", L"a", L"", "[s]\na=\n"},
    {"delete", "[s]\na=1\nb=2\n", L"s", L"A", std::nullopt, "[s]\nb=2\n"},
    {"delete a missing key leaves no file", std::nullopt, L"s", L"a", std::nullopt, std::nullopt},
    {"CRLF kept", "[s]\r\na=1\r\n", L"s", L"b", L"2", "[s]\r\na=1\r\nb=2\r\n"},
    {"UTF-8 mark kept", kBomUtf8 + "[s]\na=1\n", L"s", L"a", L"中", kBomUtf8 + "[s]\na=中\n"},
    {"UTF-16LE mark kept", kBomUtf16 + Utf16("[s]\r\na=1\r\n"), L"s", L"a", L"2", kBomUtf16 + Utf16("[s]\r\na=2\r\n")},
    {"line break in value refused", "[s]\na=1\n", L"s", L"a", L"2\n[x]\nb=3", "[s]\na=1\n"},
    {"'=' in key refused", "[s]\na=1\n", L"s", L"a=b", L"2", "[s]\na=1\n"},
    {"']' in section refused", "[s]\na=1\n", L"s]x", L"a", L"2", "[s]\na=1\n"},
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, FileAfterwards) {
  const WriteCase& c = GetParam();
  TempDir dir("profile");
  fs::path file = dir.path() / "config.ini";
  if (c.before) WriteFile(file, *c.before);
  // The word refused in the case name decides which result is expected, so the names here are part
  // of the test data.
  bool refused = std::string(c.name).find("refused") != std::string::npos;
  LogCapture log;
  // Deleting a key that isn't there counts as success, even without a file.
  EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file.wstring()), !refused);
  if (refused) {
    EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "cannot write"));
  }
  if (c.after) {
    EXPECT_EQ(ReadFile(file), *c.after);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
  // Nothing but the file itself is left in the folder.
  size_t entries = 0;
  // The comma expression counts one per entry and uses e only to keep the compiler from warning
  // about an unused variable.
  for (auto& e : fs::directory_iterator(dir.path())) entries += (void(e), 1);
  EXPECT_EQ(entries, c.after ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(ProfileWrite, ReadsBackWhatWasWritten) {
  TempDir dir("profile");
  std::wstring file = (dir.path() / "config.ini").wstring();
  // These values hold characters with a meaning in ini files, such as =, ; and #, and have to come
  // back whole.
  const std::wstring values[] = {L"", L"1,2,3", L"RGB(255,255,255)", L"微软雅黑", L"a = b", L"x;y#z", L"Lang 1"};
  int n = 0;
  for (const std::wstring& v : values) {
    std::wstring key = L"k" + std::to_wstring(n++);
    ASSERT_TRUE(WritePrivateProfileString(L"POS", key, v, file));
    EXPECT_EQ(GetPrivateProfileString(L"pos", key, L"dflt", file), v);
  }
  // Every earlier key survives each later write.
  n = 0;
  // Reads with a capital K although the keys were written with a small one.
  for (const std::wstring& v : values) EXPECT_EQ(GetPrivateProfileString(L"POS", L"K" + std::to_wstring(n++), L"?", file), v);
  auto section = GetPrivateProfileSection(L"pos", file);
  // The section comes back in file order with the key names as written, so entry 3 is the fourth
  // value.
  ASSERT_EQ(section.size(), std::size(values));
  EXPECT_EQ(section[3], std::make_pair(std::wstring(L"k3"), std::wstring(L"微软雅黑")));
}

TEST(ProfileWrite, KeepsModeAndWritesThroughLinks) {
  TempDir dir("profile");
  fs::path file = dir.path() / "config.ini";
  WriteFile(file, "[s]\na=1\n");
  ::chmod(file.c_str(), 0640);
  // The target is relative, so it resolves in the folder of the link itself.
  fs::create_symlink("config.ini", dir.path() / "link.ini");
  ASSERT_TRUE(WritePrivateProfileString(L"s", L"a", std::wstring(L"2"), (dir.path() / "link.ini").wstring()));
  // A writer that renamed a new file over the path it was given would leave an ordinary file here
  // and the target unchanged.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
  EXPECT_EQ(ReadFile(file), "[s]\na=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits from st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileWrite, UnwritableFolderKeepsOldFile) {
  TempDir dir("profile");
  fs::path sub = dir.path() / "ro";
  fs::create_directory(sub);
  fs::path file = sub / "config.ini";
  // Written before the folder loses its write permission, since creating it afterwards would fail.
  // The file itself stays writable, so the refusals below come from the folder.
  WriteFile(file, "[s]\na=1\n");
  ::chmod(sub.c_str(), 0555);
  LogCapture log;
  {
    // The inner block ends the restriction before the folder is made writable again, so the checks
    // and the clean-up run with the former rights.
    ScopedNoDacOverride asUser;
    // One call replaces a key and the next adds one; both have to fail without touching the file.
    EXPECT_FALSE(WritePrivateProfileString(L"s", L"a", std::wstring(L"2"), file.wstring()));
    EXPECT_FALSE(WritePrivateProfileString(L"s", L"b", std::wstring(L"3"), file.wstring()));
  }
  ::chmod(sub.c_str(), 0755);
  EXPECT_EQ(ReadFile(file), "[s]\na=1\n");
  EXPECT_TRUE(log.Has(log4cplus::ERROR_LOG_LEVEL, "Permission denied"));
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(sub)) entries += (void(e), 1);
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

TEST(ProfileWrite, UnreadableFileIsNotReplaced) {
  TempDir dir("profile");
  fs::path file = dir.path() / "config.ini";
  // Mode 0200 leaves the file writable but not readable, the case in which a writer could destroy
  // content it never saw.
  WriteFile(file, "[s]\na=1\nb=2\n");
  ::chmod(file.c_str(), 0200);
  {
    ScopedNoDacOverride asUser;
    // To a reader the failed read looks like a missing key: it gets the default.
    EXPECT_EQ(GetPrivateProfileString(L"s", L"a", L"dflt", file.wstring()), L"dflt");
    // Must be refused: a file rebuilt without the old content would lose b=2.
    EXPECT_FALSE(WritePrivateProfileString(L"s", L"a", std::wstring(L"9"), file.wstring()));
  }
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(ReadFile(file), "[s]\na=1\nb=2\n");
}

// Setting a key has to keep the rest of the file. Two writers starting from the same old content
// would each drop the other's key, and the count would fall below 100.
TEST(ProfileWrite, ConcurrentWritersLoseNothing) {
  TempDir dir("profile");
  std::wstring file = (dir.path() / "config.ini").wstring();
  // The results are not checked inside the threads; a write that failed shows up in the final
  // count. The prefixes a and b keep the 2 times 50 keys distinct.
  auto writer = [&](const std::wstring& key) {
    for (int i = 0; i < 50; ++i) WritePrivateProfileString(L"s", key + std::to_wstring(i), std::to_wstring(i), file);
  };
  std::thread a(writer, L"a"), b(writer, L"b");
  a.join();
  b.join();
  EXPECT_EQ(GetPrivateProfileSection(L"s", file).size(), 100u);
}

}  // namespace
