#include "player/player_ui.h"

#include "player/k_player.h"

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
  if (!target) {
    gameObject()->world().Destroy(gameObject());
    return;
  }
}

}  // namespace tp
