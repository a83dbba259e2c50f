#pragma once
// Advertisements. AdManager asks an advertisement service for interstitial
// and rewarded showings and pays a rewarded one only when it was watched to
// the end. The service shipped with the game is our own house advertisement:
// a full-screen card promoting one of the game's skins, with a countdown and
// a close button (closing early counts as skipped). Tests install a service
// that answers as they say. Web editions go through the web portal instead.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

enum class ShowResult { Finished = 0, Skipped = 1, Failed = 2 };

// What an advertisement service tells whoever showed it.
class IAdListener {
 public:
  virtual ~IAdListener() = default;
  virtual void OnAdsReady(const std::string& placement) {}
  virtual void OnAdsError(const std::string& message) {}
  virtual void OnAdsStarted(const std::string& placement) = 0;
  virtual void OnAdsFinished(const std::string& placement, ShowResult result) = 0;
};

class IAdService {
 public:
  virtual ~IAdService() = default;
  virtual void Initialize(const std::string& gameId, bool testMode) {}
  virtual bool IsReady(const std::string& placement) = 0;
  // Shows it; the listener hears "started" and later "finished".
  virtual void Show(const std::string& placement, IAdListener& listener) = 0;
};

// A service that answers as told, at once (tests).
class TestAdService : public IAdService {
 public:
  bool ready = true;
  ShowResult answer = ShowResult::Finished;
  std::vector<std::string> shown;  // placements, in order
  std::string gameId;
  bool testMode = false;
  void Initialize(const std::string& id, bool test) override {
    gameId = id;
    testMode = test;
  }
  bool IsReady(const std::string&) override { return ready; }
  void Show(const std::string& placement, IAdListener& listener) override {
    shown.push_back(placement);
    listener.OnAdsStarted(placement);
    listener.OnAdsFinished(placement, answer);
  }
};

// The web portal's SDK (gameplay events and advertisement breaks), a service of
// the client: ctx.Get<WebPortal>(). On the desktop it only logs; a web edition
// puts in its own with ctx.Set<WebPortal>(…).
class WebPortal {
 public:
  virtual ~WebPortal() = default;
  virtual void GameplayStart() { Note("gameplay start"); }
  virtual void GameplayStop() { Note("gameplay stop"); }
  virtual void HappyTime() { Note("happy time"); }
  virtual void MidgameBreak() { Note("mid-game advertisement break"); }
  // Desktop: there is no portal to show one, so it fails.
  virtual void RewardedBreak(std::function<void()> onSuccess, std::function<void()> onFail) {
    Note("rewarded advertisement break");
    if (onFail) onFail();
  }
  std::vector<std::string> events;

 protected:
  void Note(const std::string& e);
};

// The house advertisement's card (on the template "UI/HouseAd").
class HouseAdCard : public Behaviour {
  TP_TYPE(HouseAdCard)
  Ref<Image> skinImage;
  Ref<Text> title;
  Ref<Text> countdownText;
  Ref<Button> closeButton;
  Ref<Text> closeLabel;
  float seconds = 5;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, skinImage, title, countdownText, closeButton, closeLabel, seconds);
  }
  // Set by the service that showed it.
  std::function<void(ShowResult)> onResult;
  void Close();  // the close button: skipped while the countdown runs
  void Start() override;
  void Update() override;
  float remaining() const { return remaining_; }

 private:
  void Finish(ShowResult r);
  float remaining_ = 0;
  bool done_ = false;
};

// Our own advertisement: one of the game's skins on a full-screen card.
class HouseAdService : public IAdService {
 public:
  std::string cardTemplate = "UI/HouseAd";
  float seconds = 5;
  bool IsReady(const std::string& placement) override;
  void Show(const std::string& placement, IAdListener& listener) override;
  Ref<HouseAdCard> card;  // the card on screen, if any
};

class AdManager : public Behaviour, public IAdListener {
  TP_TYPE(AdManager)
 public:
  // The client's advertisement manager, created from "Managers/AdManager" on
  // first use; it survives scene changes.
  static AdManager* Instance();

  std::string playStoreID, appStoreID;
  std::string interstitialAd = "video";
  std::string rewardedAd = "rewardedVideo";
  bool isTargetPlayStore = true;
  bool isTestAd = false;
  bool showingAd = false;
  int rewardType = 0;
  // The house card: template and how long it runs (headless: nobody watches).
  std::string houseAdTemplate = "UI/HouseAd";
  float houseAdSeconds = 5;
  float headlessHouadAdSeconds = 0.5f;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, playStoreID, appStoreID, interstitialAd, rewardedAd, isTargetPlayStore, isTestAd, houseAdTemplate,
              houseAdSeconds, headlessHouadAdSeconds);
  }

  void InitializeAds();
  // The interstitial ("video" placement) if it is ready; the menu asks for
  // it on every entry but the first of a run.
  void PlayInterstitialAd();
  void ShowInterstitial() { PlayInterstitialAd(); }
  int interstitialsShown() const { return interstitials_; }
  // Asks for a rewarded advertisement of kind `val`; `onSuccess` pays it
  // once it was watched to the end, `onFail` runs when none could be shown.
  // Only one is pending at a time: a new request replaces the last.
  void ShowRewarded(int val, std::function<void()> onSuccess, std::function<void()> onFail = {});
  void OnZappixAdsSuccess();
  void OnZappixAdsFail();
  bool IsShowing() const { return showingAd; }

  // Replaces the service (tests); the house advertisement otherwise.
  void SetService(std::shared_ptr<IAdService> s);
  IAdService* service() const { return service_.get(); }

  void OnAdsStarted(const std::string& placement) override;
  void OnAdsFinished(const std::string& placement, ShowResult result) override;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  bool WebEdition() const;
  std::shared_ptr<IAdService> service_;
  std::function<void()> onSuccess_, onFail_;
  int interstitials_ = 0;
};

}  // namespace tp
