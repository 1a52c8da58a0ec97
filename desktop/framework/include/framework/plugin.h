// Plugins extend an application: commands under "plugin:<name>|<command>",
// a navigation hook, scripts for every page, and a setup step at build.
//
// All hooks run on the main thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.h"
#include "framework/invocation.h"
#include "framework/json.h"
#include "framework/window.h"

namespace framework {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once while the application is built, in registration order.
  virtual std::expected<void, std::string> setup(App&) { return {}; }
  // A page call "plugin:<name>|<command>" that passed the access check, with
  // the scope values that apply (a JSON array). `command` is the text after
  // "|". Answer through the invocation (it may be moved into a task); return
  // false for a command the plugin does not have.
  virtual bool handle(std::string_view command, Invocation& invocation, const Json& scope) {
    (void)command, (void)invocation, (void)scope;
    return false;
  }
  // Asked before every navigation of any webview; false refuses it. `app` is
  // the application the plugin belongs to.
  virtual bool on_navigation(const AppHandle& app, std::string_view webview_label, std::string_view url) {
    (void)app, (void)webview_label, (void)url;
    return true;
  }
  // A window was just created, still hidden. `visible` says whether the core
  // shows it next; a plugin that restores saved state may change it.
  virtual void on_window_created(std::string_view label, bool& visible) { (void)label, (void)visible; }
  // Every window event, before the core acts on it (a close request is
  // carried out after every plugin has seen it).
  virtual void on_window_event(std::string_view label, const WindowEvent& event) { (void)label, (void)event; }
  // The application is about to exit; its windows still exist.
  virtual void on_exit() {}
  // True when the application may run only once while this plugin is in it:
  // a second launch is handed to the first instance and ends with exit code 0.
  virtual bool single_instance() const { return false; }
  // In the first instance of a single-instance application: another launch,
  // with its command line and working directory.
  virtual void on_second_instance(const AppHandle& app, const std::vector<std::string>& args,
                                  const std::string& cwd) {
    (void)app, (void)args, (void)cwd;
  }
  // Scripts to inject into every page at document start (real .js files
  // embedded at build time). A script writes the IPC object's name as the
  // string literal '@IPC_OBJECT@'; the framework puts the application's name
  // (Config::page_names) in its place.
  virtual std::vector<std::string> page_scripts() const { return {}; }
};

}  // namespace framework
