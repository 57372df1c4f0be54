#pragma once
// Synthetic 1920 x 1080 pictures for the encoder benchmark.

#include "frame/frame.h"

namespace zov_desktop::bench {

// A desktop: flat background, windows with title bars, lines of text-like
// glyphs on white, and one photo-like region.
frame::Frame desktop_picture(std::uint32_t width, std::uint32_t height);

// Photo-like content over the whole picture: smooth shapes with fine noise.
frame::Frame photo_picture(std::uint32_t width, std::uint32_t height);

}  // namespace zov_desktop::bench
