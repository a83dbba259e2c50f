#pragma once
// The window of the developer programs that write pictures: offscreen, and
// drawn as fast as it goes. Says why on the console when it cannot open.
#include <iostream>
#include <memory>
#include <string>

#include "platform/render/game_window.h"

namespace tp {

inline std::unique_ptr<GameWindow> OpenShotsWindow(Context& ctx) {
  GameWindow::Options wo;
  wo.offscreen = true;
  wo.pace = false;
  std::string error;
  auto window = GameWindow::Create(ctx, wo, &error);
  if (!window) std::cerr << "no window: " << error << "\n";
  return window;
}

}  // namespace tp
