#pragma once
// "Open a web address": the social pages, the store page, the privacy policy.
// With a window the system browser opens it; a headless client only records
// it. Every request is recorded per client (tests read the list).
#include <functional>
#include <string>
#include <vector>

namespace tp {

struct WebAddresses {
  std::vector<std::string> opened;  // in the order asked
  // Replaces the system browser (tests); returns whether it opened.
  std::function<bool(const std::string&)> opener;
};

// Only http and https addresses are opened; anything else is refused and
// logged. Returns whether the address was handed on.
bool OpenWebAddress(const std::string& url);

// The scheme check on its own.
bool IsWebAddress(const std::string& url);

}  // namespace tp
