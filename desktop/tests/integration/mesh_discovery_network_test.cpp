// Discovery with the real mDNS responder inside a network namespace of the
// test's own: the browse renewed after 8 s without events, the watch on the
// namespace's addresses that the announcement follows, and the warnings for a
// service that cannot be built or registered and a browse that cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../unit/mesh_test_support.h"
#include "framework/log.h"
#include "framework/plugins.h"
#include "mesh/discovery.h"
#include "mesh/interface_addresses.h"
#include "mesh/mdns_responder.h"
#include "mesh_private_network.h"
#include "shell_test_app.h"

namespace quorl::mesh {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using testing::accept_within;
using testing::EventRecorder;
using ::testing::HasSubstr;
using testing::listen_loopback;
using testing::loopback;

constexpr const char* kOwnId = "a1b2c3d4e5f6";
constexpr const char* kPeerId = "b2c3d4e5f6a1";

using Clock = std::chrono::steady_clock;

ServiceInfo peer_service(std::uint16_t port, const std::string& nick) {
  return *make_service_info({kServiceType,
                             kPeerId,
                             std::string(kPeerId) + ".local.",
                             port,
                             {{"id", kPeerId}, {"nick", nick}, {"chans", ""}}});
}

class MeshDiscoveryNetwork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(network_.entered()) << "cannot make a network namespace (needs root)"; }

  testing::PrivateNetwork network_;
};

// The browse thread alone, over an instance whose table the test fills: the
// peer "c3" is known but not announced by anyone, so only the renewal after
// 8 s of silence dials it.
TEST_F(MeshDiscoveryNetwork, SilenceOfEightSecondsRenewsTheBrowseAndRedialsEveryUnlinkedPeer) {
  auto events = EventRecorder::create();
  auto mesh = std::make_shared<Mesh>(events->sink(), kOwnId, "me", 0);
  Socket silent_peer = listen_loopback();
  mesh->peers.upsert_discovered("c3", "cy", {}, loopback(*local_port(silent_peer)));
  Socket announced_peer = listen_loopback();

  auto own = MdnsResponder::create();
  auto other = MdnsResponder::create();
  ASSERT_TRUE(own && other);
  std::thread browse([&] { run_browse(mesh, *own); });

  std::this_thread::sleep_for(1500ms);  // past the browse's first answers
  ASSERT_TRUE((*other)->register_service(peer_service(*local_port(announced_peer), "bea")));
  ASSERT_TRUE(events->wait_for("mesh:peers", 1, 10s));
  auto first_dial = accept_within(announced_peer, 5s);
  ASSERT_TRUE(first_dial) << "the announced peer was not dialled";

  // A changed announcement is an event: it starts the count again.
  std::this_thread::sleep_for(4s);
  ASSERT_TRUE((*other)->register_service(peer_service(*local_port(announced_peer), "bea2")));
  ASSERT_TRUE(events->wait_for("mesh:peers", 2, 10s));
  const auto last_event = Clock::now();
  const std::size_t emitted = events->count("mesh:peers");

  auto redial = accept_within(silent_peer, 15s);
  const auto silence = Clock::now() - last_event;
  ASSERT_TRUE(redial) << "the unlinked peer was not dialled again";
  EXPECT_GE(silence, 7500ms) << "dialled before 8 s of silence";
  // The renewed browse finds the announced peer again: refreshed, emitted, and
  // dialled as it is still unlinked.
  EXPECT_TRUE(events->wait_for("mesh:peers", emitted + 1, 5s));
  EXPECT_TRUE(accept_within(announced_peer, 5s).has_value());

  mesh->shut_down();
  browse.join();
  (*other)->shutdown();
  (*own)->shutdown();
}

// Each change of an address or of an interface's state makes the watch
// readable, and the listing shows the addresses of the interfaces that are up.
TEST_F(MeshDiscoveryNetwork, InterfaceWatchReportsAddressesThatComeAndGoAndInterfacesGoingDown) {
  auto watch = watch_interface_changes();
  ASSERT_TRUE(watch) << watch.error();
  const int bridge = static_cast<int>(if_nametoindex("br0"));
  const InterfaceAddress first{bridge, inet_addr("192.0.2.10")};
  const InterfaceAddress second{bridge, inet_addr("198.51.100.7")};
  struct Step {
    const char* change;  // run inside the namespace
    bool first_listed;
    bool second_listed;
  };
  const Step steps[] = {
      {"ip addr add 198.51.100.7/24 dev br0", true, true},
      {"ip addr del 198.51.100.7/24 dev br0", true, false},
      {"ip link set br0 down", false, false},
      {"ip link set br0 up", true, false},
  };
  for (const Step& step : steps) {
    drain_interface_changes(*watch);
    ASSERT_EQ(std::system(step.change), 0) << step.change;
    pollfd readable{.fd = watch->fd(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&readable, 1, 10'000), 1) << "no notice of: " << step.change;
    const auto listed = interface_ipv4_addresses();
    EXPECT_EQ(std::ranges::binary_search(listed, first), step.first_listed) << step.change;
    EXPECT_EQ(std::ranges::binary_search(listed, second), step.second_listed) << step.change;
  }
}

// An application with the logging plugin, writing into a folder of its own.
class MeshDiscoveryWarnings : public MeshDiscoveryNetwork {
 protected:
  void SetUp() override {
    MeshDiscoveryNetwork::SetUp();
    data_home_ = std::filesystem::temp_directory_path() / ("mesh-warn-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data_home_);
    std::filesystem::create_directories(data_home_);
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    framework::Builder builder;
    builder.plugin(framework::log_plugin(
        {.level = framework::logging::Level::Info, .max_file_size = 1 << 20, .target_levels = {}}));
    app_ = quorl::testing::start_shell_app(std::move(builder));
  }

  void TearDown() override {
    if (app_) (void)app_->invoke("main", "mesh_stop", Json::object());
    app_.reset();
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(data_home_);
  }

  std::string log_text() const { return quorl::testing::shell_log_text(data_home_); }

  std::filesystem::path data_home_;
  std::unique_ptr<framework::headless::TestApp> app_;
};

TEST_F(MeshDiscoveryWarnings, NickTooLongToAnnounceIsLoggedAndTheStartGoesOn) {
  auto started = app_->invoke("main", "mesh_start", {{"nick", std::string(300, 'n')}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->value("id", "").size(), 12u);
  EXPECT_THAT(log_text(), HasSubstr("[quorl_desktop_lib::mesh][warning] mesh: cannot build service info: "
                                    "the TXT property nick is longer than 255 bytes\n"));
}

TEST_F(MeshDiscoveryWarnings, RegisterAndBrowseOnAResponderThatHasGoneAreLogged) {
  auto responder = MdnsResponder::create();
  ASSERT_TRUE(responder) << responder.error();
  (*responder)->shutdown();
  auto mesh = std::make_shared<Mesh>(EventRecorder::create()->sink(), kOwnId, "me", 4000);

  register_service(*mesh, **responder);
  run_browse(mesh, *responder);  // ends at once

  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("[quorl_desktop_lib::mesh][warning] mesh: cannot register _quorl._tcp.local.: "
                             "the mDNS responder has shut down\n"));
  EXPECT_THAT(log, HasSubstr("[quorl_desktop_lib::mesh][warning] mesh: cannot browse: "
                             "the mDNS responder has shut down\n"));
}

}  // namespace
}  // namespace quorl::mesh
