/*
 * Keeps passwords and configurations on disk. HostPassword hands an existing file to ReadPassword,
 * or makes a password and stores it through WritePrivateFile before returning it. WritePrivateFile
 * fills a file beside the target and renames it into place only after each earlier step has
 * succeeded, so a failure before that leaves the old target as it was.
 */
#include "cmd/network/config_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/network/credentials.hpp"
#include "internal/network/secrets.hpp"
#include "internal/support/io.hpp"
#include "internal/support/unique_fd.hpp"

support::Error WritePrivateFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  support::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return support::Error::FromErrno(errno);
  // An older file of that name may have had a wider mode.
  if (::fchmod(fd.get(), 0600) != 0) return support::Error::FromErrno(errno);
  if (support::Error error = support::WriteFd(fd.get(), text)) return error;
  // Synced before the rename, so that after a crash the final name does not stand for text that
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return support::Error::FromErrno(errno);
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return support::Error::FromErrno(errno);
  return {};
}

support::Result<std::string> ReadPassword(const std::string& path) {
  support::Result<network::Credentials> read = network::ReadCredentials(path, "");
  if (read.error) return {{}, read.error};
  if (read.value.password.empty()) return {{}, support::Error::New("the file holds no password")};
  return {std::move(read.value.password), {}};
}

support::Result<std::string> HostPassword(const std::string& path) {
  // A file that exists but cannot be read, or holds no password, is an error and is not replaced
  // by a new password.
  if (::access(path.c_str(), F_OK) == 0) return ReadPassword(path);
  support::Result<std::string> made = network::NewPassword();
  if (made.error) return made;
  if (const support::Error error = WritePrivateFile(path, made.value + "\n")) return {{}, error};
  return made;
}
