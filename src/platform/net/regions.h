#pragma once
// Where the room servers are: the region codes of the menu's drop-down, each
// mapped to a server address in the authored file net/regions.json. A code
// with no server there, and the empty code ("best region"), go to the
// configured server that answers with the shortest round trip.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/transport.h"
#include "platform/net/wire.h"

namespace tp::net {

// The region codes in the order of the drop-down ("" first: the best region).
extern const std::vector<std::string> kRegionCodes;

struct RegionTable {
  std::map<std::string, wire::Endpoint> servers;  // configured codes only
  // Reads the authored file. Unknown codes and bad addresses are refused with a reason.
  static std::optional<RegionTable> Load(const std::string& path, std::string* error = nullptr);
  static std::optional<RegionTable> Parse(const std::string& json, std::string* error = nullptr);
};

struct RegionConnector {
  RegionTable table;
  // `--server HOST:PORT`: every region goes there.
  std::optional<wire::Endpoint> override;
  // Called when the chosen server is on this machine and nothing answers
  // there: may start a server at that address. True when one now listens.
  std::function<bool(const wire::Endpoint&)> startLocal;
  int probeTimeoutMs = 400;    // servers on this machine
  int remoteTimeoutMs = 2500;  // elsewhere
  int peerTimeoutMs = wire::kDefaultPeerTimeoutMs;

  // The transport factory for the room client: the returned link is open.
  TransportFactory Factory() const;
};

}  // namespace tp::net
