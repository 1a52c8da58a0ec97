// The shell's page commands as a page calls them: names, argument decoding,
// answers, and where each command runs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/command_router.h"
#include "shell_recording_opener.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using framework::CommandResult;
using framework::invalid_argument_text;
using framework::Json;

// One call and the exact result expected: a JSON value on success, or the error text.
struct Case {
  const char* command;
  Json args;
  CommandResult answer;
};

// Takes the text from the framework's own function, so the cases fix the command, key and reason
// but not the wording around them.
CommandResult invalid(const char* command, const char* key, const char* reason) {
  return std::unexpected(invalid_argument_text(command, key, reason));
}
constexpr const char* kMissing = "missing required key";
// Names the type that was found, so it fits only the cases that pass a number.
constexpr const char* kNotText = "invalid type: number, expected a string";

TEST(ShellCommandRouter, ArgumentsAndAnswers) {
  const Json three_of_four = {{"chan", "general"}, {"body", "hi"}, {"kind", "text"}};
  Json snake_case = three_of_four;
  // The key is matched only as replyTo; this spelling does not stand in for it, and the answer is
  // still that replyTo is missing.
  snake_case["reply_to"] = "";
  // A case with two faults shows the reading order: with chan 7 and body 1 only chan is reported.
  // The mesh_send_to cases show that t is read before d, and that a null d counts as present while
  // an absent one is an error.
  const Case cases[] = {
      // mesh_send reads chan, body, kind, replyTo, stopping at the first fault.
      {"mesh_send", three_of_four, invalid("mesh_send", "replyTo", kMissing)},
      {"mesh_send", snake_case, invalid("mesh_send", "replyTo", kMissing)},
      {"mesh_send", {{"chan", 7}, {"body", 1}}, invalid("mesh_send", "chan", kNotText)},
      {"mesh_send", {{"chan", "general"}, {"kind", "text"}}, invalid("mesh_send", "body", kMissing)},
      {"mesh_join", {{"chans", Json::array()}}, Json(nullptr)},
      {"mesh_join",
       {{"chans", "general"}},
       invalid("mesh_join", "chans", "invalid type: string, expected an array of strings")},
      {"mesh_join",
       {{"chans", {"general", 1}}},
       invalid("mesh_join", "chans", "invalid type: number in array, expected a string")},
      {"mesh_send_to", {{"peer", "p"}, {"t", "x"}}, invalid("mesh_send_to", "d", kMissing)},
      {"mesh_send_to", {{"peer", "p"}, {"d", nullptr}}, invalid("mesh_send_to", "t", kMissing)},
      // With d null the command runs, and finds nearby mode off.
      {"mesh_send_to",
       {{"peer", "p"}, {"t", "x"}, {"d", nullptr}},
       std::unexpected("nearby mode is not running")},
      {"mesh_start", Json::object(), invalid("mesh_start", "nick", kMissing)},
      {"mesh_start", {{"nick", 5}}, invalid("mesh_start", "nick", kNotText)},
      {"mesh_stop", {{"ignored", true}}, Json(nullptr)},
      {"mesh_peers", Json::object(), Json::array()},
      {"convert_notify_to_panel", {{"label", "notify"}, {"x", {1, 2}}}, Json(nullptr)},
      {"convert_notify_to_panel", Json::object(), Json(nullptr)},
      {"js_log", {{"level", "info"}, {"message", "hello"}}, Json(nullptr)},
      {"js_log", {{"level", 3}, {"message", "hello"}}, invalid("js_log", "level", kNotText)},
      {"js_log", {{"level", "info"}}, invalid("js_log", "message", kMissing)},
      {"start_device_link", Json::object(), invalid("start_device_link", "server", kMissing)},
      {"start_device_link",
       {{"server", "http://127.0.0.1:9"}, {"web", 5}},
       invalid("start_device_link", "web", kNotText)},
      // Names that are not exactly one of the commands.
      {"Mesh_peers", Json::object(), std::unexpected("Command Mesh_peers not found")},
      {"mesh_peers ", Json::object(), std::unexpected("Command mesh_peers  not found")},
      {"mesh_peer", Json::object(), std::unexpected("Command mesh_peer not found")},
      {"JS_LOG", Json::object(), std::unexpected("Command JS_LOG not found")},
      {"js_lo", Json::object(), std::unexpected("Command js_lo not found")},
  };
  // All cases share this application. Both mesh_start cases fail while decoding, so nearby mode
  // stays off throughout, which the mesh_send_to and mesh_peers answers depend on.
  auto app = testing::start_shell_app(framework::Builder{});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(app->invoke("main", c.command, c.args), c.answer);
  }
}

TEST(ShellCommandRouter, CommandsWithoutArgumentsIgnoreWhateverArgumentsCome) {
  auto app = testing::start_shell_app(framework::Builder{});
  // An array, a number, a string, a boolean and null: every JSON type except the object that a
  // page would normally send.
  const Json odd_arguments[] = {Json::array({"a", 1}), Json(42), Json("text"), Json(false), Json()};
  for (const char* command :
       {"check_for_updates", "install_update", "convert_notify_to_panel", "mesh_stop", "mesh_peers"}) {
    // The answer to an empty object is the yardstick, so the test holds whether a command succeeds
    // or fails here, as long as it answers the same each time.
    const CommandResult usual = app->invoke("main", command, Json::object());
    for (const Json& args : odd_arguments) {
      EXPECT_EQ(app->invoke("main", command, args), usual) << command << " " << args.dump();
    }
  }
  // A command that reads a key still names the one it could not read.
  EXPECT_EQ(app->invoke("main", "mesh_start", Json::array({"nick"})),
            invalid("mesh_start", "nick", "invalid type: array, expected an object of arguments"));
}

