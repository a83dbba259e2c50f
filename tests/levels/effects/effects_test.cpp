/*
 * Checks two level effects by building small scenes by hand, stepping a real Context and looking
 * at the world again: a mesh that breaks into one object per triangle, and a shadow object laid on
 * the ground below a moving one. Pieces are found by name, since nothing hands them back to the
 * caller. Each test gets its own Context with a temporary data directory.
 */
#include <gtest/gtest.h>

#include <set>

#include "levels/effects.h"
#include "platform/physics/physics.h"
#include "test_support.h"

using namespace tp;

namespace {

struct Effects : ::testing::Test {
  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  // Declared after ctx so that it is destroyed first: the scope refers to the Context.
  std::unique_ptr<ContextScope> scope;
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("fx", dir.path() / "data"));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  // Searches the world afresh on each call and skips destroyed objects. The raw pointers hold
  // until those pieces are destroyed, so a test that steps on must ask again or keep a Ref.
  std::vector<GameObject*> Pieces() {
    std::vector<GameObject*> out;
    for (auto& o : ctx->world.objects())
      if (!o->IsDestroyed() && o->name.rfind("Triangle ", 0) == 0) out.push_back(o.get());
    return out;
  }
};

TEST_F(Effects, AShatteredMeshFliesApartInPiecesOfEveryMaterial) {
  auto mesh = std::make_shared<Mesh>();
  mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  mesh->normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  mesh->uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // One triangle per submesh, so two materials must give two pieces.
  mesh->SetTriangles({0, 2, 1}, 0);
  mesh->SetTriangles({1, 2, 3}, 1);
  Material red, blue;
  red.name = "red";
  blue.name = "blue";
  GameObject* go = ctx->world.CreateObject("Crate");
  go->transform()->SetPosition({0, 2, 0});
  go->AddComponent<MeshFilter>()->mesh = mesh.get();
  auto* renderer = go->AddComponent<MeshRenderer>();
  renderer->sharedMaterials = {&red, &blue};
  auto* box = go->AddComponent<BoxCollider>();
  // A Ref turns false once its object is gone, which a raw pointer could not show.
  Ref<GameObject> crate(go);
  go->AddComponent<TriangleExplosion>()->Break();
  EXPECT_TRUE(Pieces().empty());  // the split waits a frame
  ctx->Step(1.0 / 30);
  auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  std::set<std::string> mats;
  for (GameObject* p : pieces) {
    mats.insert(p->GetComponent<MeshRenderer>()->sharedMaterial()->name);
    // Both windings of the one triangle, so a tumbling piece is drawn from either side.
    EXPECT_EQ(p->GetComponent<MeshFilter>()->mesh->GetTriangles(0), (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_NE(p->GetComponent<Rigidbody>(), nullptr);
    EXPECT_NE(p->GetComponent<BoxCollider>(), nullptr);
  }
  EXPECT_EQ(mats, (std::set<std::string>{"red", "blue"}));
  EXPECT_FALSE(box->enabled);
  EXPECT_FALSE(renderer->enabled);
  Ref<GameObject> piece(pieces[0]);
  Vector3 start = piece->transform()->position();
  tp::testing::Run(*ctx, 10);
  EXPECT_GT(glm::distance(piece->transform()->position(), start), 0.1f);  // pushed away
  tp::testing::Run(*ctx, 30);
  EXPECT_FALSE(crate);  // removed a second after it shattered
  tp::testing::Run(*ctx, 30 * 10);
  EXPECT_TRUE(Pieces().empty());  // gone within 5 to 10 seconds
}

TEST_F(Effects, BlobShadowFollowsTheGroundUnderAMovingObject) {
  GameObject* ground = ctx->world.CreateObject("Ground");
  ground->AddComponent<BoxCollider>()->size = {20, 1, 20};
  ground->transform()->SetPosition({0, -0.5f, 0});
  // The tilt gives the last check its force: a shadow left upright would score cos 10 = 0.985,
  // below 0.99.
  ground->transform()->SetRotation(math::Euler(10, 0, 0));
  GameObject* pod = ctx->world.CreateObject("Pod");
  pod->transform()->SetPosition({0, 3, 0});
  GameObject* shadow = ctx->world.CreateObject("Shadow");
  auto* blob = pod->AddComponent<BlobShadowScript>();
  blob->_parent = shadow->transform();
  blob->isVerticalMoving = true;
  tp::testing::Run(*ctx, 2);
  Vector3 p = shadow->transform()->position();
  EXPECT_NEAR(p.x, 0, 1e-3);
  EXPECT_LT(std::fabs(p.y), 0.2f);
  EXPECT_GT(glm::dot(shadow->transform()->up(), ground->transform()->up()), 0.99f);
  pod->transform()->SetPosition({100, 3, 0});  // nothing below
  tp::testing::Run(*ctx, 1);
  EXPECT_NEAR(shadow->transform()->position().y, 1000, 1e-3);
}

}  // namespace
