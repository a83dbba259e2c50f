#pragma once
// The game's window: an SDL2 window with an OpenGL ES 3.0 context, the
// renderer that draws the client's world and UI at the end of every frame,
// and the UI's pointer, keyboard and pad input.
//
//   GameWindow::Options o;  // width, height, fullscreen, title, offscreen…
//   std::string error;
//   auto window = GameWindow::Create(ctx, o, &error);
//   if (!window) { log error; run headless or quit; }
//   double dt = 1.0 / 60;
//   while (window->PumpEvents() && !ctx.quitRequested()) {
//     ctx.Step(dt);              // the renderer draws in the frame's last phase
//     dt = window->Present();    // shows the frame, paces to Time.targetFrameRate
//   }
//
// Screenshots: Screenshot(path) writes the last drawn frame as PNG (call it
// between ctx.Step and Present). With Options::screenshotPath and
// screenshotFrames set, Present writes it by itself after that many frames and
// asks the context to quit — that is all `--screenshot FILE --frames N` needs.
//
// No display (CI): Options::offscreen (or SDL_VIDEODRIVER=offscreen) renders
// into an off-screen EGL surface; everything else is the same. When no window
// or GL context can be had, Create returns null with the reason: nothing
// crashes.
//
// Keys the window handles itself: Alt+Enter toggles full screen; the
// arrow keys, Enter and the pad's d-pad / A move through and press the menu's
// elements (the UI event system); typed text goes to the focused text field.
// Every SDL event also goes to the registered sinks (the input layer).
#include <memory>
#include <string>

#include "platform/engine/engine.h"

namespace tp {

namespace render {
class RenderSystem;
}

// Receives every SDL event the window pumps (an SDL_Event*, as void* so that
// game code never sees SDL types).
class IWindowEventSink {
 public:
  virtual ~IWindowEventSink() = default;
  virtual void OnSdlEvent(const void* sdlEvent) = 0;
};

class GameWindow {
 public:
  struct Options {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    std::string title = "Tumble Pods";
    bool offscreen = false;     // no display: SDL's offscreen driver
    bool vsync = false;         // pacing is by Time.targetFrameRate either way
    bool pace = true;           // sleep to the target frame rate (off for offscreen runs)
    std::string screenshotPath; // with screenshotFrames > 0: write after that many frames, then quit
    int screenshotFrames = 0;
  };

  static std::unique_ptr<GameWindow> Create(Context& ctx, const Options& options, std::string* error = nullptr);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;

  // Handles pending events; false once the window was asked to close.
  bool PumpEvents();
  // Shows the drawn frame and waits for the frame's turn; returns the seconds
  // since the previous Present (the next frame's duration, at most 1/3 s).
  double Present();
  // Writes the last drawn frame as PNG; false (logged) on failure.
  bool Screenshot(const std::string& path);

  void SetFullscreen(bool on);
  void ToggleFullscreen() { SetFullscreen(!fullscreen_); }
  bool fullscreen() const { return fullscreen_; }
  // The drawable size in pixels (also in ctx.Get<Screen>()).
  int width() const;
  int height() const;
  // "OpenGL ES 3.2 Mesa …": what the context turned out to be.
  const std::string& glVersion() const { return glVersion_; }

  void AddEventSink(IWindowEventSink* sink);
  void RemoveEventSink(IWindowEventSink* sink);

  render::RenderSystem& renderer() { return *renderer_; }
  int framesPresented() const { return frames_; }

 private:
  GameWindow() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Context* ctx_ = nullptr;
  std::unique_ptr<render::RenderSystem> renderer_;
  Options opts_;
  bool fullscreen_ = false;
  std::string glVersion_;
  int frames_ = 0;
  uint64_t lastResolutionRequest_ = 0;
};

}  // namespace tp
