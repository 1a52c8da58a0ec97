// devicelink_driver <server> [<web>]
//
// Runs the shell on the headless backend with its own hooks and, as the page
// of the window `main`, invokes `start_device_link` with {server, web}; then
// prints "token: <token>" (exit 0) or "error: <text>" (exit 1) on a line of
// its own. The end-to-end tests put a stand-in xdg-open on PATH and play the
// browser.
#include <chrono>
#include <cstdio>
#include <string>

#include "../../integration/shell_test_app.h"
#include "framework/json.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <server> [<web>]\n", argv[0]);
    return 2;
  }
  framework::Json args = {{"server", argv[1]}};
  if (argc == 3) args["web"] = argv[2];

  auto app = quorl::testing::start_shell_app(framework::Builder());
  // Longer than the run's own wait for approval, so that the run ends first.
  const auto result = app->invoke("main", "start_device_link", args, std::nullopt, std::chrono::seconds(240));
  if (result) {
    std::printf("token: %s\n", result->get<std::string>().c_str());
  } else {
    std::printf("error: %s\n", result.error().c_str());
  }
  std::fflush(stdout);
  return result ? 0 : 1;
}
