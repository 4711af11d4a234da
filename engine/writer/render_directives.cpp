// Markers in bracketed pass-through text that steer a rendering, and the
// navigation image the database marker writes. A marker acts only when the
// handle it names was registered with the session by the caller of the
// rendering (LSXLsiSession::RegisterRenderHandle); stored text alone never
// opens a note or a database.
//
//   [<!--$hNote=N$-->]       N (decimal): the note formulas are evaluated on
//   [<!--$hNote=N-->]        (the same, as the collection exports write it)
//   [<!--$hDB=N$UNID-->]     N (decimal): a database; UNID: 32 hex digits of
//                            the note opened in it for formula evaluation
//   [<!--$hDB=N$unid=UNID-->]  the same, as the collection exports write it
#include "writer/render_steps.h"
#include "writer/record_renderer.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "codec/base64.h"
#include "session/conversion_context.h"
#include "session/messages.h"
#include "session/output_file.h"
#include "session/run_failures.h"
#include "records/record_list.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kNoteMarker[] = "[<!--$hNote=";
constexpr char kDbMarker[] = "[<!--$hDB=";
constexpr char kUnidKey[] = "unid=";
// Shortest records that can hold each marker with its values.
constexpr DWORD kNoteMarkerRecord = 24;
constexpr DWORD kDbMarkerRecord = 43;
constexpr DWORD kTextOffset = 8;
constexpr std::size_t kUnidDigits = 32;
// Images of this many bytes and more are written to a file even when data
// images are allowed.
constexpr LONG kNavImageDataLimit = 2175;
constexpr char kNavImageName[] = "capsulenavbar.jpg";

// The navigation bar image (a JPEG of 1632 bytes) as base64.
constexpr char kNavImage[] =
    "/9j//gXRUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdh"
    "dGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2"
    "aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4g"
    "bmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhv"
    "cm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVu"
    "dGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQ"
    "bGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJh"
    "ciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9u"
    "IGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0"
    "aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZp"
    "Z2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBu"
    "YXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50aG9y"
    "biBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBsZW50"
    "aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFyIFBs"
    "ZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24gYmFy"
    "IFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRpb24g"
    "YmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmlnYXRp"
    "b24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5hdmln"
    "YXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3JuIG5h"
    "dmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmF2aWdhdGlvbiBiYXIgUGxlbnRob3Ju"
    "IG5hdmlnYXRpb24gYmFyIFBsZW50aG9ybiBuYXZpZ2F0aW9uIGJhciBQbGVudGhvcm4gbmH/2wBDAAEBAQEBAQEBAQEBAQEB"
    "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQH/wAALCAABAAEBAREA/8QAFAABAAAA"
    "AAAAAAAAAAAAAAAAAP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AP//Z";
constexpr DWORD kNavImageBytes = 1632;

// The decimal number after the marker, up to the next '$'; 0 when there is
// none.
DWORD HandleAfter(const std::string& text, std::size_t at, std::size_t* dollar) {
  *dollar = text.find_first_of("$-", at);
  if (*dollar == std::string::npos || *dollar == at) return 0;
  std::string digits = text.substr(at, *dollar - at);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
}

// The folder images go to: ImageDirectory=, else BasePathname=.
std::string ImageFolder(const ConversionContext* c) {
  const char* folder = c->Options.Texts[kTextImageDirectory];
  if (folder != nullptr && folder[0] != '\0') return folder;
  return c->Options.BasePath;
}

void WriteNavImage(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  // A message carries the bar as a part of its own (the MIME writer's).
  if (f.NavImageWritten != 0 || c->Options.MimeFlag != 0) return;
  const LONG limit = c->Options.DataImageLimit;
  if (limit == -1 || limit > kNavImageDataLimit) return;
  const std::string folder = ImageFolder(c);
  if (folder.empty()) return;
  if (JournalDebugLevel != 0) {
    AddInLogMessageText("DBG: Saving image to '%s/%s'", NOERROR, folder.c_str(), kNavImageName);
  }
  BYTE image[kNavImageBytes];
  DWORD n = Base64Decode(kNavImage, image, sizeof kNavImage - 1, sizeof image);
  // Made like every file the engine writes: a link in its place is not
  // written through.
  std::string path;
  int fd = -1;
  // The pages point at the picture: without it the export is not whole.
  if (CreateOutputFile(folder.c_str(), kNavImageName, &path, &fd) != NOERROR) {
    NoteOutputWriteFailure();
  } else {
    const bool whole = ::write(fd, image, n) == static_cast<ssize_t>(n);
    if (::close(fd) != 0 || !whole) {
      AddInLogMessageText("rtproc5: the navigation image '%s' could not be written", NOERROR, path.c_str());
      ::unlink(path.c_str());
      NoteOutputWriteFailure();
    }
  }
  f.NavImageWritten = 1;
}

