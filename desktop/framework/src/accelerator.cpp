/*
 * Turns shortcut text into modifier bits and one key. The text is split on "+"; every piece but
 * the last has to be a modifier, and the last is looked up as a key, from the built-in forms to
 * the platform's own names. The first piece that fits nothing ends the parse with an error text
 * quoting the whole input. The only data kept between calls are constant tables.
 */
#include "accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

namespace framework::detail {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F would be where char is signed.
std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

std::optional<Modifier> modifier(std::string_view token) {
  static const std::array<std::pair<std::string_view, Modifier>, 11> kModifiers{{
      {"cmdorctrl", kControl},
      {"commandorcontrol", kControl},
      {"ctrl", kControl},
      {"control", kControl},
      {"shift", kShift},
      {"alt", kAlt},
      {"option", kAlt},
      {"super", kSuper},
      {"cmd", kSuper},
      {"command", kSuper},
      {"meta", kSuper},
  }};
  std::string name = lower(token);
  for (const auto& [known, mask] : kModifiers)
    if (name == known) return mask;
  return std::nullopt;
}

// Expects a name already in lower case. The digits must run to the end of the name, so "f12" gives
// 12, while "f0", "f25", "f1x" and a number too large for unsigned give nullopt.
std::optional<FunctionKey> function_key(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return std::nullopt;
  unsigned number = 0;
  auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || number < 1 || number > 24)
    return std::nullopt;
  return FunctionKey{number};
}

std::optional<Key> key(std::string_view token, const KnowsKeyName& platform_key) {
  // The GLib calls below require valid UTF-8, so this check has to come first.
  if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return std::nullopt;
  // Counts characters, not bytes, so "É" is one key and becomes "é". A lone "F" also ends here as
  // a letter and never reaches function_key().
  if (g_utf8_strlen(token.data(), static_cast<gssize>(token.size())) == 1)
    return static_cast<char32_t>(g_unichar_tolower(g_utf8_get_char(token.data())));
  static const std::array<std::pair<std::string_view, NamedKey>, 20> kNamed{{
      {"enter", NamedKey::Enter},         {"return", NamedKey::Enter},      {"tab", NamedKey::Tab},
      {"space", NamedKey::Space},         {"escape", NamedKey::Escape},     {"esc", NamedKey::Escape},
      {"backspace", NamedKey::Backspace}, {"delete", NamedKey::Delete},     {"del", NamedKey::Delete},
      {"insert", NamedKey::Insert},       {"home", NamedKey::Home},         {"end", NamedKey::End},
      {"pageup", NamedKey::PageUp},       {"pagedown", NamedKey::PageDown}, {"up", NamedKey::Up},
      {"down", NamedKey::Down},           {"left", NamedKey::Left},         {"right", NamedKey::Right},
      {"plus", NamedKey::Plus},           {"minus", NamedKey::Minus},
  }};
  std::string name = lower(token);
  for (const auto& [known, value] : kNamed)
    if (name == known) return value;
  if (auto f = function_key(name)) return *f;
  // Asked last, so a built-in name wins over a platform one. It gets the token as written, since
  // the platform's names may depend on case.
  if (platform_key && platform_key(token)) return PlatformKey{std::string(token)};
  return std::nullopt;
}

// "Ctrl++" ends in the key "+": split on "+" but keep a trailing "+" as the key.
std::vector<std::string_view> tokens(std::string_view text) {
  // The pieces are views into the caller's text and must not outlive it.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  // "Ctrl++" is cut to "Ctrl+", which splits into "Ctrl" and an empty piece; that empty piece is
  // then replaced by "+".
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

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text,
                                                          const KnowsKeyName& platform_key) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format("invalid accelerator `{}`: {}", text, reason));
  };
  std::vector<std::string_view> parts = tokens(text);
  Accelerator result;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto mask = modifier(parts[i]);
    if (!mask) return fail(fmt::format("unknown modifier `{}`", parts[i]));
    // Repeated modifiers merge: "Ctrl+Control+W" sets kControl once.
    result.modifiers |= *mask;
  }
  std::string_view last = parts.back();
  if (last.empty()) return fail("no key");
  // Tested before key() so that "Ctrl+Shift" is reported as lacking a key, not as having an
  // unknown one.
  if (modifier(last)) return fail("no key after the modifiers");
  auto value = key(last, platform_key);
  if (!value) return fail(fmt::format("unknown key `{}`", last));
  result.key = std::move(*value);
  return result;
}

}  // namespace framework::detail
