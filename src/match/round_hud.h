#pragma once
// The round's heads-up: the intro card, the countdown and counter lines, the
// status line, the end-of-round panels and the edition's controls.
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class PlayerSpawner;

class RoundHud {
 public:
  explicit RoundHud(PlayerSpawner& owner) : s_(owner) {}

  static void SetText(const Ref<Text>& t, const std::string& s);

  // Touch controls on the phone edition, keyboard hints elsewhere.
  void ShowEditionControls(bool mobile);
  // The intro card of the round's level.
  void ShowIntro();
  // The loading screen goes and the level fades in.
  void RevealLevel();
  // The countdown line: `text` while three seconds or fewer remain, "GO!"
  // for a second after zero, then hidden.
  void ShowCountdown(const std::string& text);
  void ShowGo();
  void HideCountdownAfterGo();
  // The counter line by the level's kind.
  void UpdateCounter();
  void UpdateChat();
  void ShowRoundEnd();
  // The local player's round is over: the controls go.
  void HideControls();
  void ShowQualified();
  void ShowRoundReward();
  void ShowEliminated();

 private:
  PlayerSpawner& s_;
};

}  // namespace tp
