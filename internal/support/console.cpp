/*
 * Joins operands into one string under two spacing rules and passes bytes on to standard output.
 * Each operand appends its own text, so a whole line is ready before anything is written.
 */
#include "internal/support/console.hpp"

#include <unistd.h>

#include <charconv>

#include "internal/support/float_text.hpp"
#include "internal/support/io.hpp"

namespace support::console {

void Operand::AppendTo(std::string& out) const {
  switch (kind_) {
    case Kind::kText:
    case Kind::kError:
      out.append(text_);
      return;
    case Kind::kFloat:
      AppendFloat32Print(out, float_);
      return;
    case Kind::kInteger: {
      char buf[24];
      // The longest 64-bit value takes 20 characters with its sign, so 24 suffice. No terminator
      // is written, hence the append by range.
      const auto res = std::to_chars(buf, buf + sizeof buf, integer_);
      out.append(buf, res.ptr);
      return;
    }
  }
}

std::string SprintlnList(std::initializer_list<Operand> operands) {
  std::string out;
  bool first = true;
  for (const Operand& op : operands) {
    if (!first) out += ' ';
    first = false;
    op.AppendTo(out);
  }
  out += '\n';
  return out;
}

std::string SprintList(std::initializer_list<Operand> operands) {
  std::string out;
  const Operand* prev = nullptr;
  for (const Operand& op : operands) {
    // For 1, 2, "x", 3 the only space goes before the 2, giving "1 2x3".
    if (prev != nullptr && !prev->IsText() && !op.IsText()) out += ' ';
    op.AppendTo(out);
    prev = &op;
  }
  return out;
}

Error WriteStdout(std::string_view bytes) {
  return WriteFd(STDOUT_FILENO, bytes);
}

}  // namespace support::console
