#pragma once
// The menu's own look and sound: its music. Matchmaking, the version line
// and the profile's coins and crowns belong to the ConnectionManager beside it.
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class MenuScreen : public Behaviour {
  TP_TYPE(MenuScreen)
  std::string music = "Scores LOOP C";
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, music);
  }
  void Start() override;
  // The play-offline button: an offline match through the menu's ConnectionManager.
  void PlayOffline();
};

}  // namespace tp
