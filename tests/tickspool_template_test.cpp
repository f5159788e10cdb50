// Print templates: the document rules, the look-up order of a task, the
// table and folder loaders against the private MariaDB and real files, and
// the reload of changed files while print threads hold older versions.
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Text.h"
#include "tests/support/PrintTasks.h"
#include "tests/support/PrinterSink.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tickspool/PrintTemplate.h"
#include "tickspool/ServiceState.h"

TARVOLIN_USE_TEST_DATABASE();

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tickspool;
using testsupport::LogCapture;

namespace {

// The smallest document the loader accepts: a numeric width and one element with a text "format".
// Tests give each version its own width, so the width read back tells which version is loaded.
// Without single quotes it also goes into an SQL string unchanged.
std::string Tpl(int width) { return "{\"width\":" + std::to_string(width) + ",\"general\":[{\"format\":\"x\"}]}"; }

// Makes a template without a file or a table row. The check is an EXPECT because ASSERT returns
// without a value and does not compile in a function that returns one. fromSql takes the mark the
// loaders leave: 0 for a file, 1 for a table row.
TemplatePtr Make(int width, int fromSql = 0) {
  auto t = std::make_shared<PrintTemplate>();
  EXPECT_EQ(LoadTemplateText(*t, text::FromUtf8(Tpl(width))), 1);
  t->fromSql = fromSql;
  return t;
}

// Templates with one element member of a kind the printout does not read it
// as: each printed a blank ticket reported as printed. The texts hold no
// single quote, so that they go into SQL as they stand.
struct WrongMember {
  // Doubles as the file name without ".tpl", as template_name in the table and as the label of a
  // failed check, so it must differ from row to row and must not be "send_order", the sound
  // template loaded beside these.
  const char* name;
  const char* text;
  // Compared in full with the loader's reason and looked for between the parentheses of the log
  // lines, so a change of wording in the loader has to be made here too.
  const char* why;  // the whole reason given
};
// Positions in the reasons count from 1, and a member inside a list element is given by both
// positions: inner_value_number has its wrong "value" in inner element 1 of outer element 2. In
// arryname_number the list under "value" would suit a list element, and the reason names
// "arryname" alone.
const WrongMember kWrongMembers[] = {
    {"format_number", R"({"width":80,"general":[{"format":123}]})",
     R"("format" of element 1 of "general" is a number, not a text)"},
    {"value_number", R"({"width":80,"general":[{"value":5}]})",
     R"("value" of element 1 of "general" is a number, not a text)"},
    {"arryname_number", R"({"width":80,"general":[{"arryname":5,"value":[{"value":"name","format":"%s"}]}]})",
     R"("arryname" of element 1 of "general" is a number, not a text)"},
    {"value_object", R"({"width":80,"general":[{"value":{"name":"head"},"format":"%s"}]})",
     R"("value" of element 1 of "general" is an object, not a text)"},
    {"format_null", R"({"width":80,"general":[{"format":"a"},{"value":"head","format":null}]})",
     R"("format" of element 2 of "general" is null, not a text)"},
    {"font_bool", R"({"width":80,"general":[{"format":"a","font":true}]})",
     R"("font" of element 1 of "general" is true or false, not a text)"},
    {"left_text", R"({"width":80,"general":[{"format":"a","left":"5"}]})",
     R"("left" of element 1 of "general" is a text, not a number)"},
    {"align_null", R"({"width":80,"general":[{"format":"a","align":null}]})",
     R"("align" of element 1 of "general" is null, not a number)"},
    {"style_list", R"({"width":80,"general":[{"format":"a","style":[1]}]})",
     R"("style" of element 1 of "general" is a list, not a number)"},
    {"size_object", R"({"width":80,"general":[{"format":"a","size":{"h":2}}]})",
     R"("size" of element 1 of "general" is an object, not a number)"},
    {"width_text", R"({"width":80,"general":[{"format":"a","width":"40"}]})",
     R"("width" of element 1 of "general" is a text, not a number)"},
    {"text_align_text", R"({"width":80,"general":[{"format":"a","text_align":"right"}]})",
     R"("text_align" of element 1 of "general" is a text, not a number)"},
    // The elements a list element prints for each of its records.
    {"inner_format_number", R"({"width":80,"general":[{"arryname":"items","value":[{"value":"name"},{"format":7}]}]})",
     R"("format" of element 2 of "value" of element 1 (a list element) is a number, not a text)"},
    {"inner_value_number", R"({"width":80,"general":[{"format":"a"},{"arryname":"items","value":[{"value":1}]}]})",
     R"("value" of element 1 of "value" of element 2 (a list element) is a number, not a text)"},
    {"inner_size_text", R"({"width":80,"general":[{"arryname":"items","value":[{"value":"name","size":"2"}]}]})",
     R"("size" of element 1 of "value" of element 1 (a list element) is a text, not a number)"},
    // A list inside a list element is not printed: its "value" is read as a text.
    {"list_in_list",
     R"({"width":80,"general":[{"arryname":"items","value":[{"arryname":"subs","value":[{"value":"name"}]}]}]})",
     R"("value" of element 1 of "value" of element 1 (a list element) is a list, not a text)"},
};

// Gives each test an empty template store and a temporary folder of its own. Tests write files or
// rows, call LoadSqlTemplates or LoadFileTemplates, or Notify and then ReloadTeamplates, and judge
// the result by FindTemplate, TemplateNames and the captured log. The store outlives a fixture, so
// it is cleared on both sides of a test.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTest();
    ClearTemplatesForTest();
    // The hook takes the place of the wait between database attempts and notes its length, so a
    // test of the retries need not sleep. It holds this, which is why TearDown has to take it out
    // again.
    SetTemplateDbPauseForTest([this](std::chrono::milliseconds ms) { pauses_.push_back(ms.count()); });
    fs::create_directories(dir_.path() / "templates");
    // The application folder and the working directory name the same place here. LoadFileTemplates
    // goes by the working directory: the test of the shipped templates changes nothing else to
    // reach them.
    g_strAppDir = dir_.wstr();
  }
  void TearDown() override {
    // An empty function drops the hook before pauses_, which it writes to, is destroyed with the
    // fixture.
    SetTemplateDbPauseForTest({});
    ClearTemplatesForTest();
    ResetStateForTest();
  }
  // Writes the bytes as given, so byte order marks and UTF-16 reach the loader untouched. It tells
  // nobody of the change: a test that wants a reload calls Notify itself.
  void WriteTemplate(const std::string& file, const std::string& bytes) {
    testsupport::WriteFile(dir_.path() / "templates" / file, bytes);
  }
  // What the folder watcher hands over: the full path of the changed file.
  void Notify(const std::string& file) {
    // This only queues the name. The file is read in the next ReloadTeamplates, so a test needs
    // both calls, in this order, to see a change. The file need not exist any more, as the case of
    // the deleted file shows.
    On_TemplateModified(text::FromUtf8((dir_.path() / "templates" / file).string()));
  }
  // -1 is a width no template here has, so a missing template shows up as a failed comparison and
  // not as a null pointer being read.
  int WidthOf(const std::wstring& name) {
    TemplatePtr t = FindTemplate(name);
    return t ? t->width : -1;
  }

  // Declared before cwd_, which is built from its path. Members are destroyed in reverse order, so
  // the working directory is given up before the folder goes.
  testsupport::TempDir dir_{"templates"};
  testsupport::ScopedCwd cwd_{dir_.path()};
  // Collects from the construction of the fixture on and is not emptied between steps. Counts
  // therefore run over the whole test: a check for 1 after a second pass means that the second
  // pass added nothing.
  LogCapture log_;
  // The waits asked for between database attempts, in milliseconds and in order.
  std::vector<long long> pauses_;
};

