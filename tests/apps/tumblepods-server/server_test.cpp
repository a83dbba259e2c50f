// The room server program and its HTTP side, over 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "http_side.h"
#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/room_server.h"

using namespace tp;
using namespace tp::net;
using namespace tp::server;

namespace {

// Builds a UTC moment. std::tm counts years from 1900 and months from 0, so December 2026 becomes
// tm_year 126 and tm_mon 11. timegm reads the fields as UTC, which keeps the result the same in
// whatever time zone the test runs.
std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

TEST(ServerHttp, TimeIsMonthDayYearSlashTwentyFourHourUtc) {
  struct Case {
    std::chrono::system_clock::time_point t;
    const char* text;
  };
  // The cases cover midnight written as 00, single digits padded to two, the last second of a day,
  // a leap day and an afternoon hour that must not turn into a twelve-hour one.
  const Case cases[] = {
      {At(2024, 12, 20, 0, 0, 0), "12-20-2024/00:00:00"},
      {At(2027, 1, 5, 23, 59, 59), "01-05-2027/23:59:59"},
      {At(2028, 2, 29, 13, 7, 9), "02-29-2028/13:07:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.t), c.text);
}

TEST(ServerHttp, HealthMetricsAndTimeAnswer) {
  Log::SetConsoleLevel(LogLevel::Error);
  RoomServerSettings s;
  s.listen = {"127.0.0.1", 0};
  s.region = "eu";
  RoomServer server(s);
  ASSERT_TRUE(server.Start());
  HttpSide http;
  // The clock is passed in as a function, so the /time answer can be compared exactly.
  AddRoomServerRoutes(http, server, [] { return At(2026, 12, 25, 9, 30, 0); });
  http.Get("/extra", [](const HttpRequest& r) { return HttpResponse{201, "text/plain", "hello " + r.Param("who")}; });
  ASSERT_TRUE(http.Start({"127.0.0.1", 0}));

  // One peer in, so the figures move.
  EnetClientTransport peer({{"127.0.0.1", server.Address().port}, "eu", 2000, 10000});
  // Service calls are made on a second thread while this one opens the peer, sends its Hello and
  // polls.
  std::thread pump([&] {
    for (int i = 0; i < 200; ++i) server.Service(1);
  });
  ASSERT_TRUE(peer.Open());
  peer.Send(proto::Encode(proto::Request{proto::Hello{"1.2", "ann"}}));
  for (int i = 0; i < 100 && server.Metrics().peers == 0; ++i) {
    Bytes b;
    peer.Poll(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // No Service call runs after the join, so the metrics are read from a server at rest with its
  // one peer counted.
  pump.join();

  httplib::Client client("127.0.0.1", http.Port());
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");
  auto time = client.Get("/time");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->body, "12-25-2026/09:30:00");
  auto extra = client.Get("/extra?who=bob");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->status, 201);
  EXPECT_EQ(extra->body, "hello bob");
  EXPECT_EQ(client.Get("/extras")->status, 404);  // routes are exact paths

  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  const std::string& m = metrics->body;
  // The latency bucket is looked for without its number, because this test does not fix how many
  // messages were relayed; the peer and refusal figures are known and are checked with their
  // values.
  for (const char* line : {"# TYPE tumblepods_peers gauge", "tumblepods_peers{region=\"eu\"} 1",
                           "# TYPE tumblepods_messages_in_total counter", "# TYPE tumblepods_relay_latency_seconds histogram",
                           "tumblepods_relay_latency_seconds_bucket{region=\"eu\",le=\"+Inf\"}",
                           "tumblepods_refusals_total{region=\"eu\"} 0"})
    EXPECT_NE(m.find(line), std::string::npos) << line << "\n" << m;
  // Every sample line is NAME{LABELS} NUMBER.
  std::regex sample(R"(^tumblepods_[a-z_]+\{[^}]*\} [0-9.e+-]+$)");
  size_t start = 0, samples = 0;
  while (start < m.size()) {
    size_t end = m.find('\n', start);
    std::string line = m.substr(start, end - start);
    if (!line.empty() && line[0] != '#') {
      EXPECT_TRUE(std::regex_match(line, sample)) << line;
      ++samples;
    }
    start = end + 1;
  }
  // Guards the loop above: if the page held no samples, the pattern check would pass without
  // having tested anything.
  EXPECT_GT(samples, 10u);
  http.Stop();
}

// The program itself: started on a free port, stopped by SIGTERM.
struct ServerProcess {
  // Above 0 while there is a child to reap. Wait sets it back to -1, so the destructor never
  // signals a process id that has already been collected.
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string outText, errText;

  // Runs the program with its stdout and stderr on pipes. The child closes its spare descriptors
  // after dup2, and the parent closes its copies of the write ends; if one stayed open, a read
  // would never see end of file after the child exits. The arguments are taken by value so that
  // argv can point into them.
  bool Start(std::vector<std::string> args) {
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(o[1], 1);
      dup2(e[1], 2);
      close(o[0]), close(e[0]), close(o[1]), close(e[1]);
      std::vector<char*> argv{const_cast<char*>(TP_SERVER_BIN)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TP_SERVER_BIN, argv.data());
      // Reached when execv fails. _exit skips the exit handlers and buffered output the child
      // inherited from the test process.
      _exit(127);
    }
    close(o[1]), close(e[1]);
    out = o[0], err = e[0];
    return pid > 0;
  }
  // Reads stdout until the ready line; the UDP port, or 0.
  uint16_t WaitReady() {
    char buf[256];
    // One read may return part of a line, so the text is collected until a newline is in it. End
    // of file before that means the program stopped early, and the result is 0.
    while (outText.find('\n') == std::string::npos) {
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return 0;
      outText.append(buf, size_t(n));
    }
    std::smatch m;
    if (!std::regex_search(outText, m, std::regex("udp=([0-9]+)"))) return 0;
    return uint16_t(std::stoi(m[1]));
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    char buf[4096];
    ssize_t n;
    while ((n = read(err, buf, sizeof buf)) > 0) errText.append(buf, size_t(n));
    // An ordinary exit gives its own code and a death by signal gives 128 plus the signal number,
    // so a child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // A test that stops at a failed ASSERT never reaches Wait. The child is then killed and reaped
  // here, so neither a running server nor a zombie is left behind.
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

TEST(ServerProgram, LogsEachPeerAndShutsDownCleanlyOnSigterm) {
  ServerProcess proc;
  ASSERT_TRUE(proc.Start(
      {"--listen", "127.0.0.1:0", "--websocket", "127.0.0.1:0", "--max-players", "1", "--log-level", "info"}));
  uint16_t port = proc.WaitReady();
  ASSERT_NE(port, 0) << proc.outText;
  // Port 0 was asked for; a first digit from 1 to 9 shows that the ready line reports the port
  // really bound.
  EXPECT_TRUE(std::regex_search(proc.outText, std::regex("websocket=[1-9]"))) << proc.outText;

  EnetClientTransport ann({{"127.0.0.1", port}, "local", 2000, 10000});
  EnetClientTransport bob({{"127.0.0.1", port}, "local", 2000, 10000});
  ASSERT_TRUE(ann.Open());
  ann.Send(proto::Encode(proto::Request{proto::Hello{"1.2", "ann"}}));
  proto::CreateRoom c;
  c.name = "777777";
  c.nickname = "ann";
  ann.Send(proto::Encode(proto::Request{c}));
  std::vector<proto::Event> annGot, bobGot;
  // Takes everything that is waiting, not just one message, and skips what does not decode as an
  // event.
  auto pump = [](EnetClientTransport& t, std::vector<proto::Event>& got) {
    Bytes b;
    while (t.Poll(b)) {
      proto::Event e;
      if (proto::Decode(b, e)) got.push_back(e);
    }
  };
  auto has = [](const std::vector<proto::Event>& got, auto pick) {
    for (auto& e : got)
      if (pick(e)) return true;
    return false;
  };
  // Ann must be in her room before Bob connects, so that she holds the only place and he is the
  // one refused. The loop gives up after 2000 turns, which is at least two seconds.
  for (int i = 0; i < 2000 && !has(annGot, [](auto& e) { return std::holds_alternative<proto::RoomJoined>(e); }); ++i) {
    pump(ann, annGot);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The limit is one player: the second is refused with the cause the menu shows.
  ASSERT_TRUE(bob.Open());
  bob.Send(proto::Encode(proto::Request{proto::Hello{"1.2", "bob"}}));
  for (int i = 0; i < 2000 && bob.IsOpen(); ++i) {
    pump(bob, bobGot);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop ends as soon as the transport is closed, so one more drain collects a Goodbye that
  // may still be queued.
  pump(bob, bobGot);
  EXPECT_TRUE(has(bobGot, [](auto& e) {
    auto* g = std::get_if<proto::Goodbye>(&e);
    return g && g->cause == DisconnectCause::ServiceFull;
  }));

  kill(proc.pid, SIGTERM);
  for (int i = 0; i < 3000 && ann.IsOpen(); ++i) {
    pump(ann, annGot);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pump(ann, annGot);
  // Zero shows that the program handled the signal and returned by itself; dying from SIGTERM (15)
  // would give 143.
  EXPECT_EQ(proc.Wait(), 0);
  EXPECT_TRUE(has(annGot, [](auto& e) {
    auto* g = std::get_if<proto::Goodbye>(&e);
    return g && g->cause == DisconnectCause::DisconnectByServerLogic;
  }));
  EXPECT_FALSE(ann.IsOpen());
  for (const char* line : {"connect 127.0.0.1:", "join 127.0.0.1:", "room 777777 as actor 1", "refusal 127.0.0.1:",
                           "the server is full", "shutting down: 1 rooms closed, 1 peers told"})
    EXPECT_NE(proc.errText.find(line), std::string::npos) << line << "\n" << proc.errText;
}

}  // namespace
