// What the tests of the real kitchen window share: the program folder it
// runs in, starting and ending it, taps, screenshots, the cards it shows and
// the task files and line states its actions leave. Header only, like
// WxTestApp.h: the support library itself does not link wx.
#pragma once

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brenvolt/core/LanguageTable.h"
#include "brenvolt/ui/BrenvoltDlg.h"
#include "brenvolt/ui/DlgItemDetailNew2.h"
#include "platform/Text.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestApp.h"

namespace kitchenwin {

// The program's resource folders of the source tree, linked into the folder
// the window runs in.
inline void LinkResourceFolders(const std::filesystem::path& into) {
  for (const char* folder : {"res", "media", "Icon", "Languages", "Page"}) {
    const std::filesystem::path src = testsupport::SourceDir() / folder;
    if (std::filesystem::exists(src)) std::filesystem::create_directory_symlink(src, into / folder);
  }
}

// A server-address tool in `dir` that only leaves a mark when it runs; the
// mark's path.
inline std::filesystem::path MarkingHostwand(const std::filesystem::path& dir) {
  const std::filesystem::path marker = dir / "hostwand-ran";
  testsupport::WriteFile(dir / "Hostwand", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  std::filesystem::permissions(dir / "Hostwand", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
  return marker;
}

// The language texts, read again from the current folder.
inline void ReloadLanguage() {
  g_Language.Reset();
  g_Language.LoadLanguage();
}

// The folder a window test's program runs in, for the life of the object: a
// fresh POS database behind the data source, the source tree's resource
// folders, a private registry store naming printDir and a private lock
// folder, the folder made current and the language texts read from it.
// Undone (current folder, registry store, lock folder) when it goes.
class ProgramFolder {
 public:
  ProgramFolder(const std::filesystem::path& dir, const std::filesystem::path& printDir) {
    testdb::WriteDsn(true);
    testdb::ResetDatabase();
    LinkResourceFolders(dir);
    testsupport::PointAtPrintFolder(dir, printDir);
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir);
    ReloadLanguage();
  }
  ~ProgramFolder() {
    cwd_.reset();
    testsupport::ForgetPrintFolder();
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

 private:
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

// The main window in the mode a test asks for (the kitchen display unless it
// says), without the start-up wizard, with its action buttons reachable.
class ModeWindow : public CBrenvoltDlg {
 public:
  explicit ModeWindow(int mode = kitchen::MODE_KITCHEN) : mode_(mode) {}
  void Action(int id) { OnActionButton(id); }

 protected:
  int ChooseMode() override { return mode_; }

 private:
  int mode_;
};

// Starts the window; true once it is started and on screen within timeoutMs.
inline bool StartAndWait(CBrenvoltDlg* w, int timeoutMs) {
  w->Start();
  return testsupport::PumpUntil([&] { return w->IsStarted() && w->IsShownOnScreen(); }, timeoutMs);
}

// Ends the window if it is still there and waits (up to 5 s) until it is gone.
inline void EndWindow(wxWeakRef<CBrenvoltDlg>& ref) {
  if (ref) {
    ref->EndDialog(IDOK);
    testsupport::PumpUntil([&] { return !ref; }, 5000);
  }
}

// A tap at a point of the screen: the pointer moves there, then clicks.
inline void ClickAt(const wxPoint& screen, int moveMs = 50, int afterMs = 150) {
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
  testsupport::PumpFor(moveMs);
  sim.MouseClick();
  testsupport::PumpFor(afterMs);
}

// A tap at the centre of a widget.
inline void Click(wxWindow* w, int moveMs = 50, int afterMs = 150) {
  ClickAt(w->GetScreenPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2), moveMs, afterMs);
}

// What the screen shows of the window, saved as a PNG among the artifacts.
inline void Screenshot(const wxWindow* w, const std::string& name) {
  const std::filesystem::path file = testsupport::ArtifactDir() / name;
  EXPECT_TRUE(testsupport::SaveScreenshot(w, file)) << file;
}

// The shown cards, in page order.
inline std::vector<CDlgItemDetailNew2*> ShownCards(const CBrenvoltDlg& w) {
  std::vector<CDlgItemDetailNew2*> out;
  for (CDlgItemDetailNew2* c : w.Cards())
    if (c->IsShown()) out.push_back(c);
  return out;
}

// The shown card of one dish line, or nullptr.
inline CDlgItemDetailNew2* ShownCard(const CBrenvoltDlg& w, int orderDetailId) {
  for (CDlgItemDetailNew2* c : w.Cards())
    if (c->IsShown() && c->View().orderDetailId == std::to_wstring(orderDetailId)) return c;
  return nullptr;
}

// The texts, sorted, one a line.
inline std::string Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

// The JSON texts of the task files (.pf, UTF-16LE behind a byte order mark)
// in the print folder, sorted.
inline std::string TaskFiles(const std::filesystem::path& printDir) {
  std::vector<std::string> texts;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(printDir, ec)) {
    if (e.path().extension() != ".pf") continue;
    const std::string bytes = testsupport::ReadFile(e.path());
    EXPECT_EQ(0, bytes.compare(0, 2, "\xFF\xFE")) << e.path();
    texts.push_back(text::ToUtf8(text::FromUtf16Le(std::string_view(bytes).substr(2))));
  }
  return Sorted(texts);
}

// An empty print folder.
inline void ClearTaskFiles(const std::filesystem::path& printDir) {
  std::error_code ec;
  std::filesystem::remove_all(printDir, ec);
  std::filesystem::create_directory(printDir, ec);
}

// An end_time a test sets to see that an action keeps it.
inline constexpr const char* kKeptTime = "2001-02-03 04:05:06";

// The lines' state as "id=make" with "@" for an end_time set now and "K"
// for the kept one ("N": NULL), in id order, current and history lines.
inline std::string LineStates() {
  std::string out;
  for (const auto& row : testdb::Query(
           std::string("SELECT order_detail_id, is_make, CASE WHEN end_time IS NULL THEN '' WHEN end_time = '") +
           kKeptTime +
           "' THEN 'K' WHEN end_time > NOW() - INTERVAL 1 MINUTE THEN '@' ELSE '?' END FROM"
           " (SELECT * FROM order_detail UNION ALL SELECT * FROM history_order_detail) t ORDER BY order_detail_id")) {
    if (!out.empty()) out += " ";
    out += *row[0] + "=" + (row[1] ? *row[1] : "N") + *row[2];
  }
  return out;
}

}  // namespace kitchenwin
