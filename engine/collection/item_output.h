// Helpers the item's HTML and ePub outputs share (item_html.cpp).
#pragma once

#include "nnotes/global.h"

#include <string>

// The value of key in options; "" when absent (present tells which).
std::string ItemOutputOption(const std::string& options, const char* key, bool* present = nullptr);

// EvalHandle='s value as a note handle: a decimal number naming an open
// note. False otherwise (the caller refuses it: output would go to a note
// nobody opened).
bool ReadEvalHandle(const std::string& value, NOTEHANDLE* note);
