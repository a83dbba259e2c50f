// The room server under load, on 127.0.0.1.
//   net_bench [--rooms R] [--players P] [--seconds S] [--rate HZ] [--calls PER_S] [--chat EVERY_S] [--threads N]
//             [--tick MS] [--unaligned] [--no-pin]
// Light clients (no game): each joins its room, creates its pod, sends its
// transform `rate` times a second, a few remote calls a second and now and
// then a chat line. The same load then runs against a bare ENet relay that
// only forwards each message to the others of its room, as the baseline.
// The server and the relay each run on one thread (one core); the figures
// count only the steady part of each run.
#include <CLI/CLI.hpp>
#include <enet/enet.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/room_server.h"

using namespace tp;
using namespace tp::net;

namespace {

using wire::EventTag;
using wire::RequestTag;

struct Config {
  int rooms = 20, players = 24;
  double seconds = 5, rate = 15, calls = 2, chatEvery = 10;
  int threads = 4;
  int tickMs = RoomServerSettings{}.stateBatchMs;  // how long states gather before they leave
  bool aligned = true;  // clients send on their room's clock ticks
  bool pin = true;      // the relay on a core of its own, the load threads on others
};

// Pin reads its switch from here. main fills it before the first thread starts and leaves it alone
// afterwards, so the threads read it without a lock.
Config g_cfg;

// Keeps a thread on one core (counted from 1, leaving core 0 to the system),
// so the figures do not depend on where the scheduler moves it.
void Pin(int core) {
  // The standard lets this return 0 when the count is unknown. The test below 4 covers that too,
  // which keeps the modulo from dividing by zero.
  unsigned n = std::thread::hardware_concurrency();
  if (!g_cfg.pin || n < 4) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(unsigned(1 + core) % n, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// CPU time of the calling thread alone, so both readings of a difference must be taken on the
// thread being measured. Time spent asleep does not count.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ENet takes over the packet only when the send succeeds. On failure it still belongs to us and
// has to be destroyed here, or it would leak.
void SendTo(ENetPeer* peer, const Bytes& b, bool reliable) {
  ENetPacket* p = enet_packet_create(b.data(), b.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, reliable ? wire::kReliable : wire::kStates, p) != 0) enet_packet_destroy(p);
}

// --- what runs on the server's core ---

struct CoreFigures {
  // Both server loops fill this struct by position, so the order of the fields matters. The relay
  // gives just the first four values and leaves the latency and packet fields at zero.
  double cpu = 0;
  uint64_t in = 0, out = 0;
  int peers = 0;
  double relayP50 = 0, relayP99 = 0;  // the room server's own measure
  uint64_t packets = 0;
};

double BucketQuantile(const ServerMetrics& a, const ServerMetrics& b, double q);

// Phases the load generator sets; the server thread notes its figures at 1 and 2.
std::atomic<int> g_phase{0};

// The baseline server. The host and batch settings are set before its thread starts; from then on
// Run alone works on the maps, so they need no lock. A peer enters roomOf and members with its
// create or join message, and from then on what it sends is forwarded by raw bytes.
struct BareRelay {
  ENetHost* host = nullptr;
  bool batch = false;  // states per receiver batched per round, as the room server does
  std::map<ENetPeer*, int> roomOf;
  std::map<int, std::vector<ENetPeer*>> members;
  std::map<ENetPeer*, std::pair<Bytes, size_t>> frames;  // per receiver: the batch and its count
  // Receivers with a batch waiting, noted when their batch goes from empty to filled, so a flush
  // need not walk every peer.
  std::vector<ENetPeer*> due;
  double batchSeconds = 0.002, nextFrames = 0;
  uint64_t in = 0, out = 0;

  void SendFrame(ENetPeer* to, std::pair<Bytes, size_t>& f) {
    // A receiver can stand in due twice, when a full batch left in the middle of a round. The
    // second visit then finds nothing and stops here.
    if (f.first.empty()) return;
    // A batch of one message goes out without its first three bytes, as the plain message, so a
    // lone state does not carry the batch framing.
    size_t skip = f.second == 1 ? 3 : 0;
    ENetPacket* p = enet_packet_create(f.first.data() + skip, f.first.size() - skip, 0);
    if (enet_peer_send(to, wire::kStates, p) != 0) enet_packet_destroy(p);
    f.first.clear();
    f.second = 0;
  }
  void Queue(ENetPeer* to, const Bytes& m) {
    auto& f = frames[to];
    // Sends the batch early when the next message would not fit. This comes before the empty test
    // below, so the receiver is noted again for the batch that now begins.
    if (!f.first.empty() && !wire::BatchFits(f.first, m)) SendFrame(to, f);
    if (f.first.empty()) due.push_back(to);
    wire::AppendToBatch(f.first, m);
    ++f.second;
  }
  void FlushFrames() {
    for (ENetPeer* p : due) SendFrame(p, frames[p]);
    due.clear();
  }

  void Run(std::atomic<bool>& stop, CoreFigures& steady) {
    pthread_setname_np(pthread_self(), batch ? "bare-batched" : "bare-relay");
    Pin(0);
    double cpu0 = 0;
    uint64_t in0 = 0, out0 = 0;
    int seen = 0;
    ENetEvent ev;
    while (!stop) {
      // Waits up to 1 ms for the first event. The inner loop then drains what ENet has already
      // queued with enet_host_check_events, which does not touch the socket.
      int r = enet_host_service(host, &ev, 1);
      while (r > 0) {
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          ++in;
          ENetPacket* p = ev.packet;
          // An empty packet gets tag 0, so its first byte is never read.
          uint8_t tag = p->dataLength ? p->data[0] : 0;
          if (tag == RequestTag<proto::CreateRoom>() || tag == RequestTag<proto::JoinRoom>()) {
            proto::Request req;
            if (proto::Decode(Bytes(p->data, p->data + p->dataLength), req)) {
              std::string name = tag == RequestTag<proto::CreateRoom>() ? std::get<proto::CreateRoom>(req).name
                                                                        : std::get<proto::JoinRoom>(req).name;
              // RoomName makes names of digits only, so the number itself serves as the key: room
              // 3 is called "100003" and becomes 100003.
              int room = std::atoi(name.c_str());
              roomOf[ev.peer] = room;
              members[room].push_back(ev.peer);
            }
            enet_packet_destroy(p);
          } else if (auto it = roomOf.find(ev.peer); batch && ev.channelID == wire::kStates && it != roomOf.end()) {
            // Only states are batched; reliable messages take the shared-packet path below even in
            // batch mode. The bytes are copied because the packet is destroyed here, while the
            // batch waits for its tick. The message counts as out when it is queued.
            Bytes m(p->data, p->data + p->dataLength);
            for (ENetPeer* to : members[it->second])
              if (to != ev.peer) Queue(to, m), ++out;
            enet_packet_destroy(p);
          } else if (it != roomOf.end()) {
            // The fan-out: one packet, handed to every other member.
            for (ENetPeer* m : members[it->second])
              if (m != ev.peer && enet_peer_send(m, ev.channelID, p) == 0) ++out;
            // ENet frees the packet after the last peer is done with it, but only if one took it.
            // In a room of one, or when every send failed, the count is still zero and we must
            // free it.
            if (p->referenceCount == 0) enet_packet_destroy(p);
          } else {
            // Messages from a peer without a room end here, such as the hello that each client
            // sends before it creates or joins.
            enet_packet_destroy(p);
          }
        }
        r = enet_host_check_events(host, &ev);
      }
      // The same tick as the room server's (RoomServerSettings::stateBatchMs).
      if (double now = LocalSeconds(); now >= nextFrames) {
        FlushFrames();
        // Counted from now, not from the last planned tick, so a late round does not cause a burst
        // of flushes. With a tick of 0 the batches leave on every round.
        nextFrames = now + batchSeconds;
      }
      enet_host_flush(host);
      int phase = g_phase;
      // Acts once per change of phase. Phase 1 stores the starting values and phase 2 writes the
      // differences, so setup and the first second stay out of the figures.
      if (phase != seen) {
        if (phase == 1) cpu0 = ThreadCpu(), in0 = in, out0 = out;
        if (phase == 2) steady = {ThreadCpu() - cpu0, in - in0, out - out0, int(roomOf.size())};
        seen = phase;
      }
    }
  }
};

// Runs the room server on its own thread and notes figures by the same phases as the relay, so the
// two can be compared. Metrics are fetched only when the phase changes, which keeps their cost out
// of the ordinary rounds.
void RunServer(RoomServer& server, std::atomic<bool>& stop, CoreFigures& steady) {
  pthread_setname_np(pthread_self(), "room-server");  // by name in a profiler
  Pin(0);
  double cpu0 = 0;
  ServerMetrics m0;
  int seen = 0;
  while (!stop) {
    server.Service(1);
    int phase = g_phase;
    if (phase != seen) {
      ServerMetrics m = server.Metrics();
      if (phase == 1) cpu0 = ThreadCpu(), m0 = m;
      if (phase == 2)
        steady = {ThreadCpu() - cpu0, m.messagesIn - m0.messagesIn, m.messagesOut - m0.messagesOut, m.peers,
                  BucketQuantile(m0, m, 0.5), BucketQuantile(m0, m, 0.99), m.packetsOut - m0.packetsOut};
      seen = phase;
    }
  }
  server.Shutdown(200);
}

// --- the light clients ---

struct Client {
  ENetPeer* peer = nullptr;
  int room = 0, index = 0, actor = 0;
  bool connected = false, joined = false, lost = false;
  std::vector<int> tags;  // what it got while setting up
  double nextState = 0, nextCall = 0, nextChat = 0;
  double phase = 0, nextSend = 0;  // the room's send phase, and this client's next send tick
};

// Must stay a plain number: the bare relay turns the name back into its room key with atoi.
std::string RoomName(int room) { return std::to_string(100000 + room); }

// One load thread's share of the clients, with an ENet host of its own, so the threads need no
// locks among themselves. Setup has to succeed before Steady is of use. RunLoad reads the figures
// and destroys the host after the thread has been joined.
struct Generator {
  Config cfg;
  int index = 0;
  bool bare = false;
  uint16_t port = 0;
  int firstRoom = 0, roomCount = 0;
  ENetHost* host = nullptr;
  std::vector<Client> clients;
  std::vector<double> latencies;  // seconds, steady part only
  uint64_t received = 0, sent = 0;
  double steadyCpu = 0;  // this load thread's CPU over its steady part
  std::atomic<bool> ready{false};

