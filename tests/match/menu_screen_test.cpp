#include <gtest/gtest.h>

#include "match/global_info.h"
#include "match/menu_screen.h"
#include "profile/game_player.h"
#include "test_support.h"

using namespace tp;

namespace {

TEST(MenuScreen, ShowsTheProfileAndPlayOfflineLeadsIntoTheCourse) {
  tp::testing::TempDir dir;
  Context ctx(tp::testing::Options("menu", dir.path() / "data"));
  ContextScope s(ctx);
  ctx.scenes().LoadScene("Menu");
  ctx.Step(1.0 / 30);
  GamePlayer::Instance()->coins = 1234;
  tp::testing::Run(ctx, 2);
  auto* menu = ctx.world.FindObjectOfType<MenuScreen>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->coinsText->text, "1234");
  EXPECT_EQ(menu->version->text, "v.1.32:1");
  EXPECT_EQ(GlobalInfo::GlobalInfoData()->PlayCount, 1);
  const std::string course = menu->courseScene;
  // The button runs its action once its release has been seen.
  GameObject* play = ctx.world.Find("MenuCanvas/PlayOffline");
  ASSERT_NE(play, nullptr);
  SendPointerEvent(play, PointerEventKind::Down);
  SendPointerEvent(play, PointerEventKind::Up);
  SendPointerEvent(play, PointerEventKind::Click);
  EXPECT_TRUE(tp::testing::RunUntil(
      ctx, [&] { return ctx.scenes().GetActiveScene()->name == course; }, 6));
}

}  // namespace
