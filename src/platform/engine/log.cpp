/*
 * Keeps each message in its log's bounded ring and, if its level reaches a process-wide threshold,
 * also prints it to stderr through one shared spdlog logger. Write stores the line before it tests
 * the threshold, so Contains and Count also find lines the console never showed. The functions in
 * debug choose their log anew at each call, from the context current at that moment.
 */
#include "platform/engine/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>

#include "platform/engine/context.h"

namespace tp {
namespace {
// Unset, empty or starting with '0' gives Info; other values give Warning. Only the first
// character counts, so "01" still means not quiet.
int InitialLevel() {
  const char* q = std::getenv("TP_QUIET_LOG");
  return static_cast<int>(q && *q && *q != '0' ? LogLevel::Warning : LogLevel::Info);
}
std::atomic<int> g_consoleLevel{InitialLevel()};

std::shared_ptr<spdlog::logger> Console() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::stderr_color_mt("tumblepods");
    l->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    // Lets every level through, which leaves g_consoleLevel as the only filter.
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return logger;
}

spdlog::level::level_enum ToSpd(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}
}  // namespace

Log::Log(std::string name) : name_(std::move(name)) {}
Log::~Log() = default;

void Log::Write(LogLevel level, std::string_view text) {
  lines_.push_back({level, std::string(text)});
  // One line in, at most one out: with maxLines_ at 4000, the 4001st line drops the oldest.
  if (lines_.size() > maxLines_) lines_.pop_front();
  if (static_cast<int>(level) >= g_consoleLevel.load()) {
    Console()->log(ToSpd(level), "[{}] {}", name_, text);
  }
}

bool Log::Contains(std::string_view text, LogLevel level) const {
  for (auto& l : lines_)
    if (l.level == level && l.text.find(text) != std::string::npos) return true;
  return false;
}
bool Log::Contains(std::string_view text) const {
  for (auto& l : lines_)
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}
size_t Log::Count(std::string_view text) const {
  size_t n = 0;
  for (auto& l : lines_)
    if (l.text.find(text) != std::string::npos) ++n;
  return n;
}

void Log::SetConsoleLevel(LogLevel level) { g_consoleLevel = static_cast<int>(level); }

namespace debug {
// The running client's log; outside every client's frame, one of its own.
static tp::Log& Target() {
  static tp::Log orphan("no-context");
  Context* c = Context::TryCurrent();
  return c ? c->log : orphan;
}
void Log(std::string_view text) { Target().Info(text); }
void LogWarning(std::string_view text) { Target().Warning(text); }
void LogError(std::string_view text) { Target().Error(text); }
}  // namespace debug

}  // namespace tp
