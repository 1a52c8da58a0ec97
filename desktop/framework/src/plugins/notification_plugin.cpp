// Desktop notifications: permission is always granted; "notify" shows one
// through the backend.
#include <fmt/format.h>

#include "app_core.h"
#include "framework/plugins.h"

namespace framework {
namespace {

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  std::expected<void, std::string> setup(App& app) override {
    core_ = detail::AppCore::of(app).get();  // the core owns this plugin and outlives it
    return {};
  }

  // False means that the command belongs to something else and that the invocation has been left
  // unanswered. For the three commands known here the responder is used before true is returned,
  // also when notify() gives an error.
  bool handle(std::string_view command, Invocation& invocation, const Json&) override {
    if (command == "is_permission_granted")
      invocation.responder().resolve(true);
    else if (command == "request_permission")
      invocation.responder().resolve("granted");
    else if (command == "notify")
      invocation.responder().respond(notify(invocation));
    else
      return false;
    return true;
  }

 private:
  CommandResult notify(const Invocation& invocation) {
    auto options = invocation.arg<Json>("options");
    if (!options) return std::unexpected(options.error());
    // Anything but an object would show an empty notification.
    if (!options->is_object())
      return std::unexpected(
          invalid_argument_text(invocation.command(), "options",
                                fmt::format("invalid type: {}, expected an object", options->type_name())));
    // Reads one optional text from the options: a missing or null member gives an empty string,
    // any other non-string an error naming the key. With a title of "Hi" and a body of 5, the
    // title is read, the body is refused and the backend is not called.
    auto text = [&](std::string_view key) -> std::expected<std::string, std::string> {
      auto found = options->find(key);
      if (found == options->end() || found->is_null()) return std::string();
      if (!found->is_string())
        return std::unexpected(invalid_argument_text(
            invocation.command(), "options", std::string("`") + std::string(key) + "` must be a string"));
      return found->get<std::string>();
    };
    auto title = text("title");
    if (!title) return std::unexpected(title.error());
    auto body = text("body");
    if (!body) return std::unexpected(body.error());
    if (auto shown = core_->backend().notify(*title, *body); !shown) return std::unexpected(shown.error());
    return nullptr;
  }

  // Borrowed, and null until setup() stores it, so setup() must have run before a "notify" command
  // arrives; the two permission commands do not use it.
  detail::AppCore* core_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace framework
