// Stand-in programs for tests: small shell scripts in a temporary directory
// that is put in front of (or in place of) PATH, so that the code under test
// finds and runs them the real way.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../../integration/framework_test_app.h"

namespace quorl::devicelink::testing {

using framework::testing::TempDir;

// Writes `directory`/`name` as a /bin/sh script with `body`; executable
// unless told otherwise.
inline void add_program(const std::filesystem::path& directory, const std::string& name,
                        const std::string& body, bool executable = true) {
  const auto file = directory / name;
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  ::chmod(file.c_str(), executable ? 0755 : 0644);
}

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
