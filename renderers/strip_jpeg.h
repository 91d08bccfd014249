// The renderers' JPEG writer: a raster of 0xAARRGGBB words written as an RGB
// JPEG (three components, libjpeg's defaults, quality 75), one row at a
// time (as red, green and blue), compressed in memory. The picture is then
// written whole to a temporary file beside the target and renamed over it,
// so a reader (the scroller, the front end) never sees half a strip; a
// libjpeg error leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace strips {

// The largest width or height a JPEG can have.
constexpr int kJpegMaxDimension = 65500;

// Writes `rows` rows of `width` pixels, rows `stride` words apart, to
// `path` (a host path). With `trace` the box's progress lines go to
// standard error. 0, or -1 (with "Bad file name (error [%s])" when the file
// cannot be made, or libjpeg's message).
int write_jpeg(const std::string& path, const uint32_t* pixels, int width, int rows, size_t stride,
               bool trace = true);

}  // namespace strips
