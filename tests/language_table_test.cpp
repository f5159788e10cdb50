// The language table: language files and function files in a fresh current
// folder, and the language files that the program ships.
#include "brenvolt/core/LanguageTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "brenvolt/core/Common.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ScopedCwd;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A dialog with a fixed set of controls.
class FakeDialog : public IDialogControls {
 public:
  // Each control starts with a marker text, so a test can tell a control that was never set from
  // one that was.
  explicit FakeDialog(std::initializer_list<int> ids) {
    for (int id : ids) texts[id] = L"(template)";
  }
  // The call is counted before the lookup, so calls also grows for ids that the dialog lacks. Such
  // an id returns false and adds no entry to texts.
  bool SetControlText(int controlId, const std::wstring& text) override {
    ++calls;
    auto it = texts.find(controlId);
    if (it == texts.end()) return false;
    it->second = text;
    return true;
  }
  std::map<int, std::wstring> texts;
  int calls = 0;
};

// The two values without Bom stand for content that is written with no byte order mark.
enum class Enc { Utf16Bom, Utf16, Utf8Bom, Utf8 };

// Turns a text into the exact bytes of a file. The mark is put in front as raw bytes, so it does
// not pass through the conversion. Utf8 leaves the switch and takes the last return.
std::string Encode(const std::wstring& content, Enc enc) {
  switch (enc) {
    case Enc::Utf16Bom:
      return "\xFF\xFE" + text::ToUtf16Le(content);
    case Enc::Utf16:
      return text::ToUtf16Le(content);
    case Enc::Utf8Bom:
      return "\xEF\xBB\xBF" + text::ToUtf8(content);
    case Enc::Utf8:
      break;
  }
  return text::ToUtf8(content);
}

// Each test gets an empty folder as its current folder, its own table_, and a reset g_Language.
class LanguageFiles : public ::testing::Test {
 protected:
  // g_Language is global and outlives a test, so it is reset on both sides; otherwise strings or
  // dialog flags from one test could decide the next.
  void SetUp() override { g_Language.Reset(); }
  // The screen info is cleared as well, because a test may have installed a pointer to an object
  // on its own stack, and that object is gone once the test body ends.
  void TearDown() override {
    g_Language.Reset();
    SetScreenInfo(nullptr);
  }
  // Writes Languages/<name>.lng below the temporary folder, which is also the current folder.
  // UTF-16LE with a mark is the default form.
  void WriteLanguage(const std::wstring& name, const std::wstring& content, Enc enc = Enc::Utf16Bom) {
    WriteFile(dir_.path() / "Languages" / (text::ToUtf8(name) + ".lng"), Encode(content, enc));
  }
  // The function file of a language sits beside its .lng file as FUNCTION_<name>.cfg.
  void WriteFunctions(const std::wstring& name, const std::wstring& content, Enc enc = Enc::Utf16Bom) {
    WriteFile(dir_.path() / "Languages" / ("FUNCTION_" + text::ToUtf8(name) + ".cfg"), Encode(content, enc));
  }
  // Returns the texts of a dialog in list order. A dialog without a list gives an empty vector,
  // just as an empty list would, so tests that care about the difference ask GetControlList
  // themselves.
  std::vector<std::wstring> Texts(const LanguageTable& t, const std::wstring& dialog) {
    std::vector<std::wstring> out;
    if (auto list = t.GetControlList(dialog))
      for (auto& item : *list) out.push_back(item.text);
    return out;
  }

  // The order of these members matters: cwd_ is built from the path of dir_, and since members are
  // destroyed in reverse, cwd_ goes before the folder does.
  TempDir dir_{"language"};
  ScopedCwd cwd_{dir_.path()};
  LanguageTable table_;
};

TEST_F(LanguageFiles, DefaultWithoutLanguagesFolderUsesBuiltInTable) {
  g_Language.LoadLanguage();  // no config.ini either
  EXPECT_EQ(g_Language.GetLanguageName(), L"Default");
  for (unsigned id : BuiltInStringIds()) EXPECT_EQ(g_Language.GetString(id), BuiltInString(id)) << id;
  EXPECT_EQ(g_Language.GetString(136), L"共%d张单\n第%d/%d页");
  EXPECT_EQ(g_Language.GetString(194), L" %s  分钟");
  EXPECT_EQ(g_Language.GetString(221), L" 请留意您的订单号码取餐 please check your number");
  EXPECT_EQ(g_Language.GetString(295), L"请%d号顾客取餐");
  FakeDialog dialog{3010, 3011};
  // The result 1 says that the dialog was due, not that a control was changed: no function file
  // was loaded, so SetControlText is never called.
  EXPECT_EQ(g_Language.ApplyDialogTexts(&dialog, L"IDD_STRING", true), 1);
  EXPECT_EQ(dialog.calls, 0);
  EXPECT_FALSE(g_Language.HasDialogFont());
}

