/*
 * Splits a shortcut at its plus signs, reads every piece but the last as a modifier and the last
 * as the key, and returns GDK's key value and modifier mask. parse_accelerator() drives the
 * lookups and stops at the first piece it cannot read. Pieces are views into the caller's text and
 * are not trimmed, so "Ctrl + W" fails at "Ctrl ".
 */
#include "gtk/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

namespace framework::gtk {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

std::optional<GdkModifierType> modifier(std::string_view token) {
  static const std::array<std::pair<std::string_view, GdkModifierType>, 11> kModifiers{{
      {"cmdorctrl", GDK_CONTROL_MASK}, {"commandorcontrol", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},      {"control", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},       {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},       {"super", GDK_SUPER_MASK},
      {"cmd", GDK_SUPER_MASK},         {"command", GDK_SUPER_MASK},
      {"meta", GDK_SUPER_MASK},
  }};
  std::string name = lower(token);
  for (const auto& [known, mask] : kModifiers)
    if (name == known) return mask;
  return std::nullopt;
}

// Expects a lower-cased name. The number must use up the whole rest of the text, so "f5x" is
// refused, as are "f0" and "f25"; "f12" gives GDK_KEY_F1 + 11, since GDK numbers these keys
// consecutively.
std::optional<guint> function_key(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return std::nullopt;
  unsigned number = 0;
  auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number < 1 || number > 24)
    return std::nullopt;
  return GDK_KEY_F1 + (number - 1);
}

std::optional<guint> key(std::string_view token) {
  // Comes first because g_utf8_get_char is undefined on invalid UTF-8. The length is then counted
  // in characters, so a two-byte letter such as "é" is still a single key.
  if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return std::nullopt;
  if (g_utf8_strlen(token.data(), static_cast<gssize>(token.size())) == 1) {
    // Letters are bound lower-case: GTK matches Ctrl+W as <Control>w.
    return gdk_unicode_to_keyval(g_unichar_tolower(g_utf8_get_char(token.data())));
  }
  static const std::array<std::pair<std::string_view, guint>, 20> kNamed{{
      {"enter", GDK_KEY_Return},      {"return", GDK_KEY_Return},   {"tab", GDK_KEY_Tab},
      {"space", GDK_KEY_space},       {"escape", GDK_KEY_Escape},   {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete}, {"del", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},     {"home", GDK_KEY_Home},       {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},    {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},
      {"down", GDK_KEY_Down},         {"left", GDK_KEY_Left},       {"right", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},         {"minus", GDK_KEY_minus},
  }};
  std::string name = lower(token);
  for (const auto& [known, value] : kNamed)
    if (name == known) return value;
  if (auto f = function_key(name)) return f;
  // GDK's names are case-sensitive ("KP_Add"), so the token is looked up as written. The copy also
  // supplies the terminating null that a string_view does not promise.
  std::string exact(token);
  guint value = gdk_keyval_from_name(exact.c_str());
  if (value != GDK_KEY_VoidSymbol && value != 0) return value;
  return std::nullopt;
}

// "Ctrl++" ends in the key "+": split on "+" but keep a trailing "+" as the key.
std::vector<std::string_view> tokens(std::string_view text) {
  // For "Ctrl++" one plus is dropped, "Ctrl+" splits into "Ctrl" and an empty piece, and that
  // empty piece becomes "+". Empty text still gives one empty piece, so back() on the result is
  // valid.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  bool plus_key = rest.size() >= 2 && rest.ends_with("++");
  if (plus_key) rest.remove_suffix(1);
  while (true) {
    auto split = rest.find('+');
    parts.push_back(rest.substr(0, split));
    if (split == std::string_view::npos) break;
    rest.remove_prefix(split + 1);
  }
  if (plus_key) parts.back() = "+";
  return parts;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format("invalid accelerator `{}`: {}", text, reason));
  };
  std::vector<std::string_view> parts = tokens(text);
  Accelerator result;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto mask = modifier(parts[i]);
    if (!mask) return fail(fmt::format("unknown modifier `{}`", parts[i]));
    result.modifiers = GdkModifierType(result.modifiers | *mask);
  }
  std::string_view last = parts.back();
  // "Ctrl+" ends here, its last piece being empty.
  if (last.empty()) return fail("no key");
  // Tested before key() so that "Ctrl+Shift" is reported as lacking a key and not as having an
  // unknown one.
  if (modifier(last)) return fail("no key after the modifiers");
  auto value = key(last);
  if (!value) return fail(fmt::format("unknown key `{}`", last));
  result.key = *value;
  return result;
}

}  // namespace framework::gtk
