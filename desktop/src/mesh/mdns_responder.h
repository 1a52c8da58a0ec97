// MdnsResponder: an mDNS / DNS-SD responder and browser embedded in the
// process (Avahi's core library: no daemon, no D-Bus).
//
// It announces services with their TXT properties (on the wire in the order
// given) and the machine's IPv4 interface addresses, and browses a service
// type, delivering resolved and removed services through a BrowseEvents
// channel. Registering the same full name again renews the announcement with
// the new properties. While a service is registered its host's address
// records follow the machine: an address that appears (a network joined
// late, a new lease) is published as soon as the system reports it, one that
// goes away or whose interface goes down is withdrawn; the other records stay
// as they are. A failure to watch the interfaces is logged at Warn on the
// "avahi" target; the addresses are then followed at each registration.
//
// Thread-safety: every method may be called from any thread except from inside
// the responder's own callbacks (there are none visible to callers). After
// shutdown() every method is a no-op or fails, and every BrowseEvents channel
// reports that the responder has gone.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorl::mesh {

struct ServiceInfo {
  std::string type;      // "_quorl._tcp.local."
  std::string instance;  // a single DNS label
  std::string host;      // "<label>.local."
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> properties;  // TXT, in order

  // instance + "." + type
  std::string full_name() const;
};

// Checks that `info` can be announced (label and TXT string limits); the
// error text says what does not fit.
std::expected<ServiceInfo, std::string> make_service_info(ServiceInfo info);

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4 bytes
  std::string to_string() const;
};

struct ResolvedService {
  std::string full_name;
  // TXT properties as text: a property without a value, or whose value is not
  // valid UTF-8, reads as ""; of a key that comes twice the first counts.
  std::map<std::string, std::string> properties;
  std::vector<IpAddress> addresses;  // in the order the paths were resolved
  std::uint16_t port = 0;
};

struct RemovedService {
  std::string type;
  std::string full_name;
};

// Browser events that carry nothing for the application (cache exhausted,
// all for now, failures of a single lookup).
struct OtherBrowseEvent {};

using BrowseEvent = std::variant<ResolvedService, RemovedService, OtherBrowseEvent>;

// A channel of browse events, filled by the responder and drained by one
// reader. Thread-safe.
class BrowseEvents {
 public:
  // The next event, waiting until `deadline` at most; nullopt when the wait
  // timed out or the responder has gone (closed()).
  std::optional<BrowseEvent> next(std::chrono::steady_clock::time_point deadline);
  bool closed() const;

  void push(BrowseEvent event);
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BrowseEvent> events_;  // guarded by mutex_
  bool closed_ = false;             // guarded by mutex_
};

class MdnsResponder {
 public:
  static std::expected<std::shared_ptr<MdnsResponder>, std::string> create();
  ~MdnsResponder();
  MdnsResponder(const MdnsResponder&) = delete;
  MdnsResponder& operator=(const MdnsResponder&) = delete;

  std::expected<void, std::string> register_service(const ServiceInfo& info);
  // Withdraws the service (goodbye packets); not awaited.
  void unregister(std::string_view full_name);
  // Stops the responder; not awaited by the network.
  void shutdown();
  std::expected<std::shared_ptr<BrowseEvents>, std::string> browse(std::string_view type);
  // Ends the browse of `type`; its channel closes.
  void stop_browse(std::string_view type);

  struct State;

 private:
  explicit MdnsResponder(std::unique_ptr<State> state);
  std::mutex life_;               // taken before the poll lock; guards state_ lifetime
  std::unique_ptr<State> state_;  // guarded by life_; null after shutdown
};

}  // namespace quorl::mesh
