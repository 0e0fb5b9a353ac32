/*
 * Turns a lobby's news into JSON and back, and tells which kinds count in its numbered stream.
 */
#include "internal/server/lobby/network_news.hpp"

#include <tuple>

#include "internal/json/decode.hpp"
#include "internal/json/encode.hpp"

namespace lobby_server {

// The one table of keys for both directions: renaming a key changes what is sent as well as what
// is understood.
static constexpr auto JsonFields(json::Type<News>) {
  return std::tuple{json::Field{"host", &News::host},   json::Field{"epoch", &News::epoch},
                    json::Field{"seq", &News::seq},     json::Field{"kind", &News::kind},
                    json::Field{"from", &News::from},   json::Field{"to", &News::to},
                    json::Field{"text", &News::text},   json::Field{"game", &News::game},
                    json::Field{"names", &News::names}, json::Field{"playing", &News::playing}};
}

std::string EncodeNews(const News& news) {
  std::string bytes;
  // Only texts and whole numbers: encoding cannot fail.
  (void)json::AppendEncoded(bytes, news);
  return bytes;
}

support::Result<News> DecodeNews(std::string_view bytes) {
  support::Result<News> result;
  result.error = json::Decode(bytes, result.value);
  return result;
}

// Names the exceptions, so a kind unknown here counts as sequenced and takes up a number.
bool Sequenced(std::string_view kind) {
  return kind != "beat" && kind != "want" && kind != "snapshot";
}

}  // namespace lobby_server
