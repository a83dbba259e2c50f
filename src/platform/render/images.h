#pragma once
// Pictures from files and made in code, and the "Sprite" and "Material" asset
// loaders.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/ui.h"

namespace tp::render {

struct ImageRGBA {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // rows from the top
  bool empty() const { return pixels.empty(); }
};

// Decodes a PNG (or JPEG) file; empty on failure.
ImageRGBA LoadImageFile(const std::filesystem::path& file);
// Writes RGBA rows (from the top) as PNG; false on failure.
bool WritePng(const std::filesystem::path& file, int width, int height, const std::vector<uint8_t>& rgba);

// A relative asset name that stays inside its folder: no "..", no absolute
// path, no backslashes or control characters.
bool IsSafeAssetName(const std::string& name);

// The sprites made in code ("White", "Circle", "RoundedRect", "SoftShadow",
// "Star"); null for other names.
std::shared_ptr<Sprite> MakeBuiltinSprite(const std::string& name);

}  // namespace tp::render
