/*
 * Generates the built-in shapes as vertices and triangles. Each shape function fills a Builder of
 * its own, which discards degenerate triangles, settles the winding from the vertex normals and
 * finally hands over the mesh. A shape therefore needs correct normals, while its corners may go
 * round a face in either direction. Flat faces get their own copies of the corners so that edges
 * stay hard; curved surfaces use normals that follow the curve. MakeBuiltin ties the names to
 * fixed sizes and serves the asset loader registered at the end.
 */
#include "platform/engine/meshes.h"

#include <cmath>

#include "platform/engine/registry.h"
#include "platform/engine/resources.h"

namespace tp {
namespace meshes {
namespace {

// Collects vertices and triangles; Tri() winds each triangle so that its face
// normal agrees with the vertex normals (clockwise seen from outside).
struct Builder {
  std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>();
  std::vector<uint32_t> tris;

  // The three arrays grow together, so one index addresses position, normal and uv. Vertices must
  // exist before Tri is given their indices.
  uint32_t V(const Vector3& p, const Vector3& n, const Vector2& uv) {
    mesh->vertices.push_back(p);
    mesh->normals.push_back(n);
    mesh->uv.push_back(uv);
    return uint32_t(mesh->vertices.size() - 1);
  }
  void Tri(uint32_t a, uint32_t b, uint32_t c) {
    const auto& v = mesh->vertices;
    const auto& n = mesh->normals;
    Vector3 face = glm::cross(v[b] - v[a], v[c] - v[a]);
    // The cross product is twice the triangle's area, so this drops areas below about 5e-8.
    // Extremely small shapes would lose real triangles too.
    if (glm::dot(face, face) < 1e-14f) return;  // degenerate (a pole of a sphere)
    // For (0,0,0), (1,0,0), (0,0,1) with normals +y, face is (0,-1,0) and the dot product is -3,
    // so b and c swap and the triangle faces up.
    if (glm::dot(face, n[a] + n[b] + n[c]) < 0) std::swap(b, c);
    tris.insert(tris.end(), {a, b, c});
  }
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {  // a b c d around the quad
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // A flat polygon face: corners in order around it, one normal.
  void Face(const std::vector<Vector3>& corners, const Vector3& n, const std::vector<Vector2>& uvs) {
    std::vector<uint32_t> idx;
    for (size_t i = 0; i < corners.size(); ++i) idx.push_back(V(corners[i], n, uvs[i]));
    // A fan from the first corner: n corners give n - 2 triangles, so a 24-sided cap gives 22. It
    // suits convex outlines only, and uvs needs an entry for each corner.
    for (size_t i = 1; i + 1 < idx.size(); ++i) Tri(idx[0], idx[i], idx[i + 1]);
  }
  std::shared_ptr<Mesh> Done(const std::string& name) {
    mesh->name = name;
    // Moves the triangle list out, so Done is the last call on a Builder.
    mesh->SetTriangles(std::move(tris), 0);
    return mesh;
  }
};

constexpr float kTau = 2 * math::kPi;

}  // namespace

const std::vector<std::string>& BuiltinNames() {
  // Must list the same names as the chain in MakeBuiltin; nothing links the two.
  static const std::vector<std::string> kNames = {"Box",      "Sphere", "SphereLow", "Capsule", "Cylinder",
                                                  "HexPrism", "Plane",  "Ramp",      "Arc",     "Quad"};
  return kNames;
}

std::shared_ptr<Mesh> MakeBuiltin(const std::string& name) {
  std::shared_ptr<Mesh> m;
  if (name == "Box") m = Box({1, 1, 1});
  else if (name == "Sphere") m = Sphere(0.5f);
  else if (name == "SphereLow") m = Sphere(0.5f, 12, 8);
  else if (name == "Capsule") m = Capsule(0.5f, 2);
  else if (name == "Cylinder") m = Cylinder(0.5f, 2);
  else if (name == "HexPrism") m = HexPrism(0.5f, 1);
  else if (name == "Plane") m = Plane(10, 10);
  else if (name == "Ramp") m = Ramp({1, 1, 1});
  else if (name == "Arc") m = Arc(0.5f, 1, 1, -45, 45);
  else if (name == "Quad") m = Quad();
  // The shape functions set their own generic name, so "SphereLow" arrives here as "Sphere" and
  // has to be renamed. An unknown name leaves m null.
  if (m) m->name = name;
  return m;
}

std::shared_ptr<Mesh> Box(const Vector3& size) {
  Builder b;
  Vector3 h = size * 0.5f;
  // Each face: its normal and two axes across it.
  struct F {
    Vector3 n, u, v;
  };
  // Seen from outside, u runs to the right and v upwards on each face, so textures are not
  // mirrored.
  const F faces[6] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  for (const F& f : faces) {
    // Componentwise products scale each axis by its half size: for size (2, 4, 6) the +y face has
    // its centre at (0, 2, 0) and corners at x = ±1, z = ±3.
    Vector3 c = f.n * h;
    Vector3 u = f.u * h, v = f.v * h;
    b.Face({c - u - v, c + u - v, c + u + v, c - u + v}, f.n, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  }
  return b.Done("Box");
}

std::shared_ptr<Mesh> Sphere(float radius, int slices, int stacks) {
  Builder b;
  for (int i = 0; i <= stacks; ++i) {
    float phi = math::kPi * float(i) / float(stacks);  // 0 at the top
    // Runs to slices inclusive: the last column repeats the first position but with u = 1, so the
    // texture does not run backwards across the seam. 24 slices give 25 vertices a row.
    for (int j = 0; j <= slices; ++j) {
      float th = kTau * float(j) / float(slices);
      Vector3 n(std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th));
      b.V(n * radius, n, {float(j) / float(slices), 1 - float(i) / float(stacks)});
    }
  }
  int row = slices + 1;
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      uint32_t a = uint32_t(i * row + j), c = uint32_t((i + 1) * row + j);
      // At the poles two of the four corners coincide, so one triangle of each quad is degenerate
      // and Tri drops it.
      b.Quad(a, a + 1, c + 1, c);
    }
  return b.Done("Sphere");
}

std::shared_ptr<Mesh> Capsule(float radius, float height, int slices, int capStacks) {
  Builder b;
  // A height below 2 * radius gives 0, and the shape becomes a sphere of that radius. The built-in
  // 2 and 0.5 give 0.5.
  float half = std::max(0.f, height * 0.5f - radius);  // centres of the hemispheres
  // Rings from the top pole down to the bottom pole; the two equator rings
  // are repeated so the straight part is a plain cylinder.
  struct Ring {
    // y and r place the ring; ny and nr are the vertical and radial parts of its normal.
    float y, r, ny, nr;
  };
  std::vector<Ring> rings;
  for (int i = 0; i <= capStacks; ++i) {
    float phi = 0.5f * math::kPi * float(i) / float(capStacks);
    rings.push_back({half + radius * std::cos(phi), radius * std::sin(phi), std::cos(phi), std::sin(phi)});
  }
  for (int i = 0; i <= capStacks; ++i) {
    // Starts at 90°, where the upper cap ended, and goes on to 180°. The quads between the two
    // equator rings form the straight wall; with half at 0 they have no area and are dropped.
    float phi = 0.5f * math::kPi + 0.5f * math::kPi * float(i) / float(capStacks);
    rings.push_back({-half + radius * std::cos(phi), radius * std::sin(phi), std::cos(phi), std::sin(phi)});
  }
  float total = 2 * half + 2 * radius;
  for (const Ring& r : rings)
    for (int j = 0; j <= slices; ++j) {
      float th = kTau * float(j) / float(slices);
      Vector3 dir(std::cos(th), 0, std::sin(th));
      Vector3 n = glm::normalize(dir * r.nr + Vector3(0, r.ny, 0));
      // v follows height, from 0 at the bottom pole to 1 at the top.
      b.V(dir * r.r + Vector3(0, r.y, 0), n, {float(j) / float(slices), (r.y + total / 2) / total});
    }
  int row = slices + 1;
  for (size_t i = 0; i + 1 < rings.size(); ++i)
    for (int j = 0; j < slices; ++j) {
      uint32_t a = uint32_t(int(i) * row + j), c = uint32_t(int(i + 1) * row + j);
      b.Quad(a, a + 1, c + 1, c);
    }
  return b.Done("Capsule");
}

std::shared_ptr<Mesh> Cylinder(float radius, float height, int slices) {
  Builder b;
  float h = height * 0.5f;
  for (int j = 0; j <= slices; ++j) {
    float th = kTau * float(j) / float(slices);
    Vector3 n(std::cos(th), 0, std::sin(th));
    b.V(n * radius + Vector3(0, h, 0), n, {float(j) / float(slices), 1});
    b.V(n * radius - Vector3(0, h, 0), n, {float(j) / float(slices), 0});
  }
  for (int j = 0; j < slices; ++j) {
    // Each column put in its top vertex and then its bottom one, so tops are even: j = 3 gives the
    // quad 6, 8, 9, 7.
    uint32_t a = uint32_t(j * 2);
    b.Quad(a, a + 2, a + 3, a + 1);
  }
  // The caps need vertices of their own, since the wall's normals point sideways. Their ring
  // leaves out the repeated last column because the fan closes by itself.
  for (float s : {1.f, -1.f}) {
    std::vector<Vector3> ring;
    std::vector<Vector2> uvs;
    for (int j = 0; j < slices; ++j) {
      float th = kTau * float(j) / float(slices);
      ring.push_back({std::cos(th) * radius, s * h, std::sin(th) * radius});
      uvs.push_back({0.5f + 0.5f * std::cos(th), 0.5f + 0.5f * std::sin(th)});
    }
    b.Face(ring, {0, s, 0}, uvs);
  }
  return b.Done("Cylinder");
}

std::shared_ptr<Mesh> HexPrism(float cornerRadius, float height) {
  Builder b;
  float h = height * 0.5f;
  std::vector<Vector3> top, bottom;
  std::vector<Vector2> uvs;
  for (int k = 0; k < 6; ++k) {
    float th = kTau * float(k) / 6.f;
    Vector3 c(std::cos(th) * cornerRadius, 0, std::sin(th) * cornerRadius);
    top.push_back(c + Vector3(0, h, 0));
    bottom.push_back(c - Vector3(0, h, 0));
    uvs.push_back({0.5f + 0.5f * std::cos(th), 0.5f + 0.5f * std::sin(th)});
  }
  b.Face(top, {0, 1, 0}, uvs);
  b.Face(bottom, {0, -1, 0}, uvs);
  for (int k = 0; k < 6; ++k) {
    int k2 = (k + 1) % 6;
    // The sum of two neighbouring corners points through the middle of the side, and the
    // multiplication removes its height. For k = 0, corners at 0° and 60° give a normal at 30°.
    Vector3 n = glm::normalize((top[size_t(k)] + top[size_t(k2)]) * Vector3(1, 0, 1));
    b.Face({top[size_t(k)], top[size_t(k2)], bottom[size_t(k2)], bottom[size_t(k)]}, n,
           {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
  }
  return b.Done("HexPrism");
}

std::shared_ptr<Mesh> Plane(float size, int cells) {
  Builder b;
  // At least one cell, or the uv divisions below would divide by zero.
  cells = std::max(1, cells);
  float h = size * 0.5f;
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j) {
      float u = float(j) / float(cells), v = float(i) / float(cells);
      b.V({-h + size * u, 0, -h + size * v}, {0, 1, 0}, {u, v});
    }
  int row = cells + 1;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      uint32_t a = uint32_t(i * row + j), c = uint32_t((i + 1) * row + j);
      b.Quad(a, a + 1, c + 1, c);
    }
  return b.Done("Plane");
}

std::shared_ptr<Mesh> Ramp(const Vector3& size) {
  Builder b;
  Vector3 h = size * 0.5f;
  // Corners: front edge low at z = -h.z, back edge high at z = +h.z.
  Vector3 fl(-h.x, -h.y, -h.z), fr(h.x, -h.y, -h.z);
  Vector3 bl(-h.x, -h.y, h.z), br(h.x, -h.y, h.z);
  Vector3 tl(-h.x, h.y, h.z), tr(h.x, h.y, h.z);
  b.Face({fl, fr, br, bl}, {0, -1, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});  // bottom
  b.Face({bl, br, tr, tl}, {0, 0, 1}, {{1, 0}, {0, 0}, {0, 1}, {1, 1}});   // back
  // Perpendicular to the rising direction (0, size.y, size.z), pointing up and to the front; for a
  // unit ramp it is (0, 0.707, -0.707).
  Vector3 slope = glm::normalize(Vector3(0, size.z, -size.y));
  b.Face({fl, fr, tr, tl}, slope, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  b.Face({fl, bl, tl}, {-1, 0, 0}, {{1, 0}, {0, 0}, {0, 1}});
  b.Face({fr, br, tr}, {1, 0, 0}, {{0, 0}, {1, 0}, {1, 1}});
  return b.Done("Ramp");
}

std::shared_ptr<Mesh> Arc(float innerRadius, float outerRadius, float height, float fromDeg, float toDeg,
                          int segments) {
  Builder b;
  float h = height * 0.5f;
  segments = std::max(1, segments);
  auto dirAt = [&](int s) {
    float th = (fromDeg + (toDeg - fromDeg) * float(s) / float(segments)) * math::kDeg2Rad;
    // Sine on x and cosine on z, unlike the round shapes above: 0° is +z and 90° is +x.
    return Vector3(std::sin(th), 0, std::cos(th));
  };
  for (int s = 0; s < segments; ++s) {
    Vector3 d0 = dirAt(s), d1 = dirAt(s + 1);
    float u0 = float(s) / float(segments), u1 = float(s + 1) / float(segments);
    Vector3 up(0, h, 0);
    // Each segment adds its own vertices, with nothing shared between segments. The curved sides
    // still shade smoothly because both neighbours use the same direction as normal at their
    // common edge.
    b.Face({d0 * innerRadius + up, d1 * innerRadius + up, d1 * outerRadius + up, d0 * outerRadius + up}, {0, 1, 0},
           {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}});
    b.Face({d0 * innerRadius - up, d1 * innerRadius - up, d1 * outerRadius - up, d0 * outerRadius - up}, {0, -1, 0},
           {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}});
    // Curved sides: smooth normals.
    uint32_t o0 = b.V(d0 * outerRadius + up, d0, {u0, 1}), o1 = b.V(d1 * outerRadius + up, d1, {u1, 1});
    uint32_t o2 = b.V(d1 * outerRadius - up, d1, {u1, 0}), o3 = b.V(d0 * outerRadius - up, d0, {u0, 0});
    b.Quad(o0, o1, o2, o3);
    // The inner wall faces the axis, hence the negated normals; Tri takes its winding from them.
    uint32_t i0 = b.V(d0 * innerRadius + up, -d0, {u0, 1}), i1 = b.V(d1 * innerRadius + up, -d1, {u1, 1});
    uint32_t i2 = b.V(d1 * innerRadius - up, -d1, {u1, 0}), i3 = b.V(d0 * innerRadius - up, -d0, {u0, 0});
    b.Quad(i0, i1, i2, i3);
  }
  // End caps.
  for (int end = 0; end < 2; ++end) {
    Vector3 d = dirAt(end ? segments : 0);
    Vector3 tangent = glm::normalize(glm::cross(Vector3(0, 1, 0), d));  // towards growing angle
    // Each cap faces away from the piece only if fromDeg is less than toDeg; swapped angles would
    // turn both normals inwards.
    Vector3 n = end ? tangent : -tangent;
    Vector3 up(0, h, 0);
    b.Face({d * innerRadius + up, d * outerRadius + up, d * outerRadius - up, d * innerRadius - up}, n,
           {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
  }
  return b.Done("Arc");
}

std::shared_ptr<Mesh> Quad() {
  Builder b;
  b.Face({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}, {0, 0, -1},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  return b.Done("Quad");
}

namespace {
TP_REGISTER_ASSET_LOADER("Mesh", [](Resources&, const std::string& name) -> std::shared_ptr<Asset> {
  return MakeBuiltin(name);
});
}  // namespace

}  // namespace meshes
}  // namespace tp
