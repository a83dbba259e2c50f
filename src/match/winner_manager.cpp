/*
 * Builds the scene shown after a match, for a winner or a loser as playerLose says. Start picks
 * the buttons, places the character, and adds up the coins and XP of the rounds. The reward
 * buttons ask AdManager for a rewarded ad, and its callbacks pay into the player's profile and
 * save it. GiveDoubleRewards pays from the totals that Start computed, so it depends on Start
 * having run.
 */
#include "match/winner_manager.h"

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "framework/multi_function.h"
#include "match/character_display.h"
#include "game/global_info.h"
#include "game/types.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(WinnerManager);
TP_REGISTER_METHOD(WinnerManager, DoubleRewards);
TP_REGISTER_METHOD(WinnerManager, ClaimFreeWinnerCoins);
TP_REGISTER_METHOD(WinnerManager, Rate);
TP_REGISTER_METHOD(WinnerManager, Exit);

namespace {

// Scales 0..255 to 0..1, so 210 becomes about 0.82; alpha is fixed at 0.
Color Rgb8(int r, int g, int b) { return Color(float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, 0.f); }

}  // namespace

WinnerManager* WinnerManager::Instance() { return Context::Current().Slot<WinnerManager>().get(); }

// A prefix test: rfind with position 0 can match only at the start. "EyeLeft" is kept, "LeftEye"
// is not, and case matters.
bool WinnerManager::KeepsOnHead(const std::string& partName) {
  static const char* kFace[] = {"Eye", "Pupil", "Glint", "Visor", "Mouth", "Cheek", "Lens", "Bridge"};
  for (const char* f : kFace)
    if (partName.rfind(f, 0) == 0) return true;
  return false;
}

void WinnerManager::Awake() {
  Ref<WinnerManager>& slot = Context::Current().Slot<WinnerManager>();
  if (!slot) slot = this;
}

void WinnerManager::OnDestroy() {
  Ref<WinnerManager>& slot = Context::Current().Slot<WinnerManager>();
  // Only the instance that holds the slot may empty it. Awake leaves an occupied slot alone, so a
  // second copy being destroyed must not unregister the first.
  if (slot.get() == this) slot = Ref<WinnerManager>();
}

void WinnerManager::Start() {
  Context& ctx = Context::Current();
  tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
  // Missing match data counts as mobile.
  const bool mobile = !g || g->isMobile;
  if (mobile) {
    Show(rateButton, !playerLose);
    Show(GooglePlayButton, false);
    Show(offerWinnerButton, true);
  } else {
    Show(rateButton, false);
    Show(GooglePlayButton, true);
    Show(offerWinnerButton, false);
    if (g && g->website == Website::Zappix) {
      Show(GooglePlayButton, false);
      Show(offerWinnerButton, true);
    }
  }
  Show(optionsButton, true);

  ctx.Get<QualitySettings>().level = 3;
  RenderSettings& rs = ctx.Get<RenderSettings>();
  rs.ambientEquatorColor = Rgb8(210, 210, 210);
  rs.ambientGroundColor = Rgb8(180, 180, 180);

  GamePlayer* p = GamePlayer::Instance();
  skinIndex = p ? p->currentSkin : 0;
  SpawnSkin();
  StartCoroutine(PlayMusic());

  totalWinnings = 0;
  totalEXP = 0;
  if (g) {
    // The number of coin text fields bounds the loop, and each list is checked separately because
    // their lengths may differ. With three fields and coin winnings of 10 and 20, the third pass
    // adds no coins and the total is 30.
    for (size_t i = 0; i < roundCoinWinningsText.size(); ++i) {
      if (i < g->roundCoinWinnings.size()) totalWinnings += g->roundCoinWinnings[i];
      if (i < g->roundEXPWinnings.size()) totalEXP += g->roundEXPWinnings[i];
    }
  }
  ShowTotals();
  debug::Log(std::string(playerLose ? "Loser" : "Winner") + " scene: " + std::to_string(totalWinnings) +
             " coins, " + std::to_string(totalEXP) + " XP this match");
}

void WinnerManager::ShowTotals() {
  if (roundCoinWinningsText.size() > 2)
    if (Text* t = roundCoinWinningsText[2].get()) t->text = std::to_string(totalWinnings);
  if (Text* t = roundEXPWinningsText.get()) t->text = std::to_string(totalEXP) + "XP";
}

