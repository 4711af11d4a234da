// mbox quoting (the "mboxrd" form): in an mbox file a line that starts with
// "From " begins a new message, so every line of a message that matches
// ">*From " (any number of '>' and then "From ") gets one more '>'; readers
// take one away again. The quoter keeps its state between writes, so a text
// split anywhere comes out as one write of it does.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

class MboxQuoter {
 public:
  // The quoted form of text, given what came before it.
  std::string Put(std::string_view text);
  // What is held back at the end of the input (an unfinished line start).
  std::string Finish();

 private:
  bool atLineStart_ = true;
  std::size_t quotes_ = 0;    // '>' held back at the start of the line
  std::size_t matched_ = 0;   // characters of "From " held back after them
};

// A stream that quotes what is written to it and passes it on to target
// (glibc fopencookie). Closing it writes what is held back and flushes
// target, which stays open. Null when the stream cannot be made.
FILE* OpenMboxStream(FILE* target);
