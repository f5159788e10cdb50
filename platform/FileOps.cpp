/*
 * Writes, moves and reads files so that a reader sees a whole file or none. Both writers fill a
 * temporary file in the target's folder, flush it, rename it and then sync the folder; ReplaceFile
 * overwrites the old name, while WriteFileNoReplace goes through MoveNoReplace and refuses an
 * existing one. Failures come back as text built from errno, which has to be read before any
 * cleanup call changes it.
 */
#include "platform/FileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace fileops {

namespace {

std::string Errno(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// A write may take fewer bytes than offered: if 4 of 10 go out, the next call offers the other 6.
// On false, errno still holds the cause for the caller.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReplaceFile(const fs::path& file, const std::string& bytes, std::string& error) {
  std::string path = file.string();
  // Write through a symbolic link to its target rather than replacing the link.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  struct stat old {};
  bool hadOld = ::stat(path.c_str(), &old) == 0;

  // Process id and counter keep names apart between processes and threads. O_EXCL refuses a name
  // left by an earlier run, and only that case is tried again, up to 100 times.
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = Errno("cannot create", tmp, errno);
    return false;
  }
  auto fail = [&](const std::string& what) {
    // Must come first, since close and unlink can overwrite errno.
    error = Errno(what, tmp, errno);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  if (hadOld) {
    // The mask keeps the permission bits and drops the file type: 0100640 gives 0640. Unlike the
    // mode given to open, this one is not cut by the umask.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail("cannot set the mode of");
    // Only root can give the file away; anyone else keeps the file as theirs.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return fail("cannot set the owner of");
  }
  if (!WriteAll(fd, bytes)) return fail("cannot write");
  // Before the rename, or a power cut could leave the final name on unfinished data.
  if (::fsync(fd) != 0) return fail("cannot flush");
  int rc = ::close(fd);
  // Cleared before rc is checked, so that fail does not close the descriptor a second time.
  fd = -1;
  if (rc != 0) return fail("cannot close");
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself must reach the disk too.
  const std::string::size_type slash = path.rfind('/');
  // "/etc/a.conf" syncs "/etc", "/a.conf" syncs "/", and a bare "a.conf" syncs ".".
  SyncFolder(slash == std::string::npos ? fs::path(".") : fs::path(slash == 0 ? "/" : path.substr(0, slash)));
  return true;
}

bool SyncFolder(const fs::path& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder.string();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL means that the file system cannot sync a folder, which counts as success.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

bool MoveNoReplace(const fs::path& from, const fs::path& to, std::string& errorText) {
  const std::string src = from.string(), dst = to.string();
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // No RENAME_NOREPLACE on this file system: a hard link fails on an
    // existing name just the same.
    if (::link(src.c_str(), dst.c_str()) == 0) {
      // Both names exist for a moment between link and unlink. If the old one cannot be removed,
      // the new one is taken away again, so the file stays where it was.
      if (::unlink(src.c_str()) == 0) return true;
      err = errno;
      ::unlink(dst.c_str());
    } else {
      err = errno;
    }
  }
  errorText = "cannot move " + src + " to " + dst + ": " + std::strerror(err);
  return false;
}

bool WriteFileNoReplace(const fs::path& finalPath, const std::string& bytes, std::string& errorText) {
  // "jobs/a.pf" is written as "jobs/.a.pf.tmp". The same folder keeps the rename within one file
  // system, and O_TRUNC reuses a leftover from an interrupted run.
  const fs::path tempPath = finalPath.parent_path() / ("." + finalPath.filename().string() + ".tmp");
  const std::string temp = tempPath.string();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) {
    errorText = Errno("cannot create", temp, errno);
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is treated as an I/O error, since retrying it could loop forever.
    if (n <= 0) {
      errorText = Errno("cannot write", temp, n < 0 ? errno : EIO);
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // On disk before anyone is told that it exists.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
    errorText = Errno("cannot sync", temp, errno);
    ok = false;
  }
  // Closes in either case, but an earlier error keeps its text.
  if (::close(fd) != 0 && ok) {
    errorText = Errno("cannot close", temp, errno);
    ok = false;
  }
  if (ok) {
    std::string moveError;
    if (!MoveNoReplace(tempPath, finalPath, moveError)) {
      errorText = moveError;
      ok = false;
    }
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(finalPath.parent_path());
  return true;
}

ReadResult ReadRegularFile(const fs::path& path, std::size_t maxBytes) {
  ReadResult r;
  const std::string p = path.string();
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. O_NOFOLLOW makes a symbolic
  // link fail with ELOOP, reported as notRegular.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    r.missing = err == ENOENT;
    r.notRegular = err == ELOOP;
    r.errorText = Errno("cannot open", p, err);
    return r;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the type and size checked belong to the very
  // file that is read.
  if (::fstat(fd, &st) != 0) {
    r.errorText = Errno("cannot stat", p, errno);
    ::close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.notRegular = true;
    r.errorText = p + " is not a regular file";
    ::close(fd);
    return r;
  }
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    r.tooLarge = true;
    r.errorText = p + " has " + std::to_string(st.st_size) + " bytes, more than " + std::to_string(maxBytes);
    ::close(fd);
    return r;
  }
  r.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < r.bytes.size()) {
    ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.errorText = Errno("cannot read", p, errno);
      ::close(fd);
      return r;
    }
    if (n == 0) break;  // shrank while we read
    got += static_cast<std::size_t>(n);
  }
  // If 100 bytes were expected and the file ended after 60, the result is those 60 and still ok.
  r.bytes.resize(got);
  // A file that grew meanwhile: read no further than the bound.
  ::close(fd);
  r.ok = true;
  return r;
}

}  // namespace fileops
