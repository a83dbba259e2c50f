#pragma once
// The round's rules, the same on every client: the countdown to "GO!", the
// count of qualified and eliminated participants, the round-end check with
// its sweep, the local player's outcome and the participants of players who
// leave.
#include <string>
#include <vector>

#include "game/types.h"
#include "platform/engine/engine.h"

namespace tp {

class KPlayer;
class PlayerSpawner;

class RoundRules {
 public:
  explicit RoundRules(PlayerSpawner& owner) : s_(owner) {}

  // The round's size from the match record's round number.
  void SizeRound();
  // Per frame, once the countdown clock runs.
  void Tick();

  void PlayerQualified(KPlayer* k);
  void PlayerEliminated(KPlayer* k);
  void OnPlayerEnd(KPlayer* k, PlayerState state);
  void CheckRemaining(bool senderIsOpponent);
  // The local player's round is over, either way (once).
  void LocalQualified();
  void LocalEliminated();

  // Remote announcements.
  // A participant simulated elsewhere fell on a survival level (its owner's announcement).
  void OtherFell(int senderActor);
  void OtherQualified();
  void OtherEliminated(int senderActor);
  void GroupQualified();

  // The participants of a player who left the room.
  void RemoveDeparted(int actor);
  // Notes each participant's owner and visibility while they live.
  void RememberOwners();

  int QualifyTarget() const;
  const std::string& localResult() const { return localResult_; }
  bool RoundEnding() const { return roundEnding_; }
  bool LocalPlayerEnded() const { return localPlayerEnded_; }

 private:
  struct Departure {
    int ownerActor = 0;
    bool hidden = false;
  };
  void EndRoundHere(bool senderIsOpponent);
  std::vector<KPlayer*> SweepOrder() const;
  void EraseParticipant(GameObject* go);
  void LogLocalResult(bool won);

  PlayerSpawner& s_;
  std::string localResult_;
  std::vector<std::string> qualifiedNames_;
  int departed_ = 0;  // participants that left the room before they ended
  bool namesTaken_ = false;
  bool roundEnding_ = false;
  bool localPlayerEnded_ = false;
  int roundEndSender_ = 0;  // actor whose message is being handled in a round-end check
  // Owner actor and visibility of each entry of playerObjects (same index),
  // kept while they live so that a departure is still told apart after the
  // room service has removed its objects.
  std::vector<Departure> owners_;
};

}  // namespace tp
