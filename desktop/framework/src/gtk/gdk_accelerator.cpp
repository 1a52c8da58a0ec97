/*
 * Turns a shortcut's text into the key value and modifier mask that GTK binds. The shared grammar
 * does the reading and is handed is_gdk_key_name so that it can recognise GDK's own names. Its
 * result is then translated: Keyval visits the kind of key that was found, and modifier_mask maps
 * the modifier bits.
 */
#include "gtk/gdk_accelerator.h"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "accelerator.h"

namespace framework::gtk {
namespace {

// The switch has no default, so a compiler can point out a NamedKey added without a case. The
// return after it covers values outside the enumeration.
guint named_keyval(detail::NamedKey key) {
  using detail::NamedKey;
  switch (key) {
    case NamedKey::Enter:
      return GDK_KEY_Return;
    case NamedKey::Tab:
      return GDK_KEY_Tab;
    case NamedKey::Space:
      return GDK_KEY_space;
    case NamedKey::Escape:
      return GDK_KEY_Escape;
    case NamedKey::Backspace:
      return GDK_KEY_BackSpace;
    case NamedKey::Delete:
      return GDK_KEY_Delete;
    case NamedKey::Insert:
      return GDK_KEY_Insert;
    case NamedKey::Home:
      return GDK_KEY_Home;
    case NamedKey::End:
      return GDK_KEY_End;
    case NamedKey::PageUp:
      return GDK_KEY_Page_Up;
    case NamedKey::PageDown:
      return GDK_KEY_Page_Down;
    case NamedKey::Up:
      return GDK_KEY_Up;
    case NamedKey::Down:
      return GDK_KEY_Down;
    case NamedKey::Left:
      return GDK_KEY_Left;
    case NamedKey::Right:
      return GDK_KEY_Right;
    case NamedKey::Plus:
      return GDK_KEY_plus;
    case NamedKey::Minus:
      return GDK_KEY_minus;
  }
  return GDK_KEY_VoidSymbol;
}

struct Keyval {
  // A character key is bound by its lower-case character: GTK matches Ctrl+W
  // as <Control>w.
  guint operator()(char32_t character) const { return gdk_unicode_to_keyval(character); }
  guint operator()(detail::NamedKey key) const { return named_keyval(key); }
  // GDK numbers its function keys consecutively, so F5 is GDK_KEY_F1 + 4. The number must be at
  // least 1.
  guint operator()(detail::FunctionKey key) const { return GDK_KEY_F1 + (key.number - 1); }
  // The result is not checked here, so the name has to be one that is_gdk_key_name accepts.
  guint operator()(const detail::PlatformKey& key) const { return gdk_keyval_from_name(key.name.c_str()); }
};

GdkModifierType modifier_mask(unsigned modifiers) {
  constexpr std::array<std::pair<unsigned, GdkModifierType>, 4> kMasks{{
      {detail::kControl, GDK_CONTROL_MASK},
      {detail::kShift, GDK_SHIFT_MASK},
      {detail::kAlt, GDK_MOD1_MASK},
      {detail::kSuper, GDK_SUPER_MASK},
  }};
  // Collected as a plain unsigned and cast once at the end. Bits without an entry in kMasks are
  // ignored, and no bits at all give an empty mask.
  unsigned mask = 0;
  for (const auto& [bit, gdk_mask] : kMasks)
    if (modifiers & bit) mask |= gdk_mask;
  return GdkModifierType(mask);
}

bool is_gdk_key_name(std::string_view name) {
  std::string exact(name);
  guint value = gdk_keyval_from_name(exact.c_str());
  // GDK_KEY_VoidSymbol is GDK's answer for a name it does not know.
  return value != GDK_KEY_VoidSymbol && value != 0;
}

}  // namespace

std::expected<GdkAccelerator, std::string> gdk_accelerator(std::string_view text) {
  auto parsed = detail::parse_accelerator(text, is_gdk_key_name);
  if (!parsed) return std::unexpected(parsed.error());
  return GdkAccelerator{std::visit(Keyval{}, parsed->key), modifier_mask(parsed->modifiers)};
}

}  // namespace framework::gtk
