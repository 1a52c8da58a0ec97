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

// Takes an optional so that "no such monitor" is answered as null and not as an error; the queries
// for one monitor rely on this.
Json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"position", position_json(monitor->position)},
          {"size", size_json(monitor->size)},
          {"workArea",
           {{"position", position_json(monitor->work_position)}, {"size", size_json(monitor->work_size)}}},
          {"scaleFactor", monitor->scale_factor}};
}

// Reads `value` as an object of two numbers named `first` and `second`.
std::expected<std::pair<int, int>, std::string> read_pair(const Invocation& invocation,
                                                          std::string_view first, std::string_view second) {
  // Both members are checked before either is converted, so the reads at the end find numbers.
  auto value = invocation.arg<Json>("value");
  if (!value) return std::unexpected(value.error());
  for (auto key : {first, second}) {
    // A value that is not an object gets the end iterator, which sends it into the same error as a
    // missing member.
    auto member = value->is_object() ? value->find(key) : value->end();
    if (member == value->end() || !member->is_number())
      return std::unexpected(
          invalid_argument_text(invocation.command(), "value", fmt::format("expected a number `{}`", key)));
  }
  // Fractions are rounded to the nearest integer, halves away from zero: 10.5 becomes 11 and -10.5
  // becomes -11.
  return std::pair{static_cast<int>(std::lround((*value)[std::string(first)].get<double>())),
                   static_cast<int>(std::lround((*value)[std::string(second)].get<double>()))};
}

// What the platform refused is answered with the command's name.
std::string failure(const Invocation& invocation, const std::string& error) {
  return fmt::format("{} failed: {}", invocation.command(), error);
}

// What `act` answers about the window `label`, or the failure naming it.
template <class Act>
CommandResult on_window(AppCore& core, std::string_view label, const Invocation& invocation, Act act) {
  // `act` runs only when the window was found, and it runs before this function returns. Callers
  // may therefore let it capture their locals by reference.
  auto window = core.window(label);
  if (!window) return std::unexpected(failure(invocation, window.error()));
  return act(**window);
}

// A template, so that the table can name one instance, such as as_is<bool>, as the `convert`
// argument of query().
Json as_is(auto value) { return Json(value); }

// A query of the window, answered as `convert` makes it JSON.
template <auto get, auto convert>
CommandResult query(AppCore& core, std::string_view label, const Invocation& invocation) {
  // The getter and the converter are template arguments, not captured values. Each combination is
  // thus a plain function that fits Op and can stand in a constexpr table.
  return on_window(core, label, invocation,
                   [](BackendWindow& window) -> CommandResult { return convert((window.*get)()); });
}

// A request to the window, answered null.
template <void (BackendWindow::*act)()>
CommandResult request(AppCore& core, std::string_view label, const Invocation& invocation) {
  return on_window(core, label, invocation, [](BackendWindow& window) -> CommandResult {
    (window.*act)();
    // The called method returns void, so a null answer says only that the request was passed on to
    // the window.
    return nullptr;
  });
}

using Op = CommandResult (*)(AppCore&, std::string_view label, const Invocation&);

// One row of the command table. `op` returns its result and leaves the answering to
// handle_window_command(); adding a command of this kind means adding a row.
struct WindowOp {
  std::string_view name;
  Op op;
};

