#include "devicelink/token_exchange.h"

#include "devicelink/http_status_text.h"
#include "devicelink/link_addresses.h"
#include "framework/curl.h"
#include "framework/json.h"

namespace quorl::devicelink {
namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string request_body(const TokenRequest& request) {
  framework::Json body = framework::Json::object();
  body["code"] = request.code;
  body["code_verifier"] = request.code_verifier;
  body["redirect_uri"] = request.redirect_uri;
  return body.dump();
}

}  // namespace

std::expected<std::string, std::string> exchange_code(const std::string& server,
                                                      const TokenRequest& request) {
  const framework::CurlEasy curl = framework::make_curl_easy();
  if (!curl) return std::unexpected("libcurl could not create a transfer");
  const framework::CurlList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!headers) return std::unexpected("libcurl could not create a transfer");

  const std::string url = token_endpoint(server);
  const std::string body = request_body(request);
  std::string answer;
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* handle = curl.get();
  // No time-out of our own; libcurl's defaults apply. A run has no cancel to
  // honour, a second link attempt starts an independent run instead of
  // waiting on this one, and the request runs on a task of the pool, so no
  // window ever waits on it.
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // a worker thread: no signals
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    return std::unexpected(error_text[0] != '\0' ? std::string(error_text)
                                                 : std::string(curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return std::unexpected("server refused the code (" + http_status_text(status) + ")");
  }

  framework::SortedJson reply;
  try {
    reply = framework::SortedJson::parse(answer);
  } catch (const framework::SortedJson::parse_error& error) {
    return std::unexpected(std::string("error decoding response body: ") + error.what());
  }
  const auto token = reply.find("token");  // end() also for a value that is no object
  if (token == reply.end() || !token->is_string()) return std::unexpected("server returned no token");
  return token->get<std::string>();
}

}  // namespace quorl::devicelink
