// The end of a match (the winner and loser scenes) and the way into one from
// the menu (PLAY OFFLINE straight into the first level).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/audio_manager.h"
#include "framework/loading_screen_manager.h"
#include "levels/kentity.h"
#include "match/connection_manager.h"
#include "game/global_info.h"
#include "match/winner_manager.h"
#include "platform/animation/animator.h"
#include "platform/net/room_client.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;
namespace fs = std::filesystem;

namespace {

// Opens an end scene with the match's winnings as the round rewards left them.
WinnerManager* OpenEndScene(Context& ctx, const std::string& scene, std::vector<int> coins, std::vector<int> xp) {
  // The winnings are stored before the scene loads, because the manager totals them as it starts.
  // Call this with ctx current. The result is null if the scene brought no manager, so callers
  // assert it.
  tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
  g->roundCoinWinnings = std::move(coins);
  g->roundEXPWinnings = std::move(xp);
  ctx.scenes().LoadScene(scene);
  tp::testing::Run(ctx, 2);
  return WinnerManager::Instance();
}

// The marker makes a text that was never wired up fail differently from one that is merely empty.
std::string Shown(const Ref<Text>& t) { return t ? t->text : std::string("<missing>"); }

// Gives an empty string while the manager, its source or the clip is absent, so it can be called
// before any music plays.
std::string BgmClip() {
  AudioManager* a = AudioManager::Instance();
  if (!a || !a->bgmAudioSource || !a->bgmAudioSource->clip) return "";
  return a->bgmAudioSource->clip->name;
}

TEST(WinnerScene, TotalsTheMatchAndTheDoublingPaysItAgain) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("winner", dir.path() / "data"));
  ContextScope s(ctx);
  GamePlayer* p = GamePlayer::Instance();
  p->coins = 10;
  p->EXP = 5;
  p->trophies = 3;
  WinnerManager* w = OpenEndScene(ctx, "Winner", {15, 20, 50}, {15, 20, 50});
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->roundCoinWinningsText.size(), 3u);
  // 15 + 20 + 50 = 85.
  EXPECT_EQ(w->totalWinnings, 85);
  EXPECT_EQ(Shown(w->roundCoinWinningsText[2]), "85");
  EXPECT_EQ(Shown(w->roundEXPWinningsText), "85XP");
  ASSERT_TRUE(w->offerWinnerButton);
  EXPECT_TRUE(w->offerWinnerButton->activeSelf());

  // Calls the method by its name on the object, not through the C++ type, so a name that cannot be
  // resolved shows up as an error here.
  std::string error;
  ASSERT_TRUE(InvokeOnObject(w->gameObject(), "DoubleRewards", {}, &error)) << error;
  EXPECT_FALSE(w->offerWinnerButton->activeSelf()) << "the offer goes while the advertisement runs";
  // The reward comes some frames after the press. The coins are still 10 until then, since opening
  // the scene pays nothing into the profile.
  ASSERT_TRUE(tp::testing::RunUntil(ctx, [&] { return p->coins != 10; }, 3));
  // The doubling adds the total once more: 10 + 85 coins and 5 + 85 experience, with one more
  // trophy. The texts show twice the total, 170, not the player's new balance.
  EXPECT_EQ(p->coins, 95);
  EXPECT_EQ(p->EXP, 90);
  EXPECT_EQ(p->trophies, 4);
  EXPECT_EQ(Shown(w->roundCoinWinningsText[2]), "170");
  EXPECT_EQ(Shown(w->roundEXPWinningsText), "170XP");
  EXPECT_EQ(Shown(w->crownWinningsText), "2");
  EXPECT_FALSE(w->offerWinnerButton->activeSelf());
  ASSERT_TRUE(w->coinWinnerParticles);
  EXPECT_TRUE(w->coinWinnerParticles->activeSelf());
  // Paid into the save file, not only into memory.
  p->coins = 0;
  // Memory was just set to zero, so 95 can only come from what was saved.
  p->LoadPlayer();
  EXPECT_EQ(p->coins, 95);
  EXPECT_EQ(p->trophies, 4);

  // The free coins, the store page (only recorded, never run) and the way out.
  ASSERT_TRUE(InvokeOnObject(w->gameObject(), "ClaimFreeWinnerCoins", {}, &error)) << error;
  // The free coins add 100 to the 95 already there.
  ASSERT_TRUE(tp::testing::RunUntil(ctx, [&] { return p->coins == 195; }, 3));
  ASSERT_TRUE(InvokeOnObject(w->gameObject(), "Rate", {}, &error)) << error;
  const auto& opened = ctx.Get<ExternalAddressRequests>().opened;
  // The page is requested exactly once, with the address set on the manager.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], w->storeAddress);
  EXPECT_FALSE(opened[0].empty());
  ASSERT_TRUE(InvokeOnObject(w->gameObject(), "Exit", {}, &error)) << error;
  EXPECT_TRUE(tp::testing::RunUntil(ctx, [&] { return ctx.scenes().GetActiveScene()->name == "Menu"; }, 6));
}

