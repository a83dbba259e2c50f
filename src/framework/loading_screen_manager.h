#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace tp {

// The room service's level-loading progress (0..1), as the network layer
// reports it for this client; 0 when nothing is loading.
struct LevelLoadProgressSource {
  std::function<float()> progress;
  float Get() const { return progress ? progress() : 0.f; }
};

// The loading screen: a bar and "Loading N%" over every scene.
class LoadingScreenManager : public Behaviour {
  TP_TYPE(LoadingScreenManager)
  static LoadingScreenManager* Instance();

  Ref<CanvasGroup> cg;
  Ref<Image> progressBar;
  Ref<Text> percentage;
  float progress = 0;
  bool initialized = false;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, cg, progressBar, percentage);
  }

  void Show(bool resetProgress);
  void Hide(bool resetProgress);
  void UpdateProgress(float progress);
  void UpdateSyncProgress(bool connectNow, bool isConnecting, bool OfflineMode);
  // How many delayed hides are waiting (at most one per showing).
  int pendingHides() const { return pendingHides_; }

  void Awake() override;

 private:
  Routine DelayedHide();
  int pendingHides_ = 0;
  bool shown_ = false;
};

class LoadingScreenTips : public Behaviour {
  TP_TYPE(LoadingScreenTips)
  Ref<Text> tip;
  std::vector<std::string> TipList;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, tip);
  }
  void Awake() override;
  void ShowRandomTip();
  // The screen's own binding: a new tip each time the screen appears.
  void Update() override;

 private:
  bool shown_ = false;
};

}  // namespace tp
