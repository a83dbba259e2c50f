#pragma once
// The level's chat, on the "GameManager" next to the round controller: short
// messages to everyone in the room through the scene's view. The "Chat"
// action opens and closes the input; a message goes out with the field's send.
// A player who turned the chat off (the profile's viewChat) neither sees nor
// sends messages: pressing send shows the chat notice instead.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/methods.h"

namespace tp {

class InputActions;

class RoomChat : public Behaviour {
  TP_TYPE(RoomChat)
 public:
  // The longest message, in characters; longer ones are cut there.
  static constexpr int kMaxMessageChars = 120;

  struct ChatMessage {
    std::string sender;
    std::string message;
  };

  bool isChatting = false;
  std::string chatInput;
  Ref<GameObject> emojiPanel, chatPanel;
  Ref<Text> textMessages;
  Ref<InputField> inputMessage;
  Ref<RectTransform> chatContent;
  Ref<GameObject> chatNotice;
  float noticeSeconds = 3;
  std::vector<ChatMessage> chatMessages;  // newest first

  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, emojiPanel, chatPanel, textMessages, inputMessage, chatContent, chatNotice, noticeSeconds);
  }

  RoomChat();
  ~RoomChat() override;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

  void ToggleChat();
  // The input field's send: the typed text to everyone.
  void SendChat();
  // The remote call: a message from `sender`, on every client (the sender too).
  void SendChat(ActorRef sender, std::string message);

  // What a player's text becomes before it is stored: no control characters,
  // at most kMaxMessageChars characters.
  static std::string CleanMessage(const std::string& text);

 private:
  void SetPanelsAlpha(float a);
  Routine ShowChatNotice();
  std::unique_ptr<InputActions> controls_;
  Coroutine notice_;
};

}  // namespace tp
