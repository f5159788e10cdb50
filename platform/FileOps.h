// File operations that keep a task safe on disk.
//
// A task is always somewhere on disk: every move is a rename that never
// replaces a file, and a new file is written under a hidden temporary name,
// synced, renamed into place and its folder synced, so that a power cut leaves
// either no file or the whole file, never half of one.
#pragma once

#include <filesystem>
#include <string>

namespace fileops {

// Writes bytes to `finalPath` through ".<name>.tmp" in the same folder, with
// fsync of the file, a rename that never replaces an existing file, and fsync
// of the folder. False, with errorText saying why, on failure; nothing is left
// behind then (an existing file of the final name is untouched).
bool WriteFileNoReplace(const std::filesystem::path& finalPath, const std::string& bytes, std::string& errorText);

// Renames `from` to `to` unless `to` exists (renameat2 RENAME_NOREPLACE; on a
// file system without it, link + unlink). False with errorText on failure;
// `from` is then where it was.
bool MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& errorText);

// Replaces the file at `path` with `bytes`: a new file beside it, synced,
// renamed over the old one, and the folder synced. A symbolic link is written
// through to its target; the old file's mode and owner carry over. False,
// with errorText saying why, on failure; the old file is then untouched.
bool ReplaceFile(const std::filesystem::path& path, const std::string& bytes, std::string& errorText);

// fsync of a folder, so that a rename or a new name in it is on disk.
bool SyncFolder(const std::filesystem::path& folder);

// Reads a regular file without following a symbolic link (O_NOFOLLOW) and
// without blocking on a FIFO or device. At most maxBytes are read; a larger
// file, a link, or anything but a regular file fails with errorText and
// `tooLarge`/`notRegular` telling which.
struct ReadResult {
  bool ok = false;
  bool tooLarge = false;
  bool notRegular = false;  // symbolic link, FIFO, device, folder
  bool missing = false;
  std::string bytes;
  std::string errorText;
};
ReadResult ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace fileops