// Pressed as a player presses it: the offer hides itself while the button's
// press animation still runs, and the pointer then leaves the hidden button.
TEST(WinnerScene, TheLoserScenesDoubleRewardsButtonHidesWithoutErrors) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("loser", dir.path() / "data"));
  ContextScope s(ctx);
  WinnerManager* w = OpenEndScene(ctx, "Loser", {5, 0, 0}, {5, 0, 0});
  ASSERT_NE(w, nullptr);
  // The button is a child of the offer, so hiding the offer also deactivates the button in the
  // middle of its animation.
  Transform* button = w->offerWinnerButton ? w->offerWinnerButton->transform()->Find("DoubleRewards") : nullptr;
  ASSERT_NE(button, nullptr);
  GameObject* b = button->gameObject();
  // One frame runs after each event, so the press animation is under way when the click hides the
  // offer.
  for (PointerEventKind k : {PointerEventKind::Enter, PointerEventKind::Down, PointerEventKind::Up, PointerEventKind::Click}) {
    SendPointerEvent(b, k);
    tp::testing::Run(ctx, 1);
  }
  tp::testing::Run(ctx, 10);
  EXPECT_FALSE(w->offerWinnerButton->activeSelf());
  // Sent to a button that is already inactive, where an animation started as a coroutine would log
  // the error looked for below.
  SendPointerEvent(b, PointerEventKind::Exit);
  tp::testing::Run(ctx, 10);
  EXPECT_FALSE(ctx.log.Contains("Coroutine couldn't be started", LogLevel::Error));
  // Shown again (a failed advertisement), the button is at its own size.
  w->FailDoubleRewards();
  // The press animation was cut short by the hiding, so its scale must not be left part way.
  EXPECT_EQ(button->localScale(), Vector3(1, 1, 1));
}

TEST(WinnerScene, AFailedAdvertisementGivesTheOfferBack) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("winner-fail", dir.path() / "data"));
  ContextScope s(ctx);
  WinnerManager* w = OpenEndScene(ctx, "Winner", {15, 20, 50}, {15, 20, 50});
  ASSERT_NE(w, nullptr);
  // Reports the failure directly, without running an advertisement. The notice appears, the offer
  // stays and the total is not doubled.
  w->FailDoubleRewards();
  EXPECT_TRUE(w->noAdAvailable->activeSelf());
  EXPECT_TRUE(w->offerWinnerButton->activeSelf());
  EXPECT_EQ(Shown(w->roundCoinWinningsText[2]), "85");
}

// One edition and end scene, with the three buttons expected to be visible there.
struct EditionCase {
  const char* scene;
  bool mobile;
  Website website;
  bool rate, googlePlay, offer;
};

