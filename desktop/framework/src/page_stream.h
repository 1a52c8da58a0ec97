// PageStream: what the native side has for one page (events, and the answers
// to the page's calls), kept until the page has it.
//
// Every message gets the next number, in the order added, and goes out with
// it. Each request of the page says the number of the next message it
// expects: it has every one before that, and those go. Every batch holds all
// the messages still kept, in order: so whichever of two batches the page
// reads first, it misses nothing of the other that it has not had (it skips
// the numbers it has had), and a batch whose response never reached the page
// (the engine abandons a page's requests when a navigation starts, also one
// that is then refused) is in the next batch the page reads. A batch is
// {"messages": [[<number>, <message>], ...]}.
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

  // The page has every message numbered below `next` (a request that says
  // nothing has none); those go.
  void asked(std::optional<std::uint64_t> next);
  bool empty() const { return kept_.empty(); }
  // Whether a message was added since the last batch.
  bool has_unsent() const { return !kept_.empty() && kept_.back().number >= unsent_; }
  // Every message kept; from now on they count as sent.
  std::string batch();
  // A batch with no messages, for a request that a newer one replaced.
  static std::string empty_batch();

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
  std::uint64_t unsent_ = 0;     // the number of the first message no batch has held
  std::size_t event_bytes_ = 0;  // the sizes of the events in kept_ together
  bool dropping_ = false;        // events were dropped since the page last asked
};

}  // namespace framework::detail
