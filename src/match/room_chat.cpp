/*
 * Sends the line typed on this client to the whole room and redraws the chat list for each line
 * accepted. The SendChat without arguments cleans the field's text and makes the remote call; the
 * SendChat with a sender runs on the receiving clients, checks that sender, stores the message and
 * rebuilds the text. Nothing is added locally when sending, so a player's own line appears only
 * when the call reaches their own client.
 */
#include "match/room_chat.h"

#include "game/global_info.h"
#include "platform/input/input_actions.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "profile/game_player.h"

namespace tp {

TP_REGISTER_COMPONENT(RoomChat);
// Only the remote call is reachable by name; the "Chat" action and the
// field's send are bound here in code.
TP_REGISTER_RPC_AS(RoomChat, SendChat, void (RoomChat::*)(ActorRef, std::string), Anyone);

namespace {

constexpr float kChatContentWidth = 600;

// Without a profile the chat counts as on.
bool ChatOn() {
  GamePlayer* p = GamePlayer::Instance();
  return !p || p->viewChat;
}

bool Phone() {
  GlobalInfoData* g = GlobalInfo::GlobalInfoData();
  return !g || g->isMobile;
}

// Handlers of this client's own keys and buttons: a remote message never runs them.
bool FromTheWire() { return Context::Current().Get<net::RoomClient>().CurrentMessage().view != nullptr; }

}  // namespace

RoomChat::RoomChat() = default;
RoomChat::~RoomChat() = default;

// Walks UTF-8 bytes but counts only those that begin a character, so the cut does not split one:
// 120 two-byte letters pass whole as 240 bytes, and the next leading byte ends the loop. A control
// character becomes one space and still counts.
std::string RoomChat::CleanMessage(const std::string& text) {
  std::string out;
  int chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the top bits 10. In the pair C3 A9, C3 is counted, while A9 masked
    // with C0 gives 80 and is only copied.
    bool continuation = (c & 0xC0) == 0x80;
    if (!continuation) {
      if (chars == kMaxMessageChars) break;
      ++chars;
    }
    // Line breaks and other control characters would let one message pose
    // as several lines of others.
    out += (c < 0x20 || c == 0x7F) ? ' ' : char(c);
  }
  return out;
}

void RoomChat::Awake() {
  controls_ = std::make_unique<InputActions>();
  Ref<RoomChat> self(this);
  if (controls_->UI.Chat)
    controls_->UI.Chat->performed += [self](const InputActionCallbackContext&) {
      if (self) self->ToggleChat();
    };
  if (InputField* f = inputMessage.get()) {
    f->characterLimit = kMaxMessageChars;
    // Any end of editing sends the text, which is why ToggleChat empties the field before closing
    // it.
    f->onEndEdit.AddListener([self](std::string) {
      if (self) self->SendChat();
    });
  }
}

void RoomChat::OnEnable() {
  if (controls_) controls_->Enable();
}

void RoomChat::OnDisable() {
  if (controls_) controls_->Disable();
}

void RoomChat::Start() {
  Show(chatNotice, false);
  if (Text* t = textMessages.get()) t->text.clear();
}

void RoomChat::SetPanelsAlpha(float a) {
  for (const Ref<GameObject>& panel : {emojiPanel, chatPanel}) {
    GameObject* g = panel.get();
    if (!g) continue;
    CanvasGroup* cg = g->GetComponent<CanvasGroup>();
    // The panels are hidden by alpha alone and stay active; a panel without a CanvasGroup gets one
    // on first use.
    if (!cg) cg = g->AddComponent<CanvasGroup>();
    cg->alpha = a;
  }
}

void RoomChat::ToggleChat() {
  if (FromTheWire()) return;
  isChatting = !isChatting;
  InputField* field = inputMessage.get();
  // Emptied first: closing ends the edit, and that must not send the text.
  if (field) field->SetText("");
  if (isChatting) {
    if (field && !Phone()) field->ActivateInputField();
    SetPanelsAlpha(1);
  } else {
    if (field && !Phone()) field->DeactivateInputField();
    SetPanelsAlpha(0);
  }
}

void RoomChat::SendChat() {
  if (FromTheWire()) return;
  InputField* field = inputMessage.get();
  // With no field, whatever chatInput already holds is sent.
  chatInput = field ? field->text : chatInput;
  // An empty text and one of spaces only both count as blank.
  bool blank = chatInput.find_first_not_of(' ') == std::string::npos;
  if (!blank) {
    net::RoomClient& room = Context::Current().Get<net::RoomClient>();
    net::NetworkView* view = GetComponent<net::NetworkView>();
    if (!ChatOn()) {
      // Stops the earlier notice so that its timer cannot hide the new one: pressing at 0 and 2
      // seconds keeps a 3-second notice up until 5, not 3.
      if (notice_) StopCoroutine(notice_);
      notice_ = StartCoroutine(ShowChatNotice());
    } else if (view && room.InRoom()) {
      view->RPC("SendChat", net::RpcTarget::All, room.LocalPlayer(), CleanMessage(chatInput));
    }
  }
  // Cleared on every path, so a line typed with chat off or outside a room is dropped, not kept
  // for later.
  chatInput.clear();
  if (field) field->SetText("");
}

Routine RoomChat::ShowChatNotice() {
  Show(chatNotice, true);
  co_await WaitForSeconds(noticeSeconds);
  Show(chatNotice, false);
}

void RoomChat::SendChat(ActorRef sender, std::string message) {
  net::RoomClient& room = Context::Current().Get<net::RoomClient>();
  // A message speaks for the player who sent it, never for another.
  net::Player* from = room.MessageSender();
  if (!from || from->ActorNumber() != sender.actorNumber) {
    debug::LogWarning("Chat message refused: actor " + std::to_string(from ? from->ActorNumber() : 0) +
                      " wrote as actor " + std::to_string(sender.actorNumber));
    return;
  }
  // Messages arriving while chat is off are not stored, so they do not appear when it is turned on
  // again.
  if (!ChatOn()) return;
  Text* list = textMessages.get();
  if (list) list->text.clear();
  ChatMessage m;
  // The name comes from the room's player, not from the message.
  m.sender = from->NickName().empty() ? std::string("Guest") : from->NickName();
  // Cleaned again on arrival, because the limit must hold whatever string the call carried.
  m.message = CleanMessage(message);
  chatMessages.insert(chatMessages.begin(), std::move(m));
  if (!list) return;
  std::string text;
  // Storage is newest first, so walking it backwards puts the oldest line on top and the newest at
  // the bottom.
  for (auto it = chatMessages.rbegin(); it != chatMessages.rend(); ++it) {
    if (!text.empty()) text += "\n";
    text += EscapeRichText(it->sender) + ": " + EscapeRichText(it->message);
  }
  list->text = text;
  if (RectTransform* content = chatContent.get()) {
    // One line per message with a fifth extra: 5 messages at font size 20 and spacing 1 give 120.
    float height = float(chatMessages.size()) * float(list->fontSize) * list->lineSpacing * 1.2f;
    content->sizeDelta = Vector2(kChatContentWidth, height);
    content->anchoredPosition = Vector2(0, height);
  }
}

}  // namespace tp
