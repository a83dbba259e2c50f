/*
 * Runs a cpp-httplib server on a background thread and puts plain request and response structs
 * between it and the handlers, so that these need not know the library. A handler given to Get or
 * Post is wrapped, and its path escaped, before the library sees it. Start binds the port on the
 * caller's thread and then listens on the new one; Stop ends the listening and joins.
 * AddRoomServerRoutes builds on this with routes that read the room server at each request, away
 * from the thread that services it.
 */
#include "http_side.h"

#include <fmt/format.h>
#include <httplib.h>

#include <ctime>
#include <thread>

namespace tp::server {

// A parameter that is present but empty gives its empty value, not the fallback.
std::string HttpRequest::Param(const std::string& key, const std::string& fallback) const {
  auto it = params.find(key);
  return it == params.end() ? fallback : it->second;
}

struct HttpSide::Impl {
  httplib::Server server;
  std::thread thread;
};

HttpSide::HttpSide() : impl_(std::make_unique<Impl>()) {}

// The thread must be joined before impl_ goes: destroying a std::thread that is still joinable
// ends the program.
HttpSide::~HttpSide() { Stop(); }

namespace {
// Routes are exact paths; the library takes patterns.
std::string Exact(const std::string& path) {
  std::string out;
  // Puts a backslash before each character with a meaning in a regular expression: "/a.b" becomes
  // "/a\.b" and no longer matches "/axb", while "/healthz" stays as it is.
  for (char c : path) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

httplib::Server::Handler Wrap(HttpHandler handler, const char* method) {
  // The returned function owns the handler but keeps only the pointer to the method's name, so
  // that must be a string literal or live as long as the route.
  return [handler = std::move(handler), method](const httplib::Request& req, httplib::Response& res) {
    HttpRequest r;
    r.method = method;
    r.path = req.path;
    r.body = req.body;
    r.remote = req.remote_addr;
    for (auto& [k, v] : req.params) r.params.emplace(k, v);
    for (auto& [k, v] : req.headers) r.headers.emplace(k, v);
    HttpResponse out = handler(r);
    res.status = out.status;
    res.set_content(out.body, out.contentType.c_str());
  };
}
}  // namespace

void HttpSide::Get(const std::string& path, HttpHandler handler) {
  impl_->server.Get(Exact(path), Wrap(std::move(handler), "GET"));
}

void HttpSide::Post(const std::string& path, HttpHandler handler) {
  impl_->server.Post(Exact(path), Wrap(std::move(handler), "POST"));
}

bool HttpSide::Start(const net::wire::Endpoint& at, std::string* error) {
  // A second Start while running succeeds without looking at the new address.
  if (impl_->thread.joinable()) return true;
  // Both ways of binding end in one number: the port the system chose, the port asked for, or -1,
  // so a single test below catches every failure.
  int port = at.port == 0 ? impl_->server.bind_to_any_port(at.host) : (impl_->server.bind_to_port(at.host, at.port) ? at.port : -1);
  if (port <= 0) {
    if (error) *error = "Cannot listen for HTTP on " + at.Text();
    return false;
  }
  port_ = uint16_t(port);
  // The socket is already bound here, so a port in use has been reported by Start itself and
  // Port() is known before the first request.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return true;
}

void HttpSide::Stop() {
  // Makes Stop harmless before Start and after an earlier Stop, as when the destructor follows an
  // explicit call.
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

std::string TimeText(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm u{};
  // gmtime_r fills the caller's own struct, where gmtime shares one between threads. Months count
  // from 0 and years from 1900, hence the additions: 2 January 2025, 03:04:05 gives
  // "01-02-2025/03:04:05".
  gmtime_r(&s, &u);
  return fmt::format("{:02}-{:02}-{:04}/{:02}:{:02}:{:02}", u.tm_mon + 1, u.tm_mday, u.tm_year + 1900, u.tm_hour,
                     u.tm_min, u.tm_sec);
}

std::string PrometheusText(const net::ServerMetrics& m, const std::string& region) {
  std::string out;
  std::string labels = fmt::format("region=\"{}\"", region);
  // The tripled braces print one literal pair around the labels: 3 peers in region "eu" give the
  // line tumblepods_peers{region="eu"} 3.
  auto metric = [&](const char* name, const char* type, const char* help, auto value) {
    out += fmt::format("# HELP tumblepods_{} {}\n# TYPE tumblepods_{} {}\ntumblepods_{}{{{}}} {}\n", name, help, name,
                       type, name, labels, value);
  };
  metric("peers", "gauge", "Connected peers.", m.peers);
  metric("rooms", "gauge", "Open rooms.", m.rooms);
  metric("connects_total", "counter", "Connections taken.", m.connects);
  metric("messages_in_total", "counter", "Messages received from peers.", m.messagesIn);
  metric("messages_out_total", "counter", "Messages sent to peers.", m.messagesOut);
  metric("bytes_in_total", "counter", "Message bytes received from peers.", m.bytesIn);
  metric("bytes_out_total", "counter", "Message bytes sent to peers.", m.bytesOut);
  metric("batches_out_total", "counter", "Batches sent to ENet peers (each one datagram, carrying one or more messages).", m.packetsOut);
  metric("drops_total", "counter", "Peers removed for silence or misbehaviour.", m.drops);
  metric("kicks_total", "counter", "Peers dropped by their room's master.", m.kicks);
  metric("refusals_total", "counter", "Connections and rooms refused.", m.refusals);
  const char* h = "relay_latency_seconds";
  out += fmt::format("# HELP tumblepods_{} From taking a message in to sending what it relays.\n", h);
  out += fmt::format("# TYPE tumblepods_{} histogram\n", h);
  uint64_t cumulative = 0;
  for (size_t i = 0; i < net::kLatencyBuckets.size(); ++i) {
    // Prometheus wants each bucket to include the smaller ones, while latencyCounts holds them
    // apart. Counts of 2 and 3 with a last 1 above every bound print as 2, 5 and, for +Inf, 6.
    cumulative += m.latencyCounts[i];
    out += fmt::format("tumblepods_{}_bucket{{{},le=\"{}\"}} {}\n", h, labels, net::kLatencyBuckets[i], cumulative);
  }
  cumulative += m.latencyCounts.back();
  out += fmt::format("tumblepods_{}_bucket{{{},le=\"+Inf\"}} {}\n", h, labels, cumulative);
  out += fmt::format("tumblepods_{}_sum{{{}}} {}\n", h, labels, m.latencySum);
  out += fmt::format("tumblepods_{}_count{{{}}} {}\n", h, labels, m.latencyCount);
  return out;
}

void AddRoomServerRoutes(HttpSide& http, const net::RoomServer& server,
                         std::function<std::chrono::system_clock::time_point()> now) {
  // An empty function means the system clock. The /time handler copies the function, but the other
  // two hold the server by reference, so it must outlive the HTTP thread.
  if (!now) now = [] { return std::chrono::system_clock::now(); };
  http.Get("/healthz", [&server](const HttpRequest&) {
    HttpResponse r;
    r.body = server.Started() ? "ok\n" : "not listening\n";
    r.status = server.Started() ? 200 : 503;
    return r;
  });
  http.Get("/metrics", [&server](const HttpRequest&) {
    HttpResponse r;
    r.contentType = "text/plain; version=0.0.4; charset=utf-8";
    r.body = PrometheusText(server.Metrics(), server.settings().region);
    return r;
  });
  http.Get("/time", [now](const HttpRequest&) {
    HttpResponse r;
    r.body = TimeText(now());
    return r;
  });
}

}  // namespace tp::server
