// Pictures of the menu's panels: the menu with the worn skin, the skins
// panel, the crown shop, the ranks strip, the options panel, a house
// advertisement, the confirmation and achievements panels.
//
//   SDL_VIDEODRIVER=offscreen build/bin/menu_shots OUT_DIR [SKIN]
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "framework/ad_manager.h"
#include "platform/engine/engine.h"
#include "platform/render/game_window.h"
#include "../shots_window.h"
#include "profile/achievements.h"
#include "profile/avatar_manager.h"
#include "profile/game_player.h"
#include "profile/options_manager.h"

using namespace tp;

// The pictures come from one running menu, in order, so a shot starts from the panels the previous
// one left open; moving a shot can change the later ones. Exits with 2 when no output directory is
// given, and with 1 when the window, the shop or the options are not there.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: menu_shots OUT_DIR [SKIN]\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const int skin = argc > 2 ? std::atoi(argv[2]) : 40;
  std::filesystem::create_directories(out);
  ContextOptions co;
  co.name = "shots";
  co.headless = false;
  co.dataDir = out / "data";
  // Clears what an earlier run saved, so that the values set below are not mixed with old ones.
  std::filesystem::remove_all(co.dataDir);
  Context ctx(co);
  ContextScope scope(ctx);
  auto window = OpenShotsWindow(ctx);
  if (!window) return 1;
  GamePlayer* p = GamePlayer::Instance();
  p->coins = 1250;
  p->trophies = 42;
  p->EXP = 730;
  p->skinsUnlocked[size_t(skin)] = 1;
  p->currentSkin = skin;
  p->unlockedEpicSkins[0] = 1;
  ctx.scenes().LoadScene("Menu");
  // Runs n steps but presents only the first n - 1, leaving the last for shot to read before it
  // presents it. Ends early once PumpEvents returns false.
  auto frames = [&](int n) {
    for (int i = 0; i < n && window->PumpEvents(); ++i) {
      ctx.Step(1.0 / 30);
      if (i + 1 < n) window->Present();
    }
  };
  // The default 20 steps of 1/30 s give a panel two thirds of a second to open before its picture;
  // two more follow the closing.
  auto shot = [&](const std::string& name, const std::function<void()>& open, const std::function<void()>& close, int n = 20) {
    if (open) open();
    frames(n);
    window->Screenshot((out / (name + ".png")).string());
    window->Present();
    if (close) close();
    frames(2);
    std::cout << name << ".png\n";
  };
  frames(150);
  AvatarManager* shop = AvatarManager::Instance();
  OptionsManager* options = OptionsManager::Instance();
  if (!shop || !options) {
    std::cerr << "the menu has no shop or no options\n";
    return 1;
  }
  shot("menu", nullptr, nullptr, 2);
  // No closing step here: the tabs and the purchase question below need the skins panel open, and
  // "confirm" closes it at its end.
  shot("skins", [&] { shop->ToggleSkinsPanel(); }, nullptr);
  shot("skins_epic", [&] { shop->OpenTab(1); }, nullptr);
  shot("dances", [&] { shop->OpenTab(2); }, nullptr);
  shot("emojis", [&] { shop->OpenTab(3); shop->EmojiPressed(1); }, nullptr);
  shot("confirm", [&] { shop->OpenTab(0); shop->SelectSkin(7); }, [&] { shop->showConfirmPurchasePanel(false); shop->ToggleSkinsPanel(); });
  // The day's offers as a successful time check fills them.
  shop->shopPage = 3;
  shop->dancePage = 4;
  shop->ShowDailyOffers();
  shot("crown_shop", [&] { shop->OpenCrownShop(); }, [&] { shop->OpenCrownShop(); }, 60);
  shot("ranks", [&] { shop->ToggleRanks(); }, [&] { shop->ToggleRanks(); });
  shot("options", [&] { options->ToggleOptions(); }, [&] { options->ToggleOptions(); });
  shot("achievements", [&] { if (auto* g = GPGSAuthentication::Instance()) g->ShowAchivements(); },
       [&] { if (auto* s = ServicePanels::Instance()) s->Close(); });
  shot("house_ad", [&] { shop->ClaimFreeSkinCoins(); }, nullptr, 30);
  return 0;
}
