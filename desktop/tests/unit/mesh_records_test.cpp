// The JSON form of the records that nearby mode writes.
#include <gtest/gtest.h>

#include "mesh/records.h"

namespace quorl::mesh {
namespace {

using framework::Json;
using framework::SortedJson;

// Pins the exact JSON text of the mesh records: string escapes, field order, the key order of
// carried values and number forms. The tests compare text and not parsed values, because parsing
// would hide differences in order and escaping; only the float test parses its output again.
TEST(MeshJsonForm, EscapesOnlyQuotationMarkBackslashAndControlCharacters) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"q\"b\\s\tu\x01\xC3\xA9", R"("q\"b\\s\tu\u0001é")"},  // the nick case
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string("\x00\x1f", 2), R"("\u0000\u001f")"},
      {"/\x7F", "\"/\x7F\""},  // solidus and DEL as they stand
      {"\xF0\x9F\x98\x80 \xE2\x82\xAC", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(Json(c.text)), c.written) << c.written;
}

TEST(MeshJsonForm, WritesRecordsCompactInDeclaredOrder) {
  MeshMsg msg{.id = "n_0123456789ab",
              .chan = "lobby",
              .nick = "ann",
              .body = "two\nlines",
              .ts = "2000-02-29T23:59:59Z",
              .kind = "",
              .reply_to = "n_ba9876543210"};
  EXPECT_EQ(json_text(to_json(msg)),
            R"({"id":"n_0123456789ab","chan":"lobby","nick":"ann","body":"two\nlines",)"
            R"("ts":"2000-02-29T23:59:59Z","kind":"","reply_to":"n_ba9876543210"})");

  Peer quoted{.id = "a1b2c3d4e5f6", .nick = "q\"b\\s\tu\x01\xC3\xA9", .chans = {}};
  EXPECT_EQ(json_text(to_json(quoted)), R"({"id":"a1b2c3d4e5f6","nick":"q\"b\\s\tu\u0001é","chans":[]})");
  EXPECT_EQ(json_text(to_json(std::vector<Peer>{})), "[]");
  // Peers keep the order of the vector, "b" before "a", and an empty chan name is kept.
  EXPECT_EQ(json_text(to_json(std::vector<Peer>{{"b", "bo", {"x", ""}}, {"a", "al", {}}})),
            R"([{"id":"b","nick":"bo","chans":["x",""]},{"id":"a","nick":"al","chans":[]}])");
  EXPECT_EQ(json_text(to_json(StartReply{"a1b2c3d4e5f6"})), R"({"id":"a1b2c3d4e5f6"})");
}

TEST(MeshJsonForm, PeerFrameWritesCarriedValueInByteOrderOfNames) {
  SortedJson d =
      SortedJson::parse(R"({"b":1,"a":[true,null,{"z":0,"Z":1}],"\u00e9":2,"z":-9223372036854775808,)"
                        R"("u":18446744073709551615,"f":1.5,"e":1e2})");
  PeerFrame frame{.from = "a1b2c3d4e5f6", .nick = "ann", .t = "file.ack", .d = d};
  // Sorting reaches nested objects ("Z" is 0x5A, "z" 0x7A) but leaves array order alone. The
  // largest unsigned 64-bit integer keeps all its digits, which a double could not hold, while 1e2
  // was read as a float and comes out as 100.0.
  EXPECT_EQ(json_text(to_json(frame)),
            R"({"from":"a1b2c3d4e5f6","nick":"ann","t":"file.ack","d":{"a":[true,null,{"Z":1,"z":0}],)"
            R"("b":1,"e":100.0,"f":1.5,"u":18446744073709551615,"z":-9223372036854775808,"é":2}})");

  PeerFrame without_d{.from = "p", .nick = "", .t = "file.done", .d = nullptr};
  EXPECT_EQ(json_text(to_json(without_d)), R"({"from":"p","nick":"","t":"file.done","d":null})");
}

TEST(MeshJsonForm, FloatsReadBackAsTheSameValue) {
  for (double value : {0.1, 1e300, -2.5e-308, 123456789.123456789, 1e21}) {
    const std::string text = json_text(SortedJson(value));
    // The comparison is exact, so the text needs enough digits to identify the same double.
    EXPECT_EQ(SortedJson::parse(text).get<double>(), value) << text;
  }
}

}  // namespace
}  // namespace quorl::mesh
