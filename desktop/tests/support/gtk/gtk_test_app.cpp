// A small application on the gtk backend for the framework's own end-to-end
// tests and the start-up benchmark: pages from a folder, one window "main"
// (1200 × 800, at least 820 × 560, transparent, empty title), every page
// call allowed, and a few commands that make the framework's work visible on
// standard output.
//
//   gtk_test_app [--pages=DIR] [--page=KEY] [--no-single-instance]
//
// Commands: `log` {line} prints "page: <line>"; `echo` {value} answers the
// value; `fail` {text} rejects with the text; `emit_back` {event, payload}
// emits the event to the calling window; `emit_burst` {event, count} emits it
// there `count` times at once, with the payloads 0, 1, …; `tally` {value}
// prints "tally: <value as JSON>" and answers {value, run}, `run` counting the
// tally calls run before it; `exit` {code} ends the application.
// Navigations outside quorl://localhost and http://127.0.0.1 are refused and
// printed as "refused: <url>". Menu items print "menu: <id>"; a second launch
// prints "second instance: <args…>" and brings the window forward.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "framework/builder.h"
#include "framework/plugins.h"

namespace {

using framework::Json;

void say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class FolderContent final : public framework::ContentProvider {
 public:
  explicit FolderContent(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key.find("..") != std::string_view::npos) return std::nullopt;
    std::ifstream file(root_ / std::filesystem::path(key).relative_path(), std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::vector<StoredEntry> list() const override { return {}; }
  std::vector<std::string> policy_hashes(std::string_view) const override { return {}; }

 private:
  std::filesystem::path root_;
};

class AllowAll final : public framework::AccessControl {
 public:
  std::expected<Json, std::string> authorize(std::string_view, const framework::Caller&) const override {
    return Json::array();
  }
};

class LocalOnly final : public framework::Plugin {
 public:
  std::string_view name() const override { return "local-only"; }
  bool on_navigation(const framework::AppHandle&, std::string_view, std::string_view url) override {
    if (url.starts_with("quorl://localhost/") || url.starts_with("http://127.0.0.1:") || url == "about:blank")
      return true;
    say(fmt::format("refused: {}", url));
    return false;
  }
};

struct Options {
  std::string pages = QUORL_GTK_TEST_PAGES;
  std::string page = "index.html";
  bool single_instance = true;
  bool opaque = false;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--pages=")) options.pages = argument.substr(8);
    if (argument.starts_with("--page=")) options.page = argument.substr(7);
    if (argument == "--no-single-instance") options.single_instance = false;
    if (argument == "--opaque") options.opaque = true;
  }
  return options;
}

framework::Context test_context(const Options& options) {
  framework::Context context;
  context.config.product_name = "GtkTestApp";
  context.config.identifier = "org.quorl.GtkTestApp";
  // The names that the test pages and the shared end-to-end helpers use.
  context.config.page_names = {.content_scheme = "quorl", .ipc_object = "__QUORL_IPC__"};
  context.config.csp =
      "default-src 'self'; script-src 'self'; connect-src *; frame-src 'self' http://127.0.0.1:*";
  framework::WindowConfig main;
  main.url = options.page;
  main.width = 1200;
  main.height = 800;
  main.min_width = 820;
  main.min_height = 560;
  main.title = "";
  main.transparent = !options.opaque;
  context.config.windows.push_back(main);
  context.content = std::make_shared<FolderContent>(options.pages);
  context.acl = std::make_shared<AllowAll>();
  return context;
}

// The answer of one of the test commands.
framework::CommandResult run_command(framework::Invocation& invocation) {
  const std::string& command = invocation.command();
  if (command == "log") {
    auto line = invocation.arg<std::string>("line");
    if (!line) return std::unexpected(line.error());
    say(fmt::format("page: {}", *line));
    return nullptr;
  }
  if (command == "echo") return invocation.arg<Json>("value");
  if (command == "fail") {
    auto text = invocation.arg<std::string>("text");
    return std::unexpected(text ? *text : text.error());
  }
  if (command == "emit_back") {
    auto event = invocation.arg<std::string>("event");
    if (!event) return std::unexpected(event.error());
    auto payload = invocation.arg<Json>("payload");
    if (!payload) return std::unexpected(payload.error());
    invocation.app().emit_to(invocation.caller().window_label, *event, *payload);
    return nullptr;
  }
  if (command == "emit_burst") {
    auto event = invocation.arg<std::string>("event");
    if (!event) return std::unexpected(event.error());
    auto count = invocation.arg<std::int64_t>("count");
    if (!count) return std::unexpected(count.error());
    for (std::int64_t i = 0; i < *count; ++i)
      invocation.app().emit_to(invocation.caller().window_label, *event, i);
    return nullptr;
  }
  if (command == "tally") {
    static std::int64_t runs = 0;  // main thread only
    auto value = invocation.arg<Json>("value");
    if (!value) return std::unexpected(value.error());
    say(fmt::format("tally: {}", value->dump()));
    return Json{{"value", *value}, {"run", runs++}};
  }
  auto code = invocation.arg<std::int64_t>("code");
  invocation.app().exit(code ? static_cast<int>(*code) : 0);
  return nullptr;
}

bool handle_command(framework::Invocation& invocation) {
  static const std::vector<std::string> kCommands{"log",        "echo",  "fail", "emit_back",
                                                  "emit_burst", "tally", "exit"};
  if (std::ranges::find(kCommands, invocation.command()) == kCommands.end()) return false;
  invocation.responder().respond(run_command(invocation));
  return true;
}

void bring_forward(const framework::AppHandle& app, std::vector<std::string> args, std::string) {
  std::string joined;
  for (const auto& arg : args) joined += " " + arg;
  say(fmt::format("second instance:{}", joined));
  if (auto window = app.window("main")) {
    if (window->is_minimized().value_or(false)) (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  }
}

framework::Menu test_menu() {
  framework::Submenu app{
      "&App", {framework::PredefinedItem::About, framework::Separator{}, framework::PredefinedItem::Quit}};
  framework::Submenu edit{"Edit", {framework::PredefinedItem::Copy, framework::PredefinedItem::Paste}};
  framework::Submenu window{"Window",
                            {framework::PredefinedItem::Minimize,
                             framework::MenuItem{"close_tab", "Close Tab", true, "CmdOrCtrl+W"},
                             framework::MenuItem{"disabled", "Disabled", false, "CmdOrCtrl+D"}}};
  return framework::Menu{{app, edit, window}};
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  framework::Builder builder;
  if (options.single_instance) builder.plugin(framework::single_instance_plugin(bring_forward));
  builder.plugin(framework::notification_plugin());
  builder.plugin(std::make_unique<LocalOnly>());
  builder.invoke_handler(handle_command);
  builder.on_menu_event([](const framework::AppHandle&, const framework::MenuEvent& event) {
    say(fmt::format("menu: {}", event.id));
  });
  builder.setup(
      [](framework::App& app) -> std::expected<void, std::string> { return app.set_menu(test_menu()); });
  auto app = builder.build(test_context(options));
  if (!app) {
    say(fmt::format("build failed: {}", app.error()));
    return 1;
  }
  // Returning from main (not App::run, which ends the process at once) lets
  // the application tear down and a sanitizer build check for leaks.
  return app->run_return();
}
