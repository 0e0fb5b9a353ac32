/*
 * Reads the mode of a socket path's folder and turns a failed stat or world-writability into an
 * error.
 */
#include "internal/server/link/link_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace server_link {

support::Error CheckLinkFolder(const std::string& socket_path) {
  std::string folder = std::filesystem::path(socket_path).parent_path().string();
  // A bare "link.sock" has no parent path, so the current folder is checked.
  if (folder.empty()) folder = ".";
  struct stat found {};
  if (::stat(folder.c_str(), &found) != 0) {
    return support::Error::New(folder + ": " + std::strerror(errno));
  }
  // The sticky bit exempts nothing: mode 1777 is refused too.
  if ((found.st_mode & S_IWOTH) != 0) {
    return support::Error::New(folder + ": the link's folder is writable by other accounts");
  }
  return {};
}

}  // namespace server_link
