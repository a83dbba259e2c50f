// The menu as the game's hub: ranks, the shop and its purchases, the crown
// shop's offers, the menu's advertisements, options, achievements, the
// turntable, and everything kept across a restart. Each test loads the
// authored Menu scene.
#include <gtest/gtest.h>

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "game/global_info.h"
#include "platform/engine/render_data.h"
#include "platform/net/room_client.h"
#include "platform/render/ui_events.h"
#include "platform/vibration/vibration.h"
#include "platform/web/web_address.h"
#include "profile/achievements.h"
#include "profile/avatar_manager.h"
#include "profile/badge_manager.h"
#include "profile/daily_timers.h"
#include "profile/object_rotator.h"
#include "profile/options_manager.h"
#include "profile/player_name_input_field.h"
#include "profile/save_system.h"
#include "profile/shop_buttons.h"
#include "profile/time_manager.h"
#include "menu_test_util.h"

namespace tp {
namespace {

using menu_test::At;
using menu_test::TimeServer;

class MenuHub : public menu_test::MenuFixture {};

// --- ranks ---------------------------------------------------------------------------

TEST_F(MenuHub, TheRankTableIsAuthoredAsTheLadderNeeds) {
  Open();
  const auto& e = Ranks().expLevel;
  ASSERT_EQ(e.size(), 40u);
  EXPECT_EQ(e[0], 0);
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i] % 10, 0) << i;
    if (i) {
      EXPECT_LT(e[i - 1], e[i]) << i;
    }
  }
  EXPECT_EQ(Ranks().allBadges.size(), 40u) << "one badge per rank on the strip";
  EXPECT_EQ(Ranks().coinRewards.size(), 10u);
  EXPECT_EQ(Ranks().crownRewards.size(), 10u);
}

TEST_F(MenuHub, XpPlacesThePlayerOnTheLadder) {
  Open();
  const auto e = Ranks().expLevel;
  struct Case {
    int xp;
    int rank;
    std::string text;
  };
  const Case cases[] = {
      {0, 1, "0/" + std::to_string(e[1])},
      {e[1] - 1, 1, std::to_string(e[1] - 1) + "/" + std::to_string(e[1])},
      {e[1], 2, "0/" + std::to_string(e[2] - e[1])},  // exactly on a threshold: reached
      {e[39] - 1, 39, std::to_string(e[39] - 1 - e[38]) + "/" + std::to_string(e[39] - e[38])},
      {e[39], 40, "MAX LEVEL"},
      {e[39] * 3, 40, "MAX LEVEL"},  // clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xp);
    P().EXP = c.xp;
    Run(3);  // the texts settle a frame after the rank
    EXPECT_EQ(Ranks().myLevel, c.rank);
    EXPECT_EQ(Ranks().levelText->text, std::to_string(c.rank));
    EXPECT_EQ(Ranks().EXPText->text, c.text);
  }
  // On the last rank the marker sits on the last badge, with no fraction.
  EXPECT_FLOAT_EQ(Ranks().currentTrophies->anchoredPosition.x,
                  300.f * 39 + Ranks().badgeContainer->anchoredPosition.x - 810.f);
}

TEST_F(MenuHub, ABigGainPaysEveryRankCrossedLowestFirstAndOnlyOnce) {
  Open();
  const auto e = Ranks().expLevel;
  const auto coinsBy = Ranks().coinRewards, crownsBy = Ranks().crownRewards;
  P().EXP = e[5];  // rank 1 to rank 6
  ctx->log.ClearLines();
  Run(1);
  // Ranks 2 to 6 in order: coins, epic dance 0, epic skin 0, crowns, coins.
  std::vector<std::string> order;
  for (const auto& l : ctx->log.Lines())
    if (l.text.rfind("Rank ", 0) == 0) order.push_back(l.text);
  EXPECT_EQ(order, (std::vector<std::string>{"Rank 2 reward", "Rank 3 reward", "Rank 4 reward", "Rank 5 reward",
                                             "Rank 6 reward"}));
  EXPECT_EQ(P().coins, coinsBy[0] + coinsBy[1]);
  EXPECT_EQ(P().trophies, crownsBy[1]);
  EXPECT_EQ(P().unlockedTaunts[0], 1);
  EXPECT_EQ(P().unlockedEpicSkins[0], 1);
  EXPECT_TRUE(Shop().skinButtons[263]->unlocked) << "the epic skin's button opens with it";
  EXPECT_TRUE(Shop().danceButtonList[22]->unlocked);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(P().levelsUnlocked[size_t(i)], 1) << i;
  EXPECT_EQ(P().levelsUnlocked[6], 0);
  EXPECT_EQ(Stored().coins, P().coins) << "saved";

  // Later frames and a later visit pay nothing more.
  const int coins = P().coins, crowns = P().trophies;
  Run(5);
  Open();
  Run(5);
  EXPECT_EQ(P().coins, coins);
  EXPECT_EQ(P().trophies, crowns);
}

