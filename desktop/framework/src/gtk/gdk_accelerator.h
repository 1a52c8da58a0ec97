// A menu item's keyboard shortcut in GDK's terms: the key value and modifier
// mask that GTK binds. gdk_accelerator() reads the text with the framework's
// accelerator grammar (accelerator.h), GDK's key names being the platform's
// own ("KP_Add"), and fails as the grammar does. Pure.
#pragma once

#include <gdk/gdk.h>

#include <expected>
#include <string>
#include <string_view>

namespace framework::gtk {

struct GdkAccelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

std::expected<GdkAccelerator, std::string> gdk_accelerator(std::string_view text);

}  // namespace framework::gtk
