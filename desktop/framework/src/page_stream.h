// PageStream: what the native side has for one page (events, and the answers
// to the page's calls), kept until the page has it.
//
// Every message gets the next number, in the order added. The page asks for
// messages by naming the number of the next one it expects (nothing in its
// first request); that lets go of every message before it. A batch holds
// every message kept, in order, as {"next": <number after the last message
// added>, "messages": [...]}: the page asks next for that number. A message
// whose batch never reached the page (the engine abandons a page's requests
// when a navigation starts, also one that is then refused) is in the next
// batch again.
//
// Events kept hold at most `max_event_bytes` together: to make room the
// oldest events go, so a page that stops asking cannot grow this process
// without bound. Answers never go: each is owed to a call the page made, and
// only calls the page made add them. An event larger than the bound alone is
// not kept (the core sends none: kMaxPageEventBytes).
//
// Threads: one thread at a time (the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "framework/app_handle.h"

namespace framework::detail {

class PageStream {
 public:
  explicit PageStream(std::size_t max_event_bytes = kMaxPageEventBytes) : max_event_bytes_(max_event_bytes) {}

  // Keeps an event's message. True when keeping it dropped events and none
  // had been dropped since the page last asked: the first drop of a stall.
  bool add_event(std::string message);
  void add_answer(std::string message);

  // The page asks, expecting the message numbered `next` (none in its first
  // request); the messages before it go.
  void asked(std::optional<std::uint64_t> next);
  bool empty() const { return kept_.empty(); }
  std::string batch() const;
  // A batch with no messages that moves the page on to nothing: the answer to
  // a request that expected `next` and that a newer request replaced.
  static std::string empty_batch(std::uint64_t next);
  // The number of the first message a batch would hold now.
  std::uint64_t first_in_batch() const { return kept_.empty() ? next_number_ : kept_.front().number; }

  // The page's document was replaced: nothing kept was meant for the new one.
  void clear();

 private:
  struct Kept {
    std::uint64_t number;
    std::string message;
    bool answer;
  };
  // Drops the oldest event; false when no event is kept.
  bool drop_oldest_event();

  const std::size_t max_event_bytes_;
  std::deque<Kept> kept_;  // in the order added
  std::uint64_t next_number_ = 0;
  std::size_t event_bytes_ = 0;  // the sizes of the events in kept_ together
  bool dropping_ = false;        // events were dropped since the page last asked
};

}  // namespace framework::detail
