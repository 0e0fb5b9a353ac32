/*
 * Answers questions about records in two steps. Ask submits a job that reads the database and
 * words the answer on the database's thread; the reply it returns then runs on the lobby's thread,
 * where the lines become chat messages and go to answer_. Failures take the same path with a fixed
 * line, except for welcomes.
 */
#include "internal/server/lobby/standings.hpp"

#include <utility>

#include "internal/lobby/lobby_messages.hpp"
#include "internal/server/lobby/name_rules.hpp"
#include "internal/server/lobby/standing_text.hpp"
#include "internal/store/history.hpp"

namespace lobby_server {
namespace {

constexpr const char* kUnreadable = "The records cannot be read now, please try again later";

}  // namespace

Standings::Messages LobbyLines(const std::vector<std::string>& lines) {
  Standings::Messages messages;
  for (const std::string& line : lines) {
    support::Result<std::string> bytes =
        lobby::Marshal(lobby::ChatData{std::string(kLobbyName), line}, lobby::Chat);
    // A line names at most a few players of at most 32 bytes each: far below the limit.
    if (bytes.error || bytes.value.size() > kMaxOutgoingBytes) continue;
    // Shared and constant, so the same bytes can be queued for a client without another copy.
    messages.push_back(std::make_shared<const std::string>(std::move(bytes.value)));
  }
  return messages;
}

Standings::Standings(server_database::IoWorker& database, Answer answer)
    : database_(database), answer_(std::move(answer)) {}

void Standings::Ask(const RecordQuery& query) {
  const ConnId to = query.to;
  // Wraps finished lines in a callable that sends them later. It keeps a pointer to this object,
  // which must therefore outlive the jobs it has submitted.
  auto reply = [this, to](std::vector<std::string> lines) -> store::Reply {
    return [this, to, lines = std::move(lines)] { answer_(to, LobbyLines(lines)); };
  };
  store::Job job;
  // The query and host_ are copied into the job, since the caller's query may be gone and host_
  // may change while the job waits.
  job.run = [query, reply, host = host_](store::Database& db) -> support::Result<store::Reply> {
    if (query.kind == RecordQuery::Kind::kTop) {
      support::Result<std::vector<store::Standing>> top = store::Top(db, kTopCount);
      if (top.error) return {{}, top.error};
      return {reply(TopLines(top.value, host)), {}};
    }
    support::Result<store::Standing> standing = store::StandingOf(db, query.name);
    // An error sends no text from here; the job's on_failure decides what the player sees.
    if (standing.error) return {{}, standing.error};
    return {reply({query.kind == RecordQuery::Kind::kWelcome ? WelcomeText(standing.value)
                                                             : RecordText(standing.value, host)}),
            {}};
  };
  // A welcome that cannot be read is left out; a question asked is answered.
  if (query.kind != RecordQuery::Kind::kWelcome) job.on_failure = reply({kUnreadable});
  database_.Submit(std::move(job));
}

}  // namespace lobby_server
