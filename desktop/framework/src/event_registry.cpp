/*
 * Keeps all listeners in one flat vector and finds them by scanning it, so events reach listeners
 * in registration order. The id from listen() removes a listener again only together with the same
 * webview label and event. recipients() returns copies, so the registry may change while an event
 * is being delivered.
 */
#include "event_registry.h"

#include <algorithm>

namespace framework::detail {

std::uint64_t EventRegistry::listen(std::string webview_label, std::string window_label, std::string event,
                                    std::optional<std::string> target) {
  // Ids count up from 1 and are not reused, which leaves 0 free for the catch-all listener.
  std::uint64_t id = next_id_++;
  listeners_.push_back(
      Listener{id, std::move(webview_label), std::move(window_label), std::move(event), std::move(target)});
  return id;
}

void EventRegistry::listen_to_everything(std::string label) {
  listeners_.push_back(Listener{0, label, label, std::nullopt, std::nullopt});
}

bool EventRegistry::unlisten(std::string_view webview_label, std::string_view event, std::uint64_t id) {
  return std::erase_if(listeners_, [&](const Listener& listener) {
           // Id 0 is excluded, so a page cannot remove the catch-all listener.
           return listener.id == id && id != 0 && listener.webview_label == webview_label &&
                  listener.event == event;
         }) > 0;
}

void EventRegistry::forget_page(std::string_view label) {
  std::erase_if(listeners_, [&](const Listener& listener) {
    return listener.webview_label == label || listener.window_label == label;
  });
}

std::vector<Listener> EventRegistry::recipients(std::string_view event,
                                                const std::optional<std::string>& target) const {
  std::vector<Listener> found;
  for (const auto& listener : listeners_) {
    if (listener.event && *listener.event != event) continue;
    if (target) {
      // A listener's own target replaces its labels: one in window "side" with target "main"
      // receives events sent to "main" but not those sent to "side".
      bool addressed = listener.target
                           ? *listener.target == *target
                           : listener.window_label == *target || listener.webview_label == *target;
      if (!addressed) continue;
    }
    found.push_back(listener);
  }
  return found;
}

}  // namespace framework::detail
