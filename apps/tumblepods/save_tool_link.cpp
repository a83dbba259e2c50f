/*
 * Hands the save arguments to the profile tool on the standard streams, or reports an error and
 * returns 1 when TP_HAVE_SAVE_TOOL is not defined.
 */
#include "app.h"

#include <iostream>

#ifdef TP_HAVE_SAVE_TOOL
#include "profile/save_tool.h"
#endif

namespace tp::app {
int RunSaveTool(const std::vector<std::string>& args) {
#ifdef TP_HAVE_SAVE_TOOL
  return tp::RunSaveCommand(args, std::cin, std::cout, std::cerr);
#else
  std::cerr << "the save tool is not part of this build\n";
  return 1;
#endif
}
}  // namespace tp::app
