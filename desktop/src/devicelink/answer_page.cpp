/*
 * Builds a small HTML page in memory, puts an HTTP/1.1 header block in front of it and sends both
 * as one text; taking the connection by value makes closing it part of the call.
 */
#include "devicelink/answer_page.h"

#include <string>

namespace quorl::devicelink {
namespace {

std::string page_markup(std::string_view title, std::string_view text) {
  std::string page = "<!doctype html><meta charset=utf-8><title>";
  page += title;
  page +=
      "</title><body style=\"font:15px/1.6 ui-monospace,monospace;background:#1a2138;"
      "color:#f5f1e8;display:flex;align-items:center;justify-content:center;height:100vh;"
      "margin:0\"><div style=\"text-align:center\"><h1 style=\"color:#e8517c;margin:0 0 8px\">";
  page += title;
  page += "</h1><p style=\"color:#9aa3c4;margin:0\">";
  page += text;
  page += "</p></div>";
  return page;
}

}  // namespace

void write_page(Connection connection, std::string_view title, std::string_view text) {
  const std::string page = page_markup(title, text);
  // Content-Length counts the bytes of the finished page, so the page has to be complete before
  // the header block is put together.
  std::string answer =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(page.size()) +
      "\r\n"
      "Connection: close\r\n"
      "\r\n";
  answer += page;
  connection.send_all(answer);
}  // `connection` closes here

}  // namespace quorl::devicelink
