/*
 * Turns encoded image bytes into tightly packed RGBA pixels with gdk-pixbuf. default_window_icon
 * chooses a size through large_icon_size, decode_icon runs the loader at that size, and to_rgba
 * copies the pixels out. Decoding errors travel up as text until default_window_icon logs them and
 * returns nullopt; a failed alpha conversion throws std::bad_alloc instead.
 */
#include "manifest/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "framework/glib_handles.h"
#include "framework/log.h"

namespace quorl::manifest {

namespace {

constexpr const char* kImageLogTarget = "image";
constexpr int kDefaultIconSize = 32;
// Linux offers no large-icon metric; see the header.
constexpr int kUnknownMetric = 0;

std::string message_of(const framework::GErrorPtr& error) {
  return framework::error_text(error, "unknown image error");
}

framework::Image to_rgba(GdkPixbuf* pixbuf) {
  // Guarantees four channels per pixel. FALSE means no colour is made transparent, so the three
  // zeros have no effect.
  const auto with_alpha = framework::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  if (!with_alpha) throw std::bad_alloc();
  framework::Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(with_alpha.get()));
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
  // Rows in the pixbuf may end in padding, so the stride finds each row but only width * 4 bytes
  // are copied. A 32 by 32 icon gives 128 bytes a row, 4096 in all.
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  image.rgba.reserve(row_bytes * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = pixels + y * stride;
    image.rgba.insert(image.rgba.end(), row, row + row_bytes);
  }
  return image;
}

}  // namespace

// Each side falls back by itself: metrics 48 and 0 give 48 by 32.
IconSize large_icon_size(int width_metric, int height_metric) {
  auto side = [](int metric) { return static_cast<std::uint32_t>(metric > 0 ? metric : kDefaultIconSize); };
  return {side(width_metric), side(height_metric)};
}

std::expected<framework::Image, std::string> decode_icon(std::span<const std::uint8_t> image, IconSize size) {
  const auto loader = framework::adopt(gdk_pixbuf_loader_new());
  // Must precede the write, because the loader fixes its size while reading the image.
  gdk_pixbuf_loader_set_size(loader.get(), static_cast<int>(size.width), static_cast<int>(size.height));
  GError* raw_error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), image.data(), image.size(), &raw_error);
  const framework::GErrorPtr write_error(raw_error);
  // close() must run even after a failed write, or the loader complains when
  // it is finalised.
  raw_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error);
  const framework::GErrorPtr close_error(raw_error);
  // The write error comes first, since a close after it may fail merely as a consequence.
  // Truncated data can pass the write and fail only at close.
  if (!written) return std::unexpected(message_of(write_error));
  if (!closed) return std::unexpected(message_of(close_error));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr) return std::unexpected("the image holds no picture");
  // The pixels are copied here, before the loader releases the pixbuf.
  return to_rgba(pixbuf);
}

std::optional<framework::Image> default_window_icon(std::span<const std::uint8_t> image) {
  auto icon = decode_icon(image, large_icon_size(kUnknownMetric, kUnknownMetric));
  if (!icon) {
    framework::logging::write(
        kImageLogTarget, framework::logging::Level::Warn,
        "failed to load the default window icon from the application icon resource: " + icon.error());
    return std::nullopt;
  }
  return std::move(*icon);
}

}  // namespace quorl::manifest
