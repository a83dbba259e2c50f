// The pods' looks and the cosmetics catalogues, against the game's own assets.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "levels/kentity.h"
#include "game/types.h"
#include "platform/engine/engine.h"
#include "player/looks/emoji_pop.h"
#include "player/looks/pod_appearance.h"
#include "player/looks/skin_looks.h"
#include "profile/catalogues.h"
#include "game/character_packs.h"
#include "test_support.h"

namespace tp {
namespace {

// Fixture for the looks tests. Each test makes its own clients as locals, so they are destroyed
// before dir_, which belongs to the fixture and outlasts the test body.
class LooksTest : public ::testing::Test {
 protected:
  // Builds a whole client on the game's assets. The name goes into its options, which is how one
  // test can hold two clients, "a" and "b", over the same temporary directory.
  std::unique_ptr<Context> NewClient(const std::string& name = "looks") {
    auto ctx = std::make_unique<Context>(tp::testing::Options(name, dir_.path(), TP_ASSETS_DIR));
    return ctx;
  }
  tp::testing::TempDir dir_;
};

TEST_F(LooksTest, CharacterCatalogueListsEverySkinWithModelIconAndCost) {
  auto ctx = NewClient();
  // Declared after the client, so it is destroyed first and never outlives the context it refers
  // to.
  ContextScope scope(*ctx);
  auto* packs = ctx->resources().Load<CharacterPacks>("CharacterPacks");
  ASSERT_NE(packs, nullptr);
  ASSERT_EQ(packs->Count(), kRegularSkinCount + kEpicSkinCount);
  // The catalogue is a set of parallel arrays read with one index below. Their sizes are asserted,
  // not just expected, because a shorter array would be read past its end.
  ASSERT_EQ(packs->characterSprites.size(), packs->characterModels.size());
  ASSERT_EQ(packs->cost.size(), packs->characterModels.size());
  ASSERT_EQ(packs->characterNames.size(), packs->characterModels.size());
  const std::set<int> starters = {0, 1, 2, 18, 19, 20};
  for (int i = 0; i < packs->Count(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(packs->characterModels[size_t(i)]);
    EXPECT_EQ(packs->characterModels[size_t(i)]->name, fmt::format("Skin_{:03d}", i));
    Sprite* icon = packs->characterSprites[size_t(i)];
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixelWidth, 128);
    EXPECT_EQ(icon->pixelHeight, 128);
    // The epic check comes first, then the starters. Below kFirstEpicSkin, skin 2 is a starter and
    // costs 0, while skin 3 costs 500; from kFirstEpicSkin on the price is 50 whatever the set
    // says.
    int expected = i >= kFirstEpicSkin ? 50 : (starters.count(i) ? 0 : 500);
    EXPECT_EQ(packs->cost[size_t(i)], expected);
  }
}

TEST_F(LooksTest, DanceAndEmojiCataloguesHaveTheirLengthsIconsAndCosts) {
  auto ctx = NewClient();
  ContextScope scope(*ctx);
  struct Case {
    const char* path;
    int count;
  };
  // Both catalogues have the same type and differ only in path and length, so one loop body checks
  // the two.
  for (const Case& c : {Case{"DanceModel", kRegularDanceCount}, Case{"TauntModel", kEpicDanceCount}}) {
    SCOPED_TRACE(c.path);
    auto* m = ctx->resources().Load<DanceModel>(c.path);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Count(), c.count);
    // cost is indexed with j from danceSprite in the loop, so the lengths have to agree before it
    // starts.
    ASSERT_EQ(m->cost.size(), m->danceSprite.size());
    for (size_t j = 0; j < m->danceSprite.size(); ++j) {
      ASSERT_NE(m->danceSprite[j], nullptr) << j;
      EXPECT_GE(m->cost[j], 0);
    }
  }
  // The first dance is everyone's from the start.
  EXPECT_EQ(ctx->resources().Load<DanceModel>("DanceModel")->cost[0], 0);

