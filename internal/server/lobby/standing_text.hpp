#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/server/link/messages.hpp"
#include "internal/store/history.hpp"

namespace lobby_server {

// What the lobby says about matches and records, as its own chat lines.

// A match's result for everyone: "ann beat bot 5-3 (ann 1516 +16, bot 1484 -16)"; the
// winner's score first. A match that did not end on points says how: ", bot conceded" or
// ", bot left" after the score. An unrated match ends "(unrated)". Empty for a match that
// nobody won (not played, or cut short by the server): there is nothing to tell.
std::string ResultText(const match::MatchResult& result);

// To one who joins: "Welcome back ann: 12 wins, 9 losses, rating 1532, rank 3 of 40";
// "Welcome back ann: 2 wins, 1 loss, unrated" for a name that only played as a guest;
// "Welcome ann: no matches yet" for a new name.
std::string WelcomeText(const store::Standing& standing);

// A player's own record, for "!me": the welcome's words without the greeting,
// "ann: 12 wins, 9 losses, rating 1532, rank 3 of 40".
//
// On a network, where every host holds the same records, a name is shown in the network's
// one form, "ann@alpha", its own host's players too, so that every host tells the same text;
// `host` is this host's name then, and empty off a network.
std::string RecordText(const store::Standing& standing, std::string_view host = {});

// The best rated names, for "!top" and --top: a heading, "Top 2 of 40:", then a line each,
// "1. ann 1532, 12 wins, 9 losses"; or "No rated players yet" alone. Names as RecordText's.
std::vector<std::string> TopLines(const std::vector<store::Standing>& top,
                                  std::string_view host = {});

}  // namespace lobby_server
