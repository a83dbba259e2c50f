#include "player/player_ui.h"

#include "player/k_player.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(PlayerUI);

std::string PlayerUI::EscapeRichText(const std::string& s) { return tp::EscapeRichText(s); }

void PlayerUI::SetTarget(KPlayer* k) {
  if (!k) {
    debug::LogError("<Color=Red><b>Missing</b></Color> KDCharacter target for PlayerUI.SetTarget.");
    return;
  }
  target = k;
  targetTransform = k->transform();
  bool local = k->playerControl == PlayerControl::Human && k->IsOwner();
  if (!local) {
    if (GameObject* p = pointer.get()) p->SetActive(false);
  }
  if (Text* t = playerNameText.get()) {
    if (local) {
      t->fontSize = 32;
      t->fontStyle = FontStyle::Bold;
      t->transform()->SetLocalPosition({0, 48, 0});
    }
    t->text = EscapeRichText(k->Name);
  }
}

void PlayerUI::Update() {
  KPlayer* k = target.get();
  if (!k) {
    gameObject()->world().Destroy(gameObject());
    return;
  }
  if (k->playerControl == PlayerControl::Bot) return;
  if (k->emojiPressed >= 0) {
    Transform* box = emojiContainer ? emojiContainer->transform() : nullptr;
    if (box)
      for (Transform* c : box->children()) c->gameObject()->SetActive(false);
    GamePlayer* profile = GamePlayer::Instance();
    if (profile && profile->viewChat) {
      if (box && k->emojiPressed < box->childCount()) box->GetChild(k->emojiPressed)->gameObject()->SetActive(true);
    } else if (GameObject* notice = chatNotice.get()) {
      notice->SetActive(true);
      Invoke("HideChatNotice", 3, [this] {
        if (GameObject* n = chatNotice.get()) n->SetActive(false);
      });
    }
    k->emojiPressed = -1;
  }
}

}  // namespace tp
