/*
 * Turns the profile into bytes and back, and keeps the file on disk whole while doing so. Saving
 * goes through WriteFileAtomically, loading through ReadSaveFile, whose result tells a missing
 * file from an unreadable one. LoadPlayer needs that difference: a missing file is passed over
 * silently, an unreadable one is set aside and logged.
 */
#include "profile/save_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/engine/context.h"
#include "profile/game_player.h"
#include "profile/nrbf.h"

namespace tp::SaveSystem {

namespace fs = std::filesystem;

fs::path SavePathIn(const fs::path& dataDir) { return fs::path(dataDir.string() + "/" + kFileName); }

fs::path SavePath() { return SavePathIn(Context::Current().dataDir()); }

bool WriteFileAtomically(const fs::path& path, std::span<const uint8_t> bytes, std::string* error, unsigned mode) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  // The error_code overloads report failures here instead of throwing, so they can reach the
  // caller through `fail`.
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail("cannot create " + path.parent_path().string() + ": " + ec.message());
  }
  // The temporary file sits in the same folder, hence normally on the same file system, which a
  // rename needs to replace the target in one step.
  fs::path tmp = path;
  tmp += kTempSuffix;
  // The mode counts only when the file is created, and the process's umask can narrow it. 0600 &
  // 077 is 0, so the fchmod below runs; 0644 & 077 is 044, so it is skipped.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return fail("cannot create " + tmp.string() + ": " + std::strerror(errno));
  // A left-over temporary file keeps its old permissions: a private file is
  // made private before anything is written to it.
  if ((mode & 077) == 0 && ::fchmod(fd, mode_t(mode)) != 0) {
    // Copied first, because close and remove may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    fs::remove(tmp, ec);
    return fail("cannot protect " + tmp.string() + ": " + why);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data: of 10000 bytes it may accept 4096, and the next
    // round offers the remaining 5904. An interrupted call is repeated, while a result of 0 counts
    // as failure so the loop cannot spin forever.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      fs::remove(tmp, ec);
      return fail("cannot write " + tmp.string() + ": " + why);
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = std::strerror(errno);
    fs::remove(tmp, ec);
    return fail("cannot write " + tmp.string() + ": " + why);
  }
  // Must follow the successful flush and close; otherwise a crash could leave the final name on
  // incomplete data.
  fs::rename(tmp, path, ec);
  if (ec) {
    // A second error code keeps the rename's reason in `ec` for the message.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail("cannot replace " + path.string() + ": " + ec.message());
  }
  // Make the rename itself durable.
  if (path.has_parent_path()) {
    // Best effort: the new file is already in place, so a failure here does not change the result.
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return true;
}

ReadResult ReadSaveFile(const fs::path& path) {
  ReadResult r;
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A path whose status cannot be read is reported as absent, without an error text.
  if (ec || !fs::exists(st)) return r;
  r.exists = true;
  if (!fs::is_regular_file(st)) {
    r.error = "not a file";
    return r;
  }
  const size_t limit = nrbf::ReadLimits{}.maxInputBytes;
  auto size = fs::file_size(path, ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  if (size > limit) {
    r.error = "too large (" + std::to_string(size) + " bytes)";
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = std::string("cannot open: ") + std::strerror(errno);
    return r;
  }
  // Read at most one byte past the limit, whatever the size said.
  std::vector<uint8_t> bytes(size_t(size) + 1);
  // For a size of 100 the buffer holds 101 bytes; getting all 101 means the file grew after it was
  // measured.
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  // Reaching the end early sets eof and fail on a normal read, so only bad() signals a real error.
  if (in.bad()) {
    r.error = "read error";
    return r;
  }
  if (bytes.size() > size) {
    r.error = "the file changed while it was read";
    return r;
  }
  r.data = DeserializeGamePlayerData(bytes, &r.error);
  return r;
}

bool SavePlayer(const GamePlayer& player) {
  auto bytes = SerializeGamePlayerData(GamePlayerData(player));
  std::string error;
  if (!WriteFileAtomically(SavePath(), bytes, &error)) {
    debug::LogWarning("Could not save the profile: " + error);
    return false;
  }
  return true;
}

std::optional<GamePlayerData> LoadPlayer() {
  Context& ctx = Context::Current();
  fs::path path = SavePath();
  ReadResult r = ReadSaveFile(path);
  if (!r.exists) return std::nullopt;
  // The folder and the record's class are for whoever reads the whole log;
  // a player starting the game does not need them on the console.
  ctx.log.Debug(ctx.dataDir().string());
  if (!r.data) {
    fs::path bad = path;
    bad += kBadSuffix;
    std::error_code ec;
    // An earlier set-aside file is removed first, so only the latest unreadable save is kept.
    fs::remove_all(bad, ec);
    fs::rename(path, bad, ec);
    if (ec)
      ctx.log.Warning("Unreadable save file " + path.string() + " (" + r.error + "), could not keep it aside: " +
                      ec.message());
    else
      ctx.log.Warning("Unreadable save file (" + r.error + ") kept as " + bad.string());
    ctx.log.Debug("loaded saved data: ");
    return std::nullopt;
  }
  ctx.log.Debug(std::string("loaded saved data: ") + kGamePlayerDataClass);
  return r.data;
}

}  // namespace tp::SaveSystem
