// Test support on POSIX: whole-file reads and writes and directory listings.
#pragma once

#include <string>
#include <vector>

namespace mirvo_test {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);
void RemoveTree(const std::string& path);

}  // namespace mirvo_test
