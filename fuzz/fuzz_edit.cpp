// rtedit's steps on a corpus item: the first byte picks the item (a table,
// paragraphs with anchors and a hotspot, bitmaps, a layout region), the
// rest is up to 12 steps, one a line, as rtedit takes them
// ("chunk:DEFINITION", "METHOD:ARG:..."); a line that does not read is
// passed over. Every step runs, a failing one too, until the item is past
// 128 KB. The item must then read back cleanly, and is rendered (its
// pictures saved in the files folder).
//
// Files stay inside the scratch folder: each path argument (a source
// database, an imported or attached file, an export's target) names a file
// of the scratch folder's "files" folder, emptied for each input; path
// separators in every other argument become "_", so files that option
// strings or operation codes name land in the folder the target runs in
// (fuzz/run.sh gives it one of its own).
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "rtedit/edit_steps.h"

#include "nnotes/nnotes.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxSteps = 12;
constexpr std::size_t kMaxStepLength = 2048;
// A step on every paragraph or table can multiply the item, so that twelve
// of them would make it too big for any run: the steps stop once it is past
// this size (the corpus items are below 64 KB).
constexpr DWORD kMaxItemBytes = 128 * 1024;

const char* const kItems[] = {"blog-005-Body-1.cd", "jnx-001-Body-1.cd", "jnx-008-Body-1.cd", "jnx-037-Body-1.cd"};

// The folder that path arguments name files in, emptied.
const std::string& FilesFolder() {
  static const std::string folder = nnfuzz::ScratchDir() + "/files";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directory(folder, ignored);
  return folder;
}

// The bytes the note's Body pieces hold.
DWORD StoredBytes(NOTEHANDLE note) {
  DWORD total = 0;
  BLOCKID item{}, value{};
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, "Body", 4, &item, nullptr, &value, &length);
  while (s == NOERROR) {
    total += length;
    const BLOCKID previous = item;
    s = NSFItemInfoNext(note, previous, "Body", 4, &item, nullptr, &value, &length);
  }
  return total;
}

void NoSeparators(std::string* text) {
  for (char& ch : *text) {
    if (ch == '/' || ch == '\\') ch = '_';
  }
}

// The steps of the input that read, their arguments kept inside the
// scratch folder.
std::vector<rtedit::Step> ReadInputSteps(const uint8_t* data, size_t size, const std::string& folder) {
  std::vector<rtedit::Step> steps;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  while (at < text.size() && steps.size() < kMaxSteps) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, std::min(end - at, kMaxStepLength));
    at = end + 1;
    line = line.c_str();  // cut at a NUL
    std::vector<rtedit::Step> one;
    std::string error;
    if (line.empty() || !rtedit::ReadSteps({line}, &one, &error)) continue;
    rtedit::Step& step = one[0];
    if (step.method != nullptr) {
      const std::vector<rtedit::Kind>& kinds = step.method->kinds;
      for (std::size_t i = 1; i < step.parts.size(); ++i) {
        NoSeparators(&step.parts[i]);
        if (i - 1 < kinds.size() && kinds[i - 1] == rtedit::Kind::kPath) step.parts[i] = folder + "/" + step.parts[i];
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  nnfuzz::Setup();
  const std::string& body = nnfuzz::CorpusFile(kItems[data[0] % (sizeof kItems / sizeof kItems[0])]);
  const std::string& folder = FilesFolder();
  const std::vector<rtedit::Step> steps = ReadInputSteps(data + 1, size - 1, folder);
  if (steps.empty() || body.empty()) return 0;
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  LSXLsiSession* session = nnfuzz::Session();
  if (nnfuzz::AppendRichText(note, "Body", reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    auto item = std::make_unique<NurvoRTItem>(session);
    const bool cleanBefore = nnfuzz::ReadsCleanly(session, item.get(), note);
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      item->AutoSave = 0;  // the scratch database keeps no note
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
      for (std::size_t i = 0; i < steps.size() && chunk != nullptr && StoredBytes(note) <= kMaxItemBytes; ++i) {
        if (steps[i].method == nullptr) {
          chunk.reset(item->DefineChunk(steps[i].parts[1].c_str()));
        } else {
          rtedit::RunMethod(steps[i], i + 1, chunk.get());
        }
      }
      chunk.reset();
      if (item->CacheRecords != 0) item->Commit();
    }
    item = std::make_unique<NurvoRTItem>(session);
    if (cleanBefore && !nnfuzz::ReadsCleanly(session, item.get(), note)) std::abort();
    const std::string options = "ImageDirectory=" + folder;
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      nnfuzz::RenderItem(session, item.get(), "HTML", options.c_str());
    }
  }
  NSFNoteClose(note);
  return 0;
}
