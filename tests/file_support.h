// Reading, writing and listing files in the text-file tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace progonka::testing {

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The names in a directory.
inline std::set<std::string> entriesOf(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A new empty directory under the system's temporary one, its name
// `prefix` and a random part: test programs of several builds that run side
// by side never share one.
inline std::filesystem::path freshDirectory(const std::string& prefix) {
  std::random_device random;
  for (;;) {
    auto path = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(path)) {
      return path;
    }
  }
}

}  // namespace progonka::testing
