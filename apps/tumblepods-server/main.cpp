// The Tumble Pods room server:
//   tumblepods-server [--listen HOST:PORT] [--websocket HOST:PORT] [--http HOST:PORT] [--region NAME]
//                     [--max-players N] [--max-rooms N] [--peer-timeout-ms MS] [--log-level L] [--config FILE]
// SIGINT or SIGTERM: every peer is told, disconnected, and the server exits 0.
#include <csignal>
#include <cstdio>

#include "server_app.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

void PrintReady(const tp::server::BoundPorts& p, void*) {
  std::printf("ready udp=%u websocket=%u http=%u\n", unsigned(p.udp), unsigned(p.websocket), unsigned(p.http));
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  tp::server::ServerOptions o;
  if (int code = tp::server::ParseServerOptions(argc, argv, o); code >= 0) return code;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return tp::server::RunServer(o, g_stop, PrintReady);
}
