/*
 * Reads a table of region addresses from JSON text and turns a region code into an open link. Load
 * reads the file and hands its text to Parse, which checks each entry. The factory from
 * RegionConnector lists candidate servers, opens a link to one after another through Try and keeps
 * the one with the shortest round trip. When none answers and startLocal is set, it asks for a
 * server on this machine and tries again.
 */
#include "platform/net/regions.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine/log.h"
#include "platform/net/enet_transport.h"

namespace tp::net {

const std::vector<std::string> kRegionCodes{"", "asia", "au", "cae", "eu", "in", "ja", "ru", "sa", "kr", "us", "usw"};

std::optional<RegionTable> RegionTable::Parse(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<RegionTable> {
    if (error) *error = why;
    return std::nullopt;
  };
  // With false as the third argument the parser gives back a discarded value for bad text instead
  // of throwing.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  auto regions = j.find("regions");
  if (regions == j.end() || !regions->is_object()) return fail("no \"regions\" object");
  uint16_t port = wire::kDefaultPort;
  if (auto p = j.find("defaultPort"); p != j.end()) {
    // A negative or fractional number fails the first test, 0 the second and 70000 the third.
    if (!p->is_number_unsigned() || p->get<unsigned>() == 0 || p->get<unsigned>() > 65535)
      return fail("\"defaultPort\" is not a port");
    port = uint16_t(p->get<unsigned>());
  }
  // One bad entry refuses the whole table, since t is handed out only after the loop.
  RegionTable t;
  for (auto& [code, value] : regions->items()) {
    // The empty code is in kRegionCodes as a menu choice, so it has to be refused here as a key.
    if (code.empty() || std::find(kRegionCodes.begin(), kRegionCodes.end(), code) == kRegionCodes.end())
      return fail("unknown region code \"" + code + "\"");
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) continue;  // not configured
    if (!value.is_string()) return fail("region \"" + code + "\": the address is not text");
    auto at = wire::ParseEndpoint(value.get<std::string>(), port);
    if (!at) return fail("region \"" + code + "\": not HOST:PORT: " + value.get<std::string>());
    t.servers[code] = *at;
  }
  return t;
}

std::optional<RegionTable> RegionTable::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // Kept apart from error, which may be null, so that the path can be put before the reason.
  std::string why;
  auto t = Parse(ss.str(), &why);
  if (!t && error) *error = path + ": " + why;
  return t;
}

namespace {
std::unique_ptr<EnetClientTransport> Try(const wire::Endpoint& at, const std::string& region, int timeoutMs,
                                         int peerTimeoutMs) {
  auto t = std::make_unique<EnetClientTransport>(EnetTransportSettings{at, region, timeoutMs, peerTimeoutMs});
  if (!t->Open()) return nullptr;
  return t;
}
}  // namespace

TransportFactory RegionConnector::Factory() const {
  // The returned function owns this copy, so it may outlive the connector and does not see later
  // changes to it.
  RegionConnector self = *this;
  return [self](const std::string& region) -> std::unique_ptr<ClientTransport> {
    auto timeoutFor = [&](const wire::Endpoint& at) {
      return wire::IsThisMachine(at.host) ? self.probeTimeoutMs : self.remoteTimeoutMs;
    };
    // Candidates: the override, the region's own server, or every configured one.
    std::vector<std::pair<std::string, wire::Endpoint>> candidates;
    if (self.override) {
      candidates.push_back({region.empty() ? self.override->Text() : region, *self.override});
    } else if (auto it = self.table.servers.find(region); it != self.table.servers.end()) {
      candidates.push_back(*it);
    } else {
      for (auto& [code, at] : self.table.servers) {
        // Codes that share an address are tried once, under the first code in map order: "eu" and
        // "us" on one server give just "eu".
        bool seen = false;
        for (auto& c : candidates) seen |= c.second.host == at.host && c.second.port == at.port;
        if (!seen) candidates.push_back({code, at});
      }
    }
    // The one that answers fastest.
    std::unique_ptr<EnetClientTransport> best;
    for (auto& [code, at] : candidates) {
      auto t = Try(at, code, timeoutFor(at), self.peerTimeoutMs);
      // On a tie the earlier candidate stays: of 80, 35 and 35 ms the second wins. Links that lose
      // are destroyed here.
      if (t && (!best || t->Clock().RoundTrip() < best->Clock().RoundTrip())) best = std::move(t);
    }
    if (best) return best;
    // Nothing answers. A server meant to be on this machine can be started here.
    if (self.startLocal) {
      for (auto& [code, at] : candidates) {
        if (!wire::IsThisMachine(at.host)) continue;
        debug::Log("No room server answers at " + at.Text() + ": starting one in this game");
        // Another game on this machine may have won the race to start it; try either way.
        self.startLocal(at);
        // A server just started gets at least a second: the default 400 ms becomes 1000.
        if (auto t = Try(at, code, std::max(self.probeTimeoutMs, 1000), self.peerTimeoutMs)) return t;
      }
    }
    return nullptr;
  };
}

}  // namespace tp::net
