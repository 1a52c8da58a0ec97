// "plugin:webview|create_webview_window": a new window whose page is one of
// the application's own (packaged) pages.
#include <algorithm>

#include <fmt/format.h>

#include "app_core.h"
#include "core_commands.h"
#include "names.h"

namespace framework::detail {
namespace {

// The key of a packaged page: "notify.html", "/notify.html" and the local
// origin's "<content scheme>://localhost/notify.html" all name the same page;
// any other scheme or host is refused.
std::expected<std::string, std::string> packaged_page(std::string_view url, std::string_view local_origin) {
  // A prefix match counts only when the URL ends there or goes on with '/', so a longer host that
  // merely begins with the local origin is not taken for it. Otherwise a "://", a leading "//" or
  // a colon before the first slash marks a foreign address: "mailto:a" is refused, whereas "a/b:c"
  // passes as a path. A plain "notify.html" has neither colon nor slash; both searches give npos,
  // and the comparison is false.
  std::string_view local_prefix = local_origin;
  if (url.starts_with(local_prefix) && (url.size() == local_prefix.size() || url[local_prefix.size()] == '/'))
    url.remove_prefix(local_prefix.size());
  else if (url.find("://") != std::string_view::npos || url.starts_with("//") ||
           url.find(':') < url.find('/'))
    return std::unexpected(fmt::format("only pages of the application can be opened, not {}", url));
  while (url.starts_with('/')) url.remove_prefix(1);
  // The bare origin, "/" and empty text all end up empty here and mean the start page.
  return std::string(url.empty() ? "index.html" : url);
}

// Copies options into variables that already hold their defaults. The first wrong type is kept in
// error_ and turns the later reads into no-ops, so the caller can read everything in a row and
// check error() once at the end.
class OptionReader {
 public:
  OptionReader(const Invocation& invocation, const Json& options)
      : invocation_(invocation), options_(options) {}

  template <class T>
  void read(std::string_view key, T& out) {
    // A missing key and an explicit null are treated alike: `out` keeps the value it came with.
    auto found = options_.find(key);
    if (found == options_.end() || found->is_null() || error_) return;
    // The accepted JSON type follows from T: a boolean for bool, a number of either kind for
    // arithmetic types and optional<double>, and a string for everything else.
    bool fits = std::is_same_v<T, bool>                                               ? found->is_boolean()
                : std::is_arithmetic_v<T> || std::is_same_v<T, std::optional<double>> ? found->is_number()
                                                                                      : found->is_string();
    if (!fits) {
      error_ = invalid_argument_text(invocation_.command(), "options",
                                     fmt::format("`{}` has the wrong type ({})", key, found->type_name()));
      return;
    }
    if constexpr (std::is_same_v<T, std::optional<double>>)
      out = found->template get<double>();
    else
      out = found->template get<T>();
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Both are references, so the invocation and the options must outlive the reader.
  const Invocation& invocation_;
  const Json& options_;
  std::optional<std::string> error_;
};

// Everything is checked before the window is created, so a refused request leaves nothing behind.
CommandResult create_webview_window(AppCore& core, const Invocation& invocation) {
  auto options = invocation.arg<Json>("options");
  if (!options) return std::unexpected(options.error());
  if (!options->is_object())
    return std::unexpected(invalid_argument_text(invocation.command(), "options", "expected an object"));

  WindowConfig config;
  // Cleared so that a default label of WindowConfig cannot stand in for one the caller left out.
  config.label.clear();
  config.title = core.context().config.product_name;
  std::string url = "index.html";
  OptionReader reader(invocation, *options);
  reader.read("label", config.label);
  reader.read("url", url);
  reader.read("x", config.x);
  reader.read("y", config.y);
  reader.read("width", config.width);
  reader.read("height", config.height);
  reader.read("visible", config.visible);
  reader.read("focus", config.focus);
  reader.read("decorations", config.decorations);
  reader.read("resizable", config.resizable);
  reader.read("transparent", config.transparent);
  reader.read("alwaysOnTop", config.always_on_top);
  reader.read("skipTaskbar", config.skip_taskbar);
  reader.read("title", config.title);
  // Has to come before `config` and `url` are used: after a type error the remaining options were
  // not read and still hold defaults.
  if (reader.error()) return std::unexpected(*reader.error());
  if (!is_valid_name(config.label))
    return std::unexpected(
        invalid_argument_text(invocation.command(), "options", fmt::format("`label` {}", kNameRule)));
  if (config.width <= 0 || config.height <= 0)
    return std::unexpected(
        invalid_argument_text(invocation.command(), "options", "`width` and `height` must be positive"));
  auto page = packaged_page(url, core.local_origin());
  if (!page) return std::unexpected(page.error());
  config.url = std::move(*page);
  // Labels identify windows in the backend's lookups, so a second window may not take one in use.
  if (auto labels = core.backend().window_labels(); std::ranges::find(labels, config.label) != labels.end())
    return std::unexpected(fmt::format("a window labelled {} already exists", config.label));

  // `config` is moved from here on; the error text therefore uses only the command and the
  // reported reason.
  if (auto created = core.create_window(std::move(config), core.local_origin()); !created)
    return std::unexpected(fmt::format("{} failed: {}", invocation.command(), created.error()));
  return nullptr;
}

}  // namespace

// False means the name is not handled here and the invocation is still unanswered. True means it
// has been answered, with success or failure.
bool handle_webview_command(AppCore& core, std::string_view name, Invocation& invocation) {
  if (name != "create_webview_window") return false;
  invocation.responder().respond(create_webview_window(core, invocation));
  return true;
}

}  // namespace framework::detail