TEST(EndScenes, ButtonsFollowTheEdition) {
  // On a phone the rate button belongs to the winner scene only, while the offer appears in both.
  // On the web the website decides between the store button and the offer.
  const EditionCase cases[] = {
      {"Winner", true, Website::Vexla, true, false, true},
      {"Loser", true, Website::Vexla, false, false, true},
      {"Winner", false, Website::Vexla, false, true, false},
      {"Winner", false, Website::Zappix, false, false, true},
  };
  for (const EditionCase& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.mobile ? " phone" : " web ") + std::to_string(int(c.website)));
    tp::testing::TempDir dir;
    Context ctx(tp::testing::Options("edition", dir.path() / "data"));
    ContextScope s(ctx);
    tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
    // Set before the scene is opened, as the buttons are switched while it starts.
    g->isMobile = c.mobile;
    g->website = c.website;
    WinnerManager* w = OpenEndScene(ctx, c.scene, {0, 0, 0}, {0, 0, 0});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->rateButton && w->GooglePlayButton && w->offerWinnerButton);
    EXPECT_EQ(w->rateButton->activeSelf(), c.rate);
    EXPECT_EQ(w->GooglePlayButton->activeSelf(), c.googlePlay);
    EXPECT_EQ(w->offerWinnerButton->activeSelf(), c.offer);
  }
}

// One way a match can end, with the pose, head parts, rig and music expected for it.
struct CharacterCase {
  const char* scene;
  int skin;
  bool dancing;   // and crowned
  bool headPartsShown;
  const char* rig;
  const char* music;
};

TEST(EndScenes, ShowTheCharacterAsTheMatchEnded) {
  // The first and third cases share a skin, so only the result differs; the first two share the
  // result and differ in skin and rig.
  const CharacterCase cases[] = {
      {"Winner", 0, true, false, "Pod", "Marimba LONG WIN"},
      {"Winner", 263, true, true, "Knight", "Marimba LONG WIN"},
      {"Loser", 0, false, true, "Pod", "Scores LOOP A LONG"},
  };
  for (const CharacterCase& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " skin " + std::to_string(c.skin));
    tp::testing::TempDir dir;
    Context ctx(tp::testing::Options("end", dir.path() / "data"));
    ContextScope s(ctx);
    GamePlayer* p = GamePlayer::Instance();
    // Skin and dance have to be in the profile before the scene opens, since the display copy is
    // built from them then.
    p->currentSkin = c.skin;
    p->chosenDance = 19;
    WinnerManager* w = OpenEndScene(ctx, c.scene, {15, 20, 50}, {15, 20, 50});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->playerLose, !c.dancing);
    GameObject* model = w->character();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->transform()->parent(), w->transform());
    EXPECT_EQ(model->GetComponent<KPickup>(), nullptr) << "a display copy cannot be grabbed";
    Animator* anim = model->GetComponent<Animator>();
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(anim->avatar, nullptr);
    EXPECT_EQ(anim->avatar->name, c.rig);
    EXPECT_EQ(anim->GetBool("Dancing"), c.dancing);
    // The dance is passed as a fraction: 19 / 38 = 0.5. A loser does not dance and keeps 0.
    EXPECT_FLOAT_EQ(anim->GetFloat("DanceNumber"), c.dancing ? 19.f / 38.f : 0.f);

    Transform* head = anim->GetBoneTransform(HumanBodyBones::Head);
    ASSERT_NE(head, nullptr);
    int parts = 0, faceParts = 0;
    for (int i = 0; i < head->childCount(); ++i) {
      GameObject* part = head->GetChild(i)->gameObject();
      // The crown hangs on the same bone, but it is not part of the skin and would upset both
      // counts.
      if (part == w->crown()) continue;
      ++parts;
      bool face = WinnerManager::KeepsOnHead(part->name);
      faceParts += face;
      // Under the crown the face stays; what the head wears goes.
      EXPECT_EQ(part->activeSelf(), c.headPartsShown || face) << part->name;
    }
    EXPECT_GT(parts, 0) << "the skin has parts on its head";
    // Converted to a string first, because comparing two char pointers would compare addresses.
    if (c.rig == std::string("Pod")) {
      EXPECT_GT(faceParts, 0) << "a regular pod wears its face on its head";
    }
    if (c.dancing) {
      ASSERT_NE(w->crown(), nullptr);
      EXPECT_EQ(w->crown()->transform()->parent(), head);
      // The crown's offset is measured in world space from the head bone: 0.72 up and 0.05 towards
      // negative x.
      Vector3 offset = w->crown()->transform()->position() - head->position();
      EXPECT_NEAR(offset.y, 0.72f, 1e-3f);
      EXPECT_NEAR(offset.x, -0.05f, 1e-3f);
    } else {
      EXPECT_EQ(w->crown(), nullptr);
      EXPECT_EQ(ctx.world.Find("Crown(Clone)"), nullptr);
    }
    // The music starts after a second.
    EXPECT_NE(BgmClip(), c.music);
    // Forty frames at thirty to the second are about 1.3 s, enough to pass the one-second delay;
    // the two frames run so far were not.
    tp::testing::Run(ctx, 40);
    EXPECT_EQ(BgmClip(), c.music);
  }
}