// The window label does not matter, the origin does. The refusal has its own text, distinct from
// the "not found" of an unknown command.
TEST(ShellCommandRouter, ShellCommandsRunFromAnyWindowOfTheOwnOriginOnly) {
  auto app = testing::start_shell_app(framework::Builder{});
  app->open_window("settings");
  app->open_window("foreign", "http://127.0.0.1:8080");
  EXPECT_EQ(app->invoke("settings", "mesh_peers", Json::object()), Json::array());
  EXPECT_EQ(app->invoke("foreign", "mesh_peers", Json::object(), "http://127.0.0.1:8080"),
            CommandResult(std::unexpected("Command mesh_peers not allowed by ACL")));
}

// Calls route_command directly and tells on which thread the answer came.
struct RoutedCall {
  // When this is false the other two members are only fillers.
  bool taken;
  CommandResult answer;
  bool answered_on_calling_thread;
};

// Builds an invocation by hand and waits for its answer. The responder shares ownership of the
// promise, so an answer that comes after the wait has given up still has somewhere to go.
RoutedCall route(const framework::AppHandle& app, std::string command, Json args) {
  auto answer = std::make_shared<std::promise<std::pair<CommandResult, std::thread::id>>>();
  auto future = answer->get_future();
  framework::Responder responder(command, [answer](CommandResult result) {
    answer->set_value({std::move(result), std::this_thread::get_id()});
  });
  framework::Invocation invocation(command, std::move(args), {"main", "main", "quorl://localhost", true}, app,
                                   std::move(responder));
  bool taken = route_command(invocation);
  // Returns before the wait, which could otherwise last the full ten seconds for a command that
  // nobody took.
  if (!taken) return {false, {}, false};
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return {true, std::unexpected("no answer"), false};
  }
  auto [result, thread] = future.get();
  // This thread does nothing but wait once route_command has returned, so an answer given on it
  // must have come during that call.
  return {true, std::move(result), thread == std::this_thread::get_id()};
}

TEST(ShellCommandRouter, InlineCommandsAnswerOnTheCallingThreadTasksOnThePool) {
  auto app = testing::start_shell_app(framework::Builder{});
  struct Row {
    const char* command;
    bool inline_command;
  };
  // Arguments that fail to decode keep every command from doing real work.
  const Row rows[] = {
      {"js_log", false},
      {"check_for_updates", false},
      {"install_update", false},
      {"start_device_link", false},
      {"convert_notify_to_panel", true},
      {"mesh_start", true},
      {"mesh_stop", true},
      {"mesh_join", true},
      {"mesh_send", true},
      {"mesh_send_to", true},
      {"mesh_peers", true},
  };
  // Ties the table to the list of commands: adding or removing one fails here until the rows are
  // adjusted.
  ASSERT_EQ(std::size(rows), page_command_names().size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    RoutedCall call = route(app->handle(), row.command, Json::object());
    EXPECT_TRUE(call.taken);
    EXPECT_EQ(call.answered_on_calling_thread, row.inline_command);
    // A call that timed out also reports false for the calling thread, which would pass for a pool
    // command; this check tells the two apart.
    EXPECT_NE(call.answer, CommandResult(std::unexpected("no answer")));
  }
  // These are left untaken, not answered with an error: the empty name, a trailing blank, wrong
  // case, a mere prefix and a plugin's command.
  for (const char* unknown : {"", "js_log ", "Js_log", "mesh", "plugin:opener|open_url"}) {
    EXPECT_FALSE(route(app->handle(), unknown, Json::object()).taken) << unknown;
  }
}

TEST(ShellCommandRouter, DeviceLinkTakesAMissingOrNullWebAddress) {
  testing::RecordingOpener opener(3);  // fails, so the device link ends at once
  auto app = testing::start_shell_app(framework::Builder{});
  const Json cases[] = {
      {{"server", "http://127.0.0.1:9"}},
      {{"server", "http://127.0.0.1:9"}, {"web", nullptr}},
      {{"server", "http://127.0.0.1:9"}, {"web", "http://127.0.0.1:7"}},
  };
  for (const Json& args : cases) {
    auto answer = app->invoke("main", "start_device_link", args);
    ASSERT_FALSE(answer.has_value());
    // Each call has to fail, but at the opener; an argument error would mean that a missing or
    // null web was rejected while decoding.
    EXPECT_EQ(answer.error().find("invalid args"), std::string::npos) << answer.error();
  }
  auto opened = opener.opened();
  // One opened address per case shows that each got past decoding, and guards the indexing below.
  // Without a web address, or with null, the server's is opened (port 9); when given, web replaces
  // it (port 7).
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_TRUE(opened[0].starts_with("http://127.0.0.1:9/")) << opened[0];
  EXPECT_TRUE(opened[1].starts_with("http://127.0.0.1:9/")) << opened[1];
  EXPECT_TRUE(opened[2].starts_with("http://127.0.0.1:7/")) << opened[2];
}

}  // namespace
}  // namespace quorl