  // The first id in the actor's own range. It is valid only once the actor number is known, that
  // is after joining.
  int ViewOf(const Client& c) const { return c.actor * kViewIdsPerActor + 1; }

  // Scratch space for Pump, kept between calls so that splitting a batch need not allocate a new
  // list each time.
  std::vector<Bytes> parts;

  // Handles one message already taken out of its batch. During setup it follows the join and keeps
  // the first 12 tags for the failure report; in the steady part it counts messages and turns the
  // time in each state into a latency.
  void Take(Client& client, uint8_t channel, const Bytes& b, double now, bool steady) {
    Client* c = &client;
    uint8_t tag = b.empty() ? 0 : b[0];
    if (steady) ++received;
    else if (c->tags.size() < 12) c->tags.push_back(tag);
    if (!bare && tag == EventTag<proto::RoomJoined>()) {
      proto::RoomJoined j;
      if (proto::DecodeRoomJoined(b, j)) {
        c->actor = j.localActor;
        c->joined = true;
      }
    } else if (!bare && tag == EventTag<proto::JoinFailed>()) {
      proto::Event e;
      if (proto::Decode(b, e))
        std::fprintf(stderr, "room %d pod %d: %s\n", c->room, c->index, std::get<proto::JoinFailed>(e).message.c_str());
    } else if (steady && channel == wire::kStates) {
      // The send time rides in the state: the same clock in this process.
      double sentAt = -1;
      // The relay passes on the sender's own request unchanged, while the room server sends the
      // state on as an event. The same time field therefore has to be read from two message types.
      if (bare) {
        proto::Request q;
        if (proto::Decode(b, q))
          if (auto* s = std::get_if<proto::SendState>(&q)) sentAt = s->time;
      } else {
        proto::Event e;
        if (proto::Decode(b, e))
          if (auto* s = std::get_if<proto::StateUpdate>(&e)) sentAt = s->state.time;
      }
      // A value of -1 means that no state was found in the message, so it adds no latency.
      if (sentAt > 0) latencies.push_back(now - sentAt);
    }
  }

