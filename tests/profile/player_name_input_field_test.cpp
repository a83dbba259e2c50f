// The menu's name box.
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "platform/net/room_client.h"
#include "profile/game_player.h"
#include "profile/player_name_input_field.h"
#include "profile/save_system.h"
#include "test_support.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

class PlayerNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = std::make_unique<Context>(tp::testing::Options("names", dir.path() / "data", TP_ASSETS_DIR));
    scope = std::make_unique<ContextScope>(*ctx);
  }
  void TearDown() override {
    // The scope was built on `*ctx`, so it has to go before the context does.
    scope.reset();
    ctx.reset();
  }
  PlayerNameInputField* Widget(bool withInput) {
    GameObject* go = ctx->world.CreateObject("NameInput");
    input = withInput ? go->AddComponent<InputField>() : nullptr;
    auto* w = go->AddComponent<PlayerNameInputField>();
    // The input must be assigned before the frame below, since Start reads it to choose between
    // the profile's name and the default.
    w->inputMessage = input;
    tp::testing::Run(*ctx, 1);  // Start
    return w;
  }
  fs::path save() const { return dir.path() / "data" / "tumblepods025.sav"; }

  tp::testing::TempDir dir;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  InputField* input = nullptr;
};

TEST_F(PlayerNameTest, StartShowsTheProfileNameAndSetsTheNickname) {
  // Set before the widget exists, because Start copies the name once into the box and the
  // nickname.
  GamePlayer::Instance()->playerName = "Ada";
  auto* w = Widget(true);
  EXPECT_EQ(w->defaultName, "Ada");
  EXPECT_EQ(input->text, "Ada");
  EXPECT_EQ(Context::Current().Get<net::RoomClient>().NickName(), "Ada");
  EXPECT_FALSE(fs::exists(save()));  // showing the name saves nothing
}

TEST_F(PlayerNameTest, WithoutAnInputTheNicknameIsNewPlayer) {
  GamePlayer::Instance()->playerName = "Ada";
  auto* w = Widget(false);
  // The profile's name is passed over when there is no box, even though it is set.
  EXPECT_EQ(w->defaultName, "New Player");
  EXPECT_EQ(Context::Current().Get<net::RoomClient>().NickName(), "New Player");
}

TEST_F(PlayerNameTest, AnEnteredNameIsTakenAndSavedAnEmptyOneIgnored) {
  auto* w = Widget(true);
  w->SetPlayerName(std::string());
  EXPECT_EQ(GamePlayer::Instance()->playerName, "Pod");
  // The nickname is still the one Start set from a fresh profile, so the empty name changed
  // neither place and wrote no file.
  EXPECT_EQ(Context::Current().Get<net::RoomClient>().NickName(), "Pod");
  EXPECT_FALSE(fs::exists(save()));

  // Typed into the box: taken when the editing ends.
  w->SelectInputText();
  EXPECT_TRUE(input->isFocused());
  // Clears the "Pod" that Start put in the box, so that the typed text makes up the whole name.
  input->SetText("");
  input->TypeText("Zoë");
  input->Submit();
  EXPECT_EQ(GamePlayer::Instance()->playerName, "Zoë");
  EXPECT_EQ(Context::Current().Get<net::RoomClient>().NickName(), "Zoë");
  // Reading the file back shows that the name reached the disk and not just the profile in memory.
  auto r = SaveSystem::ReadSaveFile(save());
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(*r.data->playerName, "Zoë");

  // Called by name, as an authored UI call does.
  std::string error;
  // The method is looked up by its text name, so renaming SetPlayerName in C++ must not change the
  // name it answers to here.
  EXPECT_TRUE(InvokeOnObject(w->gameObject(), "SetPlayerName", {std::string("Kai")}, &error)) << error;
  EXPECT_EQ(GamePlayer::Instance()->playerName, "Kai");
}

}  // namespace
}  // namespace tp
