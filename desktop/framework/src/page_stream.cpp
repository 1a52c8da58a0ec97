/*
 * Keeps numbered messages in one queue until the page confirms them: adding appends, asked() trims
 * the front, and batch() serialises what is left without removing it. Events and answers share the
 * numbering, but only events count towards event_bytes_, so removing an event must also lower that
 * sum.
 */
#include "page_stream.h"

#include <algorithm>

#include <fmt/format.h>

namespace framework::detail {

bool PageStream::add_event(std::string message) {
  bool dropped = false;
  // Checked first: with a size within the bound, the loop below ends at the latest when
  // event_bytes_ reaches 0.
  if (message.size() > max_event_bytes_) {
    dropped = true;
  } else {
    while (event_bytes_ + message.size() > max_event_bytes_) dropped = drop_oldest_event() || dropped;
    event_bytes_ += message.size();
    kept_.push_back(Kept{next_number_, std::move(message), false});
  }
  ++next_number_;
  if (!dropped) return false;
  return !std::exchange(dropping_, true);
}

void PageStream::add_answer(std::string message) {
  kept_.push_back(Kept{next_number_++, std::move(message), true});
}

void PageStream::asked(std::optional<std::uint64_t> next) {
  dropping_ = false;
  if (!next) return;
  while (!kept_.empty() && kept_.front().number < *next) {
    if (!kept_.front().answer) event_bytes_ -= kept_.front().message.size();
    kept_.pop_front();
  }
}

std::string PageStream::batch() {
  // 32 covers the outer frame; the 24 per message covers a number of up to 20 digits, two brackets
  // and two commas.
  std::size_t size = 32;
  for (const Kept& kept : kept_) size += kept.message.size() + 24;
  std::string batch;
  batch.reserve(size);
  batch += R"({"messages":[)";
  for (const Kept& kept : kept_) {
    if (&kept != &kept_.front()) batch += ',';
    batch += fmt::format("[{},", kept.number);
    batch += kept.message;
    batch += ']';
  }
  batch += "]}";
  unsent_ = next_number_;
  return batch;
}

std::string PageStream::empty_batch() { return R"({"messages":[]})"; }

void PageStream::clear() {
  kept_.clear();
  event_bytes_ = 0;
  dropping_ = false;
  unsent_ = next_number_;
}

bool PageStream::drop_oldest_event() {
  auto event = std::ranges::find(kept_, false, &Kept::answer);
  if (event == kept_.end()) return false;
  event_bytes_ -= event->message.size();
  kept_.erase(event);
  return true;
}

}  // namespace framework::detail