  void Pump(double now, bool steady) {
    ENetEvent ev;
    // A timeout of 0 makes this return at once, so Pump never holds up the sending. All messages
    // drained in one call share the caller's time.
    int r = enet_host_service(host, &ev, 0);
    while (r > 0) {
      auto* c = static_cast<Client*>(ev.peer->data);
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        c->connected = true;
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        c->lost = true;
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* p = ev.packet;
        Bytes b(p->data, p->data + p->dataLength);
        uint8_t channel = ev.channelID;
        enet_packet_destroy(p);
        // Both the room server and the batching relay may put several states in one packet. They
        // are split first, so each one counts as a message with a latency of its own.
        if (wire::IsBatchFrame(b)) {
          parts.clear();
          wire::SplitBatch(b, parts);
          for (auto& m : parts) Take(*c, channel, m, now, steady);
        } else {
          Take(*c, channel, b, now, steady);
        }
      }
      r = enet_host_check_events(host, &ev);
    }
  }

  void Send(Client& c, const proto::Request& r, bool reliable) {
    SendTo(c.peer, proto::Encode(r), reliable);
    ++sent;
  }

  // Connects and joins; true when every client is in its room.
  bool Setup() {
    host = enet_host_create(nullptr, clients.size() + 1, wire::kChannelCount, 0, 0);
    if (!host) return false;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    for (auto& c : clients) {
      c.peer = enet_host_connect(host, &a, wire::kChannelCount, 0);
      if (!c.peer) return false;
      // Pump finds the client through this pointer into the vector, so clients must not grow from
      // here on. RunLoad fills it before the threads start.
      c.peer->data = &c;
      // The 0 keeps ENet's default retry limit. The other two set the shortest and longest time
      // without acknowledgement, 5 and 10 seconds, before the peer is given up.
      enet_peer_timeout(c.peer, 0, 5000, 10000);
    }
    // Keeps the connections served while it waits, since ENet makes no progress unless the host is
    // pumped. Returns false when the time runs out.
    auto waitFor = [&](auto done, double seconds) {
      double end = LocalSeconds() + seconds;
      while (LocalSeconds() < end) {
        Pump(LocalSeconds(), false);
        enet_host_flush(host);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return false;
    };
    auto count = [&](auto pick) { return std::count_if(clients.begin(), clients.end(), pick); };
    auto fail = [&](const char* stage) {
      std::fprintf(stderr, "load thread: %s: %zd of %zu connected, %zd joined, %zd lost\n", stage,
                   count([](auto& c) { return c.connected; }), clients.size(), count([](auto& c) { return c.joined; }),
                   count([](auto& c) { return c.lost; }));
      int shown = 0;
      for (auto& c : clients) {
        // Lists the first four clients that have not joined: shown is 0 to 3 for those, and the
        // fifth is skipped.
        if (c.joined || shown++ > 3) continue;
        std::fprintf(stderr, "  room %d pod %d got:", c.room, c.index);
        for (int t : c.tags) std::fprintf(stderr, " %d", t);
        std::fprintf(stderr, "\n");
      }
      return false;
    };
    if (!waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c.connected; }); }, 20))
      return fail("connecting");
    for (auto& c : clients) Send(c, proto::Hello{"bench.1", "pod" + std::to_string(c.index)}, true);
    // Each room's first client makes it, then the others join by its name.
    for (auto& c : clients) {
      if (c.index != 0) continue;
      proto::CreateRoom cr;
      cr.name = RoomName(c.room);
      cr.maxPlayers = cfg.players;
      cr.nickname = "pod0";
      Send(c, cr, true);
      // The relay sends no answer to wait for, so the client numbers itself. The creator is actor
      // 1 and the others get their index plus 1, so pod 5 is actor 6.
      if (bare) c.actor = 1, c.joined = true;
    }
    // The room server must have made a room before anyone joins it. Waiting for this thread's own
    // creators is enough, because all clients of a room belong to the same generator.
    if (!bare && !waitFor([&] {
          for (auto& c : clients)
            if (c.index == 0 && !c.joined) return false;
          return true;
        }, 20))
      return fail("making the rooms");
    for (auto& c : clients) {
      if (c.index == 0) continue;
      Send(c, proto::JoinRoom{RoomName(c.room), "pod" + std::to_string(c.index), {}}, true);
      if (bare) c.actor = c.index + 1, c.joined = true;
    }
    if (!waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c.joined; }); }, 20))
      return fail("joining");
    for (auto& c : clients) {
      proto::CreateObject o;
      o.object.viewIds = {ViewOf(c)};
      o.object.templateName = "Players/Pod";
      o.object.ownerActor = c.actor;
      Send(c, o, true);
    }
    // The condition is never true, so this simply pumps for half a second and lets the object
    // creations settle before the steady load.
    waitFor([] { return false; }, 0.5);
    return true;
  }

  // Sends each client's states, calls and chat as they fall due until the given time, and reads
  // the replies on the same thread. Every client has its own due times, so the load is spread
  // instead of leaving in one burst.
  void Steady(double until) {
    std::mt19937 rng(uint32_t(firstRoom + 1));
    std::uniform_real_distribution<double> phase(0, 1);
    double now = LocalSeconds();
    const double interval = 1 / cfg.rate, tick = 1.0 / wire::kSendTicksPerSecond;
    for (auto& c : clients) {
      if (cfg.aligned) {
        // As the game's link: states on the room's own ticks, and all a
        // client sends leaves on the next send tick. One process, one
        // clock: this clock stands in for the room clock.
        c.phase = wire::RoomSendPhase(RoomName(c.room));
        c.nextState = wire::SendTickStart(now, c.phase, cfg.rate) + interval;
        c.nextSend = wire::SendTickStart(now, c.phase, 1 / tick) + tick;
      } else {
        // A random start within one interval. At 15 states a second that is anywhere in the first
        // 66.7 ms.
        c.nextState = now + phase(rng) * interval;
      }
      // The lower bound avoids a division by zero when calls are switched off with --calls 0; the
      // loop then sends none.
      c.nextCall = now + phase(rng) / std::max(cfg.calls, 1e-3);
      c.nextChat = now + phase(rng) * cfg.chatEvery;
    }
    while ((now = LocalSeconds()) < until) {
      for (auto& c : clients) {
        if (c.lost) continue;
        if (cfg.aligned) {
          // An aligned client does nothing between send ticks, so a call or chat line that falls
          // due waits and leaves together with the states.
          if (now < c.nextSend) continue;
          c.nextSend = wire::SendTickStart(now, c.phase, 1 / tick) + tick;
        }
        if (now >= c.nextState) {
          float x = float(now - c.nextState);
          Send(c, proto::SendState{ViewOf(c), {x, 0, float(c.index)}, {1, 0, 0, 0}, now}, false);
          // Aligned clients count from the current tick and skip states they missed. Unaligned
          // ones add one interval to the old due time, so after a 200 ms stall at 15 a second they
          // send about three in the next passes, one per pass.
          c.nextState = cfg.aligned ? wire::SendTickStart(now, c.phase, cfg.rate) + interval : c.nextState + interval;
        }
        if (cfg.calls > 0 && now >= c.nextCall) {
          Send(c, proto::SendRpc{ViewOf(c), "syncJump", RpcTarget::Others, {}}, true);
          // Added to the due time and not to now, so delays in the loop do not lower the average
          // rate.
          c.nextCall += 1 / cfg.calls;
        }
        if (cfg.chatEvery > 0 && now >= c.nextChat) {
          // View 1 lies below every player's own range, which starts at kViewIdsPerActor. The bare
          // relay never looks at the target and leaves out the sender here as well.
          Send(c, proto::SendRpc{1, "SendChat", RpcTarget::All, {ActorRef{c.actor}, std::string("gg")}}, true);
          c.nextChat += cfg.chatEvery;
        }
      }
      // Flushed once after all clients have queued their messages, so ENet can put what one peer
      // sends in this pass into shared datagrams.
      enet_host_flush(host);
      Pump(LocalSeconds(), true);
      // Keeps the thread from spinning. A message that lands during the pause is read after it, so
      // the pause is part of the measured latency.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  int Held() const {
    int n = 0;
    for (auto& c : clients) n += c.joined && !c.lost;
    return n;
  }
};

