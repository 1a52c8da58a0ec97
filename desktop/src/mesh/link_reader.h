// Reading a link's lines.
//
// A line is everything up to the next "\n", without the "\n" and without one
// "\r" right before it; bytes after the last "\n" when the stream ends form a
// last line. A line that is not valid UTF-8, or longer than the reader's limit
// (kMaxLinkLine bytes unless told), is a read error, as is a failed receive.
// Reads go through a buffer of kLinkReadBuffer bytes.
//
// Thread-safety: one reader per socket, used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <variant>

#include "mesh/socket.h"

namespace quorl::mesh {

inline constexpr std::size_t kLinkReadBuffer = 8192;
// A received line longer than this ends its link: no frame of the shell comes
// near it, and the file chunks that the cores pass through are far smaller.
inline constexpr std::size_t kMaxLinkLine = 8 * 1024 * 1024;

struct EndOfStream {};
struct ReadError {
  std::string text;
};
using LinkRead = std::variant<std::string, EndOfStream, ReadError>;

class LinkReader {
 public:
  explicit LinkReader(const Socket& socket, std::size_t max_line = kMaxLinkLine)
      : socket_(socket), max_line_(max_line) {}

  LinkRead next();

 private:
  const Socket& socket_;
  const std::size_t max_line_;
  std::array<char, kLinkReadBuffer> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool ended_ = false;  // the peer closed its side
};

}  // namespace quorl::mesh
