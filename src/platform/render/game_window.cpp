/*
 * Opens an SDL window with an OpenGL context and a renderer, turns SDL's events into UI input and
 * shows finished frames. Create builds these in order of dependence and hands the renderer to the
 * context's world; the destructor undoes it in reverse. The frame loop calls PumpEvents for input
 * and window size, then Present to show the picture and get the time step. PumpEvents offers an
 * event to the raw sinks before the UI acts on it. The window and drawable sizes in Impl link the
 * two: PumpEvents refreshes them last, and pointer conversion and Present's blit read them.
 */
#include "platform/render/game_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/render/gl.h"
#include "platform/render/images.h"
#include "platform/render/render_system.h"
#include "platform/render/ui_events.h"

namespace tp {

struct GameWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  gl::Api api;
  // Not owned: a sink has to be removed before it is destroyed.
  std::vector<IWindowEventSink*> sinks;
  // Opened here, so closed here: on unplugging, or in the destructor.
  std::vector<SDL_GameController*> pads;
  std::chrono::steady_clock::time_point lastPresent = std::chrono::steady_clock::now();
  // Set only once video is up, so a window that failed earlier doesn't quit a subsystem it never
  // started.
  bool videoInit = false;
  int stickX = 0, stickY = 0;  // the left stick's last menu step (−1, 0, 1): steps on crossing only
  int winW = 0, winH = 0;  // window size in points (mouse coordinates)
  // The drawable's size in pixels; on a high-DPI display it is larger than winW × winH.
  int drawW = 0, drawH = 0;
};

namespace {

void* GetProc(const char* name) { return SDL_GL_GetProcAddress(name); }

// SDL reads these attributes when it creates the context and keeps them between calls, so each try
// sets all three. On failure `out` is null and SDL_GetError tells why.
bool TryContext(GameWindow::Options const&, SDL_Window* w, bool es, SDL_GLContext& out) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  out = SDL_GL_CreateContext(w);
  return out != nullptr;
}

}  // namespace

// Returns null on failure, with the reason in the log and in `error` if given. The half-built
// window's destructor then releases what was already made. The context is kept by pointer, so it
// must outlive the window.
std::unique_ptr<GameWindow> GameWindow::Create(Context& ctx, const Options& options, std::string* error) {
  std::unique_ptr<GameWindow> win(new GameWindow());
  win->impl_ = std::make_unique<Impl>();
  win->ctx_ = &ctx;
  win->opts_ = options;
  Impl& m = *win->impl_;
  auto fail = [&](const std::string& why) -> std::unique_ptr<GameWindow> {
    if (error) *error = why;
    ctx.log.Error("Window: " + why);
    return nullptr;
  };
  // SDL picks its video driver during initialisation, so the hint has to come first.
  if (options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no video: ") + SDL_GetError());
  m.videoInit = true;
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // no pads is fine
  // These describe the pixel format the window is created with, so they must precede
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  m.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              std::max(1, options.width), std::max(1, options.height), flags);
  if (!m.window) return fail(std::string("no window: ") + SDL_GetError());
  // One dialect everywhere: GL ES 3.0; a desktop 3.3 core context only where no ES one can be had.
  bool desktop = false;
  if (!TryContext(options, m.window, true, m.gl)) {
    // Saved now, because the second try can overwrite SDL's error text.
    std::string esError = SDL_GetError();
    if (!TryContext(options, m.window, false, m.gl))
      return fail("no OpenGL ES 3.0 context (" + esError + "), nor GL 3.3 (" + SDL_GetError() + ")");
    desktop = true;
  }
  SDL_GL_MakeCurrent(m.window, m.gl);
  std::string missing;
  // Needs the context made current above: on some platforms function addresses belong to the
  // current context.
  if (!m.api.Load(&GetProc, &missing)) return fail("the GL driver lacks " + missing);
  m.api.desktopCore = desktop;
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
  const GLubyte* ver = m.api.GetString(GL_VERSION);
  win->glVersion_ = ver ? reinterpret_cast<const char*>(ver) : "unknown";
  ctx.log.Info("Window: " + win->glVersion_ + std::string(" (") + SDL_GetCurrentVideoDriver() + ")");
  win->fullscreen_ = options.fullscreen;
  // Nobody watches an offscreen window, so Present doesn't sleep and frames run as fast as they
  // are drawn.
  if (win->opts_.offscreen) win->opts_.pace = false;
  win->renderer_ = std::make_unique<render::RenderSystem>(ctx, m.api);
  if (!win->renderer_->Init()) return fail("renderer: " + win->renderer_->error());
  // Read back rather than taken from the options: full screen or the desktop may have given
  // another size.
  SDL_GetWindowSize(m.window, &m.winW, &m.winH);
  SDL_GL_GetDrawableSize(m.window, &m.drawW, &m.drawH);
  Screen& s = ctx.Get<Screen>();
  s.width = m.drawW;
  s.height = m.drawH;
  s.fullScreen = win->fullscreen_;
  // Starts from the present count, so a request made before the window existed isn't applied by
  // the first PumpEvents.
  win->lastResolutionRequest_ = s.resolutionRequest;
  win->renderer_->SetDrawableSize(m.drawW, m.drawH);
  ctx.world.AddSystem(win->renderer_.get());
  // Makes SDL send the SDL_TEXTINPUT events that feed TypeText.
  SDL_StartTextInput();
  return win;
}

