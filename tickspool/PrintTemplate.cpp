// The template store: the map of loaded templates, its loaders from the
// table and the folder, and the reload of changed files.
#include "tickspool/PrintTemplate.h"

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/FileOps.h"
#include "platform/Odbc.h"
#include "platform/Text.h"
#include "tickspool/ServiceState.h"

namespace fs = std::filesystem;

namespace tickspool {

namespace {

// name -> template. Readers copy the shared_ptr out under the shared lock;
// writers swap one entry under the exclusive lock. Nobody reads a file or
// talks to the database while holding it.
std::shared_mutex g_templatesLock;
std::map<std::wstring, TemplatePtr> g_Templates;

// Names of changed files waiting for ReloadTeamplates, without duplicates.
std::mutex g_csTemplates;
std::vector<std::wstring> g_TemplateChanges;

std::mutex g_pauseLock;
std::function<void(std::chrono::milliseconds)> g_dbPauseForTest;

constexpr std::chrono::milliseconds kDbRetryPause{10000};

// The 10 s between attempts; cut short when the service is told to stop.
void DbRetryPause() {
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard<std::mutex> lock(g_pauseLock);
    hook = g_dbPauseForTest;
  }
  if (hook) {
    hook(kDbRetryPause);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kDbRetryPause;
  while (g_bRunning && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TemplatePtr Lookup(const std::wstring& name) {
  std::shared_lock<std::shared_mutex> lock(g_templatesLock);
  auto it = g_Templates.find(name);
  return it == g_Templates.end() ? nullptr : it->second;
}

// Reads and validates one template file. False with `why` when it is
// missing, not a regular file (a symbolic link is never followed), too
// large, or not a valid template.
bool LoadTemplateFile(const std::wstring& path, PrintTemplate& record, std::string& why) {
  fileops::ReadResult file = fileops::ReadRegularFile(fs::path(text::ToUtf8(path)), kMaxTemplateFileBytes);
  if (!file.ok) {
    why = file.errorText;
    return false;
  }
  if (!LoadTemplateBytes(record, file.bytes, &why)) return false;
  return true;
}

// A template of the map. Its tree is many small blocks, some twenty times
// the size of its text; freed in the middle of the heap (the copy that
// replaced it was made after it), they would stay with the process, and
// every reload would keep one more copy's worth. So the pages go back to
// the system when the last holder lets a template go.
std::shared_ptr<PrintTemplate> NewTemplate() {
  return std::shared_ptr<PrintTemplate>(new PrintTemplate, [](PrintTemplate* t) {
    delete t;
    ::malloc_trim(0);
  });
}

// Puts a template under its name; the one it replaces is let go after the
// lock, so that no reader waits while a large tree is freed.
void Store(const std::wstring& name, TemplatePtr record) {
  TemplatePtr old;
  std::unique_lock<std::shared_mutex> lock(g_templatesLock);
  old = std::exchange(g_Templates[name], std::move(record));
}

}  // namespace

bool LoadSqlTemplates(int attempts, bool logFailure) {
  bool open = false;
  try {
    CDatabase db;
    for (int attempt = 1; attempt <= attempts && !open; ++attempt) {
      try {
        open = db.OpenEx(L"DSN=nadro_pos;", CDatabase::noOdbcDialog);
      } catch (const CDBException&) {
        open = false;
      }
      if (!open && attempt < attempts) {
        if (!g_bRunning) break;
        DbRetryPause();
      }
    }
    if (!open) {
      // Without the table the file templates (or, on SIGHUP, the versions
      // loaded before) stay in use; say so once instead of failing silently.
      if (logFailure) {
        LOG4CPLUS_WARN(g_Logger, "LoadSqlTemplates: cannot open DSN=nadro_pos after "
                                     << attempts << " attempts; table templates unchanged");
      }
      return false;
    }
    // The server sends the content of a row only when it is within the
    // bound: an oversized row is never fetched, however large it is.
    CRecordset rs(&db);
    rs.Open(CRecordset::forwardOnly,
            L"SELECT template_name, LENGTH(content) AS content_bytes, CASE WHEN LENGTH(content) <= " +
                std::to_wstring(kMaxTemplateFileBytes) + L" THEN content END AS content FROM print_templates");
    while (!rs.IsEOF()) {
      std::wstring name, bytes, content;
      rs.GetFieldValue(L"template_name", name);
      const bool isNull = rs.IsFieldNull(1);
      rs.GetFieldValue(L"content_bytes", bytes);
      rs.GetFieldValue(L"content", content);
      rs.MoveNext();
      const long long size = text::ToInt64(bytes);
      std::string why;
      if (isNull) {
        why = "no content";
      } else if (size < 0 || static_cast<unsigned long long>(size) > kMaxTemplateFileBytes) {
        why = "content of " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxTemplateFileBytes) +
              " bytes a template may have";
      }
      auto record = NewTemplate();
      record->fromSql = 1;
      if (why.empty()) LoadTemplateText(*record, content, &why);
      if (!why.empty()) {
        LOG4CPLUS_ERROR(g_Logger, "Ignore SQL Template: " << TV_W(name) << " (" << why << ")");
        continue;
      }
      Store(name, std::move(record));
      LOG4CPLUS_INFO(g_Logger, "Loaded SQL Template: " << TV_W(name));
    }
    rs.Close();
    db.Close();
  } catch (const CDBException& e) {
    LOG4CPLUS_ERROR(g_Logger, "LoadSqlTemplates: " << TV_W(e.m_strError) << " (" << TV_W(e.m_strStateNativeOrigin)
                                                   << ")");
  } catch (const std::exception& e) {
    LOG4CPLUS_ERROR(g_Logger, "LoadSqlTemplates: " << e.what());
  }
  return open;
}

void LoadFileTemplates() {
  const std::string folder = text::ToUtf8(kTemplateFolder);
  std::vector<std::wstring> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    LOG4CPLUS_WARN(g_Logger, "LoadFileTemplates: cannot read the folder " << folder << " in " << TV_W(g_strAppDir)
                                                                          << ": " << ec.message());
    return;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      LOG4CPLUS_ERROR(g_Logger, "LoadFileTemplates: listing " << folder << " stopped: " << ec.message());
      break;
    }
    const std::wstring name = text::FromUtf8(it->path().filename().string());
    // The pattern "*.tpl" of the original file search matched any case.
    if (name.size() > 4 && text::EqualsNoCase(std::wstring_view(name).substr(name.size() - 4), L".tpl"))
      files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  for (const std::wstring& file : files) {
    const std::wstring title = file.substr(0, file.size() - 4);
    if (Lookup(title)) continue;  // a table template wins
    auto record = NewTemplate();
    std::string why;
    if (!LoadTemplateFile(kTemplateFolder + file, *record, why)) {
      LOG4CPLUS_ERROR(g_Logger, "Ignore Template: " << TV_W(file) << " (" << why << ")");
      continue;
    }
    bool added = false;
    {
      std::unique_lock<std::shared_mutex> lock(g_templatesLock);
      added = g_Templates.emplace(title, std::move(record)).second;
    }
    if (added) LOG4CPLUS_INFO(g_Logger, "Loaded Template: " << TV_W(file));
  }
}

void On_TemplateModified(const std::wstring& path) {
  if (path.size() < 3 || path.compare(path.size() - 3, 3, L"tpl") != 0) return;
  LOG4CPLUS_INFO(g_Logger, "On_TemplateModified " << TV_W(path));
  const std::size_t slash = path.find_last_of(L'/');
  const std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (file.size() <= 4) return;  // ".tpl" or "tpl": no name
  const std::wstring name = file.substr(0, file.size() - 4);
  std::lock_guard<std::mutex> lock(g_csTemplates);
  if (std::find(g_TemplateChanges.begin(), g_TemplateChanges.end(), name) == g_TemplateChanges.end())
    g_TemplateChanges.push_back(name);
}

void ReloadTeamplates() {
  std::vector<std::wstring> names;
  {
    // Taken as a whole: a change noticed while the files are read is queued
    // for the next pass, so the newest version is always read last.
    std::lock_guard<std::mutex> lock(g_csTemplates);
    if (g_TemplateChanges.empty()) return;
    names.swap(g_TemplateChanges);
  }
  LOG4CPLUS_INFO(g_Logger, "ReloadTeamplates Begin");
  for (const std::wstring& name : names) {
    const TemplatePtr old = Lookup(name);
    if (old && old->fromSql) {
      LOG4CPLUS_INFO(g_Logger, "Template " << TV_W(name)
                                           << " comes from print_templates; the change of its file is ignored");
      continue;
    }
    auto record = NewTemplate();
    std::string why;
    if (!LoadTemplateFile(kTemplateFolder + name + L".tpl", *record, why)) {
      LOG4CPLUS_WARN(g_Logger, "Ignore Template: " << TV_W(name) << ".tpl (" << why << "); "
                                                   << (old ? "the loaded version stays" : "not loaded"));
      continue;
    }
    bool replaced = false;
    TemplatePtr previous;  // let go after the lock
    {
      std::unique_lock<std::shared_mutex> lock(g_templatesLock);
      TemplatePtr& slot = g_Templates[name];
      // The table may have been reloaded while the file was read.
      if (!slot || !slot->fromSql) {
        previous = std::exchange(slot, std::move(record));
        replaced = true;
      }
    }
    if (replaced) LOG4CPLUS_INFO(g_Logger, "Reload Template: " << TV_W(name));
  }
  LOG4CPLUS_INFO(g_Logger, "ReloadTeamplates End");
}

TemplatePtr FindTemplate(const std::wstring& name) { return Lookup(name); }

TemplatePtr ChooseTemplate(const JsonValue& task, std::wstring* name) {
  std::wstring t;
  int w = 0;
  bool kcms = false;
  if (const JsonValue* v = task.FindMember(L"template")) t = v->AsString();
  if (const JsonValue* v = task.FindMember(L"paper_width")) w = v->AsInt();
  kcms = task.HasMember(L"kcms");
  const std::wstring width = std::to_wstring(w);  // digits and '-' only, whatever the locale

  std::vector<std::wstring> candidates;
  if (kcms) candidates.push_back(t + L"_kc_" + width);
  candidates.push_back(t + L"_" + width);
  if (kcms && w == 80) candidates.push_back(t + L"_kc");
  candidates.push_back(t);

  std::shared_lock<std::shared_mutex> lock(g_templatesLock);
  for (const std::wstring& candidate : candidates) {
    auto it = g_Templates.find(candidate);
    if (it != g_Templates.end()) {
      if (name) *name = candidate;
      return it->second;
    }
  }
  return nullptr;
}

std::vector<std::wstring> TemplateNames() {
  std::shared_lock<std::shared_mutex> lock(g_templatesLock);
  std::vector<std::wstring> names;
  names.reserve(g_Templates.size());
  for (const auto& entry : g_Templates) names.push_back(entry.first);
  return names;
}

void ClearTemplatesForTest() {
  {
    std::unique_lock<std::shared_mutex> lock(g_templatesLock);
    g_Templates.clear();
  }
  std::lock_guard<std::mutex> lock(g_csTemplates);
  g_TemplateChanges.clear();
}

void PutTemplateForTest(const std::wstring& name, TemplatePtr record) {
  std::unique_lock<std::shared_mutex> lock(g_templatesLock);
  g_Templates[name] = std::move(record);
}

void SetTemplateDbPauseForTest(std::function<void(std::chrono::milliseconds)> pause) {
  std::lock_guard<std::mutex> lock(g_pauseLock);
  g_dbPauseForTest = std::move(pause);
}

}  // namespace tickspool
