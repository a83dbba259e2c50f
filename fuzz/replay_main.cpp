// Runs the fuzz targets over a corpus: every file under DIR/wire and
// DIR/room, or writes the seeds with --write-seeds DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") return tp::fuzz::WriteSeeds(argv[2]) ? 0 : 1;
  // Wrong usage returns 2, which tells it apart from a replay that found no corpus and returns 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_replay CORPUS_DIR | --write-seeds DIR\n");
    return 2;
  }
  struct Target {
    const char* dir;
    int (*run)(const uint8_t*, size_t);
  };
  const Target targets[] = {{"wire", tp::fuzz::FuzzWire}, {"room", tp::fuzz::FuzzRoom}};
  int runs = 0;
  for (const Target& t : targets) {
    fs::path dir = fs::path(argv[1]) / t.dir;
    if (!fs::is_directory(dir)) {
      std::fprintf(stderr, "no corpus folder %s\n", dir.c_str());
      return 1;
    }
    // Only files directly in the folder are run, in whatever order the file system lists them.
    for (auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A broken invariant traps inside the target and ends the process, so the returned value is
      // not needed.
      t.run(bytes.data(), bytes.size());
      ++runs;
    }
  }
  std::printf("replayed %d inputs\n", runs);
  // Two empty folders count as a failure, so a corpus without files cannot pass for a good replay.
  return runs > 0 ? 0 : 1;
}
