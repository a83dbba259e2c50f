#pragma once
// The overlay over a participant's head: its name, the emoji it pressed
// last, and for the local human the direction ring, the grab marker and the
// pictures on the four emoji buttons. It lives on the level's names panel
// and follows the head's point on screen.
#include <string>

#include "platform/engine/engine.h"
#include "profile/catalogues.h"

namespace tp {

class KPlayer;
class UIController;

class PlayerUI : public Behaviour {
  TP_TYPE(PlayerUI)
 public:
  Ref<Text> playerNameText;
  Ref<Camera> WorldCamera, UICamera;
  Ref<GameObject> pointer;
  Ref<GameObject> emojiContainer;
  EmojiModel* emojiModel = nullptr;
  Ref<GameObject> chatNotice;
  Vector3 targetPosition{0};
  Ref<KPlayer> target;
  Ref<UIController> uicontroller;
  Ref<GameObject> canvas, wincanvas;
  Ref<Transform> targetTransform;
  Ref<Renderer> targetRenderer;
  Ref<CanvasGroup> _canvasGroup;
  Ref<GameObject> circleGlow, aimObject, aimEscape;
  float angle = 0;
  float headHeight = 2.75f;
  // Other pods' overlays fade out with distance from the camera, so a crowd
  // far ahead is not a heap of names: full up to the first distance, gone at
  // the second (metres; 0 turns the fade off).
  float fadeStartDistance = 0, fadeEndDistance = 0;
  // The local player's own name stands out in this colour.
  Color localNameColor{1, 0.82f, 0.25f, 1};

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, playerNameText, pointer, emojiContainer, emojiModel, chatNotice, headHeight, fadeStartDistance,
              fadeEndDistance, localNameColor);
  }

  void Awake() override;
  void SetTarget(KPlayer* k);
  void Update() override;
  void LateUpdate() override;

  // A participant's name shown as plain text in a rich-text label.
  static std::string EscapeRichText(const std::string& s);
  // Puts the on-screen stick in the profile's mode (fixed or following the finger).
  void ApplyStickMode();

 private:
  bool IsLocalHuman() const;
  bool TouchControlsShown() const;
  bool TargetSeen(Camera* cam) const;
  void LoadEmojis();
  Routine HideChatNotice();
  bool ringShown_ = false;
};

}  // namespace tp
