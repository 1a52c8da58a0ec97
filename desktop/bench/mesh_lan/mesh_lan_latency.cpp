// mesh_lan_latency ROLE ...: one side of a latency run between two hosts of a
// simulated LAN (mesh_lan_bench.py starts both). Each round the sender sends
// one message stamped with the monotonic clock (which every namespace of the
// machine shares) and waits for the echo's answer; the echo notes how long the
// message took to arrive and answers. The echo prints the figures as JSON.
//
//   mesh-echo N          nearby mode: mesh_send on the sender to mesh:msg here
//   mesh-send N
//   tcp-echo PORT N      the same rounds as plain lines on one TCP connection
//   tcp-send HOST PORT N
//   hops N               no network: the framework's hand-offs on the nearby
//                        path alone, one-way times of a page command reaching
//                        the main thread (half a round trip of mesh_peers) and
//                        of an event emitted on another thread reaching the page
#include <netinet/tcp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.h"
#include "integration/shell_test_app.h"
#include "mesh/link_reader.h"
#include "mesh/socket.h"
#include "support/mesh_node/monotonic_ns.h"
#include "support/netns/netns_guard.h"

namespace {

using framework::Json;
using namespace std::chrono_literals;

int fail(const std::string& what) {
  std::fprintf(stderr, "mesh_lan_latency: %s\n", what.c_str());
  return 1;
}

Json summary(std::vector<std::int64_t> latencies) {
  std::ranges::sort(latencies);
  auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))] / 1000.0;
  };
  return {{"count", latencies.size()}, {"median_us", at(0.5)}, {"p99_us", at(0.99)}};
}

void report(std::vector<std::int64_t> latencies) {
  std::printf("%s\n", summary(std::move(latencies)).dump().c_str());
}

// The next `event` delivered to the page, waiting at most 10 s.
std::optional<framework::headless::Delivery> next_of(framework::headless::TestApp& app,
                                                     std::string_view event) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto delivery = app.next_event(100ms);
    if (delivery && delivery->event == event) return delivery;
  }
  return std::nullopt;
}

int run_mesh(bool echo, int rounds) {
  auto app = quorl::testing::start_shell_app(framework::Builder{});
  auto invoke = [&](const char* command, Json args) { return app->invoke("main", command, std::move(args)); };
  auto say = [&](std::string body) {
    return invoke("mesh_send", {{"chan", "bench"}, {"body", std::move(body)}, {"kind", ""}, {"replyTo", ""}});
  };
  if (!invoke("mesh_start", {{"nick", echo ? "echo" : "send"}})) return fail("mesh_start failed");
  for (;;) {
    auto peers = next_of(*app, "mesh:peers");
    if (!peers) return fail("the other side was not linked");
    if (peers->payload.size() == 1) break;
  }
  std::vector<std::int64_t> latencies;
  for (int i = 0; i < rounds; ++i) {
    if (echo) {
      auto msg = next_of(*app, "mesh:msg");
      if (!msg) return fail("message " + std::to_string(i) + " did not arrive");
      latencies.push_back(monotonic_ns() - std::stoll(msg->payload["body"].get<std::string>()));
      if (!say("ack")) return fail("mesh_send failed");
    } else {
      if (!say(std::to_string(monotonic_ns()))) return fail("mesh_send failed");
      if (!next_of(*app, "mesh:msg")) return fail("answer " + std::to_string(i) + " did not arrive");
    }
  }
  if (echo) report(std::move(latencies));
  invoke("mesh_stop", Json::object());
  return 0;
}

int run_hops(int rounds) {
  auto app = quorl::testing::start_shell_app(framework::Builder{});
  std::vector<std::int64_t> command_times, event_times;
  for (int i = 0; i < rounds; ++i) {
    const std::int64_t began = monotonic_ns();
    (void)app->invoke("main", "mesh_peers", Json::object());
    command_times.push_back((monotonic_ns() - began) / 2);
    std::thread([handle = app->handle()] {
      handle.emit("bench:hop", std::to_string(monotonic_ns()));
    }).join();
    auto hop = next_of(*app, "bench:hop");
    if (!hop) return fail("the event did not arrive");
    event_times.push_back(monotonic_ns() - std::stoll(hop->payload.get<std::string>()));
  }
  std::printf("%s\n",
              Json{{"command", summary(std::move(command_times))}, {"event", summary(std::move(event_times))}}
                  .dump()
                  .c_str());
  return 0;
}

int run_tcp(bool echo, const std::string& host, std::uint16_t port, int rounds) {
  using namespace quorl::mesh;
  std::optional<Socket> connection;
  if (echo) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    auto any = *SocketAddress::parse("0.0.0.0", port);
    if (::bind(listener.fd(), any.data(), any.size()) != 0 || ::listen(listener.fd(), 1) != 0)
      return fail("cannot listen on port " + std::to_string(port));
    std::printf("listening\n");
    std::fflush(stdout);
    auto accepted = accept_connection(listener);
    if (!accepted) return fail(accepted.error());
    connection = std::move(*accepted);
  } else {
    auto dialled = connect_with_timeout(*SocketAddress::parse(host, port), 3s);
    if (!dialled) return fail(dialled.error());
    connection = std::move(*dialled);
  }
  set_no_delay(*connection);
  LinkReader reader(*connection);
  std::vector<std::int64_t> latencies;
  for (int i = 0; i < rounds; ++i) {
    if (echo) {
      auto line = reader.next();
      if (!std::holds_alternative<std::string>(line)) return fail("the sender went away");
      latencies.push_back(monotonic_ns() - std::stoll(std::get<std::string>(line)));
      if (!write_all(*connection, "ack\n")) return fail("cannot answer");
    } else {
      if (!write_all(*connection, std::to_string(monotonic_ns()) + "\n")) return fail("cannot send");
      if (!std::holds_alternative<std::string>(reader.next())) return fail("the echo went away");
    }
  }
  if (echo) report(std::move(latencies));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  require_private_network_namespace();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && (args[0] == "mesh-echo" || args[0] == "mesh-send"))
    return run_mesh(args[0] == "mesh-echo", std::stoi(args[1]));
  if (args.size() == 2 && args[0] == "hops") return run_hops(std::stoi(args[1]));
  if (args.size() == 3 && args[0] == "tcp-echo")
    return run_tcp(true, "", static_cast<std::uint16_t>(std::stoi(args[1])), std::stoi(args[2]));
  if (args.size() == 4 && args[0] == "tcp-send")
    return run_tcp(false, args[1], static_cast<std::uint16_t>(std::stoi(args[2])), std::stoi(args[3]));
  std::fprintf(stderr, "usage: see the top of mesh_lan_latency.cpp\n");
  return 2;
}
