// Page calls: the access check, the framework's own areas, plugins, the
// application's invoke handler and the refusals in between.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework/plugins.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kTestOrigin;
using testing::start;
using testing::test_context;

constexpr const char* kForeignOrigin = "https://elsewhere.example";

// Allows the listed commands for the window "main" only and records every
// question it was asked.
class ListedAccess : public AccessControl {
 public:
  // Entries are full command names as a page sends them, prefix included, such as
  // "plugin:echo|echo". They are compared for exact equality, so "echo" alone would allow nothing.
  explicit ListedAccess(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}
  // On success the returned Json is the scope that the plugin's handle receives. On refusal the
  // text reaches the page unchanged as the error of its call.
  std::expected<Json, std::string> authorize(std::string_view command, const Caller& caller) const override {
    {
      // The question is recorded before it is decided, so refused calls appear in asked() too. The
      // lock covers the recording alone, because allowed_ does not change after construction.
      std::lock_guard lock(mutex_);
      asked_.push_back(std::string(command) + " from " + caller.window_label + " at " + caller.origin);
    }
    // Both conditions must hold: the window "other" is refused even for a listed command, and
    // "main" is refused for one that is not listed. The origin is recorded but plays no part in
    // the decision.
    if (caller.window_label == "main" && std::ranges::find(allowed_, command) != allowed_.end())
      return Json::array({{{"url", "granted*"}}});
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
  }
  // Returns a copy made under the lock, so a test can examine it while the running application
  // still shares this object.
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::vector<std::string> allowed_;
  // Mutable, like the record below it, because authorize is const and still has to lock and
  // append.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

// Answers "echo" with its arguments and the scope it was given.
class EchoPlugin : public Plugin {
 public:
  // This is the part of a command between "plugin:" and the bar, so "plugin:echo|echo" comes here
  // and handle sees just the second "echo".
  std::string_view name() const override { return "echo"; }
  bool handle(std::string_view command, Invocation& invocation, const Json& scope) override {
    // Returning false leaves the call unanswered and lets the framework refuse it:
    // "plugin:echo|other" ends as "not found". A plugin that returns false must therefore not have
    // used the responder.
    if (command != "echo") return false;
    // Sending the scope back makes visible to the page what authorize returned, which is how the
    // first test proves that the scope travels from the access check to the plugin.
    invocation.responder().resolve({{"args", invocation.args()}, {"scope", scope}});
    return true;
  }
};

// Shared set-up with one plugin and one application command, so that a test can send a call down
// either route. Each caller gets its own builder, which start then turns into a running
// application.
Builder echo_builder() {
  Builder builder;
  builder.plugin(std::make_unique<EchoPlugin>()).invoke_handler([](Invocation& invocation) {
    // The comparison is exact. "WHOAMI" and "whoami " with its trailing space are declined here
    // and come back as not found.
    if (invocation.command() != "whoami") return false;
    const Caller& caller = invocation.caller();
    // The answer holds what the framework attached to the call, not what the page claimed in its
    // arguments, so a test can check which window and origin the handler was told.
    invocation.responder().resolve({{"window", caller.window_label}, {"origin", caller.origin}});
    return true;
  });
  return builder;
}

// Five calls are made but four questions are expected. The call that skips the access check is
// "whoami" from a local page; plugin commands are checked for local pages as well, whether they
// belong to a registered plugin or to the framework's own window area.
TEST(FrameworkCommands, AccessCheckDecidesPluginCommandsAndForeignPages) {
  // Held by shared_ptr because both the context and this test need it: the application asks it
  // during the calls, and the test reads its record at the end.
  auto access = std::make_shared<ListedAccess>(std::vector<std::string>{"plugin:echo|echo"});
  Context context = test_context({"main", "other"});
  context.acl = access;
  Builder builder = echo_builder();
  auto app = start(builder, std::move(context));
  ASSERT_TRUE(app);

  auto echoed = app->invoke("main", "plugin:echo|echo", {{"k", 1}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  // The plugin was given the arguments unchanged, {"k": 1}, together with the scope that
  // ListedAccess granted for this very call.
  EXPECT_EQ(*echoed, (Json{{"args", {{"k", 1}}}, {"scope", Json::array({{{"url", "granted*"}}})}}));

  EXPECT_EQ(app->invoke("other", "plugin:echo|echo", Json::object()).error(),
            "Command plugin:echo|echo not allowed by ACL");
  // "main" is the allowed window, but this command is not on its list. The window area is built
  // in, and it is still refused before anything is closed.
  EXPECT_EQ(app->invoke("main", "plugin:window|close", Json::object()).error(),
            "Command plugin:window|close not allowed by ACL");
  // The application's own commands: straight through for its own pages,
  // through the access check for any other origin.
  EXPECT_EQ(app->invoke("other", "whoami", Json::object()),
            CommandResult(Json{{"window", "other"}, {"origin", kTestOrigin}}));
  // Same window and same command name as an application page could use, but another origin, so the
  // access check is asked and its list does not contain "whoami".
  EXPECT_EQ(app->invoke("main", "whoami", Json::object(), kForeignOrigin).error(),
            "Command whoami not allowed by ACL");
  // ElementsAre fixes the number and the order of the questions. There is no entry for "whoami
  // from other", which shows that the local call went to the handler without a question.
  EXPECT_THAT(access->asked(), ElementsAre("plugin:echo|echo from main at testapp://localhost",
                                           "plugin:echo|echo from other at testapp://localhost",
                                           "plugin:window|close from main at testapp://localhost",
                                           "whoami from main at https://elsewhere.example"));
}

// No access object is put in the context here. Plugin commands then work for pages of the
// application's own origin, and the page's origin alone decides: the same window with a foreign
// one is refused, for plugin and application commands alike.
TEST(FrameworkCommands, WithoutAccessDataOnlyLocalPagesReachTheFramework) {
  Builder builder = echo_builder();
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->invoke("main", "plugin:echo|echo", Json::object()).has_value());
  // The wording equals that of ListedAccess, although that class is not in use here, so the page
  // cannot tell from the text which of the two refused it.
  EXPECT_EQ(app->invoke("main", "plugin:echo|echo", Json::object(), kForeignOrigin).error(),
            "Command plugin:echo|echo not allowed by ACL");
  EXPECT_EQ(app->invoke("main", "whoami", Json::object(), kForeignOrigin).error(),
            "Command whoami not allowed by ACL");
}

TEST(FrameworkCommands, UnhandledNamesAreNotFound) {
  Builder builder = echo_builder();
  auto app = start(builder);
  ASSERT_TRUE(app);
  // These are near misses for each route: the application's handler gets wrong spelling, wrong
  // case and a trailing space; the plugins get an unknown command, an unknown plugin and a name
  // without a bar; the window and event areas get commands they do not have.
  for (const char* name : {"whoam", "WHOAMI", "whoami ", "plugin:echo|other", "plugin:missing|echo",
                           "plugin:echo", "plugin:window|maximize", "plugin:event|frobnicate"}) {
    // The text quotes the name exactly as sent, prefix and trailing space included, and is the
    // same whichever part of the framework declined it.
    EXPECT_EQ(app->invoke("main", name, Json::object()).error(),
              "Command " + std::string(name) + " not found");
  }
}

TEST(FrameworkCommands, NoInvokeHandlerMeansNotFound) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // The name has no plugin prefix and the builder was given no handler, so nothing can take the
  // call. The page must still get an answer instead of waiting.
  EXPECT_EQ(app->invoke("main", "mesh_peers", Json::object()).error(), "Command mesh_peers not found");
}

TEST(FrameworkCommands, HandlerThatDropsTheCallRejectsIt) {
  Builder builder;
  builder.invoke_handler([](Invocation& invocation) {
    // The task's closure holds the sole reference to the invocation and its body does nothing.
    // When the closure is destroyed the invocation goes with it, unanswered, and that is what
    // rejects the call. The call to app() is evaluated before the capture moves the invocation
    // away.
    invocation.app().spawn([taken = std::make_shared<Invocation>(std::move(invocation))] {});
    // True means that the handler has taken the call, not that it has answered it. The same value
    // is returned when the answer comes later from a task.
    return true;
  });
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->invoke("main", "js_log", Json::object()).error(), "Command js_log ended without an answer");
}