TEST(EndScenes, ASkinTheCatalogueLacksShowsTheFirstOne) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("bad-skin", dir.path() / "data"));
  ContextScope s(ctx);
  // Far outside the catalogue. The index must fall back to 0 and still produce a character.
  GamePlayer::Instance()->currentSkin = 100000;
  WinnerManager* w = OpenEndScene(ctx, "Winner", {0, 0, 0}, {0, 0, 0});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->skinIndex, 0);
  EXPECT_NE(w->character(), nullptr);
}

// A scratch assets folder: the game's own data, with tiny stand-ins for the
// level scenes so that the way from the menu into a match can be followed
// without the real levels.
fs::path TinyLevelsAssets(const tp::testing::TempDir& dir) {
  const fs::path real = fs::path(TP_ASSETS_DIR);
  const fs::path root = dir.path() / "assets";
  fs::create_directories(root / "scenes");
  for (const auto& e : fs::directory_iterator(real))
    if (e.path().filename() != "scenes") fs::create_directory_symlink(e.path(), root / e.path().filename());
  for (const char* s : {"Splash", "Menu", "Winner", "Loser"})
    fs::create_symlink(real / "scenes" / (std::string(s) + ".json"), root / "scenes" / (std::string(s) + ".json"));
  // Builds the JSON list by hand in this order: splash, menu, the seven levels, then the two end
  // scenes.
  std::string build = "[\"Splash\", \"Menu\"";
  for (int l = 0; l <= 6; ++l) {
    std::string name = GameLevelName(GameLevel(l));
    dir.Write("assets/scenes/" + name + ".json", "{\"objects\": [{\"name\": \"TinyLevel " + name + "\"}]}");
    build += ", \"" + name + "\"";
  }
  dir.Write("assets/scenes/build.json", build + ", \"Winner\", \"Loser\"]");
  return root;
}

// Counts matching lines, not occurrences: a line that contains the text twice adds one.
int LinesWith(Context& ctx, const std::string& needle) {
  int n = 0;
  for (const auto& line : ctx.log.Lines()) n += line.text.find(needle) != std::string::npos;
  return n;
}

