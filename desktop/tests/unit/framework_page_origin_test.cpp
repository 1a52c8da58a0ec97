// The origin of a page's address, as the IPC layer and the content scheme
// report it.
#include <gtest/gtest.h>

#include "page_origin.h"

namespace framework::detail {
namespace {

// The application's content scheme here is "app".
TEST(FrameworkPageOrigin, SerialisesLikeABrowser) {
  struct Case {
    const char* uri;
    const char* origin;
    bool local;
  };
  const Case cases[] = {
      {"app://localhost/index.html", "app://localhost", true},
      {"app://localhost/", "app://localhost", true},
      {"APP://LocalHost/a?b#c", "app://localhost", true},
      {"app://localhost:8080/", "app://localhost:8080", false},
      {"app://other/index.html", "app://other", false},
      {"other://localhost/index.html", "other://localhost", false},
      {"http://localhost:5184/index.html", "http://localhost:5184", false},
      {"https://Example.com:443/x", "https://example.com", false},
      {"http://127.0.0.1:80/", "http://127.0.0.1", false},
      {"http://[::1]:8080/", "http://[::1]:8080", false},
      {"blob:app://localhost/5f0c", "app://localhost", true},
      {"about:blank", "null", false},
      {"data:text/html,hi", "null", false},
      {"file:///etc/passwd", "null", false},
      {"not a uri", "null", false},
      {"", "null", false},
  };
  for (const auto& c : cases) {
    // The second argument is the application's own origin; `local` is expected just where the
    // result equals it.
    PageOrigin origin = page_origin(c.uri, "app://localhost");
    EXPECT_EQ(origin.origin, c.origin) << c.uri;
    EXPECT_EQ(origin.local, c.local) << c.uri;
  }
}

}  // namespace
}  // namespace framework::detail
