/*
 * Takes advertisements from request to payout. AdManager sends a request either to the web portal
 * or to its service, and keeps the callbacks of a rewarded one until the answer comes. A service
 * answers through OnAdsStarted and OnAdsFinished, which fade the music, keep the shared showing
 * flag and settle the callbacks. The house service shows a card that ends once, by countdown or by
 * its button. Awake must create the service before Start initialises it.
 */
#include "framework/ad_manager.h"

#include <string>
#include <utility>

#include "framework/audio_manager.h"
#include "game/global_info.h"
#include "platform/engine/manager.h"
#include "game/character_packs.h"

namespace tp {

TP_REGISTER_COMPONENT(AdManager);
TP_REGISTER_COMPONENT(HouseAdCard);
TP_REGISTER_METHOD(HouseAdCard, Close);

// --- the web portal ----------------------------------------------------------------------

void WebPortal::Note(const std::string& e) {
  events.push_back(e);
  debug::Log("Web portal: " + e);
}

// --- the house advertisement -------------------------------------------------------------

void HouseAdCard::Start() {
  // Show sets seconds after it instantiates the card, so the countdown is taken here and not at
  // construction.
  remaining_ = seconds;
  if (closeLabel) closeLabel->text = "SKIP";
}

void HouseAdCard::Update() {
  if (done_) return;
  // Unscaled time keeps the countdown independent of the game's time scale.
  remaining_ -= float(CurrentTime().unscaledDeltaTime);
  // Adding 0.999 before the cut rounds up: 4.2 shows 5 and 0.3 shows 1, so a 0 is never shown.
  if (countdownText) countdownText->text = remaining_ > 0 ? std::to_string(int(remaining_ + 0.999f)) : "";
  if (remaining_ <= 0) Finish(ShowResult::Finished);
}

void HouseAdCard::Close() {
  if (!done_) Finish(remaining_ > 0 ? ShowResult::Skipped : ShowResult::Finished);
}

void HouseAdCard::Finish(ShowResult r) {
  // Set first, so that Update and Close do nothing from here on. The callback is moved out of the
  // card and run last, after the card has been given up for destruction.
  done_ = true;
  auto cb = std::move(onResult);
  onResult = nullptr;
  CurrentWorld().Destroy(gameObject());
  if (cb) cb(r);
}

bool HouseAdService::IsReady(const std::string&) {
  return !card && Context::Current().resources().LoadTemplate(cardTemplate) != nullptr;
}

void HouseAdService::Show(const std::string& placement, IAdListener& listener) {
  Context& ctx = Context::Current();
  GameObject* tmpl = ctx.resources().LoadTemplate(cardTemplate);
  // Checks again what IsReady checks, since a caller may not have asked. A refusal reports Failed
  // without a start.
  if (!tmpl || card) {
    listener.OnAdsFinished(placement, ShowResult::Failed);
    return;
  }
  GameObject* go = ctx.world.Instantiate(tmpl);
  // Keeps the card through a scene change, so its countdown can still end and report.
  ctx.world.DontDestroyOnLoad(go);
  HouseAdCard* c = go->GetComponent<HouseAdCard>();
  if (!c) {
    ctx.world.Destroy(go);
    listener.OnAdsFinished(placement, ShowResult::Failed);
    return;
  }
  c->seconds = seconds;
  // The skin it promotes: one of the catalogue's, drawn at random.
  if (auto* packs = ctx.resources().Load<CharacterPacks>("CharacterPacks"); packs && packs->Count() > 0) {
    const int skin = ctx.random.Range(0, packs->Count());
    // The sprite and name lists are checked apart, as either may be shorter than Count(): without
    // a sprite the template's image stays, without a name the text says "a new pod".
    if (c->skinImage && skin < int(packs->characterSprites.size())) c->skinImage->sprite = packs->characterSprites[size_t(skin)];
    std::string name = skin < int(packs->characterNames.size()) ? packs->characterNames[size_t(skin)] : "a new pod";
    if (c->title)
      c->title->text = skin >= CharacterPacks::kFirstEpicSkin ? "<b>" + name + "</b>\nAn epic skin: earn it with ranks or crowns!"
                                                              : "<b>" + name + "</b>\nNew in the shop: dress your pod!";
  }
  card = c;
  listener.OnAdsStarted(placement);
  c->onResult = [this, &listener, placement](ShowResult r) {
    // Cleared before the report, so that the listener can ask for another showing from inside it.
    card = Ref<HouseAdCard>();
    listener.OnAdsFinished(placement, r);
  };
}

// --- the manager -------------------------------------------------------------------------

AdManager* AdManager::Instance() {
  if (AdManager* m = ManagerInstance<AdManager>("Managers/AdManager")) return m;
  // Without the template: a manager with the house advertisement's defaults.
  Context& ctx = Context::Current();
  Ref<AdManager>& slot = ctx.Slot<AdManager>();
  if (!slot) {
    GameObject* go = ctx.world.CreateObject("AdManager");
    AdManager* m = go->AddComponent<AdManager>();
    // Adding the component may already have filled the slot through Awake, so it is set only if
    // still empty.
    if (!slot) slot = m;
  }
  return slot.get();
}

void AdManager::Awake() {
  // An instance that is refused registration gets no service, which is why the other methods test
  // service_ for null.
  if (!RegisterManager(this)) return;
  auto house = std::make_shared<HouseAdService>();
  house->cardTemplate = houseAdTemplate;
  house->seconds = Context::Current().headless() ? headlessHouadAdSeconds : houseAdSeconds;
  service_ = house;
}

void AdManager::Start() {
  InitializeAds();
}

void AdManager::OnDestroy() {
  Ref<AdManager>& slot = Context::Current().Slot<AdManager>();
  // Only the registered manager clears the slot, so destroying a duplicate leaves the real one in
  // place.
  if (slot.get() == this) slot = Ref<AdManager>();
}

void AdManager::SetService(std::shared_ptr<IAdService> s) {
  service_ = std::move(s);
  // Start may have run already, so the new service is initialised here.
  InitializeAds();
}

bool AdManager::WebEdition() const {
  // Without global info the game counts as not being a web edition and uses the service.
  GlobalInfoData* info = GlobalInfo::GlobalInfoData();
  return info && !info->isMobile;
}

void AdManager::InitializeAds() {
  if (service_) service_->Initialize(isTargetPlayStore ? playStoreID : appStoreID, isTestAd);
}

void AdManager::PlayInterstitialAd() {
  if (WebEdition()) {
    GlobalInfoData* info = GlobalInfo::GlobalInfoData();
    if (info && info->website == Website::Zappix) gameObject()->world().context().Get<WebPortal>().MidgameBreak();
    return;
  }
  if (service_ && !showingAd && service_->IsReady(interstitialAd)) {
    ++interstitials_;
    service_->Show(interstitialAd, *this);
  }
}

void AdManager::ShowRewarded(int val, std::function<void()> onSuccess, std::function<void()> onFail) {
  rewardType = val;
  // Stored before any path is taken, because the portal or the service may answer before its call
  // returns.
  onSuccess_ = std::move(onSuccess);
  onFail_ = std::move(onFail);
  if (WebEdition()) {
    // The portal may answer after the manager is gone; the Ref then tests false and the answer is
    // dropped.
    Ref<AdManager> self(this);
    gameObject()->world().context().Get<WebPortal>().RewardedBreak(
        [self] { if (self) self->OnZappixAdsSuccess(); }, [self] { if (self) self->OnZappixAdsFail(); });
    return;
  }
  if (!service_ || showingAd || !service_->IsReady(rewardedAd)) {
    debug::Log("Rewarded advertisement " + std::to_string(val) + " not ready");
    OnZappixAdsFail();
    return;
  }
  // Must come before Show: a service that answers at once, like TestAdService, has reset the flag
  // by the time Show returns, and setting it afterwards would block later showings.
  showingAd = true;
  service_->Show(rewardedAd, *this);
}

void AdManager::OnZappixAdsSuccess() {
  // Both callbacks are cleared before the payout runs, so a new request made inside it keeps its
  // own.
  auto pay = std::move(onSuccess_);
  onSuccess_ = nullptr;
  onFail_ = nullptr;
  if (pay) pay();
}

void AdManager::OnZappixAdsFail() {
  auto fail = std::move(onFail_);
  onSuccess_ = nullptr;
  onFail_ = nullptr;
  if (fail) fail();
}

void AdManager::OnAdsStarted(const std::string&) {
  showingAd = true;
  if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(0, 1, 0);
  Context::Current().Get<AdvertisementState>().showing = true;
}

void AdManager::OnAdsFinished(const std::string& placement, ShowResult result) {
  // The state is restored before the callbacks run, because sounds played by name are refused
  // while showing is set.
  Context::Current().Get<AdvertisementState>().showing = false;
  if (AudioManager* a = AudioManager::Instance()) a->FadeBGM(1, 0, 1);
  showingAd = false;
  if (placement != rewardedAd) return;
  if (result == ShowResult::Finished) {
    debug::Log("Rewarded advertisement " + std::to_string(rewardType) + " completed");
    OnZappixAdsSuccess();
  } else if (result == ShowResult::Failed) {
    debug::Log("Rewarded advertisement " + std::to_string(rewardType) + " failed");
    OnZappixAdsFail();
  } else {
    // Closed early: nothing is paid, and the offer stays used.
    debug::Log("Rewarded advertisement " + std::to_string(rewardType) + " skipped");
    onSuccess_ = nullptr;
    onFail_ = nullptr;
  }
}

}  // namespace tp
