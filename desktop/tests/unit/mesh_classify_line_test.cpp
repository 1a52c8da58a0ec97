// Reading received link lines: the shell's own frames, passed-through frames
// and lines that are neither.
#include <gtest/gtest.h>

#include "mesh/classify_line.h"

namespace quorl::mesh {
namespace {

using framework::SortedJson;

// Puts a reading into words for failure messages. Channel lists are printed as JSON so that an
// empty list, [], can be told from a list with one empty name, [""].
std::string describe(const ClassifiedLine& line) {
  if (std::holds_alternative<NotAFrame>(line)) return "nothing";
  if (auto* passed = std::get_if<PassedThroughFrame>(&line))
    return "passed t=" + passed->t + " d=" + passed->d.dump();
  // Reached only when the line is neither of the other two kinds, so std::get finds a NearbyFrame
  // here instead of throwing.
  const auto& frame = std::get<NearbyFrame>(line);
  if (auto* hi = std::get_if<NearbyFrame::Hi>(&frame.value))
    return "hi " + hi->id + "/" + hi->nick + "/" + SortedJson(hi->chans).dump();
  if (auto* chans = std::get_if<NearbyFrame::Chans>(&frame.value))
    return "chans " + chans->id + "/" + SortedJson(chans->chans).dump();
  const MeshMsg& m = std::get<NearbyFrame::Msg>(frame.value).msg;
  return "msg " + m.id + "|" + m.chan + "|" + m.nick + "|" + m.body + "|" + m.ts + "|" + m.kind + "|" +
         m.reply_to;
}

ClassifiedLine hi(std::string id, std::string nick, std::vector<std::string> chans) {
  return NearbyFrame{NearbyFrame::Hi{std::move(id), std::move(nick), std::move(chans)}};
}
ClassifiedLine chans(std::string id, std::vector<std::string> list) {
  return NearbyFrame{NearbyFrame::Chans{std::move(id), std::move(list)}};
}
// The defaults match kMsgContent, so msg() is the expected reading of that content. Cases that
// leave out the last members pass "" for them.
ClassifiedLine msg(std::string kind = "k", std::string reply_to = "r") {
  return NearbyFrame{NearbyFrame::Msg{
      MeshMsg{"n_1", "c", "ann", "hello", "2000-01-01T00:00:00Z", std::move(kind), std::move(reply_to)}}};
}
// The default covers frames without a "d", which are read as if their content were null.
ClassifiedLine passed(std::string t, const char* d_json = "null") {
  return PassedThroughFrame{std::move(t), SortedJson::parse(d_json)};
}
ClassifiedLine nothing() { return NotAFrame{}; }

constexpr const char* kMsgContent =
    R"({"id":"n_1","chan":"c","nick":"ann","body":"hello","ts":"2000-01-01T00:00:00Z","kind":"k","reply_to":"r"})";
// A std::string copy, because the cases join it to literals with + and two plain literals cannot
// be added.
const std::string kMsg = kMsgContent;

struct Case {
  std::string line;
  ClassifiedLine expected;
};

// Uses a non-fatal check, so one wrong reading does not hide the cases after it. The descriptions
// are built only when a comparison fails.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    ClassifiedLine read = classify_line(c.line);
    EXPECT_EQ(read, c.expected) << "line: " << c.line << "\n  read: " << describe(read)
                                << "\n  want: " << describe(c.expected);
  }
}

