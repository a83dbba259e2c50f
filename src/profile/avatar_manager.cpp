/*
 * Runs the menu's wardrobe: it builds button grids for skins, dances and emojis, shows the chosen
 * skin as a 3D preview and sells what the player does not own yet. Setup fills the button lists
 * from the catalogues and the GamePlayer profile, and must come first, since the select and
 * purchase methods look buttons up by index in those lists. A press on an owned item equips it and
 * saves; a press on a locked one either plays the refusal sound or notes the item in a
 * ...ToPurchase field and opens a confirmation, whose purchase method checks the balance again,
 * pays and saves. Grid items cost coins, while the daily offers of epic skins and dances cost
 * trophies. Two rewarded advertisements also pay coins into the same profile.
 */
#include "profile/avatar_manager.h"

#include <algorithm>

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "framework/multi_function.h"
#include "game/global_info.h"
#include "platform/engine/render_data.h"
#include "platform/input/input_actions.h"
#include "platform/web/web_address.h"
#include "profile/badge_manager.h"
#include "profile/catalogues.h"
#include "game/character_packs.h"
#include "profile/daily_timers.h"
#include "profile/game_player.h"
#include "profile/options_manager.h"
#include "profile/shop_buttons.h"

namespace tp {

TP_REGISTER_COMPONENT(AvatarManager);
// SelectEpicSkin and ChooseThisEpicDance are absent from this list because ShowDailyOffers
// attaches them to the offer buttons in code, with arguments that change with the page.
TP_REGISTER_METHOD(AvatarManager, SelectSkin);
TP_REGISTER_METHOD(AvatarManager, PurchaseSkin);
TP_REGISTER_METHOD(AvatarManager, ChooseThisDance);
TP_REGISTER_METHOD(AvatarManager, PurchaseDance);
TP_REGISTER_METHOD(AvatarManager, EmojiPressed);
TP_REGISTER_METHOD(AvatarManager, ChooseThisEmoji);
TP_REGISTER_METHOD(AvatarManager, PurchaseEmoji);
TP_REGISTER_METHOD(AvatarManager, ToggleSkinsPanel);
TP_REGISTER_METHOD(AvatarManager, OpenTab);
TP_REGISTER_METHOD(AvatarManager, OpenCrownShop);
TP_REGISTER_METHOD(AvatarManager, ToggleRanks);
TP_REGISTER_METHOD(AvatarManager, GoToPack);
TP_REGISTER_METHOD(AvatarManager, showConfirmPurchasePanel);
TP_REGISTER_METHOD(AvatarManager, showConfirmDancePurchasePanel);
TP_REGISTER_METHOD(AvatarManager, showConfirmEmojiPurchasePanel);
TP_REGISTER_METHOD(AvatarManager, showConfirmEpicPurchasePanel);
TP_REGISTER_METHOD(AvatarManager, CloseEpicShop);
TP_REGISTER_METHOD(AvatarManager, PurchaseEpicSkin);
TP_REGISTER_METHOD(AvatarManager, PurchaseEpicDance);
TP_REGISTER_METHOD(AvatarManager, ClaimFreeSkinCoins);
TP_REGISTER_METHOD(AvatarManager, RateForCoins);
TP_REGISTER_METHOD(AvatarManager, BonusCoins);

namespace {
constexpr int kFirstEpic = CharacterPacks::kFirstEpicSkin;
constexpr int kRefusal = sfx::Refusal;
constexpr int kPurchase = sfx::Reward;

// An empty Ref is skipped, so panels and buttons that a scene or edition leaves unset need no test
// at the call sites.
void SetShown(const Ref<GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}

// A confirmation opens with its BUY button chosen, so that a pad or the keys
// confirm with one press and the d-pad starts from the panel, not the grid.
void ShowConfirmation(const Ref<GameObject>& panel) {
  SetShown(panel, true);
  if (!panel) return;
  // Depth-first search with its own stack: the Buy button may sit at any depth. An object named
  // "Buy" without a Button does not end the search, and if none is found the panel stays open with
  // the focus unchanged.
  std::vector<Transform*> open = {panel->transform()};
  while (!open.empty()) {
    Transform* t = open.back();
    open.pop_back();
    if (t->gameObject()->name == "Buy")
      if (auto* b = t->gameObject()->GetComponent<Button>()) {
        Context::Current().Get<UIFocus>().selected = Ref<Selectable>(b);
        return;
      }
    for (int c = 0; c < t->childCount(); ++c) open.push_back(t->GetChild(c));
  }
}
// Without an AudioManager the sound is dropped, and the action that asked for it goes on.
void Sfx(int i) {
  if (AudioManager* a = AudioManager::Instance()) a->PlaySFX(i);
}
// The profile's ownership lists hold 1 for an owned item. An index outside the list counts as not
// owned, so a profile list shorter than its catalogue shows the extra items as locked.
template <class V>
bool Owned(const V& v, int i) {
  return i >= 0 && i < int(v.size()) && v[size_t(i)] == 1;
}
// Does not grow the list: an index past its end is ignored, and Owned goes on answering false for
// it.
template <class V>
void SetOwned(V& v, int i) {
  if (i >= 0 && i < int(v.size())) v[size_t(i)] = 1;
}
// Gives null for an index out of range as well as for an empty Ref, so callers need one test. It
// also lets -1 stand for nothing chosen, as emojiSlotChosen does.
template <class T>
T* At(const std::vector<Ref<T>>& v, int i) {
  return i >= 0 && i < int(v.size()) ? v[size_t(i)].get() : nullptr;
}
// Used where a catalogue's parallel lists (sprites, costs) may differ in length: a missing entry
// becomes the fallback, such as cost 0 or no sprite.
template <class T>
T ValueAt(const std::vector<T>& v, int i, T fallback = T()) {
  return i >= 0 && i < int(v.size()) ? v[size_t(i)] : fallback;
}
}  // namespace

// The constructor and destructor are defaulted here, where InputActions is a complete type, which
// destroying the object owned by controls_ requires.
AvatarManager::AvatarManager() = default;
AvatarManager::~AvatarManager() = default;

AvatarManager* AvatarManager::Instance() { return Context::Current().Slot<AvatarManager>().get(); }

void AvatarManager::DeclareFields(Fields& f) {
  Behaviour::DeclareFields(f);
  TP_FIELDS(f, allCharacters, limitedPack, danceModel, tauntModel, emojiModel, stickAvatar, knightAvatar,
            characterAnimator, skinsTab, danceTab, emojiTab, emojiButtonsTab, allCharactersTab, tabName, skinsPanel,
            crownShopPanel, rankPanel, mainCanvas, backgroundCanvas, Pillow, optionsButton, skinButtonPrefab,
            emojiButtonPrefab, danceButtonPrefab, skinButtonsContainer, emojiContainer, danceContainer, emojiButtons,
            emojiSlotImages, confirmPurchasePanel, confirmPurchaseDancePanel, confirmEmojiPurchasePanel,
            confirmPurchaseCost, confirmPurchaseDanceCost, confirmEmojiPurchaseCost, confirmPurchaseImage,
            confirmPurchaseDanceImage, confirmEmojiPurchaseImage, coinBonuses, googleAndroidButton, GPG, VexlaLogin);
  TP_FIELDS(f, ClaimButton, skinsPanelHeight, skinCell, skinColumns, previewRoot, dailyOffers, danceOffer,
            confirmEpicPurchasePanel, confirmEpicDancePurchasePanel, confirmEpicPurchaseCost,
            confirmEpicDancePurchaseCost, confirmEpicPurchaseImage, confirmEpicDancePurchaseImage, offerSkinButton,
            rateCoinBonus, coinSkinParticles, coinRateParticles, NoAdAvailable, dateText, socialLinks);
}

// Before Setup this is the catalogue set on the component; on the editions that use the smaller
// pack, Setup replaces it with limitedPack.
const CharacterPacks* AvatarManager::Catalogue() const { return allCharacters; }

void AvatarManager::Awake() {
  Ref<AvatarManager>& slot = Context::Current().Slot<AvatarManager>();
  // The first manager to wake keeps the slot. A second one leaves it alone, and OnDestroy clears
  // it only for the manager that holds it.
  if (!slot) slot = this;
  controls_ = std::make_unique<InputActions>();
  // The handlers capture a Ref and test it at each call instead of holding a bare this. Setup and
  // ShowDailyOffers do the same for their button listeners.
  Ref<AvatarManager> self(this);
  auto& ui = controls_->UI;
  InputAction* keys[] = {ui.Key1, ui.Key2, ui.Key3, ui.Key4};
  // Key1 to Key4 choose emoji slots 0 to 3, the same range that EmojiPressed accepts.
  for (int i = 0; i < 4; ++i)
    if (keys[i]) keys[i]->performed += [self, i](auto&) {
        if (self) self->EmojiPressed(i);
      };
  if (ui.CharacterSelectButton) ui.CharacterSelectButton->performed += [self](auto&) {
      if (self) self->ToggleSkinsPanel();
    };
  if (ui.Shop) ui.Shop->performed += [self](auto&) {
      if (self) self->OpenCrownShop();
    };
  if (ui.RankUnlocks) ui.RankUnlocks->performed += [self](auto&) {
      if (self) self->ToggleRanks();
    };
}

void AvatarManager::OnEnable() {
  // The controls are made in Awake, so the test covers a call that comes before it.
  if (controls_) controls_->Enable();
}
void AvatarManager::OnDisable() {
  if (controls_) controls_->Disable();
}
void AvatarManager::OnDestroy() {
  Ref<AvatarManager>& slot = Context::Current().Slot<AvatarManager>();
  if (slot.get() == this) slot = Ref<AvatarManager>();
}

void AvatarManager::Start() {
  // The settings panel belongs to every scene from the menu on.
  OptionsManager::Instance();
  // Runs after the OptionsManager request above, because Setup borrows its settingsButton when
  // optionsButton is not set.
  Setup();
}

void AvatarManager::Setup() {
  // Building twice would instantiate a second set of buttons in the containers. The flag is set
  // before the profile and catalogue checks, so a Setup that stops at them is not repeated.
  if (setUp_) return;
  setUp_ = true;
  Context& ctx = Context::Current();
  gamePlayerInstance = GamePlayer::Instance();
  GamePlayer* p = gamePlayerInstance;
  // A button set on the component wins over the one from the OptionsManager.
  if (!optionsButton)
    if (OptionsManager* o = OptionsManager::Instance()) optionsButton = o->settingsButton;
  if (!p || !allCharacters) {
    debug::LogError("AvatarManager: no profile or no character catalogue");
    return;
  }
  // Editions.
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  // Without edition data the game is treated as mobile, so the website below matters only when
  // info exists and says it is not mobile.
  const bool mobile = !info || info->isMobile;
  const Website site = info ? info->website : Website::Vexla;
  if (mobile) {
    for (auto& g : googleAndroidButton) SetShown(g, false);
    skinsPanelHeight = 24550;
  } else if (site != Website::Zappix) {
    // The swap has to come before Count() is read below: the grid, the preview list and the check
    // of the worn skin all take their size from the catalogue in use.
    if (limitedPack) allCharacters = limitedPack;
    SetShown(allCharactersTab, false);
    skinsPanelHeight = 1300;
    for (auto& g : googleAndroidButton) SetShown(g, true);
    SetShown(offerSkinButton, false);
    SetShown(rateCoinBonus, false);
  } else {
    skinsPanelHeight = 24550;
    SetShown(VexlaLogin, false);
    SetShown(GPG, false);
  }
  // The menu's own look.
  ctx.Get<QualitySettings>().level = 3;
  RenderSettings& rs = ctx.Get<RenderSettings>();
  rs.ambientEquatorColor = Color(200 / 255.f, 200 / 255.f, 200 / 255.f, 0);
  rs.ambientGroundColor = Color(72 / 255.f, 72 / 255.f, 72 / 255.f, 0);
  if (AudioManager* a = AudioManager::Instance()) a->PlayBGM("Scores LOOP C", true);

  World& world = ctx.world;
  Resources& res = ctx.resources();
  const int n = allCharacters->Count();
  // One empty place per catalogue entry. ShowCharacterFromList makes a model the first time its
  // skin is shown, so opening the menu does not instantiate them all.
  skins.assign(size_t(n), Ref<GameObject>());
  skinButtons.clear();
  GameObject* skinTmpl = res.LoadTemplate(skinButtonPrefab);
  for (int i = 0; i < n; ++i) {
    GameObject* go = skinTmpl ? world.Instantiate(skinTmpl, skinButtonsContainer ? skinButtonsContainer->transform() : nullptr) : nullptr;
    SkinButtonController* b = go ? go->GetComponent<SkinButtonController>() : nullptr;
    // A null entry is stored when the template or its controller is missing, which keeps the
    // position in skinButtons equal to the catalogue index.
    skinButtons.push_back(Ref<SkinButtonController>(b));
    PlaceInGrid(go, i);
    if (!b) continue;
    Ref<AvatarManager> self(this);
    if (Button* btn = go->GetComponent<Button>()) btn->onClick.AddListener([self, i] {
        if (self) self->SelectSkin(i);
      });
    bool owned;
    // Regular skins use the catalogue index in skinsUnlocked. Epic skins have their own list,
    // which starts again at 0, so kFirstEpic is subtracted first.
    if (i < kFirstEpic) {
      owned = Owned(p->skinsUnlocked, i);
      SetShown(b->coinObject, !owned);
      SetShown(b->rankUnlocked, false);
    } else {
      const int k = i - kFirstEpic;
      owned = Owned(p->unlockedEpicSkins, k);
      // Only the first ten epic skins (k from 0 to 9) show a level while locked. A later one shows
      // the lock with neither level nor coin price.
      SetShown(b->rankUnlocked, k <= 9 && !owned);
      // The level comes from the catalogue index i, not from k: i = 270 gives 4 * 270 - 1048 = 32,
      // and each further skin adds 4.
      if (b->levelCost) b->levelCost->text = std::to_string(4 * i - 1048);
      SetShown(b->coinObject, false);
    }
    if (b->skinSprite) b->skinSprite->sprite = ValueAt(allCharacters->characterSprites, i, (Sprite*)nullptr);
    SetShown(b->lockObject, !owned);
    b->cost = ValueAt(allCharacters->cost, i, 0);
    if (b->coinsCost) b->coinsCost->text = std::to_string(b->cost);
    b->unlocked = owned;
  }
  // Emojis.
  emojiButtonList.clear();
  GameObject* emojiTmpl = res.LoadTemplate(emojiButtonPrefab);
  const int emojis = emojiModel ? emojiModel->Count() : 0;
  for (int j = 0; j < emojis; ++j) {
    GameObject* go = emojiTmpl ? world.Instantiate(emojiTmpl, emojiContainer ? emojiContainer->transform() : nullptr) : nullptr;
    EmojiButtonController* b = go ? go->GetComponent<EmojiButtonController>() : nullptr;
    // As with the skins, a missing button still takes its place in the list, so that j stays valid
    // in ChooseThisEmoji and PurchaseEmoji.
    emojiButtonList.push_back(Ref<EmojiButtonController>(b));
    PlaceInGrid(go, j);
    if (!b) continue;
    Ref<AvatarManager> self(this);
    if (Button* btn = go->GetComponent<Button>()) btn->onClick.AddListener([self, j] {
        if (self) self->ChooseThisEmoji(j);
      });
    const bool owned = Owned(p->unlockedEmojis, j);
    if (b->emojiSprite) b->emojiSprite->sprite = emojiModel->emojiSprite[size_t(j)];
    SetShown(b->lockObject, !owned);
    SetShown(b->coinObject, !owned);
    b->cost = ValueAt(emojiModel->cost, j, 0);
    if (b->coinsCost) b->coinsCost->text = std::to_string(b->cost);
    b->unlocked = owned;
  }
  // Dances: the regular ones, then the epic ones, in one list.
  danceButtonList.clear();
  GameObject* danceTmpl = res.LoadTemplate(danceButtonPrefab);
  // Here index is the place in the combined list and the grid, while j is the place in the model's
  // own lists. The caller passes the ownership, because regular dances and taunts are recorded in
  // different profile lists.
  auto makeDance = [&](int index, DanceModel* model, int j, bool owned, bool epic) {
    GameObject* go = danceTmpl ? world.Instantiate(danceTmpl, danceContainer ? danceContainer->transform() : nullptr) : nullptr;
    DanceButtonController* b = go ? go->GetComponent<DanceButtonController>() : nullptr;
    danceButtonList.push_back(Ref<DanceButtonController>(b));
    PlaceInGrid(go, index);
    if (!b) return;
    Ref<AvatarManager> self(this);
    if (Button* btn = go->GetComponent<Button>()) btn->onClick.AddListener([self, index] {
        if (self) self->ChooseThisDance(index);
      });
    if (b->danceSprite && model) b->danceSprite->sprite = ValueAt(model->danceSprite, j, (Sprite*)nullptr);
    SetShown(b->lockObject, !owned);
    b->cost = model ? ValueAt(model->cost, j, 0) : 0;
    if (b->coinsCost) b->coinsCost->text = std::to_string(b->cost);
    if (epic) {
      SetShown(b->rankUnlocked, j <= 9 && !owned);
      // The level shown for taunt j: 3 for the first, 7 for the second and 39 for j = 9, the last
      // one that displays it.
      if (b->levelCost) b->levelCost->text = std::to_string(3 + 4 * j);
      SetShown(b->coinObject, false);
    } else {
      SetShown(b->rankUnlocked, false);
      SetShown(b->coinObject, !owned);
    }
    b->unlocked = owned;
  };
  // The regular dances must be added first. A taunt's button is then found at kRegularDances + j,
  // which ChooseThisDance and UnlockDanceButton rely on.
  for (int j = 0; j < kRegularDances; ++j) makeDance(j, danceModel, j, Owned(p->unlockedDances, j), false);
  for (int j = 0; j < kCombinedDances - kRegularDances; ++j)
    makeDance(kRegularDances + j, tauntModel, j, Owned(p->unlockedTaunts, j), true);

  // The grids' scrolled heights: what their rows need.
  contentRT = skinButtonsContainer;
  SizeGrid(skinButtonsContainer.get(), n);
  SizeGrid(emojiContainer.get(), emojis);
  SizeGrid(danceContainer.get(), kCombinedDances);

  selectedSkin = p->currentSkin;
  // A worn skin this catalogue does not list (the portals' smaller pack): the
  // first owned one goes on instead.
  if (selectedSkin < 0 || selectedSkin >= n) {
    selectedSkin = 0;
    for (int i = 0; i < n; ++i)
      if (SkinButtonController* b = At(skinButtons, i); b && b->unlocked) {
        selectedSkin = i;
        break;
      }
  }
  // Going through SelectSkin makes the preview model and, when the button is unlocked, also writes
  // the skin to the profile, so a replacement found above is saved as the worn skin.
  SelectSkin(selectedSkin);
  SetShown(skinsPanel, false);
  RefreshSlots();

  debug::Log(std::string(p->bonusesClaimed.empty() || !p->bonusesClaimed[0] ? "False" : "True"));
  // Stops at the shorter of the two lists, so a profile with fewer claim flags than there are
  // bonus buttons leaves the remaining buttons as they are.
  for (size_t i = 0; i < coinBonuses.size() && i < p->bonusesClaimed.size(); ++i)
    if (p->bonusesClaimed[i]) SetShown(coinBonuses[i], false);
}

// Fills rows from left to right, with y falling by one cell height per row. With 5 columns, index
// 7 lands in column 2 of row 1: x = 16 + 2 * skinCell.x, y = -16 - skinCell.y. A column count
// below 1 is treated as 1, which avoids dividing by zero.
void AvatarManager::PlaceInGrid(GameObject* button, int index) {
  RectTransform* r = button ? button->GetComponent<RectTransform>() : nullptr;
  if (!r) return;
  const int columns = std::max(skinColumns, 1);
  const float pad = 16;
  r->anchoredPosition = {pad + float(index % columns) * skinCell.x, -pad - float(index / columns) * skinCell.y};
}

// Rounds the row count up and adds the 16 units of padding at both top and bottom. For 11 buttons
// in 5 columns, (11 + 4) / 5 gives 3 rows, so the height is 3 * skinCell.y + 32. The width is
// kept.
void AvatarManager::SizeGrid(RectTransform* container, int count) {
  if (!container) return;
  const int columns = std::max(skinColumns, 1);
  container->sizeDelta = {container->sizeDelta.x, float((count + columns - 1) / columns) * skinCell.y + 32};
}

// Null when the index is out of range or when that skin's model has not been made yet; callers
// must test for it.
GameObject* AvatarManager::SelectedPreview() const {
  return selectedSkin >= 0 && selectedSkin < int(skins.size()) ? skins[size_t(selectedSkin)].get() : nullptr;
}

// Shows one model and hides none: the caller hides the previous preview first. An index outside
// the catalogue, or an entry without a model, changes nothing.
void AvatarManager::ShowCharacterFromList(int skin) {
  if (!allCharacters || skin < 0 || skin >= allCharacters->Count()) return;
  if (skins.size() < size_t(allCharacters->Count())) skins.resize(size_t(allCharacters->Count()));
  Ref<GameObject>& model = skins[size_t(skin)];
  if (!model) {
    // Preview models are made the first time they are shown.
    GameObject* tmpl = allCharacters->characterModels[size_t(skin)].get();
    if (!tmpl) return;
    World& world = CurrentWorld();
    // Without a previewRoot the model hangs from this manager and moves along with PlaceManager.
    GameObject* go = world.Instantiate(tmpl, previewRoot ? previewRoot->transform() : transform());
    // Kept inactive while its animator is fitted and components are removed; it is switched on
    // below, together with models made earlier.
    go->SetActive(false);
    if (go->transform()->childCount() > 0) go->transform()->GetChild(0)->SetLocalRotation(Quaternion(1, 0, 0, 0));
    Animator* anim = go->AddComponent<Animator>();
    // Skins on either side of kFirstEpic use different avatars, but share one animator controller,
    // so the same dance numbers work for both.
    anim->avatar = skin < kFirstEpic ? stickAvatar : knightAvatar;
    anim->runtimeAnimatorController = characterAnimator;
    anim->applyRootMotion = true;
    // Removes these two components from the preview copy, found by type name. The template itself
    // is left untouched.
    for (Component* c : go->GetComponents<Component>()) {
      std::string t = c->TypeName();
      if (t == "RagdollKit" || t == "KPickup") world.Destroy(c);
    }
    model = go;
  }
  model->SetActive(true);
  // Repeated at each showing, because root motion is on and a dance may have carried the model
  // away from its place.
  model->transform()->SetLocalPositionAndRotation(Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
}

// An unlocked skin is worn and saved at once. A locked epic skin is refused here whatever the
// balance, since those are bought with trophies through the daily offers. A locked regular skin
// opens the confirmation if the coins suffice: with a cost of 500, a balance of 499 is refused and
// 500 is enough.
void AvatarManager::SelectSkin(int skin) {
  debug::Log("val = " + std::to_string(skin));
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  SkinButtonController* b = At(skinButtons, skin);
  if (!p || !b) return;
  if (b->unlocked) {
    // Must run before selectedSkin changes, because SelectedPreview looks up the model by that
    // field. Choosing the current skin again leaves it visible.
    if (GameObject* prev = SelectedPreview(); prev && selectedSkin != skin) prev->SetActive(false);
    ShowCharacterFromList(skin);
    selectedSkin = skin;
    p->currentSkin = skin;
    p->SavePlayer();
  } else if (skin >= kFirstEpic || p->coins < b->cost) {
    Sfx(kRefusal);
  } else {
    skinToPurchase = skin;
    if (confirmPurchaseImage && b->skinSprite) confirmPurchaseImage->sprite = b->skinSprite->sprite;
    if (confirmPurchaseCost) confirmPurchaseCost->text = std::to_string(ValueAt(allCharacters->cost, skin, 0));
    ShowConfirmation(confirmPurchasePanel);
  }
}

// Buys the skin that SelectSkin noted in skinToPurchase. An unlocked button ends the call, so an
// owned skin is not charged again. The new skin is not put on: that takes another press on its
// button.
void AvatarManager::PurchaseSkin() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  SkinButtonController* b = At(skinButtons, skinToPurchase);
  if (!p || !b || b->unlocked || skinToPurchase >= kFirstEpic) return;
  // The balance is checked again here: a panel left open while coins were
  // spent elsewhere must not drive them negative.
  if (p->coins < b->cost) {
    Sfx(kRefusal);
    SetShown(confirmPurchasePanel, false);
    return;
  }
  MultiFunction::DoVibrate(HapticTypes::Success);
  Sfx(kPurchase);
  // Ownership and payment both change before the single SavePlayer, so the saved profile does not
  // hold one without the other. The other purchase methods keep this order too.
  SetOwned(p->skinsUnlocked, skinToPurchase);
  p->coins -= b->cost;
  b->MarkOwned();
  p->SavePlayer();
  SetShown(confirmPurchasePanel, false);
}

// Puts the model back in place and restarts the "Dance" state from its beginning; DanceNumber,
// from 0 to 1, tells the animator which dance to play. Dancing stays set until OpenTab clears it.
void AvatarManager::StartDancePreview(float danceNumber) {
  GameObject* m = SelectedPreview();
  if (!m) return;
  m->transform()->SetLocalPositionAndRotation(Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
  if (Animator* a = m->GetComponent<Animator>()) {
    a->SetBool("Dancing", true);
    a->Play("Dance", 0, 0);
    a->SetFloat("DanceNumber", danceNumber);
  }
}

// Takes an index into the combined list. The preview plays for locked dances too, before ownership
// decides what follows: an owned dance is equipped, an affordable regular one opens the
// confirmation, and a locked taunt is refused, as it is sold through the daily offer.
void AvatarManager::ChooseThisDance(int val) {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p || val < 0 || val >= kCombinedDances) return;
  const bool owned = val < kRegularDances ? Owned(p->unlockedDances, val) : Owned(p->unlockedTaunts, val - kRegularDances);
  // Spreads the combined indices over 0 to 1, the last dance being exactly 1. If there were 21
  // dances, index 5 would give 5 / 20 = 0.25.
  StartDancePreview(float(val) / float(kCombinedDances - 1));
  DanceButtonController* b = At(danceButtonList, val);
  if (owned) {
    p->chosenDance = val;
    p->SavePlayer();
  } else if (val < kRegularDances && b && p->coins >= b->cost) {
    danceToPurchase = val;
    if (confirmPurchaseDanceImage && danceModel) confirmPurchaseDanceImage->sprite = ValueAt(danceModel->danceSprite, val, (Sprite*)nullptr);
    if (confirmPurchaseDanceCost && danceModel) confirmPurchaseDanceCost->text = std::to_string(ValueAt(danceModel->cost, val, 0));
    ShowConfirmation(confirmPurchaseDancePanel);
  } else {
    Sfx(kRefusal);
  }
}

void AvatarManager::PurchaseDance() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  DanceButtonController* b = At(danceButtonList, danceToPurchase);
  // Limited to regular dances, because the price here is in coins and the index is used directly
  // in unlockedDances.
  if (!p || !b || b->unlocked || danceToPurchase >= kRegularDances) return;
  if (p->coins < b->cost) {
    Sfx(kRefusal);
    SetShown(confirmPurchaseDancePanel, false);
    return;
  }
  MultiFunction::DoVibrate(HapticTypes::Success);
  Sfx(kPurchase);
  SetOwned(p->unlockedDances, danceToPurchase);
  p->coins -= b->cost;
  b->MarkOwned();
  p->SavePlayer();
  SetShown(confirmPurchaseDancePanel, false);
}

