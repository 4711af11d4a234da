// Attachment names of the building methods (see attachment_names.h).
#include "chunk/attachment_names.h"

#include "session/attachment_services.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

namespace {

bool NoteHasAttachment(NOTEHANDLE note, const std::string& name) {
  AttachmentRef found;
  return FindNamedAttachment(note, name.c_str(), static_cast<WORD>(name.size()), &found) == NOERROR;
}

} // namespace

std::string FileNamePart(const char* path) {
  const char* name = path != nullptr ? path : "";
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  std::string out;
  for (const char* p = name; *p != '\0' && out.size() < kAttachmentNameMax; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) out.push_back(*p);
  }
  return out;
}

std::string FreeAttachmentName(NOTEHANDLE note, const std::string& name, const char* what) {
  if (!NoteHasAttachment(note, name)) return name;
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
