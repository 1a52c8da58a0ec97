#include "lib/url_host.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace quorl {
namespace {

using HostText = std::optional<std::string>;
using Ipv6Address = std::array<std::uint16_t, 8>;

// Where the text ends, for the readers that look one code unit ahead.
constexpr int kEnd = -1;

constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of `c` as a digit in `radix` (8, 10 or 16), or -1.
constexpr int digit_value(int c, int radix) {
  int value = -1;
  if (is_digit(c)) value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < radix ? value : -1;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), to_lower);
  return lower;
}

// The text as the parser reads it: C0 controls and spaces trimmed from both
// ends, tabs and newlines removed wherever they are.
std::string parser_input(std::string_view text) {
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  std::string input;
  std::ranges::copy_if(text, std::back_inserter(input),
                       [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  return input;
}

// The length of the scheme that `input` begins with (without its ":"), or 0.
std::size_t scheme_length(std::string_view input) {
  if (input.empty() || !is_alpha(input.front())) return 0;
  auto in_scheme = [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; };
  std::size_t end = 1;
  while (end < input.size() && in_scheme(input[end])) ++end;
  return end < input.size() && input[end] == ':' ? end : 0;
}

// The authority of an http or https address from after its "scheme:": any
// run of slashes and backslashes is skipped, and it ends before the next
// slash, backslash, "?" or "#".
std::string_view authority_of(std::string_view rest) {
  std::size_t start = rest.find_first_not_of("/\\");
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  return rest.substr(0, rest.find_first_of("/\\?#"));
}

bool is_port(std::string_view port) {
  std::uint32_t value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
  }
  return value <= 65535;
}

std::string percent_decode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = i + 2 < text.size() ? digit_value(text[i + 1], 16) : -1;
    int low = i + 2 < text.size() ? digit_value(text[i + 2], 16) : -1;
    if (text[i] == '%' && high >= 0 && low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The standard's forbidden domain code points in ASCII: C0 controls, space,
// DEL and these.
constexpr std::string_view kForbiddenInDomain = "#%/:<>?@[\\]^|";

bool forbidden_in_domain(char c) {
  auto code = static_cast<unsigned char>(c);
  return code <= 0x20 || code == 0x7f || kForbiddenInDomain.find(c) != std::string_view::npos;
}

std::vector<std::string_view> split_labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    std::size_t end = domain.find('.', start);
    labels.push_back(domain.substr(start, end - start));  // to the end when there is no dot
    if (end == std::string_view::npos) return labels;
    start = end + 1;
  }
}

bool has_punycode_label(std::string_view domain) {
  return std::ranges::any_of(split_labels(domain),
                             [](std::string_view label) { return label.starts_with("xn--"); });
}

// A part of an IPv4 address in decimal, octal ("0" first) or hexadecimal
// ("0x" first); values of 2^32 and more are all read as 2^32.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part.front() == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value =
        std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), kTooLarge);
  }
  return value;
}

// Whether the standard reads the domain as an IPv4 address: its last label
// (after one trailing dot) is all digits or an IPv4 number.
bool ends_in_number(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  std::string_view last = domain.substr(domain.rfind('.') + 1);
  return (!last.empty() && std::ranges::all_of(last, is_digit)) || ipv4_number(last).has_value();
}

HostText parse_ipv4(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  std::vector<std::string_view> parts = split_labels(domain);
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  const std::uint64_t last = numbers.back();
  numbers.pop_back();
  if (std::ranges::any_of(numbers, [](std::uint64_t n) { return n > 255; }) ||
      last >= (std::uint64_t{1} << (8 * (4 - numbers.size())))) {
    return std::nullopt;
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xff);
    if (shift > 0) text += '.';
  }
  return text;
}

// The WHATWG IPv6 parser, over the text between the brackets.
class Ipv6Reader {
 public:
  explicit Ipv6Reader(std::string_view input) : input_(input) {}

  std::optional<Ipv6Address> read() {
    if (at() == ':') {
      if (at(1) != ':') return std::nullopt;
      pointer_ += 2;
      compress_ = ++piece_;
    }
    while (at() != kEnd) {
      if (piece_ == 8) return std::nullopt;
      if (at() == ':') {
        if (compress_) return std::nullopt;
        ++pointer_;
        compress_ = ++piece_;
        continue;
      }
      unsigned value = 0;
      std::size_t length = 0;
      for (; length < 4 && digit_value(at(), 16) >= 0; ++length, ++pointer_) {
        value = value * 16 + static_cast<unsigned>(digit_value(at(), 16));
      }
      if (at() == '.') {
        if (length == 0 || piece_ > 6) return std::nullopt;
        pointer_ -= length;
        if (!read_ipv4_tail()) return std::nullopt;
        break;
      }
      if (at() == ':') {
        ++pointer_;
        if (at() == kEnd) return std::nullopt;
      } else if (at() != kEnd) {
        return std::nullopt;
      }
      address_[piece_++] = static_cast<std::uint16_t>(value);
    }
    return place_compressed_run();
  }