// Needs no fixture, since each load fills a local PrintTemplate and leaves the store alone. The
// valid cases show how a width becomes an int: true gives 1 and 80.9 is cut to 80. Member names
// are compared with their case, so "Width" counts as missing.
TEST(TemplateDocument, NeedsANumericWidthAndAListOfElementObjects) {
  struct Case {
    const char* text;
    // The loader's own return value, 1 or 0, compared as it is.
    int valid;
    // Compared for valid documents only; the 0 of the others is a filler.
    int width;
    const char* why;  // part of the reason given for an invalid one
  } cases[] = {
      {"{\"width\":80,\"general\":[]}", 1, 80, ""},
      {"{width:58, general:[{'format':'x'}]}", 1, 58, ""},  // bare names and single quotes, as hand-written
      {"{\"width\":true,\"general\":[]}", 1, 1, ""},
      {"{\"width\":80.9,\"general\":[]}", 1, 80, ""},
      {"{\"width\":80,\"general\":[],\"other\":1}", 1, 80, ""},
      {"{width:80, general:[{arryname:'items', value:[]}, {arryname:'taxs', value:[{value:'name'}]}]}", 1, 80, ""},
      {"{\"general\":[]}", 0, 0, "no \"width\""},
      {"{\"width\":80}", 0, 0, "no \"general\""},
      {"{\"Width\":80,\"General\":[]}", 0, 0, "no \"width\""},
      {"[{\"width\":80,\"general\":[]}]", 0, 0, "the template is a list, not a JSON object"},
      {"{\"width\":80,\"general\":[]", 0, 0, "not JSON: "},
      {"", 0, 0, ""},
      // Kinds that would print a blank ticket reported as printed.
      {"{\"width\":\"abc\",\"general\":\"x\"}", 0, 0, "\"width\" is a text, not a number"},
      {"{\"width\":null,\"general\":[]}", 0, 0, "\"width\" is null, not a number"},
      {"{\"width\":80,\"general\":\"x\"}", 0, 0, "\"general\" is a text, not a list of elements"},
      {"{\"width\":80,\"general\":{\"format\":\"x\"}}", 0, 0, "\"general\" is an object, not a list"},
      {"{\"width\":80,\"general\":[\"x\"]}", 0, 0, "element 1 of \"general\" is a text, not an object"},
      {"{\"width\":80,\"general\":[{\"format\":\"a\"},[{\"format\":\"b\"}]]}", 0, 0,
       "element 2 of \"general\" is a list, not an object"},
      {"{width:80, general:[{format:'a'}, {arryname:'items', value:'name'}]}", 0, 0,
       "\"value\" of element 2 (a list element) is a text, not a list of elements"},
      {"{width:80, general:[{arryname:'items'}]}", 0, 0, "\"value\" of element 1 (a list element) is missing"},
      {"{width:80, general:[{arryname:'items', value:[{value:'name'}, 5]}]}", 0, 0,
       "element 2 of \"value\" of element 1 (a list element) is a number, not an object"},
  };
  for (const Case& c : cases) {
    PrintTemplate t;
    std::string why;
    EXPECT_EQ(LoadTemplateText(t, text::FromUtf8(c.text), &why), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(t.width, c.width) << c.text;
      // A document that loads must leave no reason behind, since callers may show whatever stands
      // there.
      EXPECT_EQ(why, "") << c.text;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
      // Needed beside the search above: for the empty document the expected part is "", which is
      // found in any string, so only this line demands that a reason was given.
      EXPECT_FALSE(why.empty()) << c.text;
    }
    // A fresh object, so that the second load cannot pass on what the first one left in t.
    PrintTemplate b;
    std::string whyBytes;
    // The same document as plain UTF-8 bytes without a mark. Both entry points must come to the
    // same verdict, whether the text arrives decoded or as raw file content.
    EXPECT_EQ(LoadTemplateBytes(b, c.text, &whyBytes), c.valid) << c.text;
    EXPECT_EQ(whyBytes.empty(), c.valid == 1) << c.text << ": " << whyBytes;
  }
}

