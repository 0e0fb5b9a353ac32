#pragma once

#include <string>

// What quarbel-lobby does with its database instead of serving, for its operator. Each
// returns the exit status: 0 done, 1 when the database cannot be used (said on standard error).

// Prints the `count` best rated names, as "!top" shows them: on the network of `host`, when
// it is not empty, with every name in the network's form.
int PrintTop(const std::string& database, int count, const std::string& host);

// Frees `name` for any account; says whether it was owned.
int ReleaseName(const std::string& database, const std::string& name);
