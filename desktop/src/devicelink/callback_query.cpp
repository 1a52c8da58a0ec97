#include "devicelink/callback_query.h"

#include <array>

#include "devicelink/utf8_text.h"
#include "framework/utf8.h"

namespace quorl::devicelink {
namespace {

constexpr std::size_t kReadBuffer = 8192;

// The first line, through its line feed or to the end of the stream.
std::optional<std::string> read_first_line(Connection& connection,
                                           std::chrono::steady_clock::duration timeout) {
  // One budget for the whole line, not per read, so that a peer trickling a
  // byte at a time cannot hold the wait for longer than `timeout`.
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::array<char, kReadBuffer> buffer{};
  std::string line;
  for (;;) {
    const auto got = connection.receive(buffer, until);
    if (!got) return std::nullopt;
    if (*got == 0) return line;
    const std::string_view chunk(buffer.data(), *got);
    const std::size_t feed = chunk.find('\n');
    line.append(chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1));
    if (line.size() > kMaxRequestLine) return std::nullopt;
    if (feed != std::string_view::npos) return line;
  }
}

}  // namespace

std::optional<std::string> read_callback_query(Connection& connection,
                                               std::chrono::steady_clock::duration timeout) {
  const std::optional<std::string> line = read_first_line(connection, timeout);
  if (!line || !framework::is_valid_utf8(*line)) return std::nullopt;
  const auto pieces = split_white_space(*line);
  if (pieces.size() < 2) return std::nullopt;
  const std::string_view target = pieces[1];
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  return std::string(target.substr(question + 1));
}

}  // namespace quorl::devicelink