TEST(TemplateDocument, ElementMembersMustBeOfTheKindsThePrintoutReads) {
  for (const WrongMember& c : kWrongMembers) {
    PrintTemplate t;
    std::string why;
    EXPECT_EQ(LoadTemplateText(t, text::FromUtf8(c.text), &why), 0) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    PrintTemplate b;
    std::string whyBytes;
    // The UTF-8 mark in front must be dropped before parsing. If it stayed, the reason would be
    // about the JSON itself and not about the member.
    EXPECT_EQ(LoadTemplateBytes(b, "\xEF\xBB\xBF" + std::string(c.text), &whyBytes), 0) << c.name;
    EXPECT_EQ(whyBytes, c.why) << c.name;
  }
  // What the printout reads as a number takes true/false and reals too;
  // members it never reads may be of any kind.
  for (const char* valid : {
           "{width:80, general:[{value:'head', format:'%s', font:'Arial', left:0, align:1, style:true, size:2.5,"
           " width:false, text_align:-1}]}",
           "{width:80, general:[{arryname:'items', size:'big', format:1, font:[], value:[{value:'name', left:3}]}]}",
           "{width:80, general:[{format:'x', note:5, colour:[1], about:{}}], about:7}",
       }) {
    // In the second document "arryname" makes the outer element a list element. Its own size
    // 'big', format 1 and font [] are not read and so do no harm, though the same kinds are
    // refused in a plain element; the members of its inner elements are still checked.
    PrintTemplate t;
    std::string why;
    EXPECT_EQ(LoadTemplateText(t, text::FromUtf8(valid), &why), 1) << valid << ": " << why;
  }
}

TEST(TemplateDocument, FileBytesInEveryEncodingTheFolderHolds) {
  const std::string json = "{\"width\":58,\"general\":[{\"format\":\"上菜单\"}]}";
  const std::string utf16 = text::ToUtf16Le(text::FromUtf8(json));
  // Four forms of one document: bare UTF-8, UTF-8 with its mark, and UTF-16 behind either mark.
  // The UTF-16 bytes are little-endian in both of the last two, so the loader must read what
  // follows FE FF without swapping bytes.
  for (const std::string& bytes : {json, "\xEF\xBB\xBF" + json, "\xFF\xFE" + utf16, "\xFE\xFF" + utf16}) {
    PrintTemplate t;
    // ASSERT and not EXPECT, because the lines below read the document this call fills.
    ASSERT_EQ(LoadTemplateBytes(t, bytes), 1);
    EXPECT_EQ(t.width, 58);
    JsonValue first;
    ASSERT_TRUE(t.document[L"general"].GetAt(0, first));
    // The width is plain ASCII and could survive a wrong decoding; the Chinese text could not, so
    // this is the check that proves the encoding was recognised.
    EXPECT_EQ(first[L"format"].AsString(), L"上菜单");
  }
  PrintTemplate bad;
  // A mark with nothing after it is an empty document, which is refused like an empty file.
  EXPECT_EQ(LoadTemplateBytes(bad, "\xFF\xFE"), 0);
}

// The names are tried in this order: name_kc_width, name_width, name_kc, name. Both _kc names need
// "kcms" in the task, and name_kc needs a paper width of 80 as well. With 80 and "kcms", taking
// away send_order_kc_80 leads to send_order_80, ahead of send_order_kc. A task without
// "paper_width" counts as width 0 and so finds send_order_0.
TEST_F(TemplateTest, LookUpOrderOfATask) {
  struct Case {
    // Names put into the store for this case. All get the same content, so a result can be told
    // only by its name and its pointer.
    std::vector<std::wstring> loaded;
    const char* task;
    const wchar_t* expected;  // null: none found
  } cases[] = {
      {{L"send_order_kc_80", L"send_order_80", L"send_order_kc", L"send_order"},
       R"({"template":"send_order","paper_width":80,"kcms":1})", L"send_order_kc_80"},
      {{L"send_order_80", L"send_order_kc", L"send_order"}, R"({"template":"send_order","paper_width":80,"kcms":1})",
       L"send_order_80"},
      {{L"send_order_kc", L"send_order"}, R"({"template":"send_order","paper_width":80,"kcms":1})", L"send_order_kc"},
      // _kc only at 80 mm
      {{L"send_order_kc", L"send_order"}, R"({"template":"send_order","paper_width":58,"kcms":1})", L"send_order"},
      // "kcms" counts by its presence, whatever its value
      {{L"send_order_kc_58", L"send_order"}, R"({"template":"send_order","paper_width":58,"kcms":null})",
       L"send_order_kc_58"},
      {{L"send_order_kc_58", L"send_order"}, R"({"template":"send_order","paper_width":58,"kcms":0})",
       L"send_order_kc_58"},
      // without "kcms" the _kc names are never tried
      {{L"send_order_kc_80", L"send_order_kc", L"send_order"}, R"({"template":"send_order","paper_width":80})",
       L"send_order"},
      {{L"send_order_58", L"send_order_80", L"send_order"}, R"({"template":"send_order","paper_width":58})",
       L"send_order_58"},
      {{L"send_order_80"}, R"({"template":"send_order"})", nullptr},
      {{L"send_order_0", L"send_order"}, R"({"template":"send_order"})", L"send_order_0"},
      {{L"send_order"}, R"({"template":"bill","paper_width":80})", nullptr},
      {{L"send_order"}, R"({"paper_width":80})", nullptr},
  };
  for (const Case& c : cases) {
    // Without this the names of earlier cases would still be loaded and would be found ahead of
    // the expected one.
    ClearTemplatesForTest();
    for (const std::wstring& name : c.loaded) PutTemplateForTest(name, Make(80));
    JsonValue task;
    ASSERT_TRUE(task.Parse(text::FromUtf8(c.task), JSON_BARE_NAMES | JSON_SINGLE_QUOTES)) << c.task;
    std::wstring found;
    TemplatePtr t = ChooseTemplate(task, &found);
    if (c.expected == nullptr) {
      EXPECT_EQ(t, nullptr) << c.task << " found " << TV_W(found);
    } else {
      // Compares pointers, not content: each name was given an object of its own, so only the
      // template stored under the expected name passes.
      EXPECT_EQ(t, FindTemplate(c.expected)) << c.task;
      EXPECT_EQ(found, c.expected) << c.task;
    }
  }
}

