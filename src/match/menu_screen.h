#pragma once
// The menu as it stands before matchmaking exists: the version line, the
// player's coins and crowns, the menu music and a button into a course.
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class MenuScreen : public Behaviour {
  TP_TYPE(MenuScreen)
  Ref<Text> version;
  Ref<Text> coinsText;
  Ref<Text> trophiesText;
  int gameVersion = 1;
  std::string courseScene = "TestCourse";
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, version, coinsText, trophiesText, gameVersion, courseScene);
  }
  void Start() override;
  void Update() override;
  // The play-offline button.
  void PlayOffline();
};

}  // namespace tp