// In a MIME message the content IDs of the pictures that follow a marker
// carry the marked note's digits, as the MIME writer's parts do.
void MarkedNoteNamesPictures(ConversionContext* c, NOTEHANDLE note) {
  if (c->Options.MimeFlag == 0 && c->Render.OriginatorGiven == 0) return;
  NSFNoteGetInfo(note, _NOTE_OID, &c->Render.Originator);
  c->Render.OriginatorGiven = 1;
}

void OpenMarkedNote(ConversionContext* c, DWORD db, const UNID& unid) {
  RendererState& f = c->Writer.Frame;
  CloseDirectiveNote(c);
  NOTEHANDLE note = NULLHANDLE;
  // Without the note the document's pictures and files, and the capsule's
  // navigation picture, would be missing from a page that looks whole.
  const STATUS opened = CountNoMemory(NSFNoteOpenByUNID(static_cast<DBHANDLE>(db), &unid, 0, &note));
  if (opened == nnstatus::kNoMemory) {
    AddInLogMessageText("rtproc5: the document of a capsule marker could not be opened", opened);
  }
  if (opened != NOERROR) return;
  f.DirectiveNote = note;
  if (f.Item != nullptr) f.Item->EvalNoteHandle = note;
  MarkedNoteNamesPictures(c, note);
  WriteNavImage(c);
}

} // namespace

int ReadRenderMarker(LSXLsiSession* session, const RecordNode* run, DWORD* handle, UNID* unid) {
  *handle = 0;
  if (session == nullptr || run->Data == nullptr || run->Length <= kTextOffset) return kNoRenderMarker;
  const std::string text(reinterpret_cast<const char*>(run->Data + kTextOffset), run->Length - kTextOffset);
  std::size_t dollar = 0;
  if (run->Length > kNoteMarkerRecord && text.compare(0, sizeof kNoteMarker - 1, kNoteMarker) == 0) {
    const DWORD note = HandleAfter(text, sizeof kNoteMarker - 1, &dollar);
    if (note == 0 || session->IsRenderHandle(note) == 0) return kNoRenderMarker;
    *handle = note;
    return kNoteRenderMarker;
  }
  if (run->Length > kDbMarkerRecord && text.compare(0, sizeof kDbMarker - 1, kDbMarker) == 0) {
    const DWORD db = HandleAfter(text, sizeof kDbMarker - 1, &dollar);
    if (db == 0 || text[dollar] != '$' || session->IsRenderHandle(db) == 0) return kNoRenderMarker;
    std::size_t at = dollar + 1;
    if (text.compare(at, sizeof kUnidKey - 1, kUnidKey) == 0) at += sizeof kUnidKey - 1;
    if (text.size() < at + kUnidDigits || !TextToUnid(text.substr(at, kUnidDigits).c_str(), unid)) {
      return kNoRenderMarker;
    }
    *handle = db;
    return kDatabaseRenderMarker;
  }
  return kNoRenderMarker;
}

const char* CapsuleNavImageBase64() { return kNavImage; }

void ActOnRenderDirective(ConversionContext* context, const RecordNode* run) {
  DWORD handle = 0;
  UNID unid{};
  switch (ReadRenderMarker(context->Session, run, &handle, &unid)) {
    case kNoteRenderMarker:
      if (context->Writer.Frame.Item != nullptr) {
        context->Writer.Frame.Item->EvalNoteHandle = static_cast<NOTEHANDLE>(handle);
        MarkedNoteNamesPictures(context, static_cast<NOTEHANDLE>(handle));
      }
      break;
    case kDatabaseRenderMarker: OpenMarkedNote(context, handle, unid); break;
    default: break;
  }
}

void CloseDirectiveNote(ConversionContext* context) {
  RendererState& f = context->Writer.Frame;
  if (f.DirectiveNote == NULLHANDLE) return;
  if (f.Item != nullptr && f.Item->EvalNoteHandle == f.DirectiveNote) f.Item->EvalNoteHandle = NULLHANDLE;
  NSFNoteClose(f.DirectiveNote);
  f.DirectiveNote = NULLHANDLE;
}