TEST(FrameworkCommands, AsynchronousAnswerFromTheTaskPool) {
  Builder builder;
  builder.invoke_handler([](Invocation& invocation) {
    // The handler is given a reference, so an answer after it returns needs an invocation of its
    // own. Moving it to the heap keeps it alive until the task has finished; from here on the
    // parameter is empty and everything goes through taken.
    auto taken = std::make_shared<Invocation>(std::move(invocation));
    taken->app().spawn([taken] {
      auto level = taken->arg<std::string>("level");
      // The error is already the complete text for the page, with key, command and type. The
      // return matters: without it the code would go on to read a value that is not there and
      // answer a second time.
      if (!level) return taken->responder().reject(level.error());
      taken->responder().resolve(*level);
    });
    return true;
  });
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->invoke("main", "js_log", {{"level", "warn"}}), CommandResult("warn"));
  // A number is not converted to a string. For {"level": 3} the typed read fails, the task takes
  // its reject branch, and the page sees that text word for word.
  EXPECT_EQ(app->invoke("main", "js_log", {{"level", 3}}).error(),
            "invalid args `level` for command `js_log`: invalid type: number, expected a string");
}

TEST(FrameworkCommands, AppQueries) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // The three answers are bare strings, not objects. The "name" query also serves other tests as a
  // call that needs no arguments and changes nothing.
  EXPECT_EQ(app->invoke("main", "plugin:app|version", Json::object()), CommandResult("0.2.9"));
  EXPECT_EQ(app->invoke("main", "plugin:app|name", Json::object()), CommandResult("Quorl"));
  EXPECT_EQ(app->invoke("main", "plugin:app|identifier", Json::object()),
            CommandResult("chat.quorl.desktop"));
}

