// The application menu drawn as a GtkMenuBar.
//
// plan_menu() reads a framework::Menu once (texts with "&" access keys turned
// into GTK's "_", accelerators parsed) and fails on a bad accelerator before
// anything is drawn. A MenuBar is one window's bar built from the plan, with
// its own accelerator group for that window.
//
// Predefined items, as this platform shows them:
//   About "_About" (the window's GtkAboutDialog), Services (insensitive),
//   Hide "_Hide" (minimizes the application's windows), Hide Others and
//   Show All (insensitive: GTK has no such action), Quit "_Quit" (Ctrl+Q),
//   Cut "Cu_t", Copy "_Copy", Paste "_Paste", Select All "Select _All" (the
//   view's editing commands; their usual shortcuts are shown and left to the
//   view itself, so pages keep seeing those keys), Minimize "_Minimize"
//   (Ctrl+M). The application's own items report their id when chosen; only
//   the enabled ones answer their accelerator.
//
// Threads: main thread only.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/menu.h"
#include "gtk/callback_guard.h"
#include "gtk/gdk_accelerator.h"
#include "gtk/g_handles.h"

namespace framework::gtk {

struct PlannedItem {
  std::string id;
  std::string label;  // with GTK's "_" access key
  bool enabled = true;
  std::optional<GdkAccelerator> accelerator;
};
using PlannedEntry = std::variant<PlannedItem, PredefinedItem, Separator>;
struct PlannedSubmenu {
  std::string label;
  std::vector<PlannedEntry> entries;
};
using MenuPlan = std::vector<PlannedSubmenu>;

std::expected<MenuPlan, std::string> plan_menu(const Menu& menu);

// "&File" → "_File", "&&" → "&", "_" → "__".
std::string gtk_mnemonic(std::string_view text);

struct MenuActions {
  std::function<void(std::string_view id)> item;
  std::function<void(PredefinedItem)> predefined;
};

class MenuBar {
 public:
  MenuBar(const MenuPlan& plan, MenuActions actions, const CallbackGuard& guard);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  GtkWidget* widget() const { return bar_.get(); }
  GtkAccelGroup* accel_group() const { return accel_group_.get(); }

 private:
  struct Choice {
    MenuBar* bar;
    std::variant<std::string, PredefinedItem> item;
  };
  void add_entry(GtkWidget* menu, const PlannedEntry& entry);
  GtkWidget* add_item(GtkWidget* menu, const std::string& label, Choice choice);
  static void on_activate(GtkMenuItem*, gpointer choice);

  MenuActions actions_;
  const CallbackGuard& guard_;
  GObjectPtr<GtkAccelGroup> accel_group_;
  GObjectPtr<GtkWidget> bar_;
  std::vector<std::unique_ptr<Choice>> choices_;
};

}  // namespace framework::gtk
