/*
 * Builds expected save bytes by hand and supplies one fixed record plus whole-file read and write.
 * Each append in Bytes adds to the end of v and returns the same object, so a fixture is one chain
 * whose call order is the byte order. Numbers go in low byte first, and nothing is padded or
 * aligned.
 */
#pragma once
// Helpers shared by the profile tests: a byte builder that is independent of
// the save writer (so that fixtures pin the layout), and a sample record.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "profile/game_player_data.h"

namespace tp::profile_test {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint8_t b) {
    v.push_back(b);
    return *this;
  }
  Bytes& raw(std::initializer_list<uint8_t> bs) {
    v.insert(v.end(), bs);
    return *this;
  }
  Bytes& i32(int32_t x) {
    // Shifting the unsigned value keeps negative numbers well defined; 1234 (0x4D2) gives D2 04 00
    // 00 and -1 gives four FF bytes.
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
    return *this;
  }
  Bytes& f32(float f) {
    int32_t x;
    // Copies the bit pattern, not the value: 2.5f is 0x40200000 and so is appended as 00 00 20 40.
    std::memcpy(&x, &f, 4);
    return i32(x);
  }
  // Length-prefixed string; only lengths below 128 are used by the fixtures
  // except where a test writes its own length bytes.
  Bytes& lps(const std::string& s) {
    size_t n = s.size();
    // Seven bits go in each byte, lowest first, with the top bit set while more follow. A length
    // of 300 gives AC 02; an empty string gives a single 00.
    while (n >= 0x80) {
      v.push_back(uint8_t(n | 0x80));
      n >>= 7;
    }
    v.push_back(uint8_t(n));
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& o) {
    v.insert(v.end(), o.begin(), o.end());
    return *this;
  }
  size_t size() const { return v.size(); }
};

// The 30 member names in save-file order.
inline const std::vector<std::string>& MemberNames() {
  static const std::vector<std::string> names = {
      "quality",         "offlineMode",   "hapticOn",       "bgmMute",        "sfxMute",
      "viewNames",       "camSensitivity", "playerName",    "currentSkin",    "skinsUnlocked",
      "gems",            "coins",         "trophies",       "bonusesClaimed", "rateBonusClaimed",
      "region",          "unlockedEmojis", "chosenEmojis",  "viewChat",       "fixedJoystick",
      "unlockedDances",  "chosenDance",   "EXP",            "levelsUnlocked", "unlockedTaunts",
      "unlockedEpicSkins", "timeSave",    "dateSave",       "timeShopSave",   "dateShopSave"};
  return names;
}

// A record with small arrays and a shared time string.
inline GamePlayerData SampleRecord() {
  GamePlayerData d;
  d.quality = 2;
  d.offlineMode = true;
  d.hapticOn = false;
  d.bgmMute = true;
  d.sfxMute = false;
  d.viewNames = true;
  d.camSensitivity = 2.5f;
  d.playerName = "Pod";
  d.currentSkin = 18;
  d.skinsUnlocked = std::vector<int32_t>{1, 0, 1};
  d.gems = 7;
  d.coins = 1234;
  d.trophies = 5;
  d.bonusesClaimed = std::vector<bool>{false, true, false};
  d.rateBonusClaimed = false;
  d.region = 3;
  d.unlockedEmojis = std::vector<int32_t>{1, 1};
  d.chosenEmojis = std::vector<int32_t>{0, 1, 2, 3};
  d.viewChat = true;
  d.fixedJoystick = false;
  d.unlockedDances = std::vector<int32_t>{1};
  d.chosenDance = 22;
  d.EXP = 950;
  d.levelsUnlocked = std::vector<int32_t>{1, 1};
  d.unlockedTaunts = std::vector<int32_t>{};
  d.unlockedEpicSkins = std::vector<int32_t>{0, -1};
  // Same text as timeShopSave below, so that serializing this record meets a repeated string.
  d.timeSave = "12:30:00";
  d.dateSave = 20240102;
  d.timeShopSave = "12:30:00";
  d.dateShopSave = 20240101;
  return d;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  // A file that can't be opened gives an empty vector, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes can be read back once
  // the call returns.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace tp::profile_test
