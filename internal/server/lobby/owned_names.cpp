#include "internal/server/lobby/owned_names.hpp"

#include "internal/server/lobby/name_key.hpp"
#include "internal/store/names.hpp"

namespace lobby_server {

support::Result<std::string> OwnedNameKey(std::string_view name) {
  support::Result<NameKey> key = KeyOf(name);
  if (key.error) return {{}, key.error};
  return {std::move(key.value.folded_skeleton), {}};
}

support::Result<bool> ReleaseName(store::Database& db, std::string_view name) {
  const support::Result<std::string> key = OwnedNameKey(name);
  if (key.error) return {false, key.error};
  return store::Release(db, key.value);
}

}  // namespace lobby_server
