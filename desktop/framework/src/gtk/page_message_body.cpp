#include "gtk/page_message_body.h"

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>

#include "framework/glib_handles.h"
#include "gtk/idle_task.h"
#include "task_pool.h"

namespace framework::gtk {
namespace {

constexpr std::string_view kReadFailedText = "the page message could not be read: ";

// A body's stream as a std::streambuf: first the bytes read from it already,
// then the rest, a piece at a time. A failed read ends it like the end of
// the stream, and is kept for error().
class BodyBuffer final : public std::streambuf {
 public:
  BodyBuffer(GInputStream* stream, std::string head) : stream_(stream), head_(std::move(head)) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  int_type underflow() override {
    if (error_) return traits_type::eof();
    GError* raw = nullptr;
    gssize read = g_input_stream_read(stream_, piece_.data(), piece_.size(), nullptr, &raw);
    GErrorPtr failure(raw);
    if (read < 0) error_ = error_text(failure);
    if (read <= 0) return traits_type::eof();
    setg(piece_.data(), piece_.data(), piece_.data() + read);
    return traits_type::to_int_type(piece_[0]);
  }

  GInputStream* stream_;
  std::string head_;
  std::array<char, kInlineBodyBytes> piece_;
  std::optional<std::string> error_;
};

// What a long body's reading holds. Made and destroyed on the main thread
// (the engine's objects go there); the task pool only reads the stream.
struct LongRead {
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  std::string head;
  std::size_t count;
  BatchRead done;
};

std::vector<detail::ReadPageCall> read_failure(std::size_t count, const std::string& error) {
  return std::vector<detail::ReadPageCall>(count, std::unexpected(std::string(kReadFailedText) + error));
}

void read_on_task_pool(std::shared_ptr<LongRead> job) {
  detail::spawn_task([job = std::move(job)]() mutable {
    std::vector<detail::ReadPageCall> calls;
    try {
      BodyBuffer buffer(job->stream.get(), std::move(job->head));
      std::istream body(&buffer);
      calls = detail::read_page_batch(body, job->count);
      if (buffer.error()) calls = read_failure(job->count, *buffer.error());
    } catch (const std::exception& error) {
      calls = read_failure(job->count, error.what());
    }
    // The job goes back whole: its last reference is let go on the main thread.
    add_idle_task(
        [job = std::move(job), calls = std::move(calls)]() mutable { job->done(std::move(calls)); });
  });
}

}  // namespace

void read_page_batch_body(WebKitURISchemeRequest* request, std::size_t count, BatchRead done) {
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) {
    done(detail::read_page_batch("", count));
    return;
  }
  std::array<char, kInlineBodyBytes> head;
  std::size_t held = 0;
  while (held < head.size()) {
    GError* raw = nullptr;
    gssize read = g_input_stream_read(stream.get(), head.data() + held, head.size() - held, nullptr, &raw);
    GErrorPtr failure(raw);
    if (read < 0) {
      done(read_failure(count, error_text(failure)));
      return;
    }
    if (read == 0) {
      done(detail::read_page_batch(std::string_view(head.data(), held), count));
      return;
    }
    held += static_cast<std::size_t>(read);
  }
  read_on_task_pool(std::make_shared<LongRead>(
      LongRead{ref(request), std::move(stream), std::string(head.data(), held), count, std::move(done)}));
}

}  // namespace framework::gtk
