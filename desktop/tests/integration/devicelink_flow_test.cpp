// Whole device-link runs: the real opener calls a stand-in xdg-open, the test
// plays the browser on the loopback listener, and a stub chat server answers
// the token request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/devicelink/device_link_flow.h"
#include "../support/devicelink/stub_http_server.h"
#include "devicelink/callback_query.h"
#include "devicelink/pkce.h"
#include "framework/json.h"

namespace quorl::devicelink::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kTokenAnswer = json_response("200 OK", R"({"token":"session-token-1"})");

// Fills in the state, which is known only once the run has opened its link. The search starts
// again from the front after each replacement, so the state itself must not contain "{state}" or
// the loop would not end.
std::string with_state(std::string request, const std::string& state) {
  for (std::size_t at; (at = request.find("{state}")) != std::string::npos;) {
    request.replace(at, 7, state);
  }
  return request;
}

struct Page {
  std::string title, text;
};
// The pages fall into two groups: after kSenseless, kForeign and kNoCode the listener goes on
// waiting for another callback, while kRefused and kLinked end the wait.
const Page kSenseless{"quorl", "That request made no sense."};
const Page kForeign{"quorl", "That link did not come from this app."};
const Page kNoCode{"quorl", "No code came back."};
const Page kRefused{"Not linked", "You can close this tab."};
const Page kLinked{"Linked", "You can close this tab and go back to Quorl."};

// One connection to the listener and the page it must be answered with.
struct Step {
  std::string request;  // "{state}" stands for the run's state
  Page page;
};

// The steps go to one listener in order. Only the last may be answered with kRefused or kLinked,
// since the run stops listening after that.
struct Scenario {
  std::string name;
  std::vector<Step> steps;
  // The token, or the error text the run ends with.
  std::expected<std::string, std::string> result;
  std::optional<std::string> code_sent;  // the code in the token request, if one was made
};

