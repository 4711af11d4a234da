// The claims of the files an export writes beside its pages, kept for the
// process: a path is free when nothing is there and no other owner has
// claimed it.
#include "session/export_file_names.h"

#include "session/attachment_services.h"
#include "session/run_failures.h"

#include "nnotes/log.h"

#include <sys/stat.h>

#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Claims kept at most; past this they are forgotten (their files are still
// on disk, so their paths stay taken).
constexpr std::size_t kMaxClaims = 100000;

std::mutex claimLock;

std::unordered_map<std::string, std::string>& Claims() {
  static auto* claims = new std::unordered_map<std::string, std::string>();
  return *claims;
}

std::string Joined(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ClaimExportFileName(const std::string& folder, const std::string& name, const std::string& owner) {
  std::lock_guard<std::mutex> hold(claimLock);
  auto& claims = Claims();
  try {
    for (int counter = kFirstCopyCounter - 1; counter <= kLastCopyCounter; ++counter) {
      const std::string candidate = counter < kFirstCopyCounter ? name : CopyNameCandidate(name, counter);
      const std::string path = Joined(folder, candidate);
      const auto found = claims.find(path);
      if (found != claims.end()) {
        if (found->second == owner) return candidate;
        continue;
      }
      if (Exists(path)) continue;
      if (claims.size() >= kMaxClaims) claims.clear();
      claims.emplace(path, owner);
      return candidate;
    }
  } catch (const std::bad_alloc&) {
    NoteAllocationFailure();
    AddInLogMessageText("Larim: Out of memory while naming the file '%s' in '%s'", NOERROR, name.c_str(),
                        folder.c_str());
    return {};
  }
  AddInLogMessageText("Larim: No free name for the file '%s' in '%s' (taken up to %d)", NOERROR, name.c_str(),
                      folder.c_str(), kLastCopyCounter);
  return {};
}
