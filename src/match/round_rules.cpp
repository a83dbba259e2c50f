#include "match/round_rules.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "framework/audio_manager.h"
#include "framework/multi_function.h"
#include "levels/hex_tiles.h"
#include "levels/moving_obstacles.h"
#include "game/global_info.h"
#include "match/player_spawner.h"
#include "platform/net/room_client.h"
#include "player/k_player.h"

namespace tp {

namespace {

GlobalInfoData* Record() { return GlobalInfo::GlobalInfoData(); }

AudioManager* Audio() { return AudioManager::Instance(); }

KPlayer* AsPlayer(const Ref<GameObject>& r) {
  GameObject* g = r.get();
  return g ? g->GetComponent<KPlayer>() : nullptr;
}

bool Ended(const KPlayer* k) { return k->playerState == PlayerState::Qualified || k->playerState == PlayerState::Eliminated; }

// Survival: hidden by its fall (its owner's word) or below the pit. Two falls
// that end the round at once leave one fallen more than the round takes: the
// ones left standing qualify, never a fallen one in their place.
bool Fell(KPlayer* k) { return !k->gameObject()->activeSelf() || k->BelowPit(); }

void SetSpinners(const std::vector<Ref<AngularVelocityAnimator>>& spinners, bool on) {
  for (auto& s : spinners)
    if (AngularVelocityAnimator* a = s.get()) a->SetEnabled(on);
}

}  // namespace

void RoundRules::SizeRound() {
  GlobalInfoData* d = Record();
  if (!d) return;
  switch (d->gameRound) {
    case 0: d->roomPlayersCount = 24, d->qualifiedMax = 18; break;
    case 1: d->roomPlayersCount = 18, d->qualifiedMax = 9; break;
    case 2: d->roomPlayersCount = 9, d->qualifiedMax = 1; break;
    default: break;
  }
  if (d->Debugging) d->roomPlayersCount = 9, d->qualifiedMax = 1;
  s_.playerCount = d->roomPlayersCount;
  s_.roomPlayersCount = d->roomPlayersCount;
}

// --- the countdown and the round's clock ------------------------------------------

void RoundRules::Tick() {
  GlobalInfoData* d = Record();
  RoundHud& hud = s_.hud_;
  s_.timerIncrementValue = RoundNet::RoomTime() - s_.startTime;
  s_.countdownTimer = double(s_.maxCountdownTimer) - s_.timerIncrementValue;
  std::string t = fmt::format("{:.0f}", std::ceil(s_.countdownTimer));
  if (s_.countdownTimer < -1) hud.HideCountdownAfterGo();
  const LevelTraits* level = FindLevelTraits(s_.LevelName());
  bool logs = level && level->spinningLogs;

  if (s_.gameState == GameState::Countdown) {
    if (s_.countdownTimer <= 0) {
      hud.ShowGo();
      if (logs) SetSpinners(s_.spinners, true);
      // Each pod's first tile of the arena goes a second after "GO!".
      if (level && level->floor == LevelFloor::HexTiles && !s_.safePos.empty()) {
        std::vector<Ref<GameObject>> list = s_.playerObjects;
        for (size_t k = 0; k < list.size(); ++k) {
          KPlayer* p = AsPlayer(list[k]);
          Transform* place = s_.safePos[k % s_.safePos.size()].get();
          if (p && place && place->childCount() > 0) p->StartRemoveTile(place->GetChild(0), 1.0f);
        }
      }
      if (AudioManager* a = Audio(); a && d) {
        size_t i = size_t(s_.gameLevel);
        if (i < d->gameMusic.size()) a->PlayBGM(d->gameMusic[i], true);
        a->FadeBGM(1, 0, 1);
      }
      if (AudioManager* a = Audio()) a->PlaySFX(sfx::RoundStart);
      Show(s_.introCard, false);
      s_.gameState = GameState::Start;
    } else {
      s_.beepTimer += CurrentTime().deltaTime;
      if (s_.beepTimer > s_.startTime + 1 && s_.countdownTimer <= 3) {
        MultiFunction::DoVibrate(HapticTypes::MediumImpact);
        if (AudioManager* a = Audio()) a->PlaySFX(sfx::CountdownBeep);
        s_.beepTimer = s_.startTime;
      }
      hud.ShowCountdown(s_.countdownTimer <= 3 ? t : std::string());
    }
  }

  if (logs) {
    float dt = float(CurrentTime().deltaTime);
    if (s_.spinners.size() > 0)
      if (AngularVelocityAnimator* a = s_.spinners[0].get()) a->angularVelocity.y += 0.0025f * dt;
    if (s_.spinners.size() > 1)
      if (AngularVelocityAnimator* a = s_.spinners[1].get()) a->angularVelocity.y += 0.005f * dt;
  }
  if (!level && s_.gameState == GameState::Start) {
    s_.fullGameTimer = double(s_.maxGameTimer) + double(s_.maxCountdownTimer) - s_.timerIncrementValue;
    if (s_.fullGameTimer <= 0) {
      s_.fullGameTimer = 0;
      s_.gameState = GameState::GameEnd;
    }
  }
}

// --- qualification and elimination ---------------------------------------------

void RoundRules::EraseParticipant(GameObject* go) {
  auto& list = s_.playerObjects;
  for (size_t i = 0; i < list.size();) {
    GameObject* g = list[i].get();
    if (g == go && g) {
      list.erase(list.begin() + long(i));
      if (i < owners_.size()) owners_.erase(owners_.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void RoundRules::RememberOwners() {
  const auto& list = s_.playerObjects;
  if (owners_.size() > list.size()) owners_.resize(list.size());
  while (owners_.size() < list.size()) owners_.push_back({-1, false});
  for (size_t i = 0; i < list.size(); ++i)
    if (GameObject* g = list[i].get()) owners_[i] = {RoundNet::OwnerActorOf(g), !g->activeSelf()};
}

int RoundRules::QualifyTarget() const {
  GlobalInfoData* d = Record();
  int target = d ? d->qualifiedMax : 0;
  // Nobody falls out of a race: whoever left before reaching the goal is all
  // that can keep the round from its full count.
  if (departed_ > 0 && s_.Kind() == LevelKind::Race) target = std::min(target, s_.roomPlayersCount - departed_);
  return target;
}

void RoundRules::PlayerQualified(KPlayer* k) {
  if (!k || Ended(k)) return;
  s_.qualified += 1;
  s_.net_.SendOthers("syncPlayerQualified");
  OnPlayerEnd(k, PlayerState::Qualified);
}

void RoundRules::PlayerEliminated(KPlayer* k) {
  if (!k) return;
  if (Ended(k)) {
    // Race levels: a copy whose owner has told that it reached the goal is
    // out of play here too, as it is. (On survival levels the ended stay
    // listed: the group qualification counts them.)
    if (s_.Kind() == LevelKind::Race) EraseParticipant(k->gameObject());
    return;
  }
  // Survival: a pod of this client's that the sweep finds below the pit,
  // before its own check ran, fell all the same; the others hear of it as of
  // any fall (their round may have found it standing).
  if (s_.Kind() == LevelKind::Survival && k->gameObject()->activeSelf() && k->BelowPit()) k->AnnounceFall();
  s_.eliminated += 1;
  s_.net_.SendOthers("syncPlayerEliminated");
  OnPlayerEnd(k, PlayerState::Eliminated);
  GlobalInfoData* d = Record();
  // The ones still standing when enough have fallen: survival levels only (a
  // race's sweep takes every participant still in play).
  if (d && s_.Kind() == LevelKind::Survival && int(s_.playerObjects.size()) == d->qualifiedMax &&
      !s_.playerObjects.empty()) {
    std::vector<Ref<GameObject>> group = s_.playerObjects;
    for (auto& r : group)
      if (KPlayer* p = AsPlayer(r); p && !Fell(p)) PlayerQualified(p);
    if (RoundNet::IsMaster()) s_.net_.SendOthers("syncPlayersQualified");
  }
}

void RoundRules::OnPlayerEnd(KPlayer* k, PlayerState state) {
  if (!k) return;
  GlobalInfoData* d = Record();
  k->playerState = state;
  GameObject* go = k->gameObject();
  if (state == PlayerState::Qualified) qualifiedNames_.push_back(k->Name);
  go->SetActive(false);
  EraseParticipant(go);
  // An eliminated player watches the ones still in play, moving on when the
  // one followed ends too.
  bool watching = localPlayerEnded_ && !s_.LocalPlayerQualified;
  if (k->playerControl == PlayerControl::Human) {
    s_.gameState = GameState::GameEnd;
    if (state == PlayerState::Eliminated && !s_.LocalPlayerQualified) LocalEliminated();
    if (state == PlayerState::Qualified) LocalQualified();
    if (RoundNet::IsMaster() && s_.LocalPlayerQualified) s_.watchCamera_.ShowNext(true);
    if (watching && s_.playerFollowing.get() == go) s_.watchCamera_.ShowNext(true);
  } else if (watching && s_.playerFollowing.get() == go) {
    s_.watchCamera_.ShowNext(true);
  }
  if (k->playerControl != PlayerControl::Human && state == PlayerState::Qualified) {
    if (s_.LocalPlayerQualified) s_.watchCamera_.ShowNext(s_.playerFollowing.get() == go);
    // The master keeps the room's list of bot qualifiers; the others take
    // it from its announcements only, so each pair is recorded once.
    if (RoundNet::IsMaster()) {
      if (d) {
        d->qualifierSkins.push_back(k->skinIndex);
        d->qualifierNames.push_back(k->Name);
      }
      s_.net_.SendOthers("syncAddQualifierSkinsNames", k->skinIndex, k->Name);
    }
  }
  CheckRemaining(true);
}

void RoundRules::CheckRemaining(bool senderIsOpponent) {
  GlobalInfoData* d = Record();
  // A client that has left the room decides nothing more about its round.
  if (s_.LeftRoom()) return;
  if (s_.Kind() == LevelKind::Survival) s_.qualified = s_.roomPlayersCount - s_.eliminated;
  if (!d || s_.RoundComplete || s_.qualified != QualifyTarget()) return;
  EndRoundHere(senderIsOpponent);
}

// Survival levels: the fallen first (hidden, or below the pit while their
// fall is being handled), then those of the client whose message ended the
// round here, then the rest, so the standing ones are the ones left for the
// group qualification. Race levels: in list order.
std::vector<KPlayer*> RoundRules::SweepOrder() const {
  std::vector<KPlayer*> all;
  for (auto& r : s_.playerObjects)
    if (KPlayer* k = AsPlayer(r)) all.push_back(k);
  if (s_.Kind() != LevelKind::Survival) return all;
  auto rank = [this](KPlayer* k) {
    GameObject* g = k->gameObject();
    if (Fell(k)) return 0;
    if (roundEndSender_ != 0 && RoundNet::OwnerActorOf(g) == roundEndSender_) return 1;
    if (roundEndSender_ != 0 && RoundNet::OwnerActorOf(g) == 0 && RoundNet::IsMasterActor(roundEndSender_)) return 1;
    return 2;
  };
  std::stable_sort(all.begin(), all.end(), [&](KPlayer* a, KPlayer* b) { return rank(a) < rank(b); });
  return all;
}

void RoundRules::EndRoundHere(bool senderIsOpponent) {
  GlobalInfoData* d = Record();
  std::string level = s_.LevelName();
  LevelKind kind = LevelKindOf(level);
  s_.checkGameStop = true;
  // A race's nested checks run this again for the participants left; the
  // heads-up keeps the local player's outcome shown meanwhile.
  bool first = !roundEnding_;
  roundEnding_ = true;
  if (first) {
    if (AudioManager* a = Audio()) a->StopBGM();
    s_.hud_.ShowRoundEnd();
  }
  if (kind == LevelKind::Survival && senderIsOpponent) LocalQualified();
  // Race levels: participants already hidden here reached the goal on their
  // owner's client.
  if (kind == LevelKind::Race && !namesTaken_)
    for (auto& r : s_.playerObjects)
      if (GameObject* g = r.get(); g && !g->activeSelf())
        if (KPlayer* k = g->GetComponent<KPlayer>()) qualifiedNames_.push_back(k->Name);

  namesTaken_ = true;
  for (KPlayer* k : SweepOrder()) {
    Ref<KPlayer> keep(k);
    if (keep) PlayerEliminated(keep.get());
  }
  if (s_.RoundComplete) return;  // a nested check finished the round
  if (s_.LocalPlayerQualified)
    if (AudioManager* a = Audio()) a->PlayBGM(bgm::QualifiedJingle, true);
  if (RoundNet::IsMaster() && !s_.nextRoundPressed && d) {
    d->gameRound += 1;
    // After the final there is no next level: its winner goes to the winner
    // scene on its own.
    if (s_.LocalPlayerQualified && d->gameRound <= 2) s_.progress_.AutoNextRound();
    s_.net_.SendOthers("syncCallNextRound", d->gameRound);
    s_.nextRoundPressed = true;
  }
  s_.RoundComplete = true;
  std::string names;
  for (size_t i = 0; i < qualifiedNames_.size(); ++i) names += (i ? ", " : "") + qualifiedNames_[i];
  debug::Log("Round end " + level + ": " + names);
}

// --- the local player's outcome -------------------------------------------------

void RoundRules::LocalQualified() {
  if (localPlayerEnded_) return;
  localPlayerEnded_ = true;
  GlobalInfoData* d = Record();
  int round = d ? d->gameRound : 0;
  s_.hud_.HideControls();
  if (AudioManager* a = Audio()) a->PlaySFX(sfx::Qualified);
  s_.LocalPlayerQualified = true;
  if (KPlayer* k = AsPlayer(s_.localHumanPlayerObject)) {
    if (k->playerState != PlayerState::Qualified) qualifiedNames_.push_back(k->Name);
    k->playerState = PlayerState::Qualified;
    k->gameObject()->SetActive(false);
  }
  SetSpinners(s_.spinners, false);

  s_.rewards_.SetQualifiedReward(round);
  s_.hud_.ShowRoundReward();
  s_.rewards_.GrantRoundReward();
  if (round == 2) s_.progress_.AutoNextWinner();
  s_.hud_.ShowQualified();
  s_.watchCamera_.ShowNext(false);
  s_.offers_.ShowAfterQualifying(round);
  if (s_.qualified == 1 && (round == 0 || round == 1)) {
    s_.rewards_.GrantFirstPlaceBonus();
    s_.hud_.ShowRoundReward();
  }
  LogLocalResult(true);
}

void RoundRules::LocalEliminated() {
  if (localPlayerEnded_) return;
  localPlayerEnded_ = true;
  GlobalInfoData* d = Record();
  s_.hud_.HideControls();
  if (AudioManager* a = Audio()) {
    a->StopBGM();
    a->PlaySFX(sfx::Eliminated);
  }
  s_.rewards_.SetEliminatedReward();
  s_.hud_.ShowEliminated();
  s_.rewards_.GrantRoundReward();
  s_.offers_.ShowAfterElimination(d && d->isMobile);
  s_.progress_.DelayedDisconnect();
  s_.watchCamera_.ShowNext(true);  // watch someone still in play
  LogLocalResult(false);
}

void RoundRules::LogLocalResult(bool won) {
  GlobalInfoData* d = Record();
  localResult_ = won ? "QUALIFIED" : "ELIMINATED";
  debug::Log(fmt::format("Round {} {}: {}, reward {} coins {} XP {} crowns, qualified {}/{}", d ? d->gameRound : 0,
                         s_.LevelName(), localResult_, s_.coinsToGive + s_.rewards_.FirstPlaceCoins(),
                         s_.EXPToGive + s_.rewards_.FirstPlaceXP(), s_.crownsToGive, s_.qualified,
                         d ? d->qualifiedMax : 0));
}

// --- remote announcements -------------------------------------------------------

// The owner's announcement of who it was came first (the participant's own
// call), so the check can run on the count at once.
void RoundRules::OtherQualified() {
  s_.qualified += 1;
  CheckRemaining(true);
}

// On survival levels who fell is what the participants' owners announce, and
// every client counts those same announcements: the round ends on each at the
// same fall, with the same ones fallen. A sweep elsewhere names nobody, so
// it is not counted here (it would end the round here before the deciding
// fall is known, and the wrong participants would be swept).
void RoundRules::OtherFell(int senderActor) {
  s_.eliminated += 1;
  roundEndSender_ = senderActor;
  CheckRemaining(true);
  roundEndSender_ = 0;
}

void RoundRules::OtherEliminated(int senderActor) {
  if (s_.Kind() == LevelKind::Survival) return;
  s_.eliminated += 1;
  roundEndSender_ = senderActor;
  CheckRemaining(true);
  roundEndSender_ = 0;
}

void RoundRules::GroupQualified() {
  // Survival: the standing ones qualify here when this client's own count
  // ends the round; before that, the others' group may still hold a
  // participant whose fall is on its way.
  if (s_.Kind() == LevelKind::Survival && !roundEnding_) return;
  std::vector<Ref<GameObject>> list = s_.playerObjects;
  for (auto& r : list)
    if (KPlayer* k = AsPlayer(r); k && !(s_.Kind() == LevelKind::Survival && Fell(k))) PlayerQualified(k);
}

// The participants of a player who left are out of the round on every
// client, the same way: those still standing count as eliminated (those
// already hidden were counted when they fell or reached the goal), and the
// round-end check runs after each. The room service may already have removed
// their objects when this runs, or may remove them later.
void RoundRules::RemoveDeparted(int actor) {
  RememberOwners();
  auto& list = s_.playerObjects;
  for (size_t i = 0; i < list.size();) {
    GameObject* g = list[i].get();
    Departure info = i < owners_.size() ? owners_[i] : Departure{-1, false};
    bool gone = g ? RoundNet::OwnerActorOf(g) == actor : (info.ownerActor == actor || info.ownerActor == -1);
    if (!gone) {
      ++i;
      continue;
    }
    KPlayer* k = g ? g->GetComponent<KPlayer>() : nullptr;
    bool counted = g ? !g->activeSelf() : info.hidden;
    list.erase(list.begin() + long(i));
    if (i < owners_.size()) owners_.erase(owners_.begin() + long(i));
    if (k && !Ended(k)) k->playerState = PlayerState::Eliminated;
    if (!counted) {
      s_.eliminated += 1;
      departed_ += 1;
    }
    CheckRemaining(true);
  }
}

}  // namespace tp
