// PLACEHOLDER: replaced by the inotify watcher.
#include "platform/DirWatcher.h"
DirWatcher::~DirWatcher() = default;
bool DirWatcher::Watch(const std::filesystem::path&, const std::wstring&, Handler) { return false; }
void DirWatcher::Stop() {}
bool DirWatcher::Matches(const std::wstring&, const std::wstring&) { return false; }
void DirWatcher::Loop() {}
