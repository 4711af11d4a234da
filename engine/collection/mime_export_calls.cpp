// The entry points of the collection's HTML export around SaveAsMIMEInternal
// (mime_export.cpp): to files, into a caller's buffer, or attached to a note;
// and the attachment step the HTML and web-archive variants share.
#include "NurvoCollection.h"

#include "collection/mime_export.h"
#include "session/attachment_services.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/output_file.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixed numbers the attachment lines carry.
constexpr int kAttachedLine = 1617;
constexpr char kAttachSource[] = "colli";
// Entries are matched as prefixes without regard to case, so ".mht" also refuses ".mhtml", and
// ".json" refuses ".JSONL".
constexpr std::initializer_list<const char*> kHtmlRefused = {".mht", ".eml", ".epub", ".json", ".csv"};


// A decimal handle number; 0 for anything else.
DWORD HandleNumber(const std::string& text) {
  // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge number, so the
  // first character must be a digit.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success; a value left from an earlier
  // call would reject a good number.
  errno = 0;
  const unsigned long n = std::strtoul(text.c_str(), &end, 10);
  // The whole text must be the number: "12x" stops at the x and gives 0. Where unsigned long has
  // 64 bits, 4294967296 converts without an error and only the comparison rejects it.
  if (*end != '\0' || errno != 0 || n > 0xFFFFFFFFul) return 0;
  return static_cast<DWORD>(n);
}

}  // namespace

bool RefuseExportExtension(NurvoCollection* c, const char* fileName, std::initializer_list<const char*> refused,
                           const char* what) {
  // A null name has no extension to test, so the export goes ahead.
  if (fileName == nullptr) return false;
  const std::string ext = LastComponentExtension(fileName);
  for (const char* start : refused) {
    if (strncasecmp(ext.c_str(), start, std::strlen(start)) != 0) continue;
    const std::string line = "LARIM: Invalid extension '" + ext + "' for " + what;
    ReportMessage(line.c_str());
    AddInLogMessageText("%s", nnstatus::kMissingArgument, line.c_str());
    c->StatusWord = nnstatus::kMissingArgument;
    c->ErrorNumber = NurvoCollection::kErrorBadExtension;
    return true;
  }
  return false;
}

void AttachMimeExport(NurvoCollection* c, const char* fileName, const char* options, WORD optionLength,
                      const char* text, DWORD length, bool html, int failLine) {
  std::string o;
  // An optionLength of 0 means the options end at their terminator; otherwise at most that many
  // bytes are read, fewer when a zero byte comes first. The copy gives the option lookups a
  // terminated text either way.
  if (options != nullptr) o = optionLength == 0 ? std::string(options) : std::string(options, strnlen(options, optionLength));
  const char* name = fileName != nullptr ? fileName : "";
  LSXLsiSession* s = c->Session;
  DWORD db = 0;
  DWORD note = 0;
  if (length > 0) {
    db = HandleNumber(OptionValueText(o.c_str(), "AttachDBHandle="));
    note = HandleNumber(OptionValueText(o.c_str(), "AttachNoteHandle="));
    // Only handles the caller registered for this session's renderings:
    // an option text alone never names a note to write into.
    if (s->IsRenderHandle(db) == 0 || s->IsRenderHandle(note) == 0) db = note = 0;
  }
  // HandleNumber's 0 for malformed text, an unregistered handle and an empty export all end here.
  // The line is logged with NOERROR and StatusWord keeps the value the export left.
  if (length == 0 || db == 0 || note == 0) {
    AddInLogMessageText("%s: failed to attach file '%s' with length %ld at %d in %s", NOERROR, s->ProductLabel, name,
                        static_cast<long>(length), failLine, kAttachSource);
    return;
  }
  const STATUS status = AttachBuffer(static_cast<DBHANDLE>(db), static_cast<NOTEHANDLE>(note), name, text, length);
  if (status != NOERROR) {
    c->StatusWord = status;
    AddInLogMessageText("%s: failed to attach file '%s' with length %ld at %d in %s", status, s->ProductLabel, name,
                        static_cast<long>(length), failLine, kAttachSource);
    return;
  }
  // Only the HTML variant logs success here, with the fixed kAttachedLine instead of the caller's
  // failLine.
  if (html) {
    AddInLogMessageText("%s: attached file '%s' with length %ld at %d in %s", status, s->ProductLabel, name,
                        static_cast<long>(length), kAttachedLine, kAttachSource);
  }
}

void NurvoCollection::ExportToHTML(const char* fileName, const char* format, const char* options, WORD optionLength,
                                   CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end) {
  // The test comes before the run starts, so a refused name produces no output; status and error
  // are already set on the collection.
  if (RefuseExportExtension(this, fileName, kHtmlRefused, "HTML file.")) return;
  SaveAsMIMEInternal(fileName, kMimeExportHtml, nullptr, format, nullptr, 0, options, optionLength, nullptr, nullptr,
                     1, queryLinkData, front, end);
}

void NurvoCollection::GenerateHTML(const char* format, const char* options, WORD optionLength, char* buffer,
                                   DWORD* length, CollectionQueryLinkData queryLinkData, NurvoRTItem* front,
                                   NurvoRTItem* end) {
  // The null file name sends the text to the caller's buffer, so there is no extension to refuse.
  SaveAsMIMEInternal(nullptr, kMimeExportHtml, nullptr, format, nullptr, 0, options, optionLength, buffer, length, 0,
                     queryLinkData, front, end);
}

void NurvoCollection::ExportToHTMLAttachment(const char* fileName, const char* format, const char* options,
                                             WORD optionLength, CollectionQueryLinkData queryLinkData,
                                             NurvoRTItem* front, NurvoRTItem* end) {
  if (RefuseExportExtension(this, fileName, kHtmlRefused, "HTML file.")) return;
  std::vector<char> block(kMimeExportBufferSize, '\0');
  // Starts at 0 so that a run that sets no length reaches the failure line in AttachMimeExport
  // instead of attaching an empty block.
  DWORD length = 0;
  // The text goes into the block only: no file is written.
  SaveAsMIMEInternal(nullptr, kMimeExportHtml, nullptr, format, nullptr, 0, options, optionLength, block.data(),
                     &length, 1, queryLinkData, front, end);
  // Called whatever the run's outcome, because the length alone tells whether there is text to
  // attach; fileName serves only as the attachment's name.
  AttachMimeExport(this, fileName, options, optionLength, block.data(), length, true, 1620);
}
