/*
 * Accepts WebSocket connections and makes each one a peer of the room server. One thread runs the
 * accepting and the socket work: a Session registers after its handshake, passes incoming messages
 * to the server and queues outgoing ones. Calls from the server's thread are posted to the
 * connection's own strand, so its queue and flags need no lock. Callbacks hold a shared pointer to
 * their session, which keeps it alive while work is pending.
 */
#include "platform/net/ws_listener.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <thread>

namespace tp::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class Session : public ExternalPeer, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, RoomServer& server, int timeoutMs)
      : ws_(std::move(socket)), server_(server), timeoutMs_(timeoutMs) {
    beast::error_code ec;
    auto ep = ws_.next_layer().socket().remote_endpoint(ec);
    label_ = ec ? "ws ?" : "ws " + ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  // Apart from the constructor because shared_from_this works only once a shared_ptr owns the
  // session.
  void Begin() {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    // A peer that answers no ping within the time-out is dropped, as over UDP.
    t.idle_timeout = std::chrono::milliseconds(timeoutMs_);
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.read_message_max(WebSocketListener::kMaxMessageBytes);
    ws_.binary(true);
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;  // never became a peer
      // Registered before the first read, so id_ is set by the time a message or a loss is
      // reported.
      self->id_ = self->server_.ExternalConnected(self);
      self->Read();
    });
  }

  // ExternalPeer: called on the server's thread.
  void Send(Bytes message) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), m = std::move(message)]() mutable {
      self->queue_.push_back(std::move(m));
      // A stream takes one async_write at a time. When one is running, its completion calls Write
      // again and finds this message.
      if (!self->writing_) self->Write();
    });
  }
  void Close() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      // Messages already queued still go out: Write starts the close once the queue is empty.
      self->closing_ = true;
      if (!self->writing_) self->Write();
    });
  }
  std::string Label() const override { return label_; }

 private:
  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->Gone(ec == websocket::error::closed ? "disconnected" : "connection lost (" + ec.message() + ")");
        return;
      }
      auto data = self->in_.cdata();
      const auto* p = static_cast<const uint8_t*>(data.data());
      self->server_.ExternalMessage(self->id_, Bytes(p, p + data.size()));
      // The message was copied above, so the buffer can be emptied for the next read.
      self->in_.consume(self->in_.size());
      self->Read();
    });
  }

  void Write() {
    if (queue_.empty()) {
      writing_ = false;
      if (closing_ && !closed_) {
        closed_ = true;
        ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    }
    writing_ = true;
    // The buffer only points at the front message, which therefore stays queued until the write
    // completes; push_back on a deque does not move it.
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->queue_.pop_front();
      if (ec) {
        self->queue_.clear();
        self->writing_ = false;
        return;  // the read side reports the loss
      }
      self->Write();
    });
  }

  void Gone(const std::string& why) {
    if (reported_) return;
    reported_ = true;
    server_.ExternalGone(id_, why);
  }

  websocket::stream<beast::tcp_stream> ws_;
  RoomServer& server_;
  int timeoutMs_;
  std::string label_;
  uint32_t id_ = 0;
  beast::flat_buffer in_;
  std::deque<Bytes> queue_;
  bool writing_ = false, closing_ = false, closed_ = false, reported_ = false;
};

}  // namespace

struct WebSocketListener::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  RoomServer* server = nullptr;

  void Accept() {
    // The strand becomes the socket's executor, which the session's posts go through.
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (!ec) std::make_shared<Session>(std::move(socket), *server, server->settings().peerTimeoutMs)->Begin();
      Accept();
    });
  }
};

WebSocketListener::WebSocketListener() : impl_(std::make_unique<Impl>()) {}

WebSocketListener::~WebSocketListener() { Stop(); }

bool WebSocketListener::Start(RoomServer& server, const wire::Endpoint& at, std::string* error) {
  // Already running: the new endpoint is ignored.
  if (impl_->thread.joinable()) return true;
  beast::error_code ec;
  // make_address takes numeric addresses only, so localhost is translated by hand.
  auto address = asio::ip::make_address(at.host == "localhost" ? "127.0.0.1" : at.host, ec);
  if (ec) {
    if (error) *error = "WebSocket: not an address: " + at.host;
    return false;
  }
  tcp::endpoint ep(address, at.port);
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // The text is made before close, which overwrites ec.
    if (error) *error = "WebSocket: cannot listen on " + at.Text() + " (" + ec.message() + ")";
    a.close(ec);
    return false;
  }
  // With port 0 the system picks one, so the bound socket is asked.
  port_ = a.local_endpoint().port();
  impl_->server = &server;
  // The accept must be pending before run starts, or run would find no work and return.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
  server.log().Info("WebSocket on " + at.host + ":" + std::to_string(port_));
  return true;
}

void WebSocketListener::Stop() {
  // After a join the thread is no longer joinable, so the destructor may call this again.
  if (!impl_->thread.joinable()) return;
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->io.stop();
  impl_->thread.join();
}

}  // namespace tp::net
