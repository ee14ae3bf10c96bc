// Decoding of image files and in-memory images into 8-bit RGBA pixels (rows
// from the top, red, green, blue, alpha per pixel) ready for a texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

// Pictures wider or taller than this are refused before they are decoded
// where the format tells its size up front, else right after decoding.
constexpr int kMaxImageSide = 8192;

// Initialises the JPEG, PNG and WebP codecs on the first call; true when at
// least one is available. On failure the error text is SDL's.
bool EnsureImageCodecs(std::string* error = nullptr);

// The result is true on success; pixels, width and height are valid only
// then. error (optional) receives the reason of a failure.
bool LoadImageFile(const std::string& path, std::vector<std::uint8_t>& pixels, int& width, int& height,
                   std::string* error = nullptr);
bool LoadImageFromMemory(const void* data, std::size_t size, std::vector<std::uint8_t>& pixels, int& width,
                         int& height, std::string* error = nullptr);
// Converts a decoded surface (which stays the caller's) to RGBA rows.
bool SurfaceToRgba(SDL_Surface* surface, std::vector<std::uint8_t>& pixels, int& width, int& height,
                   std::string* error = nullptr);
