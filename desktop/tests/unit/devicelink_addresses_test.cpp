// The PKCE values, the link and token addresses, and status texts of a device
// link run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "devicelink/http_status_text.h"
#include "devicelink/link_addresses.h"
#include "devicelink/pkce.h"

namespace quorl::devicelink {
namespace {

// The padding sign "=" is not in the set, so padded base64 fails. An empty text passes, which is
// why the lengths are checked separately.
bool is_base64url(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

// Base64 without padding puts 6 bits into a character: 86 characters hold 64 bytes, 43 hold the 32
// bytes of a SHA-256 digest and 22 hold 16 bytes.
TEST(DeviceLinkPkce, MakesFreshBase64UrlValuesOfTheRightLengths) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const Pkce pkce = make_pkce();
    EXPECT_EQ(pkce.code_verifier.size(), 86u);
    EXPECT_EQ(pkce.code_challenge.size(), 43u);
    EXPECT_EQ(pkce.state.size(), 22u);
    EXPECT_TRUE(is_base64url(pkce.code_verifier + pkce.code_challenge + pkce.state));
    EXPECT_EQ(pkce.code_challenge, s256_challenge(pkce.code_verifier));
    seen.insert({pkce.code_verifier, pkce.state});
  }
  // Three rounds with two values each give six entries only if no verifier or state ever repeats.
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(random_token(0), "");
  // The argument counts bytes, not characters: one byte has 8 bits and needs two characters.
  EXPECT_EQ(random_token(1).size(), 2u);
}

TEST(DeviceLinkPkce, ChallengeIsTheS256MethodOfRfc7636) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(DeviceLinkAddresses, LinkUrlTrimsTrailingSlashesAndEncodesValues) {
  // Fixed values in place of make_pkce(), so that the whole address can be written out below.
  const Pkce pkce{std::string(86, 'v'), std::string(43, 'c'), "state-_0123456789abcde"};
  // The redirect address is encoded as a value, with ":" as %3A and "/" as %2F, while the "-" and
  // "_" of the state stay as they are.
  const std::string tail =
      "&platform=desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcb"
      "&state=state-_0123456789abcde&code_challenge=" +
      std::string(43, 'c') + "&code_challenge_method=S256";
  struct Case {
    std::string web, device_name, url;
  };
  // All trailing slashes go, but a path such as /team is kept. An empty base and "/" both leave
  // just "/link.html".
  const std::vector<Case> cases = {
      {"https://chat.example", "box", "https://chat.example/link.html?device_name=box" + tail},
      {"https://chat.example///", "my box", "https://chat.example/link.html?device_name=my%20box" + tail},
      {"http://127.0.0.1:8080/team/", "\xC3\xA9",
       "http://127.0.0.1:8080/team/link.html?device_name=%C3%A9" + tail},
      {"", "a~b_c-d.e", "/link.html?device_name=a~b_c-d.e" + tail},
      {"/", "x", "/link.html?device_name=x" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.web);
    EXPECT_EQ(link_url(c.web, c.device_name, redirect_uri_for(4711), pkce), c.url);
  }
}

TEST(DeviceLinkAddresses, TokenEndpointAndRedirectUri) {
  EXPECT_EQ(token_endpoint("https://chat.example"), "https://chat.example/api/auth/device-link/token");
  EXPECT_EQ(token_endpoint("https://chat.example//"), "https://chat.example/api/auth/device-link/token");
  // 1 and 65535 are the lowest and highest usable port numbers.
  EXPECT_EQ(redirect_uri_for(1), "http://127.0.0.1:1/cb");
  EXPECT_EQ(redirect_uri_for(65535), "http://127.0.0.1:65535/cb");
}

TEST(DeviceLinkAddresses, StatusTexts) {
  // A code without a known text keeps its number and gets a fixed placeholder.
  const std::vector<std::pair<long, std::string>> cases = {
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {302, "302 Found"},
      {418, "418 I'm a teapot"},
      {500, "500 Internal Server Error"},
      {199, "199 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

}  // namespace
}  // namespace quorl::devicelink
