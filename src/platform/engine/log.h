#pragma once
#include <fmt/format.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tp {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

// One log per client context. Lines go to spdlog (stderr) under the context's
// name and are also kept in a short ring so tests can look at what was said.
class Log {
 public:
  explicit Log(std::string name);
  ~Log();
  void Write(LogLevel level, std::string_view text);
  void Info(std::string_view t) { Write(LogLevel::Info, t); }
  void Warning(std::string_view t) { Write(LogLevel::Warning, t); }
  void Error(std::string_view t) { Write(LogLevel::Error, t); }
  void Debug(std::string_view t) { Write(LogLevel::Debug, t); }

  const std::deque<LogLine>& Lines() const { return lines_; }
  bool Contains(std::string_view text, LogLevel level) const;
  bool Contains(std::string_view text) const;
  size_t Count(std::string_view text) const;
  void ClearLines() { lines_.clear(); }
  const std::string& Name() const { return name_; }

  // Process-wide: quiet the console (tests), or raise it back.
  static void SetConsoleLevel(LogLevel level);

 private:
  std::string name_;
  std::deque<LogLine> lines_;
  size_t maxLines_ = 4000;
};

// The current context's log (see Context::Current).
namespace debug {
void Log(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);
template <class... A>
void Logf(fmt::format_string<A...> f, A&&... a) {
  Log(fmt::format(f, std::forward<A>(a)...));
}
}  // namespace debug

}  // namespace tp
