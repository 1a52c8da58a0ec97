// Access to files linked into the executable by CMake's embed_file().
#pragma once

#include <cstdint>
#include <span>

#define FRAMEWORK_EMBEDDED(symbol)                                                    \
  extern "C" const std::uint8_t symbol##_begin[];                                     \
  extern "C" const std::uint8_t symbol##_end[];                                       \
  inline std::span<const std::uint8_t> symbol() {                                     \
    return {symbol##_begin, static_cast<std::size_t>(symbol##_end - symbol##_begin)}; \
  }
