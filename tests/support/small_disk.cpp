/*
 * Mounts a tmpfs of a chosen size on a directory it creates, and unmounts it on destruction only
 * if mount_it succeeded.
 */
#include "support/small_disk.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {

small_disk::small_disk(std::string directory) : directory_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
}

small_disk::~small_disk() {
  // MNT_DETACH unmounts lazily, so a file still open inside the mount does not make this fail.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

std::string small_disk::mount_it(const char* size) {
  if (geteuid() != 0) return "mounting a small file system needs root";
  const std::string options = std::string("size=") + size + ",mode=0755";
  if (mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("this machine refuses to mount a tmpfs (") + std::strerror(errno) + ")";
  mounted_ = true;
  return {};
}

}  // namespace testing_support