// Draws the profile's chosen emojis on the slots. A chosen index that the emoji catalogue does not
// have leaves its slot without a sprite.
void AvatarManager::RefreshSlots() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p || !emojiModel) return;
  for (size_t i = 0; i < emojiSlotImages.size() && i < p->chosenEmojis.size(); ++i)
    if (emojiSlotImages[i]) emojiSlotImages[i]->sprite = ValueAt(emojiModel->emojiSprite, p->chosenEmojis[i], (Sprite*)nullptr);
}

// First half of a two-step choice: it notes the slot, and ChooseThisEmoji then fills it. The
// waiting slot is shown by its disabled button, so all the buttons are enabled again before that
// one is switched off.
void AvatarManager::EmojiPressed(int slot) {
  if (slot < 0 || slot > 3) return;
  emojiSlotChosen = slot;
  for (auto& b : emojiButtons)
    if (b) b->interactable = true;
  if (Button* b = At(emojiButtons, slot)) b->interactable = false;
}

void AvatarManager::ChooseThisEmoji(int val) {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  EmojiButtonController* b = At(emojiButtonList, val);
  if (!p || !b) return;
  if (b->unlocked) {
    // An owned emoji pressed while no slot is waiting does nothing.
    if (emojiSlotChosen >= 0 && emojiSlotChosen < int(p->chosenEmojis.size())) {
      p->chosenEmojis[size_t(emojiSlotChosen)] = val;
      if (Button* s = At(emojiButtons, emojiSlotChosen)) s->interactable = true;
      p->SavePlayer();
      // Ends the choice: the next emoji needs a new slot press. The reset must follow the lines
      // above, which still use the slot number.
      emojiSlotChosen = -1;
      RefreshSlots();
    }
    return;
  }
  // The slot's button is released but emojiSlotChosen is kept, so once the emoji is bought,
  // pressing it again puts it in that slot.
  if (Button* s = At(emojiButtons, emojiSlotChosen)) s->interactable = true;
  if (p->coins < b->cost) {
    Sfx(kRefusal);
    return;
  }
  emojiToPurchase = val;
  if (confirmEmojiPurchaseImage && b->emojiSprite) confirmEmojiPurchaseImage->sprite = b->emojiSprite->sprite;
  if (confirmEmojiPurchaseCost) confirmEmojiPurchaseCost->text = std::to_string(b->cost);
  ShowConfirmation(confirmEmojiPurchasePanel);
}

