#pragma once

#include <memory>
#include <string>

namespace support {

// An error value. Two values are equal only when they come from the same New/FromErrno call,
// so a well-known error (the end of input) can be recognised by identity. A dropped Error is a
// bug, unless BestEffort says that it is meant.
class [[nodiscard]] Error {
 public:
  Error() = default;

  static Error New(std::string text);
  static Error FromErrno(int err);

  explicit operator bool() const { return info_ != nullptr; }
  const std::string& Text() const;
  int Errno() const { return info_ ? info_->err : 0; }

  friend bool operator==(const Error& a, const Error& b) { return a.info_ == b.info_; }

 private:
  struct Info {
    std::string text;
    int err = 0;
  };
  std::shared_ptr<const Info> info_;
};

// The error a read reports at the end of its input; its text is "EOF".
const Error& EndOfInput();

template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error error;
};

// Marks a call whose failure is meant to be ignored: a write to a terminal or a peer that
// may be gone already, where nobody is left to tell and nothing else would go differently.
inline void BestEffort(const Error&) {}

}  // namespace support
