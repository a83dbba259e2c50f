// Pictures of the online screens: the menu connected, the friends' panels
// with a room code, the waiting room with two players and a level's chat.
// A second, headless player joins through the same in-process room core.
//
//   SDL_VIDEODRIVER=offscreen build/bin/online_shots OUT_DIR
#include <filesystem>
#include <functional>
#include <iostream>

#include "match/connection_manager.h"
#include "match/room_chat.h"
#include "platform/engine/engine.h"
#include "platform/net/room_client.h"
#include "platform/net/room_core.h"
#include "platform/render/game_window.h"
#include "../shots_window.h"
#include "profile/game_player.h"

using namespace tp;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: online_shots OUT_DIR\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  auto core = std::make_shared<net::RoomCore>();
  auto make = [&](const std::string& name, bool window) {
    ContextOptions co;
    co.name = name;
    co.headless = !window;
    co.dataDir = out / ("data-" + name);
    std::filesystem::remove_all(co.dataDir);
    auto ctx = std::make_unique<Context>(co);
    ContextScope s(*ctx);
    Context::Current().Get<net::RoomClient>().UseLocalServer(core);
    GamePlayer::Instance()->playerName = name;
    GamePlayer::Instance()->currentSkin = window ? 40 : 12;
    ctx->scenes().LoadScene("Menu");
    return ctx;
  };
  auto host = make("Ada", true);
  auto guest = make("Bo", false);
  std::unique_ptr<GameWindow> window;
  {
    ContextScope s(*host);
    window = OpenShotsWindow(*host);
    if (!window) return 1;
  }
  auto frames = [&](int n) {
    for (int i = 0; i < n && window->PumpEvents(); ++i) {
      guest->Step(1.0 / 30);
      host->Step(1.0 / 30);
      if (i + 1 < n) window->Present();
    }
  };
  auto shot = [&](const std::string& name, int n) {
    frames(n);
    window->Screenshot((out / (name + ".png")).string());
    window->Present();
    std::cout << name << ".png\n";
  };
  auto as = [](Context& c, const std::function<void(ConnectionManager&)>& f) {
    ContextScope s(c);
    if (ConnectionManager* m = ConnectionManager::Instance()) f(*m);
  };
  frames(150);
  shot("online_menu", 2);
  as(*host, [](ConnectionManager& m) { m.ToggleJoinOrCreatePanel(); });
  shot("friends", 20);
  as(*host, [](ConnectionManager& m) { m.CreateRoomOnClick(); });
  frames(10);
  std::string code;
  {
    ContextScope s(*host);
    code = Context::Current().Get<net::RoomClient>().CurrentRoom() ? Context::Current().Get<net::RoomClient>().CurrentRoom()->Name() : "";
  }
  as(*guest, [&](ConnectionManager& m) {
    m.ToggleJoinOrCreatePanel();
    m.ToggleJoinPanel();
    m.CodeInput(code);
    m.JoinRoomOnClick();
  });
  shot("friends_room", 20);
  // The join panel, as the friend sees it, on the host's screen: a second
  // room client would be needed to photograph the guest, so the host's own
  // join panel stands in with a code typed.
  as(*host, [](ConnectionManager& m) { m.CancelRoomOnClick(); m.ToggleJoinPanel(); m.codeInputField->SetText("48213"); });
  shot("friends_join", 20);
  as(*host, [](ConnectionManager& m) { m.ToggleJoinPanel(); m.ToggleJoinOrCreatePanel(); });
  frames(30);
  // Quick play: the waiting room with both.
  as(*host, [](ConnectionManager& m) { m.Submit(); });
  frames(120);
  as(*guest, [](ConnectionManager& m) { m.LeaveRoomOnClick(); m.ToggleJoinOrCreatePanel(); });
  frames(30);
  as(*guest, [](ConnectionManager& m) { m.Submit(); });
  shot("waiting_room", 150);
  // The first level, once the wait is over, and a few words.
  frames(700);
  auto say = [](Context& c, const std::string& text) {
    ContextScope s(c);
    if (RoomChat* chat = c.world.FindObjectOfType<RoomChat>()) {
      if (!chat->isChatting) chat->ToggleChat();
      chat->inputMessage->SetText(text);
      chat->SendChat();
    }
  };
  say(*host, "good luck everyone!");
  frames(5);
  say(*guest, "see you at the <b>finish</b> :)");
  frames(5);
  {
    ContextScope s(*host);
    if (RoomChat* chat = host->world.FindObjectOfType<RoomChat>()) {
      if (!chat->isChatting) chat->ToggleChat();
      chat->inputMessage->SetText("on my way");
    }
  }
  shot("chat", 10);
  return 0;
}
