#include "framework/ad_manager.h"

#include <string>
#include <utility>

#include "framework/audio_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(AdManager);

AdManager* AdManager::Instance() {
  Context& ctx = Context::Current();
  Ref<AdManager>& slot = ctx.Slot<AdManager>();
  if (!slot) {
    GameObject* go = ctx.world.CreateObject("_AdManager");
    AdManager* m = go->AddComponent<AdManager>();
    if (!slot) slot = m;
  }
  return slot.get();
}

void AdManager::Awake() { RegisterManager(this); }

void AdManager::ShowRewarded(int kind, std::function<void()> onSuccess, std::function<void()> onFail) {
  if (!gameObject() || !gameObject()->activeInHierarchy()) {
    debug::Log("Rewarded advertisement " + std::to_string(kind) + " (stand-in) not ready");
    if (onFail) onFail();
    return;
  }
  showing_ += 1;
  Context::Current().Get<AdvertisementState>().showing = true;
  StartCoroutine(Complete(kind, std::move(onSuccess)));
}

void AdManager::ShowInterstitial() {
  interstitials_ += 1;
  debug::Log("Interstitial advertisement (stand-in) shown");
}

Routine AdManager::Complete(int kind, std::function<void()> onSuccess) {
  co_await WaitForSeconds(completionDelay);
  showing_ -= 1;
  if (showing_ <= 0) Context::Current().Get<AdvertisementState>().showing = false;
  debug::Log("Rewarded advertisement " + std::to_string(kind) + " (stand-in) completed");
  if (onSuccess) onSuccess();
}

}  // namespace tp
