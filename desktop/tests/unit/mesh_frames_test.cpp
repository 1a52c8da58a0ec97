// Writing link lines: the shell's own frames, passed-through lines, and the
// write-all to a socket.
#include <gtest/gtest.h>

#include <thread>

#include "mesh/write_frame.h"
#include "mesh_test_support.h"

namespace quorl::mesh {
namespace {

using framework::Json;
using framework::SortedJson;
using testing::socket_pair;

TEST(MeshFrameLine, WritesTagFirstThenContentInDeclaredOrder) {
  EXPECT_EQ(frame_line({NearbyFrame::Hi{"a1b2c3d4e5f6", "ann", {}}}),
            "{\"t\":\"hi\",\"d\":{\"id\":\"a1b2c3d4e5f6\",\"nick\":\"ann\",\"chans\":[]}}\n");
  EXPECT_EQ(frame_line({NearbyFrame::Chans{"a1b2c3d4e5f6", {"lobby", ""}}}),
            "{\"t\":\"chans\",\"d\":{\"id\":\"a1b2c3d4e5f6\",\"chans\":[\"lobby\",\"\"]}}\n");
  EXPECT_EQ(frame_line({NearbyFrame::Msg{MeshMsg{"n_0", "c", "n", "a\nb", "2000-01-01T00:00:00Z", "", ""}}}),
            "{\"t\":\"msg\",\"d\":{\"id\":\"n_0\",\"chan\":\"c\",\"nick\":\"n\",\"body\":\"a\\nb\","
            "\"ts\":\"2000-01-01T00:00:00Z\",\"kind\":\"\",\"reply_to\":\"\"}}\n");
}

TEST(MeshFrameLine, PassedThroughLinePutsDBeforeTAndSortsEveryObject) {
  Json given = Json::object();
  given["b"] = 1;
  given["a"] = Json::array({true, nullptr, Json::object({{"y", 1}, {"x", 2}})});
  EXPECT_EQ(passed_through_line("file.offer", SortedJson(given)),
            "{\"d\":{\"a\":[true,null,{\"x\":2,\"y\":1}],\"b\":1},\"t\":\"file.offer\"}\n");
  EXPECT_EQ(passed_through_line("x", SortedJson(nullptr)), "{\"d\":null,\"t\":\"x\"}\n");
  // The tag goes out as given, even when it names one of the shell's frames.
  EXPECT_EQ(passed_through_line("hi", SortedJson("t\n")), "{\"d\":\"t\\n\",\"t\":\"hi\"}\n");
}

TEST(MeshWriteFrame, WritesTheWholeLineAcrossPartialWrites) {
  auto [writer, reader] = socket_pair();
  // Far more than a socket buffer holds: the write goes out in pieces while
  // the other end reads.
  const std::string body(4 * 1024 * 1024, 'x');
  const NearbyFrame frame{NearbyFrame::Msg{MeshMsg{"n_0", "c", "n", body, "t", "", ""}}};
  std::string received;
  std::thread drain([&, &reader = reader] {
    char buffer[65536];
    for (ssize_t n; (n = ::recv(reader.fd(), buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  });
  EXPECT_TRUE(write_frame(writer, frame).has_value());
  ::shutdown(writer.fd(), SHUT_WR);
  drain.join();
  EXPECT_EQ(received, frame_line(frame));
}

TEST(MeshWriteFrame, AnswersTheSocketErrorWhenThePeerHasGone) {
  auto [writer, reader] = socket_pair();
  { Socket gone = std::move(reader); }
  auto written = write_frame(writer, {NearbyFrame::Chans{"a", {}}});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace quorl::mesh
