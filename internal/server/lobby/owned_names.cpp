/*
 * Translates a name into the keys the database stores, and releases a name by handing all of those
 * keys to the store.
 */
#include "internal/server/lobby/owned_names.hpp"

#include "internal/server/lobby/name_key.hpp"
#include "internal/store/names.hpp"

namespace lobby_server {

support::Result<std::vector<std::string>> OwnedNameKeys(std::string_view name) {
  support::Result<NameKey> key = KeyOf(name);
  if (key.error) return {{}, key.error};
  std::vector<std::string> keys{std::move(key.value.skeleton)};
  // Compares with keys.front() because the skeleton has been moved out of key; "ann" gives one
  // key, "Ann" two.
  if (key.value.folded_skeleton != keys.front())
    keys.push_back(std::move(key.value.folded_skeleton));
  return {std::move(keys), {}};
}

support::Result<bool> ReleaseName(store::Database& db, std::string_view name) {
  const support::Result<std::vector<std::string>> keys = OwnedNameKeys(name);
  if (keys.error) return {false, keys.error};
  return store::Release(db, keys.value);
}

}  // namespace lobby_server