// One folder holds sound files, broken ones and names that are no templates, and a single
// LoadFileTemplates call has to sort them. One bad file must not keep those after it from loading.
TEST_F(TemplateTest, StartLoadsValidFilesInNameOrderAndNamesTheOthers) {
  WriteTemplate("b_order.tpl", Tpl(80));
  WriteTemplate("a_order.tpl", Tpl(58));
  WriteTemplate("UPPER.TPL", Tpl(76));  // the file search of old matched any case
  WriteTemplate("utf16.tpl", "\xFF\xFE" + text::ToUtf16Le(text::FromUtf8(Tpl(70))));
  WriteTemplate("no_width.tpl", "{\"general\":[]}");
  WriteTemplate("no_general.tpl", "{\"width\":80}");
  WriteTemplate("broken.tpl", "{\"width\":80,");
  WriteTemplate("wrongkinds.tpl", "{\"width\":\"abc\",\"general\":\"x\"}");
  WriteTemplate("empty_general.tpl", "{\"width\":40,\"general\":[]}");
  WriteTemplate("notes.txt", Tpl(80));
  WriteTemplate("send_order.tpl.swp", Tpl(80));
  // A link out of the folder and an oversized file are never read.
  testsupport::WriteFile(dir_.path() / "outside.json", Tpl(80));
  fs::create_symlink(dir_.path() / "outside.json", dir_.path() / "templates" / "linked.tpl");
  // The filling alone is as long as the bound, so the text around it pushes the file over.
  WriteTemplate("huge.tpl", "{\"width\":80,\"general\":[\"" + std::string(kMaxTemplateFileBytes, 'x') + "\"]}");
  // A named pipe with a template's name. Opening one for reading normally blocks until a writer
  // comes, and none does here, so a loader that opened it plainly would hang the start.
  ASSERT_EQ(mkfifo((dir_.path() / "templates" / "fifo.tpl").c_str(), 0600), 0);

  LoadFileTemplates();

  // The order is by character code, so capitals come before small letters and UPPER stands first.
  // Names are kept without their extension, whichever case it is written in.
  EXPECT_EQ(TemplateNames(), (std::vector<std::wstring>{L"UPPER", L"a_order", L"b_order", L"empty_general", L"utf16"}));
  EXPECT_EQ(WidthOf(L"a_order"), 58);
  EXPECT_EQ(WidthOf(L"UPPER"), 76);
  EXPECT_EQ(WidthOf(L"utf16"), 70);
  EXPECT_EQ(FindTemplate(L"a_order")->fromSql, 0);
  std::vector<std::string> loaded;
  // Other lines are logged at this level too, so those that start with the prefix are picked out.
  // Their sequence shows the order of loading itself, which the sorted names above cannot.
  for (const std::string& m : log_.Messages(log4cplus::INFO_LOG_LEVEL))
    if (m.rfind("Loaded Template: ", 0) == 0) loaded.push_back(m);
  EXPECT_EQ(loaded, (std::vector<std::string>{"Loaded Template: UPPER.TPL", "Loaded Template: a_order.tpl",
                                              "Loaded Template: b_order.tpl", "Loaded Template: empty_general.tpl",
                                              "Loaded Template: utf16.tpl"}));
  // Exactly one line for each refused file, whether its content, its size or its type is at issue.
  for (const char* bad :
       {"no_width.tpl", "no_general.tpl", "broken.tpl", "wrongkinds.tpl", "linked.tpl", "huge.tpl", "fifo.tpl"})
    EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, std::string("Ignore Template: ") + bad), 1) << bad;
  // The reason, for the installer to mend the file.
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL,
                       "Ignore Template: wrongkinds.tpl (\"width\" is a text, not a number)"), 1);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Ignore Template: no_general.tpl (no \"general\")"), 1);
  // A file without the extension is passed over silently. An error is kept for files that claim to
  // be templates.
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "notes.txt"), 0);
}

// Covers the two moments a file is read. At the start a wrong file is an error and its name stays
// unknown; on a reload it is a warning, and the version in use stays.
TEST_F(TemplateTest, FilesWithElementMembersOfWrongKindsAreIgnoredWithTheirReason) {
  WriteTemplate("send_order.tpl", Tpl(58));
  for (const WrongMember& c : kWrongMembers) WriteTemplate(std::string(c.name) + ".tpl", c.text);
  LoadFileTemplates();
  // The one sound file loads in the midst of the refused ones, so each file is judged by itself.
  EXPECT_EQ(TemplateNames(), std::vector<std::wstring>{L"send_order"});
  for (const WrongMember& c : kWrongMembers) {
    EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL,
                         "Ignore Template: " + std::string(c.name) + ".tpl (" + c.why + ")"), 1) << c.name;
  }
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Loaded Template: "), 1);

  // Saved over a loaded template: the loaded version stays.
  const TemplatePtr loaded = FindTemplate(L"send_order");
  // Every round needs its own Notify, since a pass empties the list of changed files.
  for (const WrongMember& c : kWrongMembers) {
    WriteTemplate("send_order.tpl", c.text);
    Notify("send_order.tpl");
    ReloadTeamplates();
    // The same pointer and not merely an equal width: the refused save must not have touched or
    // rebuilt the stored template.
    EXPECT_EQ(FindTemplate(L"send_order"), loaded) << c.name;
    EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL,
                         std::string("Ignore Template: send_order.tpl (") + c.why + "); the loaded version stays"), 1)
        << c.name;
  }
  // A refused save must not be reported as a reload, in any of the rounds above.
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Reload Template: "), 0);
}

TEST_F(TemplateTest, TableRowsWithElementMembersOfWrongKindsAreIgnoredWithTheirReason) {
  // Rows left by other tests would be loaded along with these and upset the list of names.
  testdb::ResetDatabase();
  std::string rows = "('send_order', '" + Tpl(80) + "')";
  // The texts are pasted between single quotes without escaping, which the rule on quotes at
  // WrongMember allows.
  for (const WrongMember& c : kWrongMembers) rows += std::string(", ('") + c.name + "', '" + c.text + "')";
  testdb::Exec("INSERT INTO print_templates (template_name, content) VALUES " + rows);
  LoadSqlTemplates();
  EXPECT_EQ(TemplateNames(), std::vector<std::wstring>{L"send_order"});
  for (const WrongMember& c : kWrongMembers) {
    EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL,
                         "Ignore SQL Template: " + std::string(c.name) + " (" + c.why + ")"), 1) << c.name;
  }

  // SIGHUP with the row changed to a wrong kind: the loaded version stays,
  // and a file of the same name does not take its place.
  WriteTemplate("send_order.tpl", Tpl(58));
  // The table's version, of width 80. The file of the same name has width 58, so the two cannot be
  // mixed up.
  const TemplatePtr loaded = FindTemplate(L"send_order");
  for (const WrongMember& c : kWrongMembers) {
    testdb::Exec(std::string("UPDATE print_templates SET content='") + c.text + "' WHERE template_name='send_order'");
    // Table first, then files. The refused row leaves the old table template in the store, and
    // that must still keep the file out. If the refusal dropped it, the file would load here and
    // the width would turn to 58.
    LoadSqlTemplates();
    LoadFileTemplates();
    EXPECT_EQ(FindTemplate(L"send_order"), loaded) << c.name;
    EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, std::string("Ignore SQL Template: send_order (") + c.why + ")"), 1)
        << c.name;
  }
  EXPECT_EQ(WidthOf(L"send_order"), 80);
}

