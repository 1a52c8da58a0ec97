// Events: who receives what, listen/unlisten from pages, emission from any
// thread, and the window events that reach listeners and pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "framework/builder.h"
#include "framework/headless.h"
#include "framework_test_app.h"

namespace framework {
namespace {

using ::testing::ElementsAre;
using testing::start;
using testing::test_context;
using ::testing::UnorderedElementsAre;

// Registers a listener as the given page would and returns its id. With a target, the listener
// hears what is addressed to that window instead of to its own page. A failed call returns 0, the
// value that listener_deliveries treats as "no listener".
std::uint64_t listen(headless::TestApp& app, std::string_view page, std::string_view event,
                     std::optional<std::string> target = std::nullopt) {
  Json args = {{"event", event}};
  if (target) args["target"] = *target;
  auto id = app.invoke(page, "plugin:event|listen", std::move(args));
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. The message picks dump() or error() according to the outcome, since just one
  // of them may be read.
  EXPECT_TRUE(id.has_value() && id->is_number_unsigned()) << (id ? id->dump() : id.error());
  return id ? id->get<std::uint64_t>() : 0;
}

// "page:id" for every delivery of `event` to a listener the page registered.
std::vector<std::string> listener_deliveries(const headless::TestApp& app, std::string_view event) {
  std::vector<std::string> seen;
  // The application records deliveries to pages even when no listener is registered for them;
  // those have listener id 0 and are left out here.
  for (const auto& delivery : app.events())
    if (delivery.event == event && delivery.listener_id != 0)
      seen.push_back(delivery.webview_label + ":" + std::to_string(delivery.listener_id));
  return seen;
}

TEST(FrameworkEvents, TargetsDecideWhoReceives) {
  Builder builder;
  auto app = start(builder, test_context({"main", "notify"}));
  ASSERT_TRUE(app);
  auto main_own = listen(*app, "main", "ping");
  auto notify_own = listen(*app, "notify", "ping");
  // Owned by "main" but addressed to "notify". It separates the two roles: this listener must fire
  // for events sent to "notify" and stay quiet for those sent to "main".
  auto main_for_notify = listen(*app, "main", "ping", "notify");

  // The sender is also the target here, and it still receives its own event. Two listeners match:
  // notify's own and the one main registered for it. Their order is not part of the check.
  ASSERT_TRUE(app->invoke("notify", "plugin:event|emit_to",
                          {{"target", "notify"}, {"event", "ping"}, {"payload", 1}}));
  EXPECT_THAT(listener_deliveries(*app, "ping"),
              UnorderedElementsAre("notify:" + std::to_string(notify_own),
                                   "main:" + std::to_string(main_for_notify)));

  // Clears the recorded deliveries, not the listeners, so that each step counts its own emission
  // alone.
  app->clear_events();
  ASSERT_TRUE(
      app->invoke("notify", "plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}, {"payload", 2}}));
  EXPECT_THAT(listener_deliveries(*app, "ping"), ElementsAre("main:" + std::to_string(main_own)));

  app->clear_events();
  ASSERT_TRUE(app->invoke("main", "plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 3}}}}));
  // Without a target all three listeners fire once each, so "main" is served twice, through both
  // of its registrations.
  EXPECT_EQ(listener_deliveries(*app, "ping").size(), 3u);
  for (const auto& delivery : app->events()) EXPECT_EQ(delivery.payload, (Json{{"n", 3}}));
}

TEST(FrameworkEvents, UnlistenRemovesOnlyTheCallersOwnListener) {
  Builder builder;
  auto app = start(builder, test_context({"main", "notify"}));
  ASSERT_TRUE(app);
  auto main_id = listen(*app, "main", "ping");
  auto notify_id = listen(*app, "notify", "ping");
  // Ids must differ between pages as well as within one. Otherwise the attempts below could match
  // a listener of the calling page by chance.
  EXPECT_NE(main_id, notify_id);

  // Another page cannot remove main's listener; an unknown id is no error.
  EXPECT_EQ(app->invoke("notify", "plugin:event|unlisten", {{"event", "ping"}, {"id", main_id}}),
            CommandResult(nullptr));
  EXPECT_EQ(app->invoke("notify", "plugin:event|unlisten", {{"event", "ping"}, {"id", 9999}}),
            CommandResult(nullptr));
  // The right page and the right id, but another event name: this removes nothing and is no error
  // either, so all parts of the request must match.
  EXPECT_EQ(app->invoke("main", "plugin:event|unlisten", {{"event", "other"}, {"id", main_id}}),
            CommandResult(nullptr));
  app->handle().emit("ping", nullptr);
  ASSERT_TRUE(app->wait_event("ping"));
  ASSERT_TRUE(app->invoke("main", "plugin:app|name", Json::object()));  // the emission has been delivered
  // Both listeners are still there after the three attempts above, each of which answered null as
  // a successful removal does.
  EXPECT_EQ(listener_deliveries(*app, "ping").size(), 2u);

  app->clear_events();
  ASSERT_EQ(app->invoke("main", "plugin:event|unlisten", {{"event", "ping"}, {"id", main_id}}),
            CommandResult(nullptr));
  // No wait_event here: the page call that follows is answered after the emission has been
  // delivered, so a delivery to the removed listener would already be in the record.
  app->handle().emit("ping", nullptr);
  ASSERT_TRUE(app->invoke("main", "plugin:app|name", Json::object()));
  EXPECT_THAT(listener_deliveries(*app, "ping"), ElementsAre("notify:" + std::to_string(notify_id)));
}

TEST(FrameworkEvents, BadEventArgumentsAreRefused) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // The space makes the name invalid. The permitted characters are those of window labels.
  EXPECT_EQ(app->invoke("main", "plugin:event|listen", {{"event", "a b"}}).error(),
            "invalid args `event` for command `plugin:event|listen`: an event name must be non-empty and use "
            "only letters, digits, '-', '/', ':' and '_'");
  // The payload is missing as well, but the missing target is what gets reported.
  EXPECT_EQ(app->invoke("main", "plugin:event|emit_to", {{"event", "x"}}).error(),
            "invalid args `target` for command `plugin:event|emit_to`: missing required key");
  EXPECT_EQ(
      app->invoke("main", "plugin:event|unlisten", {{"event", "x"}, {"id", "1"}}).error(),
      "invalid args `id` for command `plugin:event|unlisten`: invalid type: string, expected an integer");
}

TEST(FrameworkEvents, NativeEmissionReachesTheAddressedPagesOnly) {
  Builder builder;
  auto app = start(builder, test_context({"main", "notify"}));
  ASSERT_TRUE(app);
  // Emitted from the application's side with no listener registered in any page. Deliveries are
  // still recorded, so the test can see which pages were addressed.
  app->handle().emit_to("main", "menu:close-tab", nullptr);
  app->handle().emit("mesh:peers", Json::array());
  // One emission to two pages makes two deliveries, and each wait takes one of them. With a single
  // wait the second page's delivery might not be recorded yet when the list is read.
  ASSERT_TRUE(app->wait_event("mesh:peers"));
  ASSERT_TRUE(app->wait_event("mesh:peers"));
  std::vector<std::string> seen;
  // The windows' own events, such as their first focus changes, can fall in between and would
  // upset the exact list below.
  for (const auto& delivery : app->events())
    if (!delivery.event.starts_with("window:")) seen.push_back(delivery.webview_label + " " + delivery.event);
  EXPECT_THAT(seen, ElementsAre("main menu:close-tab", "main mesh:peers", "notify mesh:peers"));
}

// Emitted from another thread, to every page and to one: the page gets the
// members in the order written, and invalid UTF-8 replaced, in the event's
// name as in its payload.
TEST(FrameworkEvents, NativePayloadsKeepMemberOrderAndReplaceInvalidUtf8) {
  Builder builder;
  auto app = start(builder, test_context({"main"}));
  ASSERT_TRUE(app);
  // In sorted order the members would be a, m, z, so "z" first shows that the written order is
  // kept, in the nested object too. \xC3 begins a two-byte UTF-8 character whose second byte is
  // missing.
  const Json payload = {{"z", 1}, {"a", "caf\xC3"}, {"m", {{"y", true}, {"b", nullptr}}}};
  std::thread([handle = app->handle(), payload] {
    handle.emit("tick\xFF", payload);
    handle.emit_to("main", "tick\xFF", payload);
  }).join();
  for (int i = 0; i < 2; ++i) {
    auto delivery = app->wait_event("tick\uFFFD");
    ASSERT_TRUE(delivery) << "delivery " << i;
    // Compared as text, which fixes the order of the members at both levels along with the
    // replaced character.
    EXPECT_EQ(delivery->payload.dump(), "{\"z\":1,\"a\":\"caf\uFFFD\",\"m\":{\"y\":true,\"b\":null}}");
  }
}

// No page receives an event larger than kMaxPageEventBytes: a page's emit of
// one is refused and says why; the application's own is dropped, as a failed
// emission is, and what it emits next still arrives.
TEST(FrameworkEvents, AnEventTooLargeForAPageReachesNone) {
  Builder builder;
  auto app = start(builder, test_context({"main"}));
  ASSERT_TRUE(app);
  listen(*app, "main", "big");
  // The characters alone come to the limit, and as JSON text the string has its two quotes on top.
  const std::string too_large(kMaxPageEventBytes, 'x');
  // Payloads of MiB take their time to cross the test's page in a sanitized build.
  const auto patience = std::chrono::seconds(120);
  auto refused = app->invoke("main", "plugin:event|emit", {{"event", "big"}, {"payload", too_large}},
                             std::nullopt, patience);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(),
              ::testing::StartsWith("event `big` is too large for a page: its payload has "));
  // The application's own emission gives the caller no result, so its loss shows only in the
  // missing entry in the list of sizes at the end.
  app->handle().emit("big", too_large);
  const std::string large(1024 * 1024, 'y');
  ASSERT_TRUE(app->invoke("main", "plugin:event|emit", {{"event", "big"}, {"payload", large}}, std::nullopt,
                          patience));
  app->handle().emit("big", "small");
  // This wait may be satisfied by the 1 MiB delivery that came first, so it does not prove that
  // "small" has arrived. The page call after it does.
  ASSERT_TRUE(app->wait_event("big", patience));
  ASSERT_TRUE(
      app->invoke("main", "plugin:app|name", Json::object(), std::nullopt, patience));  // all delivered
  std::vector<std::size_t> sizes;
  for (const auto& delivery : app->events())
    if (delivery.event == "big" && delivery.listener_id != 0)
      sizes.push_back(delivery.payload.get_ref<const std::string&>().size());
  // Two of the four emissions arrive, in the order they were made: 1048576 characters, then the 5
  // of "small".
  EXPECT_THAT(sizes, ElementsAre(large.size(), 5u));
}

TEST(FrameworkEvents, WindowEventsReachListenersPluginsAndPages) {
  // The callback below captures both variables by reference. They are declared before the
  // application and so are destroyed after it, which keeps them valid for events that come while
  // it shuts down.
  std::mutex mutex;
  std::vector<std::string> heard;
  Builder builder;
  builder.on_window_event([&](const WindowHandle& window, const WindowEvent& event) {
    std::lock_guard lock(mutex);
    heard.push_back(window.label() + " " + std::to_string(static_cast<int>(event.kind)));
  });
  auto app = start(builder, test_context({"main", "notify"}));
  ASSERT_TRUE(app);
  // The windows' first focus changes come before this answer.
  ASSERT_TRUE(app->invoke("main", "plugin:app|name", Json::object()));
  // Removes the focus events of the start, so that the waits below find events caused by the
  // requests of this test.
  app->clear_events();
  ASSERT_TRUE(app->invoke("main", "plugin:window|set_size", {{"value", {{"width", 500}, {"height", 400}}}}));
  auto resized = app->wait_event("window:resized");
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->webview_label, "main");
  EXPECT_EQ(resized->payload, (Json{{"width", 500}, {"height", 400}}));
  // Requested by "main" for "notify": the event goes to the page of the window that moved, not to
  // the page that asked.
  ASSERT_TRUE(app->invoke("main", "plugin:window|set_position",
                          {{"label", "notify"}, {"value", {{"x", 5}, {"y", 50}}}}));
  auto moved = app->wait_event("window:moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->webview_label, "notify");
  EXPECT_EQ(moved->payload, (Json{{"x", 5}, {"y", 50}}));
  // "notify" must hold the focus before "main" takes it, because the blur expected next belongs to
  // the window that loses it.
  ASSERT_TRUE(app->invoke("notify", "plugin:window|set_focus", Json::object()));
  ASSERT_TRUE(app->invoke("main", "plugin:window|set_focus", Json::object()));
  auto blurred = app->wait_event("window:blur");
  ASSERT_TRUE(blurred);
  EXPECT_EQ(blurred->webview_label, "notify");

  app->request_close("notify");
  // The answer to this call comes after the close has been worked through. Without it the list
  // could be read before the Destroyed entry is added.
  ASSERT_TRUE(app->invoke("main", "plugin:app|name", Json::object()));
  // Taken after the last page call. If it were held during one, the callback would block on the
  // mutex and the call could not finish.
  std::lock_guard lock(mutex);
  using Kind = WindowEvent::Kind;
  auto line = [](const char* label, Kind kind) {
    return std::string(label) + " " + std::to_string(static_cast<int>(kind));
  };
  // A superset, because the list was not cleared and still holds the focus changes from the start.
  // Closing gives two entries, the request first being reported and then the window's end.
  EXPECT_THAT(heard,
              ::testing::IsSupersetOf({line("main", Kind::Resized), line("notify", Kind::Moved),
                                       line("notify", Kind::Unfocused), line("notify", Kind::CloseRequested),
                                       line("notify", Kind::Destroyed)}));
}

TEST(FrameworkEventsConcurrency, EmissionsFromManyThreadsArriveCompleteAndInOrderPerThread) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  constexpr int kThreads = 4, kEach = 50;
  {
    // The inner block ends the lifetime of the threads, and a jthread joins when it is destroyed,
    // so all 200 emissions have been made before the waiting starts.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([handle = app->handle(), t] {
        for (int i = 0; i < kEach; ++i) {
          // Odd numbers go to every page and even ones to "main" by name. With the single page
          // both ways give one delivery, and mixing them shows that they share one order instead
          // of overtaking each other.
          if (i % 2)
            handle.emit("tick", {{"thread", t}, {"n", i}});
          else
            handle.emit_to("main", "tick", {{"thread", t}, {"n", i}});
        }
      });
    }
  }
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_TRUE(app->wait_event("tick")) << i;
  // next[t] is the number expected next from thread t. Deliveries of different threads may mix
  // freely, but within a thread a lost, doubled or swapped one breaks the count: after n = 0 and 1
  // the next from that thread must be 2.
  std::vector<int> next(kThreads, 0);
  for (const auto& delivery : app->events()) {
    if (delivery.event != "tick") continue;
    int thread = delivery.payload["thread"];
    EXPECT_EQ(delivery.payload["n"], next[thread]++);
  }
  for (int count : next) EXPECT_EQ(count, kEach);
}

TEST(FrameworkEventsConcurrency, WindowRequestsFromWorkerThreads) {
  Builder builder;
  auto app = start(builder);
  ASSERT_TRUE(app);
  // Done before the threads start, so that the first unminimize has something to undo.
  app->minimize("main");
  std::vector<std::jthread> threads;
  std::atomic<int> succeeded = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([handle = app->handle(), &succeeded] {
      auto window = handle.window("main");
      if (!window) return;
      // Only the success of the query is checked, not its value, because another thread may
      // already have restored the window. The requests must succeed even when there is nothing
      // left to change.
      if (window->is_minimized().has_value() && window->unminimize() && window->show() && window->set_focus())
        ++succeeded;
    });
  }
  // Joins the threads before the counter is read. It is also needed for lifetime: succeeded is
  // declared after the vector and would be destroyed first, while the threads hold a reference to
  // it.
  threads.clear();
  EXPECT_EQ(succeeded.load(), 4);
  EXPECT_FALSE(app->window("main")->minimized);
  EXPECT_FALSE(app->handle().window("absent").has_value());
}

}  // namespace
}  // namespace framework
