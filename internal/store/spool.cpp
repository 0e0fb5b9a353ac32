#include "internal/store/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <tuple>

#include "internal/json/decode.hpp"
#include "internal/json/encode.hpp"
#include "internal/support/io.hpp"
#include "internal/support/unique_fd.hpp"

namespace store {
namespace {

// A record's spooled form: the codec's kinds only.
struct SpooledSeat {
  std::string name;
  std::int64_t score = 0;
  std::int64_t owner = -1;  // none
  std::int64_t house = 0;
};

struct SpooledMatch {
  std::string game_id;
  SpooledSeat player1;
  SpooledSeat player2;
  std::int64_t started_ms = 0;
  std::int64_t ended_ms = 0;
  std::int64_t winner = 0;  // none
  std::string ending;
  std::int64_t ticks = 0;
};

[[maybe_unused]] constexpr auto JsonFields(json::Type<SpooledSeat>) {
  return std::tuple{
      json::Field{"name", &SpooledSeat::name}, json::Field{"score", &SpooledSeat::score},
      json::Field{"owner", &SpooledSeat::owner}, json::Field{"house", &SpooledSeat::house}};
}

[[maybe_unused]] constexpr auto JsonFields(json::Type<SpooledMatch>) {
  return std::tuple{json::Field{"game_id", &SpooledMatch::game_id},
                    json::Field{"player1", &SpooledMatch::player1},
                    json::Field{"player2", &SpooledMatch::player2},
                    json::Field{"started_ms", &SpooledMatch::started_ms},
                    json::Field{"ended_ms", &SpooledMatch::ended_ms},
                    json::Field{"winner", &SpooledMatch::winner},
                    json::Field{"ending", &SpooledMatch::ending},
                    json::Field{"ticks", &SpooledMatch::ticks}};
}

// An owner of 1000 is written as 1000 and no owner as -1, which leaves 0 usable as an owner; the
// flag becomes 1 or 0.
SpooledSeat SeatOf(const MatchSeat& seat) {
  return {seat.name, seat.score, seat.owner ? std::int64_t{*seat.owner} : -1, seat.house ? 1 : 0};
}

MatchSeat SeatFrom(const SpooledSeat& seat) {
  MatchSeat out{seat.name, static_cast<int>(seat.score), std::nullopt, seat.house != 0};
  // The range is checked before the cast, which would otherwise wrap: -1 would become 4294967295
  // and 4294967296 would become 0. Both leave the seat without an owner instead.
  if (seat.owner >= 0 && seat.owner <= UINT32_MAX)
    out.owner = static_cast<std::uint32_t>(seat.owner);
  return out;
}

}  // namespace

std::string SpoolPath(const std::string& database_path) {
  return database_path + ".spool";
}

std::string SpoolLine(const MatchRecord& match) {
  const SpooledMatch spooled{match.game_id,
                             SeatOf(match.player1),
                             SeatOf(match.player2),
                             match.started_ms,
                             match.ended_ms,
                             match.winner.value_or(0),
                             std::string(EndingName(match.ending)),
                             match.ticks};
  return json::Encode(spooled).value;
}

support::Result<MatchRecord> FromSpoolLine(std::string_view line) {
  SpooledMatch spooled;
  if (support::Error error = json::Decode(line, spooled)) return {{}, error};
  MatchRecord match;
  match.game_id = spooled.game_id;
  match.player1 = SeatFrom(spooled.player1);
  match.player2 = SeatFrom(spooled.player2);
  match.started_ms = spooled.started_ms;
  match.ended_ms = spooled.ended_ms;
  // A 0, or any number that is not a side, leaves `winner` empty, matching the `value_or(0)` of
  // `SpoolLine`.
  if (spooled.winner == 1 || spooled.winner == 2) match.winner = static_cast<int>(spooled.winner);
  // `match::` finds the namespace despite the local variable `match`, since lookup before `::`
  // ignores variables. An unknown name fails the whole line, as there is no ending to fall back
  // on.
  const std::optional<Ending> ending = match::EndingFromName(spooled.ending);
  if (!ending) return {{}, support::Error::New("no such ending: " + spooled.ending)};
  match.ending = *ending;
  match.ticks = spooled.ticks;
  return {std::move(match), {}};
}

support::Error AppendToSpool(const std::string& database_path,
                             const std::vector<std::string>& lines) {
  const support::UniqueFd fd(
      ::open(SpoolPath(database_path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return support::Error::FromErrno(errno);
  // The lines are joined first and handed over in one call; with `O_APPEND` they land after
  // whatever earlier calls left in the file.
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  return support::WriteFd(fd.get(), bytes);
}

std::vector<MatchRecord> TakeSpool(const std::string& database_path, std::size_t& skipped) {
  skipped = 0;
  std::vector<MatchRecord> records;
  const std::string path = SpoolPath(database_path);
  const support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return records;
  // The loop below ends only on an error from `ReadFd`, so the end of the file has to arrive as
  // one too.
  std::string bytes;
  char buffer[4096];
  // To its end; a read that fails leaves what came before it.
  for (support::Result<std::size_t> n; !(n = support::ReadFd(fd.get(), buffer)).error;) {
    bytes.append(buffer, n.value);
  }
  ::unlink(path.c_str());
  // For "ab\ncd", the first pass takes 0 to 2 and moves to 3; the second finds no line feed, takes
  // 3 to 5 and moves to 6, which ends the loop. A last line without a line feed is thus still
  // tried.
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    support::Result<MatchRecord> record =
        FromSpoolLine(std::string_view(bytes).substr(at, end - at));
    if (record.error) {
      ++skipped;
    } else {
      records.push_back(std::move(record.value));
    }
    at = end + 1;
  }
  return records;
}

}  // namespace store
