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
  MessageRead done;
};

detail::ReadPageCall read_failure(const std::string& error) {
  return std::unexpected(std::string(kReadFailedText) + error);
}

void read_on_task_pool(std::shared_ptr<LongRead> job) {
  detail::spawn_task([job = std::move(job)]() mutable {
    detail::ReadPageCall call = std::unexpected(std::string(kReadFailedText) + "it stopped unexpectedly");
    try {
      BodyBuffer buffer(job->stream.get(), std::move(job->head));
      std::istream body(&buffer);
      call = detail::read_page_message(body);
      if (buffer.error()) call = read_failure(*buffer.error());
    } catch (const std::exception& error) {
      call = read_failure(error.what());
    }
    // The job goes back whole: its last reference is let go on the main thread.
    add_idle_task([job = std::move(job), call = std::move(call)]() mutable {
      job->done(job->request.get(), std::move(call));
    });
  });
}

}  // namespace

void read_page_message_body(WebKitURISchemeRequest* request, MessageRead done) {
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) {
    done(request, detail::read_page_message(""));
    return;
  }
  std::array<char, kInlineBodyBytes> head;
  std::size_t held = 0;
  while (held < head.size()) {
    GError* raw = nullptr;
    gssize read = g_input_stream_read(stream.get(), head.data() + held, head.size() - held, nullptr, &raw);
    GErrorPtr failure(raw);
    if (read < 0) {
      done(request, read_failure(error_text(failure)));
      return;
    }
    if (read == 0) {
      done(request, detail::read_page_message(std::string_view(head.data(), held)));
      return;
    }
    held += static_cast<std::size_t>(read);
  }
  read_on_task_pool(std::make_shared<LongRead>(
      LongRead{ref(request), std::move(stream), std::string(head.data(), held), std::move(done)}));
}

}  // namespace framework::gtk
