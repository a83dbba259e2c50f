// Tumble Pods: the game.
//   tumblepods [--headless] [--quit-after S] [--data-dir DIR] [--seed N] [--edition E]
//              [--offline | --online] [--autopilot] [--levels A,B,C] [--server HOST:PORT]
//   tumblepods save show FILE | save write FILE
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app.h"

// The exit code is Run's own (2 for a bad --levels or --server, 1 when no scene or window opens, 3
// for a stuck match) unless the save tool or the flag parser returns first.
int main(int argc, char** argv) {
  // The save tool takes over before the game's own flags.
  if (argc >= 2 && std::string(argv[1]) == "save") {
    // Drops the program name and "save": `tumblepods save show FILE` passes {"show", "FILE"}, and
    // a bare `save` passes an empty list.
    std::vector<std::string> rest(argv + 2, argv + argc);
    return tp::app::RunSaveTool(rest);
  }

  tp::app::Options o;
  // Each option below is bound to a field of `o` by reference, so a flag that is not given leaves
  // the default from app.h in place.
  CLI::App cli{"Tumble Pods"};
  cli.add_flag("--headless", o.headless, "Run without a window or sound, as fast as the CPU allows");
  cli.add_option("--quit-after", o.quitAfter, "End cleanly after this many seconds of game time");
  cli.add_option("--data-dir", o.dataDir, "Folder of the save file and caches");
  cli.add_option("--assets-dir", o.assetsDir, "Folder of the game's authored data");
  // The handle is kept because the value alone cannot tell `--seed 0` from no seed at all.
  auto* seed = cli.add_option("--seed", o.seed, "Seed of the shared random generator (headless: the whole run)");
  cli.add_option("--edition", o.edition, "phone, vexla, trundo or zappix")
      ->check(CLI::IsMember({"phone", "vexla", "trundo", "zappix"}));
  cli.add_option("--scene", o.firstScene, "Open this scene instead of the splash (for developers)");
  cli.add_option("--screenshot", o.screenshot, "Write the last drawn frame to this PNG file");
  cli.add_option("--frames", o.frames, "With --screenshot: how many frames to draw first");
  cli.add_flag("--fullscreen", o.fullscreen, "Start in full screen");
  cli.add_flag("--offline", o.offline, "Start an offline match against bots straight from the menu");
  // Looked up by name, so --offline has to be registered before this line. Giving both --offline
  // and --online is then a parse error.
  auto* offline = cli.get_option("--offline");
  cli.add_flag("--online", o.online, "Start quick play on the room service from the menu")->excludes(offline);
  cli.add_flag("--autopilot", o.autopilot,
               "A bot plays your pod and the end screens are clicked through; prints each round's results");
  cli.add_option("--levels", o.levels, "The match's three levels, comma separated (e.g. FakeDoors,HexTiles,CrownRace)");
  cli.add_option("--server", o.server,
                 "Room server for online play, HOST:PORT (default: the region's server from the regions file; "
                 "one on this machine that does not answer is started inside the game)");
  // On --help or a bad flag this macro prints the message and returns from main, so Run sees only
  // options that parsed.
  CLI11_PARSE(cli, argc, argv);
  // Has to follow the parse, which fills in the count. Run swaps in the seeded clock only when
  // this is true.
  o.seedSet = seed->count() > 0;
  return tp::app::Run(o);
}
