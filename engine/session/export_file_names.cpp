// The claims of the files an export writes beside its pages, kept for the
// process, a set of names per folder: a path is free when nothing is there
// and no other owner has claimed it.
#include "session/export_file_names.h"

#include "session/copy_names.h"
#include "session/output_file.h"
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

// The names claimed in one folder, and what each owner's request was given.
struct FolderClaims {
  CopyNameSet Names{false, FitOutputFileName};
  std::unordered_map<std::string, std::string> ByOwner;  // name '\0' owner -> name given
};

std::mutex claimLock;
std::size_t claimCount = 0;

std::unordered_map<std::string, FolderClaims>& Folders() {
  static auto* folders = new std::unordered_map<std::string, FolderClaims>();
  return *folders;
}

// The folder as the start of its files' paths.
std::string FolderPrefix(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + '/';
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ClaimExportFileName(const std::string& folder, const std::string& name, const std::string& owner) {
  std::lock_guard<std::mutex> hold(claimLock);
  try {
    if (claimCount >= kMaxClaims) {
      Folders().clear();
      claimCount = 0;
    }
    const std::string prefix = FolderPrefix(folder);
    FolderClaims& claims = Folders()[prefix];
    std::string request = name;
    request += '\0';
    request += owner;
    if (const auto given = claims.ByOwner.find(request); given != claims.ByOwner.end()) return given->second;
    std::string claimed = claims.Names.Claim(name, [&](const std::string& candidate) { return Exists(prefix + candidate); });
    if (claimed.empty()) {
      AddInLogMessageText("Larim: No free name for the file '%s' in '%s'", NOERROR, name.c_str(), folder.c_str());
      return {};
    }
    claims.ByOwner.emplace(std::move(request), claimed);
    ++claimCount;
    return claimed;
  } catch (const std::bad_alloc&) {
    NoteAllocationFailure();
    AddInLogMessageText("Larim: Out of memory while naming the file '%s' in '%s'", NOERROR, name.c_str(),
                        folder.c_str());
    return {};
  }
}
