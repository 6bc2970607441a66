// Pictures of a pane's page as drawn: PNG or JPEG, answered as Base64 text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace zolt::browser {

enum class PictureMode : std::uint8_t {
  CssPng = 0,      // CSS-pixel size, PNG
  CssJpeg = 1,     // CSS-pixel size, JPEG quality 80
  DeviceJpeg = 2,  // the snapshot's own (device-pixel) size, JPEG quality 85
};

// From a worker thread: pictures the pane within `seconds`; the Base64 file, or a failure message.
std::expected<std::string, std::string> browser_capture(const std::string& pane, PictureMode mode, int seconds);

}  // namespace zolt::browser
