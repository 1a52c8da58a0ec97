#include "mesh/mdns_responder.h"

#include <arpa/inet.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/lookup.h>
#include <avahi-core/publish.h>
#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "framework/c_handle.h"
#include "framework/log.h"
#include "mesh/interface_addresses.h"

namespace quorl::mesh {
namespace {

constexpr std::string_view kLogTarget = "avahi";
constexpr std::string_view kDomainSuffix = ".local.";
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxTxtString = 255;

// Avahi names types and hosts without the domain and trailing dot
// ("_quorl._tcp", "abc.local").
std::string avahi_type(std::string_view type) {
  if (type.ends_with(kDomainSuffix)) type.remove_suffix(kDomainSuffix.size());
  return std::string(type);
}

std::string without_trailing_dot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return std::string(name);
}

std::string error_text(int code) { return avahi_strerror(code); }

void route_avahi_log(AvahiLogLevel level, const char* text) {
  using framework::logging::Level;
  framework::logging::write(kLogTarget, level == AVAHI_LOG_ERROR ? Level::Warn : Level::Debug, text);
}

using StringList = framework::CHandle<AvahiStringList, avahi_string_list_free>;
using AvahiText = framework::CHandle<char, avahi_free>;

// The poll, its server and the server's objects. Free the objects only with
// the poll lock held or the poll stopped, each before the server, and the
// server before the poll.
using ThreadedPoll = framework::CHandle<AvahiThreadedPoll, avahi_threaded_poll_free>;
using Server = framework::CHandle<AvahiServer, avahi_server_free>;
// Freeing a group withdraws its records (goodbye packets).
using EntryGroup = framework::CHandle<AvahiSEntryGroup, avahi_s_entry_group_free>;
using ServiceBrowser = framework::CHandle<AvahiSServiceBrowser, avahi_s_service_browser_free>;
using ServiceResolver = framework::CHandle<AvahiSServiceResolver, avahi_s_service_resolver_free>;

struct PollWatchDeleter {
  const AvahiPoll* api;
  void operator()(AvahiWatch* watch) const { api->watch_free(watch); }
};
// A file descriptor that the poll thread watches; free before the poll.
using PollWatch = std::unique_ptr<AvahiWatch, PollWatchDeleter>;

// Avahi prepends each string to its list and writes the list to the wire
// from its end: adding in the given order puts the strings on the wire in it.
StringList make_txt(const ServiceInfo& info) {
  AvahiStringList* list = nullptr;
  for (const auto& [key, value] : info.properties) {
    list = avahi_string_list_add_pair(list, key.c_str(), value.c_str());
  }
  return StringList(list);
}

// A received list runs from the last string on the wire to the first; a key
// that comes more than once counts with its first string on the wire, as
// DNS-SD asks, so later entries of the list overwrite earlier ones.
std::map<std::string, std::string> read_txt(AvahiStringList* txt) {
  std::map<std::string, std::string> properties;
  for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
    char* key_text = nullptr;
    char* value_text = nullptr;
    std::size_t size = 0;
    if (avahi_string_list_get_pair(item, &key_text, &value_text, &size) < 0) continue;
    const AvahiText key(key_text);
    const AvahiText value(value_text);
    std::string text;
    if (value && g_utf8_validate(value.get(), static_cast<gssize>(size), nullptr))
      text.assign(value.get(), size);
    properties.insert_or_assign(key.get(), std::move(text));
  }
  return properties;
}

IpAddress to_ip_address(const AvahiAddress& address) {
  IpAddress ip;
  ip.v6 = address.proto == AVAHI_PROTO_INET6;
  if (ip.v6) {
    std::memcpy(ip.bytes.data(), address.data.ipv6.address, 16);
  } else {
    std::memcpy(ip.bytes.data(), &address.data.ipv4.address, 4);
  }
  return ip;
}

AvahiAddress avahi_address(const InterfaceAddress& local) {
  AvahiAddress address{};
  address.proto = AVAHI_PROTO_INET;
  address.data.ipv4.address = local.ipv4;
  return address;
}

