#include "internal/network/secrets.hpp"

#include <crypt.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace network {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kPasswordLength = 32;
constexpr int kBcryptCost = 11;  // about 0.1 s a hash: cheap once, dear for a guesser

support::Error Fill(std::uint8_t* bytes, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::Error::FromErrno(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

support::Result<std::string> NewPassword() {
  std::string password;
  // Bytes past the largest multiple of the alphabet's size are drawn again, so every
  // character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
  while (password.size() < kPasswordLength) {
    std::array<std::uint8_t, 64> bytes{};
    if (const support::Error error = Fill(bytes.data(), bytes.size())) return {{}, error};
    for (const std::uint8_t b : bytes) {
      if (b < kLimit && password.size() < kPasswordLength) {
        password += kAlphabet[b % kAlphabet.size()];
      }
    }
  }
  return {std::move(password), {}};
}

support::Result<std::string> BcryptHash(std::string_view password) {
  const std::string text(password);
  char salt[CRYPT_GENSALT_OUTPUT_SIZE] = {};
  if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, salt, sizeof salt) == nullptr) {
    return {{}, support::Error::FromErrno(errno)};
  }
  crypt_data data{};
  const char* hash = crypt_r(text.c_str(), salt, &data);
  if (hash == nullptr || hash[0] == '*') return {{}, support::Error::New("bcrypt failed")};
  return {std::string(hash), {}};
}

}  // namespace network
