#pragma once
// Every clip the game plays, made by our synthesizer: the effects by index,
// the music loops by name, the jingle and the applause. The order here is the
// order of the clip list in assets/audio/clips.json.
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/synth.h"

namespace tp::synth {

enum class ClipKind { Sfx, Music, Ambient };

struct ClipEntry {
  std::string name;
  ClipKind kind;
  int index;   // within its kind's list
  bool loop;   // made to loop seamlessly
};

const std::vector<ClipEntry>& Catalogue();
const ClipEntry* FindClip(const std::string& name);

// The level loops, one per level in level order.
const std::vector<std::string>& LevelMusic();

// True for a name we can make: a catalogued clip, or any other music loop
// name ending in "LOOP" (a level added later still gets music of its own).
bool CanMake(const std::string& name);
std::optional<Pcm> MakeClip(const std::string& name);

}  // namespace tp::synth
