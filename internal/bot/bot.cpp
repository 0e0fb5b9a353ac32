#include "internal/bot/bot.hpp"

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "internal/bot/game_play.hpp"
#include "internal/bot/lobby_reaction.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/program/log.hpp"
#include "internal/support/channel.hpp"
#include "internal/support/doorbell.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace bot {
namespace {

// Pause before dialling the lobby again after it was lost or refused the bot.
constexpr std::chrono::milliseconds kRedialPause{2000};
// Bytes of one read; the lobby's messages are far smaller.
constexpr std::size_t kReadBytes = 4096;
// News of the games waiting for the lobby's side; each game tells two at most, and the lobby's
// side takes them as soon as the bell rings.
constexpr std::size_t kNewsCapacity = 64;

// What a game's thread tells the lobby's side.
struct GameNews {
  enum class Kind { kPaired, kOver };
  std::uint64_t game;
  Kind kind;
};

std::string NameMessage(const BotOptions& options) {
  return lobby::Marshal(lobby::NameData{options.name}, lobby::Name).value;
}

// Keeps the bot in the lobby and plays each game it is started into on a thread of its own,
// as many at once as the lobby starts; it takes a new invitation only while fewer than
// `max_games` of its games are under way. A game waiting for its opponent does not count:
// one that never comes costs a thread until the game server's pairing timeout, not a place
// an honest player could have had.
class Bot {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Bot(const BotOptions& options) : options_(options) {}

  [[noreturn]] void Run() {
    for (;;) {
      if (!lobby_) {
        // Games go on meanwhile; their news is taken while the bot waits to dial again.
        if (const auto now = Clock::now(); now < redial_at_) {
          WaitForNews(std::chrono::ceil<std::chrono::milliseconds>(redial_at_ - now));
        } else if (!JoinLobby()) {
          redial_at_ = now + kRedialPause;
        }
        continue;
      }
      std::array<pollfd, 2> fds{{{lobby_->fd.get(), POLLIN, 0}, {bell_.fd(), POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[1].revents != 0) TakeNews();
      if (fds[0].revents != 0 && lobby_) ReadLobby();  // news may have lost it
    }
  }

 private:
  // Dials the lobby and sends the bot's name; false when the lobby cannot be reached.
  bool JoinLobby() {
    auto conn = support::tcp::Dial(options_.lobby.Text());
    if (conn.error) {
      program::LogWarn("cannot reach the lobby", {{"error", conn.error.Text()}});
      return false;
    }
    if (support::SendAll(conn.value.get(), NameMessage(options_))) return false;
    program::LogInfo("joined the lobby",
                     {{"address", options_.lobby.Text()}, {"name", options_.name}});
    // Kept through the games, as a person's client keeps it, so that the bot never looks gone.
    lobby_.emplace(std::move(conn.value));
    return true;
  }

  void LoseLobby(const support::Error& error) {
    program::LogWarn("lost the lobby", {{"error", error.Text()}});
    lobby_.reset();
    redial_at_ = Clock::now() + kRedialPause;
  }

  void ReadLobby() {
    std::array<char, kReadBytes> buffer;
    const auto n = support::ReadFd(lobby_->fd.get(), buffer);
    if (n.error) return LoseLobby(n.error);
    support::Error failed;
    lobby_->framer.Push(std::string_view(buffer.data(), n.value), [&](std::string_view message) {
      if (failed) return;
      LobbyReaction reaction = ReactToLobby(message, options_.name,
                                            static_cast<int>(paired_.size()) < options_.max_games);
      if (reaction.note) program::Log(*reaction.note);
      if (!reaction.reply.empty()) failed = support::SendAll(lobby_->fd.get(), reaction.reply);
      if (failed || reaction.game_id.empty() || Start(reaction.game_id) || !games_.empty()) return;
      // The one game it had could not be played: the lobby hears it is over.
      failed = support::SendAll(lobby_->fd.get(), NameMessage(options_));
    });
    if (failed) LoseLobby(failed);
  }

  // False when the game could not be given a thread.
  bool Start(const std::string& game_id) {
    const std::uint64_t game = next_game_++;
    try {
      games_.emplace(game, std::thread([this, game, game_id] {
                       PlayGame(options_.game, options_.name, options_.skill, game_id,
                                [this, game] {
                                  Tell({game, GameNews::Kind::kPaired});
                                });
                       Tell({game, GameNews::Kind::kOver});
                     }));
      return true;
    } catch (const std::system_error& error) {
      // Out of threads: this one game is given up, and the bot plays on with the others.
      program::LogWarn("cannot play the game", {{"game", game_id}, {"error", error.what()}});
      return false;
    }
  }

  // From a game's thread.
  void Tell(GameNews news) {
    news_.Send(news);
    bell_.Ring();
  }

  void WaitForNews(std::chrono::milliseconds timeout) {
    pollfd bell{bell_.fd(), POLLIN, 0};
    if (::poll(&bell, 1, static_cast<int>(timeout.count())) > 0) TakeNews();
  }

  void TakeNews() {
    bell_.Answer();
    while (const std::optional<GameNews> news = news_.TryTake()) {
      const auto game = games_.find(news->game);
      if (news->kind == GameNews::Kind::kPaired) {
        paired_.insert(news->game);
        program::LogInfo("under way", {{"games", paired_.size()}});
        continue;
      }
      game->second.join();  // its last act was to tell this
      games_.erase(game);
      if (paired_.erase(news->game) != 0) {
        program::LogInfo("under way", {{"games", paired_.size()}});
      }
      // Its name again tells the lobby that the bot's games are over: a lobby that lets it
      // play one game at a time may invite it again.
      if (games_.empty() && lobby_) {
        if (const support::Error error =
                support::SendAll(lobby_->fd.get(), NameMessage(options_))) {
          LoseLobby(error);
        }
      }
    }
  }

  const BotOptions options_;
  // The connection to the lobby, while there is one, and what it left unfinished.
  struct Lobby {
    explicit Lobby(support::UniqueFd conn) : fd(std::move(conn)) {}
    support::UniqueFd fd;
    json::StreamFramer framer = lobby::MessageFramer();
  };

  std::optional<Lobby> lobby_;
  support::Channel<GameNews> news_{kNewsCapacity};
  support::Doorbell bell_;
  Clock::time_point redial_at_{};
  std::map<std::uint64_t, std::thread> games_;  // by the bot's own count of games
  std::set<std::uint64_t> paired_;              // the games under way: their opponent came
  std::uint64_t next_game_ = 1;
};

}  // namespace

void RunBot(const BotOptions& options) {
  Bot bot(options);
  bot.Run();
}

}  // namespace bot