void warn(const std::string& text) {
  framework::logging::write(kLogTarget, framework::logging::Level::Warn, text);
}

}  // namespace

std::string ServiceInfo::full_name() const { return instance + "." + type; }

std::expected<ServiceInfo, std::string> make_service_info(ServiceInfo info) {
  if (info.instance.empty() || info.instance.size() > kMaxLabel) {
    return std::unexpected("the instance name must be 1 to 63 bytes long");
  }
  if (!info.host.ends_with(kDomainSuffix) || info.host.size() - kDomainSuffix.size() > kMaxLabel) {
    return std::unexpected("the host name must be one label of at most 63 bytes followed by \".local.\"");
  }
  for (const auto& [key, value] : info.properties) {
    if (key.empty() || key.find('=') != std::string::npos) {
      return std::unexpected("invalid TXT property name \"" + key + "\"");
    }
    if (key.size() + 1 + value.size() > kMaxTxtString) {
      return std::unexpected("the TXT property " + key + " is longer than 255 bytes");
    }
  }
  return info;
}

std::string IpAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  return text;
}

std::optional<BrowseEvent> BrowseEvents::next(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  ready_.wait_until(lock, deadline, [&] { return !events_.empty() || closed_; });
  if (events_.empty()) return std::nullopt;
  BrowseEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool BrowseEvents::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void BrowseEvents::push(BrowseEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back(std::move(event));
  }
  ready_.notify_one();
}

void BrowseEvents::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// Everything below is touched only by the poll thread (callbacks) or by a
// caller holding the poll lock; MdnsResponder::life_ keeps it alive.
struct MdnsResponder::State {
  struct PathKey {
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    std::string name;
    auto operator<=>(const PathKey&) const = default;
  };
  struct Path {
    ServiceResolver resolver;
    std::optional<IpAddress> address;
  };
  struct Browse {
    ServiceBrowser browser;
    std::string type;  // as the caller named it, "_quorl._tcp.local."
    std::shared_ptr<BrowseEvents> events;
    std::map<PathKey, Path> paths;  // ordered by interface, so a service's addresses come in a stable order
  };

  // Members go in the reverse of the order in which they must be freed.
  ThreadedPoll poll;
  Server server;
  EntryGroup group;                    // the service's records
  std::optional<ServiceInfo> service;  // the wanted announcement
  std::string published_name;          // instance name as published (renamed on collision)
  // The service host's address records, one group per address, so that an
  // address that comes or goes leaves the others (and the service) alone.
  std::map<InterfaceAddress, EntryGroup> address_groups;
  std::optional<Socket> interface_watch;  // readable after an address or interface change
  PollWatch interface_watch_event{nullptr, {nullptr}};
  std::map<std::string, std::unique_ptr<Browse>> browses;  // by avahi type

  bool running() const { return avahi_server_get_state(server.get()) == AVAHI_SERVER_RUNNING; }

  // Adds the wanted service to a fresh entry group; the server must be running.
  int publish() {
    if (!service) return 0;
    if (!group) group.reset(avahi_s_entry_group_new(server.get(), &State::on_group, this));
    if (!group) return avahi_server_errno(server.get());
    avahi_s_entry_group_reset(group.get());
    StringList txt = make_txt(*service);
    int result = avahi_server_add_service_strlst(
        server.get(), group.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
        published_name.c_str(), avahi_type(service->type).c_str(), nullptr,
        without_trailing_dot(service->host).c_str(), service->port, txt.get());
    if (result < 0) return result;
    if ((result = avahi_s_entry_group_commit(group.get())) < 0) return result;
    follow_addresses();
    return 0;
  }

  // Brings the host's address records in line with the machine's addresses:
  // publishes each new one, withdraws each that has gone (or all of them when
  // there is nothing to announce).
  void follow_addresses() {
    std::vector<InterfaceAddress> wanted;
    if (service && running()) wanted = interface_ipv4_addresses();
    std::erase_if(address_groups, [&](const auto& published) {
      return !std::ranges::binary_search(wanted, published.first);
    });
    for (const InterfaceAddress& address : wanted) {
      if (!address_groups.contains(address)) publish_address(address);
    }
  }