// A frame may be an object with its members in either order, a two-element array, or an object
// whose tag is written as {"msg":null}. Message content may also be an array, read by position:
// with five entries kind and reply_to become empty, with six only reply_to does. The "replyTo"
// case shows that an unknown name is skipped and not taken for reply_to.
TEST(MeshClassifyLine, ReadsTheShellsOwnFrames) {
  check({
      {R"({"t":"hi","d":{"id":"a1","nick":"ann","chans":[]}})", hi("a1", "ann", {})},
      {R"({"d":{"chans":["x","y"],"nick":"ann","id":"a1"},"t":"hi"})", hi("a1", "ann", {"x", "y"})},
      {R"({"t":"hi","d":{"id":"a1","nick":"ann","chans":[],"v":2}})", hi("a1", "ann", {})},
      {R"({"t":"hi","d":{"id":"","nick":"","chans":[""]}})", hi("", "", {""})},
      {R"({"t":"chans","d":{"id":"a1","chans":["lobby"]}})", chans("a1", {"lobby"})},
      {R"({"t":"chans","d":{"id":"a1","chans":[]}})", chans("a1", {})},
      {R"({"t":"msg","d":)" + kMsg + "}", msg()},
      {R"({"d":)" + kMsg + R"(,"t":"msg"})", msg()},
      {R"(["msg",)" + kMsg + "]", msg()},
      {R"({"t":{"msg":null},"d":)" + kMsg + "}", msg()},
      {R"({"t":"msg","d":["n_1","c","ann","hello","2000-01-01T00:00:00Z","k","r"]})", msg()},
      {R"({"t":"msg","d":["n_1","c","ann","hello","2000-01-01T00:00:00Z","k"]})", msg("k", "")},
      {R"({"t":"msg","d":["n_1","c","ann","hello","2000-01-01T00:00:00Z"]})", msg("", "")},
      {R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"ann","body":"hello","ts":"2000-01-01T00:00:00Z"}})",
       msg("", "")},
      {R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"ann","body":"hello","ts":"2000-01-01T00:00:00Z",)"
       R"("kind":"k","replyTo":"r"}})",
       msg("k", "")},
      // Escaped member names are compared after decoding.
      {R"({"\u0074":"hi","d":{"\u0069d":"a1","nick":"ann","chans":[]}})", hi("a1", "ann", {})},
      // Other members are skipped wherever they stand, repeated or not.
      {R"({"x":1,"x":[2],"t":"hi","y":{},"d":{"id":"a1","v":1,"nick":"ann","v":2,"chans":[]}})",
       hi("a1", "ann", {})},
      {" \t\r\n" + std::string(R"({"t":"hi","d":{"id":"a1","nick":"ann","chans":[]}})") + "\r\n\t ",
       hi("a1", "ann", {})},
      {R"({"t":"hi","d":{"id":"a1","nick":"\ud83d\ude00 \u00e9","chans":[]}})",
       hi("a1", "\xF0\x9F\x98\x80 \xC3\xA9", {})},
  });
}

// A string tag with content that does not fit falls back to the untyped reading, which keeps "t"
// and "d" as they came. This covers unknown tags, tags in another case, wrong types, missing
// members and arrays of the wrong length: a message array of 4 or 8 entries is passed through,
// where 5 to 7 would be read. An optional member may be absent but not null. Tag objects have no
// such fallback, since the untyped reading needs a string "t", so a bad one gives nothing.
TEST(MeshClassifyLine, PassesThroughFramesWhoseContentDoesNotFit) {
  check({
      {R"({"t":"file.ack","d":{"n":1}})", passed("file.ack", R"({"n":1})")},
      {R"({"t":"file.done"})", passed("file.done")},
      {R"({"t":"","d":[1,2]})", passed("", "[1,2]")},
      {R"({"t":"Hi","d":{"id":"a1","nick":"ann","chans":[]}})",
       passed("Hi", R"({"id":"a1","nick":"ann","chans":[]})")},
      {R"({"t":"MSG","d":)" + kMsg + "}", passed("MSG", kMsgContent)},
      {R"({"t":"hi","d":{"id":"a1","nick":"ann","chans":[1]}})",
       passed("hi", R"({"id":"a1","nick":"ann","chans":[1]})")},
      {R"({"t":"hi","d":["a1","ann",[]]})", passed("hi", R"(["a1","ann",[]])")},
      {R"({"t":"hi","d":{"id":"a1","nick":"ann"}})", passed("hi", R"({"id":"a1","nick":"ann"})")},
      {R"({"t":"hi"})", passed("hi")},
      {R"({"t":"chans","d":{"id":"a1","chans":null}})", passed("chans", R"({"id":"a1","chans":null})")},
      {R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"ann","body":"hello"}})",
       passed("msg", R"({"id":"n_1","chan":"c","nick":"ann","body":"hello"})")},
      {R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"ann","body":5,"ts":"t"}})",
       passed("msg", R"({"id":"n_1","chan":"c","nick":"ann","body":5,"ts":"t"})")},
      {R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"ann","body":"b","ts":"t","kind":null}})",
       passed("msg", R"({"id":"n_1","chan":"c","nick":"ann","body":"b","ts":"t","kind":null})")},
      {R"({"t":"msg","d":["n_1","c","ann","hello"]})", passed("msg", R"(["n_1","c","ann","hello"])")},
      {R"({"t":"msg","d":["1","2","3","4","5","6","7","8"]})",
       passed("msg", R"(["1","2","3","4","5","6","7","8"])")},
      {R"({"t":"msg","d":["1","2","3","4",null]})", passed("msg", R"(["1","2","3","4",null])")},
      // A repeated "t" or "d", or a repeated member of a content, is no frame
      // of the shell's; the last occurrence counts for the passed-through reading.
      {R"({"t":"msg","t":"x","d":)" + kMsg + "}", passed("x", kMsgContent)},
      {R"({"t":"hi","d":{"id":"a1","nick":"ann","chans":[]},"d":{"id":"b2","nick":"bo","chans":[]}})",
       passed("hi", R"({"id":"b2","nick":"bo","chans":[]})")},
      {R"({"t":"hi","d":{"id":"a1","id":"b2","nick":"ann","chans":[]}})",
       passed("hi", R"({"id":"b2","nick":"ann","chans":[]})")},
      {R"({"t":"msg","d":{"id":"n_1","chan":"c","nick":"ann","body":"hello","ts":"t","kind":"k","kind":"k"}})",
       passed("msg", R"({"id":"n_1","chan":"c","nick":"ann","body":"hello","ts":"t","kind":"k"})")},
      // Tag objects: exactly one member, named by the tag, with null.
      {R"({"t":{"msg":null,"msg":null},"d":)" + kMsg + "}", nothing()},
      {R"({"t":{"msg":null,"x":null},"d":)" + kMsg + "}", nothing()},
      {R"({"t":{"msg":1},"d":)" + kMsg + "}", nothing()},
      {R"({"t":{"Msg":null},"d":)" + kMsg + "}", nothing()},
  });
}

