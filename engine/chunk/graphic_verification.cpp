// VerifyGraphics and FixupGraphics (see graphic_verification.h).
//
// Host-form fields read and repaired (long headers take 8 bytes):
//   0x99 graphic          8, 10 WORD destination size; 24 WORD resize
//   0x7D image header     8 WORD type (1 GIF, 3 PNG); 16 DWORD bytes; 20 DWORD
//                         segments
//   0x52 image size       2 WORD type (4 PNG); 4 DWORD bytes; 8 DWORD segments
//   0x7C image segment    8 WORD data bytes; the data from 12
//   0x95 bitmap header    34 WORD segments
//   0x9F metafile header  20 DWORD bytes; 24 WORD segments
//   0x9B metafile segment 8 WORD data bytes
#include "chunk/graphic_verification.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/messages.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace cdsig;

constexpr WORD kMetaHeader = 0x009F;
constexpr WORD kMetaSegment = 0x009B;
constexpr DWORD kImageHeaderBytes = 16;
constexpr DWORD kImageSizeType = 2;
constexpr DWORD kBitmapSegments = 34;
constexpr DWORD kMetaBytes = 20;
constexpr DWORD kMetaSegments = 24;
constexpr DWORD kGraphicResize = 24;

// These short names wrap the field readers of recfield; offsets are counted from the start of the
// record's data, signature and length included.
DWORD Dw(const RecordNode* n, DWORD at) { return recfield::Dword(n, at); }
WORD W(const RecordNode* n, DWORD at) { return recfield::Word(n, at); }
// Changes the node's own data in place, so whatever is written from the node later carries the new
// value. A record too short to hold the whole field is left as it is, without any report: a DWORD
// at 16 needs a Length of at least 20.
void PutDw(RecordNode* n, DWORD at, DWORD v) {
  if (at + 4 <= n->Length) std::memcpy(n->Data + at, &v, 4);
}
void PutW(RecordNode* n, DWORD at, WORD v) {
  if (at + 2 <= n->Length) std::memcpy(n->Data + at, &v, 2);
}

// What one graphic's records say.
struct GraphicScan {
  // The record pointers refer to nodes of the pass's own list, and the repairs change header
  // fields through them. For the header kinds the first one found is kept; a further one just sets
  // its Second flag below.
  RecordNode* Graphic = nullptr;
  RecordNode* ImageHeader = nullptr;
  RecordNode* ImageSize = nullptr;
  RecordNode* BitmapHeader = nullptr;
  RecordNode* MetaHeader = nullptr;
  RecordNode* Begin = nullptr;
  RecordNode* FirstSegment = nullptr;
  RecordNode* Last = nullptr;
  // Record number of Last, counted on from the pass's RecordNumber. It becomes the pass's
  // ConsumeMark once the graphic has been dealt with.
  DWORD LastNumber = 0;
  bool SecondImageHeader = false, SecondImageSize = false, SecondBitmapHeader = false, SecondMetaHeader = false;
  // Totals of what was really found, to be held against what the headers claim. The byte totals
  // add up the sizes the segments declare.
  DWORD ImageSegments = 0, ImageBytes = 0, BitmapSegments = 0, MetaSegments = 0, MetaBytes = 0;
  // The two numbers are compared to tell whether image data came before its header; they mean
  // something only when the matching pointer is set.
  DWORD FirstSegmentNumber = 0, ImageHeaderNumber = 0;
  // Segments and bytes from the latest GIF start to the end of the graphic. Zero means no start
  // was seen, and the checks for several starts are then skipped.
  DWORD GifRun = 0, GifRunBytes = 0;
  RecordNode* LastGifStart = nullptr;
  DWORD PngRun = 0;
};

