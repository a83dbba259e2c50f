#pragma once
// The menu's shop: the worn character on the turntable, the skins, dances and
// emojis tabs with their buttons, the confirmation panels, the ranks panel,
// and the crown shop with the day's epic offers and the two rewarded
// advertisements of the menu. One per menu scene.
#include <memory>
#include <string>
#include <vector>

#include "platform/animation/animator.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "profile/catalogues.h"
#include "game/character_packs.h"

namespace tp {

class GamePlayer;
class InputActions;
class SkinButtonController;
class DanceButtonController;
class EmojiButtonController;

class AvatarManager : public Behaviour {
  TP_TYPE(AvatarManager)
 public:
  AvatarManager();
  ~AvatarManager() override;
  static AvatarManager* Instance();

  static constexpr int kRegularDances = 22;
  static constexpr int kCombinedDances = 39;  // regular then epic; DanceNumber = index / 38

  // Catalogues.
  CharacterPacks* allCharacters = nullptr;
  CharacterPacks* limitedPack = nullptr;  // the web editions' smaller catalogue
  DanceModel* danceModel = nullptr;
  DanceModel* tauntModel = nullptr;
  EmojiModel* emojiModel = nullptr;
  Avatar* stickAvatar = nullptr;
  Avatar* knightAvatar = nullptr;
  AnimatorController* characterAnimator = nullptr;

  // Tabs, panels and containers.
  Ref<GameObject> skinsTab, danceTab, emojiTab, emojiButtonsTab, allCharactersTab;
  Ref<Text> tabName;
  Ref<GameObject> skinsPanel, crownShopPanel, rankPanel, mainCanvas, backgroundCanvas;
  Ref<GameObject> Pillow;
  Ref<GameObject> optionsButton;  // the settings button, shown only while no panel is open
  std::string skinButtonPrefab = "UI/Shop/SkinButton";
  std::string emojiButtonPrefab = "UI/Shop/EmojiButton";
  std::string danceButtonPrefab = "UI/Shop/DanceButton";
  Ref<RectTransform> skinButtonsContainer, emojiContainer, danceContainer;
  std::vector<Ref<Button>> emojiButtons;  // the four emote slots
  std::vector<Ref<Image>> emojiSlotImages;
  Ref<GameObject> confirmPurchasePanel, confirmPurchaseDancePanel, confirmEmojiPurchasePanel;
  Ref<Text> confirmPurchaseCost, confirmPurchaseDanceCost, confirmEmojiPurchaseCost;
  Ref<Image> confirmPurchaseImage, confirmPurchaseDanceImage, confirmEmojiPurchaseImage;
  std::vector<Ref<GameObject>> coinBonuses;        // the social-link buttons
  std::vector<Ref<GameObject>> googleAndroidButton;  // adverts for the phone edition
  Ref<GameObject> GPG, VexlaLogin;
  Ref<GameObject> ClaimButton;  // the daily reward's claim object
  float skinsPanelHeight = 24550;
  Vector2 skinCell{150, 170};  // one cell of the item grids
  int skinColumns = 6;
  Ref<GameObject> previewRoot;  // where the worn character stands (this object without one)

  // The crown shop (daily offers and the menu's advertisements).
  std::vector<Ref<SkinButtonController>> dailyOffers;  // four
  Ref<DanceButtonController> danceOffer;
  Ref<GameObject> confirmEpicPurchasePanel, confirmEpicDancePurchasePanel;
  Ref<Text> confirmEpicPurchaseCost, confirmEpicDancePurchaseCost;
  Ref<Image> confirmEpicPurchaseImage, confirmEpicDancePurchaseImage;
  Ref<GameObject> offerSkinButton, rateCoinBonus, coinSkinParticles, coinRateParticles, NoAdAvailable;
  Ref<Text> dateText;  // "Today's Offers (…)"
  // Social pages, by BonusCoins / OpenLink value: Twitter, Facebook, Discord, store.
  std::vector<std::string> socialLinks;

  // Run time.
  std::vector<Ref<GameObject>> skins;  // preview models, made on first show
  std::vector<Ref<SkinButtonController>> skinButtons;
  std::vector<Ref<EmojiButtonController>> emojiButtonList;
  std::vector<Ref<DanceButtonController>> danceButtonList;
  Ref<RectTransform> contentRT;
  int selectedSkin = 0;
  int skinToPurchase = 0;
  int emojiToPurchase = 0;
  int danceToPurchase = 0;
  int emojiSlotChosen = -1;
  int dailyOfferInt = 0;
  bool skinsPanelOn = false, rankPanelOn = false, crownShopPanelOn = false;
  GamePlayer* gamePlayerInstance = nullptr;

  void DeclareFields(Fields& f) override;

  // Skins.
  void SelectSkin(int skin);
  void PurchaseSkin();
  void ShowCharacterFromList(int skin);
  // Dances (index in the combined list).
  void ChooseThisDance(int val);
  void PurchaseDance();
  // Emojis.
  void EmojiPressed(int slot);
  void ChooseThisEmoji(int val);
  void PurchaseEmoji();
  // Panels and tabs.
  void ToggleSkinsPanel();
  void OpenTab(int val);
  void OpenCrownShop();
  void ToggleRanks();
  void GoToPack(int val);
  void showConfirmPurchasePanel(bool on);
  void showConfirmDancePurchasePanel(bool on);
  void showConfirmEmojiPurchasePanel(bool on);
  void showConfirmEpicPurchasePanel(bool on);
  void CloseEpicShop();
  // Daily offers.
  void ShowDailyOffers();
  void SelectEpicSkin(int skin, int _dailyOfferInt);
  void PurchaseEpicSkin();
  void ChooseThisEpicDance(int val);
  void PurchaseEpicDance();
  // The menu's rewarded advertisements.
  void ClaimFreeSkinCoins();
  void GiveSkinReward();
  void FailSkinReward();
  void RateForCoins();
  void GiveRateReward();
  void FailRateReward();
  void BonusCoins(int value);

  // A rank reward unlocked these (Part of the ranks' reward).
  void UnlockSkinButton(int skin);
  void UnlockDanceButton(int combinedIndex);

  // The daily offers' pages (set by the daily offers timer).
  int shopPage = 1;
  int dancePage = 0;

  const CharacterPacks* Catalogue() const;
  GameObject* SelectedPreview() const;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void Setup();
  void RefreshSlots();
  void ClearRewardLabel();
  void PlaceManager(float x, float y, float z);
  void PlaceInGrid(GameObject* button, int index);
  void SizeGrid(RectTransform* container, int count);
  void StartDancePreview(float danceNumber);
  Routine HideAfter(Ref<GameObject> go, double seconds);
  std::unique_ptr<InputActions> controls_;
  bool setUp_ = false;
};

}  // namespace tp
