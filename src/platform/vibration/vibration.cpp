/*
 * Drops haptics the setting forbids, remembers the latest 64 played and passes each one to the
 * outputs.
 */
#include "platform/vibration/vibration.h"

#include "platform/engine/context.h"

namespace tp {


void VibrationService::Haptic(HapticTypes kind) {
  if (!hapticsAllowed || kind == HapticTypes::None) return;
  history.push_back(kind);
  if (history.size() > 64) history.erase(history.begin());
  for (auto& o : outputs_) o->Play(kind);
}

}  // namespace tp