TEST_F(TemplateTest, ShippedKitchenTemplatesLoadAndAreFoundForBothPaperWidths) {
  {
    // Only the loading runs in the source tree, where the shipped templates/ folder lies. The
    // inner block ends the change of directory before the look-ups.
    testsupport::ScopedCwd source(testsupport::SourceDir());
    LoadFileTemplates();
  }
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Ignore Template: "), 0);
  struct Case {
    int paperWidth;
    const wchar_t* name;
    // The width written in the template, which may differ from the paper: for paper of 76 there is
    // no send_order_76, so send_order is taken, and its own width is 58.
    int width;
  } cases[] = {{58, L"send_order_58", 58}, {80, L"send_order_80", 80}, {76, L"send_order", 58}};
  for (const Case& c : cases) {
    JsonValue task;
    ASSERT_TRUE(task.Parse(L"{\"template\":\"send_order\",\"paper_width\":" + std::to_wstring(c.paperWidth) + L"}", 0));
    std::wstring found;
    TemplatePtr t = ChooseTemplate(task, &found);
    ASSERT_TRUE(t) << c.paperWidth;
    EXPECT_EQ(found, c.name);
    EXPECT_EQ(t->width, c.width);
    EXPECT_TRUE(t->document[L"general"].IsArray());
  }
}

TEST_F(TemplateTest, MissingFolderIsNamedInTheLog) {
  // SetUp made the folder, so it has to go again. A missing folder must end in a warning and an
  // empty store, not in an exception.
  fs::remove_all(dir_.path() / "templates");
  LoadFileTemplates();
  EXPECT_TRUE(TemplateNames().empty());
  EXPECT_TRUE(log_.Has(log4cplus::WARN_LOG_LEVEL, "templates/"));
}

TEST_F(TemplateTest, NewFileAfterStartIsLoadedOnTheNextPassAfterItsNotice) {
  LoadFileTemplates();
  WriteTemplate("late.tpl", Tpl(58));
  ReloadTeamplates();  // no notice yet: nothing happens, not even a log line
  EXPECT_EQ(FindTemplate(L"late"), nullptr);
  // Searches for the bare name, which is part of both the Begin and the End line, so neither may
  // have been written.
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "ReloadTeamplates"), 0);

  Notify("late.tpl");
  Notify("late.tpl");  // queued once
  // Both notices are logged, yet the single "Reload Template" line below shows that the file was
  // read once.
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "On_TemplateModified "), 2);
  ReloadTeamplates();
  EXPECT_EQ(WidthOf(L"late"), 58);
  // A reload logs the template's name without extension, while the first load logs the file name
  // with it.
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Reload Template: late"), 1);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "ReloadTeamplates Begin"), 1);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "ReloadTeamplates End"), 1);
  ReloadTeamplates();  // the list is empty again
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "ReloadTeamplates Begin"), 1);
}

// The start accepts the extension in any case, the notices only ".tpl" in small letters. A changed
// UPPER.TPL therefore keeps the version loaded at the start, here 58 and not 80.
TEST_F(TemplateTest, OnlyNamesEndingInLowerCaseTplAreNoticed) {
  WriteTemplate("UPPER.TPL", Tpl(58));
  LoadFileTemplates();
  ASSERT_EQ(WidthOf(L"UPPER"), 58);
  WriteTemplate("UPPER.TPL", Tpl(80));
  // The last name passes the test of the ending but has nothing in front of it. It is logged as a
  // notice and still starts no reload pass.
  for (const char* file : {"UPPER.TPL", "x.tpl~", "x.tpl.swp", "4913", ".tpl"}) Notify(file);
  ReloadTeamplates();
  EXPECT_EQ(WidthOf(L"UPPER"), 58);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "ReloadTeamplates Begin"), 0);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "On_TemplateModified "), 1);  // only ".tpl" ends in tpl
}

TEST_F(TemplateTest, ChangedFileReplacesWhileAHolderKeepsTheOldVersion) {
  WriteTemplate("send_order.tpl", Tpl(58));
  LoadFileTemplates();
  const TemplatePtr printing = FindTemplate(L"send_order");  // what a print thread holds
  ASSERT_TRUE(printing);

  WriteTemplate("send_order.tpl", Tpl(80));
  Notify("send_order.tpl");
  ReloadTeamplates();
  EXPECT_EQ(WidthOf(L"send_order"), 80);
  // The reload puts a new object under the name and leaves the old one unchanged. A print thread
  // that took its pointer earlier can finish the ticket with the layout it began with.
  EXPECT_EQ(printing->width, 58);
  EXPECT_EQ(printing->document[L"width"].AsInt(), 58);

  // A broken save keeps the version in use, and says so.
  const TemplatePtr current = FindTemplate(L"send_order");
  // Saves that must be refused: JSON cut off in the middle, a missing "general", an empty file,
  // members of the wrong kind, and an element that is no object. An editor that empties a file
  // before writing it can bring about the first and the third.
  for (const std::string& bad : {std::string("{\"width\":80,\"gen"), std::string("{\"width\":80}"), std::string(),
                                 std::string("{\"width\":\"abc\",\"general\":\"x\"}"),
                                 std::string("{\"width\":80,\"general\":[{\"format\":\"a\"},\"b\"]}")}) {
    WriteTemplate("send_order.tpl", bad);
    Notify("send_order.tpl");
    ReloadTeamplates();
    EXPECT_EQ(FindTemplate(L"send_order"), current) << bad;
  }
  // One warning for each of the five saves, so none was skipped and none reported twice.
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "Ignore Template: send_order.tpl"), 5);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL,
                       "Ignore Template: send_order.tpl (\"width\" is a text, not a number); the loaded version stays"),
            1);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "(element 2 of \"general\" is a text, not an object)"), 1);
  // The one reload is the good save to width 80; the refused ones add none.
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Reload Template: send_order"), 1);
  // A deleted file, too.
  fs::remove(dir_.path() / "templates" / "send_order.tpl");
  // A notice for a file that is gone does not unload its template, so printing goes on with the
  // last good version.
  Notify("send_order.tpl");
  ReloadTeamplates();
  EXPECT_EQ(FindTemplate(L"send_order"), current);
}