  // Own address records without reverse entries: with the responder's own
  // address publishing, two instances on one host claim the same reverse name
  // and never finish registering. A group that fails is dropped and tried
  // again at the next change or renewal. No state callback: a record that
  // collides with another responder's stays unpublished while the address
  // lasts; the service and the other addresses go on.
  void publish_address(const InterfaceAddress& local) {
    EntryGroup address_group(avahi_s_entry_group_new(server.get(), nullptr, nullptr));
    if (!address_group) return;
    AvahiAddress address = avahi_address(local);
    if (avahi_server_add_address(server.get(), address_group.get(), local.interface, AVAHI_PROTO_INET,
                                 AVAHI_PUBLISH_NO_REVERSE, without_trailing_dot(service->host).c_str(),
                                 &address) < 0 ||
        avahi_s_entry_group_commit(address_group.get()) < 0) {
      return;
    }
    address_groups.emplace(local, std::move(address_group));
  }

  // Takes everything back before the server probes its names again; it is
  // published anew once the server runs.
  void withdraw_all() {
    if (group) avahi_s_entry_group_reset(group.get());
    address_groups.clear();
  }

  // Renews the announcement: the properties only when the service stands as
  // published, otherwise a whole new publication. The addresses are checked
  // too, for a change that the interface watch did not report.
  int renew(const ServiceInfo& info) {
    const bool same_record = service && service->instance == info.instance && service->type == info.type &&
                             service->host == info.host && service->port == info.port;
    service = info;
    if (!same_record) published_name = info.instance;
    if (!running()) return 0;  // published once running
    if (same_record && group && avahi_s_entry_group_get_state(group.get()) == AVAHI_ENTRY_GROUP_ESTABLISHED) {
      follow_addresses();
      StringList txt = make_txt(info);
      return avahi_server_update_service_txt_strlst(
          server.get(), group.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
          published_name.c_str(), avahi_type(info.type).c_str(), nullptr, txt.get());
    }
    if (!same_record) address_groups.clear();  // the host name may have changed
    return publish();
  }

  static void on_interface_change(AvahiWatch*, int, AvahiWatchEvent, void* data) {
    auto* self = static_cast<State*>(data);
    drain_interface_changes(*self->interface_watch);
    self->follow_addresses();
  }

  static void on_server(AvahiServer* server, AvahiServerState state, void* data) {
    auto* self = static_cast<State*>(data);
    // Runs inside avahi_server_new too, before self->server is set; nothing
    // is published then, so there is nothing to do.
    if (!self->server) return;
    switch (state) {
      case AVAHI_SERVER_RUNNING:
        if (self->service && (!self->group || avahi_s_entry_group_is_empty(self->group.get())))
          self->publish();
        break;
      case AVAHI_SERVER_COLLISION: {
        const AvahiText alternative(avahi_alternative_host_name(avahi_server_get_host_name(server)));
        self->withdraw_all();
        avahi_server_set_host_name(server, alternative.get());
        break;
      }
      case AVAHI_SERVER_REGISTERING:
        self->withdraw_all();
        break;
      default:
        break;
    }
  }

  static void on_group(AvahiServer*, AvahiSEntryGroup*, AvahiEntryGroupState state, void* data) {
    auto* self = static_cast<State*>(data);
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    // Another responder holds the name: publish under an alternative one.
    // Peers know each other by the id property, not by the instance name.
    const AvahiText alternative(avahi_alternative_service_name(self->published_name.c_str()));
    self->published_name = alternative.get();
    self->publish();
  }

