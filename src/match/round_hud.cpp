/*
 * Turns the round's counts, clocks and rewards into the texts and panels the player sees. It reads
 * them from the owning PlayerSpawner through s_ and changes no round state itself. The controls
 * and intro are set once from the controller's Start, the counter and chat panel are refreshed
 * each frame once the countdown has begun, and the remaining methods show single moments such as
 * GO or a verdict.
 */
#include "match/round_hud.h"

#include <algorithm>

#include <fmt/format.h>

#include "framework/loading_screen_manager.h"
#include "framework/screen_fade_manager.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "profile/game_player.h"

namespace tp {

void RoundHud::SetText(const Ref<Text>& t, const std::string& s) {
  if (Text* x = t.get()) x->text = s;
}

// Only hides the other edition's controls and shows none, so the scene must start with both sets
// visible.
void RoundHud::ShowEditionControls(bool mobile) {
  if (mobile) {
    Show(s_.chatTextKey, false);
    Show(s_.danceTextKey, false);
  } else {
    Show(s_.joystickPad, false);
    Show(s_.diveButton, false);
    Show(s_.jumpButton, false);
  }
}

void RoundHud::ShowIntro() {
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  if (!d) return;
  // The match's level of this round; the scene's own level when the scene
  // was opened outside a match.
  GameLevel v = s_.gameLevel;
  // The sign is tested before the cast, since a negative round would become a huge index. With 5
  // levels, round 2 uses entry 2, while round 5 or an unknown level name keeps the scene's own
  // level.
  if (d->gameRound >= 0 && size_t(d->gameRound) < d->roundGameLevel.size())
    if (auto l = GameLevelFromName(d->roundGameLevel[size_t(d->gameRound)])) v = *l;
  size_t i = size_t(v);
  // The level's enum value indexes both lists, each checked by its own size; past the end, the
  // scene's text stays.
  if (i < d->levelName.size()) SetText(s_.gameName, d->levelName[i]);
  if (i < d->levelDescription.size()) SetText(s_.gameDescription, d->levelDescription[i]);
}

void RoundHud::RevealLevel() {
  if (LoadingScreenManager* l = LoadingScreenManager::Instance()) l->Hide(false);
  if (ScreenFadeManager* f = ScreenFadeManager::Instance()) f->FadeIn();
}

void RoundHud::ShowCountdown(const std::string& text) { SetText(s_.countdownTimerText, text); }

void RoundHud::ShowGo() {
  // The countdown runs on below zero: at -0.4 this still writes GO, at -1.2 it writes nothing.
  if (s_.countdownTimer >= -1) SetText(s_.countdownTimerText, "GO!");
}

void RoundHud::HideCountdownAfterGo() {
  if (Text* ct = s_.countdownTimerText.get()) ct->gameObject()->SetActive(false);
}

void RoundHud::UpdateCounter() {
  GlobalInfoData* d = GlobalInfo::GlobalInfoData();
  int qualifiedMax = d ? d->qualifiedMax : 0;
  switch (s_.Kind()) {
    case LevelKind::Survival: {
      // Only as many can go out as there are places beyond the qualifying ones. With 30 places and
      // 20 qualifying the cap is 10, so 12 falls still read 10/30.
      int cap = s_.roomPlayersCount - qualifiedMax;
      SetText(s_.roundTimerText, "Eliminated:\n" + std::to_string(std::min(s_.eliminated, cap)) + "/" +
                                     std::to_string(s_.playerCount));
      break;
    }
    case LevelKind::Race:
      SetText(s_.roundTimerText, "Qualified:\n" + std::to_string(s_.qualified) + "/" + std::to_string(qualifiedMax));
      break;
    // Pads to five characters with two decimals, so 7.5 reads 07.50 and the text keeps its width
    // below 10.
    case LevelKind::Timed: SetText(s_.roundTimerText, fmt::format("{:05.2f}", s_.fullGameTimer)); break;
  }
}

void RoundHud::UpdateChat() {
  GamePlayer* profile = GamePlayer::Instance();
  // Without a profile the chat panel stays hidden.
  bool viewChat = profile && profile->viewChat;
  Show(s_.hideChat, !viewChat);
  Show(s_.chatPanel, viewChat);
}

void RoundHud::ShowRoundEnd() {
  // An eliminated player keeps the verdict on screen: the round ending for
  // the others later is no news to them.
  if (!s_.rules_.LocalPlayerEnded() || s_.LocalPlayerQualified) SetText(s_.gameStatus, "ROUND END!");
  Show(s_.spectateNext, false);
}

void RoundHud::HideControls() {
  Show(s_.homeButton, false);
  Show(s_.controlsPanel, false);
  Show(s_.introCard, false);
}

// What the round paid, the first-place bonus included once it is granted.
void RoundHud::ShowRoundReward() {
  SetText(s_.crownRewards, std::to_string(s_.crownsToGive));
  // The bonus is read at the moment of the call, so a bonus granted later shows only after another
  // call.
  SetText(s_.coinRewards, std::to_string(s_.coinsToGive + s_.rewards_.FirstPlaceCoins()));
  SetText(s_.EXPRewards, std::to_string(s_.EXPToGive + s_.rewards_.FirstPlaceXP()) + "XP");
}

void RoundHud::ShowQualified() {
  SetText(s_.gameStatus, "QUALIFIED!");
  // While the others still play, the qualified can watch them.
  if (!s_.rules_.RoundEnding()) Show(s_.spectateNext, true);
}

void RoundHud::ShowEliminated() {
  SetText(s_.gameStatus, "ELIMINATED!");
  Show(s_.endPanel, true);
  // Reads the amounts as they stand, so they must be set before this runs; 20 and 50 read "+20
  // coins   +50XP".
  SetText(s_.endRewards, fmt::format("+{} coins   +{}XP", s_.coinsToGive, s_.EXPToGive));
  Show(s_.optionsButton, false);
}

}  // namespace tp
