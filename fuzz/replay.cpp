// The replay program of a fuzz target in a build without libFuzzer: runs
// the target's entry once on each file it is given (every file of a
// folder, by name), so that ctest replays the inputs that once made the
// target fail. A target that finds a fault again aborts, as it does under
// libFuzzer; with no input at all the replay fails too, so a folder that
// lost its files is not read as a pass.
//
//   fuzz_replay_TARGET FILE|FOLDER ...
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The files named, a folder's files in the order of their names; false
// after a line when a name cannot be read.
bool CollectInputs(int argc, char** argv, std::vector<std::filesystem::path>* inputs) {
  namespace fs = std::filesystem;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const fs::path given = fs::absolute(argv[i], error);
    if (!error && fs::is_directory(given, error)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(given, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      inputs->insert(inputs->end(), files.begin(), files.end());
    } else if (!error && fs::is_regular_file(given, error)) {
      inputs->push_back(given);
    }
    if (error || !fs::exists(given)) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  if (!CollectInputs(argc, argv, &inputs)) return 2;
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no input to replay\n");
    return 2;
  }
  // Files an input's option string names land in the scratch directory,
  // which goes when the process ends, never where the replay was started.
  nnfuzz::Setup();
  if (::chdir(nnfuzz::ScratchDir().c_str()) != 0) {
    std::fprintf(stderr, "replay: cannot enter %s\n", nnfuzz::ScratchDir().c_str());
    return 2;
  }
  for (const std::filesystem::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in.is_open()) {
      std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
      return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("replay: %s (%zu bytes)\n", input.filename().c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replay: %zu inputs replayed\n", inputs.size());
  return 0;
}
