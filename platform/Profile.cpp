#include "platform/Profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/FileOps.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16LeBom };

// A file as lines, with what is needed to write it back the way it was.
struct IniFile {
  bool exists = false;
  Encoding encoding = Encoding::Utf8;
  // Parse takes this from the first line end alone, and Encode uses it for every line, so a file
  // with mixed line ends becomes uniform when it is written.
  std::wstring newline = L"\n";
  // False only for content that stops without a line feed; Encode then leaves the last line open
  // as well.
  bool endsWithNewline = true;
  std::vector<std::wstring> lines;
};

log4cplus::Logger ProfileLogger() {
  logging::Initialize();
  return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos"));
}

std::string NativePath(const std::wstring& file) { return text::ToUtf8(file); }

std::string ErrnoText(int err) { return std::strerror(err); }

// Reads the whole file. false with errno set when it exists but cannot be read.
bool ReadBytes(const std::string& path, std::string& bytes, bool& exists) {
  exists = false;
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file or folder counts as success with exists false and no bytes, which lets a write
  // create the file. Any other error is a real failure.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  exists = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, and the callers log the cause of the failed read from it.
      int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

IniFile Parse(const std::string& bytes, bool exists) {
  IniFile f;
  f.exists = exists;
  std::wstring content;
  // The mark is cut off before decoding. Left in, it would become part of the first line and hide
  // a section header there.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    f.encoding = Encoding::Utf8Bom;
    content = text::FromUtf8(std::string_view(bytes).substr(3));
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    f.encoding = Encoding::Utf16LeBom;
    content = text::FromUtf16Le(std::string_view(bytes).substr(2));
  } else {
    content = text::FromUtf8(bytes);
  }
  size_t firstLf = content.find(L'\n');
  // For "a=1\r\nb=2" the first line feed is at index 4 and a carriage return at index 3, so the
  // file counts as CRLF.
  if (firstLf != std::wstring::npos && firstLf > 0 && content[firstLf - 1] == L'\r') f.newline = L"\r\n";
  f.endsWithNewline = content.empty() || content.back() == L'\n';
  size_t start = 0;
  // A final line feed does not produce an extra empty line: "a\n\nb\n" gives the three lines "a",
  // "" and "b".
  while (start < content.size()) {
    size_t end = content.find(L'\n', start);
    if (end == std::wstring::npos) end = content.size();
    std::wstring line = content.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    f.lines.push_back(std::move(line));
    start = end + 1;
  }
  return f;
}

IniFile Load(const std::wstring& file) {
  std::string bytes;
  bool exists = false;
  if (!ReadBytes(NativePath(file), bytes, exists)) {
    // An unreadable file reads as a missing one; say so, since nothing else will.
    LOG4CPLUS_WARN(ProfileLogger(), "cannot read " << TV_W(file) << ": " << ErrnoText(errno));
    // An IniFile without lines makes lookups find nothing, so callers fall back to their defaults.
    return IniFile{};
  }
  return Parse(bytes, exists);
}

bool IsComment(const std::wstring& trimmed) { return !trimmed.empty() && (trimmed[0] == L';' || trimmed[0] == L'#'); }

// The name of a section header line, or nullopt when the line is no header.
std::optional<std::wstring> SectionName(const std::wstring& trimmed) {
  if (trimmed.empty() || trimmed[0] != L'[') return std::nullopt;
  // The last bracket closes the name, so text after it is ignored: "[ POS ] ; till" yields "POS".
  // A header without a closing bracket is no header, and the lines below it stay in the section
  // before.
  size_t close = trimmed.rfind(L']');
  if (close == std::wstring::npos || close == 0) return std::nullopt;
  return text::Trim(std::wstring_view(trimmed).substr(1, close - 1));
}

