#pragma once
// The room server's HTTP side: a few plain routes beside the game's UDP and
// WebSocket traffic. Other parts of the server add their own routes with Get
// and Post before Start; handlers run on the HTTP side's own threads.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/net/room_server.h"
#include "platform/net/wire.h"

namespace tp::server {

struct HttpRequest {
  std::string method, path, body, remote;
  std::multimap<std::string, std::string> params;   // query and form values
  std::multimap<std::string, std::string> headers;
  // The first value of a parameter, or `fallback`.
  std::string Param(const std::string& key, const std::string& fallback = "") const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpSide {
 public:
  HttpSide();
  ~HttpSide();
  HttpSide(const HttpSide&) = delete;
  HttpSide& operator=(const HttpSide&) = delete;

  // Routes are exact paths; add them before Start.
  void Get(const std::string& path, HttpHandler handler);
  void Post(const std::string& path, HttpHandler handler);

  // Listens on its own thread; port 0 takes a free one. False (and why) when it cannot.
  bool Start(const net::wire::Endpoint& at, std::string* error = nullptr);
  uint16_t Port() const { return port_; }
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// "MM-dd-yyyy/HH:mm:ss" in UTC: what the game's clock fetches.
std::string TimeText(std::chrono::system_clock::time_point t);
// The server's figures in the Prometheus text format.
std::string PrometheusText(const net::ServerMetrics& m, const std::string& region);

// /healthz, /metrics and /time for this room server.
void AddRoomServerRoutes(HttpSide& http, const net::RoomServer& server,
                         std::function<std::chrono::system_clock::time_point()> now = {});

}  // namespace tp::server
