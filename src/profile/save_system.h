#pragma once
// Persistence of the profile: one save file in the client's data folder.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profile/game_player_data.h"

namespace tp {

class GamePlayer;

namespace SaveSystem {

inline constexpr const char* kFileName = "tumblepods025.sav";
// Where an unreadable save is kept: the save's path plus this.
inline constexpr const char* kBadSuffix = ".bad";
// The temporary file a save is written to before it replaces the old one.
inline constexpr const char* kTempSuffix = ".tmp";

// The save file of the current client: its data folder + "/tumblepods025.sav".
std::filesystem::path SavePath();
std::filesystem::path SavePathIn(const std::filesystem::path& dataDir);

// Writes a snapshot of the profile. The old file is replaced only once the new
// one is complete, so a save that dies half-way leaves the previous profile.
// False (and a log line) when the file could not be written.
bool SavePlayer(const GamePlayer& player);

// The stored record, or none when there is no file. A file that cannot be read
// as a profile counts as none; it is first moved aside (".bad") so that the
// next save does not destroy it.
std::optional<GamePlayerData> LoadPlayer();

// --- the pieces, also used by the save tool ----------------------------------

// Writes `bytes` to `path + ".tmp"`, flushes it to disk, then renames it over
// `path`. Creates the folder when needed. The file gets the permissions
// `mode` (0600 for what only the user may read).
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr, unsigned mode = 0644);

struct ReadResult {
  bool exists = false;                  // something is at the path
  std::optional<GamePlayerData> data;   // the record, when it could be read
  std::string error;                    // why not, when it exists but could not
};
ReadResult ReadSaveFile(const std::filesystem::path& path);

}  // namespace SaveSystem
}  // namespace tp
