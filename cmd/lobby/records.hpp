#pragma once

#include <string>

// What quarbel-lobby does with its database instead of serving, for its operator. Each
// returns the exit status: 0 done, 1 when the database cannot be used (said on standard error).

// Prints the `count` best rated names, as "!top" shows them.
int PrintTop(const std::string& database, int count);

// Frees `name` for any account; says whether it was owned.
int ReleaseName(const std::string& database, const std::string& name);