// Pays for the emoji and unlocks its button, but leaves the slots unchanged; ChooseThisEmoji does
// the placing.
void AvatarManager::PurchaseEmoji() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  EmojiButtonController* b = At(emojiButtonList, emojiToPurchase);
  if (!p || !b || b->unlocked) return;
  if (p->coins < b->cost) {
    Sfx(kRefusal);
    SetShown(confirmEmojiPurchasePanel, false);
    return;
  }
  MultiFunction::DoVibrate(HapticTypes::Success);
  Sfx(kPurchase);
  SetOwned(p->unlockedEmojis, emojiToPurchase);
  p->coins -= b->cost;
  b->MarkOwned();
  p->SavePlayer();
  SetShown(confirmEmojiPurchasePanel, false);
}

void AvatarManager::ClearRewardLabel() {
  if (DailyReward* d = DailyReward::Instance(); d && d->timeLabel) d->timeLabel->text = "";
}

void AvatarManager::PlaceManager(float x, float y, float z) { transform()->SetPosition(Vector3(x, y, z)); }

namespace {
// Picks an offset by the screen's aspect ratio, with the limit at 2. 1920 x 1080 is about 1.78 and
// takes the narrow value; 2400 x 1080 is about 2.22 and takes the wide one. A height of 0 is
// counted as 1.
float NarrowOrWide(float narrow, float wide) {
  Screen& s = Context::Current().Get<Screen>();
  debug::Log("Screen.width / Screen.height " + std::to_string(s.width) + "," + std::to_string(s.height));
  return float(s.width) / float(std::max(s.height, 1)) < 2.f ? narrow : wide;
}
}  // namespace