// The single name in config.ini selects both files: English.lng for the strings and
// FUNCTION_English.cfg for the dialog texts.
TEST_F(LanguageFiles, LoadLanguageTakesTheNameFromConfig) {
  WriteFile(dir_.path() / "config.ini", "[POS]\nLANGUAGE=English\n");
  WriteLanguage(L"English", L"[STRING_TABLE]\n143=Close\n");
  WriteFunctions(L"English", L"[IDD_STRING]\nIDC_OK 3010 0 //OK\n");
  g_Language.LoadLanguage();
  EXPECT_EQ(g_Language.GetLanguageName(), L"English");
  EXPECT_EQ(g_Language.GetString(143), L"Close");
  EXPECT_EQ(g_Language.GetString(145), L"设置") << "ids the file lacks come from the built-in table";
  FakeDialog dialog{3010};
  g_Language.ApplyDialogTexts(&dialog, L"IDD_STRING", true);
  EXPECT_EQ(dialog.texts[3010], L"OK");
}

TEST_F(LanguageFiles, EncodingsByMark) {
  const std::wstring content = L"DialogFontName=Arial\r\n[STRING_TABLE]\r\n132=Wiederherstellen\r\n133=注文\r\n";
  struct Case {
    Enc enc;
    bool readable;
  } cases[] = {{Enc::Utf16Bom, true}, {Enc::Utf16, true}, {Enc::Utf8Bom, true}, {Enc::Utf8, false}};
  // All rounds rewrite the same file and reuse the same table. The unreadable form comes last, so
  // its built-in results also show that a load drops the strings of the load before it.
  for (const Case& c : cases) {
    WriteLanguage(L"X", content, c.enc);
    table_.LoadLanguageFile(L"X");
    if (c.readable) {
      EXPECT_EQ(table_.GetString(132), L"Wiederherstellen") << int(c.enc);
      EXPECT_EQ(table_.GetString(133), L"注文") << int(c.enc);
      EXPECT_EQ(table_.GetDialogFont().faceName, L"Arial");
    } else {
      // Read in pairs, the UTF-8 bytes become other characters: "Di" is 44 69 and turns into
      // U+6944. No line is then recognised as the table header, and no id is defined.
      EXPECT_EQ(table_.GetString(132), BuiltInString(132)) << "UTF-8 without a mark is read as UTF-16LE";
      EXPECT_EQ(table_.GetString(133), BuiltInString(133));
    }
  }
}

// Blanks and tabs before the header are skipped, but the rest of the line must match exactly,
// including case and the absence of anything after the bracket.
TEST_F(LanguageFiles, StringTableHeaderLines) {
  struct Case {
    const wchar_t* header;
    bool switches;
  } cases[] = {
      {L"[STRING_TABLE]", true},
      {L"   \t[STRING_TABLE]", true},
      {L"[STRING_TABLE] ", false},
      {L"[string_table]", false},
      {L"[STRING_TABLE]x", false},
  };
  for (const Case& c : cases) {
    WriteLanguage(L"X", std::wstring(c.header) + L"\n150=Text\n");
    table_.LoadLanguageFile(L"X");
    // The built-in table has no id 150, so without the switch the result is an empty string and
    // cannot be mistaken for "Text".
    EXPECT_EQ(table_.GetString(150) == L"Text", c.switches) << testing::PrintToString(std::wstring(c.header));
  }
}