// --- the shop ------------------------------------------------------------------------

TEST_F(MenuHub, TheShopListsTheCatalogueWithPricesAndWearsTheSavedSkin) {
  Open([](GamePlayer& p) { p.currentSkin = 19; });
  ASSERT_EQ(Shop().skinButtons.size(), 293u);
  EXPECT_EQ(Shop().emojiButtonList.size(), 51u);
  EXPECT_EQ(Shop().danceButtonList.size(), 39u);
  EXPECT_EQ(Shop().selectedSkin, 19);
  GameObject* worn = Shop().SelectedPreview();
  ASSERT_NE(worn, nullptr) << "the middle pod wears the player's skin";
  EXPECT_TRUE(worn->activeInHierarchy());
  SkinButtonController* locked = Shop().skinButtons[3].get();
  EXPECT_FALSE(locked->unlocked);
  EXPECT_TRUE(locked->lockObject->activeSelf());
  EXPECT_EQ(locked->coinsCost->text, std::to_string(locked->cost));
  SkinButtonController* epic = Shop().skinButtons[267].get();  // epic skin 4: rank 20
  EXPECT_TRUE(epic->rankUnlocked->activeSelf());
  EXPECT_EQ(epic->levelCost->text, "20");
  EXPECT_FALSE(epic->coinObject->activeSelf());
}

TEST_F(MenuHub, EachEditionListsItsCatalogue) {
  struct Row {
    const char* edition;
    GlobalInfo::EditionOverride o;
    size_t skins;
    bool allCharactersTab, epicOffers;
  };
  const Row rows[] = {{"phone", {true, true, Website::Vexla}, 293, true, true},
                      {"Vexla", {true, false, Website::Vexla}, 24, false, false},
                      {"Trundo", {true, false, Website::Trundo}, 24, false, false},
                      {"Zappix", {true, false, Website::Zappix}, 293, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.edition);
    // Worn on another edition: skin 200 is not in the portals' pack.
    Open([&](GamePlayer& p) {
      GlobalInfo::SetEditionOverride(r.o);
      p.skinsUnlocked[200] = 1;
      p.currentSkin = 200;
      p.coins = 100000;
    });
    ASSERT_EQ(Shop().skinButtons.size(), r.skins);
    Shop().ToggleSkinsPanel();
    EXPECT_EQ(Shop().allCharactersTab->activeSelf(), r.allCharactersTab);
    EXPECT_FALSE(Shop().confirmPurchasePanel->activeSelf());
    EXPECT_EQ(Shop().selectedSkin, r.skins > 200 ? 200 : 0) << "a skin of the pack is worn, none is offered for sale";
    Shop().ToggleSkinsPanel();
    Shop().ShowDailyOffers();
    for (auto& offer : Shop().dailyOffers) EXPECT_EQ(offer->gameObject()->activeSelf(), r.epicOffers);
  }
  // The portals' pack is the start of the full catalogue, so a skin keeps its
  // number on every edition and on the wire.
  auto* full = ctx->resources().Load<CharacterPacks>("CharacterPacks");
  auto* limited = ctx->resources().Load<CharacterPacks>("LimitedPack");
  ASSERT_TRUE(full && limited);
  ASSERT_EQ(limited->Count(), 24);
  for (int i = 0; i < limited->Count(); ++i) {
    EXPECT_EQ(limited->characterModels[size_t(i)].get(), full->characterModels[size_t(i)].get()) << i;
    EXPECT_EQ(limited->cost[size_t(i)], full->cost[size_t(i)]) << i;
  }
}

