#pragma once

#include <string>

namespace support {

// Both forms use the fewest decimal digits that read back as the same 32-bit value.

// The console form: plain notation for decimal exponents -4 to 5, else 1e+06 / 1.5e-05;
// NaN, +Inf, -Inf; negative zero as -0.
void AppendFloat32Print(std::string& out, float v);

// The JSON form: plain notation for 0 and for 1e-6 <= |v| < 1e21, else 1e-7 / 1e+21.
// Returns false, appending nothing, for NaN and the infinities, which JSON cannot carry.
bool AppendFloat32Json(std::string& out, float v);

}  // namespace support