GameWindow::~GameWindow() {
  if (!impl_) return;
  Impl& m = *impl_;
  // The world holds a plain pointer to the renderer, so it has to let go before the renderer is
  // destroyed.
  if (renderer_ && ctx_) ctx_->world.RemoveSystem(renderer_.get());
  if (m.gl && m.window) SDL_GL_MakeCurrent(m.window, m.gl);
  renderer_.reset();  // GL objects go while the context lives
  for (auto* p : m.pads) SDL_GameControllerClose(p);
  if (m.gl) SDL_GL_DeleteContext(m.gl);
  if (m.window) SDL_DestroyWindow(m.window);
  if (m.videoInit) {
    // Quits just the subsystems started in Create; others, such as audio, keep running.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

int GameWindow::width() const { return impl_->drawW; }
int GameWindow::height() const { return impl_->drawH; }

// Null and repeated sinks are ignored, so a sink hears an event once.
void GameWindow::AddEventSink(IWindowEventSink* s) {
  if (s && std::find(impl_->sinks.begin(), impl_->sinks.end(), s) == impl_->sinks.end()) impl_->sinks.push_back(s);
}
void GameWindow::RemoveEventSink(IWindowEventSink* s) {
  auto& v = impl_->sinks;
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

void GameWindow::SetFullscreen(bool on) {
  fullscreen_ = on;
  SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  // Written back so that PumpEvents, which compares this flag with fullscreen_, doesn't see a
  // difference and switch again.
  ctx_->Get<Screen>().fullScreen = on;
}

// Returns false once a quit event arrives, though the rest of the queue is still handled.
bool GameWindow::PumpEvents() {
  Impl& m = *impl_;
  Context& ctx = *ctx_;
  ContextScope scope(ctx);
  World& world = ctx.world;
  auto& ui = ctx.Get<render::UIEventSystem>();
  bool open = true;
  // Mouse and touch positions: screen pixels from the bottom-left.
  auto fromWindow = [&](float x, float y) {
    // With an 800×600 window and a 1600×1200 drawable both factors are 2: the mouse at (100, 50)
    // becomes (200, 1100).
    float kx = m.winW > 0 ? float(m.drawW) / float(m.winW) : 1, ky = m.winH > 0 ? float(m.drawH) / float(m.winH) : 1;
    return Vector2(x * kx, float(m.drawH) - y * ky);
  };
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // A press the UI takes is not the game's too: keys that type into a text
    // field, and Enter or the pad's A on a selected element outside play.
    bool uiOnly = false;
    if (e.type == SDL_KEYDOWN) {
      const SDL_Keycode k = e.key.keysym.sym;
      const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
      // SDL's keycodes for printable keys are their ASCII codes, 32 to 126; Backspace and Enter
      // lie outside that range.
      const bool typing = (k >= 32 && k < 127) || k == SDLK_BACKSPACE || enter;
      uiOnly = (typing && ui.TextFieldFocused()) || (enter && !(e.key.keysym.mod & KMOD_ALT) && ui.TakesSubmit(world));
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
      uiOnly = ui.TakesSubmit(world);
    }
    // Only the sinks are skipped; the switch below still runs. They are walked on a copy, so a
    // sink may add or remove sinks while handling the event.
    if (!uiOnly)
      for (auto* s : std::vector<IWindowEventSink*>(m.sinks)) s->OnSdlEvent(&e);
    switch (e.type) {
      case SDL_QUIT: open = false; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) ui.PointerGone(world, -1);
        break;
      case SDL_MOUSEMOTION:
        // SDL also reports touches as mouse events; these are dropped, since the finger events
        // below already cover them. Pointer -1 is the mouse.
        if (e.motion.which != SDL_TOUCH_MOUSEID) ui.PointerMove(world, -1, fromWindow(float(e.motion.x), float(e.motion.y)));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        {
          int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
          Vector2 p = fromWindow(float(e.button.x), float(e.button.y));
          if (e.type == SDL_MOUSEBUTTONDOWN) ui.PointerDown(world, -1, p, b);
          else ui.PointerUp(world, -1, p, b);
        }
        break;
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        // One notch up (wheel.y = 1) scrolls by (0, -40).
        ui.Scroll(world, fromWindow(float(x), float(y)), Vector2(float(e.wheel.x), float(-e.wheel.y)) * 40.f);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // The mask keeps the id from 0 up, so a finger can't be taken for the mouse's -1.
        int id = int(e.tfinger.fingerId & 0x7fffffff);
        // Finger positions run from 0 to 1 from the top: y = 0.25 on a 1200-pixel drawable gives
        // 900.
        Vector2 p(e.tfinger.x * float(m.drawW), (1 - e.tfinger.y) * float(m.drawH));
        if (e.type == SDL_FINGERDOWN) ui.PointerDown(world, id, p);
        else if (e.type == SDL_FINGERUP) ui.PointerUp(world, id, p);
        else ui.PointerMove(world, id, p);
        break;
      }
      case SDL_TEXTINPUT: ui.TypeText(e.text.text); break;
      case SDL_KEYDOWN: {
        SDL_Keycode k = e.key.keysym.sym;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        // Alt+Enter: full screen (F11 is the game's Options key).
        if (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER)) {
          // Key repeats are ignored, or holding the keys would flip the mode back and forth. The
          // break also keeps this Enter from submitting.
          if (!e.key.repeat) ToggleFullscreen();
          break;
        }
        // Backspace and the arrows act on key repeats too; Enter submits once per press.
        if (k == SDLK_BACKSPACE) ui.Backspace();
        else if (k == SDLK_UP) ui.Navigate(world, render::NavDirection::Up);
        else if (k == SDLK_DOWN) ui.Navigate(world, render::NavDirection::Down);
        else if (k == SDLK_LEFT) ui.Navigate(world, render::NavDirection::Left);
        else if (k == SDLK_RIGHT) ui.Navigate(world, render::NavDirection::Right);
        else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !e.key.repeat) ui.Submit(world);
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
        // Here `which` is a device index; in the removal event it is an instance id, hence the
        // different lookup there. SDL also sends this event for pads plugged in before the start.
        if (SDL_IsGameController(e.cdevice.which))
          if (SDL_GameController* p = SDL_GameControllerOpen(e.cdevice.which)) m.pads.push_back(p);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        for (auto it = m.pads.begin(); it != m.pads.end(); ++it)
          if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
            SDL_GameControllerClose(*it);
            m.pads.erase(it);
            // The erase invalidated `it`, so the loop must end here.
            break;
          }
        break;
      case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
          // The stick moves through menus too, one step each time it is pushed over.
          float v = float(e.caxis.value) / 32767.f;
          // Past 0.6 counts as a push, and only falling below 0.3 re-arms it, so a trembling stick
          // doesn't repeat. 0.7 moves once, 0.5 then 0.7 does nothing, 0.2 then 0.7 moves again.
          // Swinging straight to -0.7 moves at once, as the direction differs.
          int step = v > 0.6f ? 1 : v < -0.6f ? -1 : 0;
          int& last = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? m.stickX : m.stickY;
          if (std::abs(v) < 0.3f) last = 0;
          if (step != 0 && step != last) {
            last = step;
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
              ui.Navigate(world, step > 0 ? render::NavDirection::Right : render::NavDirection::Left);
            else  // the pad's y axis points down
              ui.Navigate(world, step > 0 ? render::NavDirection::Down : render::NavDirection::Up);
          }
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        switch (e.cbutton.button) {
          case SDL_CONTROLLER_BUTTON_DPAD_UP: ui.Navigate(world, render::NavDirection::Up); break;
          case SDL_CONTROLLER_BUTTON_DPAD_DOWN: ui.Navigate(world, render::NavDirection::Down); break;
          case SDL_CONTROLLER_BUTTON_DPAD_LEFT: ui.Navigate(world, render::NavDirection::Left); break;
          case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: ui.Navigate(world, render::NavDirection::Right); break;
          case SDL_CONTROLLER_BUTTON_A: ui.Submit(world); break;
          default: break;
        }
        break;
      default: break;
    }
  }
  // A size asked for by the game (quality levels, options).
  Screen& s = ctx.Get<Screen>();
  // The changed count is the signal: width and height set without it are overwritten by the real
  // size below.
  if (s.resolutionRequest != lastResolutionRequest_) {
    lastResolutionRequest_ = s.resolutionRequest;
    // Full screen is left before the size is set, so the size applies to the windowed state.
    if (s.fullScreen != fullscreen_) SetFullscreen(s.fullScreen);
    if (!s.fullScreen) SDL_SetWindowSize(m.window, s.width, s.height);
  }
  SDL_GetWindowSize(m.window, &m.winW, &m.winH);
  SDL_GL_GetDrawableSize(m.window, &m.drawW, &m.drawH);
  // At least 1, so the renderer isn't given an empty size.
  s.width = std::max(1, m.drawW);
  s.height = std::max(1, m.drawH);
  renderer_->SetDrawableSize(s.width, s.height);
  return open;
}

