// Profile (ini) files: the settings files of both programs.
//
// Read afresh on every call (no cache), sections and keys compare without
// regard to ASCII case, values are trimmed and a matching pair of quotes
// around a value is removed; lines that begin with ';' or '#' are comments.
// Files are UTF-8 (a UTF-8 or UTF-16LE byte-order mark is honoured on reading
// and kept on writing). Writes go through a temporary file, fsync and a
// rename that keeps the file's mode, so a power cut leaves the old file or the
// new one, never half.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Returns at most bufferSize - 1 characters of the value, or of def when the
// key (or the file) is missing, as a fixed buffer of that size would.
std::wstring GetPrivateProfileString(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& def, const std::wstring& file,
                                     size_t bufferSize = 256);

// The value of a key as GetPrivateProfileString gives it (trimmed, a pair of
// quotes removed, not cut to a buffer), or nullopt when the key, its section or
// the file is missing. For readers that must tell a missing key from an empty one.
std::optional<std::wstring> ReadPrivateProfileValue(const std::wstring& section, const std::wstring& key,
                                                    const std::wstring& file);

// The value's leading decimal number (with sign); def when the key is
// missing or its value is empty (as Windows does); 0 when the value holds no
// number.
int GetPrivateProfileInt(const std::wstring& section, const std::wstring& key, int def,
                         const std::wstring& file);

// Sets a key (creating the section and the file as needed); a value of
// nullopt removes the key. Returns false, and logs at ERROR, when the file
// cannot be written; the old file is then left as it was.
bool WritePrivateProfileString(const std::wstring& section, const std::wstring& key,
                               const std::optional<std::wstring>& value, const std::wstring& file);

// Every key=value line of a section, in file order (keys as written).
std::vector<std::pair<std::wstring, std::wstring>> GetPrivateProfileSection(const std::wstring& section,
                                                                            const std::wstring& file);
