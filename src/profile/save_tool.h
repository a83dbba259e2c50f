#pragma once
// `tumblepods save …`: looks at and writes save files for players and operators.
//
//   tumblepods save show FILE    prints the 30 fields as one JSON object
//   tumblepods save write FILE   reads such an object on standard input and
//                                writes a save file (unknown keys ignored,
//                                missing keys at their first-run values)
#include <iosfwd>
#include <string>
#include <vector>

#include "profile/game_player_data.h"

namespace tp {

// `args` are the words after "save". Returns the exit status: 0 done, 1 bad
// usage or a file that could not be read or written (the reason goes to `err`).
int RunSaveCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// The record as the tool prints it (keys in member order, arrays as arrays,
// strings as strings or null; a float that is not finite as "NaN",
// "Infinity" or "-Infinity").
std::string SaveDataToJson(const GamePlayerData& d);
// The reverse: fields missing from `json` keep their value in `d`. False with
// a reason when the text is not a JSON object or a field has the wrong type.
bool SaveDataFromJson(const std::string& json, GamePlayerData& d, std::string* error);

}  // namespace tp
