/*
 * Runs one browser sign-in from start to finish: makes the PKCE values, binds the listener, opens
 * the approval page, waits for a code and trades it for a session token. The order matters: the
 * port must be bound before the redirect address can go into the link, and the socket already
 * listens when the browser opens, so an early callback waits in its queue. The wait loop compares
 * the state sent in the link with the one that comes back. A step that fails ends the run with its
 * error text.
 */
#include "devicelink/device_link.h"

#include <thread>

#include "devicelink/answer_page.h"
#include "devicelink/callback_query.h"
#include "devicelink/device_name.h"
#include "devicelink/link_addresses.h"
#include "devicelink/loopback_listener.h"
#include "devicelink/pkce.h"
#include "devicelink/query_param.h"
#include "devicelink/token_exchange.h"
#include "framework/opener.h"

namespace quorl::devicelink {
namespace {

constexpr auto kAcceptPause = std::chrono::milliseconds(150);

// Waits for the browser to come back with the run's state and a code (the
// code, an empty one included) or an error. Every connection is answered and
// closed before the next is accepted; the deadline is tested between them.
std::expected<std::string, std::string> wait_for_code(LoopbackListener& listener, const std::string& state,
                                                      std::chrono::steady_clock::time_point deadline,
                                                      const DeviceLinkSettings& settings) {
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected("timed out waiting for approval");
    }
    auto accepted = listener.accept();
    if (!accepted) return std::unexpected(accepted.error());
    if (!*accepted) {
      // The listener is non-blocking, so without this pause the loop would spin. The deadline is
      // tested again only after it.
      std::this_thread::sleep_for(kAcceptPause);
      continue;
    }
    Connection connection = std::move(**accepted);

    const auto query = read_callback_query(connection, settings.request_line_timeout);
    // A request without a query, such as a browser's own fetch of /favicon.ico, ends here and
    // leaves the run waiting.
    if (!query) {
      write_page(std::move(connection), "quorl", "That request made no sense.");
      continue;
    }
    // Tested before error and code, so a request without this run's state can neither end the run
    // nor supply a code. A missing state is nullopt, which equals no string.
    if (query_param(*query, "state") != state) {
      write_page(std::move(connection), "quorl", "That link did not come from this app.");
      continue;
    }
    // Looked at before the code: a callback that carries both counts as refused.
    if (const auto error = query_param(*query, "error")) {
      write_page(std::move(connection), "Not linked", "You can close this tab.");
      return std::unexpected("link refused: " + *error);
    }
    auto code = query_param(*query, "code");
    if (!code) {
      write_page(std::move(connection), "quorl", "No code came back.");
      continue;
    }
    write_page(std::move(connection), "Linked", "You can close this tab and go back to Quorl.");
    return std::move(*code);
  }
}

}  // namespace

std::expected<std::string, std::string> start_device_link(const framework::AppHandle& /*app*/,
                                                          std::string server,
                                                          std::optional<std::string> web) {
  return run_device_link(server, web, DeviceLinkSettings{});
}

std::expected<std::string, std::string> run_device_link(const std::string& server,
                                                        const std::optional<std::string>& web,
                                                        const DeviceLinkSettings& settings) {
  const Pkce pkce = make_pkce();
  // The listener lives until this function returns, however it returns.
  auto listener = LoopbackListener::bind();
  if (!listener) return std::unexpected(listener.error());
  const auto port = listener->port();
  if (!port) return std::unexpected(port.error());
  const std::string redirect_uri = redirect_uri_for(*port);
  const std::string url = link_url(web.value_or(server), read_device_name(), redirect_uri, pkce);

  if (auto opened = framework::open_with_system(url); !opened) {
    return std::unexpected(opened.error());
  }
  // The clock starts after the system handler has been called, so the time that call takes is not
  // charged to the approval time-out.
  const auto deadline = std::chrono::steady_clock::now() + settings.approval_timeout;
  // In blocking mode accept() could wait for ever and the deadline would not be tested.
  if (auto nonblocking = listener->set_nonblocking(); !nonblocking) {
    return std::unexpected(nonblocking.error());
  }
  auto code = wait_for_code(*listener, pkce.state, deadline, settings);
  if (!code) return std::unexpected(code.error());
  // The code goes to `server` even when the approval page came from `web`, together with the same
  // redirect address that stood in the link.
  return exchange_code(server, {std::move(*code), pkce.code_verifier, redirect_uri});
}

}  // namespace quorl::devicelink
