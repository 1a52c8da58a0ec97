// The application menu as the shell describes it; the backend draws it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace framework {

// Items whose action, shortcut and text the backend supplies.
enum class PredefinedItem {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+W"
};

struct Separator {};

using MenuEntry = std::variant<MenuItem, PredefinedItem, Separator>;

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

struct Menu {
  std::vector<Submenu> submenus;
};

struct MenuEvent {
  std::string id;
};

}  // namespace framework
