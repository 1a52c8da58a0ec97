/*
 * Performs one GET with libcurl and passes a 2xx body on to the caller's sink. libcurl calls
 * on_header() for each header line and on_body() for each piece of the body; both work on the
 * Transfer that lives on the stack of https_get(). A callback can stop libcurl only with a plain
 * error code, so it leaves the real reason in the Transfer, and https_get() looks there before it
 * looks at the code.
 */
#include "plugins/updater_https.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <exception>
#include <string_view>

#include "framework/curl.h"

namespace framework::detail {
namespace {

bool is_success(long status) { return status >= 200 && status < 300; }

struct Transfer {
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  HttpsAnswer answer;
  // The last Content-Length of the answer being read (each redirect's answer
  // starts anew), as an unsigned decimal number; nullopt when it is not one.
  std::optional<std::uint64_t> announced;
  bool headers_read = false;
  bool other_status = false;  // stopped because the answer is not 2xx
  std::optional<std::string> sink_error;
  std::exception_ptr exception;  // carried past libcurl's C frames
};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The size test comes first, so that the colon's place lies inside the line. Header names match in
// either case: "content-length: 5" is found too.
bool is_header(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         curl_strnequal(line.data(), name.data(), name.size()) != 0;
}

// Digits only (no sign, no blank), and small enough for 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  std::uint64_t value = 0;
  // from_chars() takes no '+' and, for an unsigned type, no '-'. Empty text and
  // 18446744073709551616 (2^64) give an error, and "12abc" stops before the end, so all of these
  // yield nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A status line starts a new answer, as after a redirect. Without the reset, the length of the
  // redirect's answer would stand for a final answer that has none.
  if (line.starts_with("HTTP/")) {
    transfer.announced.reset();
  } else if (is_header(line, "Content-Length")) {
    transfer.announced = unsigned_decimal(trimmed(line.substr(line.find(':') + 1)));
  }
  // Any other number than the one received would make libcurl abort the transfer.
  return size * count;
}

// Runs once for each transfer, at the first piece of the body, or from https_get() when there was
// none. By then the header lines are in, so status and length belong to the answer that is being
// read.
void read_headers(Transfer& transfer) {
  if (transfer.headers_read) return;
  transfer.headers_read = true;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  transfer.answer.content_length = transfer.announced;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    read_headers(transfer);
    if (!is_success(transfer.answer.status)) {
      transfer.other_status = true;
      return CURL_WRITEFUNC_ERROR;
    }
    const std::span piece(reinterpret_cast<const std::uint8_t*>(data), length);
    // The sink sees the same total with each piece. `received` grows only after the sink has
    // accepted a piece, so a refused one is not counted.
    if (auto taken = (*transfer.sink)(piece, transfer.answer.content_length); !taken) {
      transfer.sink_error = std::move(taken.error());
      return CURL_WRITEFUNC_ERROR;
    }
    transfer.answer.received += length;
    return length;
  } catch (...) {
    transfer.exception = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

std::string transfer_error(CURLcode code, const char* detail, const HttpsGet& request,
                           const HttpsAnswer& answer) {
  // The error buffer often says more than the code's general text, but libcurl may leave it empty.
  const std::string reason = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      // Names the configured seconds, even if timeout_second makes them shorter or the second
      // request had only the rest of the time.
      return fmt::format("timed out after {} s", request.timeout.count());
    case CURLE_UNSUPPORTED_PROTOCOL:
      return fmt::format("only https addresses are allowed ({})", reason);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return fmt::format("the server's certificate could not be verified: {}", reason);
    case CURLE_PARTIAL_FILE:
      if (answer.content_length) {
        return fmt::format("the connection closed after {} of {} bytes", answer.received,
                           *answer.content_length);
      }
      return fmt::format("the connection closed after {} bytes: {}", answer.received, reason);
    default:
      return reason;
  }
}

// libcurl's own words for the refusal, checked with its code.
bool length_unreadable(CURLcode code, const char* detail, const Transfer& transfer) {
  // With headers_read still false the sink has received nothing, so a second request cannot hand
  // it the same bytes twice.
  return code == CURLE_WEIRD_SERVER_REPLY && !transfer.headers_read &&
         std::string_view(detail).starts_with("Invalid Content-Length");
}

}  // namespace

std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request, const BodySink& sink) {
  const CurlEasy easy = make_curl_easy();
  if (!easy) return std::unexpected("the network library could not start a request");
  const CurlList headers(curl_slist_append(nullptr, fmt::format("Accept: {}", request.accept).c_str()));
  if (!headers) return std::unexpected("out of memory");

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.sink = &sink;
  char detail[CURL_ERROR_SIZE] = "";
  // 30 seconds of 1000 ms each make 30000 ms; a smaller timeout_second shortens the wait while the
  // error text still says 30 s.
  const auto timeout = std::chrono::milliseconds(request.timeout.count() * request.timeout_second.count());
  const auto deadline = std::chrono::steady_clock::now() + timeout;

  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    // Debian's libcurl also trusts its CA folder unless told otherwise.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, safe in threads
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  CURLcode code = curl_easy_perform(c);
  if (length_unreadable(code, detail, transfer)) {
    // libcurl refuses a Content-Length that is no number before any of the
    // body has arrived. Such an answer announces no size: ask once more,
    // within what is left of the time-out, and let its body end where the
    // connection (or its chunked coding) does.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A limit of 0 would mean no time-out at all to libcurl, so used-up time has to end here.
    if (left.count() <= 0)
      return std::unexpected(transfer_error(CURLE_OPERATION_TIMEDOUT, "", request, transfer.answer));
    // Clears what the first request left behind, which also empties `easy` and `sink`; the
    // callbacks need both again.
    transfer = Transfer();
    transfer.easy = c;
    transfer.sink = &sink;
    detail[0] = '\0';
    curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    code = curl_easy_perform(c);
  }
  // The order matters: each of these three stops shows up in `code` as a mere write error. Another
  // status is not an error here, so it has to be returned before `code` is tested.
  if (transfer.exception) std::rethrow_exception(transfer.exception);
  if (transfer.sink_error) return std::unexpected(std::move(*transfer.sink_error));
  if (transfer.other_status) return transfer.answer;
  if (code != CURLE_OK) return std::unexpected(transfer_error(code, detail, request, transfer.answer));
  read_headers(transfer);  // an empty body never reached on_body
  return transfer.answer;
}

}  // namespace framework::detail