void AvatarManager::ToggleSkinsPanel() {
  skinsPanelOn = !skinsPanelOn;
  SetShown(skinsPanel, skinsPanelOn);
  SetShown(optionsButton, !skinsPanelOn);
  // Called on closing as well as on opening, which also shuts any open grid confirmation and stops
  // the dancing preview.
  OpenTab(0);
  float x = 0;
  if (skinsPanelOn) {
    SetShown(Pillow, false);
    x = NarrowOrWide(-1.5f, -2.f);
  } else {
    SetShown(coinSkinParticles, false);
    SetShown(Pillow, true);
  }
  ClearRewardLabel();
  SetShown(NoAdAvailable, false);
  SetShown(coinRateParticles, false);
  // Selecting the current skin again puts its preview back in its starting position and rotation.
  SelectSkin(selectedSkin);
  // Comes last because OpenTab also places the manager, using the x it had before the toggle.
  PlaceManager(x, 0, 0);
}

void AvatarManager::OpenCrownShop() {
  crownShopPanelOn = !crownShopPanelOn;
  SetShown(crownShopPanel, crownShopPanelOn);
  SetShown(optionsButton, !crownShopPanelOn);
  float x = 0;
  if (crownShopPanelOn) {
    SetShown(Pillow, false);
    x = NarrowOrWide(-2.f, -2.5f);
  } else {
    SetShown(Pillow, true);
  }
  ClearRewardLabel();
  SelectSkin(selectedSkin);
  PlaceManager(x, 0, 0);
}

