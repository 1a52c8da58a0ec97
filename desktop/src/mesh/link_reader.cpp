/*
 * Cuts a byte stream from a socket into lines. next() uses up buffered bytes before it calls recv,
 * so one receive can serve several calls and a long line can span several receives.
 */
#include "mesh/link_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "framework/error.h"
#include "framework/utf8.h"

namespace quorl::mesh {

namespace {

LinkRead finished_line(std::string line) {
  if (!framework::is_valid_utf8(line)) return ReadError{"stream did not contain valid UTF-8"};
  return line;
}

}  // namespace

LinkRead LinkReader::next() {
  std::string line;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      const std::size_t take = feed ? static_cast<std::size_t>(feed - start) : end_ - begin_;
      // Checked before the append, so the line never outgrows max_line_; a "\r" that would be
      // dropped later counts too.
      if (line.size() + take > max_line_) return ReadError{"line too long"};
      line.append(start, take);
      begin_ += take;
      if (feed) {
        ++begin_;
        // Tested on the joined line, so a "\r" received before its "\n" is also dropped.
        if (line.ends_with('\r')) line.pop_back();
        return finished_line(std::move(line));
      }
    }
    if (ended_) {
      // After an unterminated last line, the next call ends here.
      if (line.empty()) return EndOfStream{};
      return finished_line(std::move(line));
    }
    const ssize_t received = ::recv(socket_.fd(), buffer_.data(), buffer_.size(), 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      return ReadError{framework::os_error_text(errno)};
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(received);
    ended_ = received == 0;
  }
}

}  // namespace quorl::mesh
