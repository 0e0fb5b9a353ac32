#include "internal/json/scanner.hpp"

namespace json {

void Scanner::Reset() {
  state_ = State::kBeforeValue;
}

Scanner::Step Scanner::Scan(std::string_view bytes) {
  return {Status::kMalformed, bytes.size()};
}

Scanner::Status Scanner::EndOfRead() const {
  return Status::kNeedMore;
}

}  // namespace json
