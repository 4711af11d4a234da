// The reserved words that an exported name (a JSON member, a script
// identifier) must not be, in byte order for a binary search.
#include "session/lookup_tables.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr const char* kReservedWordList[] = {
    "Infinity", "NaN", "abstract", "arguments", "boolean", "break", "byte", "case", "catch",
    "char", "class", "const", "continue", "debugger", "default", "delete", "do", "double",
    "else", "enum", "eval", "export", "extends", "false", "final", "finally", "float", "for",
    "function", "goto", "if", "implements", "import", "in", "instanceof", "int", "interface",
    "let", "long", "native", "new", "null", "package", "private", "protected", "public",
    "return", "short", "static", "super", "switch", "synchronized", "this", "throw", "throws",
    "transient", "true", "try", "typeof", "var", "void", "volatile", "while", "with", "yield",
};
static_assert(std::size(kReservedWordList) == 65);

bool ByteLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

}  // namespace

int IsNameNotInList(const char* name) {
  if (name == nullptr) return 0;
  return std::binary_search(std::begin(kReservedWordList), std::end(kReservedWordList), name,
                            ByteLess)
             ? 0
             : 1;
}