TEST_F(DeviceLinkFlow, AnswersEachCallbackAndEndsAsTheLastOneSays) {
  const std::string good = "GET /cb?code=c0de&state={state} HTTP/1.1\r\n\r\n";
  // Of several states the first one counts, and its name is case-sensitive:
  // "state=wrong&state={state}" is foreign, the reverse order is accepted. An error parameter
  // outweighs a code, even when it is empty. In the decoded code %2B gives "+", a bare "+" gives a
  // space, the malformed %zz stays as written, %C3%A9 passes as UTF-8 and the stray %FF becomes
  // U+FFFD (EF BF BD). The overlong line holds kMaxRequestLine characters in the code alone, so
  // the whole line is past the limit.
  const std::vector<Scenario> scenarios = {
      {"site icon, then the callback",
       {{"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kSenseless}, {good, kLinked}},
       "session-token-1",
       "c0de"},
      {"any path will do",
       {{"GET /some/where/else?state={state}&code=elsewhere HTTP/1.1\r\n\r\n", kLinked}},
       "session-token-1",
       "elsewhere"},
      {"refused as access+denied",
       {{"GET /cb?state={state}&error=access+denied HTTP/1.1\r\n\r\n", kRefused}},
       std::unexpected("link refused: access denied"),
       std::nullopt},
      {"error and code together are a refusal",
       {{"GET /cb?code=c0de&error=denied&state={state} HTTP/1.1\r\n\r\n", kRefused}},
       std::unexpected("link refused: denied"),
       std::nullopt},
      {"an empty error is still a refusal",
       {{"GET /cb?state={state}&error= HTTP/1.1\r\n\r\n", kRefused}},
       std::unexpected("link refused: "),
       std::nullopt},
      {"neither error nor code, then a good callback",
       {{"GET /cb?state={state} HTTP/1.1\r\n\r\n", kNoCode}, {good, kLinked}},
       "session-token-1",
       "c0de"},
      {"states that do not count",
       {{"GET /cb?state=wrong&code=c HTTP/1.1\r\n\r\n", kForeign},
        {"GET /cb?STATE={state}&code=c HTTP/1.1\r\n\r\n", kForeign},
        {"GET /cb?state&code=c HTTP/1.1\r\n\r\n", kForeign},
        {"GET /cb?code=c HTTP/1.1\r\n\r\n", kForeign},
        {"GET /cb?state=wrong&state={state}&code=c HTTP/1.1\r\n\r\n", kForeign},
        {"GET /cb?state={state}&state=wrong&code=second HTTP/1.1\r\n\r\n", kLinked}},
       "session-token-1",
       "second"},
      {"a foreign refusal is ignored",
       {{"GET /cb?state=wrong&error=denied HTTP/1.1\r\n\r\n", kForeign}, {good, kLinked}},
       "session-token-1",
       "c0de"},
      {"the code is decoded",
       {{"GET /cb?state={state}&code=a%2Bb+c%zz%C3%A9%FF HTTP/1.1\r\n\r\n", kLinked}},
       "session-token-1",
       "a+b c%zz\xC3\xA9\xEF\xBF\xBD"},
      {"an empty code is a code",
       {{"GET /cb?state={state}&code= HTTP/1.1\r\n\r\n", kLinked}},
       "session-token-1",
       ""},
      {"senseless request lines",
       {{"\xFF\xFE /cb?state={state}&code=c HTTP/1.1\r\n\r\n", kSenseless},
        {"GET\r\n\r\n", kSenseless},
        {"\r\n", kSenseless},
        {"GET /cb?state={state}&code=" + std::string(kMaxRequestLine, 'x') + " HTTP/1.1\r\n\r\n", kSenseless},
        {good, kLinked}},
       "session-token-1",
       "c0de"},
      {"silence and an unfinished line time out",
       {{"", kSenseless}, {"GET /cb?state={state}&code=c", kSenseless}, {good, kLinked}},
       "session-token-1",
       "c0de"},
  };

  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // The opener's record outlives a run. Without removing it, wait_for_link() could return the
    // previous scenario's link, with a port that is closed by now.
    std::filesystem::remove(opened_file());
    StubHttpServer server(kTokenAnswer);
    auto run = start(server.base_url());
    const auto link = wait_for_link();
    ASSERT_TRUE(link);
    for (const auto& step : scenario.steps) {
      // The test keeps its side open: only the listener's answer ends the exchange.
      EXPECT_EQ(ask_listener(link->port, with_state(step.request, link->state)),
                expected_answer(step.page.title, step.page.text))
          << ::testing::PrintToString(step.request.substr(0, 80));
    }
    EXPECT_EQ(finish(run), scenario.result);

    const auto requests = server.requests();
    // A refusal ends the run before the exchange, so the server must not have been contacted at
    // all.
    if (!scenario.code_sent) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    const auto body = framework::Json::parse(requests[0].body);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.value("code", ""), *scenario.code_sent);
  }
}

TEST_F(DeviceLinkFlow, PostsTheTokenRequestTheServerExpects) {
  StubHttpServer server(kTokenAnswer);
  // The extra slashes must not reach the request: the path checked below still starts with a
  // single one.
  auto run = start(server.base_url() + "//");
  const auto link = wait_for_link();
  ASSERT_TRUE(link);
  // The code travels percent-encoded in the callback and must be decoded before it goes into the
  // JSON body, where it reads "the code".
  EXPECT_EQ(approve(*link, "the%20code"), expected_answer(kLinked.title, kLinked.text));
  ASSERT_EQ(finish(run), "session-token-1");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& [head, body] = requests[0];
  EXPECT_THAT(head, StartsWith("POST /api/auth/device-link/token HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: application/json\r\n"));
  // Header names are case-insensitive, so the head is lowered before the search. The cast to
  // unsigned char is needed because tolower() is undefined for negative values other than EOF.
  std::string lower_head = head;
  for (auto& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_THAT(lower_head, ::testing::Not(HasSubstr("authorization")));

  // Compact, members in this order, the verifier that belongs to the challenge.
  const auto parsed = framework::Json::parse(body);
  // The verifier differs from run to run, so it is read from the body and put back into the
  // expected text. The comparison then fixes everything around it: member order, spacing and the
  // redirect address.
  const std::string verifier = parsed.value("code_verifier", "");
  EXPECT_EQ(body, R"({"code":"the code","code_verifier":")" + verifier +
                      R"(","redirect_uri":"http://127.0.0.1:)" + std::to_string(link->port) + R"(/cb"})");
  // PKCE allows a verifier of 43 to 128 characters, so 86 is within its range.
  EXPECT_EQ(verifier.size(), 86u);
  // The challenge went out with the link, long before the verifier. Hashing the verifier again
  // must give the same string, or a server that checks the pair would refuse the code.
  EXPECT_EQ(s256_challenge(verifier), link->code_challenge);
  EXPECT_EQ(link->redirect_uri, "http://127.0.0.1:" + std::to_string(link->port) + "/cb");
  EXPECT_EQ(link->state.size(), 22u);
}

