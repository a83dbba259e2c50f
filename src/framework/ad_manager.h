#pragma once
// Rewarded advertisements. Until a real advertisement service is wired in, this
// stand-in "shows" a rewarded advertisement for a short moment and completes
// it, so every reward flow of the game can be played and tested headless.
#include <functional>

#include "platform/engine/engine.h"

namespace tp {

class AdManager : public Behaviour {
  TP_TYPE(AdManager)
 public:
  // The client's advertisement manager, created on first use; it survives
  // scene changes.
  static AdManager* Instance();

  // Seconds the stand-in advertisement stays on screen before it completes.
  float completionDelay = 0.5f;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, completionDelay);
  }

  // Asks for a rewarded advertisement of the given kind. `onSuccess` runs when
  // it was watched to the end; `onFail` when it could not be shown.
  void ShowRewarded(int kind, std::function<void()> onSuccess, std::function<void()> onFail = {});

  // An interstitial between screens. The stand-in counts and logs it.
  void ShowInterstitial();
  int interstitialsShown() const { return interstitials_; }

  bool IsShowing() const { return showing_ > 0; }

  void Awake() override;

 private:
  Routine Complete(int kind, std::function<void()> onSuccess);
  int showing_ = 0;
  int interstitials_ = 0;
};

}  // namespace tp
