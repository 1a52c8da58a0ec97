// Reading a call's arguments, and answering it exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/invocation.h"

namespace framework {
namespace {

// The command name is fixed because invalid() below spells the same name into the texts it
// expects. The argument tests leave the responder empty, as they never answer the call.
Invocation call_with(Json args, Responder responder = {}) {
  return Invocation("mesh_send", std::move(args), Caller{}, AppHandle(nullptr), std::move(responder));
}

// T appears only in the result, so it cannot be deduced and each caller must name it.
template <class T>
std::expected<T, std::string> read(const Json& args, std::string_view key) {
  return call_with(args).arg<T>(key);
}

// Builds the whole text around the reason, so a refusal must match in key, command and wording at
// once.
std::string invalid(std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `mesh_send`: " + std::string(reason);
}

TEST(FrameworkArguments, DecodesEachTypeOrNamesKeyAndCommand) {
  // The numbers sit at the edges of their types: 1u << 31 is 2147483648, one more than a signed
  // 32-bit integer holds, and `huge` is 2^64 - 1, beyond a signed 64-bit one. In `mixed` the first
  // element is a good string, so the check has to reach the second.
  const Json args = {
      {"text", "hi"},       {"flag", true},      {"number", 2.5},
      {"count", -3},        {"big", 1u << 31},   {"none", nullptr},
      {"list", {"a", "b"}}, {"mixed", {"a", 1}}, {"huge", std::numeric_limits<std::uint64_t>::max()}};
  EXPECT_EQ(read<std::string>(args, "text"), "hi");
  EXPECT_EQ(read<bool>(args, "flag"), true);
  EXPECT_EQ(read<double>(args, "number"), 2.5);
  EXPECT_EQ(read<double>(args, "count"), -3.0);
  EXPECT_EQ(read<std::int64_t>(args, "count"), -3);
  EXPECT_EQ(read<std::int64_t>(args, "big"), std::int64_t{1} << 31);
  // Read as Json, a key that is present with null succeeds; the absent key `d` below is refused
  // instead.
  EXPECT_EQ(read<Json>(args, "none"), Json());
  EXPECT_EQ(read<std::vector<std::string>>(args, "list"), (std::vector<std::string>{"a", "b"}));
  // There are two layers here: value() unwraps the decoding result and throws if it was refused,
  // and the optional inside tells whether there was a string. Null and an absent key both give an
  // empty optional.
  EXPECT_EQ(read<std::optional<std::string>>(args, "text").value(), "hi");
  EXPECT_EQ(read<std::optional<std::string>>(args, "none").value(), std::nullopt);
  EXPECT_EQ(read<std::optional<std::string>>(args, "absent").value(), std::nullopt);

  // Drops the decoded value and keeps the error, so that reads of different types fit in one
  // table.
  auto error_of = [](auto result) -> std::expected<void, std::string> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  // An optional forgives absence and null but not a wrong type, as `flag` shows. 2.5 is refused as
  // an integer, not cut to 2. In the last case the arguments are an array, and that is reported in
  // place of a missing key.
  const std::vector<std::pair<std::expected<void, std::string>, std::string>> refusals = {
      {error_of(read<std::string>(args, "replyTo")), invalid("replyTo", "missing required key")},
      {error_of(read<std::string>(args, "count")),
       invalid("count", "invalid type: number, expected a string")},
      {error_of(read<std::string>(args, "none")), invalid("none", "invalid type: null, expected a string")},
      {error_of(read<bool>(args, "text")), invalid("text", "invalid type: string, expected a boolean")},
      {error_of(read<double>(args, "text")), invalid("text", "invalid type: string, expected a number")},
      {error_of(read<std::int64_t>(args, "number")),
       invalid("number", "invalid type: number, expected an integer")},
      {error_of(read<std::int64_t>(args, "huge")),
       invalid("huge", "integer 18446744073709551615 is out of range")},
      {error_of(read<Json>(args, "d")), invalid("d", "missing required key")},
      {error_of(read<std::vector<std::string>>(args, "text")),
       invalid("text", "invalid type: string, expected an array of strings")},
      {error_of(read<std::vector<std::string>>(args, "mixed")),
       invalid("mixed", "invalid type: number in array, expected a string")},
      {error_of(read<std::optional<std::string>>(args, "flag")),
       invalid("flag", "invalid type: boolean, expected a string")},
      {error_of(read<std::string>(Json::array({1}), "chan")),
       invalid("chan", "invalid type: array, expected an object of arguments")},
  };
  for (const auto& [result, text] : refusals) {
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), text);
  }
}

