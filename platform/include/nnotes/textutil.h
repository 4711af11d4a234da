// Small text helpers shared by the platform stand-in's modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nn {
// Copies text into a buffer of capacity bytes (including the terminating
// zero), cutting on a UTF-8 character boundary. Returns the bytes copied.
std::size_t CopyBounded(char* buffer, std::size_t capacity, std::string_view text);

// ASCII case-insensitive comparison (notes.ini keys, item names).
bool EqualsNoCase(std::string_view a, std::string_view b);

// Turns '\' into '/' in a path that came from outside.
std::string NormalizePath(std::string_view path);
} // namespace nn