TEST(MeshClassifyLine, ReadsNothingFromLinesThatAreNeither) {
  // The two cases with a NUL after the closing brace give their length because a plain literal
  // would end at the NUL and leave a valid frame: nine characters of frame plus the NUL make 10.
  // Bad JSON inside "d" also rejects the whole line, even where the tag alone could be passed
  // through. A tag object is not accepted in the array form, although a string tag is.
  check({
      {"", nothing()},
      {"   ", nothing()},
      {R"("hi")", nothing()},
      {"[1,2]", nothing()},
      {R"(["hi",{"id":"a1","nick":"ann","chans":[]},3])", nothing()},
      {R"([{"msg":null},)" + kMsg + "]", nothing()},
      {R"({"t":1,"d":{}})", nothing()},
      {R"({"T":"hi","d":{}})", nothing()},
      {R"({"t":"a"}{"t":"b"})", nothing()},
      {R"({"t":"a"} x)", nothing()},
      {R"({"t":"a",})", nothing()},
      {R"({"t":"a"} // note)", nothing()},
      {R"({"t":"a","d":[1,]})", nothing()},
      {"{\"t\":\"a\tb\"}", nothing()},                   // raw control character
      {std::string("{\"t\":\"a\0b\"}", 10), nothing()},  // NUL byte
      {std::string("{\"t\":\"a\"}\0", 10), nothing()},
      {std::string("{\"t\":\"a\"}\0{", 11), nothing()},
      {R"({"t":"a\ud800"})", nothing()},  // lone surrogate
      {R"({"t":"a\udc00\ud800"})", nothing()},
      {R"({"t":"a\x"})", nothing()},             // invalid escape
      {"{\"t\":\"\xC3\x28\"}", nothing()},       // invalid UTF-8
      {"\xEF\xBB\xBF{\"t\":\"a\"}", nothing()},  // byte order mark
      {R"({"t":"a","d":1e400})", nothing()},
      {R"({"t":"a","d":01})", nothing()},
      {R"({"t":"a","d":NaN})", nothing()},
      {"\x0B{\"t\":\"a\"}", nothing()},  // vertical tab is no JSON whitespace
  });
}

