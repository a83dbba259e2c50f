/*
 * Turns the command line into ServerOptions and runs the room server on them until it is told to
 * stop. RunServer starts the room server first, then the WebSocket and HTTP listeners if their
 * addresses are given, reports the bound ports, and services the rooms on the calling thread. It
 * returns 2 for a setting it cannot use, 1 for a listener that does not start and 0 after a stop.
 * The order of its local variables is also the reverse order of their teardown, so it matters.
 */
#include "server_app.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <fmt/format.h>

#include "http_side.h"
#include "player_store.h"
#include "platform/engine/context.h"
#include "platform/engine/log.h"
#include "platform/net/room_server.h"
#include "platform/net/ws_listener.h"

namespace tp::server {

// Returns -1 when the server should run and otherwise the exit code for the program. 0 cannot mean
// "go on", because a request for help ends with it.
int ParseServerOptions(int argc, char** argv, ServerOptions& o) {
  CLI::App cli{"Tumble Pods room server"};
  cli.set_config("--config", "", "Read these settings from a TOML or INI file (flags given here win)");
  // The options write straight into o, and capture_default_str shows what o holds at this moment,
  // so its defaults must be in place before the call.
  cli.add_option("--listen", o.listen, "UDP address of the game's clients (HOST:PORT)")->capture_default_str();
  cli.add_option("--websocket", o.websocket,
                 fmt::format("WebSocket address for web clients, HOST:PORT (off unless given; usual port {})",
                             net::wire::kDefaultWebSocketPort));
  cli.add_option("--http", o.http,
                 fmt::format("HTTP address of /healthz, /metrics and /time, HOST:PORT (off unless given; usual port {})",
                             net::wire::kDefaultHttpPort));
  cli.add_option("--db", o.db, "SQLite file of the players, their best scores and achievements (served on --http; off unless given)");
  cli.add_option("--region", o.region, "Region name this server reports")->capture_default_str();
  cli.add_option("--max-players", o.maxPlayers, "Connected players at most (0: no limit)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--max-rooms", o.maxRooms, "Rooms at most (0: no limit)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--batch-ms", o.batchMs,
                 "Milliseconds what is due to a player gathers, from the first message, before it leaves in one "
                 "datagram (0: at once)")
      ->capture_default_str()
      ->check(CLI::Range(0, 50));
  // A value outside the range is a parse error, so the program ends before anything is opened.
  cli.add_option("--peer-timeout-ms", o.peerTimeoutMs, "A silent peer is dropped after this long")
      ->capture_default_str()
      ->check(CLI::Range(200, 120000));
  cli.add_option("--rules", o.rules,
                 "The rooms' rules: networked templates and who sends each remote call (default: the game's "
                 "assets/net/room_rules.json)");
  cli.add_option("--max-messages-per-second", o.maxMessagesPerSecond,
                 "Messages one connection may send a second (past it the rest are dropped; 3 such seconds in a row "
                 "end the connection)")
      ->capture_default_str();
  cli.add_option("--max-bytes-per-second", o.maxBytesPerSecond, "Bytes one connection may send a second")
      ->capture_default_str();
  cli.add_option("--log-level", o.logLevel, "debug, info, warning or error")
      ->capture_default_str()
      ->check(CLI::IsMember({"debug", "info", "warning", "error"}));
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help; exit prints the help or the error and gives the matching code.
    return cli.exit(e);
  }
  return -1;
}

namespace {
LogLevel LevelFrom(const std::string& s) {
  if (s == "debug") return LogLevel::Debug;
  if (s == "warning") return LogLevel::Warning;
  if (s == "error") return LogLevel::Error;
  // Any other text means Info. The parser admits only the four names, but RunServer can be called
  // with options that did not come from it.
  return LogLevel::Info;
}
}  // namespace

int RunServer(const ServerOptions& o, std::atomic<bool>& stop, void (*ready)(const BoundPorts&, void*),
              void* readyArg) {
  Log::SetConsoleLevel(LevelFrom(o.logLevel));
  Log log("server");
  // Checked before any socket is opened, so a mistyped address leaves nothing to undo.
  auto listen = net::wire::ParseEndpoint(o.listen);
  if (!listen) {
    log.Error("--listen: not HOST:PORT: " + o.listen);
    return 2;
  }
  net::RoomServerSettings s;
  s.listen = *listen;
  s.region = o.region;
  s.maxPlayers = o.maxPlayers;
  s.maxRooms = o.maxRooms;
  s.peerTimeoutMs = o.peerTimeoutMs;
  s.stateBatchMs = o.batchMs;
  s.maxMessagesPerSecond = o.maxMessagesPerSecond;
  s.maxBytesPerSecond = o.maxBytesPerSecond;
  s.rulesFile = o.rules.empty() ? (DefaultAssetsDir() / "net/room_rules.json").string() : o.rules;
  s.maxConnections = size_t(std::max(o.maxPlayers, 0)) + 64;
  net::WebSocketListener websocket;  // before the server: it goes after the server's peers
  net::RoomServer server(s);
  std::string error;
  if (!server.Start(&error)) return 1;
  BoundPorts ports;
  // Read back from the started server, not from the option, so that ready reports the port really
  // in use.
  ports.udp = server.Address().port;

  if (!o.websocket.empty()) {
    auto at = net::wire::ParseEndpoint(o.websocket, net::wire::kDefaultWebSocketPort);
    if (!at) {
      log.Error("--websocket: not HOST:PORT: " + o.websocket);
      return 2;
    }
    if (!websocket.Start(server, *at, &error)) {
      log.Error(error);
      return 1;
    }
    ports.websocket = websocket.Port();
  }

  std::unique_ptr<PlayerStore> players;  // outlives the routes that use it
  // Declared after the server and the players so that it is destroyed before them: its destructor
  // joins the HTTP thread, and no handler is left holding a reference to something gone.
  HttpSide http;
  if (!o.http.empty()) {
    auto at = net::wire::ParseEndpoint(o.http, net::wire::kDefaultHttpPort);
    if (!at) {
      log.Error("--http: not HOST:PORT: " + o.http);
      return 2;
    }
    AddRoomServerRoutes(http, server);
    // Stands inside the HTTP branch because the players are reached only through its routes:
    // without --http, --db opens no database.
    if (!o.db.empty()) {
      std::string why;
      players = PlayerStore::Open(o.db, &why);
      if (!players) {
        log.Error("--db: " + why);
        return 2;
      }
      AddPlayerRoutes(http, *players);
      log.Info("Players kept in " + o.db);
    }
    // Comes after both sets of routes, which must be complete before requests arrive.
    if (!http.Start(*at, &error)) {
      log.Error(error);
      return 1;
    }
    ports.http = http.Port();
    log.Info(fmt::format("HTTP on {}:{} (/healthz, /metrics, /time)", at->host, ports.http));
  }
  // Called once every requested listener is up, so whoever waits for it can connect at once. After
  // it, stop is looked at between calls of Service.
  if (ready) ready(ports, readyArg);

  while (!stop.load()) server.Service(5);
  log.Info("Stopping");
  // The room server says goodbye while the WebSocket listener still runs, so peers connected
  // through that can be told too; the listener therefore stops last.
  server.Shutdown();
  http.Stop();
  websocket.Stop();
  log.Info("Stopped");
  return 0;
}

}  // namespace tp::server
