/*
 * Builds error values around a shared immutable Info, so a copy equals its source while two New
 * calls with the same text differ.
 */
#include "internal/support/error.hpp"

#include <cstring>

namespace support {

Error Error::New(std::string text) {
  Error e;
  e.info_ = std::make_shared<const Info>(Info{std::move(text), 0});
  return e;
}

Error Error::FromErrno(int err) {
  Error e;
  e.info_ = std::make_shared<const Info>(Info{std::strerror(err), err});
  return e;
}

const std::string& Error::Text() const {
  static const std::string none;
  return info_ ? info_->text : none;
}

const Error& EndOfInput() {
  // Made once, so callers can compare against it by identity.
  static const Error eof = Error::New("EOF");
  return eof;
}

}  // namespace support