TEST_F(MenuHub, PurchasesNeedTheirPriceAndAreKept) {
  Open();
  const int skin = 3, price = Shop().skinButtons[skin]->cost;
  ASSERT_GT(price, 0);
  struct Case {
    int coins;
    bool opens;
  };
  for (Case c : {Case{price - 1, false}, Case{price, true}}) {
    SCOPED_TRACE(c.coins);
    P().coins = c.coins;
    Run(30);  // earlier sounds end
    Shop().SelectSkin(skin);
    EXPECT_EQ(Shop().confirmPurchasePanel->activeSelf(), c.opens);
    EXPECT_EQ(Playing("sfx_21_refusal"), !c.opens);
  }
  Shop().PurchaseSkin();
  EXPECT_EQ(P().coins, 0);
  EXPECT_EQ(P().skinsUnlocked[skin], 1);
  EXPECT_TRUE(Shop().skinButtons[skin]->unlocked);
  EXPECT_FALSE(Shop().confirmPurchasePanel->activeSelf());
  EXPECT_EQ(P().currentSkin, 0) << "bought, not yet worn";
  Shop().SelectSkin(skin);
  EXPECT_EQ(P().currentSkin, skin);
  EXPECT_EQ(Stored().currentSkin, skin);

  // An epic skin is never sold in the skins tab, whatever the crowns.
  P().trophies = 100000;
  P().coins = 100000;
  Shop().SelectSkin(270);
  EXPECT_FALSE(Shop().confirmPurchasePanel->activeSelf());
  EXPECT_EQ(P().currentSkin, skin);

  // A confirmation left open while the coins went elsewhere buys nothing.
  P().coins = Shop().skinButtons[4]->cost;
  Shop().SelectSkin(4);
  ASSERT_TRUE(Shop().confirmPurchasePanel->activeSelf());
  P().coins = 0;
  Shop().PurchaseSkin();
  EXPECT_EQ(P().coins, 0);
  EXPECT_EQ(P().skinsUnlocked[4], 0);
}

TEST_F(MenuHub, DancesAndEmojisFollowTheirOwnRules) {
  Open([](GamePlayer& p) { p.unlockedTaunts[2] = 1; });
  // An owned epic dance in the dance tab is stored by its place in the combined list.
  Shop().ChooseThisDance(22 + 2);
  EXPECT_EQ(P().chosenDance, 24);
  // An unowned epic dance is never sold there.
  P().coins = 100000;
  Shop().ChooseThisDance(22 + 3);
  EXPECT_FALSE(Shop().confirmPurchaseDancePanel->activeSelf());
  // A regular one is, for its coins.
  P().coins = Shop().danceButtonList[5]->cost;
  Shop().ChooseThisDance(5);
  ASSERT_TRUE(Shop().confirmPurchaseDancePanel->activeSelf());
  Shop().PurchaseDance();
  EXPECT_EQ(P().unlockedDances[5], 1);
  EXPECT_EQ(P().coins, 0);
  EXPECT_EQ(P().chosenDance, 24) << "not chosen automatically";

  // Emojis: an owned one without a chosen slot changes nothing; with slot 2
  // it fills slot 2 and clears the choice.
  const auto before = P().chosenEmojis;
  Shop().ChooseThisEmoji(3);
  EXPECT_EQ(P().chosenEmojis, before);
  Shop().EmojiPressed(2);
  EXPECT_FALSE(Shop().emojiButtons[2]->interactable);
  Shop().ChooseThisEmoji(3);
  EXPECT_EQ(P().chosenEmojis[2], 3);
  EXPECT_EQ(Shop().emojiSlotChosen, -1);
  EXPECT_TRUE(Shop().emojiButtons[2]->interactable);
  EXPECT_EQ(Stored().chosenEmojis, P().chosenEmojis);
  // Too few coins for an emoji: refused.
  P().coins = Shop().emojiButtonList[10]->cost - 1;
  Shop().ChooseThisEmoji(10);
  EXPECT_FALSE(Shop().confirmEmojiPurchasePanel->activeSelf());
}

// --- the crown shop -------------------------------------------------------------------

