#include "platform/audio/openal_driver.h"

#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#if !defined(__EMSCRIPTEN__)
#define TP_AUDIO_PROBE_FORK 1
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#endif

namespace tp::audio_driver {

namespace {
// Process-wide on purpose: it mirrors OpenAL's own once-per-process set-up.
std::atomic<bool> g_started{false};
}  // namespace

void MarkStarted() { g_started = true; }
bool Started() { return g_started; }

bool ProbeDefaultDevice(double timeoutSeconds) {
#ifdef TP_AUDIO_PROBE_FORK
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Child: quiet (sound libraries complain loudly about missing cards), try, report.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    ALCdevice* d = alcOpenDevice(nullptr);
    _exit(d ? 0 : 1);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
#else
  (void)timeoutSeconds;
  return true;  // no child processes here: just try the device
#endif
}

}  // namespace tp::audio_driver
