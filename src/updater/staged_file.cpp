/*
 * Holds a file that is written, synced, closed and then renamed over its target, in that order:
 * beside or in_temporary_folder create it, write adds bytes, finish flushes and closes, head
 * rereads the start, and replace moves it into place. Until replace succeeds the destructor
 * removes the file and any folder it created.
 */
#include "updater/staged_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "util/gobject_ptr.h"

namespace verdane::updater {
namespace {

Error system_error(const std::string& what, const std::string& path) {
  return Error{what + " " + path + " : " + std::strerror(errno)};
}

std::string folder_of(const std::string& path) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  return folder.get();
}

}  // namespace

StagedFile::StagedFile(std::string path, UniqueFd fd, std::string owned_folder)
    : path_(std::move(path)), fd_(std::move(fd)), owned_folder_(std::move(owned_folder)) {}

// The moved-from object is marked placed, so its destructor leaves alone the file now owned by the
// new object.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      owned_folder_(std::move(other.owned_folder_)),
      placed_(std::exchange(other.placed_, true)) {}

// Only an unplaced file is deleted; the fd is released first and the owned folder is removed after
// the file, while it can still be empty.
StagedFile::~StagedFile() {
  if (placed_) return;
  fd_.reset();
  ::unlink(path_.c_str());
  if (!owned_folder_.empty()) ::rmdir(owned_folder_.c_str());
}

Result<StagedFile> StagedFile::beside(const std::string& target) {
  GCharPtr name(g_path_get_basename(target.c_str()));
  // A hidden name in the target's folder: "/opt/v/app" becomes "/opt/v/.app.update-XXXXXX",
  // keeping the rename within one filesystem.
  std::string path = folder_of(target) + "/." + name.get() + ".update-XXXXXX";
  // g_mkstemp_full fills the X's in `path` in place, so path_ holds the real name.
  UniqueFd fd(g_mkstemp_full(path.data(), O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid()) return system_error("impossible de créer le fichier de mise à jour à côté de", target);
  return StagedFile(std::move(path), std::move(fd), "");
}

Result<StagedFile> StagedFile::in_temporary_folder(const std::string& name) {
  GErrorSlot error;
  // GLib creates this folder in the system temporary folder with mode 0700.
  GCharPtr folder(g_dir_make_tmp("verdane-update-XXXXXX", error.out()));
  if (!folder)
    return Error{std::string("impossible de créer un dossier temporaire pour la mise à jour : ") + error.message()};
  std::string path = std::string(folder.get()) + "/" + name;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    Error failure = system_error("impossible de créer", path);
    ::rmdir(folder.get());
    return failure;
  }
  return StagedFile(std::move(path), std::move(fd), folder.get());
}

Status StagedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("impossible d'écrire", path_);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

Status StagedFile::finish() {
  if (::fsync(fd_.get()) != 0) return system_error("impossible de vider", path_);
  if (fd_.reset() != 0) return system_error("impossible de fermer", path_);
  return ok_status();
}

Result<std::string> StagedFile::head(std::size_t count) const {
  // Reopens by path, so it still works after finish has closed fd_.
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return system_error("impossible de lire", path_);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("impossible de lire", path_);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Status StagedFile::replace(const std::string& target, mode_t mode) {
  // The mode is set before the rename, so the target never appears with the staging mode of 0600.
  if (::chmod(path_.c_str(), mode) != 0) return system_error("impossible de rendre exécutable", path_);
  if (::rename(path_.c_str(), target.c_str()) != 0) return system_error("impossible de remplacer", target);
  // Set right after the rename: the file now lives at `target`, and a later folder sync failure
  // must not make the destructor unlink anything.
  placed_ = true;
  // The rename itself reaches the disk only with its folder.
  const std::string folder = folder_of(target);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) return system_error("impossible de vider le dossier", folder);
  return ok_status();
}

}  // namespace verdane::updater
