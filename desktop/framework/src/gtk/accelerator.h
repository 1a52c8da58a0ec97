// Keyboard shortcuts of menu items: "CmdOrCtrl+W" → Ctrl+W.
//
// parse_accelerator reads modifiers and one key joined by "+", modifiers
// first, letters in any case: CmdOrCtrl / CommandOrControl / Ctrl / Control,
// Shift, Alt / Option, Super / Cmd / Command / Meta; the key is one character
// ("W", "1", "/", "+" as the last of "Ctrl++"), a function key F1–F24, a
// named key (Enter, Tab, Space, Escape, Backspace, Delete, Insert, Home, End,
// PageUp, PageDown, Up, Down, Left, Right, Plus, Minus) or a GDK key name.
// Fails with a text naming the accelerator and what is wrong with it. Pure.
#pragma once

#include <gdk/gdk.h>

#include <expected>
#include <string>
#include <string_view>

namespace framework::gtk {

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace framework::gtk
