// SipHash with a 128-bit result, for any number of compression (C) and
// finalisation (D) rounds: siphash128<1, 3> is SipHash-1-3, the hash of the
// content tables; siphash128<2, 4> is the standard SipHash-2-4.
//
// The key is (k0, k1); the result is the two 64-bit halves in output order.
// Pure function of its inputs; safe on any thread.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorl::manifest {

namespace detail {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  template <int Rounds>
  void rounds() {
    for (int i = 0; i < Rounds; ++i) round();
  }
  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

inline std::uint64_t load_le64(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

}  // namespace detail

template <int C, int D>
std::array<std::uint64_t, 2> siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  detail::SipState s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1 ^ 0xee,
                     0x6c7967656e657261ULL ^ k0, 0x7465646279746573ULL ^ k1};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = detail::load_le64(p + i, 8);
    s.v3 ^= m;
    s.rounds<C>();
    s.v0 ^= m;
  }
  const std::uint64_t last =
      (std::uint64_t{bytes.size() & 0xff} << 56) | detail::load_le64(p + whole, bytes.size() - whole);
  s.v3 ^= last;
  s.rounds<C>();
  s.v0 ^= last;

  s.v2 ^= 0xee;
  s.rounds<D>();
  const std::uint64_t first = s.fold();
  s.v1 ^= 0xdd;
  s.rounds<D>();
  return {first, s.fold()};
}

}  // namespace quorl::manifest
