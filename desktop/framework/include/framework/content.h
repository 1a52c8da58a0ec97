// The packaged web content that the framework serves to its webviews.
//
// A ContentProvider is read-only and may be called from any thread, for several
// requests at once, without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class ContentProvider {
 public:
  struct StoredEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
  };

  virtual ~ContentProvider() = default;
  // The uncompressed bytes of `key` ("/index.html"), or nullopt when the key is
  // missing or its data does not decompress.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry's key with its stored bytes, in table order.
  virtual std::vector<StoredEntry> list() const = 0;
  // The script hashes plus the page's own inline hashes ("'sha256-…'").
  virtual std::vector<std::string> policy_hashes(std::string_view page_key) const = 0;
};

// One answer of the content scheme.
struct ContentResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct Context;

// Answers a request for `path` (as the URL carries it, e.g. "/", "/a%20b/")
// from a webview whose origin is `origin`, with the fallback, error and policy
// rules of the content scheme. Backend independent; called by the backends.
ContentResponse serve_content(const Context& context, std::string_view path, std::string_view origin);

}  // namespace framework