// Returns the seconds since the last Present, sleep included, for use as the time step.
double GameWindow::Present() {
  Impl& m = *impl_;
  renderer_->BlitToWindow(m.drawW, m.drawH);
  ++frames_;
  // Counted from 1 and matched exactly, so the picture is taken once. The frame is still shown
  // after Quit is called.
  if (!opts_.screenshotPath.empty() && opts_.screenshotFrames > 0 && frames_ == opts_.screenshotFrames) {
    Screenshot(opts_.screenshotPath);
    ctx_->Quit();
  }
  SDL_GL_SwapWindow(m.window);
  using clock = std::chrono::steady_clock;
  if (opts_.pace) {
    int fps = ctx_->time().targetFrameRate > 0 ? ctx_->time().targetFrameRate : 60;
    // Measured from the end of the last Present, so the frame's own work counts: at 60 fps the
    // slot is 16666 µs, and 10 ms of work leaves about 6.7 ms of sleep.
    auto due = m.lastPresent + std::chrono::microseconds(1000000 / std::max(1, fps));
    auto now = clock::now();
    if (due > now) std::this_thread::sleep_for(due - now);
  }
  auto now = clock::now();
  double dt = std::chrono::duration<double>(now - m.lastPresent).count();
  m.lastPresent = now;
  // After a 2 s stall the step is 1/3 s; the rest is dropped, not carried over.
  return std::clamp(dt, 0.0, 1.0 / 3.0);
}

// False, with the reason logged, when no frame can be read or the file can't be written.
bool GameWindow::Screenshot(const std::string& path) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!renderer_->ReadFrame(rgba, w, h)) {
    ctx_->log.Error("Screenshot: no frame drawn yet");
    return false;
  }
  if (!render::WritePng(path, w, h, rgba)) {
    ctx_->log.Error("Screenshot: cannot write " + path);
    return false;
  }
  ctx_->log.Info("Screenshot written: " + path);
  return true;
}

}  // namespace tp