// The first three numbers are the largest and smallest signed 64-bit values and the largest
// unsigned one, and they must stay exact. The fourth is one more than that and becomes a float. A
// fraction or exponent makes a float even of a whole number, as with 1.0 and 1e2, while -0 stays
// an integer.
TEST(MeshClassifyLine, KeepsIntegersAndReadsOtherNumbersAsFloats) {
  auto read = classify_line(R"({"t":"x","d":[9223372036854775807,-9223372036854775808,18446744073709551615,)"
                            R"(18446744073709551616,1.0,1e2,-0]})");
  // The pointer, and the reference to d below, point into read, so read has to be a named variable
  // that outlives them.
  auto* frame = std::get_if<PassedThroughFrame>(&read);
  ASSERT_NE(frame, nullptr);
  const SortedJson& d = frame->d;
  EXPECT_TRUE(d[0].is_number_integer());
  EXPECT_TRUE(d[1].is_number_integer());
  EXPECT_TRUE(d[2].is_number_unsigned());
  EXPECT_TRUE(d[3].is_number_float());
  EXPECT_TRUE(d[4].is_number_float());
  EXPECT_TRUE(d[5].is_number_float());
  EXPECT_TRUE(d[6].is_number_integer());
}

// Builds a line with the given nesting depth: nested(3) gives {"t":"x","d":[[]]}. It needs at
// least 2 levels, since 1 would leave "d" without a value and 0 would wrap the unsigned count.
std::string nested(std::size_t levels) {
  // {"t":"x","d": [[...]] } : the outer object is the first level.
  return R"({"t":"x","d":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(MeshClassifyLine, ReadsNestingUpTo127LevelsAndNoDeeper) {
  EXPECT_TRUE(std::holds_alternative<PassedThroughFrame>(classify_line(nested(kMaxLineNesting))));
  // This line is well-formed JSON and differs from the one above by a single level, so the depth
  // alone turns it into nothing.
  EXPECT_TRUE(std::holds_alternative<NotAFrame>(classify_line(nested(kMaxLineNesting + 1))));
  // A reader that recursed for each bracket without a limit could run out of stack on this line;
  // here it has to return normally.
  EXPECT_TRUE(std::holds_alternative<NotAFrame>(classify_line(std::string(100000, '['))));

  // Depth inside a skipped member of a frame content counts the same way.
  std::string deep_hi = R"({"t":"hi","d":{"id":"a1","nick":"ann","chans":[],"v":)" +
                        std::string(kMaxLineNesting - 2, '[') + std::string(kMaxLineNesting - 2, ']') + "}}";
  // The outer object and its content take two levels, so kMaxLineNesting - 2 arrays reach the
  // limit exactly. The deep member is skipped and the frame is still read as a hi.
  EXPECT_EQ(classify_line(deep_hi), hi("a1", "ann", {}));
}

TEST(MeshClassifyLine, RoundTripsTheLinesItWrites) {
  // The values are ones that need care in writing: quotes, a backslash, control characters,
  // non-ASCII text, an empty channel name, one with a comma, and a body with line breaks.
  const NearbyFrame frames[] = {
      {NearbyFrame::Hi{"a1b2c3d4e5f6", "q\"b\\s\tu\x01\xC3\xA9", {}}},
      {NearbyFrame::Chans{"a1b2c3d4e5f6", {"lobby", "", "a,b"}}},
      {NearbyFrame::Msg{MeshMsg{"n_0", "c", "n", "two\nlines\r\n", "2000-02-29T23:59:59Z", "", ""}}},
  };
  for (const auto& frame : frames) {
    std::string line = frame_line(frame);
    // The first newline must be the last character. The message body contains line breaks of its
    // own, so this holds only if they are written as escapes; a raw one would split the frame into
    // two lines.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    line.pop_back();
    EXPECT_EQ(classify_line(line), ClassifiedLine(frame)) << line;
  }
  // The members are given as "b" then "a" on purpose. The expected text below has them sorted at
  // both levels, "a" before "b" and "d" before "t", so the bytes do not depend on the order of
  // insertion.
  SortedJson d = SortedJson::parse(R"({"b":1,"a":[true,null]})");
  std::string line = passed_through_line("file.chunk", d);
  EXPECT_EQ(line, "{\"d\":{\"a\":[true,null],\"b\":1},\"t\":\"file.chunk\"}\n");
  line.pop_back();
  EXPECT_EQ(classify_line(line), ClassifiedLine(PassedThroughFrame{"file.chunk", d}));
}

}  // namespace
}  // namespace quorl::mesh
