// A stand-in for the system's handler of addresses (xdg-open), put first on
// PATH for the life of the object: it records each address it is given, one
// per line, and exits with the given status.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorl::testing {

class RecordingOpener {
 public:
  explicit RecordingOpener(int exit_status) {
    dir_ = std::filesystem::temp_directory_path() /
           ("shell-opener-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "opened").string()
                                     << "'\nexit " << exit_status << "\n";
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;
  ~RecordingOpener() {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "opened");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

}  // namespace quorl::testing
