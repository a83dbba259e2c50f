#pragma once
// Small services used all over the game: the shared shuffle, vibration, the
// standard scene change, the clipboard and world-to-canvas placement.
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/context.h"
#include "platform/vibration/vibration.h"

namespace tp {

class Camera;
class RectTransform;

// The system clipboard of a client (the window layer hands it to the OS).
struct Clipboard {
  std::string text;
};

class MultiFunction {
 public:
  // Reseeds the client's shared random generator with the clock's
  // milliseconds, then shuffles in place (Fisher-Yates).
  template <class T>
  static void Shuffle(std::vector<T>& ts) {
    Context& ctx = Context::Current();
    ctx.random.InitState(ctx.clock().Now().millisecond);
    ctx.random.Shuffle(ts);
  }
  static void DoVibrate(HapticTypes hapticType);
  // The standard scene change: fade out, loading screen, background load, fade in.
  static void LoadScene(const std::string& scenename);
  static void CopyToClipboard(const std::string& s);
  static Vector2 WorldToCanvasPosition(RectTransform* canvas, Camera* camera, const Vector3& position);
};

}  // namespace tp
