#include "framework/curl.h"

#include <openssl/crypto.h>

#include "framework/panic.h"

namespace framework {
namespace {

void init_curl() {
  static const bool ready = [] {
    // The first initialisation decides whether an exit handler is installed,
    // so this must come before libcurl initialises the library itself.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  if (!ready) panic("libcurl could not be initialised");
}

}  // namespace

CurlEasy make_curl_easy() {
  init_curl();
  return CurlEasy(curl_easy_init());
}

}  // namespace framework
