// Directory options as URL prefixes.
#pragma once

#include "nnotes/global.h"

// Rewrites a directory text in place as a URL prefix: a text with a drive
// letter (second character ':') gets "file:///" in front, one trailing
// backslash or slash is removed and every backslash becomes a slash. An
// empty text stays empty. text holds capacity bytes; a prefixed text that
// does not fit is cut at capacity - 1 (and logged).
void PathToFileURL(char* text, DWORD capacity);
