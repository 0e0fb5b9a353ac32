#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace support::console {

// One operand of a printed line: a text, a number or an error (printed as its text).
class Operand {
 public:
  Operand(std::string_view text) : kind_(Kind::kText), text_(text) {}
  Operand(const std::string& text) : kind_(Kind::kText), text_(text) {}
  Operand(const char* text) : kind_(Kind::kText), text_(text) {}
  Operand(float v) : kind_(Kind::kFloat), float_(v) {}
  template <std::integral I>
  Operand(I v) : kind_(Kind::kInteger), integer_(static_cast<std::int64_t>(v)) {}
  Operand(const Error& e) : kind_(Kind::kError), text_(e.Text()) {}

  bool IsText() const { return kind_ == Kind::kText; }
  void AppendTo(std::string& out) const;

 private:
  enum class Kind { kText, kFloat, kInteger, kError };
  Kind kind_;
  std::string_view text_;
  float float_ = 0;
  std::int64_t integer_ = 0;
};

// Operands with a single space between each two, then a line feed.
std::string SprintlnList(std::initializer_list<Operand> operands);
// Operands with a space only between two operands of which neither is text.
std::string SprintList(std::initializer_list<Operand> operands);

template <class... A>
std::string Sprintln(const A&... a) {
  return SprintlnList({Operand(a)...});
}
template <class... A>
std::string Sprint(const A&... a) {
  return SprintList({Operand(a)...});
}

// Writes the bytes to standard output with one write; errors are returned, never signalled.
Error WriteStdout(std::string_view bytes);

// A printed line: one write, so lines from several tasks never mix. A line the terminal does
// not take is let go: the terminal is where it would be told.
template <class... A>
void Println(const A&... a) {
  BestEffort(WriteStdout(Sprintln(a...)));
}
template <class... A>
void Print(const A&... a) {
  BestEffort(WriteStdout(Sprint(a...)));
}

}  // namespace support::console