TEST_F(LanguageFiles, StringTableLines) {
  // The double backslashes put a backslash and a letter into the file, and the loader turns them
  // into control characters. The first definition of an id wins, as with 200. The text starts
  // after the first equals sign, so 207 gives "a=b". Only the line end is removed, so 206 loses
  // its carriage return but keeps its blanks.
  WriteLanguage(L"X",
                L"150=before the table\n"
                L"[STRING_TABLE]\n"
                L"200=Close\\nF4\n"
                L"200=second definition\n"
                L"201=a\\tb\\rc\n"
                L"0=zero\n"
                L"-143=negative\n"
                L"=no id\n"
                L"abc=no number\n"
                L"  +202=signed\n"
                L"203 =blank before the equals\n"
                L"204=\n"
                L"205\n"
                L"206=  blanks kept  \r\n"
                L"207=a=b\n"
                L"99999999999=overflow\n"
                L"[STRING_TABLE]\n"
                L"208=after a second header\n");
  table_.LoadLanguageFile(L"X");
  // Lines that define nothing must not disturb their neighbours. "-143" leaves 143 at its built-in
  // text, while "+202" after blanks is accepted as 202. A blank between number and equals sign
  // voids the line for 203. The number that overflows does not end the reading, since 208 after it
  // is still found.
  struct Case {
    unsigned id;
    std::wstring expect;
  } cases[] = {
      {150, L""},  // only ids of the built-in table fall back; 150 has none
      {200, L"Close\nF4"},
      {201, L"a\tb\rc"},
      {143, BuiltInString(143)},
      {202, L"signed"},
      {203, L""},
      {204, L""},
      {205, L""},
      {206, L"  blanks kept  "},
      {207, L"a=b"},
      {208, L"after a second header"},
      {132, BuiltInString(132)},
  };
  for (const Case& c : cases) EXPECT_EQ(table_.GetString(c.id), c.expect) << c.id;

  // Both argument orders of GetString are checked with a text put in beforehand, since an empty
  // output could not show whether it had been overwritten.
  std::wstring out = L"kept";
  table_.GetString(out, 150);
  EXPECT_EQ(out, L"kept") << "an id that neither table has leaves the output alone";
  table_.GetString(151u, out);
  EXPECT_EQ(out, L"kept");
}

// The limits count the value alone: of 600 characters 511 remain, although "300=" stands before
// them on the line, and of the 40 in the face name 31 remain.
TEST_F(LanguageFiles, LongTextsAreCut) {
  std::wstring longText(600, L'x');
  std::wstring longFace(40, L'F');
  WriteLanguage(L"X", L"DialogFontName=" + longFace + L"\n[STRING_TABLE]\n300=" + longText + L"\n");
  table_.LoadLanguageFile(L"X");
  EXPECT_EQ(table_.GetString(300), std::wstring(511, L'x'));
  EXPECT_EQ(table_.GetDialogFont().faceName, std::wstring(31, L'F'));
}

TEST_F(LanguageFiles, DialogFont) {
  // A screen with 144 dots per inch, one and a half times the usual 96, so that a scaled size
  // differs from the one in the file: 12 * 144 / 96 = 18.
  struct DpiScreen : IScreenInfo {
    int ScreenWidth() const override { return 1920; }
    int DpiX() const override { return 144; }
    int DpiY() const override { return 144; }
  } screen;
  SetScreenInfo(&screen);
  // Font lines count only before the string table. The line starting with a semicolon is skipped,
  // and the size 40 inside the table does not replace 12.
  WriteLanguage(L"X",
                L"; DialogFontName=ignored\n"
                L"DialogFontName=Noto Sans CJK SC\n"
                L"DialogFontSize=12\n"
                L"[STRING_TABLE]\n"
                L"DialogFontSize=40\n");
  table_.LoadLanguageFile(L"X");
  ASSERT_TRUE(table_.HasDialogFont());
  DialogFont f = table_.GetDialogFont();
  EXPECT_EQ(f.faceName, L"Noto Sans CJK SC");
  EXPECT_EQ(f.height, 18) << "ScaleY(12) at 144 dpi";
  EXPECT_EQ(f.weight, 400);

  // A missing file keeps the font but empties the strings and renames the table.
  WriteLanguage(L"Y", L"[STRING_TABLE]\n132=x\n");
  // Y can be read but has no font lines, so this load clears the font of X. The checks at the end
  // rely on that: what the missing file keeps is this empty font.
  table_.LoadLanguageFile(L"Y");
  EXPECT_EQ(table_.GetString(132), L"x");
  table_.LoadLanguageFile(L"Missing");
  EXPECT_EQ(table_.GetLanguageName(), L"Missing");
  EXPECT_EQ(table_.GetString(132), BuiltInString(132));
  EXPECT_EQ(table_.GetDialogFont().faceName, L"");  // Y's font: no face, no size
  EXPECT_EQ(table_.GetDialogFont().height, 0);
}

TEST_F(LanguageFiles, NamesThatLeaveTheFolderAreNotOpened) {
  WriteFile(dir_.path() / "evil.lng", Encode(L"[STRING_TABLE]\n132=evil\n", Enc::Utf16Bom));
  table_.LoadLanguageFile(L"../evil");
  EXPECT_EQ(table_.GetString(132), BuiltInString(132));
  // The requested name is recorded even though nothing was read, the same as for a missing file.
  EXPECT_EQ(table_.GetLanguageName(), L"../evil");
}