TEST_F(DeviceLinkFlow, OpensTheApprovalPageOnTheRightAddress) {
  StubHttpServer server(kTokenAnswer);
  struct Case {
    std::string server_suffix;  // after the stub's base address
    // When unset, the approval page is on the server's own address. An empty string counts as set
    // and gives an address that starts at "/link.html".
    std::optional<std::string> web;
    std::string hostname_script;
    std::string url_start;  // "{server}" stands for the stub's base address
  };
  // Trailing slashes are dropped from either base address. The device name is percent-encoded: a
  // space becomes %20 and the octal bytes \303\251 become %C3%A9, while "~", "_", "-" and "." stay
  // as they are. A blank name or a failing program gives "Quorl desktop".
  const std::vector<Case> cases = {
      {"", std::nullopt, "printf 'box\\n'", "{server}/link.html?device_name=box&platform=desktop"},
      {"///", std::nullopt, "printf 'box\\n'", "{server}/link.html?device_name=box&"},
      {"/", "https://web.invalid/team//", "printf 'box\\n'",
       "https://web.invalid/team/link.html?device_name=box&"},
      {"", "", "printf 'box\\n'", "/link.html?device_name=box&"},
      {"", std::nullopt, "printf 'my box\\n'", "{server}/link.html?device_name=my%20box&"},
      {"", std::nullopt, "printf '\\303\\251\\n'", "{server}/link.html?device_name=%C3%A9&"},
      {"", std::nullopt, "printf 'a~b_c-d.e\\n'", "{server}/link.html?device_name=a~b_c-d.e&"},
      {"", std::nullopt, "printf ' \\n'", "{server}/link.html?device_name=Quorl%20desktop&"},
      {"", std::nullopt, "exit 1", "{server}/link.html?device_name=Quorl%20desktop&"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.server_suffix + " " + c.web.value_or("(no web)") + " " + c.hostname_script);
    // Has to be replaced before start(), since the run asks for the host name while it builds the
    // link.
    add_program(programs_.path(), "hostname", c.hostname_script);
    auto run = start(server.base_url() + c.server_suffix, c.web);
    // The opener's record is not cleared between cases, so case i finds its link at index i.
    const auto link = wait_for_link(i);
    ASSERT_TRUE(link);
    std::string url_start = c.url_start;
    if (url_start.starts_with("{server}")) url_start.replace(0, 8, server.base_url());
    EXPECT_THAT(link->url, StartsWith(url_start));
    // The tail is compared with EndsWith, so together with the start above it pins the order of
    // the parameters and leaves no room for others at the end.
    EXPECT_THAT(link->url, ::testing::EndsWith("&platform=desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                               std::to_string(link->port) + "%2Fcb&state=" + link->state +
                                               "&code_challenge=" + link->code_challenge +
                                               "&code_challenge_method=S256"));
    approve(*link);
    // The token is always asked of `server`, never of `web`.
    EXPECT_EQ(finish(run), "session-token-1");
    // One stub serves the whole loop, so its count grows by one per case.
    EXPECT_EQ(server.requests().size(), i + 1);
  }
}

