// The content scheme: answers a webview's request for a path of the
// application's local origin from the context's content provider.
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "framework/content.h"
#include "framework/context.h"
#include "framework/glib_handles.h"
#include "framework/log.h"

namespace framework {

namespace {

constexpr std::string_view kLogTarget = "framework::content";
constexpr std::string_view kEntryPage = "index.html";

// Decodes percent-escapes; a path with a malformed escape ("%zz") is taken as
// it is, and then simply names no entry.
std::string percent_decode(std::string_view path) {
  const GBytesPtr bytes(
      g_uri_unescape_bytes(path.data(), static_cast<gssize>(path.size()), nullptr, nullptr));
  if (!bytes) return std::string(path);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

// "assets/./main.js" -> "/assets/main.js": rooted, each component preceded by
// "/". Only keys of the table are ever looked up, so ".." needs no special
// meaning: it names no entry.
std::string asset_key(std::string_view path) {
  std::string key;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty() && component != ".") key.append("/").append(component);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return key.empty() ? "/" : key;
}

std::string_view extension_of(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || key.find('/', dot) != std::string_view::npos) return {};
  return key.substr(dot + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The types of what web builds hold, by file name; the system's content-type
// guess (name and bytes) for anything else.
std::string content_type(std::string_view key, const std::vector<std::uint8_t>& bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kByExtension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"wasm", "application/wasm"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf+json"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
  }};
  const std::string_view extension = extension_of(key);
  for (const auto& [known, type] : kByExtension) {
    if (iequals(extension, known)) return std::string(type);
  }
  const std::string name(key);
  const GCharPtr guess(g_content_type_guess(name.c_str(), bytes.data(), bytes.size(), nullptr));
  const GCharPtr mime(guess ? g_content_type_get_mime_type(guess.get()) : nullptr);
  return mime ? std::string(mime.get()) : "application/octet-stream";
}

// `policy` with `hashes` added to the sources of its script-src directive; the
// rest of the text is kept as it is. A policy without script-src is left
// alone: adding one would take away what default-src allows scripts.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out(policy);
  if (hashes.empty()) return out;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = std::min(out.find(';', start), out.size());
    std::size_t name_start = start;
    while (name_start < end && std::isspace(static_cast<unsigned char>(out[name_start]))) ++name_start;
    std::size_t name_end = name_start;
    while (name_end < end && !std::isspace(static_cast<unsigned char>(out[name_end]))) ++name_end;
    if (iequals(std::string_view(out).substr(name_start, name_end - name_start), "script-src")) {
      std::size_t insert_at = end;
      while (insert_at > name_end && std::isspace(static_cast<unsigned char>(out[insert_at - 1])))
        --insert_at;
      std::string added;
      for (const std::string& hash : hashes) added.append(" ").append(hash);
      out.insert(insert_at, added);
      return out;
    }
    start = end + 1;
  }
  return out;
}

struct Found {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

// The entry for `path`, else the path as a page, a folder's page, and finally
// the entry page: every path that names no file gets the entry page.
std::optional<Found> find_entry(const ContentProvider& content, const std::string& path) {
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              std::string(kEntryPage)};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0 && logging::enabled(kLogTarget, logging::Level::Debug)) {
      logging::write(kLogTarget, logging::Level::Debug,
                     "asset `" + candidates[i - 1] + "` not found; fallback to " + candidates[i]);
    }
    std::string key = asset_key(candidates[i]);
    if (auto bytes = content.get(key)) return Found{std::move(key), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace

ContentResponse serve_content(const Context& context, std::string_view request_path,
                              std::string_view origin) {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = kEntryPage;
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  ContentResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  std::optional<Found> found = context.content ? find_entry(*context.content, path) : std::nullopt;
  if (!found) {
    const std::string error = "asset not found: " + path;
    logging::write(kLogTarget, logging::Level::Error, error);
    response.status = 500;
    response.content_type = "text/plain";
    response.body.assign(error.begin(), error.end());
    return response;
  }
  response.content_type = content_type(found->key, found->bytes);
  if (response.content_type == "text/html" && !context.config.csp.empty()) {
    response.headers.emplace_back(
        "Content-Security-Policy",
        policy_with_hashes(context.config.csp, context.content->policy_hashes(found->key)));
  }
  response.body = std::move(found->bytes);
  return response;
}

}  // namespace framework