// Hides all tabs and the three coin confirmations, then shows what the tab needs. Tabs 0 and 1 are
// the same skin grid at different scroll positions, 2 is the dances and 3 the emojis; any other
// number leaves all of them hidden.
void AvatarManager::OpenTab(int val) {
  for (auto* t : {&skinsTab, &danceTab, &emojiTab, &emojiButtonsTab, &allCharactersTab}) SetShown(*t, false);
  SetShown(confirmPurchasePanel, false);
  SetShown(confirmPurchaseDancePanel, false);
  SetShown(confirmEmojiPurchasePanel, false);
  if (GameObject* m = SelectedPreview())
    if (Animator* a = m->GetComponent<Animator>()) a->SetBool("Dancing", false);
  Vector3 pos = transform()->position();
  // Brings z back to 0, undoing the -200 that the emoji tab sets below.
  PlaceManager(pos.x, pos.y, 0);
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  // The same test that makes Setup use the smaller pack: neither mobile nor Zappix.
  const bool limited = info && !info->isMobile && info->website != Website::Zappix;
  switch (val) {
    case 0:
    case 1: {
      if (contentRT) {
        // The epic skins start after the regular rows of the grid.
        const int columns = std::max(skinColumns, 1);
        // Whole rows before the first epic skin, by integer division. If it had index 10 in a grid
        // of 4 columns, the result would be 2 rows, and regular skins 8 and 9 would share the row
        // scrolled to.
        const float epicY = float(kFirstEpic / columns) * skinCell.y;
        // A catalogue without epic skins stays at the top, since there is no such row to scroll
        // to.
        contentRT->anchoredPosition = {0, val == 0 || allCharacters->Count() <= kFirstEpic ? 0.f : epicY};
      }
      if (tabName) tabName->text = val == 0 ? "SKINS" : "EPIC SKINS";
      SetShown(skinsTab, true);
      SetShown(allCharactersTab, !limited);
      break;
    }
    case 2:
      if (tabName) tabName->text = "DANCES";
      SetShown(danceTab, true);
      break;
    case 3:
      if (tabName) tabName->text = "EMOJIS";
      SetShown(emojiTab, true);
      SetShown(emojiButtonsTab, true);
      PlaceManager(pos.x, pos.y, -200);
      break;
    default: break;
  }
}

