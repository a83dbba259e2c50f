/*
 * Reads and writes picture files, computes a few white shapes in code, and answers requests for
 * sprites and materials by name. A sprite name is first tried as a built-in shape, then checked as
 * a path, and only then looked up on disk. Pixel data is RGBA, four bytes a pixel, top row first.
 */
#include "platform/render/images.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>

#include "platform/engine/context.h"
#include "platform/engine/registry.h"
#include "platform/engine/render_data.h"
#include "platform/engine/resources.h"
#include "platform/render/text.h"

namespace tp::render {

ImageRGBA LoadImageFile(const std::filesystem::path& file) {
  ImageRGBA img;
  int w = 0, h = 0, n = 0;
  // The final 4 makes stb expand the file to RGBA, whatever channel count it reports in n.
  unsigned char* data = stbi_load(file.string().c_str(), &w, &h, &n, 4);
  if (!data) return img;
  img.width = w;
  img.height = h;
  img.pixels.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  return img;
}

bool WritePng(const std::filesystem::path& file, int width, int height, const std::vector<uint8_t>& rgba) {
  // Checked up front because the encoder reads width * height * 4 bytes without knowing the
  // vector's size: 2 x 2 needs 16.
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return false;
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  return stbi_write_png(file.string().c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

bool IsSafeAssetName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  size_t start = 0;
  // The <= lets a trailing slash be seen: for "ui/" start becomes 3, the size, so the last part is
  // empty and the name is refused, as "a//b" is.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == ".." || part.empty()) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

namespace {

// Eases from 0 at e0 to 1 at e1, flat at both ends; e0 and e1 must differ.
float Smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

// A white picture whose alpha comes from a coverage function of the pixel centre.
std::shared_ptr<Sprite> Coverage(const std::string& name, int w, int h, float (*cov)(float x, float y, int w, int h)) {
  auto s = std::make_shared<Sprite>();
  s->name = name;
  s->pixelWidth = w;
  s->pixelHeight = h;
  s->size = {float(w), float(h)};
  s->pixels.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = cov(float(x) + 0.5f, float(y) + 0.5f, w, h);
      uint8_t* p = &s->pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(std::lround(std::clamp(a, 0.f, 1.f) * 255));
    }
  return s;
}

// Measures the distance from an inner rectangle, so only the corners are curved. Pixel centre
// (0.5, 0.5) is 29.5 off both ways, d is 41.7 and coverage is 0; in the middle d is 0 and coverage
// is 1.
float RoundedRectCov(float x, float y, int w, int h) {
  const float r = 30;  // corner radius in pixels
  float dx = std::max(std::max(r - x, x - (float(w) - r)), 0.f);
  float dy = std::max(std::max(r - y, y - (float(h) - r)), 0.f);
  float d = std::sqrt(dx * dx + dy * dy);
  return 1 - Smooth(r - 1.2f, r + 0.2f, d);
}

}  // namespace

std::shared_ptr<Sprite> MakeBuiltinSprite(const std::string& name) {
  std::shared_ptr<Sprite> s;
  if (name == "White") {
    s = Coverage(name, 4, 4, [](float, float, int, int) { return 1.f; });
  } else if (name == "Circle") {
    s = Coverage(name, 128, 128, [](float x, float y, int w, int) {
      float r = float(w) / 2, d = std::hypot(x - r, y - r);
      return 1 - Smooth(r - 1.5f, r, d);
    });
  } else if (name == "RoundedRect") {
    s = Coverage(name, 96, 96, RoundedRectCov);
    // Just over the 30-pixel radius, so each curved corner lies wholly inside the border, leaving
    // a 32-pixel middle of the 96.
    s->border = {32, 32, 32, 32};
  } else if (name == "SoftShadow") {
    s = Coverage(name, 64, 64, [](float x, float y, int w, int) {
      float r = float(w) / 2, d = std::hypot(x - r, y - r) / r;
      return (1 - Smooth(0.2f, 1.f, d)) * 0.9f;
    });
  } else if (name == "Star") {
    s = Coverage(name, 128, 128, [](float x, float y, int w, int) {
      float r = float(w) / 2, dx = x - r, dy = r - y;
      float a = std::atan2(dy, dx), d = std::hypot(dx, dy) / r;
      // A five-pointed star: the edge radius swings between 0.45 and 0.95.
      float k = std::fmod(a + math::kPi / 2 + 20 * math::kPi, 2 * math::kPi / 5) / (2 * math::kPi / 5);
      // k runs from 0 to 1 across each fifth of a turn: 0 gives 0.95, a tip, and 0.5 gives 0.45, a
      // notch. The 20 * kPi added above is fifty whole fifths, so it keeps fmod's input positive
      // without turning the star.
      float edge = 0.45f + 0.5f * std::fabs(1 - 2 * k);
      return 1 - Smooth(edge - 0.03f, edge, d);
    });
  }
  if (s) s->name = name;
  return s;
}

namespace {

// Sprites: a built-in shape, or assets/sprites/<name>.png with an optional
// data asset of the same name (border, pixels per unit).
TP_REGISTER_ASSET_LOADER("Sprite", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
  if (auto b = MakeBuiltinSprite(name)) return b;
  if (!IsSafeAssetName(name)) return nullptr;
  auto file = r.PathOf("sprites/" + name + ".png");
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return nullptr;
  // A client without a window draws nothing: the size is all it needs.
  ImageRGBA img;
  if (r.context().headless()) {
    int n = 0;
    // Reads only the file's header, so pixels stay empty on this path.
    if (!stbi_info(file.string().c_str(), &img.width, &img.height, &n)) return nullptr;
  } else {
    img = LoadImageFile(file);
    if (img.empty()) return nullptr;
  }
  auto s = std::make_shared<Sprite>();
  // The data file is optional; without it, or if it holds another type, border and pixelsPerUnit
  // keep their defaults.
  if (std::filesystem::exists(r.PathOf("resources/sprites/" + name + ".json"), ec))
    if (auto* meta = dynamic_cast<Sprite*>(r.LoadAsset("sprites/" + name))) {
      s->border = meta->border;
      s->pixelsPerUnit = meta->pixelsPerUnit;
    }
  s->name = name;
  s->file = "sprites/" + name + ".png";
  s->pixelWidth = img.width;
  s->pixelHeight = img.height;
  s->size = {float(img.width), float(img.height)};
  s->pixels = std::move(img.pixels);
  return s;
});
// Materials: a data asset by resource path, or "#rrggbb" / "#rrggbbaa" for
// a plain colour.
TP_REGISTER_ASSET_LOADER("Material", [](Resources& r, const std::string& name) -> std::shared_ptr<Asset> {
  if (!name.empty() && name[0] == '#') {
    Color c;
    if (!ParseColor(name, c)) return nullptr;
    auto m = std::make_shared<Material>();
    m->name = name;
    m->baseColor = c;
    // Alpha ff counts as opaque, while fe, 254/255 = 0.996, is already transparent.
    m->transparent = c.a < 0.999f;
    return m;
  }
  Asset* a = r.LoadAsset(name);
  // The cast gives null for a null pointer as well as for an asset of another type.
  if (!dynamic_cast<Material*>(a)) return nullptr;
  // The store keeps the asset; hand out a non-owning alias of it.
  return std::shared_ptr<Asset>(std::shared_ptr<Asset>{}, a);
});

}  // namespace
}  // namespace tp::render
