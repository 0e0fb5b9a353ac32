/*
 * Holds the encoder's two plain functions: string lists, where an empty one gives `[]`, and the
 * error AppendEncoded returns.
 */
#include "internal/json/encode.hpp"

namespace json {

bool EncodeValue(std::string& out, const std::vector<std::string>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ',';
    AppendString(out, v[i]);
  }
  out += ']';
  return true;
}

support::Error UnsupportedValue() {
  return support::Error::New("json: unsupported value: a float that is NaN or infinite");
}

}  // namespace json
