/*
 * Relays datagrams both ways on one worker thread: each one received is dropped or given a due
 * time, then waits in a queue until the thread sends it on. A client is told apart by its source
 * address and gets a socket of its own towards the server, so a reply on that socket leads back to
 * it. While the worker runs, the clients, the queue and the random generator are its own; the
 * fault settings are shared under the mutex.
 */
#include "platform/net/lossy_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace tp::net {

namespace {
using Clock = std::chrono::steady_clock;

int LoopbackSocket() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the system pick a free port; PortOf reads the choice back.
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return s;
}

uint16_t PortOf(int s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// The port fills the low 16 bits and the address the bits above, so two clients on one machine get
// different keys.
uint64_t Key(const sockaddr_in& a) { return (uint64_t(a.sin_addr.s_addr) << 16) | a.sin_port; }
}  // namespace

struct LossyLink::State {
  int front = -1;  // faces the clients
  sockaddr_in server{};
  struct Client {
    sockaddr_in address{};
    int upstream = -1;  // faces the server, one per client
  };
  std::map<uint64_t, Client> clients;
  struct Datagram {
    Clock::time_point due;
    int socket;
    sockaddr_in to;
    std::vector<uint8_t> data;
    bool operator>(const Datagram& o) const { return due > o.due; }
  };
  // std::greater puts the earliest due time on top; the default order would put the latest there.
  std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> queue;
  std::mutex mutex;
  LinkFaults faults;
  std::mt19937 rng;
};

LossyLink::LossyLink(uint16_t serverPort, LinkFaults faults, uint32_t seed) : state_(new State) {
  state_->front = LoopbackSocket();
  port_ = PortOf(state_->front);
  state_->server.sin_family = AF_INET;
  state_->server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  state_->server.sin_port = htons(serverPort);
  state_->faults = faults;
  state_->rng.seed(seed);
  // Started last, because Run uses the socket, server address, faults and generator set above.
  thread_ = std::thread([this] { Run(); });
}

LossyLink::~LossyLink() {
  stop_ = true;
  // The worker must have ended before its sockets are closed and its state is deleted.
  thread_.join();
  close(state_->front);
  for (auto& [k, c] : state_->clients) close(c.upstream);
  delete state_;
}

void LossyLink::SetFaults(LinkFaults f) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults = f;
}

void LossyLink::Run() {
  State& s = *state_;
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    // Send what is due.
    auto now = Clock::now();
    while (!s.queue.empty() && s.queue.top().due <= now) {
      const auto& d = s.queue.top();
      sendto(d.socket, d.data.data(), d.data.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
      s.queue.pop();
    }
    int wait = 2;
    if (!s.queue.empty())
      wait = int(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(s.queue.top().due - now).count()));
    // A datagram due in 40 ms still gives a wait of 2, so the loop soon sees stop_.
    wait = std::min(wait, 2);
    std::vector<pollfd> fds{{s.front, POLLIN, 0}};
    std::vector<uint64_t> keys{0};
    for (auto& [k, c] : s.clients) {
      fds.push_back({c.upstream, POLLIN, 0});
      keys.push_back(k);
    }
    if (poll(fds.data(), fds.size(), wait) <= 0) continue;
    LinkFaults f;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      f = s.faults;
    }
    auto schedule = [&](int socket, const sockaddr_in& to, const uint8_t* data, size_t n) {
      // The draw lies in [0, 1), so a loss of 1 drops every datagram.
      if (f.loss > 0 && std::uniform_real_distribution<double>(0, 1)(s.rng) < f.loss) {
        ++dropped_;
        return;
      }
      double ms = f.delayMs;
      if (f.jitterMs > 0) ms += std::uniform_real_distribution<double>(-f.jitterMs, f.jitterMs)(s.rng);
      // A delay of 5 with jitter 20 can draw -15, which becomes 0.
      if (ms < 0) ms = 0;
      auto due = Clock::now() + std::chrono::microseconds(int64_t(ms * 1000));
      s.queue.push({due, socket, to, std::vector<uint8_t>(data, data + n)});
      ++forwarded_;
    };
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        if (i == 0) {
          // A new client's upstream socket is not in fds yet; the next round polls it.
          auto [it, fresh] = s.clients.try_emplace(Key(from));
          if (fresh) {
            it->second.address = from;
            it->second.upstream = LoopbackSocket();
          }
          schedule(it->second.upstream, s.server, buf.data(), size_t(n));
        } else {
          // keys runs parallel to fds, so keys[i] names the client whose socket this is.
          auto it = s.clients.find(keys[i]);
          if (it != s.clients.end()) schedule(s.front, it->second.address, buf.data(), size_t(n));
        }
      }
    }
  }
}

}  // namespace tp::net