TEST(MenuOffline, PlayOfflineGoesStraightIntoTheFirstLevelWearingTheProfile) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("offline", dir.path() / "data", TinyLevelsAssets(dir)));
  ContextScope s(ctx);
  GamePlayer* p = GamePlayer::Instance();
  // Starts from the opposite choice, so that finding it true later shows that the button changed
  // it.
  p->offlineMode = false;
  // The profile is filled in before the menu loads and is looked for again in the room's player
  // properties further down.
  p->currentSkin = 5;
  p->chosenEmojis = {1, 2, 3, 4};
  p->playerName = "Tester";
  ctx.scenes().LoadScene("Menu");
  tp::testing::Run(ctx, 3);
  ConnectionManager* cm = ConnectionManager::Instance();
  ASSERT_NE(cm, nullptr);
  const std::string first = GlobalInfo::GlobalInfoData()->roundGameLevel[0];
  EXPECT_EQ(cm->levelString, first);
  EXPECT_FALSE(Context::Current().Get<net::RoomClient>().IsConnected()) << "online play is not chosen and not started";

  // The menu's button, pressed twice: only one start.
  GameObject* play = ctx.world.Find("MenuCanvas/PlayOffline");
  ASSERT_NE(play, nullptr);
  // The second press comes one frame after the first, while the start is still under way.
  for (int i = 0; i < 2; ++i) {
    SendPointerEvent(play, PointerEventKind::Down);
    SendPointerEvent(play, PointerEventKind::Up);
    SendPointerEvent(play, PointerEventKind::Click);
    tp::testing::Run(ctx, 1);
  }
  EXPECT_TRUE(tp::testing::RunUntil(ctx, [&] { return cm->tryConnecting; }, 2));
  ASSERT_TRUE(tp::testing::RunUntil(ctx, [&] { return ctx.scenes().GetActiveScene()->name == first; }, 8));
  EXPECT_NE(ctx.world.Find("TinyLevel " + first), nullptr);
  // One such line is logged for each room entered, so a count of 1 shows that the second press
  // started nothing.
  EXPECT_EQ(LinesWith(ctx, " as actor "), 1);

  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  EXPECT_TRUE(room.OfflineMode());
  EXPECT_TRUE(room.InRoom());
  ASSERT_NE(room.LocalPlayer(), nullptr);
  const net::PropertyTable& props = room.LocalPlayer()->CustomProperties();
  // The default of -1 sets a property that was never sent apart from a real choice.
  EXPECT_EQ(props.GetInt("SkinSelected", -1), 5);
  EXPECT_EQ(props.GetInt("EmojiOneSelected", -1), 1);
  EXPECT_EQ(props.GetInt("EmojiFourSelected", -1), 4);
  EXPECT_EQ(room.NickName(), "Tester");
  // The choice of offline play is saved.
  EXPECT_TRUE(p->offlineMode);
  // Cleared in memory and read back, so true can only have come from the save.
  p->offlineMode = false;
  p->LoadPlayer();
  EXPECT_TRUE(p->offlineMode);
  // The loading screen does not stay over the level.
  LoadingScreenManager* screen = LoadingScreenManager::Instance();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->cg);
  // The level is already active at this point, but the screen may still be fading, so this waits
  // for it to become fully transparent.
  EXPECT_TRUE(tp::testing::RunUntil(ctx, [&] { return screen->cg->alpha == 0; }, 4));
}

TEST(MenuOffline, ASecondMenuStartLeavesTheOldLocalRoomAndStartsAgain) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("again", dir.path() / "data", TinyLevelsAssets(dir)));
  ContextScope s(ctx);
  ctx.scenes().LoadScene("Menu");
  tp::testing::Run(ctx, 3);
  // Calls the start directly, without the button; the button has its own test above.
  ConnectionManager::Instance()->InstantConnect();
  const std::string first = GlobalInfo::GlobalInfoData()->roundGameLevel[0];
  ASSERT_TRUE(tp::testing::RunUntil(ctx, [&] { return ctx.scenes().GetActiveScene()->name == first; }, 8));
  ASSERT_TRUE(Context::Current().Get<net::RoomClient>().InRoom());

  // Back at the menu (from the end of a match), offline play is the saved choice.
  ctx.scenes().LoadScene("Menu");
  tp::testing::Run(ctx, 3);
  // The two differ on purpose: offline mode outlives the match, but the old room must be left or
  // the next start could not enter a new one.
  EXPECT_TRUE(Context::Current().Get<net::RoomClient>().OfflineMode());
  EXPECT_FALSE(Context::Current().Get<net::RoomClient>().InRoom());
  ConnectionManager* cm = ConnectionManager::Instance();
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(Shown(cm->totalPlayers), "Offline Mode");
  cm->InstantConnect();
  // Read again after the second start and not reused from the first, so the test holds even if the
  // rounds have been given another order.
  const std::string next = GlobalInfo::GlobalInfoData()->roundGameLevel[0];
  ASSERT_TRUE(tp::testing::RunUntil(ctx, [&] { return ctx.scenes().GetActiveScene()->name == next; }, 8));
  EXPECT_TRUE(Context::Current().Get<net::RoomClient>().InRoom());
  // One line for each of the two starts, so the second really entered a room and did not carry on
  // in the old one.
  EXPECT_EQ(LinesWith(ctx, " as actor "), 2);
}

}  // namespace