TEST_F(MenuHub, TheDaysOffersAreBoughtWithCrowns) {
  Open();
  struct Page {
    int shopPage, first;
  };
  for (Page pg : {Page{1, 273}, Page{5, 289}}) {
    Shop().shopPage = pg.shopPage;
    Shop().dancePage = 0;
    Shop().ShowDailyOffers();
    for (int i = 0; i < 4; ++i) {
      SkinButtonController* b = Shop().dailyOffers[size_t(i)].get();
      EXPECT_EQ(b->cost, Shop().allCharacters->cost[size_t(pg.first + i)]);
      EXPECT_EQ(b->skinSprite->sprite, Shop().allCharacters->characterSprites[size_t(pg.first + i)]);
    }
  }
  Shop().OpenCrownShop();
  // Offer 2 of page 5 is catalogue 291: one crown short, then exactly its price.
  const int price = Shop().dailyOffers[2]->cost;
  P().trophies = price - 1;
  Shop().dailyOffers[2]->GetComponent<Button>()->Press();
  EXPECT_FALSE(Shop().confirmEpicPurchasePanel->activeSelf());
  P().trophies = price;
  Shop().dailyOffers[2]->GetComponent<Button>()->Press();
  ASSERT_TRUE(Shop().confirmEpicPurchasePanel->activeSelf());
  Shop().PurchaseEpicSkin();
  EXPECT_EQ(P().trophies, 0);
  EXPECT_EQ(P().unlockedEpicSkins[291 - 263], 1);
  EXPECT_TRUE(Shop().skinButtons[291]->unlocked) << "the same skin opens in the epic tab";
  // The dance offer: epic dance dancePage + 10, stored as 22 + that once owned.
  Shop().dancePage = 6;
  Shop().ShowDailyOffers();
  P().trophies = Shop().danceOffer->cost;
  Shop().danceOffer->GetComponent<Button>()->Press();
  ASSERT_TRUE(Shop().confirmEpicDancePurchasePanel->activeSelf());
  Shop().PurchaseEpicDance();
  EXPECT_EQ(P().unlockedTaunts[16], 1);
  EXPECT_EQ(P().trophies, 0);
  Shop().ChooseThisEpicDance(16);
  EXPECT_EQ(P().chosenDance, 22 + 16);
}

// --- advertisements -----------------------------------------------------------------------

