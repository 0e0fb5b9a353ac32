#pragma once

#include <string>

#include "internal/support/error.hpp"

namespace server_link {

// Whether the folder that holds the link's socket keeps other accounts out: one they may write
// to lets them put a socket of their own in its place before either server is there, so a
// server refuses to start on it. The error says why ("/tmp: the link's folder is writable by
// other accounts").
support::Error CheckLinkFolder(const std::string& socket_path);

}  // namespace server_link
