// The plugins that the application is assembled from, and their order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "framework/log.h"
#include "framework/plugins.h"
#include "lib/app_assembly.h"
#include "lib/context_thread.h"
#include "lib/log_target.h"
#include "shell_test_app.h"
#include "updater/update_checks.h"

namespace quorl {
namespace {

using ::testing::ElementsAreArray;

// Reports what add_plugins registers for a given plugins section, in registration order, so
// callers can check position as well as presence. The rest of the configuration keeps its defaults
// and no application is started.
std::vector<std::string> plugin_names(framework::Json plugins) {
  framework::Builder builder;
  framework::Config config;
  config.plugins = std::move(plugins);
  add_plugins(builder, config);
  std::vector<std::string> names;
  for (const auto& plugin : builder.plugins()) names.emplace_back(plugin->name());
  return names;
}

// The result refers to a plugin reached through the builder, so the builder has to outlive it. A
// missing name throws, which fails the calling test with that name in the message.
const framework::Plugin& plugin_named(const framework::Builder& builder, std::string_view name) {
  for (const auto& plugin : builder.plugins()) {
    if (plugin->name() == name) return *plugin;
  }
  throw std::runtime_error("no plugin " + std::string(name));
}

TEST(ShellAssembly, PageLinksOpenOnClick) {
  framework::Builder builder;
  add_plugins(builder, framework::Config{});
  // The option adds the click handler to every page; without it there is none.
  EXPECT_EQ(plugin_named(builder, "opener").page_scripts(),
            framework::opener_plugin({.open_links_on_click = true})->page_scripts());
  // The comparison above would also hold if both sides had no scripts at all; this rules that out.
  EXPECT_FALSE(plugin_named(builder, "opener").page_scripts().empty());
}

// Eight mebibytes is 8 * 1024 * 1024 = 8,388,608 bytes. The lambda fills the locals by reference
// from the other thread, and they can be read afterwards because create_context_on_thread returns
// only once it has the lambda's result.
TEST(ShellAssembly, ContextIsMadeOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  // Linux limits a thread name to 16 bytes with its terminator; "create-context" takes 15.
  char name[16] = "";
  std::thread::id builder_thread;
  const framework::Context context = create_context_on_thread([&] {
    pthread_attr_t attributes;
    // Reads the attributes of the running thread, not the defaults for new ones. The call
    // initializes the object, hence the destroy below.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    builder_thread = std::this_thread::get_id();
    framework::Context made;
    made.config.identifier = "made.on.its.thread";
    return made;
  });
  EXPECT_EQ(stack_size, 8'388'608u);
  EXPECT_STREQ(name, "create-context");
  EXPECT_NE(builder_thread, std::this_thread::get_id());
  EXPECT_EQ(context.config.identifier, "made.on.its.thread");
}

// The presence of the key decides, not its value: null still adds the plugin, while another case
// or a trailing blank does not.
TEST(ShellAssembly, UpdaterPluginOnlyWithTheExactKey) {
  const std::vector<std::string> without = {"opener", "notification", "log", "window-state", "link-router"};
  std::vector<std::string> with = without;
  // The updater goes ahead of the other plugins, whose relative order stays the same.
  with.insert(with.begin(), "updater");
  struct Case {
    const char* name;
    framework::Json plugins;
    // A reference to one of the two lists above, which outlive the table.
    const std::vector<std::string>& expected;
  };
  const Case cases[] = {
      {"empty section", framework::Json::object(), without},
      {"no section", nullptr, without},
      {"updater", {{"updater", {{"endpoints", framework::Json::array()}}}}, with},
      {"updater with a null value", {{"updater", nullptr}}, with},
      {"Updater", {{"Updater", framework::Json::object()}}, without},
      {"UPDATER", {{"UPDATER", framework::Json::object()}}, without},
      {"updater with a blank", {{"updater ", framework::Json::object()}}, without},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(plugin_names(c.plugins), ElementsAreArray(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace quorl

namespace quorl {
namespace {

// Data and configuration folders of one test, removed at its end.
class ScratchXdgFolders {
 public:
  // The process id and the test name keep simultaneous runs apart, and the removal clears what an
  // earlier run may have left under the same name. Create this before the application, so that the
  // variables are set when it starts and the folders are removed only after the application has
  // ended.
  ScratchXdgFolders() {
    root_ = std::filesystem::temp_directory_path() /
            ("shell-xdg-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* name : {"data", "config"}) std::filesystem::create_directories(root_ / name);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~ScratchXdgFolders() { std::filesystem::remove_all(root_); }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path data() const { return root_ / "data"; }

 private:
  std::filesystem::path root_;
};

// Standard output goes to /dev/null while it lives (the log plugin writes
// every record there too).
class QuietStandardOutput {
 public:
  QuietStandardOutput() : saved_(dup(STDOUT_FILENO)) {
    // Text buffered so far still belongs to the real standard output, so it has to leave before
    // the descriptor is replaced.
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStandardOutput() {
    // The flush comes before the restore, so that text buffered during the quiet period ends in
    // /dev/null too.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::unique_ptr<framework::headless::TestApp> start_assembled_app() {
  framework::Context context = testing::shell_test_context();
  framework::Builder builder;
  // The configuration is read here, before the context is moved into the application on the next
  // line.
  add_plugins(builder, context.config);
  return testing::start_shell_app(std::move(builder), std::move(context));
}

TEST(ShellAssembly, LogsAtInfoWithTheWindowSystemAndWebviewAtWarn) {
  ScratchXdgFolders folders;
  auto app = start_assembled_app();
  using framework::logging::Level;
  struct Case {
    const char* target;
    Level level;
    bool written;
  };
  const Case cases[] = {
      {kLibTarget, Level::Info, true},
      {kLibTarget, Level::Debug, false},
      {updater::kUpdaterTarget, Level::Info, true},
      {framework::kWindowSystemLogTarget, Level::Warn, true},
      {framework::kWindowSystemLogTarget, Level::Info, false},
      {framework::kWebviewLogTarget, Level::Warn, true},
      {framework::kWebviewLogTarget, Level::Info, false},
  };
  // The levels asked about here are those set by the started application's log plugin, so app is
  // kept alive although nothing calls it.
  for (const Case& c : cases) {
    EXPECT_EQ(framework::logging::enabled(c.target, c.level), c.written)
        << c.target << " at level " << static_cast<int>(c.level);
  }
}

TEST(ShellAssembly, TheLogFileTurnsOverPastTenMillionBytes) {
  ScratchXdgFolders folders;
  auto app = start_assembled_app();
  const std::filesystem::path logs = folders.data() / "net.quorl.test" / "logs";
  // Read from the file system each time, so the sums below depend on a record being in the file
  // when write returns.
  const auto size = [&] { return std::filesystem::file_size(logs / "Quorl.log"); };
  const auto turned_over = [&] { return std::filesystem::exists(logs / "Quorl.1.log"); };
  const auto write = [](std::size_t length) {
    framework::logging::write(kLibTarget, framework::logging::Level::Info, std::string(length, 'x'));
  };
  QuietStandardOutput quiet;
  const auto before = size();
  write(1000);
  // Measured, so the test does not depend on the record format, only on the overhead being equal
  // for records of this target and level. If the file grew by 1060 bytes, the overhead is 60.
  const auto overhead = size() - before - 1000;  // a record's columns and line end
  // Fills the current file to exactly `target` bytes, the last record sized to fit.
  const auto fill_to = [&](std::uintmax_t target) {
    while (size() + 2 * (1000 + overhead) <= target) write(1000);
    // The loop stops with at least one but less than two full records of room, so the unsigned
    // subtraction cannot wrap. With an overhead of 60, this last record is 1000 to 2059 characters
    // long.
    write(target - size() - overhead);
    ASSERT_EQ(size(), target);
  };
  constexpr std::uintmax_t kLimit = 10'000'000;
  // A record that would take the file one byte past the limit starts a new file ...
  fill_to(kLimit + 1 - overhead);
  ASSERT_FALSE(turned_over());
  // An empty record still costs its overhead. With 60, the file stands at 9,999,941 bytes and this
  // record would bring it to 10,000,001.
  write(0);
  ASSERT_TRUE(turned_over());
  // The old file keeps its length and the new one holds just the last record, so a record is never
  // split between them.
  EXPECT_EQ(std::filesystem::file_size(logs / "Quorl.1.log"), kLimit + 1 - overhead);
  EXPECT_EQ(size(), overhead);
  // ... while one that fills it to the limit exactly stays in it.
  std::filesystem::remove(logs / "Quorl.1.log");
  fill_to(kLimit);
  EXPECT_FALSE(turned_over());
}

TEST(ShellAssembly, WindowStateRestoresAllButTheMaximizedStateAndNeverNotify) {
  ScratchXdgFolders folders;
  framework::Context context = testing::shell_test_context();
  // Taken from the context now, because the context is moved into the application further down.
  // The file must be in place before that start for the state to be restored.
  std::filesystem::path state_file = folders.config() / context.config.identifier / ".window-state.json";
  std::filesystem::create_directories(state_file.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(state_file) << R"({
    "main": {"x": 100, "y": 200, "width": 700, "height": 500, "maximized": true,
             "visible": false, "decorated": false, "fullscreen": true},
    "notify": {"x": 5, "y": 6, "width": 300, "height": 100, "maximized": false,
               "visible": true, "decorated": false, "fullscreen": false}})";

  framework::Builder builder;
  add_plugins(builder, context.config);
  auto app = testing::start_shell_app(std::move(builder), std::move(context));
  auto main = app->window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(std::make_tuple(main->x, main->y, main->width, main->height),
            std::make_tuple(100, 200, 700, 500));
  EXPECT_FALSE(main->decorated);
  EXPECT_FALSE(main->maximized);
  EXPECT_FALSE(main->visible);
  EXPECT_TRUE(main->fullscreen);

  // The file holds an entry for this window as well; differing from it in position, width and
  // decoration shows that the entry was not applied.
  app->open_window("notify");
  auto notify = app->window("notify");
  ASSERT_TRUE(notify.has_value());
  EXPECT_NE(std::make_pair(notify->x, notify->y), std::make_pair(5, 6));
  EXPECT_NE(notify->width, 300);
  EXPECT_TRUE(notify->decorated);

  // At its end the application saves the main window, never the alert window
  // (an entry that was there already is only carried along).
  std::filesystem::remove(state_file);
  // Moves the alert window away from its stored x of 5, so that saving it would show up as 40
  // below. With the state file removed first, whatever is read later was written at the
  // application's end.
  ASSERT_TRUE(app->invoke("notify", "plugin:window|set_position", {{"value", {{"x", 40}, {"y", 50}}}}));
  app.reset();
  std::ifstream in(state_file);
  // With exceptions off, a missing or malformed file gives a value that is not an object, and the
  // next check reports the path.
  framework::SortedJson saved = framework::SortedJson::parse(in, nullptr, false);
  ASSERT_TRUE(saved.is_object()) << state_file;
  EXPECT_TRUE(saved.contains("main"));
  EXPECT_EQ(saved.value("/main/x"_json_pointer, -1), 100);
  // The default of 5 lets the check pass when the entry is absent as well as when it was carried
  // along.
  EXPECT_EQ(saved.value("/notify/x"_json_pointer, 5), 5);
}

}  // namespace
}  // namespace quorl
