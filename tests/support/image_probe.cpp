// Test kit: the Pillow probe.
#include "support/image_probe.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace nntest {
namespace {

// The format and size line is printed in every mode, so size needs no branch of its own. In same
// mode the sizes are compared too because getdata flattens the rows: 2x3 and 3x2 pictures of one
// colour would give equal lists. In colours mode FF000000FF00 is read six digits at a time as
// (255,0,0) and (0,255,0).
constexpr char kProbe[] = R"(
import sys
from PIL import Image
mode = sys.argv[1]
a = Image.open(sys.argv[2])
a.load()
print(a.format, a.size[0], a.size[1])
if mode == 'same':
    b = Image.open(sys.argv[3])
    same = a.size == b.size and list(a.convert('RGB').getdata()) == list(b.convert('RGB').getdata())
    print('same' if same else 'differ')
elif mode == 'colours':
    text = sys.argv[3] if len(sys.argv) > 3 else ''
    allowed = set(tuple(int(text[i + j:i + j + 2], 16) for j in (0, 2, 4)) for i in range(0, len(text), 6))
    px = list(a.convert('RGB').getdata())
    print('ok' if not text or all(p in allowed for p in px) else 'foreign')
    print(len(set(px)))
)";

// Pillow is a Debian package: the system's python3 has it.
const char* Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

bool HavePillow() {
  TempDir dir;
  ProgramResult r = RunProgram({Python(), "-c", "import PIL"}, dir.path());
  return r.status == 0;
}

// The script stays in workDir as pillow_probe.py and is rewritten at each call. EXPECT_EQ lets the
// test go on, so after a failure the caller gets an empty string.
std::string PillowProbe(const std::vector<std::string>& args, const std::string& workDir) {
  const std::string script = workDir + "/pillow_probe.py";
  WriteTextFile(script, kProbe);
  std::vector<std::string> argv = {Python(), script};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramResult r = RunProgram(argv, workDir);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? r.out : std::string();
}

}  // namespace nntest
