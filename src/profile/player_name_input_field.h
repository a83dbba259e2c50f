#pragma once
// The menu's name box: shows the profile's name, and keeps the profile and the
// room service's nickname in step with what the player enters.
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace tp {

class PlayerNameInputField : public Behaviour {
  TP_TYPE(PlayerNameInputField)
  Ref<InputField> inputMessage;  // the text input it focuses and fills
  std::string defaultName;       // the name in use

  // Shows the profile's name (or "New Player" without an input) and sets it
  // as the nickname. Runs when the widget starts.
  void SetPlayerName();
  // The entered name: an empty one changes nothing; otherwise it becomes the
  // nickname and the profile's name, and is saved.
  void SetPlayerName(std::string namevalue);
  // Focuses the input.
  void SelectInputText();

  void Start() override;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, inputMessage, defaultName);
  }

 private:
  InputField* Input() const;
  bool listening_ = false;
};

}  // namespace tp
