/*
 * Drives an emoji picture's scale from the time since it was enabled, restarting with each enable.
 */
#include "player/looks/emoji_pop.h"

#include <cmath>

namespace tp {

TP_REGISTER_COMPONENT(EmojiPop);

float EmojiPop::ScaleAt(float t) const {
  // Guards the division below; without a pop time the picture stays at full size, without bobbing.
  if (popTime <= 0) return 1;
  float u = t / popTime;
  if (u < 1) {
    // Ease out with an overshoot of about 20%, landing on 1.
    const float c = 2.2f;
    float v = u - 1;
    return 1 + (c + 1) * v * v * v + c * v * v;
  }
  return 1 + bob * std::sin((t - popTime) * 6.f);
}

void EmojiPop::OnEnable() {
  t_ = 0;
  if (face) face->SetLocalScale(Vector3(ScaleAt(0)));
}

void EmojiPop::Update() {
  if (!face) return;
  t_ += float(CurrentTime().deltaTime);
  float s = ScaleAt(t_);
  face->SetLocalScale(Vector3(s, s, 1));
}

}  // namespace tp
