// A device-link run under test: stand-in `xdg-open` and `hostname` programs on
// PATH, the run on a thread of its own, and the link it opened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/query_param.h"
#include "loopback_client.h"
#include "stand_in_programs.h"

namespace quorl::devicelink::testing {

using namespace std::chrono_literals;

// The values a browser would take from the link URL.
struct OpenedLink {
  std::string url;
  std::string state;
  std::string code_challenge;
  std::string redirect_uri;
  std::uint16_t port = 0;
};

inline OpenedLink parse_link(const std::string& url) {
  const std::string query = url.substr(url.find('?') + 1);
  OpenedLink link{url, query_param(query, "state").value_or(""),
                  query_param(query, "code_challenge").value_or(""),
                  query_param(query, "redirect_uri").value_or(""), 0};
  const auto colon = link.redirect_uri.rfind(':');
  if (colon != std::string::npos) {
    link.port = static_cast<std::uint16_t>(std::stoi(link.redirect_uri.substr(colon + 1)));
  }
  return link;
}

class DeviceLinkFlow : public ::testing::Test {
 protected:
  using Result = std::expected<std::string, std::string>;

  DeviceLinkFlow() {
    add_program(programs_.path(), "xdg-open", "printf '%s\\n' \"$1\" >> '" + opened_file().string() + "'");
    add_program(programs_.path(), "hostname", "printf 'box\\n'");
  }

  std::filesystem::path opened_file() const { return programs_.path() / "opened"; }

  // Starts a run on a thread of its own; PATH stays as the fixture set it.
  std::future<Result> start(std::string server, std::optional<std::string> web = std::nullopt,
                            DeviceLinkSettings settings = quick_settings()) {
    return std::async(std::launch::async, [=] { return run_device_link(server, web, settings); });
  }

  static DeviceLinkSettings quick_settings() {
    DeviceLinkSettings settings;
    settings.approval_timeout = 60s;  // only a safety net: every test ends the wait itself
    settings.request_line_timeout = 300ms;
    return settings;
  }

  // The `index`-th address that the runs handed to xdg-open.
  std::optional<OpenedLink> wait_for_link(std::size_t index = 0) const {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms)) {
      std::ifstream file(opened_file());
      std::vector<std::string> lines;
      for (std::string line; std::getline(file, line);) lines.push_back(line);
      if (lines.size() > index) return parse_link(lines[index]);
    }
    return std::nullopt;
  }

  static Result finish(std::future<Result>& run) {
    if (run.wait_for(30s) != std::future_status::ready) return std::unexpected("run did not end");
    return run.get();
  }

  // Plays the approving browser: the right state and `code`.
  static std::optional<std::string> approve(const OpenedLink& link, const std::string& code = "c0de") {
    return ask_listener(
        link.port, "GET /cb?code=" + code + "&state=" + link.state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  TempDir programs_;
  ScopedPath path_{ScopedPath::in_front(programs_.path())};
};

}  // namespace quorl::devicelink::testing
