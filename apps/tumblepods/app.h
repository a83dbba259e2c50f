#pragma once
#include <string>
#include <vector>

namespace tp::app {

struct Options {
  bool headless = false;
  double quitAfter = -1;
  std::string dataDir;
  std::string assetsDir;
  int seed = 0;
  bool seedSet = false;
  std::string edition = "phone";
  std::string firstScene;
  std::string screenshot;
  int frames = 0;
  bool fullscreen = false;
  bool offline = false;     // start an offline match from the menu at once
  bool online = false;      // start quick play from the menu (with --autopilot: a whole online match)
  bool autopilot = false;   // a bot brain plays the local pod; end screens are clicked through
  std::string levels;       // the match's levels, comma separated
  std::string server;       // HOST:PORT: every region connects there (empty: the regions file)
};

int Run(const Options& o);
int RunSaveTool(const std::vector<std::string>& args);

}  // namespace tp::app
