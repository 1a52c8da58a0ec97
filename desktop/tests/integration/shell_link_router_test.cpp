// Navigation of the application's webviews: local and non-web addresses stay,
// outside web addresses go to the pages as open-external-link, exactly as the
// engine handed them over.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "lib/link_router.h"
#include "shell_test_app.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;

// A refused address always goes out as open-external-link, as given.
struct Case {
  std::string_view url;
  bool allowed;
};

const Case kCases[] = {
    // The development address and other loopback http addresses.
    {"http://localhost:5184/", true},
    {"http://localhost", true},
    {"http://localhost:9/deep/path?q=1#f", true},
    {"http://127.0.0.1/", true},
    {"http://127.0.0.1:8080/index.html", true},
    {"HTTP://LOCALHOST/", true},
    // The packaged content, by its scheme and by its local-origin host.
    {"quorl://localhost/index.html", true},
    {"http://quorl.localhost/index.html", true},
    {"https://quorl.localhost/index.html", true},
    {"https://Quorl.Localhost:443/", true},
    // Other schemes, and texts too short to be a web address.
    {"about:blank", true},
    {"data:text/html,<p>100%</p>", true},
    {"blob:quorl://localhost/6f1c", true},
    {"mailto:someone@example.net", true},
    {"tel:+15550100", true},
    {"file:///etc/passwd", true},
    {"javascript:void(0)", true},
    {"ws://example.net/socket", true},
    {"http:", true},
    {"", true},
    // Outside addresses, including hosts that only begin like a local one.
    {"https://example.net/a?b#c", false},
    {"HTTPS://Example.NET", false},
    {"http://example.net:80/", false},
    {"https://localhost/", false},
    {"http://[::1]:5184/", false},
    {"http://localhost.example.net/", false},
    {"http://localhostevil.net/", false},
    {"http://127.0.0.12/", false},
    {"http://127.0.0.1.example.net/", false},
    {"http://localhost@example.net/", false},
    {"http://quorl.localhost.example.net/", false},
    {"https://quorl.localhostx/", false},
    {"http:///path", false},
    // The host as a standard URL parser reads it: a sub-delimiter stays in
    // it, encoded characters are decoded, the last "@" ends the user
    // information, a backslash ends the host, numbers are IPv4 addresses.
    {"http://localhost;evil/", false},
    {"http://localhost,evil/", false},
    {"http://localhost&x=1/", false},
    {"http://localhost%3bevil/", false},
    {"http://localhost./", false},
    {"http://us%65r:pw@example.net/", false},
    {"http://evil\\@localhost/", false},
    {"http://localhost\\@evil/", true},
    {"http://a@b@localhost:5184/", true},
    {"http://LOCAL%48OST/", true},
    {"http://0x7f.1:8080/", true},
    {"http://2130706433/", true},
    {"http://local\thost/", true},
    {"http://local\r\nhost/", true},
    {" \thttp://localhost/", true},
    {"\thttp://example.net/", false},
    {"https://quorl%2elocalhost/", true},
    // Addresses whose host cannot be read strictly: refused and sent out.
    {"http://", false},
    {"http://localhost:65536/", false},
    {"http://user@/", false},
    {"http://local host/", false},
    {"http://localhost%2f/", false},
    {"http://localhost%/", false},
    {"http://[::1/", false},
    {"http://[::1%25lo]/", false},
    {"http://1.2.3.4.5/", false},
    {"http://ｌｏｃａｌｈｏｓｔ/", false},
    {"https://example.net:99999/", false},
};

// Every window's page hears of the refused address.
void expect_sent_to_every_page(framework::headless::TestApp& app, std::string_view url) {
  std::set<std::string> labels;
  for (int page = 0; page < 2; ++page) {
    auto delivery = app.wait_event("open-external-link");
    ASSERT_TRUE(delivery.has_value());
    EXPECT_EQ(delivery->payload, framework::Json(std::string(url)));
    labels.insert(delivery->webview_label);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"main", "notify"}));
}

TEST(ShellLinkRouter, NavigationTable) {
  framework::Builder builder;
  builder.plugin(link_router_plugin());
  auto app = testing::start_shell_app(std::move(builder));
  app->open_window("notify");
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.url)));
    app->clear_events();
    EXPECT_EQ(app->navigate("main", c.url), c.allowed);
    if (!c.allowed) {
      expect_sent_to_every_page(*app, c.url);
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