 private:
  int at(std::size_t ahead = 0) const {
    std::size_t index = pointer_ + ahead;
    return index < input_.size() ? static_cast<unsigned char>(input_[index]) : kEnd;
  }

  // The dotted IPv4 address that ends an IPv6 address fills two pieces.
  bool read_ipv4_tail() {
    int numbers_seen = 0;
    while (at() != kEnd) {
      if (numbers_seen > 0) {
        if (at() != '.' || numbers_seen == 4) return false;
        ++pointer_;
      }
      if (!is_digit(at())) return false;
      std::optional<unsigned> number;
      for (; is_digit(at()); ++pointer_) {
        unsigned digit = static_cast<unsigned>(at() - '0');
        if (number == 0u) return false;  // no leading zeros
        number = number.value_or(0) * 10 + digit;
        if (*number > 255) return false;
      }
      address_[piece_] = static_cast<std::uint16_t>(address_[piece_] * 0x100 + *number);
      if (++numbers_seen % 2 == 0) ++piece_;
    }
    return numbers_seen == 4;
  }

  std::optional<Ipv6Address> place_compressed_run() {
    if (!compress_) return piece_ == 8 ? std::optional(address_) : std::nullopt;
    std::size_t swaps = piece_ - *compress_;
    for (std::size_t piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address_[piece], address_[*compress_ + swaps - 1]);
    }
    return address_;
  }

  std::string_view input_;
  std::size_t pointer_ = 0;
  std::size_t piece_ = 0;
  std::optional<std::size_t> compress_;
  Ipv6Address address_{};
};

// In brackets, lower-case hexadecimal, the first longest run of two or more
// zero pieces written "::".
std::string serialise_ipv6(const Ipv6Address& address) {
  std::optional<std::size_t> compress;
  std::size_t run_length = 1;
  for (std::size_t start = 0; start < 8; ++start) {
    std::size_t end = start;
    while (end < 8 && address[end] == 0) ++end;
    if (end - start > run_length) {
      run_length = end - start;
      compress = start;
    }
  }
  std::string text = "[";
  for (std::size_t piece = 0; piece < 8; ++piece) {
    if (piece == compress) {
      text += piece == 0 ? "::" : ":";
      piece += run_length - 1;
      continue;
    }
    char hex[4];
    text.append(hex, std::to_chars(hex, hex + sizeof hex, address[piece], 16).ptr);
    if (piece != 7) text += ':';
  }
  return text + "]";
}

HostText parse_domain(std::string_view host) {
  std::string domain = percent_decode(host);
  if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  domain = ascii_lower(domain);
  if (has_punycode_label(domain) || std::ranges::any_of(domain, forbidden_in_domain)) return std::nullopt;
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

HostText parse_host(std::string_view host) {
  if (!host.starts_with('[')) return parse_domain(host);
  if (host.size() < 2 || !host.ends_with(']')) return std::nullopt;
  return Ipv6Reader(host.substr(1, host.size() - 2)).read().transform(serialise_ipv6);
}

// User information runs to the last "@"; a ":" outside brackets ends the
// host and begins the port.
HostText host_of_authority(std::string_view authority) {
  std::size_t at = authority.rfind('@');
  std::string_view host_and_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  bool in_brackets = false;
  std::size_t colon = 0;
  for (; colon < host_and_port.size(); ++colon) {
    char c = host_and_port[colon];
    if (c == ':' && !in_brackets) break;
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
  }
  std::string_view host = host_and_port.substr(0, colon);
  if (host.empty()) return std::nullopt;
  if (colon < host_and_port.size() && !is_port(host_and_port.substr(colon + 1))) return std::nullopt;
  return parse_host(host);
}

}  // namespace

std::string url_scheme(std::string_view text) {
  std::string input = parser_input(text);
  return ascii_lower(std::string_view(input).substr(0, scheme_length(input)));
}

std::optional<std::string> read_web_host(std::string_view text) {
  std::string input = parser_input(text);
  std::size_t length = scheme_length(input);
  std::string scheme = ascii_lower(std::string_view(input).substr(0, length));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return host_of_authority(authority_of(std::string_view(input).substr(length + 1)));
}

}  // namespace quorl
