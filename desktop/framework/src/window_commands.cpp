// "plugin:window|…": queries and requests about one window (the caller's own
// unless `label` names another) and about the monitors.
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app_core.h"
#include "core_commands.h"

namespace framework::detail {
namespace {

Json position_json(Position position) { return {{"x", position.x}, {"y", position.y}}; }
Json size_json(Size size) { return {{"width", size.width}, {"height", size.height}}; }

Json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"position", position_json(monitor->position)},
          {"size", size_json(monitor->size)},
          {"workArea", {{"position", position_json(monitor->work_position)},
                        {"size", size_json(monitor->work_size)}}},
          {"scaleFactor", monitor->scale_factor}};
}

// Reads `value` as an object of two numbers named `first` and `second`.
std::expected<std::pair<int, int>, std::string> read_pair(const Invocation& invocation,
                                                         std::string_view first,
                                                         std::string_view second) {
  auto value = invocation.arg<Json>("value");
  if (!value) return std::unexpected(value.error());
  for (auto key : {first, second}) {
    auto member = value->is_object() ? value->find(key) : value->end();
    if (member == value->end() || !member->is_number())
      return std::unexpected(invalid_argument_text(invocation.command(), "value",
                                                   fmt::format("expected a number `{}`", key)));
  }
  return std::pair{static_cast<int>(std::lround((*value)[std::string(first)].get<double>())),
                   static_cast<int>(std::lround((*value)[std::string(second)].get<double>()))};
}

// What the platform refused is answered with the command's name.
std::string failure(const Invocation& invocation, const std::string& error) {
  return fmt::format("{} failed: {}", invocation.command(), error);
}

template <class T, class Convert>
CommandResult answer(const Invocation& invocation, std::expected<T, std::string> result,
                     Convert convert) {
  if (!result) return std::unexpected(failure(invocation, result.error()));
  return convert(*result);
}

CommandResult answer(const Invocation& invocation, Backend::Status status) {
  if (!status) return std::unexpected(failure(invocation, status.error()));
  return nullptr;
}

const auto kAsIs = [](const auto& value) { return Json(value); };

using Op = CommandResult (*)(Backend&, std::string_view label, const Invocation&);

struct WindowOp {
  std::string_view name;
  Op op;
};

// clang-format off
constexpr std::array kWindowOps{
  WindowOp{"get_all_windows", [](Backend& b, std::string_view, const Invocation&) -> CommandResult { return Json(b.window_labels()); }},
  WindowOp{"outer_position", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.outer_position(l), position_json); }},
  WindowOp{"inner_position", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.inner_position(l), position_json); }},
  WindowOp{"outer_size", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.outer_size(l), size_json); }},
  WindowOp{"inner_size", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.inner_size(l), size_json); }},
  WindowOp{"scale_factor", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.scale_factor(l), kAsIs); }},
  WindowOp{"is_visible", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.is_visible(l), kAsIs); }},
  WindowOp{"is_fullscreen", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.is_fullscreen(l), kAsIs); }},
  WindowOp{"is_minimized", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.is_minimized(l), kAsIs); }},
  WindowOp{"is_maximized", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.is_maximized(l), kAsIs); }},
  WindowOp{"is_focused", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.is_focused(l), kAsIs); }},
  WindowOp{"is_decorated", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.is_decorated(l), kAsIs); }},
  WindowOp{"current_monitor", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.current_monitor(l), monitor_json); }},
  WindowOp{"primary_monitor", [](Backend& b, std::string_view, const Invocation&) -> CommandResult { return monitor_json(b.primary_monitor()); }},
  WindowOp{"available_monitors", [](Backend& b, std::string_view, const Invocation&) -> CommandResult {
    Json monitors = Json::array();
    for (const auto& monitor : b.available_monitors()) monitors.push_back(monitor_json(monitor));
    return monitors;
  }},
  WindowOp{"monitor_from_point", [](Backend& b, std::string_view, const Invocation& i) -> CommandResult {
    auto x = i.arg<double>("x");
    if (!x) return std::unexpected(x.error());
    auto y = i.arg<double>("y");
    if (!y) return std::unexpected(y.error());
    return monitor_json(b.monitor_from_point(*x, *y));
  }},
  WindowOp{"set_position", [](Backend& b, std::string_view l, const Invocation& i) -> CommandResult {
    auto value = read_pair(i, "x", "y");
    if (!value) return std::unexpected(value.error());
    return answer(i, b.set_position(l, Position{value->first, value->second}));
  }},
  WindowOp{"set_size", [](Backend& b, std::string_view l, const Invocation& i) -> CommandResult {
    auto value = read_pair(i, "width", "height");
    if (!value) return std::unexpected(value.error());
    if (value->first <= 0 || value->second <= 0)
      return std::unexpected(invalid_argument_text(i.command(), "value", "width and height must be positive"));
    return answer(i, b.set_size(l, Size{value->first, value->second}));
  }},
  WindowOp{"show", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.show(l)); }},
  WindowOp{"hide", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.hide(l)); }},
  WindowOp{"unminimize", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.unminimize(l)); }},
  WindowOp{"set_focus", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.set_focus(l)); }},
  WindowOp{"start_dragging", [](Backend& b, std::string_view l, const Invocation& i) { return answer(i, b.start_dragging(l)); }},
};
// clang-format on

// Queries that the pages may be granted but that this framework cannot answer.
constexpr std::array<std::string_view, 9> kUnsupportedOps{
    "title",       "theme",        "is_resizable", "is_maximizable",  "is_minimizable",
    "is_closable", "is_enabled",   "is_always_on_top", "cursor_position"};

}  // namespace

bool handle_window_command(AppCore& core, std::string_view name, Invocation& invocation) {
  auto found = std::ranges::find(kWindowOps, name, &WindowOp::name);
  if (found == kWindowOps.end()) {
    if (std::ranges::find(kUnsupportedOps, name) == kUnsupportedOps.end()) return false;
    invocation.responder().reject(
        fmt::format("{} is not supported on this platform", invocation.command()));
    return true;
  }
  auto label = invocation.arg<std::optional<std::string>>("label");
  if (!label) {
    invocation.responder().reject(label.error());
    return true;
  }
  std::string window = label->value_or(invocation.caller().window_label);
  invocation.responder().respond(found->op(core.backend(), window, invocation));
  return true;
}

}  // namespace framework::detail