// One long sequence against a single application: the later queries depend on the sizes, positions
// and visibility set by the earlier requests, so the order of the lines matters.
TEST(FrameworkCommands, WindowQueriesAndRequests) {
  Builder builder;
  auto app = start(builder, test_context({"main", "notify"}));
  ASSERT_TRUE(app);
  // Every call comes from the page in "main". Without a "label" argument the command concerns the
  // caller's own window; with one it concerns the named window, which lets "main" move and hide
  // "notify".
  auto call = [&](std::string_view name, Json args = Json::object()) {
    return app->invoke("main", std::string("plugin:window|") + std::string(name), std::move(args));
  };
  // The single screen of the headless platform. Its work area starts 30 pixels down, which leaves
  // 1080 - 30 = 1050 of the height.
  const Json monitor = {
      {"name", "headless-1"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"workArea", {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
      {"scaleFactor", 1.0}};
  // Json{"main", "notify"} is an array of two strings. It would become an object only if each
  // element were itself a pair starting with a string.
  EXPECT_EQ(call("get_all_windows"), CommandResult(Json{"main", "notify"}));
  // Fractions are accepted, as page scripts may compute them, and the window takes whole pixels:
  // 480.4 is read back as 480 below. A request that succeeds answers null.
  EXPECT_EQ(call("set_size", {{"value", {{"width", 640}, {"height", 480.4}}}}), CommandResult(nullptr));
  EXPECT_EQ(call("set_position", {{"label", "notify"}, {"value", {{"x", 10}, {"y", 40}}}}),
            CommandResult(nullptr));
  // Outer and inner size are equal on the headless platform, even though the window reports itself
  // as decorated.
  EXPECT_EQ(call("outer_size"), CommandResult(Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ(call("inner_size"), CommandResult(Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ(call("outer_position", {{"label", "notify"}}), CommandResult(Json{{"x", 10}, {"y", 40}}));
  EXPECT_EQ(call("is_visible"), CommandResult(true));
  EXPECT_EQ(call("hide", {{"label", "notify"}}), CommandResult(nullptr));
  EXPECT_EQ(call("is_visible", {{"label", "notify"}}), CommandResult(false));
  EXPECT_EQ(call("is_minimized"), CommandResult(false));
  EXPECT_EQ(call("is_fullscreen"), CommandResult(false));
  EXPECT_EQ(call("is_decorated"), CommandResult(true));
  EXPECT_EQ(call("scale_factor"), CommandResult(1.0));
  EXPECT_EQ(call("current_monitor"), CommandResult(monitor));
  EXPECT_EQ(call("primary_monitor"), CommandResult(monitor));
  EXPECT_EQ(call("available_monitors"), CommandResult(Json::array({monitor})));
  EXPECT_EQ(call("monitor_from_point", {{"x", 100}, {"y", 100}}), CommandResult(monitor));
  // The point lies to the left of the only screen, whose x starts at 0. That is an ordinary
  // answer, null, and not an error.
  EXPECT_EQ(call("monitor_from_point", {{"x", -5}, {"y", 100}}), CommandResult(nullptr));
  // Minimizes from the test's side instead of by a page call, so that the page has a state to
  // observe and then undo with unminimize.
  app->minimize("main");
  EXPECT_EQ(call("is_minimized"), CommandResult(true));
  EXPECT_EQ(call("unminimize"), CommandResult(nullptr));
  EXPECT_EQ(call("set_focus"), CommandResult(nullptr));
  EXPECT_EQ(call("is_focused"), CommandResult(true));
  EXPECT_EQ(call("start_dragging"), CommandResult(nullptr));
  EXPECT_EQ(app->window("main")->minimized, false);

  // From here on the refusals. A valid command on a missing window reports "failed", which differs
  // from the text for a command that is unknown.
  EXPECT_EQ(call("is_visible", {{"label", "gone"}}).error(),
            "plugin:window|is_visible failed: no window labelled gone");
  // The name is recognised but the platform cannot serve it, so the text differs from the "not
  // found" that "plugin:window|maximize" gets.
  EXPECT_EQ(call("theme").error(), "plugin:window|theme is not supported on this platform");
  EXPECT_EQ(call("set_size", {{"value", {{"width", 0}, {"height", 10}}}}).error(),
            "invalid args `value` for command `plugin:window|set_size`: width and height must be positive");
  // The string "1" is not read as a number, and the text names the member at fault inside `value`.
  EXPECT_EQ(call("set_position", {{"value", {{"x", "1"}, {"y", 2}}}}).error(),
            "invalid args `value` for command `plugin:window|set_position`: expected a number `x`");
  EXPECT_EQ(call("monitor_from_point", {{"x", 1}}).error(),
            "invalid args `y` for command `plugin:window|monitor_from_point`: missing required key");
}

TEST(FrameworkCommands, CreateWebviewWindowOpensAPackagedPage) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  const std::string create = "plugin:webview|create_webview_window";
  // Each option differs from what the window would show by accident: hidden, undecorated, on top
  // and placed away from the corner, so an option that got lost on the way would fail a check
  // below.
  Json options = {{"label", "notify"},   {"url", "/notify.html"}, {"x", 1500},        {"y", 900},
                  {"width", 400},        {"height", 120},         {"visible", false}, {"decorations", false},
                  {"alwaysOnTop", true}, {"skipTaskbar", true},   {"focus", false}};
  ASSERT_EQ(app->invoke("main", create, {{"options", options}}), CommandResult(nullptr));
  auto notify = app->window("notify");
  ASSERT_TRUE(notify);
  // The leading slash is gone: the page's path is stored relative to the application's own origin,
  // which the next check confirms.
  EXPECT_EQ(notify->url, "notify.html");
  EXPECT_EQ(notify->origin, kTestOrigin);
  EXPECT_EQ(std::tie(notify->x, notify->y, notify->width, notify->height), std::tuple(1500, 900, 400, 120));
  EXPECT_FALSE(notify->visible);
  EXPECT_FALSE(notify->decorated);
  EXPECT_TRUE(notify->always_on_top);
  EXPECT_TRUE(notify->skip_taskbar);

  // Labels identify windows, so repeating the identical request is refused and does not replace or
  // reuse the first window.
  EXPECT_EQ(app->invoke("main", create, {{"options", options}}).error(),
            "a window labelled notify already exists");
  struct Case {
    Json options;
    std::string error;
  };
  // The addresses cover another site, a script, a "//host" form that looks like a path, and a
  // different custom scheme. After them come a label with a space, a missing label, which gets the
  // same text, a width of the wrong type and a negative height. Reusing the label "x" also shows
  // that a refusal leaves no window behind, since otherwise the next case would report a
  // duplicate.
  const std::vector<Case> refused = {
      {{{"label", "x"}, {"url", "https://evil.example/"}},
       "only pages of the application can be opened, not https://evil.example/"},
      {{{"label", "x"}, {"url", "javascript:alert(1)"}},
       "only pages of the application can be opened, not javascript:alert(1)"},
      {{{"label", "x"}, {"url", "//evil.example/a"}},
       "only pages of the application can be opened, not //evil.example/a"},
      {{{"label", "x"}, {"url", "app://localhost/a.html"}},
       "only pages of the application can be opened, not app://localhost/a.html"},
      {{{"label", "bad label"}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: `label` must be non-empty "
       "and use only letters, digits, '-', '/', ':' and '_'"},
      {{{"url", "a.html"}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: `label` must be non-empty "
       "and use only letters, digits, '-', '/', ':' and '_'"},
      {{{"label", "x"}, {"width", "wide"}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: `width` has the wrong "
       "type (string)"},
      {{{"label", "x"}, {"height", -1}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: `width` and `height` must "
       "be positive"},
  };
  for (const auto& [bad, error] : refused)
    EXPECT_EQ(app->invoke("main", create, {{"options", bad}}).error(), error) << bad.dump();
  // A full address is accepted when it has the application's own origin. The origin is stripped
  // and the query kept, giving "notify.html?x=1", and a window created without "visible" is shown.
  ASSERT_EQ(app->invoke("main", create,
                        {{"options", {{"label", "full"}, {"url", "testapp://localhost/notify.html?x=1"}}}}),
            CommandResult(nullptr));
  EXPECT_EQ(app->window("full")->url, "notify.html?x=1");
  EXPECT_TRUE(app->window("full")->visible);
}

TEST(FrameworkCommands, MalformedMessagesAreRejectedWithAClearText) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // An empty command name is refused as a malformed message, before any search for a command, so
  // the text is not "not found". Only its beginning is compared.
  EXPECT_THAT(app->invoke("main", "", Json::object()).error(), HasSubstr("malformed page message: `cmd`"));
  EXPECT_EQ(app->invoke("main", "plugin:app|name", Json()), CommandResult("Quorl"));
}

TEST(FrameworkCommands, ArgumentsThatAreNotAnObjectAreIgnoredOrRefusedByTheKeyRead) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // An array, a number, a string, a boolean and null. For 7 the expected reason is "invalid type:
  // number, expected an object of arguments"; for null it is "missing required key".
  for (const Json& args : {Json::array({1, 2}), Json(7), Json("text"), Json(true), Json()}) {
    SCOPED_TRACE(args.dump());
    // A command without arguments answers as usual.
    EXPECT_EQ(app->invoke("main", "plugin:app|name", args), CommandResult("Quorl"));
    // One that reads a key names it; null arguments simply lack it.
    const std::string reason = args.is_null() ? "missing required key"
                                              : "invalid type: " + std::string(args.type_name()) +
                                                    ", expected an object of arguments";
    // The whole result is compared, so a success would fail the check too. `event` is named
    // because it is the key that the command fails to read.
    EXPECT_EQ(app->invoke("main", "plugin:event|emit", args),
              CommandResult(std::unexpected(invalid_argument_text("plugin:event|emit", "event", reason))));
  }
}

TEST(FrameworkCommands, NotificationPlugin) {
  Builder builder;
  // Unlike the app, window and event areas used above without registration, notifications come
  // from a plugin that the builder must be given.
  builder.plugin(notification_plugin());
  auto app = start(builder);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->invoke("main", "plugin:notification|is_permission_granted", Json::object()),
            CommandResult(true));
  EXPECT_EQ(app->invoke("main", "plugin:notification|request_permission", Json::object()),
            CommandResult("granted"));
  EXPECT_EQ(
      app->invoke("main", "plugin:notification|notify", {{"options", {{"title", "Quorl"}, {"body", "hi"}}}}),
      CommandResult(nullptr));
  // A title of the wrong type refuses the whole call. Nothing is shown, as the count at the end
  // confirms.
  EXPECT_EQ(app->invoke("main", "plugin:notification|notify", {{"options", {{"title", 5}}}}).error(),
            "invalid args `options` for command `plugin:notification|notify`: `title` must be a string");
  // Here the outer arguments are a proper object and it is the value under "options" that is not.
  // An explicit null counts as a wrong type, not as a missing key.
  for (const Json& options : {Json(nullptr), Json("Quorl"), Json::array({"Quorl", "hi"}), Json(3)}) {
    EXPECT_EQ(app->invoke("main", "plugin:notification|notify", {{"options", options}}).error(),
              "invalid args `options` for command `plugin:notification|notify`: invalid type: " +
                  std::string(options.type_name()) + ", expected an object")
        << options.dump();
  }
  auto shown = app->notifications();
  // Six notify calls were made and one was valid, so the five refused ones left no trace. The
  // assertion also guards the indexing that follows.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Quorl");
  EXPECT_EQ(shown[0].body, "hi");
}

}  // namespace
}  // namespace framework
