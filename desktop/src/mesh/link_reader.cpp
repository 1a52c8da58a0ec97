#include "mesh/link_reader.h"

#include <glib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "framework/error.h"

namespace quorl::mesh {

namespace {

LinkRead finished_line(std::string line) {
  if (!is_valid_utf8(line)) return ReadError{"stream did not contain valid UTF-8"};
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
      if (line.size() + take > max_line_) return ReadError{"line too long"};
      line.append(start, take);
      begin_ += take;
      if (feed) {
        ++begin_;
        if (line.ends_with('\r')) line.pop_back();
        return finished_line(std::move(line));
      }
    }
    if (ended_) {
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

bool is_valid_utf8(std::string_view text) {
  // GLib's validator refuses NUL bytes, which UTF-8 allows: check the pieces
  // between them.
  while (!text.empty()) {
    const std::size_t nul = text.find('\0');
    const std::string_view piece = text.substr(0, nul);
    if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  return true;
}

}  // namespace quorl::mesh
