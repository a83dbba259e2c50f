#pragma once
#include "platform/engine/engine.h"

namespace tp {

// The first scene's controller: 30 frames a second, then the menu.
class SplashController : public Behaviour {
  TP_TYPE(SplashController)
  Ref<CanvasGroup> canvasGroup;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, canvasGroup);
  }
  void Awake() override;
};

// The delayed splash: the same, after `withDelay` seconds.
class LoadNextScene : public Behaviour {
  TP_TYPE(LoadNextScene)
  float withDelay = 2;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, withDelay);
  }
  void Awake() override;
  void loadNextScene();

 private:
  Routine LoadAfterDelay();
};

// Turns its image as a loading spinner.
class RotateImg : public Behaviour {
  TP_TYPE(RotateImg)
  Vector3 axis{0, 0, 1};
  float speed = 1;
  Ref<Image> img;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, axis, speed);
  }
  void Awake() override { img = GetComponent<Image>(); }
  void Update() override;
};

// The developer restart key: F1 opens the first scene at once.
struct DeveloperKeys {
  bool restartPressed = false;  // set by the input layer for the frame F1 went down
};
class BuildManager : public Behaviour {
  TP_TYPE(BuildManager)
  Ref<GameObject> WebGLCanvas, WarningPanel;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, WebGLCanvas, WarningPanel);
  }
  void Update() override;
};

}  // namespace tp