TEST_F(DeviceLinkFlow, ReportsWhatTheTokenEndpointAnswers) {
  // The status is judged before the body: 200 and 201 pass, the other codes here are refused, the
  // redirect included. The error names the code's standard phrase, not the one sent, so "400
  // Whatever" is reported as "400 Bad Request", and 599 has no phrase to show. After that the body
  // must be an object whose "token" is a string. An empty string is accepted; a number, null, an
  // array or a missing member is not.
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> cases = {
      {json_response("200 OK", R"({"token":"t-1","user":"ann"})"), "t-1"},
      {json_response("201 Created", R"({"token":""})"), ""},
      {json_response("401 Unauthorized", R"({"error":"bad code"})"),
       std::unexpected("server refused the code (401 Unauthorized)")},
      {json_response("400 Whatever", "{}"), std::unexpected("server refused the code (400 Bad Request)")},
      {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
       std::unexpected("server refused the code (302 Found)")},
      {json_response("599 Odd", "{}"),
       std::unexpected("server refused the code (599 <unknown status code>)")},
      {json_response("200 OK", R"({"token":5})"), std::unexpected("server returned no token")},
      {json_response("200 OK", R"({"tokens":"t"})"), std::unexpected("server returned no token")},
      {json_response("200 OK", R"(["token"])"), std::unexpected("server returned no token")},
      {json_response("200 OK", R"("token")"), std::unexpected("server returned no token")},
      {json_response("200 OK", R"({"token":null})"), std::unexpected("server returned no token")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [answer, result] = cases[i];
    SCOPED_TRACE(answer);
    // A new stub for each answer, so the count below is 1 in each round, while the links still
    // pile up and need the index i.
    StubHttpServer server(answer);
    auto run = start(server.base_url());
    const auto link = wait_for_link(i);
    ASSERT_TRUE(link);
    // The browser shows "Linked" whatever the exchange then gives.
    EXPECT_EQ(approve(*link), expected_answer(kLinked.title, kLinked.text));
    EXPECT_EQ(finish(run), result);
    EXPECT_EQ(server.requests().size(), 1u);  // a redirect is not followed
  }
}

TEST_F(DeviceLinkFlow, PassesTheHttpClientsErrorsOn) {
  // Takes one run from start to finish against the given address. The index must be the number of
  // links this test has opened before, hence 0, 1 and 2 below.
  const auto run_against = [&](const std::string& server, std::size_t index) {
    auto run = start(server);
    const auto link = wait_for_link(index);
    if (!link) return Result(std::unexpected("no link opened"));
    approve(*link);
    return finish(run);
  };
  {
    // The status is fine here, so the failure comes from decoding. Only the start of the text is
    // checked, as the rest is the parser's own wording.
    StubHttpServer not_json(json_response("200 OK", "<html>hello</html>"));
    EXPECT_THAT(run_against(not_json.base_url(), 0).error(), StartsWith("error decoding response body: "));
  }
  std::uint16_t closed_port = 0;
  {
    // Binding a listener and letting it go out of scope yields a port number that was free a
    // moment ago and on which nobody listens now, so the connection is refused.
    auto listener = LoopbackListener::bind().value();
    closed_port = listener.port().value();
  }
  EXPECT_THAT(run_against("http://127.0.0.1:" + std::to_string(closed_port), 1).error(),
              StartsWith("Failed to connect to 127.0.0.1 port " + std::to_string(closed_port)));
  EXPECT_THAT(run_against("ftp://127.0.0.1:" + std::to_string(closed_port), 2).error(), HasSubstr("ftp"));
}

TEST_F(DeviceLinkFlow, ChecksTheServersCertificate) {
  const std::string script =
      std::string(QUORL_SOURCE_DIR) + "/desktop/tests/support/devicelink/untrusted_tls_server.py";
  // Using pclose as the deleter closes the pipe and waits for the script on every way out of the
  // test, failed assertions included.
  std::unique_ptr<FILE, int (*)(FILE*)> tls_server(::popen(script.c_str(), "r"), ::pclose);
  ASSERT_TRUE(tls_server);
  char port[16] = "";
  // Blocks until the script prints its port, so the run cannot start before the port is known. The
  // newline that fgets keeps is cut off below.
  ASSERT_TRUE(std::fgets(port, sizeof port, tls_server.get()));
  auto run = start("https://127.0.0.1:" + std::string(port, std::strcspn(port, "\n")));
  const auto link = wait_for_link();
  ASSERT_TRUE(link);
  // The callback uses plain HTTP on the loopback address, so approval works in spite of the
  // certificate. Only the token request that follows has to fail.
  approve(*link);
  const auto result = finish(run);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr("certificate"));
}

