#pragma once

#include <string>

#include "internal/support/error.hpp"

namespace network {

// How a connection logs in, from the file given as --network-creds: a NATS credentials file
// (a user JWT and its seed) is handed to the NATS library as it is; any other file holds the
// host's password (as `quarbel-network hub-config` writes it), the user being the host's name.
// The secret is read from the file, so it shows neither in `ps` nor in the log.
struct Credentials {
  std::string creds_file;  // a NATS credentials file, or empty
  std::string user;        // else user and password, or both empty
  std::string password;
};

support::Result<Credentials> ReadCredentials(const std::string& path, const std::string& user);

}  // namespace network
