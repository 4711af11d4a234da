// Stored MIME parts: the bytes cut into up to three MIME part items of one
// note (the first two bytes say where; each piece is a part header, boundary,
// headers and body as stored), then every reader of a MIME body: the text
// body in three content types, the image parts and the inline attachments,
// and the writers of the parts as MIME text and as a JSON tree.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "item/mime_part_readers.h"
#include "mime/mime_output.h"
#include "mime/stored_mime.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

bool AppendPart(NOTEHANDLE note, const uint8_t* data, size_t size) {
  if (size > 0xFFF0) size = 0xFFF0;
  return NSFItemAppend(note, 0, "Body", 4, TYPE_MIME_PART, data, static_cast<DWORD>(size)) == NOERROR;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 2) return 0;
  const size_t rest = size - 2;
  size_t cut1 = rest * data[0] / 255, cut2 = rest * data[1] / 255;
  if (cut1 > cut2) std::swap(cut1, cut2);
  const uint8_t* body = data + 2;
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  bool ok = AppendPart(note, body, cut1);
  if (ok && cut2 > cut1) ok = AppendPart(note, body + cut1, cut2 - cut1);
  if (ok && rest > cut2) ok = AppendPart(note, body + cut2, rest - cut2);
  if (ok) {
    for (const char* type : {"text/html", "text/plain", ""}) {
      char* text = nullptr;
      DWORD length = 0;
      int plain = 0;
      ReadMimeTextBody(note, "Body", type, &text, &length, &plain);
      std::free(text);
    }
    STATUS status = NOERROR;
    FreeMimeImageEntries(CollectMimeImageParts(note, "Body", &status, nnfuzz::Session()));
    DetachInlineMimeParts(note, "Body", nnfuzz::Session());
    if (FILE* sink = std::fopen("/dev/null", "w"); sink != nullptr) {
      WriteMimePartsToFile(nnfuzz::Session(), note, "Body", sink);
      MimeOutput out;
      out.Session = nnfuzz::Session();
      out.Stream = sink;
      out.LineEnd = "\n";
      WriteMimePartsAsJson(nnfuzz::Session(), note, "Body", &out);
      std::fclose(sink);
    }
  }
  NSFNoteClose(note);
  return 0;
}