  auto* e = ctx->resources().Load<EmojiModel>("EmojiModel");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Count(), kEmojiCount);
  ASSERT_EQ(e->emojiModel.size(), e->emojiSprite.size());
  ASSERT_EQ(e->cost.size(), e->emojiSprite.size());
  // j serves as array index and as Emoji value at once: the arrays must be in enum order, or the
  // names compared below would not match.
  for (int j = 0; j < kEmojiCount; ++j) {
    SCOPED_TRACE(EmojiName(Emoji(j)));
    Sprite* s = e->emojiSprite[size_t(j)];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, std::string("emoji/") + EmojiName(Emoji(j)));
    EXPECT_EQ(s->pixelWidth, 128);
    ASSERT_TRUE(e->emojiModel[size_t(j)]);
    EXPECT_EQ(e->emojiModel[size_t(j)]->name, std::string("Emoji_") + EmojiName(Emoji(j)));
    EXPECT_EQ(e->cost[size_t(j)], j < 4 ? 0 : 150);  // the four starter emojis are free
  }
}

TEST_F(LooksTest, EverySkinTemplateBuildsItsLookOnTheRigBones) {
  auto ctx = NewClient();
  ContextScope scope(*ctx);
  auto* packs = ctx->resources().Load<CharacterPacks>("CharacterPacks");
  ASSERT_NE(packs, nullptr);
  GameObject* participant = ctx->world.CreateObject("Participant");
  for (int i = 0; i < packs->Count(); ++i) {
    SCOPED_TRACE(i);
    // No frame is run between this call and the checks, so the look has to be built by the time
    // Instantiate returns.
    GameObject* model = ctx->world.Instantiate(packs->characterModels[size_t(i)].get(), participant->transform());
    auto* look = model->GetComponent<PodAppearance>();
    ASSERT_NE(look, nullptr);
    EXPECT_TRUE(look->isBuilt());
    EXPECT_EQ(look->skin, i);
    bool epic = i >= kFirstEpicSkin;
    EXPECT_EQ(look->CurrentLook().epic, epic);
    // The parts sit on the bones the animator moves.
    GameObject* body = look->FindPart("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->transform()->parent(), look->Bone("Spine"));
    ASSERT_NE(look->FindPart("LeftMitt"), nullptr);
    EXPECT_EQ(look->FindPart("LeftMitt")->transform()->parent(), look->Bone("LeftHand"));
    EXPECT_EQ(look->FindPart("RightBoot")->transform()->parent(), look->Bone("RightFoot"));
    // A hat is optional, so its bone is checked only when there is one. The mitts, boots and body
    // are expected on every skin.
    if (GameObject* hat = look->FindPart("Hat")) {
      EXPECT_EQ(hat->transform()->parent(), look->Bone("Head"));
    }
    for (const auto& p : look->parts()) {
      ASSERT_TRUE(p);
      // Parts without a MeshRenderer are passed over. One that has a renderer must also have a
      // MeshFilter, which is dereferenced here without a check.
      if (auto* r = p->GetComponent<MeshRenderer>()) {
        EXPECT_NE(r->sharedMaterial(), nullptr) << p->name;
        EXPECT_NE(p->GetComponent<MeshFilter>()->mesh, nullptr) << p->name;
      }
    }
    // The grabbable body is the hips of the model's own skeleton.
    auto* pickup = model->GetComponent<KPickup>();
    ASSERT_NE(pickup, nullptr);
    EXPECT_EQ(pickup->hips.get(), look->Bone("Hips"));
    // Epic skins stand on the knight rig, with its extra bones, and are plainly special.
    EXPECT_EQ(look->Bone("Plume") != nullptr, epic);
    // Comparing presence with epic tests both directions: an epic skin must have the part and a
    // regular one must not.
    EXPECT_EQ(look->FindPart("EpicTrim") != nullptr, epic);
    EXPECT_EQ(look->FindPart("EpicSparkle") != nullptr, epic);
    if (epic) {
      PodHat h = look->CurrentLook().hat;
      EXPECT_TRUE(h == PodHat::Crown || h == PodHat::Helmet || h == PodHat::Halo || h == PodHat::Horns);
      // The two rigs are told apart by head height in world units: above 1.2 for epic skins, below
      // 1.1 for regular ones. A head between the two fails either way.
      EXPECT_GT(look->Bone("Head")->position().y, 1.2f);
    } else {
      EXPECT_LT(look->Bone("Head")->position().y, 1.1f);
    }
    ctx->world.Destroy(model);
    // Runs a frame after each fiftieth model, at i = 49, 99, 149 and so on, so the loop does not
    // pay for a frame per skin.
    if (i % 50 == 49) tp::testing::Run(*ctx, 1);
  }
}

TEST_F(LooksTest, RegularSkinsAllLookDifferent) {
  auto ctx = NewClient();
  ContextScope scope(*ctx);
  auto* looks = ctx->resources().Load<SkinLooks>("Looks/SkinLooks");
  ASSERT_NE(looks, nullptr);
  ASSERT_EQ(looks->Count(), kRegularSkinCount + kEpicSkinCount);
  // A skin's identity is its body colour, pattern, face, hat and accessory. Two skins may share a
  // colour as long as one of the other four differs.
  std::set<std::tuple<int, int, int, int, int, int, int>> seen;
  // Rounds a 0 to 1 channel to the nearest of 256 steps: 0.5 gives int(127.5 + 0.5) = 128. Colours
  // closer than a step can then count as equal, as they would to the eye.
  auto byte = [](float v) { return int(v * 255 + 0.5f); };
  for (int i = 0; i < kRegularSkinCount; ++i) {
    const PodLook& l = looks->looks[size_t(i)];
    EXPECT_FALSE(l.epic) << i;
    auto key = std::make_tuple(byte(l.bodyColor.r), byte(l.bodyColor.g), byte(l.bodyColor.b), int(l.pattern),
                               int(l.face), int(l.hat), int(l.accessory));
    // insert reports false in second when the key was already there, which is how a repeat is
    // found without comparing each pair.
    EXPECT_TRUE(seen.insert(key).second) << "skin " << i << " repeats an earlier look";
  }
  // Epic skins are checked only for their flag; they take no part in the uniqueness rule.
  for (int i = kFirstEpicSkin; i < looks->Count(); ++i) EXPECT_TRUE(looks->looks[size_t(i)].epic) << i;
}

TEST_F(LooksTest, TheSameSkinBuildsTheSameLookOnEveryClient) {
  // Turns a built model into one line of text per part: name, position and colour. The scope is
  // entered inside the lambda because the calls alternate between two clients, and each must load
  // and instantiate in its own.
  auto build = [&](Context& ctx, int skin) {
    ContextScope scope(ctx);
    auto* packs = ctx.resources().Load<CharacterPacks>("CharacterPacks");
    GameObject* model = ctx.world.Instantiate(packs->characterModels[size_t(skin)].get());
    std::vector<std::string> out;
    for (const auto& p : model->GetComponent<PodAppearance>()->parts()) {
      Vector3 pos = p->transform()->position();
      // A part with no MeshRenderer has no material to read, so it gets a fixed zero colour and
      // still counts by name and position.
      Color c = p->GetComponent<MeshRenderer>() ? p->GetComponent<MeshRenderer>()->sharedMaterial()->baseColor
                                               : Color(0, 0, 0, 0);
      // Positions are compared to four decimals and colours to three, so smaller float differences
      // do not fail the test. The order of the parts does matter, since the lists are compared
      // entry by entry.
      out.push_back(fmt::format("{} {:.4f} {:.4f} {:.4f} {:.3f} {:.3f} {:.3f}", p->name, pos.x, pos.y, pos.z, c.r, c.g,
                                c.b));
    }
    return out;
  };
  auto a = NewClient("a");
  auto b = NewClient("b");
  for (int skin : {0, 57, 262, 263, 292}) {
    SCOPED_TRACE(skin);
    auto la = build(*a, skin);
    // Two empty lists would be equal, so the comparison means nothing unless there are parts.
    EXPECT_FALSE(la.empty());
    EXPECT_EQ(la, build(*b, skin));
  }
}

TEST_F(LooksTest, PodWithoutSkeletonMakesItsOwnAndUnknownSkinUsesItsInlineLook) {
  auto ctx = NewClient();
  ContextScope scope(*ctx);
  GameObject* go = ctx->world.CreateObject("Bare");
  auto* looks = ctx->resources().Load<SkinLooks>("Looks/SkinLooks");
  // A skin number past the list must not read outside it: the inline look is used.
  go->SetActive(false);
  // Added while the object is switched off, so the list, skin number and inline look are all in
  // place when activation builds the pod.
  auto* pod = go->AddComponent<PodAppearance>();
  pod->looks = looks;
  pod->skin = 9999;
  pod->look.hat = PodHat::TopHat;
  pod->look.face = PodFace::Big;
  go->SetActive(true);
  ASSERT_TRUE(pod->isBuilt());
  EXPECT_EQ(pod->CurrentLook().hat, PodHat::TopHat);
  // The object was created bare, so these bones can only come from the pod itself.
  ASSERT_NE(pod->Bone("Hips"), nullptr);
  ASSERT_NE(pod->Bone("LeftFoot"), nullptr);
  EXPECT_NEAR(pod->Bone("Head")->position().y, 1.0f, 1e-4);
  ASSERT_NE(pod->FindPart("Hat"), nullptr);
  EXPECT_EQ(pod->FindPart("Hat")->transform()->parent(), pod->Bone("Head"));
  EXPECT_NE(pod->FindPart("PupilL"), nullptr);
  // Building again adds nothing.
  size_t n = pod->parts().size();
  // An explicit second call on a built pod must leave the parts as they are; a rebuild that
  // appended would raise the count above n.
  pod->Build();
  EXPECT_EQ(pod->parts().size(), n);
}

TEST_F(LooksTest, PartsFollowTheBoneTheyHangOn) {
  auto ctx = NewClient();
  ContextScope scope(*ctx);
  auto* packs = ctx->resources().Load<CharacterPacks>("CharacterPacks");
  GameObject* model = ctx->world.Instantiate(packs->characterModels[5].get());
  auto* pod = model->GetComponent<PodAppearance>();
  Transform* head = pod->Bone("Head");
  GameObject* eye = pod->FindPart("EyeL");
  // Faces are made of differently named parts, so the first of three names that exists stands for
  // the face.
  if (!eye) eye = pod->FindPart("Eye");
  if (!eye) eye = pod->FindPart("LensL");
  ASSERT_NE(eye, nullptr);
  // Both positions are read without running a frame, so the difference comes from the bone's
  // transform alone and not from an animation.
  Vector3 before = eye->transform()->position();
  EXPECT_GT(before.z, 0.25f);  // the face looks forward (+z)
  head->SetLocalEulerAngles({30, 0, 0});  // a nod, as a clip would
  Vector3 after = eye->transform()->position();
  // A point 0.25 from the axis of a 30 degree turn moves 2 x 0.25 x sin 15, about 0.13, well over
  // the 0.02 asked for.
  EXPECT_GT(glm::length(after - before), 0.02f);
}

TEST_F(LooksTest, EmojiEffectPopsUpAndSettles) {
  auto ctx = NewClient();
  ContextScope scope(*ctx);
  auto* e = ctx->resources().Load<EmojiModel>("EmojiModel");
  ASSERT_NE(e, nullptr);
  GameObject* container = ctx->world.CreateObject("Container");
  GameObject* fx = ctx->world.Instantiate(e->emojiModel[size_t(Emoji::Heart)].get(), container->transform());
  fx->SetActive(false);
  // A scale with z = 0 on the root. The pop has to act on the face child only, which is checked
  // again at the end.
  fx->transform()->SetLocalScale({100, 100, 0});
  auto* pop = fx->GetComponent<EmojiPop>();
  ASSERT_NE(pop, nullptr);
  ASSERT_TRUE(pop->face);
  auto* img = pop->face->GetComponent<Image>();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->sprite, e->emojiSprite[size_t(Emoji::Heart)]);
  ASSERT_NE(fx->GetComponent<ParticleSystem>(), nullptr);

  fx->SetActive(true);
  // Read straight after activation with no frame run, so the face must start from zero at once and
  // not flash at full size.
  EXPECT_NEAR(pop->face->localScale().x, 0.f, 1e-4);
  float peak = 0;
  for (int f = 0; f < 12; ++f) {
    tp::testing::Run(*ctx, 1);
    // The overshoot may fall on any of the 12 frames, so the largest scale seen is kept; the
    // settled size is read after the loop.
    peak = std::max(peak, pop->face->localScale().x);
  }
  EXPECT_GT(peak, 1.05f);                                  // springs past its size
  // The tolerance includes pop->bob, so a face that still sways by that amount counts as settled.
  EXPECT_NEAR(pop->face->localScale().x, 1.f, pop->bob + 1e-3);  // and settles
  EXPECT_EQ(fx->transform()->localScale(), Vector3(100, 100, 0));  // the shower's scale is left alone
  // Shown again: it pops again from nothing.
  fx->SetActive(false);
  fx->SetActive(true);
  EXPECT_NEAR(pop->face->localScale().x, 0.f, 1e-4);
}

}  // namespace
}  // namespace tp