// clang-format off
constexpr std::array kWindowOps{
  WindowOp{"get_all_windows", [](AppCore& c, std::string_view, const Invocation&) -> CommandResult { return Json(c.backend().window_labels()); }},
  WindowOp{"outer_position", query<&BackendWindow::outer_position, position_json>},
  WindowOp{"inner_position", query<&BackendWindow::inner_position, position_json>},
  WindowOp{"outer_size", query<&BackendWindow::outer_size, size_json>},
  WindowOp{"inner_size", query<&BackendWindow::inner_size, size_json>},
  WindowOp{"scale_factor", query<&BackendWindow::scale_factor, as_is<double>>},
  WindowOp{"is_visible", query<&BackendWindow::is_visible, as_is<bool>>},
  WindowOp{"is_fullscreen", query<&BackendWindow::is_fullscreen, as_is<bool>>},
  WindowOp{"is_minimized", query<&BackendWindow::is_minimized, as_is<bool>>},
  WindowOp{"is_maximized", query<&BackendWindow::is_maximized, as_is<bool>>},
  WindowOp{"is_focused", query<&BackendWindow::is_focused, as_is<bool>>},
  WindowOp{"is_decorated", query<&BackendWindow::is_decorated, as_is<bool>>},
  WindowOp{"current_monitor", query<&BackendWindow::current_monitor, monitor_json>},
  WindowOp{"primary_monitor", [](AppCore& c, std::string_view, const Invocation&) -> CommandResult { return monitor_json(c.backend().primary_monitor()); }},
  WindowOp{"available_monitors", [](AppCore& c, std::string_view, const Invocation&) -> CommandResult {
    // Starting from an explicit array makes the answer [] when there are no monitors; a
    // default-constructed Json would be null.
    Json monitors = Json::array();
    for (const auto& monitor : c.backend().available_monitors()) monitors.push_back(monitor_json(monitor));
    return monitors;
  }},
  WindowOp{"monitor_from_point", [](AppCore& c, std::string_view, const Invocation& i) -> CommandResult {
    // The coordinates are read one after the other, so when both are bad the error is the one
    // about `x`. They stay doubles, unlike those of set_position, which are rounded.
    auto x = i.arg<double>("x");
    if (!x) return std::unexpected(x.error());
    auto y = i.arg<double>("y");
    if (!y) return std::unexpected(y.error());
    return monitor_json(c.backend().monitor_from_point(*x, *y));
  }},
  WindowOp{"set_position", [](AppCore& c, std::string_view l, const Invocation& i) -> CommandResult {
    // The value is read before the window is looked up: with a bad value and an unknown label, the
    // caller hears about the value.
    auto value = read_pair(i, "x", "y");
    if (!value) return std::unexpected(value.error());
    return on_window(c, l, i, [&](BackendWindow& w) -> CommandResult {
      w.set_position(Position{value->first, value->second});
      return nullptr;
    });
  }},
  WindowOp{"set_size", [](AppCore& c, std::string_view l, const Invocation& i) -> CommandResult {
    auto value = read_pair(i, "width", "height");
    if (!value) return std::unexpected(value.error());
    // This tests the rounded numbers: a width of 0.4 has become 0 and is refused, while 0.5 has
    // become 1 and passes.
    if (value->first <= 0 || value->second <= 0)
      return std::unexpected(invalid_argument_text(i.command(), "value", "width and height must be positive"));
    return on_window(c, l, i, [&](BackendWindow& w) -> CommandResult {
      w.set_size(Size{value->first, value->second});
      return nullptr;
    });
  }},
  WindowOp{"show", request<&BackendWindow::show>},
  WindowOp{"hide", request<&BackendWindow::hide>},
  WindowOp{"unminimize", request<&BackendWindow::unminimize>},
  WindowOp{"set_focus", request<&BackendWindow::set_focus>},
  WindowOp{"start_dragging", [](AppCore& c, std::string_view l, const Invocation& i) {
    return on_window(c, l, i, [&](BackendWindow& w) -> CommandResult {
      // Unlike the void requests, this one reports whether it worked, so it is written out here
      // instead of using request(), and a refusal is passed on under the command's name.
      auto dragged = w.start_dragging();
      if (!dragged) return std::unexpected(failure(i, dragged.error()));
      return nullptr;
    });
  }},
};
// clang-format on

// Queries that the pages may be granted but that this framework cannot answer.
constexpr std::array<std::string_view, 9> kUnsupportedOps{
    "title",       "theme",      "is_resizable",     "is_maximizable", "is_minimizable",
    "is_closable", "is_enabled", "is_always_on_top", "cursor_position"};

}  // namespace

// Finds the row for `name`, settles which window is meant and answers with what the row's function
// returns. False is returned only for a name in neither table, with the invocation left
// unanswered; on every other path it is answered exactly once.
bool handle_window_command(AppCore& core, std::string_view name, Invocation& invocation) {
  auto found = std::ranges::find(kWindowOps, name, &WindowOp::name);
  if (found == kWindowOps.end()) {
    // A known but unsupported name is rejected with a clear text and counts as handled, so the
    // caller can tell it from an unknown command.
    if (std::ranges::find(kUnsupportedOps, name) == kUnsupportedOps.end()) return false;
    invocation.responder().reject(fmt::format("{} is not supported on this platform", invocation.command()));
    return true;
  }
  // Read for every command, including those that ignore the label, such as available_monitors: an
  // unreadable label rejects these too.
  auto label = invocation.arg<std::optional<std::string>>("label");
  if (!label) {
    invocation.responder().reject(label.error());
    return true;
  }
  // Without a label the command is about the window it came from. The string is a local of this
  // function and the operation gets only a view of it, which holds because the operation finishes
  // within the call below.
  std::string window = label->value_or(invocation.caller().window_label);
  invocation.responder().respond(found->op(core, window, invocation));
  return true;
}

}  // namespace framework::detail