TEST_F(TemplateTest, ReloadNeverFollowsALinkOutOfTheFolder) {
  WriteTemplate("send_order.tpl", Tpl(58));
  LoadFileTemplates();
  testsupport::WriteFile(dir_.path() / "outside.json", Tpl(80));
  // The file has to go first, because create_symlink fails when the name is taken.
  fs::remove(dir_.path() / "templates" / "send_order.tpl");
  fs::create_symlink(dir_.path() / "outside.json", dir_.path() / "templates" / "send_order.tpl");
  Notify("send_order.tpl");
  ReloadTeamplates();
  // 80 would mean that the content of outside.json had been read through the link.
  EXPECT_EQ(WidthOf(L"send_order"), 58);
}

// The table is loaded first here, and the file of the same name is then passed over without a
// "Loaded" line. A template from the table also holds its place against later notices about the
// file.
TEST_F(TemplateTest, TableWinsOverFileAndEditingTheFileChangesNothing) {
  testdb::ResetDatabase();
  testdb::Exec("INSERT INTO print_templates (template_name, content) VALUES ('send_order', '" + Tpl(80) + "')");
  WriteTemplate("send_order.tpl", Tpl(58));
  WriteTemplate("bill.tpl", Tpl(76));

  LoadSqlTemplates();
  LoadFileTemplates();
  const TemplatePtr table = FindTemplate(L"send_order");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->width, 80);
  EXPECT_EQ(table->fromSql, 1);
  EXPECT_EQ(WidthOf(L"bill"), 76);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Loaded SQL Template: send_order"), 1);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Loaded Template: send_order.tpl"), 0);

  // A third width, unlike the table's 80 and the file's first 58, so that either version of the
  // file would be noticed.
  WriteTemplate("send_order.tpl", Tpl(40));
  Notify("send_order.tpl");
  ReloadTeamplates();
  EXPECT_EQ(FindTemplate(L"send_order"), table);
  EXPECT_EQ(log_.Count(log4cplus::INFO_LOG_LEVEL, "Reload Template: send_order"), 0);
}

TEST_F(TemplateTest, TableRowsLoadReplaceFilesAndReloadOnRequest) {
  testdb::ResetDatabase();
  // The kitchen row has bare member names, which the table loader must accept as the file loader
  // does. The last row is NULL, which must be told apart from bad JSON: its reason is "no
  // content".
  testdb::Exec(
      "INSERT INTO print_templates (template_name, content) VALUES "
      "('send_order_80', '" + Tpl(80) + "'), "
      "('kitchen', '{width:58, general:[{format:\"厨房\"}]}'), "
      "('no_general', '{\"width\":80}'), "
      "('not_json', 'hello'), "
      "('wrongkinds', '{\"width\":\"abc\",\"general\":\"x\"}'), "
      "('empty_general', '{\"width\":80,\"general\":[]}'), "
      "('empty', NULL)");
  WriteTemplate("kitchen.tpl", Tpl(40));
  // Files first, the reverse of the test above, so the table wins whichever loader runs first.
  LoadFileTemplates();
  ASSERT_EQ(WidthOf(L"kitchen"), 40);

  LoadSqlTemplates();  // a table template replaces a file template of the same name
  EXPECT_EQ(TemplateNames(), (std::vector<std::wstring>{L"empty_general", L"kitchen", L"send_order_80"}));
  EXPECT_EQ(WidthOf(L"kitchen"), 58);
  EXPECT_EQ(FindTemplate(L"kitchen")->fromSql, 1);
  JsonValue first;
  ASSERT_TRUE(FindTemplate(L"kitchen")->document[L"general"].GetAt(0, first));
  // Shows that the characters come through the database connection unharmed, and not only the
  // ASCII width.
  EXPECT_EQ(first[L"format"].AsString(), L"厨房");
  for (const char* bad : {"no_general", "not_json", "wrongkinds", "empty"})
    EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, std::string("Ignore SQL Template: ") + bad), 1) << bad;
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL,
                       "Ignore SQL Template: wrongkinds (\"width\" is a text, not a number)"), 1);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Ignore SQL Template: empty (no content)"), 1);
  // The database opened on the first attempt, so no wait was asked for.
  EXPECT_TRUE(pauses_.empty());

  // SIGHUP: the table again. A holder keeps its version; a row that turned
  // bad leaves the loaded one; deleted rows stay until the next start.
  const TemplatePtr held = FindTemplate(L"send_order_80");
  testdb::Exec("UPDATE print_templates SET content='" + Tpl(72) + "' WHERE template_name='send_order_80'");
  testdb::Exec("UPDATE print_templates SET content='{\"width\":1}' WHERE template_name='kitchen'");
  const TemplatePtr emptyGeneral = FindTemplate(L"empty_general");
  testdb::Exec("UPDATE print_templates SET content='{\"width\":80,\"general\":[\"x\"]}' WHERE template_name='empty_general'");
  LoadSqlTemplates();
  EXPECT_EQ(WidthOf(L"send_order_80"), 72);
  EXPECT_EQ(held->width, 80);
  EXPECT_EQ(WidthOf(L"kitchen"), 58);
  EXPECT_EQ(FindTemplate(L"empty_general"), emptyGeneral);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL,
                       "Ignore SQL Template: empty_general (element 1 of \"general\" is a text, not an object)"), 1);
  // With all rows gone the load has nothing to put in and removes nothing: the store still gives
  // the 72 read before.
  testdb::Exec("DELETE FROM print_templates");
  LoadSqlTemplates();
  EXPECT_EQ(WidthOf(L"send_order_80"), 72);
}

