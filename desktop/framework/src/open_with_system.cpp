/*
 * Hands an address to the desktop's xdg-open as a child process and blocks until that child ends,
 * turning each way this can go wrong into an error text.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <fmt/format.h>

#include "framework/error.h"
#include "framework/opener.h"

extern char** environ;

namespace framework {

std::expected<void, std::string> open_with_system(std::string_view url) {
  std::string address(url);
  // Straight to the program, found on PATH; no shell ever sees the address.
  char program[] = "xdg-open";
  char* argv[] = {program, address.data(), nullptr};
  pid_t child = 0;
  if (int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environ); error != 0)
    return std::unexpected(fmt::format("cannot start xdg-open: {}", os_error_text(error)));
  int status = 0;
  // A signal handler can interrupt the wait with EINTR, so it is retried; returning then would
  // leave the child unreaped and its outcome unknown.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return std::unexpected(fmt::format("cannot wait for xdg-open: {}", os_error_text(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return std::unexpected(fmt::format("xdg-open failed with exit code {}", WEXITSTATUS(status)));
  return std::unexpected(fmt::format("xdg-open ended by signal {}", WTERMSIG(status)));
}

}  // namespace framework
