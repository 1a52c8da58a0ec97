// CallOrder: the calls of one page, run in the order the page numbered them,
// each once.
//
// The page numbers its calls 0, 1, 2, … and sends a call again when it cannot
// tell whether the call arrived (the engine abandons a page's requests when a
// navigation starts, also one that is then refused). So a call may arrive
// twice, and one may arrive, or finish being read, after a later one.
// admit() tells a new call from one that arrived before; complete() hands
// back, in order, every call that may run now.
//
// Threads: one thread at a time (the main thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace framework::detail {

template <class Call>
class CallOrder {
 public:
  // True when the call numbered `number` is new: the caller reads it, then
  // hands it to complete(). False when it arrived before (run or not).
  bool admit(std::uint64_t number) {
    if (number < next_ || admitted_.contains(number)) return false;
    admitted_.emplace(number, std::nullopt);
    return true;
  }

  // The admitted call numbered `number` has been read: the calls that may run
  // now with their numbers, oldest first (none while an earlier one is still
  // on its way).
  std::vector<std::pair<std::uint64_t, Call>> complete(std::uint64_t number, Call call) {
    auto found = admitted_.find(number);
    if (found != admitted_.end()) found->second = std::move(call);
    std::vector<std::pair<std::uint64_t, Call>> ready;
    for (auto next = admitted_.begin(); next != admitted_.end() && next->first == next_ && next->second;
         next = admitted_.erase(next), ++next_)
      ready.emplace_back(next->first, std::move(*next->second));
    return ready;
  }

 private:
  std::uint64_t next_ = 0;  // the number of the next call to run
  // Admitted calls not yet run, by number; empty while being read.
  std::map<std::uint64_t, std::optional<Call>> admitted_;
};

}  // namespace framework::detail