void AvatarManager::ToggleRanks() {
  ClearRewardLabel();
  SetShown(coinRateParticles, false);
  rankPanelOn = !rankPanelOn;
  SetShown(rankPanel, rankPanelOn);
  // The background canvas and the main canvas swap, so exactly one of them is asked to show after
  // each toggle.
  SetShown(backgroundCanvas, rankPanelOn);
  SetShown(mainCanvas, !rankPanelOn);
  if (BadgeManager* b = BadgeManager::Instance()) b->SetDefaultPos();
  SetShown(optionsButton, !rankPanelOn);
  PlaceManager(0, rankPanelOn ? 0.5f : 0.f, 0);
}

// The value is used directly as the content's vertical scroll position, not as a pack number; the
// horizontal position is kept.
void AvatarManager::GoToPack(int val) {
  if (contentRT) contentRT->anchoredPosition = {contentRT->anchoredPosition.x, float(val)};
}

// These setters change visibility alone. Unlike ShowConfirmation, they do not move the focus to
// the Buy button.
void AvatarManager::showConfirmPurchasePanel(bool on) { SetShown(confirmPurchasePanel, on); }
void AvatarManager::showConfirmDancePurchasePanel(bool on) { SetShown(confirmPurchaseDancePanel, on); }
void AvatarManager::showConfirmEmojiPurchasePanel(bool on) { SetShown(confirmEmojiPurchasePanel, on); }
void AvatarManager::showConfirmEpicPurchasePanel(bool on) { SetShown(confirmEpicPurchasePanel, on); }
// Closes the epic dance confirmation; the epic skin one has its own setter above.
void AvatarManager::CloseEpicShop() { SetShown(confirmEpicDancePurchasePanel, false); }