// Splits a key line; false for lines that are not key=value.
bool SplitKey(const std::wstring& trimmed, std::wstring& key, std::wstring& value) {
  if (trimmed.empty() || IsComment(trimmed) || trimmed[0] == L'[') return false;
  size_t eq = trimmed.find(L'=');
  if (eq == std::wstring::npos) return false;
  key = text::Trim(std::wstring_view(trimmed).substr(0, eq));
  value = text::Trim(std::wstring_view(trimmed).substr(eq + 1));
  // One pair of quotes is removed, after trimming, so blanks inside the quotes survive: a value
  // written as " x " in quotes keeps its three characters. A single quote character alone is kept,
  // because a pair needs at least two.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  // A line such as "=5" has no name and is not a key line.
  return !key.empty();
}

// Calls fn(lineIndex, key, value) for each key line of every section named
// `section`, in file order, until fn returns true.
template <typename Fn>
void ForEachKey(const IniFile& f, const std::wstring& section, Fn fn) {
  bool inSection = false;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    std::wstring trimmed = text::Trim(f.lines[i]);
    if (auto name = SectionName(trimmed)) {
      // Each header switches the state on or off, so a section that appears twice is visited in
      // both places. The header name comes trimmed, so callers must pass the section name trimmed
      // too.
      inSection = text::EqualsNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    std::wstring key, value;
    if (SplitKey(trimmed, key, value) && fn(i, key, value)) return;
  }
}

std::string Encode(const IniFile& f) {
  std::wstring content;
  for (size_t i = 0; i < f.lines.size(); ++i) {
    content += f.lines[i];
    // Every line but the last gets a line end; the last gets one only if the file ended with one.
    if (i + 1 < f.lines.size() || f.endsWithNewline) content += f.newline;
  }
  switch (f.encoding) {
    case Encoding::Utf8Bom:
      return "\xEF\xBB\xBF" + text::ToUtf8(content);
    case Encoding::Utf16LeBom:
      return "\xFF\xFE" + text::ToUtf16Le(content);
    case Encoding::Utf8:
      break;
  }
  return text::ToUtf8(content);
}

bool HasLineBreak(const std::wstring& s) { return s.find_first_of(L"\r\n") != std::wstring::npos; }

// Names and values that would break the file's line structure are refused
// rather than written: they would add or hide other keys.
const char* InvalidWrite(const std::wstring& section, const std::wstring& key, const std::optional<std::wstring>& value) {
  std::wstring k = text::Trim(key);
  if (text::Trim(section).empty() || HasLineBreak(section) || section.find(L']') != std::wstring::npos)
    return "invalid section name";
  // Each refused form would read back as something else. Key "a=b" with value "1" would be written
  // as "a=b=1" and read as key "a" with value "b=1"; a leading bracket or comment sign would make
  // the line a header or a comment.
  if (k.empty() || HasLineBreak(key) || key.find(L'=') != std::wstring::npos || k[0] == L'[' || IsComment(k))
    return "invalid key name";
  if (value && HasLineBreak(*value)) return "value holds a line break";
  return nullptr;
}

// One lock serves all files and orders the threads of this process only. Without it, two writers
// could read the same old content and the later rename would drop the earlier change.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::wstring> ReadPrivateProfileValue(const std::wstring& section, const std::wstring& key,
                                                    const std::wstring& file) {
  IniFile f = Load(file);
  std::optional<std::wstring> result;
  std::wstring wanted = text::Trim(key);
  ForEachKey(f, text::Trim(section), [&](size_t, const std::wstring& k, const std::wstring& v) {
    // Returning false moves on to the next key line and true stops, so the first match in file
    // order wins, even across repeated sections.
    if (!text::EqualsNoCase(k, wanted)) return false;
    result = v;
    return true;
  });
  return result;
}