// Compares text with the segment's data from offset at. The usable size is the smaller of the
// declared data size and the bytes the record really holds past its header, so a wrong size field
// cannot lead the comparison beyond the record. A record shorter than its header counts as having
// no data.
bool SegmentStartsWith(const RecordNode* n, const char* text, DWORD at) {
  const DWORD size = std::min<DWORD>(W(n, cdoff::kSegmentDataSize), n->Length > cdoff::kSegmentData
                                                                          ? n->Length - cdoff::kSegmentData
                                                                          : 0);
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  return size >= at + length && std::memcmp(n->Data + cdoff::kSegmentData + at, text, length) == 0;
}

void Note(RecordNode* n, RecordNode** first, bool* second) {
  if (*first == nullptr) {
    *first = n;
  } else {
    *second = true;
  }
}

// Collects one graphic in a single walk from the cursor and changes nothing. Both operations judge
// the graphic by this result alone, so the totals must be complete before any header is compared
// or repaired.
GraphicScan Scan(ChunkPassContext* x) {
  GraphicScan g;
  DWORD number = x->RecordNumber;
  for (RecordNode* n = x->Cursor; n != nullptr; n = n->Next, ++number) {
    const WORD s = n->Signature;
    // These signatures open something that no longer belongs to the graphic. The cursor's own
    // record is exempt, since it is normally a graphic itself and would end the walk at once. With
    // the cursor at record 10, four image records and then a paragraph, Last is record 14.
    if (n != x->Cursor && (s == kEnd || s == kGraphic || s == kParagraph || s == kPabReference || s == kText)) break;
    g.Last = n;
    g.LastNumber = number;
    switch (s) {
      case kGraphic:
        if (g.Graphic == nullptr) g.Graphic = n;
        break;
      case kImageHeader:
        if (g.ImageHeader == nullptr) g.ImageHeaderNumber = number;
        Note(n, &g.ImageHeader, &g.SecondImageHeader);
        break;
      case kImageData:
        Note(n, &g.ImageSize, &g.SecondImageSize);
        break;
      case kBitmapHeader:
        Note(n, &g.BitmapHeader, &g.SecondBitmapHeader);
        break;
      case kMetaHeader:
        Note(n, &g.MetaHeader, &g.SecondMetaHeader);
        break;
      case kBegin:
        if (g.Begin == nullptr) g.Begin = n;
        break;
      case kImageSegment: {
        ++g.ImageSegments;
        const WORD bytes = W(n, cdoff::kSegmentDataSize);
        g.ImageBytes += bytes;
        if (g.FirstSegment == nullptr) {
          g.FirstSegment = n;
          g.FirstSegmentNumber = number;
        }
        // The type comes from the first image header met so far. Segments ahead of any header get
        // type 0 and take no part in the start detection.
        const WORD type = g.ImageHeader != nullptr ? W(g.ImageHeader, cdoff::kImageHeaderType) : 0;
        if (type == 1) {
          // A new start throws away the run counted so far, so the run describes the last GIF in
          // the data. With five segments and starts in the first and third, GifRun ends as 3 while
          // ImageSegments is 5; that difference is how several starts are recognised.
          if (SegmentStartsWith(n, "GIF89", 0)) {
            g.GifRun = 1;
            g.GifRunBytes = bytes;
            g.LastGifStart = n;
          } else if (g.GifRun != 0) {
            ++g.GifRun;
            g.GifRunBytes += bytes;
          }
        }
        // PNG runs are counted only once an image size record of type 4 has been passed, so that
        // record has to precede the segments.
        if (type == 3 && g.ImageSize != nullptr && W(g.ImageSize, kImageSizeType) == 4) {
          // Offset 1 skips the non-text byte that begins the PNG signature; the letters follow it.
          if (SegmentStartsWith(n, "PNG", 1)) {
            g.PngRun = 1;
          } else if (g.PngRun != 0) {
            ++g.PngRun;
          }
        }
        break;
      }
      case kBitmapSegment:
        ++g.BitmapSegments;
        break;
      case kMetaSegment:
        ++g.MetaSegments;
        g.MetaBytes += W(n, cdoff::kSegmentDataSize);
        break;
      default:
        break;
    }
  }
  return g;
}