  static void on_browse(AvahiSServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                        AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<State*>(data);
    Browse* browse = self->find_browse(browser);
    if (!browse) return;
    switch (event) {
      case AVAHI_BROWSER_NEW: {
        PathKey key{interface, protocol, name};
        if (browse->paths.contains(key)) return;
        // Prepare, record, then start: the callback can fire inside start.
        AvahiSServiceResolver* resolver =
            avahi_s_service_resolver_prepare(self->server.get(), interface, protocol, name, type, domain,
                                             AVAHI_PROTO_INET, AvahiLookupFlags(0), &State::on_resolve, self);
        if (!resolver) return;
        browse->paths[key].resolver.reset(resolver);
        avahi_s_service_resolver_start(resolver);
        return;
      }
      case AVAHI_BROWSER_REMOVE: {
        auto it = browse->paths.find(PathKey{interface, protocol, name});
        if (it == browse->paths.end()) return;
        browse->paths.erase(it);
        // A service appears once per interface and protocol: it is gone when
        // its last path is.
        const bool still_seen =
            std::ranges::any_of(browse->paths, [&](const auto& p) { return p.first.name == name; });
        if (!still_seen)
          browse->events->push(RemovedService{browse->type, std::string(name) + "." + browse->type});
        return;
      }
      default:
        browse->events->push(OtherBrowseEvent{});
        return;
    }
  }

  static void on_resolve(AvahiSServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                         AvahiResolverEvent event, const char* name, const char*, const char*, const char*,
                         const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<State*>(data);
    for (auto& [type, browse] : self->browses) {
      for (auto& [key, path] : browse->paths) {
        if (path.resolver.get() != resolver) continue;
        // A failed lookup keeps its resolver: it reports again when the
        // service comes back.
        if (event != AVAHI_RESOLVER_FOUND || !address) return;
        path.address = to_ip_address(*address);
        ResolvedService resolved;
        resolved.full_name = std::string(name) + "." + browse->type;
        resolved.properties = read_txt(txt);
        resolved.port = port;
        for (const auto& [other_key, other] : browse->paths) {
          if (other_key.name != key.name || !other.address) continue;
          const bool known = std::ranges::any_of(resolved.addresses, [&](const IpAddress& a) {
            return a.v6 == other.address->v6 && a.bytes == other.address->bytes;
          });
          if (!known) resolved.addresses.push_back(*other.address);
        }
        browse->events->push(std::move(resolved));
        return;
      }
    }
  }

  void release_interface_watch() {
    interface_watch_event.reset();
    interface_watch.reset();
  }

  Browse* find_browse(AvahiSServiceBrowser* browser) {
    for (auto& [type, browse] : browses) {
      if (browse->browser.get() == browser) return browse.get();
    }
    return nullptr;
  }

  void end_browse(Browse& browse) {
    browse.paths.clear();
    browse.browser.reset();
    browse.events->close();
  }
};

