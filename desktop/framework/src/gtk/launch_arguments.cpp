/*
 * Rebuilds the argument list from the kernel's NUL-separated record and falls back to the program
 * name, so that argv[0] exists before later code steps past it.
 */
#include "gtk/launch_arguments.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace framework::gtk {
namespace {

std::vector<std::string> read_command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  std::string::size_type start = 0;
  // Each argument ends in a NUL: "app", NUL, "--x", NUL gives two entries. Two NULs in a row keep
  // an empty argument, and a last piece without a NUL still counts.
  while (start < bytes.size()) {
    auto end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    argv.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return argv;
}

}  // namespace

LaunchArguments launch_arguments(const std::string& program_name) {
  LaunchArguments result;
  result.argv = read_command_line();
  if (result.argv.empty()) result.argv.push_back(program_name);
#ifdef FRAMEWORK_TEST_BUILD
  constexpr const char* kAutomationSwitch = "--automation";
  auto first_option = std::next(result.argv.begin());
  auto removed = std::remove(first_option, result.argv.end(), kAutomationSwitch);
  result.automation = removed != result.argv.end();
  result.argv.erase(removed, result.argv.end());
#endif
  return result;
}

}  // namespace framework::gtk
