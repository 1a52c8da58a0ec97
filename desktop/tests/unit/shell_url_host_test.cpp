// Reading the scheme and host of an address as the WHATWG URL Standard does.
// Every expected host below is also checked against Node's URL class, a
// conforming implementation of the standard, so the table cannot drift from it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/updater/update_test_env.h"
#include "framework/json.h"
#include "lib/url_host.h"

namespace quorl {
namespace {

using namespace std::string_view_literals;

struct HostCase {
  std::string_view url;
  const char* host;                     // nullptr: no host can be read strictly
  bool mapped_by_the_standard = false;  // UTS #46 would map it; refused here
};

const HostCase kHosts[] = {
    // Names: letter case, a trailing dot, percent-decoding.
    {"http://localhost/", "localhost"},
    {"HTTP://LOCALHOST:5184/", "localhost"},
    {"https://Quorl.Localhost/", "quorl.localhost"},
    {"http://localhost./", "localhost."},
    {"http://LOCAL%48OST/", "localhost"},
    {"http://%6c%6f%63%61%6c%68%6f%73%74/", "localhost"},
    {"http://quorl%2elocalhost/", "quorl.localhost"},
    {"http://a..b/", "a..b"},
    // Sub-delimiters and other characters that stay inside the host.
    {"http://localhost;evil/", "localhost;evil"},
    {"http://localhost,evil/", "localhost,evil"},
    {"http://a&b$c!d'e(f)g*h+i~j/", "a&b$c!d'e(f)g*h+i~j"},
    {"http://a=b/", "a=b"},
    {"http://a{b}`c\"d/", "a{b}`c\"d"},
    // Reserved characters and blanks are forbidden, encoded or not.
    {"http://a b/", nullptr},
    {"http://a<b/", nullptr},
    {"http://a^b/", nullptr},
    {"http://a|b/", nullptr},
    {"http://a%20b/", nullptr},
    {"http://a%2fb/", nullptr},
    {"http://a%5cb/", nullptr},
    {"http://a%3ab/", nullptr},
    {"http://a%40b/", nullptr},
    {"http://a%23b/", nullptr},
    {"http://a%3fb/", nullptr},
    {"http://a%7cb/", nullptr},
    {"http://a%25b/", nullptr},
    {"http://a%/", nullptr},
    {"http://a%00b/", nullptr},
    {"http://a%0ab/", nullptr},
    {"http://a%7fb/", nullptr},
    {"http://%5b::1%5d/", nullptr},
    {"http://local\0host/"sv, nullptr},
    // Where the host ends.
    {"http://localhost#@evil/", "localhost"},
    {"http://localhost?@evil/", "localhost"},
    {"http://localhost/@evil/", "localhost"},
    // User information runs to the last "@".
    {"http://localhost@example.net/", "example.net"},
    {"http://a@b@localhost/", "localhost"},
    {"http://us%65r:pw@example.net/", "example.net"},
    {"http://127.0.0.1:80@evil/", "evil"},
    {"http://localhost%2f@evil/", "evil"},
    {"http://@localhost/", "localhost"},
    {"http://user@/", nullptr},
    // Backslashes are slashes; any run of them may follow the scheme.
    {"http://localhost\\@evil/", "localhost"},
    {"http://evil\\@localhost/", "evil"},
    {"http:\\\\localhost\\x", "localhost"},
    {"http:localhost/", "localhost"},
    {"http:///localhost/", "localhost"},
    // Tabs and newlines vanish; controls and spaces at the ends are trimmed.
    {"http://local\thost/", "localhost"},
    {"http://local\r\nhost/", "localhost"},
    {" \x01http://localhost/\x1f ", "localhost"},
    // No host.
    {"http://", nullptr},
    {"http:///", nullptr},
    {"http://:80/", nullptr},
    {"http://@/", nullptr},
    {"https://?x", nullptr},
    // Ports: numbers up to 65535.
    {"http://localhost:/", "localhost"},
    {"http://localhost:0080/", "localhost"},
    {"http://localhost:65535/", "localhost"},
    {"http://localhost:65536/", nullptr},
    {"http://localhost:99999999999999999999/", nullptr},
    {"http://localhost:8a/", nullptr},
    {"http://localhost:1:2/", nullptr},
    {"http://localhost: 80/", nullptr},
    // IPv4 in every number form.
    {"http://0x7f.1/", "127.0.0.1"},
    {"http://0x7F.0.0.1/", "127.0.0.1"},
    {"http://0177.0.0.1/", "127.0.0.1"},
    {"http://2130706433/", "127.0.0.1"},
    {"http://127.1/", "127.0.0.1"},
    {"http://127.0.0.1./", "127.0.0.1"},
    {"http://127%2e0%2e0%2e1/", "127.0.0.1"},
    {"http://4294967295/", "255.255.255.255"},
    {"http://4294967296/", nullptr},
    {"http://256.0.0.1/", nullptr},
    {"http://1.2.3.4.5/", nullptr},
    {"http://1..2/", nullptr},
    {"http://127.0.0.08/", nullptr},
    {"http://a.09/", nullptr},
    {"http://a.0x1g/", "a.0x1g"},
    {"http://127.0.0.1.example.net/", "127.0.0.1.example.net"},
    // IPv6.
    {"http://[::1]:5184/", "[::1]"},
    {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
    {"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
    {"http://[1:0:0:2::]/", "[1:0:0:2::]"},
    {"http://[1::2::3]/", nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
    {"http://[::1.2.3.256]/", nullptr},
    {"http://[::1%25lo]/", nullptr},
    {"http://[::1/", nullptr},
    {"http://[::1]x/", nullptr},
    {"http://[]/", nullptr},
    // Hosts that the standard maps through UTS #46.
    {"http://ｌｏｃａｌｈｏｓｔ/", nullptr, true},
    {"http://local%C2%ADhost/", nullptr, true},
    {"http://münchen/", nullptr, true},
    {"http://xn--nxasmq6b/", nullptr, true},
    // Not http or https.
    {"ftp://localhost/", nullptr},
    {"quorl://localhost/index.html", nullptr},
    {"localhost/index.html", nullptr},
};

TEST(ShellUrlHost, ReadsHostsAsTheStandardDoes) {
  for (const HostCase& c : kHosts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.url)));
    EXPECT_EQ(read_web_host(c.url), c.host ? std::optional<std::string>(c.host) : std::nullopt);
  }
}

// The hostname that Node's URL reads from each http or https address, null
// where it reads none.
constexpr const char* kNodeHostnames = R"(
const urls = JSON.parse(process.argv[1]);
console.log(JSON.stringify(urls.map((text) => {
  try {
    const url = new URL(text);
    return ['http:', 'https:'].includes(url.protocol) ? url.hostname : null;
  } catch {
    return null;
  }
})));
)";

TEST(ShellUrlHost, TableAgreesWithNodesUrl) {
  framework::Json urls = framework::Json::array();
  for (const HostCase& c : kHosts) urls.push_back(std::string(c.url));
  std::string output;
  ASSERT_EQ(updater_test::run({"node", "-e", kNodeHostnames, urls.dump()}, &output), 0);
  framework::Json hostnames = framework::Json::parse(output);
  ASSERT_EQ(hostnames.size(), std::size(kHosts));
  for (std::size_t i = 0; i < std::size(kHosts); ++i) {
    const HostCase& c = kHosts[i];
    SCOPED_TRACE(::testing::PrintToString(std::string(c.url)));
    if (c.mapped_by_the_standard) {
      EXPECT_TRUE(hostnames[i].is_string());
    } else {
      EXPECT_EQ(hostnames[i], c.host ? framework::Json(c.host) : framework::Json(nullptr));
    }
  }
}

TEST(ShellUrlHost, SchemeAsTheParserReadsIt) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"HTTP://x", "http"},
      {" \thttps://x", "https"},
      {"h\ttt\np://x", "http"},
      {"quorl://localhost/", "quorl"},
      {"web+app.x-1:y", "web+app.x-1"},
      {"mailto:someone@example.net", "mailto"},
      {"1http://x", ""},
      {"localhost/x", ""},
      {"http", ""},
      {"", ""},
  };
  for (const auto& [text, scheme] : cases) {
    EXPECT_EQ(url_scheme(text), scheme) << text;
  }
}

}  // namespace
}  // namespace quorl
