// Pictures of an online round after one's own elimination: the window's
// player falls off the jump arena and watches the others play on from the
// room. Two headless players under the autopilot share an in-process room
// core with it; one of them is the room's master, so the bots' moves reach
// the window over the room, as they would from another machine. Writes two
// frames a second apart and says how much of the picture changed between
// them (a frozen world changes nothing).
//
//   SDL_VIDEODRIVER=offscreen build/bin/watch_shots OUT_DIR
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>

#include "game/global_info.h"
#include "match/connection_manager.h"
#include "match/player_spawner.h"
#include "platform/engine/engine.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "platform/render/game_window.h"
#include "../shots_window.h"
#include "platform/render/images.h"
#include "player/k_ai.h"
#include "player/k_player.h"
#include "profile/game_player.h"

using namespace tp;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: watch_shots OUT_DIR\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  double now = 100;
  net::RoomCoreSettings cs;
  cs.clock = [&now] { return now; };
  auto core = std::make_shared<net::RoomCore>(cs);
  auto make = [&](const std::string& name, bool window, int seed) {
    ContextOptions co;
    co.name = name;
    co.headless = !window;
    co.seed = seed;
    co.dataDir = out / ("data-" + name);
    std::filesystem::remove_all(co.dataDir);
    auto ctx = std::make_unique<Context>(co);
    ContextScope s(*ctx);
    Context::Current().Get<net::RoomClient>().UseLocalServer(core);
    GamePlayer::Instance()->playerName = name;
    GamePlayer::Instance()->currentSkin = window ? 40 : 12 + seed;
    GlobalInfo::SetLevelsOverride({"JumpChamp", "HexTiles", "CrownRace"});
    Autopilot::SetEnabled(!window);
    ctx->scenes().LoadScene("Menu");
    return ctx;
  };
  auto master = make("Bo", false, 2);
  auto other = make("Cy", false, 3);
  auto host = make("Ada", true, 1);
  std::unique_ptr<GameWindow> window;
  {
    ContextScope s(*host);
    window = OpenShotsWindow(*host);
    if (!window) return 1;
  }
  auto frame = [&] {
    now += 1.0 / 30;
    master->Step(1.0 / 30);
    other->Step(1.0 / 30);
    host->Step(1.0 / 30);
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n && window->PumpEvents(); ++i) {
      frame();
      window->Present();
    }
  };
  auto until = [&](const std::function<bool()>& pred, int limit) {
    for (int i = 0; i < limit && !pred() && window->PumpEvents(); ++i) {
      frame();
      window->Present();
    }
    return pred();
  };
  auto press = [](Context& c) {
    ContextScope s(c);
    if (ConnectionManager* m = ConnectionManager::Instance()) m->Submit();
  };
  auto spawner = [](Context& c) {
    ContextScope s(c);
    return PlayerSpawner::Instance();
  };
  auto inRoom = [](Context& c) {
    ContextScope s(c);
    return c.Get<net::RoomClient>().InRoom();
  };
  // Bo makes the room (and holds the master role), the others join it.
  frames(60);
  press(*master);
  frames(30);
  press(*other);
  press(*host);
  bool started = until([&] {
    PlayerSpawner* sp = spawner(*host);
    return sp && sp->gameState == GameState::Start;
  }, 30 * 120);
  if (!started) {
    std::cerr << "the round never started\n";
    return 1;
  }
  frames(90);
  // Off the arena goes the window's pod.
  {
    ContextScope s(*host);
    if (KPlayer* k = PlayerSpawner::Instance()->localHumanPlayerObject->GetComponent<KPlayer>())
      k->motor()->SetPosition(Vector3(0, -30, 0));
  }
  if (!until([&] { return spawner(*host)->localResult() == "ELIMINATED"; }, 300)) {
    std::cerr << "the pod did not fall out\n";
    return 1;
  }
  frames(60);
  auto followed = [&] {
    ContextScope s(*host);
    GameObject* f = PlayerSpawner::Instance()->playerFollowing.get();
    return f;
  };
  auto shot = [&](const std::string& name) {
    window->Screenshot((out / (name + ".png")).string());
    GameObject* f = followed();
    Vector3 p = f ? f->transform()->position() : Vector3(0);
    std::cout << name << ".png: " << (inRoom(*host) ? "in the room" : "out of the room") << ", watching "
              << (f ? f->GetComponent<KPlayer>()->Name : std::string("nobody")) << " at (" << p.x << ", " << p.y
              << ", " << p.z << ")\n";
  };
  shot("watching_1");
  frames(30);
  shot("watching_2");
  render::ImageRGBA a = render::LoadImageFile(out / "watching_1.png"), b = render::LoadImageFile(out / "watching_2.png");
  size_t changed = 0;
  for (size_t i = 0; i + 3 < a.pixels.size() && a.pixels.size() == b.pixels.size(); i += 4)
    if (std::abs(int(a.pixels[i]) - int(b.pixels[i])) + std::abs(int(a.pixels[i + 1]) - int(b.pixels[i + 1])) +
            std::abs(int(a.pixels[i + 2]) - int(b.pixels[i + 2])) > 24)
      ++changed;
  std::cout << "pixels changed between the two frames: " << changed << " of " << a.pixels.size() / 4 << "\n";
  // The round's end: the watcher leaves, the others go on without it.
  until([&] { return !inRoom(*host); }, 30 * 300);
  std::cout << "round over for the watcher: " << (inRoom(*host) ? "still in the room" : "left the room") << "\n";
  frames(30 * 8);
  shot("after_round");
  {
    ContextScope s(*master);
    Scene* sc = master->scenes().GetActiveScene();
    std::cout << "the master is now in " << (sc ? sc->name : "?") << "\n";
  }
  return 0;
}
