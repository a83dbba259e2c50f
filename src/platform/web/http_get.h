#pragma once
// One HTTP GET, made on a worker thread and answered on the main thread:
// a routine waits for Done() and then reads the answer.
//
//   auto get = HttpGet::Start(url, 5.0);
//   HttpGet* request = get.get();   // capture no shared_ptr in a co_await
//   co_await WaitUntil([request] { return request->Done(); });
//   if (get->ok()) use(get->body());
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tp {

// One HTTP exchange made on the calling thread (so never on the main one):
// what a worker of its own sends to a service.
struct HttpExchange {
  std::string method = "GET";  // GET or POST
  std::string url;
  std::string body, contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};
struct HttpAnswer {
  bool reached = false;  // the server answered (whatever it said)
  bool ok = false;       // with a 2xx status
  int status = 0;
  std::string body, error;  // the body of any answer; why it failed
};
// Bodies longer than `maxBody` are cut off and the exchange fails.
HttpAnswer HttpSend(const HttpExchange& x, double timeoutSeconds, size_t maxBody = 64 * 1024);

class HttpGet {
 public:
  // Starts the request; `timeoutSeconds` bounds connecting and reading.
  static std::shared_ptr<HttpGet> Start(const std::string& url, double timeoutSeconds = 5.0);
  ~HttpGet();

  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Valid once Done(): a 2xx answer with its body, or the reason it failed.
  bool ok() const { return ok_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::string& error() const { return error_; }

  // Splits "http://host:port/path" (https too). False when it is not one.
  static bool SplitUrl(const std::string& url, std::string& schemeHostPort, std::string& path);

  // Bodies longer than this are cut off and the request fails.
  static constexpr size_t kMaxBody = 64 * 1024;

 private:
  HttpGet() = default;
  void Run(std::string url, double timeout);
  std::atomic<bool> done_{false};
  bool ok_ = false;
  int status_ = 0;
  std::string body_, error_;
};

}  // namespace tp
