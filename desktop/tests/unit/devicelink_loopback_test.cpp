// The loopback listener, reading the browser's request line and the answer
// page, on real TCP connections.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/devicelink/loopback_client.h"
#include "devicelink/answer_page.h"
#include "devicelink/callback_query.h"
#include "devicelink/loopback_listener.h"

namespace quorl::devicelink {
namespace {

using namespace std::chrono_literals;
using testing::connect_loopback;
using testing::read_to_end;
using testing::send_bytes;

// A listener with one client connected to it and that connection accepted.
struct ConnectedPair {
  // The order of the members matters: the client needs the listener's port, and accept() needs a
  // client. One thread is enough, because the system completes the connection in the listener's
  // queue before accept() is called.
  LoopbackListener listener = LoopbackListener::bind().value();
  framework::FileDescriptor client = connect_loopback(listener.port().value()).value();
  Connection server = std::move(*listener.accept().value());
};

TEST(DeviceLinkLoopback, ReadsTheQueryOfTheRequestTarget) {
  struct Case {
    std::string request;
    std::optional<std::string> query;
  };
  // The target is the second piece of the first line, and the query is what follows its first "?",
  // so "/a?b?c" gives "b?c". Neither the method nor the path is checked. "/cb?" gives an empty
  // query, while a target without "?" gives none.
  const std::vector<Case> cases = {
      {"GET /cb?state=s&code=c HTTP/1.1\r\nHost: x\r\n\r\n", "state=s&code=c"},
      {"GET /elsewhere?x HTTP/1.1\r\n", "x"},
      {"GET /cb? HTTP/1.1\r\n", ""},
      {"GET /a?b?c HTTP/1.1\r\n", "b?c"},
      {"  POST\t/cb?q=1   HTTP/1.0\n", "q=1"},
      {"GET\xC2\xA0/cb?q=2\xC2\xA0HTTP/1.1\r\n", "q=2"},  // no-break spaces separate too
      {"GET /favicon.ico HTTP/1.1\r\n", std::nullopt},
      {"GET\r\n", std::nullopt},
      {"\r\n", std::nullopt},
      {"", std::nullopt},
      {"GET /cb?state=\xFF HTTP/1.1\r\n", std::nullopt},  // not UTF-8
      {"GET /cb?end-of-stream", "end-of-stream"},
      {"GET /cb?a HTTP/1.1\r\nGET /cb?b HTTP/1.1\r\n", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request));
    ConnectedPair pair;
    // Sending is followed by closing the write side, so a request without a line end finishes at
    // the end of the stream and does not wait out the 5 seconds.
    ASSERT_TRUE(send_bytes(pair.client, c.request));
    ::shutdown(pair.client.fd(), SHUT_WR);
    EXPECT_EQ(read_callback_query(pair.server, 5s), c.query);
  }
}

TEST(DeviceLinkLoopback, ReadsALineLongerThanTheReadBuffer) {
  ConnectedPair pair;
  const std::string code(40000, 'c');
  // Sent on the test's own thread before anything is read, so the request has to fit into the
  // socket buffers; a much longer code would need a sender thread as in the next test.
  ASSERT_TRUE(send_bytes(pair.client, "GET /cb?code=" + code + " HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(read_callback_query(pair.server, 5s), "code=" + code);
}

TEST(DeviceLinkLoopback, RefusesAnEndlessLineWithoutWaitingForItsEnd) {
  ConnectedPair pair;
  // Eight bytes plus the maximum exceed the limit, with no line end among them. A separate thread
  // sends them because the send may block until the other side reads. It is declared after the
  // pair, so it is joined before the sockets close.
  std::jthread sender([&] { send_bytes(pair.client, "GET /cb?" + std::string(kMaxRequestLine, 'x')); });
  // The client keeps the connection open: only the length limit can end this.
  EXPECT_EQ(read_callback_query(pair.server, 60s), std::nullopt);
}

TEST(DeviceLinkLoopback, GivesUpOnALineThatDoesNotEndInTime) {
  // Sends nothing at all, so only the time budget can end the read.
  ConnectedPair silent;
  EXPECT_EQ(read_callback_query(silent.server, 200ms), std::nullopt);

  // A byte every 50 ms never runs into a per-read time-out, but the line as a
  // whole has to arrive within the budget.
  ConnectedPair trickling;
  // At the end of the test the jthread's destructor requests the stop and joins, which ends the
  // loop while the client socket is still open.
  std::jthread sender([&](std::stop_token stop) {
    while (!stop.stop_requested() && send_bytes(trickling.client, "x")) {
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_callback_query(trickling.server, 400ms), std::nullopt);
  // Far above the 400 ms budget, so a slow machine does not fail the test, yet a read without an
  // overall limit would.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(DeviceLinkLoopback, AnswersWithTheExactPageAndCloses) {
  ConnectedPair pair;
  // The connection is moved in and is closed once the page is written; read_to_end below depends
  // on that to see the end of the stream.
  write_page(std::move(pair.server), "Linked", "You can close this tab and go back to Quorl.");
  const std::string page =
      "<!doctype html><meta charset=utf-8><title>Linked</title><body style=\"font:15px/1.6 "
      "ui-monospace,monospace;background:#1a2138;color:#f5f1e8;display:flex;align-items:center;"
      "justify-content:center;height:100vh;margin:0\"><div style=\"text-align:center\"><h1 "
      "style=\"color:#e8517c;margin:0 0 8px\">Linked</h1><p style=\"color:#9aa3c4;margin:0\">"
      "You can close this tab and go back to Quorl.</p></div>";
  EXPECT_EQ(read_to_end(pair.client),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}

TEST(DeviceLinkLoopback, AnswerToAVanishedPeerIsDropped) {
  ConnectedPair pair;
  // The browser resets the connection (closing with a zero linger time).
  const linger reset{1, 0};
  ::setsockopt(pair.client.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  // Assigning an empty descriptor closes the client's socket, and the zero linger time turns that
  // close into a reset.
  pair.client = framework::FileDescriptor(-1);
  // Gives the reset time to reach the server side before the write.
  std::this_thread::sleep_for(50ms);
  // Writing into the reset connection must neither raise SIGPIPE nor fail the run.
  write_page(std::move(pair.server), "quorl", "That request made no sense.");
  // A fresh connection shows that the process survived and that later answers still go out in
  // full.
  ConnectedPair next;
  write_page(std::move(next.server), "quorl", "That request made no sense.");
  EXPECT_EQ(read_to_end(next.client), testing::expected_answer("quorl", "That request made no sense."));
}

TEST(DeviceLinkLoopback, NonBlockingAcceptAndClosedPort) {
  // Kept outside the block so that the port can be tried again after the listener is gone.
  std::uint16_t port = 0;
  {
    auto listener = LoopbackListener::bind().value();
    port = listener.port().value();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(listener.set_nonblocking());
    auto none = listener.accept();
    // The outer value means that accept() did not fail, the inner one whether a client was
    // waiting. With nobody there, the call succeeds and the inner one is empty.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto client = connect_loopback(port);
    ASSERT_TRUE(client);
    std::optional<Connection> accepted;
    // The connection may not be in the queue yet at the first call, so this polls up to 100 times,
    // 10 ms apart, for about one second.
    for (int i = 0; i < 100 && !accepted; ++i, std::this_thread::sleep_for(10ms)) {
      accepted = std::move(listener.accept().value());
    }
    EXPECT_TRUE(accepted.has_value());
  }
  // The listener was closed at the end of the block, so the system refuses the connection.
  EXPECT_EQ(connect_loopback(port).error(), ECONNREFUSED);
}

}  // namespace
}  // namespace quorl::devicelink
