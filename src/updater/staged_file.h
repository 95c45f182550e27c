// A downloaded build on its way to its installed place.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "util/result.h"
#include "util/unique_fd.h"

namespace verdane::updater {

// A file being written; it is deleted when destroyed unless it was moved
// into place, so a failed update leaves nothing behind.
class StagedFile {
 public:
  // A new file in the folder of `target`, so that a rename replaces the target atomically.
  static Result<StagedFile> beside(const std::string& target);
  // A new file named `name` in a private temporary folder of its own.
  static Result<StagedFile> in_temporary_folder(const std::string& name);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::string& path() const { return path_; }

  Status write(std::string_view bytes);
  // Flushes the contents to the disk and closes the file.
  Status finish();
  // The first `count` bytes (fewer when the file is shorter).
  Result<std::string> head(std::size_t count) const;
  // Gives the file `mode`, renames it over `target` and syncs the folder; the
  // old target stays whole until the rename.
  Status replace(const std::string& target, mode_t mode);

 private:
  StagedFile(std::string path, UniqueFd fd, std::string owned_folder);

  std::string path_;
  UniqueFd fd_;
  std::string owned_folder_;  // removed with the file, when not empty
  bool placed_ = false;
};

}  // namespace verdane::updater
