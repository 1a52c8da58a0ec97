// The embedded mDNS responder against itself: two responders in one network
// namespace (the netns test runs this program inside one it created).
#include <gtest/gtest.h>

#include <chrono>
#include <variant>

#include "mesh/mdns_responder.h"
#include "netns_guard.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
constexpr const char* kType = "_quorl._tcp.local.";

// The id serves as instance name, host name and "id" property. The result is dereferenced
// unchecked, so the id must be one make_service_info accepts: not empty and at most 63 bytes.
ServiceInfo service(std::string id, std::string chans) {
  return *make_service_info(
      {kType, id, id + ".local.", 4242, {{"id", id}, {"nick", "ann"}, {"chans", chans}}});
}

// The next event of `kind` for `full_name`, skipping everything else.
template <class Kind>
std::optional<Kind> wait_for(BrowseEvents& events, const std::string& full_name,
                             std::chrono::milliseconds limit = 10s) {
  // One deadline covers the whole wait, so a stream of unrelated events cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.next(deadline);
    if (!event) continue;
    // Events that do not match are consumed, not put back, so a test must wait for events in the
    // order it expects them.
    if (auto* found = std::get_if<Kind>(&*event); found && found->full_name == full_name) return *found;
  }
  return std::nullopt;
}

TEST(MdnsResponder, AnnouncesRenewsAndWithdrawsAService) {
  auto announcer = MdnsResponder::create();
  auto browser = MdnsResponder::create();
  ASSERT_TRUE(announcer && browser);
  ASSERT_TRUE((*announcer)->register_service(service("a1b2c3d4e5f6", "lobby")));
  auto events = (*browser)->browse(kType);
  ASSERT_TRUE(events);

  auto resolved = wait_for<ResolvedService>(**events, "a1b2c3d4e5f6._quorl._tcp.local.");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->properties.at("id"), "a1b2c3d4e5f6");
  EXPECT_EQ(resolved->properties.at("nick"), "ann");
  EXPECT_EQ(resolved->properties.at("chans"), "lobby");
  EXPECT_EQ(resolved->port, 4242);
  ASSERT_FALSE(resolved->addresses.empty());
  EXPECT_FALSE(resolved->addresses.front().v6);

  // Registering the same name again renews its properties.
  ASSERT_TRUE((*announcer)->register_service(service("a1b2c3d4e5f6", "lobby,dev")));
  std::optional<ResolvedService> renewed;
  // A resolved event that still carries the old "lobby" may come before the renewed one, so up to
  // ten events are read until "lobby,dev" shows up. A wait that times out leaves renewed empty and
  // also uses up a turn.
  for (int i = 0; i < 10 && (!renewed || renewed->properties["chans"] != "lobby,dev"); ++i) {
    renewed = wait_for<ResolvedService>(**events, "a1b2c3d4e5f6._quorl._tcp.local.");
  }
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->properties["chans"], "lobby,dev");

  (*announcer)->unregister("a1b2c3d4e5f6._quorl._tcp.local.");
  // Resolved events still queued from the renewal are skipped here, because only a RemovedService
  // with this name ends the wait.
  auto removed = wait_for<RemovedService>(**events, "a1b2c3d4e5f6._quorl._tcp.local.");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->type, kType);
}

// DNS-SD: of a key that a TXT record carries twice, the first string on the
// wire counts (the announcer writes them in the given order).
TEST(MdnsResponder, FirstStringOfARepeatedKeyCounts) {
  auto announcer = MdnsResponder::create();
  auto browser = MdnsResponder::create();
  ASSERT_TRUE(announcer && browser);
  ServiceInfo info = service("c3d4e5f6a1b2", "");
  // Set after make_service_info has run, replacing the properties it was given. The list keeps
  // both "nick" entries in order, while the resolved side is looked up by key and so has to settle
  // on one.
  info.properties = {{"id", "c3d4e5f6a1b2"}, {"nick", "first"}, {"nick", "second"}};
  ASSERT_TRUE((*announcer)->register_service(info));
  auto events = (*browser)->browse(kType);
  ASSERT_TRUE(events);
  auto resolved = wait_for<ResolvedService>(**events, "c3d4e5f6a1b2._quorl._tcp.local.");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->properties.at("nick"), "first");
}

TEST(MdnsResponder, ShutdownClosesBrowseChannelsAndRefusesLaterCalls) {
  auto responder = MdnsResponder::create();
  ASSERT_TRUE(responder);
  auto events = (*responder)->browse(kType);
  ASSERT_TRUE(events);
  (*responder)->shutdown();
  EXPECT_TRUE((*events)->closed());
  // On a closed and empty channel, next answers nothing; the one-second deadline bounds the call
  // in any case.
  EXPECT_EQ((*events)->next(std::chrono::steady_clock::now() + 1s), std::nullopt);
  // After shutdown both calls must report failure through their result, which tests as false.
  EXPECT_FALSE((*responder)->register_service(service("a1b2c3d4e5f6", "")));
  EXPECT_FALSE((*responder)->browse(kType));
}

TEST(MdnsResponder, StopBrowseClosesOnlyThatChannel) {
  auto responder = MdnsResponder::create();
  ASSERT_TRUE(responder);
  auto first = (*responder)->browse(kType);
  ASSERT_TRUE(first);
  (*responder)->stop_browse(kType);
  EXPECT_TRUE((*first)->closed());
  // Browsing the same type again after stop_browse must give a fresh, open channel rather than the
  // closed one.
  auto second = (*responder)->browse(kType);
  ASSERT_TRUE(second);
  EXPECT_FALSE((*second)->closed());
}

TEST(MdnsServiceInfo, RejectsWhatCannotBeAnnounced) {
  struct Case {
    ServiceInfo info;
    const char* why;
  };
  // Each case breaks one rule and keeps the rest plain. A DNS label holds at most 63 bytes, so 64
  // is one too many. A TXT string counts key, equals sign and value: "nick=" is 5 bytes, and with
  // 251 more it reaches 256, over the limit of 255.
  const Case cases[] = {
      {{kType, "", "x.local.", 1, {}}, "empty instance"},
      {{kType, std::string(64, 'a'), "x.local.", 1, {}}, "instance longer than a label"},
      {{kType, "a", "x.example.", 1, {}}, "host outside .local."},
      {{kType, "a", "x.local.", 1, {{"nick", std::string(251, 'n')}}}, "TXT string over 255 bytes"},
      {{kType, "a", "x.local.", 1, {{"", "v"}}}, "empty property name"},
  };
  for (const auto& c : cases) EXPECT_FALSE(make_service_info(c.info)) << c.why;
  // The accepted side of the same limit: 5 + 250 is exactly 255 bytes.
  EXPECT_TRUE(make_service_info({kType, "a", "x.local.", 1, {{"nick", std::string(250, 'n')}}}));
}

}  // namespace
}  // namespace quorl::mesh

int main(int argc, char** argv) {
  // Runs before GoogleTest reads its arguments, so outside a named namespace the program exits
  // with status 2 before any responder exists, even when only asked to list its tests.
  require_private_network_namespace();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
