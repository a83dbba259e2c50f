/*
 * Turns input data into an asset of its own for each instance, then looks up the fixed set of maps
 * and actions by name and keeps plain pointers to them. Both constructors end in Build; they
 * differ only in whether the JSON comes from the current context or from the caller. The asset
 * owns the maps and actions, so the pointers in Player and UI last only as long as the instance.
 * The parsed JSON is shared, while action state and callbacks are not.
 */
#include "platform/input/input_actions.h"

#include <nlohmann/json.hpp>

#include "platform/engine/context.h"
#include "platform/engine/resources.h"

namespace tp {

namespace {
// The data of a client's map, read once and shared by every instance.
struct InputActionsData {
  bool loaded = false;
  nlohmann::json json;
};

const nlohmann::json& ClientData() {
  // The cache hangs on the current context, so each context reads the data for itself and the
  // default constructor needs a current context.
  Context& ctx = Context::Current();
  auto& d = ctx.Get<InputActionsData>();
  if (!d.loaded) {
    // Set before the read, so a failed read is logged once and not tried again; the JSON then
    // stays null for later instances in this context.
    d.loaded = true;
    if (auto j = ctx.resources().ReadJson(InputActions::kDataPath)) d.json = std::move(*j);
    else ctx.log.Error(std::string("Input map missing: ") + InputActions::kDataPath);
  }
  return d.json;
}
}  // namespace

InputActions::InputActions() { Build(ClientData()); }
InputActions::InputActions(const nlohmann::json& data) { Build(data); }
InputActions::~InputActions() = default;

void InputActions::Build(const nlohmann::json& data) {
  std::vector<std::string> errors;
  // Null data gives an empty asset, and the lookups below then fill it with unbound actions.
  asset_ = data.is_null() ? std::make_unique<InputActionAsset>("InputActions") : InputActionAsset::FromJson(data, &errors);
  Log* log = Context::TryCurrent() ? &Context::Current().log : nullptr;
  for (auto& e : errors)
    if (log) log->Error("InputActions: " + e);

  auto mapOf = [&](const char* name) {
    InputActionMap* m = asset_->FindActionMap(name);
    if (!m) {
      if (log) log->Error(std::string("InputActions: missing action map ") + name);
      m = asset_->AddActionMap(name);
    }
    return m;
  };
  auto act = [&](InputActionMap* m, const char* name, InputActionType type) {
    InputAction* a = m->FindAction(name);
    if (!a) {
      if (log) log->Error("InputActions: missing action " + m->name() + "/" + name);
      a = m->AddAction(name, type);
    }
    return a;
  };
  using T = InputActionType;
  // The map must be set first, since the lookups that follow go through it.
  Player.map = mapOf("Player");
  Player.Move = act(Player.map, "Move", T::PassThrough);
  Player.Look = act(Player.map, "Look", T::Value);
  Player.Grab = act(Player.map, "Grab", T::Button);
  Player.Dive = act(Player.map, "Dive", T::Button);
  Player.Jump = act(Player.map, "Jump", T::Button);
  Player.Dance = act(Player.map, "Dance", T::Button);

  UI.map = mapOf("UI");
  UI.Point = act(UI.map, "Point", T::PassThrough);
  UI.Click = act(UI.map, "Click", T::PassThrough);
  UI.ScrollWheel = act(UI.map, "ScrollWheel", T::PassThrough);
  UI.MiddleClick = act(UI.map, "MiddleClick", T::PassThrough);
  UI.RightClick = act(UI.map, "RightClick", T::PassThrough);
  UI.TrackedDevicePosition = act(UI.map, "TrackedDevicePosition", T::PassThrough);
  UI.TrackedDeviceOrientation = act(UI.map, "TrackedDeviceOrientation", T::PassThrough);
  UI.Navigate = act(UI.map, "Navigate", T::Value);
  UI.Submit = act(UI.map, "Submit", T::Button);
  UI.Exit = act(UI.map, "Exit", T::Button);
  UI.Cancel = act(UI.map, "Cancel", T::Button);
  UI.Chat = act(UI.map, "Chat", T::Button);
  UI.DebugOffline = act(UI.map, "DebugOffline", T::Button);
  UI.Options = act(UI.map, "Options", T::Button);
  UI.Rotate = act(UI.map, "Rotate", T::Button);
  UI.CharacterSelect = act(UI.map, "CharacterSelect", T::Button);
  UI.CharacterSelectButton = act(UI.map, "CharacterSelectButton", T::Button);
  UI.Shop = act(UI.map, "Shop", T::Button);
  UI.RankUnlocks = act(UI.map, "RankUnlocks", T::Button);
  UI.ToggleOnline = act(UI.map, "ToggleOnline", T::Button);
  UI.OpenLeader = act(UI.map, "OpenLeader", T::Button);
  UI.ShowAchieve = act(UI.map, "ShowAchieve", T::Button);
  UI.Key1 = act(UI.map, "Key1", T::Button);
  UI.Key2 = act(UI.map, "Key2", T::Button);
  UI.Key3 = act(UI.map, "Key3", T::Button);
  UI.Key4 = act(UI.map, "Key4", T::Button);
  UI.Key5 = act(UI.map, "Key5", T::Button);
  UI.Emoji = act(UI.map, "Emoji", T::Button);
  UI.Spectate = act(UI.map, "Spectate", T::Button);
}

}  // namespace tp
