#pragma once

#include <string>

namespace game_server {

// 16 lower-case hex digits for each of `words` random 64-bit words: ids that a host makes for
// its results and relayed connections, unique by chance, not secret.
std::string RandomHex(int words);

}  // namespace game_server
