#pragma once
// A client in the menu on a scratch data folder, with a clock the test sets
// and a date-and-time endpoint of its own on 127.0.0.1.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/ad_manager.h"
#include "framework/audio_manager.h"
#include "platform/engine/engine.h"
#include "profile/avatar_manager.h"
#include "profile/badge_manager.h"
#include "profile/game_player.h"
#include "profile/game_player_data.h"
#include "profile/save_system.h"
#include "profile/time_manager.h"
#include "test_support.h"

namespace tp::menu_test {

// Answers GET /time with whatever `answer` holds ("" answers 503).
class TimeServer {
 public:
  TimeServer() {
    server_.Get("/time", [this](const httplib::Request&, httplib::Response& res) {
      std::string a = *std::atomic_load(&answer_);
      if (a.empty()) {
        res.status = 503;
        return;
      }
      res.set_content(a, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TimeServer() {
    server_.stop();
    thread_.join();
  }
  void Answer(std::string a) { std::atomic_store(&answer_, std::make_shared<const std::string>(std::move(a))); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/time"; }

 private:
  httplib::Server server_;
  std::shared_ptr<const std::string> answer_ = std::make_shared<const std::string>("12-25-2026/10:00:00");
  int port_ = 0;
  std::thread thread_;
};

inline DateTime At(int y, int mo, int d, int h, int mi = 0, int s = 0) {
  DateTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

class MenuFixture : public ::testing::Test {
 protected:
  tp::testing::TempDir dir;
  TimeServer time;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(At(2026, 12, 25, 10));
  std::unique_ptr<Context> ctx;
  std::unique_ptr<ContextScope> scope;
  std::shared_ptr<TestAdService> ads;

  std::filesystem::path data() const { return dir.path() / "data"; }

  // A new client (a new run of the game) in the menu; `prepare` may change
  // the profile before the menu starts.
  void Open(const std::function<void(GamePlayer&)>& prepare = nullptr) {
    scope.reset();
    ctx.reset();
    ctx = std::make_unique<Context>(tp::testing::Options("menu", data()));
    scope = std::make_unique<ContextScope>(*ctx);
    ctx->SetClock(clock);
    TimeManager::sharedInstance()->_url = time.Url();
    ads = std::make_shared<TestAdService>();
    AdManager::Instance()->SetService(ads);
    if (prepare) prepare(*GamePlayer::Instance());
    ctx->scenes().LoadScene("Menu");
    tp::testing::Run(*ctx, 3);
  }
  void Run(int frames = 2) { tp::testing::Run(*ctx, frames); }
  GamePlayer& P() { return *GamePlayer::Instance(); }
  AvatarManager& Shop() { return *AvatarManager::Instance(); }
  BadgeManager& Ranks() { return *BadgeManager::Instance(); }
  // Whether a sound effect of that clip is playing now.
  bool Playing(const std::string& clip) {
    for (AudioSource* a : ctx->world.FindObjectsOfType<AudioSource>())
      if (a->clip && a->clip->name == clip && a->isPlaying()) return true;
    return false;
  }
  // Steps until `pred` holds, giving the loopback endpoint real time to answer.
  bool RunUntilAnswered(const std::function<bool()>& pred, double maxSeconds, double dt = 1.0 / 30.0) {
    return tp::testing::RunUntil(*ctx, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return pred();
    }, maxSeconds, dt);
  }
  GamePlayerData Stored() {
    auto r = SaveSystem::ReadSaveFile(SaveSystem::SavePath());
    EXPECT_TRUE(r.data) << r.error;
    return r.data ? *r.data : GamePlayerData{};
  }
  void TearDown() override {
    scope.reset();
    ctx.reset();
  }
};

}  // namespace tp::menu_test
