#pragma once
// The built-in shapes, made in code. MeshFilter names them ("Box", "Sphere", …)
// and the "Mesh" asset loader builds them on first use; physics builds its
// colliders from the same vertices, so the sizes below are exact.
//
// Our world is left-handed: +x right, +y up, +z forward. Triangles wind
// clockwise seen from outside (so cross(b - a, c - a) points outwards); every
// shape has normals, uv (0..1) and one submesh.
//
//   "Box"       1 × 1 × 1 cube, pivot at its centre (−0.5 … 0.5 on each axis).
//   "Sphere"    diameter 1 (radius 0.5), pivot at its centre.
//   "SphereLow" the same sphere with fewer triangles (12 × 8), for small parts.
//   "Capsule"   along y, total height 2, radius 0.5 (hemispheres centred at
//               y = ±0.5), pivot at its centre.
//   "Cylinder"  along y, height 2, radius 0.5, capped, pivot at its centre.
//   "HexPrism"  hexagonal prism along y, height 1 (−0.5 … 0.5), corner radius
//               0.5 with corners at 0°, 60°, … from +x (flat sides face ±z:
//               0.433 from the centre), pivot at its centre.
//   "Plane"     10 × 10 on x/z at y = 0, facing +y, 10 × 10 cells, pivot at
//               its centre.
//   "Ramp"      a wedge inside the unit cube (−0.5 … 0.5): the bottom face at
//               y = −0.5, a vertical back face at z = +0.5, and the slope
//               rising from (y −0.5, z −0.5) to (y +0.5, z +0.5); pivot at
//               the cube's centre.
//   "Arc"       a quarter ring around the y axis: inner radius 0.5, outer
//               radius 1, height 1 (−0.5 … 0.5), spanning the angles −45° …
//               +45°, where angle θ is the direction (sin θ, 0, cos θ), that
//               is measured from +z towards +x. The pivot is the ring's
//               centre, NOT the centre of the piece.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/render_data.h"

namespace tp {
namespace meshes {

// The names the loader knows.
const std::vector<std::string>& BuiltinNames();
// A new mesh of a built-in shape, or null for an unknown name.
std::shared_ptr<Mesh> MakeBuiltin(const std::string& name);

// The shapes with their sizes as parameters (the built-ins use these).
std::shared_ptr<Mesh> Box(const Vector3& size);
std::shared_ptr<Mesh> Sphere(float radius, int slices = 24, int stacks = 12);
std::shared_ptr<Mesh> Capsule(float radius, float height, int slices = 20, int capStacks = 6);
std::shared_ptr<Mesh> Cylinder(float radius, float height, int slices = 24);
std::shared_ptr<Mesh> HexPrism(float cornerRadius, float height);
std::shared_ptr<Mesh> Plane(float size, int cells);
std::shared_ptr<Mesh> Ramp(const Vector3& size);
std::shared_ptr<Mesh> Arc(float innerRadius, float outerRadius, float height, float fromDeg, float toDeg,
                          int segments = 16);
// A flat quad on x/y facing −z (towards a camera looking along +z), 1 × 1.
std::shared_ptr<Mesh> Quad();

}  // namespace meshes
}  // namespace tp
