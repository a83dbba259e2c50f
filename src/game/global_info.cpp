/*
 * Keeps one match record per context, loaded lazily, together with the command-line overrides. The
 * edition override is written into the record itself, while the levels override is held aside and
 * read at each menu start. ResetForMenuStart then rebuilds the level list and the counters in
 * place, so what the previous match left there is lost.
 */
#include "game/global_info.h"

#include "platform/engine/context.h"
#include "platform/engine/registry.h"
#include "platform/engine/resources.h"

namespace tp {

TP_REGISTER_DATA_ASSET(GlobalInfoData);

namespace {
struct GlobalInfoState {
  Ref<tp::GlobalInfoData> data;
  GlobalInfo::EditionOverride edition;
  std::vector<std::string> levels;
};
}  // namespace

tp::GlobalInfoData* GlobalInfo::GlobalInfoData() {
  auto& st = Context::Current().Get<GlobalInfoState>();
  if (!st.data) {
    st.data = Context::Current().resources().Load<tp::GlobalInfoData>("GlobalInfoData");
    // A fresh load brings the authored values, so an override given earlier is applied here.
    if (st.data && st.edition.set) {
      st.data->isMobile = st.edition.isMobile;
      st.data->website = st.edition.website;
    }
  }
  return st.data.get();
}

void GlobalInfo::SetEditionOverride(EditionOverride o) {
  auto& st = Context::Current().Get<GlobalInfoState>();
  st.edition = o;
  // An already loaded record is patched at once; an override with `set` false leaves its current
  // values alone.
  if (st.data && o.set) {
    st.data->isMobile = o.isMobile;
    st.data->website = o.website;
  }
}

void GlobalInfo::SetLevelsOverride(std::vector<std::string> levels) {
  Context::Current().Get<GlobalInfoState>().levels = std::move(levels);
}

bool GlobalInfo::ResetForMenuStart(tp::GlobalInfoData& d) {
  d.qualifierNames.clear();
  d.qualifierSkins.clear();
  d.roundGameLevel.clear();
  for (GameLevel l : d.roundGameLevelDefault) d.roundGameLevel.push_back(GameLevelName(l));
  Context& ctx = Context::Current();
  // Seeded from the device clock, as every shuffle of the game.
  ctx.random.InitState(ctx.clock().Now().millisecond);
  ctx.random.Shuffle(d.roundGameLevel);
  // Reseeded, so the final's draw starts from the clock's millisecond and not from where the
  // shuffle left the generator.
  ctx.random.InitState(ctx.clock().Now().millisecond);
  // Indexes FinalLevels(): 0 is CrownRace, 1 JumpChamp, 2 HexTiles.
  int r = ctx.random.Range(0, 3);
  const std::string final = GameLevelName(FinalLevels()[size_t(r)]);
  // The pool holds at least three levels; a shorter one still gets its final.
  while (d.roundGameLevel.size() < 3) d.roundGameLevel.push_back(final);
  // The final takes the third entry, leaving the first two shuffled levels before it.
  d.roundGameLevel[2] = final;
  if (const auto& chosen = Context::Current().Get<GlobalInfoState>().levels; !chosen.empty()) {
    d.roundGameLevel = chosen;
    while (d.roundGameLevel.size() < 3) d.roundGameLevel.push_back(chosen.back());
  }
  for (int& c : d.roundCoinWinnings) c = 0;
  for (int& x : d.roundEXPWinnings) x = 0;
  d.roomPlayersCount = 30;
  d.qualifiedMax = 21;
  d.PlayCount += 1;
  d.gameRound = 0;
  bool wasOpened = d.firstOpened;
  d.firstOpened = true;
  return wasOpened;
}

}  // namespace tp
