/*
 * Makes a uniquely named folder and deletes it with the object.
 */
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace e2e {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarbel-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken away the owner's access, which removal needs.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace e2e