struct RunFigures {
  bool ok = false;
  int held = 0;
  CoreFigures core;
  std::vector<double> latencies;
  uint64_t clientSent = 0, clientReceived = 0;
  double window = 1;  // seconds the figures cover
  double loadCpuMax = 0, loadCpuSum = 0;  // the load threads' CPU (of one core) over the whole steady part
  double loadAverage = 0;                  // the machine's, at the end of the run
  // The server's own relay latency (taking a message in to handing it to the socket), from its histogram.
  double serverP50 = 0, serverP99 = 0;
  uint64_t packetsOut = 0;
};

double LoadAverage() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

// The upper bound of the histogram bucket that holds quantile q.
double BucketQuantile(const ServerMetrics& a, const ServerMetrics& b, double q) {
  uint64_t total = b.latencyCount - a.latencyCount, seen = 0;
  if (!total) return 0;
  for (size_t i = 0; i < b.latencyCounts.size(); ++i) {
    seen += b.latencyCounts[i] - a.latencyCounts[i];
    if (double(seen) >= q * double(total)) return i < kLatencyBuckets.size() ? kLatencyBuckets[i] : 1.0;
  }
  return 1.0;
}

// Runs one whole load against the server on the given port: it sets up every client, starts all
// threads together, sets the phases for the server thread and gathers the results. The caller must
// have that server running, with g_phase at 0, and fills in core itself afterwards.
RunFigures RunLoad(const Config& cfg, bool bare, uint16_t port) {
  RunFigures f;
  std::vector<std::unique_ptr<Generator>> gens;
  for (int t = 0; t < cfg.threads; ++t) {
    auto g = std::make_unique<Generator>();
    g->index = t;
    g->cfg = cfg;
    g->bare = bare;
    g->port = port;
    gens.push_back(std::move(g));
  }
  for (int r = 0; r < cfg.rooms; ++r)
    for (int i = 0; i < cfg.players; ++i) {
      Client c;
      c.room = r;
      c.index = i;
      // A room stays whole within one thread: with 4 threads, rooms 0, 4 and 8 go to the first.
      // Setup relies on this when it waits for its rooms to be made.
      gens[size_t(r % cfg.threads)]->clients.push_back(c);
    }
  std::atomic<int> setupFailed{0};
  std::atomic<int> setupDone{0};
  std::atomic<double> start{0};
  std::vector<std::thread> threads;
  for (auto& g : gens) {
    threads.emplace_back([&, gp = g.get()] {
      pthread_setname_np(pthread_self(), "load");
      Pin(1 + gp->index);
      if (!gp->Setup()) ++setupFailed;
      // Counted after a failure too, or the main thread would wait forever for this one. A nonzero
      // setupFailed then marks the run as failed.
      ++setupDone;
      while (start.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Read after the wait for the start, so neither setup nor waiting is part of the load
      // thread's figure.
      double cpu0 = ThreadCpu();
      gp->Steady(start.load() + cfg.seconds);
      gp->steadyCpu = ThreadCpu() - cpu0;
    });
  }
  while (setupDone < int(gens.size())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // All threads stop at this time plus the configured seconds. With 5 seconds, the measured window
  // opens 1 second in and lasts about 4.
  double t0 = LocalSeconds() + 0.05;
  start = t0;
  // Figures from the second after the start (so every client is sending) to its end.
  while (LocalSeconds() < t0 + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_phase = 1;
  double measured0 = LocalSeconds();
  for (auto& t : threads) t.join();
  g_phase = 2;
  double measured = LocalSeconds() - measured0;
  // The server thread looks at the phase about once a millisecond. The pause lets it note its
  // figures while the clients are still connected, so the peer count includes them.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.ok = setupFailed == 0;
  for (auto& g : gens) {
    f.held += g->Held();
    f.latencies.insert(f.latencies.end(), g->latencies.begin(), g->latencies.end());
    f.clientSent += g->sent;
    f.clientReceived += g->received;
    // Divided by the whole steady time, because steadyCpu covers all of it; window covers only the
    // part measured on the server's core.
    f.loadCpuSum += g->steadyCpu / (cfg.seconds);
    f.loadCpuMax = std::max(f.loadCpuMax, g->steadyCpu / cfg.seconds);
    for (auto& c : g->clients)
      if (c.peer) enet_peer_disconnect_now(c.peer, wire::kLeaveData);
    enet_host_flush(g->host);
    enet_host_destroy(g->host);
  }
  f.window = measured;
  f.loadAverage = LoadAverage();
  return f;
}

// Sorts the caller's vector in place, hence the reference. Of 200 values, q = 0.99 picks index
// 198; the clamp keeps q = 1 on the last value, and an empty list gives 0.
double Percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void PrintHeader() {
  // The column widths must match those of the format in Print, or the table no longer lines up.
  std::printf("%-14s %-9s %-6s %9s %9s %8s %8s %8s %9s %9s %11s\n", "run", "rooms x P", "held", "in msg/s", "out msg/s",
              "core CPU", "p50 ms", "p99 ms", "srv p99", "us/msg", "load thr");
}

void Print(const char* name, const Config& cfg, RunFigures& f) {
  double window = f.window;
  double in = double(f.core.in) / window, out = double(f.core.out) / window;
  double perMessage = f.core.out ? f.core.cpu / double(f.core.out) : 0;
  char rooms[32], load[48], server[16];
  std::snprintf(rooms, sizeof rooms, "%dx%d", cfg.rooms, cfg.players);
  std::snprintf(load, sizeof load, "%.0f%% max", 100 * f.loadCpuMax);
  // The relays keep no latency histogram, so their value stays 0 and a dash is shown. The room
  // server's figure is a bucket's upper bound, hence the "<=".
  if (f.serverP99 > 0) std::snprintf(server, sizeof server, "<=%.2f", f.serverP99 * 1e3);
  else std::snprintf(server, sizeof server, "-");
  std::printf("%-14s %-9s %-6d %9.0f %9.0f %7.0f%% %8.3f %8.3f %9s %9.3f %11s%s\n", name, rooms, f.held, in, out,
              100 * f.core.cpu / window, Percentile(f.latencies, 0.5) * 1e3, Percentile(f.latencies, 0.99) * 1e3, server,
              perMessage * 1e6, load, f.ok ? "" : " (setup failed)");
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  CLI::App cli{"Light clients against the room server and a bare ENet relay on 127.0.0.1: players held, messages a "
               "second, server CPU, added relay latency, CPU per relayed message against the relay"};
  cli.add_option("--rooms", cfg.rooms, "Rooms")->check(CLI::PositiveNumber)->capture_default_str();
  cli.add_option("--players", cfg.players, "Players a room")->check(CLI::Range(1, 64))->capture_default_str();
  cli.add_option("--seconds", cfg.seconds, "Steady seconds measured (at least 2)")->capture_default_str();
  cli.add_option("--rate", cfg.rate, "Transform states a second per player")->check(CLI::PositiveNumber)
      ->capture_default_str();
  cli.add_option("--calls", cfg.calls, "Remote calls a second per player")->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cli.add_option("--chat", cfg.chatEvery, "Seconds between one player's chat lines")->check(CLI::PositiveNumber)
      ->capture_default_str();
  cli.add_option("--threads", cfg.threads, "Load threads")->check(CLI::Range(1, 64))->capture_default_str();
  cli.add_option("--tick", cfg.tickMs, "Milliseconds states gather on the server before they leave (0: at once)")
      ->check(CLI::Range(0, 100))->capture_default_str();
  // The "!" makes CLI11 store false when the flag is given, so --unaligned clears aligned and
  // --no-pin clears pin.
  cli.add_flag("!--unaligned", cfg.aligned, "Clients send at their own moments, not on their room's ticks");
  cli.add_flag("!--no-pin", cfg.pin, "Leave the threads where the scheduler puts them");
  CLI11_PARSE(cli, argc, argv);
  // The first second is not measured, so at least one second is left for the figures.
  if (cfg.seconds < 2) cfg.seconds = 2;
  g_cfg = cfg;
  Log::SetConsoleLevel(LogLevel::Warning);
  EnsureEnet();
  std::printf("net_bench: %d rooms x %d players, %.0f states/s, %.1f calls/s, a chat line every %.0f s each; "
              "%.0f s steady (figures from its second second); %d load threads; states batched per %d ms\n",
              cfg.rooms, cfg.players, cfg.rate, cfg.calls, cfg.chatEvery, cfg.seconds, cfg.threads, cfg.tickMs);
  RunFigures server;
  {
    RoomServerSettings s;
    // Port 0 lets the system choose a free port; the load then asks the server which one it got.
    s.listen = {"127.0.0.1", 0};
    s.maxPlayers = 0;
    s.maxConnections = size_t(cfg.rooms * cfg.players + 16);
    s.rulesFile = std::string(TP_ASSETS_DIR) + "/net/room_rules.json";  // as the server program reads them
    s.stateBatchMs = cfg.tickMs;
    RoomServer rs(s);
    if (!rs.Start()) return 1;
    std::atomic<bool> stop{false};
    CoreFigures steady;
    // Reset before the server thread starts. The previous run leaves it at 2, which a new thread
    // would take as the end of a window that it never saw begin.
    g_phase = 0;
    std::thread t([&] { RunServer(rs, stop, steady); });
    server = RunLoad(cfg, false, rs.Address().port);
    stop = true;
    // steady is a plain struct written by the server thread, so it may be read only after the
    // join.
    t.join();
    server.core = steady;
  }
  // The baseline twice: one packet per receiver per message (ENet's own
  // fan-out of one shared packet), and batched per receiver per round as the
  // room server sends its states.
  auto runBare = [&](bool batch) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    BareRelay relay;
    relay.batch = batch;
    relay.batchSeconds = cfg.tickMs / 1000.0;
    relay.host = enet_host_create(&a, size_t(cfg.rooms * cfg.players + 16), wire::kChannelCount, 0, 0);
    // The empty result has ok set to false, so the run is marked as failed and the program returns
    // 1.
    if (!relay.host) return RunFigures{};
    // The room server's socket buffers, so both take a burst alike.
    enet_socket_set_option(relay.host->socket, ENET_SOCKOPT_RCVBUF, RoomServerSettings{}.socketBufferBytes);
    enet_socket_set_option(relay.host->socket, ENET_SOCKOPT_SNDBUF, RoomServerSettings{}.socketBufferBytes);
    ENetAddress got{};
    // The host was bound to port 0, so the port the clients need has to be read back from the
    // socket.
    enet_socket_get_address(relay.host->socket, &got);
    std::atomic<bool> stop{false};
    CoreFigures steady;
    g_phase = 0;
    std::thread t([&] { relay.Run(stop, steady); });
    RunFigures f = RunLoad(cfg, true, got.port);
    stop = true;
    t.join();
    enet_host_destroy(relay.host);
    f.core = steady;
    return f;
  };
  RunFigures bare = runBare(false);
  RunFigures batched = runBare(true);
  // Copied before printing, because Print takes the server latency from these fields and not from
  // core.
  server.serverP50 = server.core.relayP50;
  server.serverP99 = server.core.relayP99;
  PrintHeader();
  Print("room server", cfg, server);
  Print("bare relay", cfg, bare);
  Print("bare batched", cfg, batched);
  auto perMessage = [](const RunFigures& f) { return f.core.out ? f.core.cpu / double(f.core.out) : 0; };
  double a = perMessage(server), b = perMessage(bare), c = perMessage(batched);
  std::printf("room server: %.0f batches/s out (to one receiver, its states or its reliable messages; "
              "a datagram holds one or both) for %.0f messages/s out; machine load average %.1f (%u cores)\n",
              double(server.core.packets) / server.window, double(server.core.out) / server.window, server.loadAverage,
              std::thread::hardware_concurrency());
  std::printf("load threads: %d, busiest at %.0f%% of a core, all together %.0f%%\n", cfg.threads,
              100 * server.loadCpuMax, 100 * server.loadCpuSum);
  // A relay that sent nothing has a cost of 0 per message; the ratio is then printed as 0 instead
  // of dividing by it.
  std::printf("ratio of CPU per relayed message, room server to bare relay: %.2f; to the batched bare relay: %.2f "
              "(goal: at most 1.5)\n",
              b > 0 ? a / b : 0, c > 0 ? a / c : 0);
  // The exit code tells only whether all three setups worked. Missing the goal for the ratio does
  // not change it.
  return server.ok && bare.ok && batched.ok ? 0 : 1;
}