// Marks the grid's button for an item unlocked elsewhere, without touching the profile. An index
// with no button is ignored.
void AvatarManager::UnlockSkinButton(int skin) {
  if (SkinButtonController* b = At(skinButtons, skin)) b->MarkOwned();
}

void AvatarManager::UnlockDanceButton(int combinedIndex) {
  if (DanceButtonController* b = At(danceButtonList, combinedIndex)) b->MarkOwned();
}

// --- daily offers ------------------------------------------------------------------------

void AvatarManager::ShowDailyOffers() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p || !allCharacters) return;
  for (int i = 0; i < int(dailyOffers.size()) && i < 4; ++i) {
    // Each page holds four consecutive catalogue entries: page 0 offers 269 to 272, and page 2
    // offers 277 to 280.
    const int index = i + 4 * shopPage + 269;
    debug::Log("page " + std::to_string(index) + "," + std::to_string(i) + "," + std::to_string(shopPage));
    SkinButtonController* b = dailyOffers[size_t(i)].get();
    if (!b) continue;
    // The portals' smaller pack has no epic skins to offer.
    b->gameObject()->SetActive(index < allCharacters->Count());
    if (index >= allCharacters->Count()) continue;
    if (Button* btn = b->GetComponent<Button>()) {
      // The offer buttons are reused from page to page. Without removing the old listener, one
      // press would also select the skin of an earlier page.
      btn->onClick.RemoveAllListeners();
      Ref<AvatarManager> self(this);
      btn->onClick.AddListener([self, index, i] {
        if (self) self->SelectEpicSkin(index, i);
      });
    }
    const bool owned = Owned(p->unlockedEpicSkins, index - kFirstEpic);
    if (b->skinSprite) b->skinSprite->sprite = ValueAt(allCharacters->characterSprites, index, (Sprite*)nullptr);
    SetShown(b->lockObject, !owned);
    SetShown(b->coinObject, !owned);
    SetShown(b->rankUnlocked, false);
    b->cost = ValueAt(allCharacters->cost, index, 0);
    if (b->coinsCost) b->coinsCost->text = std::to_string(b->cost);
    if (b->crownCost) b->crownCost->text = std::to_string(b->cost);
    b->unlocked = owned;
  }
  // On page 0 this is taunt 10, the first one past the ten that show a level in the dance grid.
  // The value is an index among the taunts, not a combined one.
  const int d = dancePage + 10;
  debug::Log("dancePage" + std::to_string(d));
  debug::Log("gamePlayerInstance.unlockedTaunts[dancePage] " + std::to_string(ValueAt(p->unlockedTaunts, d, 0)));
  if (DanceButtonController* b = danceOffer.get()) {
    b->gameObject()->SetActive(true);
    if (Button* btn = b->GetComponent<Button>()) {
      btn->onClick.RemoveAllListeners();
      Ref<AvatarManager> self(this);
      btn->onClick.AddListener([self, d] {
        if (self) self->ChooseThisEpicDance(d);
      });
    }
    const bool owned = Owned(p->unlockedTaunts, d);
    if (b->danceSprite && tauntModel) b->danceSprite->sprite = ValueAt(tauntModel->danceSprite, d, (Sprite*)nullptr);
    b->cost = tauntModel ? ValueAt(tauntModel->cost, d, 0) : 0;
    if (b->coinsCost) b->coinsCost->text = std::to_string(b->cost);
    if (b->crownCost) b->crownCost->text = std::to_string(b->cost);
    SetShown(b->lockObject, !owned);
    SetShown(b->coinObject, !owned);
    SetShown(b->rankUnlocked, false);
    b->unlocked = owned;
  }
}

// Like SelectSkin, but for a daily offer and priced in trophies. The skin is the catalogue index
// and the slot is the offer's position in dailyOffers; both are needed to buy it.
void AvatarManager::SelectEpicSkin(int skin, int slot) {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  SkinButtonController* offer = At(dailyOffers, slot);
  if (!p || !offer || !allCharacters || skin < kFirstEpic || skin >= allCharacters->Count()) return;
  if (offer->unlocked) {
    if (GameObject* prev = SelectedPreview(); prev && selectedSkin != skin) prev->SetActive(false);
    ShowCharacterFromList(skin);
    selectedSkin = skin;
    p->currentSkin = skin;
    p->SavePlayer();
  } else if (p->trophies < offer->cost) {
    Sfx(kRefusal);
  } else {
    skinToPurchase = skin;
    debug::Log("skinToPurchase" + std::to_string(skin));
    // Remembers which offer was pressed, so that PurchaseEpicSkin reads the price from it and
    // marks it as owned.
    dailyOfferInt = slot;
    if (confirmEpicPurchaseImage) confirmEpicPurchaseImage->sprite = ValueAt(allCharacters->characterSprites, skin, (Sprite*)nullptr);
    if (confirmEpicPurchaseCost) confirmEpicPurchaseCost->text = std::to_string(ValueAt(allCharacters->cost, skin, 0));
    ShowConfirmation(confirmEpicPurchasePanel);
  }
}

// Pays in trophies for the skin and offer that SelectEpicSkin noted. The index is made relative to
// kFirstEpic for unlockedEpicSkins, but stays a catalogue index for the grid.
void AvatarManager::PurchaseEpicSkin() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  SkinButtonController* offer = At(dailyOffers, dailyOfferInt);
  if (!p || !offer || offer->unlocked || skinToPurchase < kFirstEpic) return;
  if (p->trophies < offer->cost) {
    Sfx(kRefusal);
    SetShown(confirmEpicPurchasePanel, false);
    return;
  }
  MultiFunction::DoVibrate(HapticTypes::Success);
  Sfx(kPurchase);
  SetOwned(p->unlockedEpicSkins, skinToPurchase - kFirstEpic);
  p->trophies -= offer->cost;
  offer->MarkOwned();
  p->SavePlayer();
  SetShown(confirmEpicPurchasePanel, false);
  // The skin has two buttons, the offer and its entry in the grid. Without this the grid's button
  // would stay locked until the lists are built again.
  UnlockSkinButton(skinToPurchase);
}

