#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace lobby_server {

// One message of a lobby to the other lobbies of its network, on its host's subject
// ("quarbel.<host>.lobby") as JSON. A lobby's news forms one stream per run of it (its epoch),
// numbered from 1, so a receiver applies each once and in order, and asks again for what it
// missed; beats, snapshots and wants stand outside the count.
//
//   {"host":"tilde","epoch":"9f2c...","seq":7,"kind":"chat","from":"ann","to":"",
//    "text":"hello","game":"","names":[],"playing":[]}
//
// Kinds, with what they use:
//   joined, left, playing, back   from: a player of the host
//   chat                          from, text
//   invite, decline               from: the host's player; to: "name@host" of the other
//   answer                        from: the invited player here; to: the inviter,
//                                 "name@host"; text: empty when delivered, else the refusal
//   accepted                      from: the host's player, who accepted the invitation of
//                                 to ("name@host"); game: its id; text: "owned" when
//                                 from's name is owned by an account of the host
//   started                       from: the inviter, the host's player; to: the accepter;
//                                 game: the accepted game, which the inviter's host runs
//   voided                        from: the host's player; to: the other; game: the
//                                 accepted game, off; text: why, as `to` reads it (empty:
//                                 the accepter is told nothing, as at its own lobby)
//   ended                         from: the inviter; to: the accepter; game: the match, over
//                                 on the inviter's host; text: its result line, as the
//                                 accepter's lobby shows it
//   beat                          seq: the last one sent, so a receiver sees what it missed
//   want                          to: the host asked; seq: the first one wanted, 0 for a
//                                 snapshot
//   snapshot                      seq: the last one it holds; names: every player of the
//                                 host; playing: those in a game
struct News {
  std::string host;
  std::string epoch;
  std::int64_t seq = 0;
  std::string kind;
  std::string from;
  std::string to;
  std::string text;
  std::string game;
  std::vector<std::string> names;
  std::vector<std::string> playing;
};

std::string EncodeNews(const News& news);
support::Result<News> DecodeNews(std::string_view bytes);

// Sequenced kinds, which count in the stream.
bool Sequenced(std::string_view kind);

}  // namespace lobby_server
