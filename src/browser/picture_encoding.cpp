/*
 * Turns raw picture memory into the bytes of a PNG or JPEG file. The source pixels are blue,
 * green, red, alpha, with colours already multiplied by alpha; straight_rgba undoes both and packs
 * the rows without padding, which is the layout encode_picture needs. The functions share no
 * state.
 */
#include "browser/picture_encoding.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "browser/placement.h"

namespace zolt::browser {

std::string straight_rgba(const unsigned char* data, int width, int height, int stride) {
  std::string out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, '\0');
  auto* target = reinterpret_cast<unsigned char*>(out.data());
  for (int row = 0; row < height; ++row) {
    // Each row starts from the stride, which may be larger than width * 4 when rows are padded.
    const unsigned char* pixel = data + static_cast<std::ptrdiff_t>(row) * stride;
    for (int column = 0; column < width; ++column, pixel += 4, target += 4) {
      const unsigned alpha = pixel[3];
      if (alpha == 0) continue;  // already four zero bytes
      const auto straight = [alpha](unsigned channel) {
        // Adding half of alpha rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128
        // = 128. The cap covers a channel larger than its alpha.
        return static_cast<unsigned char>(std::min(255u, (channel * 255 + alpha / 2) / alpha));
      };
      target[0] = straight(pixel[2]);
      target[1] = straight(pixel[1]);
      target[2] = straight(pixel[0]);
      target[3] = static_cast<unsigned char>(alpha);
    }
  }
  return out;
}

std::pair<int, int> css_picture_size(int logical_width, int logical_height, double zoom) {
  // The floor keeps a zero zoom from dividing by zero. A logical side of 800 at zoom 1.25 gives
  // 640, and no side falls below 1.
  const double level = std::max(zoom, 0.01);
  const auto side = [level](int logical) { return std::max(1, round_half_away(logical / level)); };
  return {side(logical_width), side(logical_height)};
}

std::expected<std::string, std::string> encode_picture(const std::string& rgba, int width, int height,
                                                       PictureMode mode) {
  const bool png = mode == PictureMode::CssPng;
  std::string pixels;
  if (png) {
    pixels = rgba;
  } else {
    // JPEG keeps no alpha: the straight colours alone, so fully transparent pixels come out black.
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t from = 0, to = 0; to < pixels.size(); from += 4, to += 3) {
      pixels[to] = rgba[from];
      pixels[to + 1] = rgba[from + 1];
      pixels[to + 2] = rgba[from + 2];
    }
  }
  const int channels = png ? 4 : 3;
  // The pixbuf borrows these bytes without copying, so `pixels` must stay alive and unchanged
  // until the save is done.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(pixels.data()), GDK_COLORSPACE_RGB,
                                               png ? TRUE : FALSE, 8, width, height, width * channels, nullptr,
                                               nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean saved = FALSE;
  if (png) {
    saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  } else {
    const char* quality = mode == PictureMode::CssJpeg ? "80" : "85";
    saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", quality, nullptr);
  }
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error ? error->message : "the picture could not be encoded";
    if (error) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  // Copied by size, since the encoded bytes can contain zeros; the buffer itself belongs to GLib
  // and needs g_free.
  std::string file(buffer, size);
  g_free(buffer);
  return file;
}

}  // namespace zolt::browser