void WinnerManager::SpawnSkin() {
  World& world = Context::Current().world;
  if (!allCharacters || skinIndex < 0 || skinIndex >= allCharacters->Count()) {
    // A profile from a bigger catalogue: show the first skin rather than none.
    debug::LogError("Winner scene: no character for skin " + std::to_string(skinIndex));
    // Only a missing or empty catalogue ends here; an index that is merely out of range goes on
    // with skin 0.
    if (!allCharacters || allCharacters->Count() == 0) return;
    skinIndex = 0;
  }
  GameObject* model = allCharacters->characterModels[size_t(skinIndex)].get();
  if (!model) {
    debug::LogError("Winner scene: the character template of skin " + std::to_string(skinIndex) + " is missing");
    return;
  }
  const bool epic = skinIndex >= kFirstEpicSkin;
  Animator* anim = ShowCharacter(world, model, epic, transform(), stickAvatar, knightAvatar, characterAnimator);
  character_ = anim->gameObject();
  if (!playerLose) {
    anim->SetBool("Dancing", true);
    GamePlayer* p = GamePlayer::Instance();
    // The animator takes the dance as a fraction: dance 19 gives 19 / 38 = 0.5. Without a profile,
    // dance 0 is used.
    anim->SetFloat("DanceNumber", float(p ? p->chosenDance : 0) / kDanceNumberScale);
  }

  if (playerLose) return;
  Transform* head = anim->GetBoneTransform(HumanBodyBones::Head);
  _head = head;
  if (!head) {
    debug::LogError("Winner scene: the character has no head bone for the crown");
    return;
  }
  // On a regular skin, the direct children of the head that fail KeepsOnHead are hidden before the
  // crown goes on. Epic skins keep all their parts.
  if (!epic)
    for (int i = 0; i < head->childCount(); ++i) {
      GameObject* part = head->GetChild(i)->gameObject();
      if (!KeepsOnHead(part->name)) part->SetActive(false);
    }
  GameObject* crownTemplate = crownObject.get();
  if (!crownTemplate) return;
  GameObject* c = world.Instantiate(crownTemplate, head->position(), Quaternion(1, 0, 0, 0));
  // The offset is in world units, so the position is set before parenting; passing true then keeps
  // that world position while the crown follows the head.
  c->transform()->SetPosition(head->position() + Vector3(-0.05f, 0.72f, 0));
  c->transform()->SetParent(head, true);
  crown_ = c;
}

Routine WinnerManager::PlayMusic() {
  co_await WaitForSeconds(1);
  AudioManager* a = AudioManager::Instance();
  if (playerLose) {
    if (a) a->PlayBGM("Scores LOOP A LONG", true);
  } else {
    if (a) {
      a->PlayBGM("Marimba LONG WIN", true);
      a->PlayAmbient("AUDIENCE_Clapping_Hall_04_Crop1_stereo");
    }
    tp::GlobalInfoData* g = GlobalInfo::GlobalInfoData();
    if (g && !g->isMobile && g->website == Website::Zappix) debug::Log("Portal: celebration moment");
  }
}

void WinnerManager::DoubleRewards() {
  // Hidden before the ad is requested so that a second press cannot ask for another.
  // FailDoubleRewards shows it again.
  Show(offerWinnerButton, false);
  AdManager* ads = AdManager::Instance();
  if (!ads) {
    FailDoubleRewards();
    return;
  }
  // An ad can outlast the scene, so its callbacks test this Ref before touching the component.
  Ref<WinnerManager> self(this);
  ads->ShowRewarded(
      kDoubleRewardAd, [self] { if (self) self->GiveDoubleRewards(); },
      [self] { if (self) self->FailDoubleRewards(); });
}

void WinnerManager::GiveDoubleRewards() {
  Show(noAdAvailable, false);
  Show(offerWinnerButton, false);
  Show(coinWinnerParticles, true);
  if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Reward);
  if (GamePlayer* p = GamePlayer::Instance()) {
    // The profile gets the undoubled totals, so this must come before the doubling below, which
    // serves the display. With 120 coins won, the profile gains 120 here and the screen then shows
    // 240.
    p->coins += totalWinnings;
    p->EXP += totalEXP;
    p->trophies += 1;
    p->SavePlayer();
  }
  totalWinnings *= 2;
  totalEXP *= 2;
  ShowTotals();
  if (Text* t = crownWinningsText.get()) t->text = "2";
}

void WinnerManager::FailDoubleRewards() {
  Show(noAdAvailable, true);
  Show(offerWinnerButton, true);
}

void WinnerManager::ClaimFreeWinnerCoins() {
  Show(offerWinnerButton, false);
  AdManager* ads = AdManager::Instance();
  if (!ads) return;
  Ref<WinnerManager> self(this);
  ads->ShowRewarded(kWinnerCoinsAd, [self] { if (self) self->GiveWinnerReward(); });
}

void WinnerManager::GiveWinnerReward() {
  Show(coinWinnerParticles, true);
  if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(sfx::Reward);
  if (GamePlayer* p = GamePlayer::Instance()) {
    // A fixed sum, paid straight into the profile; the match totals on screen stay as they are.
    p->coins += kFreeWinnerCoins;
    p->SavePlayer();
  }
}

void WinnerManager::Rate() {
  if (storeAddress.empty()) {
    debug::LogError("Rate: no store page is set");
    return;
  }
  // Handed to the window layer, never to a shell.
  Context::Current().Get<ExternalAddressRequests>().opened.push_back(storeAddress);
  debug::Log("Open address: " + storeAddress);
}

void WinnerManager::Exit() { MultiFunction::LoadScene("Menu"); }

}  // namespace tp
