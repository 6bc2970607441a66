/*
 * Checks the steps that take raw pixels to a finished picture file. straight_rgba turns
 * premultiplied rows into packed RGBA bytes, css_picture_size gives the size at a zoom, and
 * encode_picture writes PNG or JPEG bytes. The encoder's output is decoded again with gdk-pixbuf,
 * so the checks look at the picture itself and not only at file signatures.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "browser/picture_encoding.h"

namespace zolt::browser {
namespace {

TEST(PictureEncoding, PremultipliedPixelsBecomeStraightRgba) {
  // Two pixels of a row with stride 12 (a gap of one pixel): B, G, R, A in memory.
  const unsigned char rows[] = {0, 0, 64, 128, 10, 20, 30, 0, 99, 99, 99, 99,
                                255, 255, 255, 255, 0, 0, 0, 255, 7, 7, 7, 7};
  // Each colour is divided by its alpha and rounded: 64 * 255 / 128 is 127.5, which becomes 128
  // (0x80). With an alpha of 0 there is nothing to divide by, and the pixel comes out all zero.
  // The 99 and 7 bytes of the gap must not appear.
  const auto rgba = straight_rgba(rows, 2, 2, 12);
  ASSERT_EQ(rgba.size(), 16u);
  // The length is given because the bytes hold zeros, at which a plain C string would end.
  const std::string expected("\x80\x00\x00\x80" "\x00\x00\x00\x00" "\xff\xff\xff\xff" "\x00\x00\x00\xff", 16);
  EXPECT_EQ(rgba, expected);
}

TEST(PictureEncoding, CssSizeFollowsTheZoom) {
  EXPECT_EQ(css_picture_size(800, 600, 1.0), (std::pair{800, 600}));
  EXPECT_EQ(css_picture_size(1000, 700, 1.25), (std::pair{800, 560}));
  EXPECT_EQ(css_picture_size(1001, 601, 1.5), (std::pair{667, 401}));
  // A zoom of 0 must not divide by zero; the result is the one a zoom of 0.01 would give.
  EXPECT_EQ(css_picture_size(1, 1, 0.0), (std::pair{100, 100}));
  // 1 / 4 would round to 0, but a side is at least 1.
  EXPECT_EQ(css_picture_size(1, 1, 4.0), (std::pair{1, 1}));
}

// The loader owns the pixbuf it hands out, so a reference is added before the loader goes. The
// caller must unref the result, which is null when nothing was decoded.
GdkPixbuf* decode(const std::string& file) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.data()), file.size(), nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

TEST(PictureEncoding, PngKeepsAlphaAndJpegPaintsTransparencyBlack) {
  // 3 x 2: a transparent pixel, then opaque red.
  std::string rgba(3 * 2 * 4, '\0');
  for (std::size_t i = 4; i < rgba.size(); i += 4) {
    rgba[i] = '\xff';
    rgba[i + 3] = '\xff';
  }
  const auto png = encode_picture(rgba, 3, 2, PictureMode::CssPng);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  GdkPixbuf* decoded = decode(*png);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(decoded), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(decoded), 2);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded));
  EXPECT_EQ(gdk_pixbuf_get_pixels(decoded)[3], 0);
  g_object_unref(decoded);

  for (const auto mode : {PictureMode::CssJpeg, PictureMode::DeviceJpeg}) {
    const auto jpeg = encode_picture(rgba, 3, 2, mode);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jpeg->substr(0, 2), std::string("\xff\xd8", 2));
    GdkPixbuf* image = decode(*jpeg);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(image));
    EXPECT_EQ(gdk_pixbuf_get_width(image), 3);
    g_object_unref(image);
  }
}

}  // namespace
}  // namespace zolt::browser