TEST(FrameworkArguments, NullArgumentsMeanNoKeys) {
  // Null in place of the whole arguments acts like an empty object, unlike the array refused
  // above.
  EXPECT_EQ(read<std::string>(Json(), "chan").error(), invalid("chan", "missing required key"));
  EXPECT_EQ(read<std::optional<std::string>>(Json(), "web").value(), std::nullopt);
}

TEST(FrameworkResponder, FirstAnswerWinsAndDropRejects) {
  // Declared outside the blocks because a responder may still call its sink from its destructor.
  std::vector<CommandResult> answers;
  {
    Responder responder("mesh_peers", [&](CommandResult result) { answers.push_back(std::move(result)); });
    EXPECT_FALSE(responder.answered());
    responder.resolve(Json::array());
    responder.reject("late");
    responder.resolve(1);
    EXPECT_TRUE(responder.answered());
  }
  {
    Responder dropped("js_log", [&](CommandResult result) { answers.push_back(std::move(result)); });
    // Both objects are destroyed at the end of the block, `moved` first. It delivers the
    // rejection; `dropped` has given its sink away and must add nothing.
    Responder moved = std::move(dropped);  // moving does not answer
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], CommandResult(Json::array()));
  EXPECT_EQ(answers[1], CommandResult(std::unexpected("Command js_log ended without an answer")));
}

TEST(FrameworkResponder, ACallLeftUnansweredHearsNothingEvenWhenDropped) {
  int answers = 0;
  // Outlives the responder, so the sink handed to the keeper is still there to be counted after
  // the block.
  std::vector<Responder::Sink> kept;
  {
    Responder responder(
        "install_update", [&](CommandResult) { ++answers; },
        [&](Responder::Sink sink) { kept.push_back(std::move(sink)); });
    // This settles the call: the answers after it are ignored, the second leave_unanswered() hands
    // over no second sink, and the destructor does not reject.
    responder.leave_unanswered();
    responder.resolve(nullptr);
    responder.reject("late");
    responder.leave_unanswered();
  }
  {
    Responder without_keeper("install_update", [&](CommandResult) { ++answers; });
    without_keeper.leave_unanswered();
  }
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(kept.size(), 1u) << "the keeper holds the sink, once";
}

TEST(FrameworkResponder, AssigningOverAnUnansweredResponderRejectsIt) {
  std::vector<CommandResult> answers;
  Responder first("first", [&](CommandResult result) { answers.push_back(std::move(result)); });
  // The old call must be rejected before its sink is replaced, hence the error names `first`, not
  // `second`. The emptied temporary then dies without an answer, which keeps the count at one.
  first = Responder("second", [&](CommandResult result) { answers.push_back(std::move(result)); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error(), "Command first ended without an answer");
  // The sink taken over from the temporary still works and brings the count to two.
  first.resolve(true);
  EXPECT_EQ(answers.size(), 2u);
}

TEST(FrameworkResponderConcurrency, RacingAnswersDeliverExactlyOne) {
  // A race shows itself by chance, so it is run many times.
  for (int round = 0; round < 50; ++round) {
    // Atomic because the sink may run on whichever thread wins, and declared before the responder,
    // whose sink refers to it.
    std::atomic<int> delivered = 0;
    auto responder = std::make_shared<Responder>("race", [&](CommandResult) { ++delivered; });
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      // Each thread holds its own share of the responder. Threads 1 and 3 resolve while 0 and 2
      // reject, so both kinds of answer compete.
      threads.emplace_back([responder, i] {
        if (i % 2)
          responder->resolve(i);
        else
          responder->reject("no");
      });
    }
    // Destroying a jthread joins it, so the race is over before the count is read. The reset that
    // follows drops the last share and runs the destructor, which must not add a second answer.
    threads.clear();
    responder.reset();
    EXPECT_EQ(delivered.load(), 1);
  }
}

}  // namespace
}  // namespace framework
