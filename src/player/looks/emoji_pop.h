#pragma once
// The little pop of an emoji shown over a pod: each time it is shown its
// picture springs up from nothing past its size and settles, then bobs
// gently while it stays.
#include "platform/engine/engine.h"

namespace tp {

class EmojiPop : public Behaviour {
  TP_TYPE(EmojiPop)
 public:
  Ref<Transform> face;   // the picture that pops (a child: the root's scale belongs to whoever shows it)
  float popTime = 0.35f;  // seconds to spring up and settle
  float bob = 0.04f;      // wobble while shown, as a share of the size
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, face, popTime, bob);
  }
  void OnEnable() override;
  void Update() override;
  // The picture's scale `t` seconds after it was shown.
  float ScaleAt(float t) const;

 private:
  float t_ = 0;
};

}  // namespace tp
