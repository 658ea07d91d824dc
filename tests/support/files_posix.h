// Test support on POSIX: whole-file reads and writes and directory listings.
#pragma once

#include <string>
#include <vector>

namespace mirvo_test {

// What a store directory holds after an update: the file and its lock file.
inline const std::vector<std::string> kStoreFiles = {
    "HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);
void RemoveTree(const std::string& path);
// Makes a new, empty folder named `prefix` and six random characters in
// $TMPDIR (when that is an absolute path) or /tmp; empty on failure.
std::string MakeTempDir(const std::string& prefix);
// The same in the folder `parent`.
std::string MakeTempDirAt(const std::string& parent, const std::string& prefix);

}  // namespace mirvo_test
