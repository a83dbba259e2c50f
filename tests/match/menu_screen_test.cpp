/*
 * Boots one client into the Menu scene, changes the profile's coins once the scene is up, then
 * checks the labels, the play count and the first level.
 */
#include <gtest/gtest.h>

#include "match/connection_manager.h"
#include "game/global_info.h"
#include "match/menu_screen.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;

namespace {

TEST(MenuScreen, ShowsTheProfileAndResetsTheMatchAtItsStart) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("menu", dir.path() / "data"));
  ContextScope s(ctx);
  ctx.scenes().LoadScene("Menu");
  ctx.Step(1.0 / 30);
  // Set after the first step, so the label has to pick up a value changed since the load.
  GamePlayer::Instance()->coins = 1234;
  tp::testing::Run(ctx, 2);
  ASSERT_NE(ctx.world.FindObjectOfType<MenuScreen>(), nullptr);
  ConnectionManager* cm = ConnectionManager::Instance();
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->coinsText->text, "1234");
  EXPECT_EQ(cm->version->text, "v.1.32:1");
  EXPECT_EQ(GlobalInfo::GlobalInfoData()->PlayCount, 1);
  EXPECT_EQ(cm->levelString, GlobalInfo::GlobalInfoData()->roundGameLevel[0]);
}

}  // namespace
