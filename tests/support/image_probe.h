// Test kit: images checked by an independent decoder (Pillow, run by the
// system's python3 in a child process).
#pragma once

#include <string>
#include <vector>

namespace nntest {

// True when python3 with Pillow can be run; tests skip otherwise.
bool HavePillow();

// Runs the probe in workDir with one of these argument lists and returns
// what it prints (empty, with a test failure, when it cannot run):
//   {"size", FILE}                 "FORMAT W H\n"
//   {"same", A, B}                 "FORMAT W H\nsame\n" or "...differ\n" (RGB pixels of A and B)
//   {"colours", FILE[, HEX]}       "FORMAT W H\nok|foreign\nN\n": whether every pixel is one
//                                  of the colours HEX lists (6 digits each; none: any),
//                                  and how many distinct colours there are
std::string PillowProbe(const std::vector<std::string>& args, const std::string& workDir);

}  // namespace nntest
