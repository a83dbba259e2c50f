/*
 * Checks the built-in meshes both as made directly by name and as fetched through a context's
 * resources. The first test runs a table of shapes with expected bounds, comparing each triangle's
 * winding with its vertex normals and, for convex shapes, with a point inside. The second looks
 * names up in a live context, where a repeated lookup must give the same pointer.
 */
#include <gtest/gtest.h>

#include "platform/engine/meshes.h"
#include "test_support.h"

using namespace tp;

namespace {

// The documented sizes: physics builds its colliders from these meshes.
TEST(BuiltinMeshes, BoundsWindingAndNormalsAreAsDocumented) {
  struct Case {
    const char* name;
    Vector3 min, max;
    // False skips the centre test: Plane is flat, so its centre lies in every triangle's plane and
    // the dot product would be 0.
    bool convex;
  } cases[] = {
      {"Box", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"Sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"SphereLow", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"Capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, true},
      {"Cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, true},
      {"HexPrism", {-0.5f, -0.5f, -0.4330127f}, {0.5f, 0.5f, 0.4330127f}, true},
      {"Plane", {-5, 0, -5}, {5, 0, 5}, false},
      {"Ramp", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"Arc", {-0.70710678f, -0.5f, 0.35355339f}, {0.70710678f, 0.5f, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = meshes::MakeBuiltin(c.name);
    ASSERT_TRUE(m);
    Bounds b = m->bounds();
    EXPECT_LT(glm::distance(b.min(), c.min), 1e-4f);
    EXPECT_LT(glm::distance(b.max(), c.max), 1e-4f);
    ASSERT_EQ(m->subMeshCount(), 1);
    const auto& t = m->GetTriangles(0);
    // The loop below reads indices in threes, so a leftover one or two would run past the end.
    ASSERT_EQ(t.size() % 3, 0u);
    ASSERT_GT(t.size(), 0u);
    EXPECT_EQ(m->normals.size(), m->vertices.size());
    EXPECT_EQ(m->uv.size(), m->vertices.size());
    Vector3 centre(0);  // a point inside: the mean of the vertices
    for (auto& v : m->vertices) centre += v / float(m->vertices.size());
    for (size_t i = 0; i < t.size(); i += 3) {
      Vector3 a = m->vertices[t[i]], bb = m->vertices[t[i + 1]], cc = m->vertices[t[i + 2]];
      // Corners (0,0,0), (0,1,0), (1,0,0) give (0,0,-1), facing a viewer at −z who sees them
      // clockwise. The length is twice the area, so zero means a collapsed triangle.
      Vector3 face = glm::cross(bb - a, cc - a);
      ASSERT_GT(glm::length(face), 0) << "no degenerate triangles";
      // Clockwise seen from outside: the face normal agrees with the vertex normals…
      Vector3 n = m->normals[t[i]] + m->normals[t[i + 1]] + m->normals[t[i + 2]];
      ASSERT_GT(glm::dot(face, n), 0) << "triangle " << i / 3;
      // …and, for the closed convex shapes, points away from the centre.
      if (c.convex) {
        ASSERT_GT(glm::dot(face, (a + bb + cc) / 3.f - centre), 0) << "triangle " << i / 3;
      }
    }
  }
  EXPECT_FALSE(meshes::MakeBuiltin("Teapot"));
}

TEST(BuiltinMeshes, TheLoaderMakesThemByName) {
  // Declared first so it is destroyed last, after the context that has its data path inside it.
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("meshes", dir.path() / "data"));
  ContextScope s(ctx);
  Mesh* box = ctx.resources().Get<Mesh>("Box");
  ASSERT_NE(box, nullptr);
  // Six faces of four corners: a corner shared between faces could not hold a separate normal for
  // each.
  EXPECT_EQ(box->vertices.size(), 24u);
  EXPECT_EQ(ctx.resources().Get<Mesh>("Box"), box);  // made once per client
  EXPECT_EQ(ctx.resources().Get<Mesh>("Nope"), nullptr);
}

}  // namespace
