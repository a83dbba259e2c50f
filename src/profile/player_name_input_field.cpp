/*
 * Passes the player's name between the input box, the profile and the room client. Start first
 * fills the box and the nickname from the profile, then listens for the end of editing, which
 * sends the typed text to the other SetPlayerName overload to be stored.
 */
#include "profile/player_name_input_field.h"

#include "platform/net/room_client.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(PlayerNameInputField);
TP_REGISTER_METHOD_AS(PlayerNameInputField, SetPlayerName, void (PlayerNameInputField::*)(std::string));
TP_REGISTER_METHOD(PlayerNameInputField, SelectInputText);

InputField* PlayerNameInputField::Input() const {
  // The assigned input wins; otherwise one on the same object is used, and the result may be null.
  if (InputField* f = inputMessage.get()) return f;
  return GetComponent<InputField>();
}

void PlayerNameInputField::Start() {
  SetPlayerName();
  // A name is taken when its editing ends.
  if (InputField* input = Input(); input && !listening_) {
    listening_ = true;
    Ref<PlayerNameInputField> self(this);
    input->onEndEdit.AddListener([self](std::string text) {
      if (self) self->SetPlayerName(std::move(text));
    });
  }
}

void PlayerNameInputField::SetPlayerName() {
  defaultName = "New Player";
  if (InputField* input = Input()) {
    // Without a profile the box and the nickname keep "New Player".
    if (GamePlayer* profile = GamePlayer::Instance()) defaultName = profile->playerName;
    input->SetText(defaultName);
  }
  Context::Current().Get<net::RoomClient>().SetNickName(defaultName);
}

void PlayerNameInputField::SetPlayerName(std::string namevalue) {
  if (namevalue.empty()) return;
  // The nickname is set before the string is moved into the profile, which leaves namevalue
  // unusable.
  Context::Current().Get<net::RoomClient>().SetNickName(namevalue);
  if (GamePlayer* profile = GamePlayer::Instance()) {
    profile->playerName = std::move(namevalue);
    profile->SavePlayer();
  }
}

void PlayerNameInputField::SelectInputText() {
  if (InputField* input = Input()) {
    input->Select();
    input->ActivateInputField();
  }
}

}  // namespace tp
