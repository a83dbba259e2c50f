// tp_synth: writes every clip of the game as a 16-bit WAV file.
//
//   tp_synth --out DIR            all clips into DIR (and DIR/clips.stamp)
//   tp_synth --out DIR NAME...    only these clips
//   tp_synth --report [NAME...]   render and print length, level, peak, loop seam
//   tp_synth --list               the clip names, one a line
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/clips.h"

namespace fs = std::filesystem;
using namespace tp::synth;

// Exits with 0 on success, 1 when a clip couldn't be made or written, and 2 for bad arguments.
// Listing and help return before anything is rendered.
int main(int argc, char** argv) {
  fs::path out;
  bool report = false, list = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--report") {
      report = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--help" || a == "-h") {
      std::puts("usage: tp_synth [--out DIR] [--report] [--list] [NAME...]");
      return 0;
    } else {
      names.push_back(a);
    }
  }
  if (list) {
    for (auto& e : Catalogue()) std::puts(e.name.c_str());
    return 0;
  }
  if (out.empty() && !report) {
    std::fputs("tp_synth: give --out DIR or --report\n", stderr);
    return 2;
  }
  // Taken before the catalogue fills names, because the stamp at the end depends on whether the
  // user named clips.
  bool all = names.empty();
  if (all)
    for (auto& e : Catalogue()) names.push_back(e.name);
  // Every name is checked before the folder is made or a thread starts, so one misspelled clip
  // stops the run with nothing written.
  for (auto& n : names)
    if (!CanMake(n)) {
      std::fprintf(stderr, "tp_synth: no such clip \"%s\"\n", n.c_str());
      return 2;
    }
  std::error_code ec;
  if (!out.empty()) fs::create_directories(out, ec);

  // Clips are independent: render them side by side.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex printing;
  auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    // The atomic increment hands each index to exactly one worker. A worker stops on its first
    // index past the end, so 3 clips on 2 threads leave next at 5.
    for (size_t i = next++; i < names.size(); i = next++) {
      auto t0 = std::chrono::steady_clock::now();
      auto pcm = MakeClip(names[i]);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!pcm) {
        // One failed clip doesn't stop the others; it only turns the final exit code into 1.
        failed = true;
        continue;
      }
      if (!out.empty() && !WriteWav(out / (names[i] + ".wav"), *pcm)) {
        std::lock_guard<std::mutex> l(printing);
        std::fprintf(stderr, "tp_synth: cannot write %s\n", (out / (names[i] + ".wav")).string().c_str());
        failed = true;
      }
      if (report) {
        Measure m = Analyse(*pcm);
        // Held just for the output, so report lines stay whole while rendering and analysis run in
        // parallel.
        std::lock_guard<std::mutex> l(printing);
        // The floor keeps silence away from log10(0): a level of 0 prints as -180 dB, and 0.5 as
        // about -6.
        auto dbfs = [](double x) { return 20 * std::log10(std::max(x, 1e-9)); };
        std::printf("%-40s %6.2fs %dch rms %5.1f loudest %5.1f peak %5.1f dBFS clipped %zu ends %5.1f/%5.1f dB %7.1f ms\n",
                    names[i].c_str(), m.seconds, pcm->channels, dbfs(m.rms), dbfs(m.loudest), dbfs(m.peak), m.clipped,
                    m.headDb, m.tailDb, ms);
      }
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread here; 16
  // cores are capped at 8.
  unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < n; ++k) pool.emplace_back(work);
  // The workers use names, out and the flags by reference, so all must finish before failed is
  // read or main returns.
  for (auto& t : pool) t.join();
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (report) std::printf("%zu clips in %.2f s on %u threads\n", names.size(), total, n);
  if (failed) return 1;
  // Written only after a full run with no failure; a run limited to named clips leaves the stamp
  // alone.
  if (all && !out.empty()) std::ofstream(out / "clips.stamp") << names.size() << " clips\n";
  return 0;
}
