#pragma once

#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace network {

// A new password from the kernel's random source: 32 letters and digits (about 190 bits), fit
// for a URL and a configuration file as they are.
support::Result<std::string> NewPassword();

// The bcrypt hash of `password` (libcrypt, "$2b$", cost 11), as nats-server checks a
// password against it; the configuration then holds no password in the clear.
support::Result<std::string> BcryptHash(std::string_view password);

}  // namespace network
