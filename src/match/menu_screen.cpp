#include "match/menu_screen.h"

#include "framework/audio_manager.h"
#include "framework/multi_function.h"
#include "match/global_info.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(MenuScreen);
TP_REGISTER_METHOD(MenuScreen, PlayOffline);

void MenuScreen::Start() {
  if (auto* g = GlobalInfo::GlobalInfoData()) {
    GlobalInfo::ResetForMenuStart(*g);
    if (version) version->text = std::string(g->isMobile ? "v.1.32:" : "v.1.02:") + std::to_string(gameVersion);
    debug::Log("Menu: levels " + g->roundGameLevel[0] + ", " + g->roundGameLevel[1] + ", " + g->roundGameLevel[2]);
  }
  if (auto* a = AudioManager::Instance()) a->PlayBGM("Scores LOOP C", true);
}

void MenuScreen::Update() {
  GamePlayer* p = GamePlayer::Instance();
  if (coinsText) coinsText->text = std::to_string(p ? p->coins : 0);
  if (trophiesText) trophiesText->text = std::to_string(p ? p->trophies : 0);
}

void MenuScreen::PlayOffline() {
  if (auto* a = AudioManager::Instance()) a->FadeBGM(2, 1, 0);
  MultiFunction::LoadScene(courseScene);
}

}  // namespace tp
