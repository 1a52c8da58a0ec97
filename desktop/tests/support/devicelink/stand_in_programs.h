// Stand-in programs for tests: small shell scripts in a temporary directory
// that is put in front of (or in place of) PATH, so that the code under test
// finds and runs them the real way.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quorl::devicelink::testing {

class StandInDirectory {
 public:
  StandInDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devicelink-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~StandInDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StandInDirectory(const StandInDirectory&) = delete;
  StandInDirectory& operator=(const StandInDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `name` as a /bin/sh script with `body`; executable unless told.
  void add(const std::string& name, const std::string& body, bool executable = true) const {
    const auto file = path_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
  }

 private:
  std::filesystem::path path_;
};

// Sets PATH for its lifetime. Only while no other thread of the test runs.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    if (const char* old = std::getenv("PATH")) previous_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (previous_) {
      ::setenv("PATH", previous_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

  // `directory` in front of the current PATH.
  static std::string in_front(const std::filesystem::path& directory) {
    const char* current = std::getenv("PATH");
    return directory.string() + ":" + (current ? current : "/usr/bin:/bin");
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace quorl::devicelink::testing
