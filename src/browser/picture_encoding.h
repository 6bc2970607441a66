// Turning a drawn surface into a picture file: premultiplied ARGB32 to straight RGBA, PNG and JPEG.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "browser/page_picture.h"

namespace zolt::browser {

// Straight RGBA, width × height × 4 bytes without row gaps, from premultiplied native-order ARGB32 rows.
std::string straight_rgba(const unsigned char* data, int width, int height, int stride);

// The picture size of a logical size at a zoom level (at least 0.01): rounded half away from zero,
// each side at least 1.
std::pair<int, int> css_picture_size(int logical_width, int logical_height, double zoom);

// The file for `mode`: PNG (RGBA), JPEG quality 80 or 85 (no alpha). The encoder's error text on failure.
std::expected<std::string, std::string> encode_picture(const std::string& rgba, int width, int height,
                                                       PictureMode mode);

}  // namespace zolt::browser