TEST_F(TemplateTest, DatabaseDownChangesNothingAfterFiveAttempts) {
  // Marked as coming from the table, like a template loaded before the database went away.
  PutTemplateForTest(L"send_order", Make(80, 1));
  const TemplatePtr before = FindTemplate(L"send_order");
  testdb::WriteDsn(false);
  LoadSqlTemplates();
  // Put back before the checks, so that tests after this one can open the database again.
  testdb::WriteDsn(true);
  // Five attempts have four gaps between them, each of 10 seconds. The fixture's hook records
  // them, so the test does not spend the 40 seconds.
  EXPECT_EQ(pauses_, (std::vector<long long>{10000, 10000, 10000, 10000}));
  EXPECT_EQ(FindTemplate(L"send_order"), before);
  EXPECT_EQ(TemplateNames().size(), 1u);
  EXPECT_EQ(log_.Count(log4cplus::WARN_LOG_LEVEL, "cannot open DSN=nadro_pos after 5 attempts"), 1);
}

TEST_F(TemplateTest, TableRowsOverTheSizeBoundAreIgnoredAsFilesAre) {
  // Rows of an exact size in bytes as stored, made by the server.
  auto row = [](const std::string& name, long bytes, const std::string& fill = "x") {
    // The fixed parts of a valid document, 34 and 4 bytes long. The filling becomes the text of
    // "format", so a refusal can come from nothing but the size.
    const std::string head = "{\"width\":80,\"general\":[{\"format\":\"", tail = "\"}]}";
    // Size of one filling character in UTF-8: 1 for "x", 3 for "厨".
    const long fillBytes = static_cast<long>(text::ToUtf8(text::FromUtf8(fill)).size());
    // The division rounds down, so a wide filling may fall a little short of the size asked for.
    // For 138 bytes, "x" is repeated 100 times and fits exactly, while "厨" is repeated 33 times
    // and gives 137.
    const long repeat = (bytes - static_cast<long>(head.size() + tail.size())) / fillBytes;
    return "('" + name + "', CONCAT('" + head + "', REPEAT('" + fill + "', " + std::to_string(repeat) + "), '" + tail +
           "'))";
  };
  const long cap = static_cast<long>(kMaxTemplateFileBytes);
  testdb::ResetDatabase();
  testdb::Exec("INSERT INTO print_templates (template_name, content) VALUES " + row("at_bound", cap) + ", " +
               row("over_bound", cap + 1) + ", " + row("big", 15L * 1024 * 1024) + ", " +
               // Fewer characters than the bound, more bytes: the bytes count.
               row("wide", cap + 2, "厨") + ", ('send_order', '" + Tpl(80) + "')");
  // Checks the data before the loader is judged by it: if the server stored another size, the
  // results below would say nothing about the bound. LENGTH counts bytes.
  ASSERT_EQ(testdb::Scalar("SELECT LENGTH(content) FROM print_templates WHERE template_name='at_bound'"),
            std::to_string(cap));
  ASSERT_EQ(testdb::Scalar("SELECT LENGTH(content) FROM print_templates WHERE template_name='over_bound'"),
            std::to_string(cap + 1));
  // CHAR_LENGTH counts characters. This row stays below the bound by that measure, so a loader
  // that counted characters would let it in.
  ASSERT_LT(std::stol(testdb::Scalar("SELECT CHAR_LENGTH(content) FROM print_templates WHERE template_name='wide'")),
            cap);
  // Read back from the server and not computed, since the rounding in row() decides the exact
  // size.
  const std::string wideBytes = testdb::Scalar("SELECT LENGTH(content) FROM print_templates WHERE template_name='wide'");

  LoadSqlTemplates();
  // The bound itself is still allowed: a row of exactly cap bytes loads, and one byte more is
  // refused.
  EXPECT_EQ(TemplateNames(), (std::vector<std::wstring>{L"at_bound", L"send_order"}));
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Ignore SQL Template: over_bound (content of " +
                                                       std::to_string(cap + 1) + " bytes, more than the " +
                                                       std::to_string(cap) + " bytes a template may have)"),
            1);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL,
                       "Ignore SQL Template: big (content of " + testdb::Scalar(
                           "SELECT LENGTH(content) FROM print_templates WHERE template_name='big'") + " bytes"),
            1);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Ignore SQL Template: wide (content of " + wideBytes + " bytes"), 1);

  // A row that grows over the bound keeps the version loaded before.
  const TemplatePtr loaded = FindTemplate(L"send_order");
  // Delete and insert instead of an update, because row() builds a whole VALUES entry.
  testdb::Exec("DELETE FROM print_templates WHERE template_name='send_order'");
  testdb::Exec("INSERT INTO print_templates (template_name, content) VALUES " + row("send_order", cap + 100));
  LoadSqlTemplates();
  EXPECT_EQ(FindTemplate(L"send_order"), loaded);
  EXPECT_EQ(log_.Count(log4cplus::ERROR_LOG_LEVEL, "Ignore SQL Template: send_order (content of "), 1);
}

TEST_F(TemplateTest, ReadersSeeWholeTemplatesWhileTheyAreReplaced) {
  // Print threads look templates up while the main loop reloads files and
  // SIGHUP reloads the table: every look-up gets one whole version.
  WriteTemplate("send_order.tpl", Tpl(58));
  LoadFileTemplates();
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, seen{0};
  // Shared by all readers and left unchanged while they run. With paper of 80 the look-up tries
  // send_order_80 first and then falls back to send_order.
  JsonValue task;
  ASSERT_TRUE(task.Parse(L"{\"template\":\"send_order\",\"paper_width\":80}", 0));
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        TemplatePtr t = ChooseTemplate(task);
        // A null result counts as bad too, so there may be no moment in a replacement when the
        // name is missing. The width in the document must equal the width field, or the reader
        // would hold parts of two versions.
        if (!t || (t->width != 58 && t->width != 80) || t->document[L"width"].AsInt() != t->width) ++bad;
        ++seen;
      }
    });
  }
  // The first round writes 80 over the 58 loaded above, and the widths then alternate, so each
  // round is a real change.
  for (int i = 0; i < 50; ++i) {
    WriteTemplate("send_order.tpl", Tpl(i % 2 ? 58 : 80));
    Notify("send_order.tpl");
    ReloadTeamplates();
  }
  // The readers use local variables by reference, so they have to be told to stop and be joined
  // before the test returns.
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad, 0);
  // Without a single look-up the check on bad would pass and prove nothing.
  EXPECT_GT(seen, 0);
}