TEST_F(LanguageFiles, SharedSections) {
  // IDD_B only refers to IDD_A, while IDD_C does so with blanks around the equals sign and then
  // adds an entry. The base of IDD_D does not exist, so that line does not change the current
  // section, and IDC_FOUR lands in IDD_C.
  WriteFunctions(L"X",
                 L"IDC_ORPHAN 1 0 //before any section\n"
                 L"[IDD_A]\n"
                 L"IDC_ONE 1001 7 //one\n"
                 L"IDC_TWO 1002 //two\\nlines\n"
                 L"[IDD_B]=IDD_A\n"
                 L"[IDD_C] = IDD_A \n"
                 L"IDC_THREE 1003 0 //three\n"
                 L"[IDD_D]=IDD_NONE\n"
                 L"IDC_FOUR 1004 0 //four\n");
  table_.LoadFunctionConfig(L"X");
  EXPECT_EQ(Texts(table_, L"IDD_A"), (std::vector<std::wstring>{L"one", L"two\nlines"}));
  // Without entries of its own, a section that names a base shows the entries of the base.
  EXPECT_EQ(Texts(table_, L"IDD_B"), (std::vector<std::wstring>{L"one", L"two\nlines"}));
  // A section's first own entry gives it a copy of the base entries followed by its own.
  EXPECT_EQ(Texts(table_, L"IDD_C"), (std::vector<std::wstring>{L"one", L"two\nlines", L"three", L"four"}));
  EXPECT_FALSE(table_.GetControlList(L"IDD_D")) << "a base without a list enters nothing";
  auto a = table_.GetControlList(L"IDD_A");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[0].name, L"IDC_ONE");
  EXPECT_EQ((*a)[0].id, 1001);
  EXPECT_EQ((*a)[0].extra, 7);
  // IDC_TWO has no second number before its text, and extra is then 0.
  EXPECT_EQ((*a)[1].extra, 0);
}

TEST_F(LanguageFiles, EntryLines) {
  // The text of an entry begins after the first "//" that follows the name, so "a//b" stays whole,
  // and blanks inside the text are kept. An entry needs a number: IDC_NOID has none and is
  // dropped. A repeated section name does not extend the first list, so 1006 is absent.
  WriteFunctions(L"X",
                 L"[IDD_A]\n"
                 L"IDC_NOTEXT 1001 0\n"
                 L"IDC_SPACED 1002 0 //  padded  \n"
                 L"IDC_TWICE 1003 0 //a//b\n"
                 L"//IDC_SLASHED 1004 0\n"  // an entry; "//" at its start gives no text
                 L"IDC_NOID //no id\n"
                 L"   IDC_INDENTED 1005 0 //indented\n"
                 L"[IDD_A]\n"
                 L"IDC_LOST 1006 0 //second section of the same name\n");
  table_.LoadFunctionConfig(L"X");
  auto list = table_.GetControlList(L"IDD_A");
  ASSERT_TRUE(list);
  // Ids and texts are compared as one ordered list, so a surplus entry or a changed order fails as
  // well as a wrong text.
  std::vector<std::pair<int, std::wstring>> got;
  for (auto& item : *list) got.emplace_back(item.id, item.text);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::wstring>>{
                     {1001, L""}, {1002, L"  padded  "}, {1003, L"a//b"}, {1004, L""}, {1005, L"indented"}}));
}

