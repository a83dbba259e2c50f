#include "platform/web/http_get.h"

#include <httplib.h>

namespace tp {

bool HttpGet::SplitUrl(const std::string& url, std::string& schemeHostPort, std::string& path) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string s = url.substr(0, scheme);
  if (s != "http" && s != "https") return false;
  size_t slash = url.find('/', scheme + 3);
  schemeHostPort = url.substr(0, slash);
  path = slash == std::string::npos ? "/" : url.substr(slash);
  return schemeHostPort.size() > scheme + 3;
}

std::shared_ptr<HttpGet> HttpGet::Start(const std::string& url, double timeoutSeconds) {
  std::shared_ptr<HttpGet> g(new HttpGet());
  // The worker keeps the request alive until it ends, so that whoever asked
  // may drop it at any time without waiting for the network.
  std::thread([g, url, timeoutSeconds] { g->Run(url, timeoutSeconds); }).detach();
  return g;
}

HttpGet::~HttpGet() = default;

void HttpGet::Run(std::string url, double timeout) {
  std::string base, path;
  if (!SplitUrl(url, base, path)) {
    error_ = "not an http address: " + url;
  } else {
    try {
      httplib::Client cli(base);
      const auto sec = static_cast<time_t>(timeout);
      const auto usec = static_cast<time_t>((timeout - double(sec)) * 1e6);
      cli.set_connection_timeout(sec, usec);
      cli.set_read_timeout(sec, usec);
      cli.set_write_timeout(sec, usec);
      size_t received = 0;
      std::string body;
      bool tooLong = false;
      auto res = cli.Get(path, [&](const char* data, size_t n) {
        received += n;
        if (received > kMaxBody) {
          tooLong = true;
          return false;
        }
        body.append(data, n);
        return true;
      });
      if (tooLong) {
        error_ = "answer too long";
      } else if (!res) {
        error_ = httplib::to_string(res.error());
      } else {
        status_ = res->status;
        if (status_ >= 200 && status_ < 300) {
          ok_ = true;
          body_ = std::move(body);
        } else {
          error_ = "HTTP " + std::to_string(status_);
        }
      }
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  done_.store(true, std::memory_order_release);
}

}  // namespace tp
