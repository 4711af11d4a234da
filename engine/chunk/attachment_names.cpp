// Attachment names of the building methods (see attachment_names.h).
#include "chunk/attachment_names.h"

#include "session/attachment_services.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>

namespace {

// Reduces a path to a bounded file name and, where the note already holds that name, picks a
// numbered one instead.
bool NoteHasAttachment(NOTEHANDLE note, const std::string& name) {
  AttachmentRef found;
  return FindNamedAttachment(note, name.c_str(), static_cast<WORD>(name.size()), &found) == NOERROR;
}

} // namespace

std::string FileNamePart(const char* path) {
  std::string name = AttachmentStoredName(path, true);
  // Cut on a character boundary.
  std::size_t kept = 0;
  while (kept < name.size()) {
    // At least one byte per turn, so that a reported length of 0 cannot stall the loop.
    const std::size_t n = std::max<std::size_t>(
        1, nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(name.data()) + kept, name.size() - kept));
    // A two-byte character starting at offset 254 would end at 256, so it is dropped whole and 254
    // bytes remain.
    if (kept + n > kAttachmentNameMax) break;
    kept += n;
  }
  name.resize(std::min(kept, name.size()));
  return name;
}

std::string FreeAttachmentName(NOTEHANDLE note, const std::string& name, const char* what) {
  if (!NoteHasAttachment(note, name)) return name;
  // "a.tar.gz" gives ".gz"; a name without a dot gives plain "Att0".
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 0; n <= kLastAttCounter; ++n) {
    const std::string candidate = "Att" + std::to_string(n) + extension;
    if (!NoteHasAttachment(note, candidate)) return candidate;
  }
  AddInLogMessageText("Larim: %s was not attached: Att0 to Att%d with its extension are all taken",
                      nnstatus::kFileExists, what, kLastAttCounter);
  return "";
}