namespace {

// Holds the poll lock for one call from outside the poll thread.
class PollLock {
 public:
  explicit PollLock(const ThreadedPoll& poll) : poll_(poll.get()) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

// Lets the poll thread follow address changes as they happen. Without the
// watch the addresses are still followed, at each renewal.
// Called before the poll thread starts.
void watch_interfaces(MdnsResponder::State& state) {
  auto watch = watch_interface_changes();
  if (!watch) return warn("mdns: cannot watch the network interfaces: " + watch.error());
  const AvahiPoll* api = avahi_threaded_poll_get(state.poll.get());
  state.interface_watch_event = PollWatch(
      api->watch_new(api, watch->fd(), AVAHI_WATCH_IN, &MdnsResponder::State::on_interface_change, &state),
      {api});
  if (state.interface_watch_event) state.interface_watch = std::move(*watch);
}

std::string random_host_label() {
  unsigned char bytes[4];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string("quorl-") + hex;
}

}  // namespace

MdnsResponder::MdnsResponder(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::shared_ptr<MdnsResponder>, std::string> MdnsResponder::create() {
  static std::once_flag log_routed;
  std::call_once(log_routed, [] { avahi_set_log_function(route_avahi_log); });
  if (sodium_init() < 0) return std::unexpected("the system's random source is not available");

  auto state = std::make_unique<State>();
  state->poll.reset(avahi_threaded_poll_new());
  if (!state->poll) return std::unexpected("cannot create the mDNS event loop");

  AvahiServerConfig config;
  avahi_server_config_init(&config);
  avahi_free(config.host_name);
  config.host_name = avahi_strdup(random_host_label().c_str());
  config.use_ipv4 = 1;
  config.use_ipv6 = 0;
  config.publish_addresses = 0;  // the service's own address records are added per registration
  config.publish_hinfo = 0;
  config.publish_workstation = 0;
  config.publish_domain = 0;
  config.enable_wide_area = 0;
  int error = 0;
  state->server.reset(avahi_server_new(avahi_threaded_poll_get(state->poll.get()), &config, &State::on_server,
                                       state.get(), &error));
  avahi_server_config_free(&config);
  if (!state->server) return std::unexpected(error_text(error));
  watch_interfaces(*state);
  if (avahi_threaded_poll_start(state->poll.get()) < 0)
    return std::unexpected("cannot start the mDNS event loop");
  return std::shared_ptr<MdnsResponder>(new MdnsResponder(std::move(state)));
}

MdnsResponder::~MdnsResponder() { shutdown(); }

std::expected<void, std::string> MdnsResponder::register_service(const ServiceInfo& info) {
  std::lock_guard life(life_);
  if (!state_) return std::unexpected("the mDNS responder has shut down");
  PollLock lock(state_->poll);
  if (int result = state_->renew(info); result < 0) return std::unexpected(error_text(result));
  return {};
}

void MdnsResponder::unregister(std::string_view full_name) {
  std::lock_guard life(life_);
  if (!state_) return;
  PollLock lock(state_->poll);
  if (!state_->service || state_->service->full_name() != full_name) return;
  state_->service.reset();
  // Freeing the groups sends the goodbye packets.
  state_->group.reset();
  state_->address_groups.clear();
}

void MdnsResponder::shutdown() {
  std::lock_guard life(life_);
  if (!state_) return;
  // Stop the poll thread first (never with the poll lock held), then free
  // everything from this thread.
  avahi_threaded_poll_stop(state_->poll.get());
  for (auto& [type, browse] : state_->browses) state_->end_browse(*browse);
  state_->browses.clear();
  state_->group.reset();
  state_->address_groups.clear();
  state_->release_interface_watch();
  state_->server.reset();  // flushes the queued goodbye packets
  state_.reset();
}

std::expected<std::shared_ptr<BrowseEvents>, std::string> MdnsResponder::browse(std::string_view type) {
  std::lock_guard life(life_);
  if (!state_) return std::unexpected("the mDNS responder has shut down");
  PollLock lock(state_->poll);
  const std::string key = avahi_type(type);
  if (auto old = state_->browses.find(key); old != state_->browses.end()) {
    state_->end_browse(*old->second);
    state_->browses.erase(old);
  }
  auto browse = std::make_unique<State::Browse>();
  browse->type = std::string(type);
  browse->events = std::make_shared<BrowseEvents>();
  // Prepare, record, then start: the callback can fire inside start.
  browse->browser.reset(
      avahi_s_service_browser_prepare(state_->server.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, key.c_str(),
                                      nullptr, AvahiLookupFlags(0), &State::on_browse, state_.get()));
  if (!browse->browser) return std::unexpected(error_text(avahi_server_errno(state_->server.get())));
  auto events = browse->events;
  AvahiSServiceBrowser* browser = browse->browser.get();
  state_->browses.emplace(key, std::move(browse));
  avahi_s_service_browser_start(browser);
  return events;
}

void MdnsResponder::stop_browse(std::string_view type) {
  std::lock_guard life(life_);
  if (!state_) return;
  PollLock lock(state_->poll);
  auto it = state_->browses.find(avahi_type(type));
  if (it == state_->browses.end()) return;
  state_->end_browse(*it->second);
  state_->browses.erase(it);
}

}  // namespace quorl::mesh