// One verification or repair: its level, what it has reported.
struct Check {
  ChunkPassContext* X;
  // Taken from the pass's SubCode. When verifying, 0 stops at the first fault, 1 counts the
  // graphic and goes on, 2 also logs and lists the messages, and anything higher reports them as
  // well. Repairs use it to decide which messages are shown and whether some bitmap repairs are
  // tried.
  WORD Level;
  std::string Unid;
  // Keeps a graphic with several faults from being counted more than once by Fault.
  bool Faulty = false;
  // Set at level 0 only; VerifyFixupGraphic then marks the whole graphic as consumed.
  bool Stopped = false;
};

std::string NoteUnid(ChunkPassContext* x) {
  // The zeroed identifier makes a pass without a note yield 32 zeros instead of leftover memory.
  // Four groups of eight hex digits and the NUL take 33 of the 40 bytes.
  ORIGINATORID oid{};
  if (x->NoteHandle != NULLHANDLE) NSFNoteGetInfo(x->NoteHandle, _NOTE_OID, &oid);
  char unid[40];
  std::snprintf(unid, sizeof unid, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  return unid;
}

// The counters live in the session's globals, so they run on from one graphic to the next.
// FirstTarget counts faults and repairs, SecondTarget numbers the list entries.
RecordPassState& Counters(Check* c) { return c->X->Session->Globals->Pass; }

// The message appended to the fault list: "%d) %s" and its NUL.
void List(Check* c, const std::string& message) {
  LSXLsiSession* session = c->X->Session;
  // The number is taken before the entry is known to fit, so a message that is dropped for lack of
  // room still uses one up.
  const DWORD number = ++Counters(c).SecondTarget;
  char entry[1024];
  const int n = std::snprintf(entry, sizeof entry, "%lu) %s", static_cast<unsigned long>(number), message.c_str());
  if (n < 0) return;
  // The copied length includes the NUL, which therefore separates the entries in the buffer: "1)
  // abc" has six characters and adds seven bytes. The minimum is needed because snprintf returns
  // the untruncated length.
  const DWORD length = std::min<DWORD>(static_cast<DWORD>(n), sizeof entry - 1) + 1;
  // An entry goes in whole or not at all, and at least one byte of the buffer stays free after it.
  if (session->ResultLength + length >= LSXLsiSession::kResultBufferSize) return;
  std::memcpy(session->ResultBuffer + session->ResultLength, entry, length);
  session->ResultLength = static_cast<WORD>(session->ResultLength + length);
}

std::string Format(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string Format(const char* format, va_list args) {
  char text[768];
  // Longer text is cut to 767 characters plus the NUL.
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// A fault VerifyGraphics found: false when the checking stops here.
bool Fault(Check* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Callers chain this as "condition && !Fault(...)" and return on false, so one sequence of checks
// serves both the quick test of level 0 and the full listing. The message is not even built below
// level 2.
bool Fault(Check* c, const char* format, ...) {
  if (!c->Faulty) {
    c->Faulty = true;
    ++Counters(c).FirstTarget;
  }
  if (c->Level == 0) {
    c->Stopped = true;
    return false;
  }
  if (c->Level < 2) return true;
  va_list args;
  va_start(args, format);
  char head[160];
  std::snprintf(head, sizeof head, "LARIM: %s Faulty graphic at record #%ld. ", c->Unid.c_str(),
                static_cast<long>(c->X->RecordNumber));
  const std::string message = head + Format(format, args);
  va_end(args);
  // The finished text is passed as an argument to "%s", so a percent sign in it is not taken for a
  // format directive.
  AddInLogMessageText("%s", NOERROR, message.c_str());
  List(c, message);
  if (c->Level > 2) ReportMessage(message.c_str());
  return true;
}

// A repair's or an unfixable graphic's message; "%s" in format is the UNID.
void Tell(Check* c, bool unfixable, bool shown, const char* format, ...) __attribute__((format(printf, 4, 5)));
void Tell(Check* c, bool unfixable, bool shown, const char* format, ...) {
  // Counts every call, unlike Fault, which counts a graphic once. The count goes up even when the
  // message is not shown.
  ++Counters(c).FirstTarget;
  va_list args;
  va_start(args, format);
  const std::string message = Format(format, args);
  va_end(args);
  if (shown) {
    AddInLogMessageText("%s", NOERROR, message.c_str());
    if (c->Level > 2) ReportMessage(message.c_str());
  }
  // Repairs that were carried out are logged but not listed; the result buffer receives just the
  // graphics that could not be repaired.
  if (unfixable) List(c, message);
}

long ScenarioRecord(const Check* c, const GraphicScan& g) {
  return static_cast<long>(g.Graphic != nullptr ? c->X->RecordNumber : 0);
}

// VerifyGraphics: the checks in order; none changes a record.
void Verify(Check* c, const GraphicScan& g) {
  // Duplicates come first because the scan keeps the first header of a kind, and the comparisons
  // further down are made against that one.
  if (g.SecondImageHeader && !Fault(c, "Scenario #5")) return;
  if (g.SecondImageSize && !Fault(c, "Scenario #29")) return;
  if (g.SecondMetaHeader && !Fault(c, "Scenario #10")) return;
  if (g.SecondBitmapHeader && !Fault(c, "Scenario #15")) return;
  if (g.Graphic == nullptr) {
    const bool header = g.ImageHeader || g.ImageSize || g.BitmapHeader || g.MetaHeader;
    // Scenario 17 needs both a begin record and some header without a graphic; anything else
    // without a graphic is 24.
    if (!Fault(c, g.Begin != nullptr && header ? "Scenario #17." : "Scenario #24.")) return;
  }
  if (g.ImageHeader != nullptr) {
    const DWORD headerBytes = Dw(g.ImageHeader, kImageHeaderBytes);
    // The three tests exclude one another. Segments ahead of the header are reported by
    // themselves, without a byte comparison. Otherwise an image size record, when there is one,
    // supplies the expected byte count in place of the image header.
    if (g.FirstSegment != nullptr && g.FirstSegmentNumber < g.ImageHeaderNumber) {
      if (!Fault(c, "Scenario #21.")) return;
    } else if (g.ImageSize != nullptr && Dw(g.ImageSize, cdoff::kImageSizeDataSize) != g.ImageBytes) {
      if (!Fault(c, "%ld bytes found, %ld bytes in PNG header. Scenario #31", static_cast<long>(g.ImageBytes),
                 static_cast<long>(Dw(g.ImageSize, cdoff::kImageSizeDataSize)))) {
        return;
      }
    } else if (g.ImageSize == nullptr && headerBytes != g.ImageBytes) {
      if (!Fault(c, "%ld bytes found, %ld bytes in img header. Scenario #6", static_cast<long>(g.ImageBytes),
                 static_cast<long>(headerBytes))) {
        return;
      }
    }
  } else if (g.ImageSegments != 0 && !Fault(c, "Scenario #4")) {
    return;
  }
  if (g.BitmapHeader != nullptr && W(g.BitmapHeader, kBitmapSegments) != g.BitmapSegments) {
    const long header = W(g.BitmapHeader, kBitmapSegments);
    // The scenario number tells the direction: 2 segments found with 3 in the header gives 12, and
    // 4 found gives 13.
    if (!Fault(c, "%ld bmp segs found, %ld segs in header. Scenario #%d", static_cast<long>(g.BitmapSegments), header,
               static_cast<long>(g.BitmapSegments) < header ? 12 : 13)) {
      return;
    }
  }
  if (g.ImageHeader != nullptr) {
    const long header = static_cast<long>(Dw(g.ImageHeader, cdoff::kImageHeaderSegments));
    const long found = static_cast<long>(g.ImageSegments);
    const bool gif = g.GifRun != 0 && g.GifRun != g.ImageSegments;
    // With an image size record present the segment count in the image header is not a reason to
    // enter here, as that record's count is checked further down. Several GIF starts are a reason
    // either way.
    if ((g.ImageSize == nullptr && header != found) || gif) {
      // The suffix says whether the header agrees with the last run alone. Five segments with a
      // run of 3 give "3a" when the header says 3, the case Fixup can mend by dropping the first
      // two, and "3b" when it says 5.
      if (gif && !Fault(c, "Multiple GIF starts. Scenario #3%s", static_cast<long>(g.GifRun) == header ? "a" : "b")) {
        return;
      }
      if (found == 0) {
        if (!Fault(c, "No img segs found, %ld segs in header. Scenario #1a", header)) return;
      } else if (found < header) {
        if (!Fault(c, "%ld img segs found, %ld segs in header. Scenario #1", found, header)) return;
      } else if (found > header) {
        if (!Fault(c, "%ld img segs found, %ld segs in header. Scenario #2", found, header)) return;
      }
    }
  }
  if (g.ImageSize != nullptr) {
    const long header = static_cast<long>(Dw(g.ImageSize, cdoff::kImageSizeSegments));
    const long found = static_cast<long>(g.ImageSegments);
    const bool png = g.PngRun != 0 && g.PngRun != g.ImageSegments;
    if (header != found || png) {
      // The same idea as for GIF: "a" when the count in the image size record equals the last PNG
      // run, "b" when it does not.
      if (png && !Fault(c, "Multiple PNG starts. Scenario #30%s", static_cast<long>(g.PngRun) == header ? "a" : "b")) {
        return;
      }
      if (found < header && !Fault(c, "%ld PNG segs found, %ld segs in header. Scenario #27", found, header)) return;
      if (found > header && !Fault(c, "%ld PNG segs found, %ld segs in header. Scenario #28", found, header)) return;
    }
  }
  if (g.MetaHeader != nullptr && W(g.MetaHeader, kMetaSegments) != g.MetaSegments) {
    const long header = W(g.MetaHeader, kMetaSegments);
    // The result can be ignored because no check follows; at level 0 the call still sets Stopped.
    Fault(c, "%ld meta segs found, %ld segs in header. Scenario #%d", static_cast<long>(g.MetaSegments), header,
          static_cast<long>(g.MetaSegments) < header ? 7 : 8);
  }
}

void ClearGraphicSize(const GraphicScan& g) {
  if (g.Graphic == nullptr) return;
  // Zeroes both destination dimensions and the resize word in the node itself, so it must run
  // before the graphic is written.
  PutW(g.Graphic, cdoff::kGraphicDestWidth, 0);
  PutW(g.Graphic, cdoff::kGraphicDestHeight, 0);
  PutW(g.Graphic, kGraphicResize, 0);
}

// Writes the records from the cursor to the last one but those skip
// leaves out, then consumes them.
template <typename Skip>
STATUS WriteThrough(ChunkPassContext* x, const GraphicScan& g, Skip skip) {
  // Needs g to come from a scan at the same cursor, as the loop ends on reaching g.Last. Records
  // that skip rejects are not written but are consumed with the rest, which is how a repair
  // removes them. skip is asked about each record in list order, so it may keep state between
  // calls.
  for (RecordNode* n = x->Cursor; n != nullptr; n = n->Next) {
    if (!skip(n)) {
      const STATUS status = WriteCDRecord(n->Data, n->Signature, n->Length, &x->Writer);
      if (status != NOERROR) return status;
    }
    if (n == g.Last) break;
  }
  // Set only after every write has succeeded. A mark other than zero tells VerifyFixupGraphic that
  // the graphic is already in the output and must not be written a second time.
  x->ConsumeMark = g.LastNumber;
  return NOERROR;
}

// Used to drop the image and metafile forms of a picture; the graphic, its bitmap records and
// other records pass through.
bool IsImageOrMeta(const RecordNode* n) {
  const WORD s = n->Signature;
  return s == kImageHeader || s == kImageSegment || s == kImageData || s == kMetaHeader || s == kMetaSegment;
}

// FixupGraphics: the repairs in order. 0 with the graphic written through
// (the consume mark set), 257 for an unfixable one.
STATUS Fixup(Check* c, const GraphicScan& g) {
  ChunkPassContext* x = c->X;
  const char* unid = c->Unid.c_str();
  const long at = static_cast<long>(x->RecordNumber);
  // The hopeless cases go first, before any field is changed. Without a header ahead of the
  // segments there is no record whose counts could be corrected to describe them.
  if (g.ImageHeader != nullptr && g.FirstSegment != nullptr && g.FirstSegmentNumber < g.ImageHeaderNumber) {
    Tell(c, true, true, "LARIM: %s Missing image header at record #%ld. Presumed unfixable for Scenario #21", unid, at);
    return nnstatus::kGeneralFailure;
  }
  if (g.ImageHeader == nullptr && g.ImageSegments != 0) {
    Tell(c, true, true, "LARIM: %s Missing image header at record #%ld. Presumed unfixable for Scenario #4", unid, at);
    return nnstatus::kGeneralFailure;
  }
  bool repaired = false;
  // A second image header adds to the counter without a message. At level 0 the repairs end here
  // with the consume mark still zero, so a rewriting pass writes the records as they stand; at
  // higher levels they go on with the first header.
  if (g.SecondImageHeader) {
    ++Counters(c).FirstTarget;
    if (c->Level == 0) return NOERROR;
  }
  // Ends the repairs at every level, again leaving the records to be written by the caller.
  if (g.SecondImageSize) {
    ++Counters(c).FirstTarget;
    return NOERROR;
  }
  if (g.ImageHeader != nullptr) {
    const DWORD header = Dw(g.ImageHeader, cdoff::kImageHeaderSegments);
    if (g.GifRun != 0 && g.GifRun != g.ImageSegments) {
      ClearGraphicSize(g);
      // The header's segment count fits the last GIF alone, so the segments before that GIF are
      // taken as leftovers. With a count of 3, five segments and the last start in the third, the
      // first two are dropped.
      if (header == g.GifRun) {
        // The segment count is already right; the byte count must shrink to the run's bytes before
        // the header is written.
        PutDw(g.ImageHeader, kImageHeaderBytes, g.GifRunBytes);
        bool beforeStart = true;
        const STATUS status = WriteThrough(x, g, [&](const RecordNode* n) {
          // Turns the skipping off at the segment that holds the last start, so that segment is
          // itself kept. Records of other kinds are written wherever they stand.
          if (n == g.LastGifStart) beforeStart = false;
          return beforeStart && n->Signature == kImageSegment;
        });
        if (status != NOERROR) return status;
        if (g.Graphic != nullptr) {
          Tell(c, false, true, "LARIM: %s Skipped extraneous image segments at record #%ld. Attempted fix for Scenario #3a",
               unid, ScenarioRecord(c, g));
        } else {
          Tell(c, false, true, "LARIM: %s Skipped extraneous image segments. Attempted fix for Scenario #3a", unid);
        }
        return NOERROR;
      }
    }
    // With an image size record the header's counts are not touched, neither here nor in the byte
    // test below.
    if (g.ImageSize == nullptr && header != g.ImageSegments) {
      if (g.ImageSegments < header) {
        if (g.ImageSegments == 0) {
          Tell(c, true, true, "LARIM: %s Image header with no image segments at record #%ld. Unfixable for Scenario #1a",
               unid, at);
          return nnstatus::kGeneralFailure;
        }
        // Image data is missing, but the bitmap has as many segments as its header claims. The
        // bitmap is kept as the picture, and the image and metafile records are dropped.
        if (g.BitmapHeader != nullptr && W(g.BitmapHeader, kBitmapSegments) == g.BitmapSegments) {
          ClearGraphicSize(g);
          const STATUS status = WriteThrough(x, g, IsImageOrMeta);
          if (status != NOERROR) return status;
          Tell(c, false, true,
               "LARIM: %s Skipped extraneous image and meta segments at record #%ld. Attempted fix for Scenario #18a",
               unid, at);
          return NOERROR;
        }
        // No complete bitmap to fall back on, so the header is lowered to what is there: a header
        // of 5 with 3 segments found becomes 3, with the bytes of those three. The lost data is
        // not recovered, hence the "partial" in the message.
        PutDw(g.ImageHeader, cdoff::kImageHeaderSegments, g.ImageSegments);
        PutDw(g.ImageHeader, kImageHeaderBytes, g.ImageBytes);
        Tell(c, false, c->Level != 0,
             "LARIM: %s Reset byte count in image header at record #%ld. Attempted partial fix for Scenario #1", unid, at);
      } else {
        // More segments than announced: all of them are kept and the header is raised to match.
        PutDw(g.ImageHeader, cdoff::kImageHeaderSegments, g.ImageSegments);
        PutDw(g.ImageHeader, kImageHeaderBytes, g.ImageBytes);
        Tell(c, false, c->Level != 0,
             "LARIM: %s Reset byte count in image header at record #%ld. Attempted fix for Scenario #2", unid, at);
      }
      // Keeps the bitmap and metafile repairs below from running on a graphic whose image header
      // has just been corrected.
      repaired = true;
    } else if (g.ImageSize == nullptr && Dw(g.ImageHeader, kImageHeaderBytes) != g.ImageBytes) {
      // The segment counts agree here and only the byte total differs, so that field alone is
      // rewritten.
      PutDw(g.ImageHeader, kImageHeaderBytes, g.ImageBytes);
      ClearGraphicSize(g);
      Tell(c, false, c->Level != 0,
           "LARIM: %s Reset byte count in image header at record #%ld. Attempted fix for Scenario #6", unid, at);
      repaired = true;
    }
  }
  if (!repaired && g.BitmapHeader != nullptr && W(g.BitmapHeader, kBitmapSegments) != g.BitmapSegments) {
    // A metafile with the right number of segments lets the bitmap count be corrected at any
    // level, in either direction. Without one, the mismatch is dealt with only from level 2 up and
    // is otherwise left as it is.
    if (g.MetaHeader != nullptr && W(g.MetaHeader, kMetaSegments) == g.MetaSegments) {
      PutW(g.BitmapHeader, kBitmapSegments, static_cast<WORD>(g.BitmapSegments));
      Tell(c, false, true, "LARIM: %s Reset seg count in bitmap header at record #%ld. Attempted fix for Scenario #16",
           unid, at);
    } else if (c->Level >= 2) {
      // Missing bitmap data cannot be made up, so this ends in failure; surplus segments are kept
      // and the header's count is raised to include them.
      if (g.BitmapSegments < W(g.BitmapHeader, kBitmapSegments)) {
        Tell(c, true, true, "LARIM: %s Too few bitmap segments at record #%ld. Presumed unfixable for Scenario #12",
             unid, at);
        return nnstatus::kGeneralFailure;
      }
      ClearGraphicSize(g);
      PutW(g.BitmapHeader, kBitmapSegments, static_cast<WORD>(g.BitmapSegments));
      Tell(c, false, true, "LARIM: %s Too many bitmap segments at record #%ld. Attempted fix for Scenario #13", unid,
           at);
    }
  } else if (!repaired && g.MetaHeader != nullptr && W(g.MetaHeader, kMetaSegments) != g.MetaSegments) {
    // The counts are known to differ, so this means more segments than the header says. Count and
    // byte total are both set from the scan: a header of 2 with 4 segments found becomes 4, with
    // the bytes of all four.
    if (g.MetaSegments >= W(g.MetaHeader, kMetaSegments)) {
      ClearGraphicSize(g);
      PutW(g.MetaHeader, kMetaSegments, static_cast<WORD>(g.MetaSegments));
      PutDw(g.MetaHeader, kMetaBytes, g.MetaBytes);
      Tell(c, false, true,
           "LARIM: %s Reset byte count plus bytes in win meta header at record #%ld. Attempted fix for Scenario #8",
           unid, at);
    } else if (g.BitmapHeader == nullptr || W(g.BitmapHeader, kBitmapSegments) != g.BitmapSegments) {
      Tell(c, true, true, "LARIM: %s Too few win meta segments at record #%ld. Presumed unfixable for Scenario #7",
           unid, at);
      return nnstatus::kGeneralFailure;
    } else {
      // Reached only when there is a bitmap header whose count matches its segments, since a
      // mismatch would have taken the bitmap branch above. The picture then survives as the
      // bitmap, while the short metafile and any image records are dropped.
      ClearGraphicSize(g);
      const STATUS status = WriteThrough(x, g, IsImageOrMeta);
      if (status != NOERROR) return status;
      if (g.Graphic != nullptr) {
        Tell(c, false, true,
             "LARIM: %s Skipped extraneous win meta segments at record #%ld. Attempted fix for Scenario #18b", unid, at);
      }
      return NOERROR;
    }
  }
  return NOERROR;
}

} // namespace

// Runs one operation on the graphic at the cursor: scan, then either the checks or the repairs.
// Repairs mostly edit header fields in the nodes and leave the writing to the end of this
// function; those that drop records write the graphic themselves and set ConsumeMark, which tells
// the two apart.
STATUS VerifyFixupGraphic(ChunkPassContext* x) {
  if (x == nullptr || x->Cursor == nullptr || x->Session == nullptr || x->Session->Globals == nullptr) {
    return nnstatus::kMissingArgument;
  }
  // Must be cleared first: a mark left by an earlier graphic would look like a finished write, and
  // this graphic would be missing from the output.
  x->ConsumeMark = 0;
  const GraphicScan g = Scan(x);
  Check c{x, static_cast<WORD>(x->SubCode), NoteUnid(x)};
  STATUS status = NOERROR;
  if (x->Op == kOpVerifyGraphics) {
    Verify(&c, g);
    // After a stop at level 0 the rest of the graphic is marked as consumed. At other levels the
    // mark stays zero. Faults do not show in the returned status, only in the counters and
    // messages.
    if (c.Stopped) x->ConsumeMark = g.LastNumber;
    return NOERROR;
  }
  status = Fixup(&c, g);
  if (status == nnstatus::kNotFound) status = NOERROR;
  // Either the repairs failed, and nothing more is written, or they have written the graphic
  // already.
  if (status != NOERROR || x->ConsumeMark != 0) return status;
  // The end: the graphic and its records written as they now stand.
  if (x->Rewrite) status = WriteThrough(x, g, [](const RecordNode*) { return false; });
  return status;
}

bool IsGraphicVerificationOperation(WORD op) { return op == kOpFixupGraphics || op == kOpVerifyGraphics; }

STATUS ApplyGraphicVerification(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Records other than graphics are copied unchanged when the pass rewrites. Graphics go on to the
  // check or repair, which deals with the records that follow them as well.
  if (s != kGraphic) return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
  const STATUS status = VerifyFixupGraphic(x);
  // A repaired graphic was written with its records; one that was not
  // (a repair that ended early) is kept as it is.
  if (x->Op == kOpFixupGraphics && status == NOERROR && x->ConsumeMark == 0 && x->Rewrite) {
    return WriteCDRecord(data, s, length, &x->Writer);
  }
  return status;
}