// Follows the applied flag of IDD_A through several loads. An unforced call returns 1 and sets the
// texts only while the dialog is due; afterwards it returns 0 and touches nothing.
TEST_F(LanguageFiles, ApplyOncePerLoadWithoutForce) {
  WriteFunctions(L"X", L"[IDD_A]\nIDC_ONE 1001 0 //one\nIDC_GONE 9999 0 //no such control\n[IDD_B]\nIDC_X 1 0 //x\n");
  table_.LoadFunctionConfig(L"X");
  FakeDialog dialog{1001, 1002};
  // Control 9999 is not on the dialog, yet the result is still 1: a control that cannot be set
  // does not make the call fail.
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", false), 1);
  EXPECT_EQ(dialog.texts[1001], L"one");
  EXPECT_EQ(dialog.texts[1002], L"(template)");
  // A text changed by hand shows whether the next call really wrote to the control, which the
  // return value alone would not prove.
  dialog.texts[1001] = L"changed";
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", false), 0);
  EXPECT_EQ(dialog.texts[1001], L"changed");
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", true), 1) << "force always applies";
  EXPECT_EQ(dialog.texts[1001], L"one");
  // A forced call does not make the dialog due again for calls without force.
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", false), 0);

  // A missing function file changes nothing, not even the flags.
  table_.LoadFunctionConfig(L"Missing");
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", false), 0);
  EXPECT_EQ(Texts(table_, L"IDD_A").size(), 2u);

  // A file that does not name the dialog replaces the lists but leaves its flag.
  WriteFunctions(L"Y", L"[IDD_B]\nIDC_X 1 0 //y\n");
  table_.LoadFunctionConfig(L"Y");
  // The list of IDD_A is gone by now, but its flag from the earlier call still gives 0.
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", false), 0);
  EXPECT_FALSE(table_.GetControlList(L"IDD_A"));

  // One that names it again makes it due once more.
  table_.LoadFunctionConfig(L"X");
  dialog.texts[1001] = L"changed";
  EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_A", false), 1);
  EXPECT_EQ(dialog.texts[1001], L"one");
  // IDD_NONE was never applied and has no list, so it is due and there is no control to set; the
  // null dialog is accepted here.
  EXPECT_EQ(table_.ApplyDialogTexts(nullptr, L"IDD_NONE", false), 1);
}

// ---- the files the program ships ----

class ShippedLanguages : public ::testing::Test {
 protected:
  // The source folder becomes the current folder, so the relative Languages folder is the one that
  // is shipped.
  ScopedCwd cwd_{testsupport::SourceDir()};
  LanguageTable table_;
};

// Lists the printf conversions of a text in order, flags and width included: "共%d张单\n第%d/%d页"
// gives %d three times. The search runs over UTF-8, where the bytes of a Chinese character are all
// above 0x7F and so never match the pattern.
std::vector<std::string> FormatSpecs(const std::wstring& s) {
  std::vector<std::string> specs;
  std::string u = text::ToUtf8(s);
  static const std::regex spec("%[-+ #0-9.]*[a-zA-Z]");
  for (auto it = std::sregex_iterator(u.begin(), u.end(), spec); it != std::sregex_iterator(); ++it)
    specs.push_back(it->str());
  return specs;
}

TEST_F(ShippedLanguages, ChineseFileIsTheBuiltInTable) {
  table_.LoadLanguageFile(L"简体中文");
  // Missing strings fall back to the built-in table, so the loop below would also pass if the file
  // had not been found. The font shows that it was read.
  ASSERT_TRUE(table_.HasDialogFont());
  for (unsigned id : BuiltInStringIds()) {
    std::wstring out = L"missing";
    table_.GetString(out, id);
    EXPECT_EQ(out, BuiltInString(id)) << id;
  }
}

TEST_F(ShippedLanguages, EnglishDefinesEveryIdWithTheSameFormat) {
  table_.LoadLanguageFile(L"English");
  ASSERT_TRUE(table_.HasDialogFont());
  for (unsigned id : BuiltInStringIds()) {
    std::wstring en = table_.GetString(id);
    std::wstring zh = BuiltInString(id);
    // Built-in texts made of ASCII alone may be the same in English. The others must differ, and
    // that shows the file defines the id instead of leaving it to the fallback.
    bool hasChinese = std::any_of(zh.begin(), zh.end(), [](wchar_t c) { return c >= 0x80; });
    if (hasChinese) {
      EXPECT_NE(en, zh) << id;
    }
    EXPECT_FALSE(en.empty()) << id;
    // A translation is filled in with the same arguments, so its conversions must agree in kind,
    // number and order.
    EXPECT_EQ(FormatSpecs(en), FormatSpecs(BuiltInString(id))) << id;
    for (wchar_t c : en) EXPECT_LT(c, 0x80) << "English text " << id << " holds a non-ASCII character";
  }
}

TEST_F(ShippedLanguages, FunctionFilesNameTheSearchBoxKeys) {
  for (const wchar_t* name : {L"English", L"简体中文"}) {
    table_.LoadFunctionConfig(name);
    auto list = table_.GetControlList(L"IDD_STRING");
    ASSERT_TRUE(list) << text::ToUtf8(name);
    // A new dialog for each language, so texts set in the first round cannot hide a key that the
    // second file lacks.
    FakeDialog dialog{3010, 3011, 3028};
    EXPECT_EQ(table_.ApplyDialogTexts(&dialog, L"IDD_STRING", true), 1);
    for (auto& [id, t] : dialog.texts) EXPECT_NE(t, L"(template)") << id;
  }
}

}  // namespace