TEST_F(MenuHub, TheMenusAdvertisementsPayOnlyWhenWatched) {
  Open();
  struct Case {
    const char* name;
    bool ready;
    ShowResult answer;
    int paid;
    bool buttonBack, noAd;
  };
  const Case cases[] = {
      {"finished", true, ShowResult::Finished, 25, false, false},
      {"skipped", true, ShowResult::Skipped, 0, false, false},
      {"failed", true, ShowResult::Failed, 0, true, true},
      {"not ready", false, ShowResult::Finished, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shop().offerSkinButton->SetActive(true);
    Shop().NoAdAvailable->SetActive(false);
    ads->ready = c.ready;
    ads->answer = c.answer;
    const int coins = P().coins;
    Shop().ClaimFreeSkinCoins();
    Run(1);
    EXPECT_EQ(P().coins - coins, c.paid);
    EXPECT_EQ(Shop().offerSkinButton->activeSelf(), c.buttonBack);
    EXPECT_EQ(Shop().NoAdAvailable->activeSelf(), c.noAd);
    EXPECT_FALSE(AdManager::Instance()->showingAd);
  }
  // The daily reward's advertisement pays 100 and restarts its timer at once.
  ads->ready = true;
  ads->answer = ShowResult::Finished;
  const int coins = P().coins;
  Shop().RateForCoins();
  EXPECT_EQ(P().coins - coins, 100);
  EXPECT_TRUE(P().rateBonusClaimed);
  EXPECT_EQ(Stored().timeSave, std::optional<std::string>("Standby"));
  ASSERT_TRUE(RunUntilAnswered([&] { return P().timeSave == "10:00:00"; }, 5));
  EXPECT_FALSE(DailyReward::Instance()->Available());
  // While the reward counts down, its advertisement pays nothing.
  const int after = P().coins;
  Shop().RateForCoins();
  EXPECT_EQ(P().coins, after);
  EXPECT_TRUE(Playing("sfx_21_refusal"));
  // A failed one says so on the reward's label.
  DailyReward::Instance()->enableButton();
  ads->answer = ShowResult::Failed;
  Shop().RateForCoins();
  EXPECT_EQ(DailyReward::Instance()->timeLabel->text, "No Ad Available");
  EXPECT_TRUE(Shop().rateCoinBonus->activeSelf());
}

TEST_F(MenuHub, TheHouseAdvertisementRunsItsCountdownAndPaysWhenItEnds) {
  Open();
  AdManager* am = AdManager::Instance();
  am->SetService(std::make_shared<HouseAdService>());
  auto* house = static_cast<HouseAdService*>(am->service());
  house->seconds = 1;
  // Watched to the end: paid, the music comes back.
  int coins = P().coins;
  Shop().ClaimFreeSkinCoins();
  Run(1);
  ASSERT_TRUE(house->card);
  EXPECT_TRUE(am->showingAd);
  EXPECT_NE(house->card->skinImage->sprite, nullptr) << "it promotes one of our skins";
  ASSERT_TRUE(tp::testing::RunUntil(*ctx, [&] { return !am->showingAd; }, 3));
  EXPECT_EQ(P().coins - coins, 25);
  // Closed early: skipped, nothing paid.
  coins = P().coins;
  Shop().ClaimFreeSkinCoins();
  Run(2);
  ASSERT_TRUE(house->card);
  house->card->closeButton->Press();
  Run(2);
  EXPECT_FALSE(am->showingAd);
  EXPECT_FALSE(house->card);
  EXPECT_EQ(P().coins, coins);
}

// --- options ----------------------------------------------------------------------------

TEST_F(MenuHub, QualityLevelsSetTheStepAndTheLightAndSaveOutsideTheMenu) {
  Open();
  OptionsManager* o = OptionsManager::Instance();
  ASSERT_NE(o, nullptr);
  struct Row {
    int q;
    double step;
    float equator, ground;
    Ref<Image> OptionsManager::*lit;
  };
  const Row rows[] = {{0, 0.0425, 1.f, 0.f, &OptionsManager::smooth},
                      {1, 0.04, 210 / 255.f, 180 / 255.f, &OptionsManager::good},
                      {2, 0.035, 210 / 255.f, 180 / 255.f, &OptionsManager::high}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.q);
    o->ChangeQuality(r.q);
    EXPECT_DOUBLE_EQ(ctx->time().fixedDeltaTime, r.step);
    EXPECT_FLOAT_EQ(ctx->Get<RenderSettings>().ambientEquatorColor.r, r.equator);
    EXPECT_FLOAT_EQ(ctx->Get<RenderSettings>().ambientGroundColor.g, r.ground);
    for (auto img : {&OptionsManager::smooth, &OptionsManager::good, &OptionsManager::high})
      EXPECT_EQ((o->*img)->sprite, img == r.lit ? o->enabledSprite : o->disabledSprite);
    EXPECT_EQ(ctx->Get<QualitySettings>().level, 3) << "the menu keeps its own level";
  }
  EXPECT_EQ(Stored().quality, 1) << "not saved in the menu until the panel is toggled";
  o->ToggleOptions();
  EXPECT_EQ(Stored().quality, 2);
  o->ToggleOptions();
}

TEST_F(MenuHub, TheSensitivityTextRoundsHalvesToEven) {
  const std::pair<float, const char*> cases[] = {
      {5.f, "5"}, {2.346f, "2.35"}, {5.125f, "5.12"}, {5.375f, "5.38"}, {0.5f, "0.5"}, {10.f, "10"}};
  for (auto [v, want] : cases) EXPECT_EQ(SensitivityText(v), want) << v;
  Open();
  OptionsManager* o = OptionsManager::Instance();
  o->SetValue(5.125f);
  EXPECT_EQ(o->camValue->text, "5.12");
  EXPECT_FLOAT_EQ(P().camSensitivity, 5.125f) << "kept unrounded";
  o->ResetCamValue();
  EXPECT_FLOAT_EQ(P().camSensitivity, 5.f);
  EXPECT_FLOAT_EQ(o->camSlider->value, 5.f);
  EXPECT_EQ(o->camValue->text, "5");
}

