#pragma once
// The overlay over a participant's head: its name, the emoji it pressed
// last, and for the local human the direction ring, the grab marker and the
// pictures on the four emoji buttons.
#include <string>

#include "platform/engine/engine.h"

namespace tp {

class KPlayer;

class PlayerUI : public Behaviour {
  TP_TYPE(PlayerUI)
 public:
  Ref<Text> playerNameText;
  Ref<GameObject> pointer;
  Ref<GameObject> emojiContainer;
  Ref<GameObject> chatNotice;
  Vector3 targetPosition{0};
  Ref<KPlayer> target;
  Ref<Transform> targetTransform;
  Ref<GameObject> circleGlow, aimObject, aimEscape;
  float angle = 0;

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, playerNameText, pointer, emojiContainer, chatNotice);
  }

  void SetTarget(KPlayer* k);
  void Update() override;

  // A participant's name shown as plain text in a rich-text label.
  static std::string EscapeRichText(const std::string& s);
};

}  // namespace tp
