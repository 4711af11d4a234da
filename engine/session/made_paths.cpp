// The record of what the engine made while a program keeps one, and its
// removal after a failed run.
#include "session/made_paths.h"

#include "EngineServices.h"
#include "session/run_failures.h"

#include <unistd.h>

#include <mutex>
#include <new>
#include <vector>

namespace {

struct MadePath {
  std::string path;
  bool folder;
};

std::mutex recordLock;
bool recording = false;
std::vector<MadePath> made;

void Note(const std::string& path, bool folder) {
  std::lock_guard<std::mutex> hold(recordLock);
  if (!recording) return;
  try {
    made.push_back(MadePath{path, folder});
  } catch (const std::bad_alloc&) {
    NoteAllocationFailure();
    if (folder) ::rmdir(path.c_str());
    else ::unlink(path.c_str());
  }
}

}  // namespace

void NoteMadeFile(const std::string& path) { Note(path, false); }

void NoteMadeFolder(const std::string& path) { Note(path, true); }

void StartOutputRecord() {
  std::lock_guard<std::mutex> hold(recordLock);
  made.clear();
  recording = true;
}

void StopOutputRecord() {
  std::lock_guard<std::mutex> hold(recordLock);
  recording = false;
  std::vector<MadePath>().swap(made);
}

DWORD RemoveRecordedOutput() {
  std::vector<MadePath> paths;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    recording = false;
    paths.swap(made);
  }
  // Newest first: a folder's files go before the folder, and a folder
  // that still holds anything (another program's file) stays.
  DWORD removed = 0;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if ((it->folder ? ::rmdir(it->path.c_str()) : ::unlink(it->path.c_str())) == 0) ++removed;
  }
  return removed;
}