TEST_F(DeviceLinkFlow, TimesOutAndClosesThePort) {
  StubHttpServer server(kTokenAnswer);
  DeviceLinkSettings settings = quick_settings();
  // Short enough not to hold up the suite, yet it must leave time for the link to open and for one
  // foreign callback.
  settings.approval_timeout = 400ms;
  auto run = start(server.base_url(), std::nullopt, settings);
  const auto link = wait_for_link();
  ASSERT_TRUE(link);
  // A foreign callback must neither end the run nor count as approval; the time limit still
  // decides the result.
  EXPECT_EQ(ask_listener(link->port, "GET /cb?state=wrong&code=c HTTP/1.1\r\n\r\n"),
            expected_answer(kForeign.title, kForeign.text));
  EXPECT_EQ(finish(run), std::unexpected("timed out waiting for approval"));
  // A refused connection shows that the listener is gone by the time the run has reported its
  // result.
  EXPECT_EQ(connect_loopback(link->port).error(), ECONNREFUSED);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DeviceLinkFlow, FailsWithTheOpenersErrorAndClosesThePort) {
  // This opener still records the address before it fails, so wait_for_link() can learn the port
  // that must be closed afterwards.
  add_program(programs_.path(), "xdg-open",
              "printf '%s\\n' \"$1\" >> '" + opened_file().string() + "'; exit 4");
  StubHttpServer server(kTokenAnswer);
  auto run = start(server.base_url());
  const auto link = wait_for_link();
  ASSERT_TRUE(link);
  const auto result = finish(run);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(connect_loopback(link->port).error(), ECONNREFUSED);
}

// Adds nothing to the fixture; the separate name makes a suite that can be selected by itself.
class DeviceLinkConcurrency : public DeviceLinkFlow {};

TEST_F(DeviceLinkConcurrency, RunsAtOnceShareNothing) {
  StubHttpServer server(kTokenAnswer);
  auto first = start(server.base_url());
  auto second = start(server.base_url());
  // The index follows the order in which the links were opened, which need not be the order of the
  // starts: `one` may belong to `second`. The checks below therefore do not tie a link to a
  // particular run.
  const auto one = wait_for_link(0);
  const auto two = wait_for_link(1);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->port, two->port);
  EXPECT_NE(one->state, two->state);
  // Each run takes only its own state.
  EXPECT_EQ(ask_listener(one->port, "GET /cb?code=x&state=" + two->state + " HTTP/1.1\r\n\r\n"),
            expected_answer(kForeign.title, kForeign.text));
  // Approved in the opposite order, so neither run may depend on the other finishing first.
  approve(*two, "second");
  approve(*one, "first");
  EXPECT_EQ(finish(first), "session-token-1");
  EXPECT_EQ(finish(second), "session-token-1");
  std::vector<std::string> codes;
  for (const auto& request : server.requests()) {
    codes.push_back(framework::Json::parse(request.body).value("code", ""));
  }
  // The two token requests can arrive in either order, so only the set of codes is compared.
  EXPECT_THAT(codes, ::testing::UnorderedElementsAre("first", "second"));
}

}  // namespace
}  // namespace quorl::devicelink::testing
