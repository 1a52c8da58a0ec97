// The pages' event listeners and who receives an event.
//
// A listener belongs to one page (webview). It receives an event sent to every
// page, and an event sent to a label when it registered with that label as its
// target or, without a target, when the label is its own window's or
// webview's. A page's listeners go when its window is destroyed.
//
// Threads: main thread only (no lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::detail {

struct Listener {
  std::uint64_t id = 0;  // 0: the headless test's listener for every event
  std::string webview_label;
  std::string window_label;
  std::optional<std::string> event;  // nullopt: every event
  std::optional<std::string> target;
};

class EventRegistry {
 public:
  std::uint64_t listen(std::string webview_label, std::string window_label, std::string event,
                       std::optional<std::string> target);
  // Adds the headless test's listener for every event of a page (id 0).
  void listen_to_everything(std::string label);
  // Removes the caller's own listener `id` of `event`; false when there is none.
  bool unlisten(std::string_view webview_label, std::string_view event, std::uint64_t id);
  void forget_page(std::string_view label);
  // The listeners that receive `event` sent to every page (no target) or to `target`.
  std::vector<Listener> recipients(std::string_view event, const std::optional<std::string>& target) const;

 private:
  std::uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;  // in registration order
};

}  // namespace framework::detail