TEST_F(MenuHub, TogglesReachTheGame) {
  Open();
  OptionsManager* o = OptionsManager::Instance();
  AudioManager* a = AudioManager::Instance();
  o->ToggleMusic(true);
  EXPECT_TRUE(P().bgmMute);
  EXPECT_TRUE(a->bgmAudioSource->mute);
  EXPECT_EQ(o->bgmToggle->sprite, o->disabledButton);
  o->ToggleSFX(true);
  EXPECT_TRUE(a->sfxAudioSource->mute);
  o->ToggleHaptic(true);
  EXPECT_FALSE(Context::Current().Get<VibrationService>().hapticsAllowed);
  // Offline in the menu: switching to online and back is allowed.
  P().offlineMode = true;
  o->ToggleOnline(false);
  EXPECT_TRUE(Context::Current().Get<net::RoomClient>().OfflineMode());
  o->ToggleOnline(true);
  EXPECT_FALSE(P().offlineMode);
  EXPECT_FALSE(Context::Current().Get<net::RoomClient>().OfflineMode());
  EXPECT_FALSE(o->onlineNotice->activeSelf());
  o->ToggleMusic(true);
  EXPECT_FALSE(a->bgmAudioSource->mute);
}

// --- achievements and leaderboards ----------------------------------------------------------

TEST_F(MenuHub, SignInReportsTheScoresThenTheCrownAchievementsLowestFirst) {
  Open([](GamePlayer& p) { p.trophies = 7; });
  GPGSAuthentication* g = GPGSAuthentication::Instance();
  auto local = std::make_shared<LocalAchievements>((data() / "ach-test.json").string());
  g->SetPlatform(local);
  g->SignIn();
  EXPECT_TRUE(g->isSigned);
  EXPECT_EQ(local->reports, (std::vector<std::string>{"score best_crowns 7", "score best_rank 1",
                                                      "progress crowns_1 100", "progress crowns_5 100"}));
  // Signed out, nothing is reported or shown.
  g->ToggleSignIn();
  EXPECT_FALSE(g->isSigned);
  local->reports.clear();
  g->UnlockAchievement(0);
  g->AddScoreToLeaderboard();
  g->ShowAchivements();
  EXPECT_TRUE(local->reports.empty());
  EXPECT_FALSE(ServicePanels::Instance()->achievementsPanel->activeSelf());
  // Signed in again, the menu's panel lists what is unlocked; the file keeps it.
  g->ToggleSignIn();
  g->ShowAchivements();
  EXPECT_TRUE(ServicePanels::Instance()->achievementsPanel->activeSelf());
  EXPECT_NE(ServicePanels::Instance()->achievementsText->text.find("2 / 10"), std::string::npos);
  LocalAchievements again((data() / "ach-test.json").string());
  EXPECT_EQ(again.unlocked().count("crowns_5"), 1u);
  EXPECT_EQ(again.best().at("best_crowns"), 7);
}

// --- the turntable and the links ---------------------------------------------------------

TEST_F(MenuHub, ATapOpensTheSkinsPanelADragSpinsThePod) {
  Open();
  ObjectRotator* r = ctx->world.FindObjectOfType<ObjectRotator>();
  ASSERT_NE(r, nullptr);
  Transform* pod = r->targetObject->transform();
  const float yaw = pod->eulerAngles().y;
  PointerEvent e;
  e.position = {800, 400};
  SendPointerEvent(r->gameObject(), PointerEventKind::Down, e);
  e.position = {860, 400};
  SendPointerEvent(r->gameObject(), PointerEventKind::Drag, e);
  EXPECT_NE(pod->eulerAngles().y, yaw) << "a sideways drag turns the pod";
  r->OpenSkinsPanel();
  EXPECT_FALSE(Shop().skinsPanelOn) << "a drag is not a tap";
  e.position = {860, 400};
  SendPointerEvent(r->gameObject(), PointerEventKind::Down, e);
  SendPointerEvent(r->gameObject(), PointerEventKind::Click, e);
  EXPECT_TRUE(Shop().skinsPanelOn);
  EXPECT_TRUE(Shop().skinsPanel->activeSelf());
  Shop().ToggleSkinsPanel();
  // With the ranks panel open, the tap does nothing.
  Shop().ToggleRanks();
  r->OpenSkinsPanel();
  EXPECT_FALSE(Shop().skinsPanelOn);
}

TEST_F(MenuHub, SocialLinksOpenOnlyWebAddresses) {
  Open();
  Shop().BonusCoins(2);
  Shop().BonusCoins(7);
  OptionsManager::Instance()->OpenPrivacyPolicy();
  const auto& opened = ctx->Get<WebAddresses>().opened;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], Shop().socialLinks[2]);
  EXPECT_EQ(opened[1], OptionsManager::Instance()->privacyPolicy);
  EXPECT_FALSE(OpenWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(OpenWebAddress("https://example.com/a b"));
  EXPECT_EQ(opened.size(), 2u);
}

