// Keyboard shortcuts of menu items, as the application writes them:
// "CmdOrCtrl+W" is Control and the key "w".
//
// parse_accelerator reads modifiers and one key joined by "+", modifiers
// first, letters in any case: CmdOrCtrl / CommandOrControl / Ctrl / Control,
// Shift, Alt / Option, Super / Cmd / Command / Meta; the key is one character
// ("W", "1", "/", "+" as the last of "Ctrl++"), a function key F1–F24, a
// named key (Enter, Tab, Space, Escape, Backspace, Delete, Insert, Home, End,
// PageUp, PageDown, Up, Down, Left, Right, Plus, Minus) or a name that the
// platform knows (`platform_key`; the gtk backend: GDK key names). Fails with
// a text naming the accelerator and what is wrong with it. Pure; any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace framework::detail {

// Bits of Accelerator::modifiers. CmdOrCtrl is Control on this platform;
// Cmd, Command and Meta are Super.
enum Modifier : unsigned { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

enum class NamedKey {
  Enter,
  Tab,
  Space,
  Escape,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  Plus,
  Minus,
};
struct FunctionKey {
  unsigned number = 1;  // F1–F24
  bool operator==(const FunctionKey&) const = default;
};
// A key by the platform's own name for it, as written.
struct PlatformKey {
  std::string name;
  bool operator==(const PlatformKey&) const = default;
};
// A single character is held in lower case: a shortcut is bound to the key,
// not to the character that Shift would make of it.
using Key = std::variant<char32_t, NamedKey, FunctionKey, PlatformKey>;

struct Accelerator {
  unsigned modifiers = 0;  // Modifier bits
  Key key;
};

// Whether the platform has a key of this name.
using KnowsKeyName = std::function<bool(std::string_view name)>;

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text,
                                                          const KnowsKeyName& platform_key);

}  // namespace framework::detail
