/*
 * Starts the menu's music when an audio manager exists, and hands the play-offline press to the
 * ConnectionManager, logging an error if there is none.
 */
#include "match/menu_screen.h"

#include "framework/audio_manager.h"
#include "match/connection_manager.h"

namespace tp {

TP_REGISTER_COMPONENT(MenuScreen);
TP_REGISTER_METHOD(MenuScreen, PlayOffline);

void MenuScreen::Start() {
  if (auto* a = AudioManager::Instance()) a->PlayBGM(music, true);
}

void MenuScreen::PlayOffline() {
  if (ConnectionManager* c = ConnectionManager::Instance()) c->InstantConnect();
  else debug::LogError("PLAY OFFLINE: the menu has no ConnectionManager");
}

}  // namespace tp
