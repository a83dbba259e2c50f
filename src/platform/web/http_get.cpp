/*
 * Makes blocking HTTP exchanges with httplib and wraps a GET for callers that must not wait. Start
 * gives a detached thread a shared reference to the request; there Run calls HttpSend, moves the
 * answer into plain fields and sets done_ last. Those fields have no lock, so a reader must first
 * see Done() return true.
 */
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

HttpAnswer HttpSend(const HttpExchange& x, double timeout, size_t maxBody) {
  HttpAnswer a;
  std::string base, path;
  if (!HttpGet::SplitUrl(x.url, base, path)) {
    a.error = "not an http address: " + x.url;
    return a;
  }
  // An exception leaving Run's detached thread would end the program, so standard ones become the
  // error text.
  try {
    httplib::Client cli(base);
    const auto sec = static_cast<time_t>(timeout);
    // 2.5 seconds becomes 2 s and 500000 µs. The limit applies to each phase, not to the whole
    // exchange.
    const auto usec = static_cast<time_t>((timeout - double(sec)) * 1e6);
    cli.set_connection_timeout(sec, usec);
    cli.set_read_timeout(sec, usec);
    cli.set_write_timeout(sec, usec);
    httplib::Headers headers;
    for (const auto& [k, v] : x.headers) headers.emplace(k, v);
    size_t received = 0;
    std::string body;
    bool tooLong = false;
    auto take = [&](const char* data, size_t n) {
      received += n;
      if (received > maxBody) {
        tooLong = true;
        return false;
      }
      body.append(data, n);
      return true;
    };
    if (x.method == "POST" && x.body.size() > maxBody) {
      a.error = "request too long";
      return a;
    }
    // A POST's answer is read whole by the library; it is bounded here.
    httplib::Result res = x.method == "POST" ? cli.Post(path, headers, x.body, x.contentType) : cli.Get(path, headers, take);
    if (x.method == "POST" && res) {
      if (res->body.size() > maxBody) tooLong = true;
      else body = res->body;
    }
    // Tested before res, because a refusal by take also makes the library report a failed result.
    if (tooLong) {
      a.reached = true;
      a.error = "answer too long";
    } else if (!res) {
      a.error = httplib::to_string(res.error());
    } else {
      a.reached = true;
      a.status = res->status;
      a.ok = a.status >= 200 && a.status < 300;
      a.body = std::move(body);
      if (!a.ok) a.error = "HTTP " + std::to_string(a.status);
    }
  } catch (const std::exception& e) {
    a.error = e.what();
  }
  return a;
}

void HttpGet::Run(std::string url, double timeout) {
  HttpExchange x;
  x.url = std::move(url);
  HttpAnswer a = HttpSend(x, timeout, kMaxBody);
  status_ = a.status;
  if (a.ok) {
    ok_ = true;
    body_ = std::move(a.body);
  } else {
    error_ = a.error;
  }
  // The release store pairs with the acquire load in Done() and publishes every field written
  // above it.
  done_.store(true, std::memory_order_release);
}

}  // namespace tp