// Takes a taunt index. It adds kRegularDances for the preview and for chosenDance, which use
// combined indices, so a taunt gets the same dance number here as in ChooseThisDance.
void AvatarManager::ChooseThisEpicDance(int val) {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p || val < 0 || val >= kCombinedDances - kRegularDances) return;
  const bool owned = Owned(p->unlockedTaunts, val);
  StartDancePreview(float(val + kRegularDances) / float(kCombinedDances - 1));
  debug::Log("dance Number " + std::to_string(val));
  const int cost = danceOffer ? danceOffer->cost : 0;
  if (owned) {
    p->chosenDance = val + kRegularDances;
    p->SavePlayer();
  } else if (p->trophies < cost) {
    Sfx(kRefusal);
  } else {
    // Holds a taunt index here, whereas ChooseThisDance stores a regular dance index in the same
    // field.
    danceToPurchase = val;
    if (confirmEpicDancePurchaseImage && tauntModel) confirmEpicDancePurchaseImage->sprite = ValueAt(tauntModel->danceSprite, val, (Sprite*)nullptr);
    if (confirmEpicDancePurchaseCost && tauntModel) confirmEpicDancePurchaseCost->text = std::to_string(ValueAt(tauntModel->cost, val, 0));
    ShowConfirmation(confirmEpicDancePurchasePanel);
  }
}

// The price comes from the offer's button, while ownership is checked in the profile, since
// danceToPurchase is a taunt index.
void AvatarManager::PurchaseEpicDance() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  if (!p || !danceOffer || Owned(p->unlockedTaunts, danceToPurchase)) return;
  if (p->trophies < danceOffer->cost) {
    Sfx(kRefusal);
    SetShown(confirmEpicDancePurchasePanel, false);
    return;
  }
  MultiFunction::DoVibrate(HapticTypes::Success);
  Sfx(kPurchase);
  SetOwned(p->unlockedTaunts, danceToPurchase);
  p->trophies -= danceOffer->cost;
  danceOffer->MarkOwned();
  p->SavePlayer();
  SetShown(confirmEpicDancePurchasePanel, false);
  // Converts the taunt index to a combined one, so that the dance grid shows the purchase as well
  // as the offer.
  UnlockDanceButton(kRegularDances + danceToPurchase);
}

// --- the menu's advertisements -----------------------------------------------------------

void AvatarManager::ClaimFreeSkinCoins() {
  // Hidden before the advertisement starts, so it cannot be pressed again meanwhile;
  // FailSkinReward brings it back.
  SetShown(offerSkinButton, false);
  Ref<AvatarManager> self(this);
  if (AdManager* ads = AdManager::Instance())
    ads->ShowRewarded(
        2, [self] { if (self) self->GiveSkinReward(); }, [self] { if (self) self->FailSkinReward(); });
}

// Pays 25 coins. The button, label and particles are updated before the profile check, so they
// change even when there is no profile to pay into.
void AvatarManager::GiveSkinReward() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  SetShown(offerSkinButton, false);
  ClearRewardLabel();
  SetShown(NoAdAvailable, false);
  SetShown(coinSkinParticles, true);
  Sfx(kPurchase);
  if (!p) return;
  p->coins += 25;
  p->SavePlayer();
}

void AvatarManager::FailSkinReward() {
  SetShown(offerSkinButton, true);
  SetShown(NoAdAvailable, true);
}

void AvatarManager::RateForCoins() {
  // The daily reward's advertisement pays once per countdown: not while the
  // reward is waiting (its buttons are hidden or dimmed then, but a key or a
  // stale tap must not pay again).
  if (DailyReward* d = DailyReward::Instance(); d && !d->Available()) {
    Sfx(kRefusal);
    return;
  }
  SetShown(rateCoinBonus, false);
  Ref<AvatarManager> self(this);
  if (AdManager* ads = AdManager::Instance())
    ads->ShowRewarded(
        3, [self] { if (self) self->GiveRateReward(); }, [self] { if (self) self->FailRateReward(); });
}

// The Ref is taken by value so that the coroutine keeps its own copy: it resumes after the caller
// has returned, when a reference to a local would no longer be valid.
Routine AvatarManager::HideAfter(Ref<GameObject> go, double seconds) {
  co_await WaitForSeconds(seconds);
  SetShown(go, false);
}

void AvatarManager::GiveRateReward() {
  GamePlayer* p = gamePlayerInstance ? gamePlayerInstance : GamePlayer::Instance();
  // Tells DailyReward about the claim, the same object that RateForCoins asks before starting an
  // advertisement.
  if (DailyReward* d = DailyReward::Instance()) d->rewardClicked();
  SetShown(rateCoinBonus, true);
  SetShown(coinRateParticles, true);
  Ref<GameObject> particles = coinRateParticles;
  // Runs in the background: the coins below are added at once, not after the two seconds.
  StartCoroutine(HideAfter(particles, 2.0));
  Sfx(kPurchase);
  if (!p) return;
  p->coins += 100;
  p->rateBonusClaimed = true;
  p->SavePlayer();
}

// Reports the failure in the daily reward's label and shows the bonus button that RateForCoins
// hid, so the player can try again.
void AvatarManager::FailRateReward() {
  if (DailyReward* d = DailyReward::Instance(); d && d->timeLabel) d->timeLabel->text = "No Ad Available";
  SetShown(rateCoinBonus, true);
}

// Opens the social link for buttons 0 to 3; a number without an entry in socialLinks does nothing.
// No coins are added here.
void AvatarManager::BonusCoins(int value) {
  if (value < 0 || value > 3 || value >= int(socialLinks.size())) return;
  OpenWebAddress(socialLinks[size_t(value)]);
}

}  // namespace tp
