// One HTTPS GET of the updater, with libcurl.
//
// Speaks https only (redirects included), verifies the server's certificate
// and name, and bounds the whole request — connection, answer and body — by
// one time-out. The body of a 2xx answer is handed to the sink piece by piece
// as it arrives; the body of any other answer is not read.
//
// The announced size is the answer's Content-Length when that is an unsigned
// decimal number, else none. One that libcurl cannot read at all ("abc",
// "-5") makes it refuse the answer before the body: the request is then made
// once more, within the same time-out, with the length ignored, so that the
// body ends where the connection (or its chunked coding) does.
//
// Errors: a short reason in the updater's words ("timed out after 30 s", "the
// server's certificate could not be verified: …"); the caller says what was
// being fetched. Thread-safe: every call has its own connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace framework::detail {

struct HttpsGet {
  std::string url;
  std::string accept;                              // the Accept header
  std::filesystem::path ca_file;                   // empty: the system's certificate authorities
  std::chrono::seconds timeout{30};                // as configured, for the error text
  std::chrono::milliseconds timeout_second{1000};  // the length of one of its seconds
};

// Takes a piece of a 2xx body and the announced size, if any.
// Answers an error text to stop the transfer with it.
using BodySink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> piece,
                                                                std::optional<std::uint64_t> total)>;

struct HttpsAnswer {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;  // body bytes handed to the sink
};

// A non-2xx status is an answer, not an error; the caller words it.
std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request, const BodySink& sink);

}  // namespace framework::detail
