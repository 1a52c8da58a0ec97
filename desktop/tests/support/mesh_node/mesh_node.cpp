// mesh_node: the shell on the headless backend, driven line by line from
// stdin through its nearby page commands, reporting on stdout. A test or a
// benchmark runs one per host of a simulated LAN (it refuses to run outside a
// network namespace that a test created).
//
// Commands, one per line (words separated by single spaces):
//   start NICK          mesh_start
//   join [A,B,...]      mesh_join (no argument: the empty list)
//   say CHAN TEXT       mesh_send in CHAN, body TEXT (the rest of the line)
//   send_to ID T D      mesh_send_to peer ID, tag T, D as JSON (rest of line)
//   peers               mesh_peers
//   stop                mesh_stop
//   quit                stops nearby mode and ends (so does the end of stdin)
//
// Output, one JSON object per line, flushed at once; events keep the order in
// which the page received them:
//   {"reply":"say","ok":true,"value":<answer>,"sent_ns":N,"at_ns":N}
//   {"reply":"say","ok":false,"error":"<text>","sent_ns":N,"at_ns":N}
//   {"event":"mesh:msg","payload":<payload>,"at_ns":N}
// An unknown word or unreadable arguments get a reply with ok false and say
// why. sent_ns is when the command was invoked, at_ns when the line was
// written (for an event, as soon as the page received it); both read the
// monotonic clock, which every namespace of the machine shares.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "framework/json.h"
#include "integration/shell_test_app.h"
#include "support/mesh_node/monotonic_ns.h"
#include "support/netns/netns_guard.h"

namespace {

using framework::Json;
using namespace std::chrono_literals;

// Serialises output lines from the command loop and the event pump.
class Output {
 public:
  void line(Json record) {
    record["at_ns"] = monotonic_ns();
    const std::string text = record.dump();
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;  // guards stdout
};

struct Command {
  std::string word;
  std::string command;  // the page command it invokes; empty for an unknown word
  Json args = Json::object();
  std::string error;  // why the arguments do not read
};

// The rest of `line` after `count` space-separated words ("" when shorter).
std::string after_words(const std::string& line, int count) {
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    at = line.find(' ', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  return line.substr(at);
}

std::string word_at(const std::string& line, int index) {
  std::string rest = after_words(line, index);
  return rest.substr(0, rest.find(' '));
}

Command read_command(const std::string& line) {
  Command c;
  c.word = word_at(line, 0);
  if (c.word == "start") {
    c.command = "mesh_start";
    c.args = {{"nick", after_words(line, 1)}};
  } else if (c.word == "join") {
    c.command = "mesh_join";
    Json chans = Json::array();
    std::stringstream names(after_words(line, 1));
    for (std::string name; std::getline(names, name, ',');) chans.push_back(name);
    c.args = {{"chans", chans}};
  } else if (c.word == "say") {
    c.command = "mesh_send";
    c.args = {{"chan", word_at(line, 1)}, {"body", after_words(line, 2)}, {"kind", ""}, {"replyTo", ""}};
  } else if (c.word == "send_to") {
    c.command = "mesh_send_to";
    Json d = Json::parse(after_words(line, 3), nullptr, false);
    if (d.is_discarded()) c.error = "send_to: D is not JSON";
    c.args = {{"peer", word_at(line, 1)}, {"t", word_at(line, 2)}, {"d", d}};
  } else if (c.word == "peers") {
    c.command = "mesh_peers";
  } else if (c.word == "stop") {
    c.command = "mesh_stop";
  } else {
    c.error = "unknown command \"" + c.word + "\"";
  }
  return c;
}

int run() {
  auto app = quorl::testing::start_shell_app(framework::Builder{});
  Output out;
  std::atomic<bool> ending{false};
  std::thread pump([&] {
    while (!ending) {
      if (auto delivery = app->next_event(100ms))
        out.line({{"event", delivery->event}, {"payload", delivery->payload}});
    }
  });

  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    if (line.empty()) continue;
    Command command = read_command(line);
    const std::int64_t sent = monotonic_ns();
    Json reply = {{"reply", command.word}};
    if (!command.error.empty()) {
      reply["ok"] = false;
      reply["error"] = command.error;
    } else if (auto answer = app->invoke("main", command.command, command.args)) {
      reply["ok"] = true;
      reply["value"] = *answer;
    } else {
      reply["ok"] = false;
      reply["error"] = answer.error();
    }
    reply["sent_ns"] = sent;
    out.line(std::move(reply));
  }
  (void)app->invoke("main", "mesh_stop", Json::object());
  ending = true;
  pump.join();
  return 0;
}

}  // namespace

int main(int argc, char**) {
  require_private_network_namespace();
  if (argc != 1) {
    std::fprintf(stderr, "usage: mesh_node < commands (see the top of mesh_node.cpp)\n");
    return 2;
  }
  return run();
}
