/*
 * Fills in an endpoint's template variables and turns the JSON answered by an endpoint into a
 * Release. expand_endpoint() walks the text once and asks variable_at() at each position whether a
 * variable starts there. read_release() checks the general fields first, then compares versions,
 * and only for a newer release lets package_of() choose the address and signature. Failures come
 * back as texts naming the field; the signature is only carried along here, not verified.
 */
#include "plugins/updater_release.h"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <utility>

#include "framework/json.h"

namespace framework::detail {
namespace {

// Starts of text compared without regard to letter case, as percent-encoding
// allows either case for its hex digits.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // The length is compared first because a string_view need not end in a NUL, and the comparison
  // could otherwise run past its end.
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// One way of writing the braces. Opening and closing come from the same entry, so a mixed
// "{{arch%7D%7D" is no variable.
struct Braces {
  std::string_view open, close;
};
constexpr std::array<Braces, 2> kBraces{{{"{{", "}}"}, {"%7B%7B", "%7D%7D"}}};

// The variable written at the start of `text`, as its full length and value.
std::optional<std::pair<std::size_t, std::string_view>> variable_at(std::string_view text,
                                                                    const EndpointVariables& v) {
  // The values are views into `v`, so a result must not outlive it.
  const std::array<std::pair<std::string_view, std::string_view>, 4> names{{
      {"current_version", v.current_version},
      {"target", v.target},
      {"arch", v.arch},
      {"bundle_type", v.bundle_type},
  }};
  for (const auto& braces : kBraces) {
    if (!starts_with_ignoring_case(text, braces.open)) continue;
    const std::string_view inner = text.substr(braces.open.size());
    for (const auto& [name, value] : names) {
      // The closing braces must follow the name directly, which keeps "{{architecture}}" from
      // matching "arch". The name itself is compared with regard to letter case, unlike the
      // braces.
      if (inner.starts_with(name) && starts_with_ignoring_case(inner.substr(name.size()), braces.close)) {
        // The length counts the braces as written: 2 + 4 + 2 = 8 for "{{arch}}", 6 + 4 + 6 = 16
        // for "%7B%7Barch%7D%7D".
        return std::pair{braces.open.size() + name.size() + braces.close.size(), value};
      }
    }
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& object,
                                                                     std::string_view key) {
  const auto found = object.find(key);
  // A missing field and a JSON null both count as success without a value; only a value of another
  // kind is an error.
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    return std::unexpected(fmt::format("`{}` in the release description is not a text", key));
  }
  return found->get<std::string>();
}

std::expected<std::string, std::string> required_text(const Json& object, std::string_view key,
                                                      std::string_view where) {
  // `where` is appended to the field name in the errors and brings its own leading space, as in
  // "has no `url` for linux-x86_64-deb". Null is not accepted here: it is reported as not a text.
  const auto found = object.find(key);
  if (found == object.end()) {
    return std::unexpected(fmt::format("the release description has no `{}`{}", key, where));
  }
  if (!found->is_string()) {
    return std::unexpected(fmt::format("`{}`{} in the release description is not a text", key, where));
  }
  return found->get<std::string>();
}

// The package address and signature for this platform.
std::expected<std::pair<std::string, std::string>, std::string> package_of(
    const Json& description, const EndpointVariables& platform) {
  const auto platforms = description.find("platforms");
  // The top-level fields count only when "platforms" is absent altogether. Once the key exists,
  // even as an empty object, they are not consulted.
  if (platforms == description.end()) {
    auto url = required_text(description, "url", "");
    if (!url) return std::unexpected(url.error());
    auto signature = required_text(description, "signature", "");
    if (!signature) return std::unexpected(signature.error());
    return std::pair{std::move(*url), std::move(*signature)};
  }
  if (!platforms->is_object()) {
    return std::unexpected("`platforms` in the release description is not an object");
  }
  const std::string general = fmt::format("{}-{}", platform.target, platform.arch);
  const std::string specific = fmt::format("{}-{}", general, platform.bundle_type);
  // The more specific key goes first, and the first entry found decides: if "linux-x86_64-deb"
  // exists but lacks its signature, that is an error, not a reason to try "linux-x86_64".
  for (const std::string& key : {specific, general}) {
    const auto entry = platforms->find(key);
    if (entry == platforms->end()) continue;
    if (!entry->is_object()) {
      return std::unexpected(fmt::format("`platforms.{}` in the release description is not an object", key));
    }
    const std::string where = fmt::format(" for {}", key);
    auto url = required_text(*entry, "url", where);
    if (!url) return std::unexpected(url.error());
    auto signature = required_text(*entry, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    return std::pair{std::move(*url), std::move(*signature)};
  }
  return std::unexpected(
      fmt::format("the release description offers nothing for this platform (no `{}` or `{}` in `platforms`)",
                  specific, general));
}

}  // namespace

std::string expand_endpoint(std::string_view endpoint, const EndpointVariables& variables) {
  std::string expanded;
  expanded.reserve(endpoint.size());
  while (!endpoint.empty()) {
    // Inserted values are not scanned again, since the search goes on in the rest of `endpoint`.
    // With target "linux" and arch "x86_64", "/{{target}}/%7b%7Barch%7D%7D" becomes
    // "/linux/x86_64".
    if (const auto variable = variable_at(endpoint, variables)) {
      expanded += variable->second;
      endpoint.remove_prefix(variable->first);
    } else {
      // Advancing by a single character lets a variable start right after a stray brace:
      // "{{{arch}}" gives "{" and then the value.
      expanded += endpoint.front();
      endpoint.remove_prefix(1);
    }
  }
  return expanded;
}

std::expected<std::optional<Release>, std::string> read_release(std::string_view description,
                                                                const SemVer& current,
                                                                const EndpointVariables& platform) {
  // With exceptions off, a syntax error yields a discarded value, which has to be tested before
  // any lookup.
  const Json fields = Json::parse(description, nullptr, /*allow_exceptions=*/false);
  if (fields.is_discarded()) return std::unexpected("the release description is not valid JSON");
  if (!fields.is_object()) return std::unexpected("the release description is not a JSON object");

  auto version_text = required_text(fields, "version", "");
  if (!version_text) return std::unexpected(version_text.error());
  const auto version = SemVer::parse(*version_text);
  if (!version) {
    return std::unexpected(fmt::format("the release version \"{}\" is not a semantic version: {}",
                                       *version_text, version.error()));
  }
  auto notes = optional_text(fields, "notes");
  if (!notes) return std::unexpected(notes.error());
  auto pub_date = optional_text(fields, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());

  // Placed after the checks of notes and pub_date, so a wrongly typed one is an error even in an
  // old release. An equal version is no update either: with 1.4.0 running, 1.4.0 ends here and
  // 1.5.0 goes on to package_of().
  if (*version <= current) return std::nullopt;
  auto package = package_of(fields, platform);
  if (!package) return std::unexpected(package.error());
  return Release{
      .version = std::move(*version_text),
      .current_version = current.to_string(),
      .notes = std::move(*notes),
      .pub_date = std::move(*pub_date),
      .url = std::move(package->first),
      .signature = std::move(package->second),
  };
}

}  // namespace framework::detail
