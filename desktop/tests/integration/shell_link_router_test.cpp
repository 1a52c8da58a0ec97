// Navigation of the application's webviews: local and non-web addresses stay,
// outside web addresses go to the pages as open-external-link.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "lib/link_router.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* url;
  bool allowed;
  const char* emitted;  // the event's payload for a refused address, if any
};

const Case kCases[] = {
    // The development address and other loopback http addresses.
    {"http://localhost:5184/", true, nullptr},
    {"http://localhost", true, nullptr},
    {"http://localhost:9/deep/path?q=1#f", true, nullptr},
    {"http://127.0.0.1/", true, nullptr},
    {"http://127.0.0.1:8080/index.html", true, nullptr},
    {"HTTP://LOCALHOST/", true, nullptr},
    // The packaged content, by its scheme and by its local-origin host.
    {"quorl://localhost/index.html", true, nullptr},
    {"http://quorl.localhost/index.html", true, nullptr},
    {"https://quorl.localhost/index.html", true, nullptr},
    {"https://Quorl.Localhost:443/", true, nullptr},
    // Other schemes.
    {"about:blank", true, nullptr},
    {"data:text/html,<p>100%</p>", true, nullptr},
    {"blob:quorl://localhost/6f1c", true, nullptr},
    {"mailto:someone@example.net", true, nullptr},
    {"tel:+15550100", true, nullptr},
    {"file:///etc/passwd", true, nullptr},
    {"javascript:void(0)", true, nullptr},
    {"ws://example.net/socket", true, nullptr},
    {"http:", true, nullptr},
    {"", true, nullptr},
    // Outside addresses, including hosts that only begin like a local one.
    {"https://example.net/a?b#c", false, "https://example.net/a?b#c"},
    {"HTTPS://Example.NET", false, "https://example.net/"},
    {"http://example.net:80/", false, "http://example.net/"},
    {"https://localhost/", false, "https://localhost/"},
    {"http://[::1]:5184/", false, "http://[::1]:5184/"},
    {"http://localhost.example.net/", false, "http://localhost.example.net/"},
    {"http://localhostevil.net/", false, "http://localhostevil.net/"},
    {"http://127.0.0.12/", false, "http://127.0.0.12/"},
    {"http://127.0.0.1.example.net/", false, "http://127.0.0.1.example.net/"},
    {"http://localhost@example.net/", false, "http://localhost@example.net/"},
    {"http://quorl.localhost.example.net/", false, "http://quorl.localhost.example.net/"},
    {"https://quorl.localhostx/", false, "https://quorl.localhostx/"},
    // Web addresses without a host: refused, and nothing to open.
    {"http:///path", false, nullptr},
    {"https://example.net:99999/", false, nullptr},
};

TEST(ShellLinkRouter, NavigationTable) {
  framework::Builder builder;
  builder.plugin(link_router_plugin());
  auto app = testing::start_shell_app(std::move(builder));
  app->open_window("notify");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    app->clear_events();
    EXPECT_EQ(app->navigate("main", c.url), c.allowed);
    if (c.emitted) {
      // Every window's page hears of it.
      std::set<std::string> labels;
      for (int page = 0; page < 2; ++page) {
        auto delivery = app->wait_event("open-external-link");
        ASSERT_TRUE(delivery.has_value());
        EXPECT_EQ(delivery->payload, framework::Json(c.emitted));
        labels.insert(delivery->webview_label);
      }
      EXPECT_EQ(labels, (std::set<std::string>{"main", "notify"}));
    } else {
      EXPECT_FALSE(app->wait_event("open-external-link", 50ms).has_value());
    }
  }
}

TEST(ShellLinkRouter, AlertWindowIsRoutedAlike) {
  framework::Builder builder;
  builder.plugin(link_router_plugin());
  auto app = testing::start_shell_app(std::move(builder));
  app->open_window("notify");
  EXPECT_TRUE(app->navigate("notify", "quorl://localhost/notify.html"));
  EXPECT_FALSE(app->navigate("notify", "https://example.net/"));
  EXPECT_TRUE(app->wait_event("open-external-link").has_value());
}

}  // namespace
}  // namespace quorl
