// Stores of numbers into a record in host form (natural byte order), for the
// record builders that fill fixed offsets of a block they allocated.
#pragma once

#include "nnotes/global.h"

#include <cstring>

namespace hostbytes {

inline void Put16(BYTE* p, WORD v) { std::memcpy(p, &v, sizeof v); }
inline void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof v); }
inline void PutDouble(BYTE* p, double v) { std::memcpy(p, &v, sizeof v); }

}  // namespace hostbytes