// --- a whole session kept across a restart ----------------------------------------------------

TEST_F(MenuHub, PurchasesSelectionsAndSettingsSurviveARestart) {
  Open([](GamePlayer& p) { p.coins = 5000; });
  Shop().SelectSkin(40);
  Shop().PurchaseSkin();
  Shop().SelectSkin(40);
  Shop().EmojiPressed(1);
  Shop().ChooseThisEmoji(2);
  OptionsManager* o = OptionsManager::Instance();
  o->ToggleOptions();
  o->ToggleMusic(true);
  o->ToggleFixedJoystick(true);
  o->SetValue(7.25f);
  o->ChangeQuality(2);
  o->ToggleOptions();  // closing the panel saves
  PlayerNameInputField* name = ctx->world.FindObjectOfType<PlayerNameInputField>();
  ASSERT_NE(name, nullptr);
  name->SetPlayerName(std::string("Zoë"));
  const int coins = P().coins;

  Open();
  EXPECT_EQ(P().coins, coins);
  EXPECT_EQ(P().skinsUnlocked[40], 1);
  EXPECT_EQ(P().currentSkin, 40);
  EXPECT_EQ(Shop().selectedSkin, 40);
  EXPECT_TRUE(Shop().SelectedPreview()->activeInHierarchy()) << "the menu shows the worn skin";
  EXPECT_EQ(P().chosenEmojis[1], 2);
  EXPECT_TRUE(P().bgmMute);
  EXPECT_TRUE(AudioManager::Instance()->bgmAudioSource->mute) << "applied at start";
  EXPECT_FALSE(P().fixedJoystick);
  EXPECT_FLOAT_EQ(P().camSensitivity, 7.25f);
  EXPECT_EQ(P().quality, 2);
  EXPECT_DOUBLE_EQ(ctx->time().fixedDeltaTime, 0.035);
  EXPECT_EQ(P().playerName, "Zoë");
  EXPECT_EQ(ctx->world.FindObjectOfType<PlayerNameInputField>()->inputMessage->text, "Zoë");
}

}  // namespace
}  // namespace tp

namespace tp {
namespace {

// With a pad or the keys alone: the d-pad walks the skins panel down to the
// last skin of the grid, and A on a locked skin opens its purchase with BUY
// chosen, so a second A buys it.
TEST_F(MenuHub, PadNavigationReachesEverySkinAndBuysOne) {
  Open([](GamePlayer& p) { p.coins = 600; });
  World& w = ctx->world;
  auto& ui = ctx->Get<render::UIEventSystem>();
  Shop().ToggleSkinsPanel();
  Run(2);
  auto selected = [&]() -> GameObject* {
    Selectable* s = ctx->Get<UIFocus>().selected.get();
    return s ? s->gameObject() : nullptr;
  };
  for (int i = 0; i < 200 && selected() != Shop().skinButtons.back()->gameObject(); ++i)
    ui.Navigate(w, i < 60 ? render::NavDirection::Down : render::NavDirection::Right);
  ASSERT_EQ(selected(), Shop().skinButtons.back()->gameObject()) << "the last skin is reachable";
  // Back up to a locked regular skin and buy it with A.
  SkinButtonController* target = nullptr;
  for (int i = 0; i < 400 && !target; ++i) {
    ui.Navigate(w, render::NavDirection::Up);
    if (GameObject* g = selected())
      if (auto* b = g->GetComponent<SkinButtonController>(); b && !b->unlocked && b->cost <= 600)
        for (int k = 0; k < CharacterPacks::kFirstEpicSkin; ++k)
          if (Shop().skinButtons[size_t(k)].get() == b) target = b;  // a regular skin, sold for coins
  }
  ASSERT_NE(target, nullptr);
  ui.Submit(w);
  Run(1);
  ASSERT_TRUE(Shop().confirmPurchasePanel->activeInHierarchy());
  // The confirmation opens with BUY chosen (the grid behind it is still there).
  ASSERT_NE(selected(), nullptr);
  EXPECT_EQ(selected()->name, "Buy");
  ui.Submit(w);
  Run(1);
  EXPECT_TRUE(target->unlocked);
  EXPECT_EQ(P().coins, 600 - target->cost);
}

}  // namespace
}  // namespace tp