// The installed service, with a template of a wrong member kind in its
// folder and one in print_templates: a task naming either goes to failed/
// as a task without its template does, and its printer is never opened,
// while a task with a sound template prints beside them.
class TemplateServiceTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT or a skip as well, when the body never came to its own Stop. The
  // service has to end before dir_ is destroyed, as it works in folders below it.
  void TearDown() override {
    service_.Stop();
    testsupport::StopProgramCopies(service_.Program());
    testsupport::ForgetPrintFolder();
  }
  testsupport::TempDir dir_{"template-service"};
  // Built from dir_ above and used by service_ below. Members are initialised in the order of
  // their declaration, so this order must stay.
  fs::path printDir_ = dir_.path() / "print", serviceDir_ = dir_.path() / "tickspool";
  testsupport::ServiceProcess service_{serviceDir_};
};

TEST_F(TemplateServiceTest, TaskNamingATemplateOfWrongMemberKindsFailsAndPrintsNothing) {
  std::vector<std::unique_ptr<testsupport::PrinterSink>> printers;
  for (int i = 0; i < 3; ++i) {
    // A printer with an address of its own for each task, so that a connection can be traced to
    // the task that caused it.
    printers.push_back(std::make_unique<testsupport::PrinterSink>("127.0.0." + std::to_string(90 + i)));
    if (!printers.back()->ok()) GTEST_SKIP() << "no receipt printer: " << printers.back()->error();
  }
  testdb::WriteDsn(true);
  testdb::ResetDatabase();
  testdb::Exec("INSERT INTO restaurant (decimal_places) VALUES (2)");
  testdb::Exec(R"(INSERT INTO print_templates (template_name, content) VALUES )"
               R"(('table_value', '{"width":80,"general":[{"value":5}]}'))");
  // The empty name makes the print folder itself, the others its subfolders.
  for (const char* sub : {"", "task", "success", "failed"}) fs::create_directories(printDir_ / sub);
  std::string why;
  ASSERT_TRUE(testsupport::InstallPrintService(serviceDir_, why)) << why;
  testsupport::WriteServiceLogConfig(serviceDir_);
  testsupport::WriteFile(serviceDir_ / "config.ini", "[POS]\nCLEARPRINT=0\n");
  // Written before the service starts, so the first load of the folder judges it and no change
  // notice is needed.
  testsupport::WriteFile(serviceDir_ / "templates" / "file_format.tpl", R"({"width":80,"general":[{"format":123}]})");
  testsupport::PointAtPrintFolder(dir_.path(), printDir_);
  // The service inherits this environment, so it starts without an X display, whatever the machine
  // running the test has.
  unsetenv("DISPLAY");
  // Reads the log afresh on each call, which lets the waits below see lines written in the
  // meantime.
  auto log = [&] { return testsupport::ServiceLog(serviceDir_); };
  auto logged = [&](const std::string& part) { return log().find(part) != std::string::npos; };
  ASSERT_TRUE(service_.Start(why)) << why;
  // Both templates have been judged before the tasks come.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return logged("Start watching...") && logged("table_value") &&
                                                  logged("file_format.tpl"); }, 30s)) << log();

  struct Case {
    const wchar_t* templateName;
    const char* file;
    const char* end;  // the folder the task ends in
  } cases[] = {{L"file_format", "1_0900000_1.pf", "failed"},
               {L"table_value", "2_0900000_1.pf", "failed"},
               {L"send_order", "3_0900000_1.pf", "success"}};
  // All three tasks are handed in before any is waited for, so the sound one is printed while the
  // other two are being refused.
  for (int i = 0; i < 3; ++i) {
    JsonValue task = testsupport::KitchenTicketHead(i + 1, printers[i]->address());
    task[L"template"] = cases[i].templateName;
    std::wstring text;
    task.Write(text);
    ASSERT_TRUE(fileops::WriteFileNoReplace(printDir_ / cases[i].file, testsupport::TaskFileBytes(text), why)) << why;
  }
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    auto ended = [&](const char* folder) { return fs::exists(printDir_ / folder / c.file); };
    // Waits for either folder and leaves the judgement to the next line. A task that ends in the
    // wrong place is then reported at once and not after 30 seconds.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ended("failed") || ended("success"); }, 30s)) << c.file << log();
    EXPECT_TRUE(ended(c.end)) << c.file << " did not end in " << c.end << "/\n" << log();
  }
  EXPECT_TRUE(printers[2]->WaitForJobs(1, 10s)) << log();
  // Looked at after both bad tasks have ended, so no later connection from them is to be expected.
  // It counts connections and not jobs: merely opening the printer would fail the test.
  EXPECT_EQ(printers[0]->Connections(), 0u) << "a blank ticket went to the printer";
  EXPECT_EQ(printers[1]->Connections(), 0u) << "a blank ticket went to the printer";
  EXPECT_TRUE(
      logged(R"(Ignore Template: file_format.tpl ("format" of element 1 of "general" is a number, not a text))"))
      << log();
  EXPECT_TRUE(logged(R"(Ignore SQL Template: table_value ("value" of element 1 of "general" is a number, not a text))"))
      << log();
  // Ties the failure to its cause: the refused template is unknown under its name, so the task
  // fails as one that names no existing template.
  EXPECT_TRUE(logged("Not find template :file_format")) << log();
  EXPECT_TRUE(logged("Not find template :table_value")) << log();
  // A stop on request must end with status 0, also after refused templates and failed tasks.
  EXPECT_EQ(service_.Stop(), 0) << log();
}

}  // namespace
