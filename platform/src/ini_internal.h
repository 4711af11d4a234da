// Internal to the platform: what other services need to know of notes.ini.
#pragma once

#include <cstdint>

namespace nn {
// Counts this process's changes of notes.ini: its path set (SetIniPath) and
// its settings written (OSSetEnvironmentVariable). Never goes back.
std::uint64_t IniChanges();
} // namespace nn
