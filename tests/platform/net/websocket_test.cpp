// A WebSocket peer and an ENet peer in one room of one server, on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <thread>

#include "platform/net/enet_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/room_server.h"
#include "platform/net/ws_listener.h"

using namespace tp;
using namespace tp::net;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The web edition's side, as a test sees it: blocking reads with a deadline.
struct WebPeer {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};

  void Connect(uint16_t port) {
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws.binary(true);
  }
  void Send(const Bytes& b) { ws.write(asio::buffer(b)); }
  void Send(const proto::Request& r) { Send(proto::Encode(r)); }
  // The next message, or empty when none comes within `seconds` (or the link closed).
  Bytes Next(double seconds = 5) {
    beast::flat_buffer buf;
    beast::error_code ec;
    bool done = false;
    ws.async_read(buf, [&](beast::error_code e, size_t) {
      ec = e;
      done = true;
    });
    io.restart();
    io.run_for(std::chrono::microseconds(int64_t(seconds * 1e6)));
    if (!done) {
      beast::error_code ignore;
      ws.next_layer().cancel(ignore);
      io.restart();
      io.run();
      return {};
    }
    if (ec) return {};
    auto d = buf.cdata();
    const auto* p = static_cast<const uint8_t*>(d.data());
    return Bytes(p, p + d.size());
  }
  // Reads until an event of kind T arrives.
  template <class T>
  std::optional<T> Until(double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Bytes b = Next(std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count());
      if (b.empty()) return std::nullopt;
      proto::Event e;
      if (proto::Decode(b, e))
        if (auto* m = std::get_if<T>(&e)) return *m;
    }
    return std::nullopt;
  }
};

template <class T>
std::optional<T> UntilEnet(EnetClientTransport& t, double seconds = 5) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Bytes b;
    while (t.Poll(b)) {
      proto::Event e;
      if (proto::Decode(b, e))
        if (auto* m = std::get_if<T>(&e)) return *m;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

TEST(WebSocketPeers, MeetEnetPeersInOneRoom) {
  Log::SetConsoleLevel(LogLevel::Error);
  WebSocketListener listener;
  RoomServerSettings s;
  s.listen = {"127.0.0.1", 0};
  RoomServer server(s);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(listener.Start(server, {"127.0.0.1", 0}));
  server.StartThread();

  WebPeer web;
  web.Connect(listener.Port());
  web.Send(proto::Hello{"1.2", "webby"});
  ASSERT_TRUE(web.Until<proto::Welcome>());
  proto::CreateRoom c;
  c.name = "123456";
  c.nickname = "webby";
  web.Send(c);
  auto joined = web.Until<proto::RoomJoined>();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->localActor, 1);

  // The same clock pings as over UDP.
  web.Send(wire::ClockPing(3.5));
  // Room messages may come in before the answer (the server does not wait for
  // the ping): the first clock frame is the one.
  double sent = 0;
  std::optional<double> serverTime;
  bool answered = false;
  for (int i = 0; i < 20 && !answered; ++i) {
    Bytes reply = web.Next();
    if (reply.empty()) break;
    answered = wire::ReadClockFrame(reply, sent, serverTime);
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(sent, 3.5);
  ASSERT_TRUE(serverTime);

  EnetClientTransport udp({{"127.0.0.1", server.Address().port}, "local", 2000, 10000});
  ASSERT_TRUE(udp.Open());
  udp.Send(proto::Encode(proto::Request{proto::Hello{"1.2", "udpy"}}));
  udp.Send(proto::Encode(proto::Request{proto::JoinRandom{"udpy", {}}}));
  auto udpJoined = UntilEnet<proto::RoomJoined>(udp);
  ASSERT_TRUE(udpJoined);
  EXPECT_EQ(udpJoined->name, "123456");
  EXPECT_EQ(udpJoined->masterActor, 1);
  auto entered = web.Until<proto::PlayerJoined>();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->player.nickname, "udpy");

  // Calls cross both ways (the chat: a call anyone in the room may send).
  web.Send(proto::SendRpc{1, "SendChat", RpcTarget::Others, {std::string("from the web")}});
  auto atUdp = UntilEnet<proto::RpcCall>(udp);
  ASSERT_TRUE(atUdp);
  EXPECT_EQ(atUdp->sender, 1);
  EXPECT_EQ(std::get<std::string>(atUdp->args.at(0)), "from the web");
  udp.Send(proto::Encode(proto::Request{proto::SendRpc{1, "SendChat", RpcTarget::Others, {int32_t(7)}}}));
  auto atWeb = web.Until<proto::RpcCall>();
  ASSERT_TRUE(atWeb);
  EXPECT_EQ(atWeb->sender, 2);
  EXPECT_EQ(std::get<int32_t>(atWeb->args.at(0)), 7);

  // The web peer goes: the room goes on with the ENet peer as its master.
  web.ws.close(websocket::close_code::normal);
  auto master = UntilEnet<proto::MasterChanged>(udp);
  ASSERT_TRUE(master);
  EXPECT_EQ(master->actor, 2);
  udp.Close();
  server.StopThread();
}

}  // namespace
