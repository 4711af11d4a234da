// rtedit's steps: each chunk method by name with the kinds of its
// arguments, the reading of a step "METHOD[:ARG[:ARG...]]" into a call
// (see tools/rtedit/rtedit.cpp for the rules), and the call itself. Shared
// by the rtedit tool and the fuzz target that drives the same steps.
#pragma once

#include "NurvoRTChunk.h"

#include "nnotes/nnotes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rtedit {

// A step's arguments as given: absent past the end.
struct Args {
  std::vector<std::string> values;
  const std::string* At(std::size_t i) const { return i < values.size() ? &values[i] : nullptr; }
};

// One argument kind of a method's signature. A path is a text that names
// a file, folder or database the method reads or writes (a source item's
// database, an imported or attached file, an export's target); it reads
// as a text, and a caller that must keep the method inside a folder of its
// own rewrites it before the call.
enum class Kind { kText, kLength, kNumber, kReal, kArray, kPath };

// Entries of an array handed to a method (the rest null).
constexpr std::size_t kArrayEntries = 20;

struct Call {
  Args args;
  std::vector<const char*> texts;  // by argument: null for a missing text
  std::vector<DWORD> numbers;
  std::vector<double> reals;
  std::vector<const char*> array;  // kArrayEntries entries
};

// What a method does with its read arguments: the line it prints (empty:
// none) and its failure status (0: none).
struct Outcome {
  std::string printed;
  STATUS failure = NOERROR;
};

using Runner = std::function<Outcome(NurvoRTChunk*, const Call&)>;

struct Method {
  const char* name;
  std::vector<Kind> kinds;
  Runner run;
};


// Every method a step may name.
const std::vector<Method>& Methods();
// The method of the name, in any case; null for none.
const Method* FindMethod(const std::string& name);

// The step's parts split at each colon not written "\\:".
std::vector<std::string> SplitStep(const std::string& step);

// The call of a method with the step's parts (the method's name first);
// false, with the reason in *error, when they do not read.
bool ReadCall(const Method& m, const std::vector<std::string>& parts, std::size_t stepNumber, Call* call,
              std::string* error);

struct Step {
  const Method* method = nullptr;  // null: a chunk step, "chunk:DEFINITION"
  std::vector<std::string> parts;
};

// Every step read before anything runs, so that input errors leave the
// note alone; false, with the reason in *error, at the first that does
// not read.
bool ReadSteps(const std::vector<std::string>& texts, std::vector<Step>* steps, std::string* error);

// A method step (one ReadSteps accepted) run on the chunk.
Outcome RunMethod(const Step& step, std::size_t stepNumber, NurvoRTChunk* chunk);

}  // namespace rtedit
