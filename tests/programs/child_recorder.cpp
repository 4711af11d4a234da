// A stand-in child for the add-in's supervision tests: writes the arguments
// it was started with, one per line, to $NN_CHILD_RECORD/<pid>.args (whole:
// a temporary file, then a rename), then ends as $NN_CHILD_EXIT says:
//   a number   exit with that code at once
//   "hold"     sleep until killed, at most 60 s, so a failed test leaves
//              nothing running for long
// Without NN_CHILD_EXIT it exits 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* dir = std::getenv("NN_CHILD_RECORD"); dir != nullptr && *dir != '\0') {
    const std::string path = std::string(dir) + "/" + std::to_string(::getpid()) + ".args";
    const std::string tmp = path + ".tmp";
    if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fclose(f);
      std::rename(tmp.c_str(), path.c_str());
    }
  }
  const char* how = std::getenv("NN_CHILD_EXIT");
  if (how != nullptr && std::string(how) == "hold") {
    for (int i = 0; i < 600; ++i) ::usleep(100 * 1000);
    return 0;
  }
  return how != nullptr ? std::atoi(how) : 0;
}
