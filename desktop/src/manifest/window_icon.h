// The default window icon: the application icon built into the executable,
// decoded to an RGBA image at the system's standard large-icon size.
//
// A large-icon metric that is zero or negative counts as 32 pixels. Linux has
// no system-wide large-icon metric (window managers scale what they are
// given), so there both metrics count as unknown and the icon is 32 x 32.
//
// default_window_icon() logs "failed to load the default window icon from the
// application icon resource: <error>" as a warning under the target "image"
// and gives nullopt when the image cannot be decoded. Safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "framework/context.h"

namespace quorl::manifest {

struct IconSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

IconSize large_icon_size(int width_metric, int height_metric);

// Decodes an image file (PNG) scaled to `size`; the error is the decoder's.
std::expected<framework::Image, std::string> decode_icon(std::span<const std::uint8_t> image, IconSize size);

// The default window icon from `image` (the executable's application icon).
std::optional<framework::Image> default_window_icon(std::span<const std::uint8_t> image);

}  // namespace quorl::manifest