std::wstring GetPrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                                     const std::wstring& file, size_t bufferSize) {
  // The size is unsigned, so subtracting 1 from 0 below would wrap round to a huge limit.
  if (bufferSize == 0) return std::wstring();
  std::wstring value = ReadPrivateProfileValue(section, key, file).value_or(def);
  // With the default size of 256, a value of 300 characters is cut to 255. A default passed in by
  // the caller is cut the same way.
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

int GetPrivateProfileInt(const std::wstring& section, const std::wstring& key, int def, const std::wstring& file) {
  std::optional<std::wstring> value = ReadPrivateProfileValue(section, key, file);
  if (!value || value->empty()) return def;
  return text::ToInt(*value);
}

bool WritePrivateProfileString(const std::wstring& section, const std::wstring& key,
                               const std::optional<std::wstring>& value, const std::wstring& file) {
  if (const char* problem = InvalidWrite(section, key, value)) {
    LOG4CPLUS_ERROR(ProfileLogger(), "cannot write [" << TV_W(section) << "] " << TV_W(key) << " to " << TV_W(file)
                                                      << ": " << problem);
    return false;
  }
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string bytes;
  bool exists = false;
  if (!ReadBytes(NativePath(file), bytes, exists)) {
    // Writing now would lose every other key of the file.
    LOG4CPLUS_ERROR(ProfileLogger(), "cannot write [" << TV_W(section) << "] " << TV_W(key) << " to " << TV_W(file)
                                                      << ": cannot read it: " << ErrnoText(errno));
    return false;
  }
  IniFile f = Parse(bytes, exists);
  const std::wstring sec = text::Trim(section);
  const std::wstring wanted = text::Trim(key);

  std::optional<size_t> keyLine;
  std::wstring keyAsWritten;
  ForEachKey(f, sec, [&](size_t i, const std::wstring& k, const std::wstring&) {
    if (!text::EqualsNoCase(k, wanted)) return false;
    keyLine = i;
    keyAsWritten = k;
    return true;
  });

  if (!value) {
    if (!keyLine) return true;  // nothing to remove
    f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(*keyLine));
  } else if (keyLine) {
    std::wstring newLine = keyAsWritten + L"=" + *value;
    if (f.lines[*keyLine] == newLine) return true;
    f.lines[*keyLine] = newLine;
  } else {
    // After the last key of the first section of that name, or a new section at the end.
    std::optional<size_t> header, lastInSection;
    bool inFirst = false;
    for (size_t i = 0; i < f.lines.size(); ++i) {
      std::wstring trimmed = text::Trim(f.lines[i]);
      if (auto name = SectionName(trimmed)) {
        if (inFirst) break;
        if (!header && text::EqualsNoCase(*name, sec)) {
          header = i;
          lastInSection = i;
          inFirst = true;
        }
        continue;
      }
      if (inFirst && !trimmed.empty()) lastInSection = i;
    }
    std::wstring newLine = wanted + L"=" + *value;
    if (lastInSection) {
      f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(*lastInSection + 1), newLine);
    } else {
      if (!f.lines.empty() && !f.lines.back().empty()) f.lines.push_back(L"");
      f.lines.push_back(L"[" + sec + L"]");
      f.lines.push_back(newLine);
    }
    // The old last line, if it lacked its line end, is no longer last.
    if (!lastInSection || *lastInSection + 2 >= f.lines.size()) f.endsWithNewline = true;
  }

  std::string error;
  if (!fileops::ReplaceFile(NativePath(file), Encode(f), error)) {
    LOG4CPLUS_ERROR(ProfileLogger(), "cannot write [" << TV_W(section) << "] " << TV_W(key) << " to " << TV_W(file)
                                                      << ": " << error);
    return false;
  }
  return true;
}

std::vector<std::pair<std::wstring, std::wstring>> GetPrivateProfileSection(const std::wstring& section,
                                                                            const std::wstring& file) {
  IniFile f = Load(file);
  std::vector<std::pair<std::wstring, std::wstring>> result;
  ForEachKey(f, text::Trim(section), [&](size_t, const std::wstring& k, const std::wstring& v) {
    result.emplace_back(k, v);
    // False keeps the walk going, so repeated keys are all listed.
    return false;
  });
  return result;
}
