/*
 * Points the links of a chunk at a new target and puts a new link around a chunk. For retargeting,
 * SetPendingLinkId first stores the given IDs in the session's LastLink, then
 * ApplyLinkTargetOperation takes the records one at a time, overlays those IDs on each link's
 * NOTELINK and writes the result through the pass's writer. Records it does not change go through
 * Keep. For a new link, OpenLinkAround must come first, ApplyLinkAroundOperation then filters the
 * records between, and CloseLinkAround ends the hotspot.
 */
#include "chunk/link_targets.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/hotspot_properties.h"
#include "chunk/pass_context.h"
#include "chunk/property_table.h"
#include "compose/compose_inputs.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/signatures.h"
#include "session/link_entries.h"
#include "session/session_globals.h"

#include "nnotes/ids.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kSubNoteUnid = 2322;
constexpr WORD kSubReplicaId = 2323;

constexpr WORD kResourceNoteLink = 2;
// Set when the whole NOTELINK sits in the resource record; clear when the record holds only a
// two-byte number for LookupLinkEntry.
constexpr DWORD kInlineLinkFlag = 0x0002;
constexpr WORD kClassDocument = 1;
constexpr WORD kClassView = 2;
constexpr WORD kClassDatabase = 5;

// Offsets of the three parts in a NOTELINK.
constexpr DWORD kReplicaAt = 0;
constexpr DWORD kViewAt = 8;
constexpr DWORD kNoteAt = 24;

void PutWord(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void PutDword(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

// A pass that does not rewrite gets NOERROR here and nothing is written.
STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

STATUS Replace(const std::vector<BYTE>& block, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(block.data(), s, length, &x->Writer);
}

// Null without a session or its globals; PutPending and RetargetedClass then leave the link as it
// was.
const LastComposedLink* Pending(const ChunkPassContext* x) {
  return x->Session != nullptr && x->Session->Globals != nullptr ? &x->Session->Globals->LastLink : nullptr;
}

bool AllZero(const BYTE* bytes, DWORD n) {
  for (DWORD i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The given parts of the pending target put into a NOTELINK.
void PutPending(const LastComposedLink* pending, BYTE* link) {
  if (pending == nullptr) return;
  // Parts not marked 'Y' keep the link's own bytes. A given part of all zeros is copied too, which
  // clears that part of the link.
  if (pending->ReplicaParsed == 'Y') std::memcpy(link + kReplicaAt, pending->ReplicaId, sizeof pending->ReplicaId);
  if (pending->ViewParsed == 'Y') std::memcpy(link + kViewAt, pending->ViewUnid, sizeof pending->ViewUnid);
  if (pending->NoteParsed == 'Y') std::memcpy(link + kNoteAt, pending->NoteUnid, sizeof pending->NoteUnid);
}

// The three NUL-terminated texts of a link (comment, server hint, anchor),
// each cut at the record's end; absent ones empty.
void LinkTexts(const BYTE* texts, DWORD n, std::string out[3]) {
  // With the five bytes "ab", NUL, NUL, "x", the texts start at 0, 3 and 4 and give "ab", "" and
  // "x". The last has no NUL, so at ends at 6, past n; the test at the top of the loop must
  // therefore come before n - at is computed.
  DWORD at = 0;
  for (int i = 0; i < 3; ++i) {
    if (at >= n) {
      out[i].clear();
      continue;
    }
    const char* p = reinterpret_cast<const char*>(texts + at);
    const DWORD len = static_cast<DWORD>(strnlen(p, n - at));
    out[i].assign(p, len);
    at += len + 1;
  }
}

// A CDLINKEXPORT2 of the NOTELINK and the three texts, its length even.
STATUS WriteLinkExport(const BYTE* link, const std::string texts[3], ChunkPassContext* x) {
  DWORD size = cdoff::kLinkExport2Texts;
  // Texts of 3, 0 and 2 characters add 4 + 1 + 3 = 8 bytes with their NULs; an odd total then gets
  // one pad byte.
  for (int i = 0; i < 3; ++i) size += static_cast<DWORD>(texts[i].size()) + 1;
  size += size & 1;
  // Tested before the size is narrowed to the WORD length field. On failure neither the new record
  // nor the old one is written.
  if (size > kMaxWriterRecord) {
    AddInLogMessageText("Link target not changed: the link's texts do not fit one record", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  // The zero fill supplies the terminators and the pad byte, so the loop below copies characters
  // only and steps over one byte after each text.
  std::vector<BYTE> block(size, 0);
  PutWord(block.data(), kLinkExport2);
  PutWord(block.data() + 2, static_cast<WORD>(size));
  std::memcpy(block.data() + cdoff::kLinkExport2Target, link, kLinkEntrySize);
  DWORD at = cdoff::kLinkExport2Texts;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(block.data() + at, texts[i].data(), texts[i].size());
    at += static_cast<DWORD>(texts[i].size()) + 1;
  }
  return Replace(block, kLinkExport2, size, x);
}

STATUS RetargetLink(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const DWORD texts = s == kLink2 ? cdoff::kLink2Texts : cdoff::kLinkExport2Texts;
  // Also keeps length - texts below from wrapping around, as both are unsigned.
  if (length < texts) {
    NN_CORRUPT_RECORD(s, 0, "link shorter than its fixed part");
    return Keep(data, s, length, x);
  }
  BYTE link[kLinkEntrySize] = {};
  if (s == kLink2) {
    NOTELINK entry{};
    // Without its entry the link's present target is unknown, and the parts not given could not be
    // filled in, so the record stays as it is.
    if (LookupLinkEntry(x->NoteHandle, &entry, recfield::Word(data, length, cdoff::kLink2Number), 1, 0) != NOERROR) {
      return Keep(data, s, length, x);
    }
    std::memcpy(link, &entry, kLinkEntrySize);
  } else {
    std::memcpy(link, data + cdoff::kLinkExport2Target, kLinkEntrySize);
  }
  // Must follow the loading of the present target, which would otherwise overwrite the given
  // parts.
  PutPending(Pending(x), link);
  std::string parts[3];
  LinkTexts(data + texts, length - texts, parts);
  return WriteLinkExport(link, parts, x);
}

// The class a given view or note UNID turns a link into.
WORD RetargetedClass(WORD cls, const LastComposedLink* pending) {
  if (pending == nullptr) return cls;
  // The view is handled before the note because the note step works on the class the view step
  // leaves. A database link (5) given a view and a note goes 5 to 2 to 1; given the note alone it
  // stays 5. A document link (1) given a zero view becomes 5, and a note no longer changes it.
  if (pending->ViewParsed == 'Y') {
    if (!AllZero(pending->ViewUnid, sizeof pending->ViewUnid)) {
      if (cls == kClassDatabase) cls = kClassView;
    } else if (cls == kClassDocument || cls == kClassView) {
      cls = kClassDatabase;
    }
  }
  if (pending->NoteParsed == 'Y') {
    if (!AllZero(pending->NoteUnid, sizeof pending->NoteUnid)) {
      if (cls == kClassView) cls = kClassDocument;
    } else if (cls == kClassDocument) {
      cls = kClassView;
    }
  }
  return cls;
}

// A resource record's note link put inline with the pending target's parts.
STATUS RetargetResource(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (length < cdoff::kResourceFixed) {
    NN_CORRUPT_RECORD(s, 0, "resource link shorter than its fixed part");
    return Keep(data, s, length, x);
  }
  if (recfield::Word(data, length, cdoff::kResourceType) != kResourceNoteLink) return Keep(data, s, length, x);
  // The two hints lie between the fixed part and the link. The sum is a DWORD, so two large WORD
  // lengths do not wrap.
  const DWORD hints = static_cast<DWORD>(recfield::Word(data, length, cdoff::kResourceServerHint)) +
                      recfield::Word(data, length, cdoff::kResourceFileHint);
  const DWORD flags = recfield::Dword(data, length, cdoff::kResourceFlags);
  const bool inlineLink = (flags & kInlineLinkFlag) != 0;
  const DWORD linkAt = cdoff::kResourceFixed + hints;
  const DWORD linkSize = inlineLink ? kLinkEntrySize : 2;
  const DWORD nameLength = recfield::Word(data, length, cdoff::kResourceNameLength);
  // Covers the link and the name behind it, so the reads and copies below stay inside the record.
  if (linkAt + linkSize + nameLength > length) {
    NN_CORRUPT_RECORD(s, cdoff::kResourceNameLength, "link data past the record's end");
    return Keep(data, s, length, x);
  }
  BYTE link[kLinkEntrySize] = {};
  if (inlineLink) {
    std::memcpy(link, data + linkAt, kLinkEntrySize);
  } else {
    NOTELINK entry{};
    if (LookupLinkEntry(x->NoteHandle, &entry, recfield::Word(data, length, linkAt), 1, 0) != NOERROR) {
      return Keep(data, s, length, x);
    }
    std::memcpy(link, &entry, kLinkEntrySize);
  }
  const LastComposedLink* pending = Pending(x);
  PutPending(pending, link);
  // A record that held a number grows by kLinkEntrySize - 2 bytes; one already inline keeps its
  // link size.
  const DWORD size = linkAt + kLinkEntrySize + nameLength;
  if (size + 1 > kMaxWriterRecord) return Keep(data, s, length, x);
  // One zero byte lies beyond size; the length field and the length passed to Replace both leave
  // it out.
  std::vector<BYTE> block(size + 1, 0);
  std::memcpy(block.data(), data, linkAt);
  std::memcpy(block.data() + linkAt, link, kLinkEntrySize);
  // The name is taken from behind the old link, whose size may differ from the new one's.
  std::memcpy(block.data() + linkAt + kLinkEntrySize, data + linkAt + linkSize, nameLength);
  PutWord(block.data() + 2, static_cast<WORD>(size));
  // Without the flag a reader would take the first two bytes of the NOTELINK for a link number.
  PutDword(block.data() + cdoff::kResourceFlags, flags | kInlineLinkFlag);
  PutWord(block.data() + cdoff::kResourceClass,
          RetargetedClass(recfield::Word(data, length, cdoff::kResourceClass), pending));
  return Replace(block, s, size, x);
}

}  // namespace

bool IsLinkTargetOperation(WORD op) { return op == kOpLinkTargets; }

STATUS ApplyLinkTargetOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (data == nullptr) return nnstatus::kMissingArgument;
  // The sub-code decides before the signature does: the text and URL properties never reach the
  // retargeting below.
  switch (x->SubCode) {
    case kPropLinkUrl:
      return ReplaceLinkUrl(data, s, length, x);
    case kPropLinkAnchorText:
    case kPropLinkHintServer:
    case kPropLinkPopupText:
      // The link texts have no setter of their own: nothing changes.
      return Keep(data, s, length, x);
    default:
      break;
  }
  if (s == kLink2 || s == kLinkExport2) return RetargetLink(data, s, length, x);
  if (IsResourceLink(s)) return RetargetResource(data, s, length, x);
  // Begin and end records name the signature they wrap. RetargetLink turns kLink2 into
  // kLinkExport2, so the wrapped word has to change with it; the length test makes sure that word
  // is inside the record.
  if (IsBeginOrEnd(s) && length >= cdoff::kBeginWrapped + 2 && recfield::Wrapped(data, length) == kLink2) {
    std::vector<BYTE> block(data, data + length);
    PutWord(block.data() + cdoff::kBeginWrapped, kLinkExport2);
    return Replace(block, s, length, x);
  }
  return Keep(data, s, length, x);
}

bool IsLinkIdProperty(WORD id) { return id == kSubReplicaId || id == kPropLinkViewUnid || id == kSubNoteUnid; }

STATUS SetPendingLinkId(LSXLsiSession* session, WORD id, const char* value, WORD length) {
  if (session == nullptr || session->Globals == nullptr) return nnstatus::kMissingArgument;
  LastComposedLink& pending = session->Globals->LastLink;
  // An id that is none of the three falls through to NoteUnid here, but IsLinkIdProperty is tested
  // before the parser gets the pointer, so nothing is stored for it.
  BYTE* out = id == kSubReplicaId ? pending.ReplicaId : id == kPropLinkViewUnid ? pending.ViewUnid : pending.NoteUnid;
  const DWORD size = id == kSubReplicaId ? sizeof pending.ReplicaId : sizeof pending.ViewUnid;
  if (!IsLinkIdProperty(id) || !ParseLinkIdentifier(value, length, out, size)) {
    AddInLogMessageText("Link target not set: '%s' is not %s hexadecimal digits", nnstatus::kGeneralFailure,
                        value != nullptr ? std::string(value, strnlen(value, length)).c_str() : "",
                        size == 8 ? "16" : "32");
    return nnstatus::kGeneralFailure;
  }
  char& given = id == kSubReplicaId ? pending.ReplicaParsed : id == kPropLinkViewUnid ? pending.ViewParsed
                                                                                  : pending.NoteParsed;
  // Marked only after the parse succeeded, since PutPending copies whatever is marked 'Y'.
  given = 'Y';
  return NOERROR;
}

void ChunkLinkFields(const NurvoRTChunk* chunk, LinkFields* link) {
  link->Kind = chunk->LinkKind == kLinkKindUrl ? kLinkKindUrl : kLinkKindWithText;
  // The order must match the slots of EventRetStrings, which are assigned by index. The fields
  // point into the chunk's strings, so the chunk must outlive the LinkFields.
  const char** texts[] = {&link->Target, &link->ViewUnid, &link->NoteUnid, &link->Comment, &link->Hint, &link->Anchor};
  for (int i = 0; i < NurvoRTChunk::kEventRetStringCount; ++i) *texts[i] = chunk->EventRetStrings[i].get();
}

bool IsLinkAroundOperation(WORD op) { return op == kOpLinkAround || op == kOpLinkAroundAlike; }

STATUS OpenLinkAround(ChunkPassContext* x) {
  if (x->Chunk == nullptr) return nnstatus::kMissingArgument;
  LinkFields link;
  ChunkLinkFields(x->Chunk, &link);
  ComposeInputs in;
  in.Item = x->Item;
  in.Options = x->Session != nullptr && x->Session->Globals != nullptr ? x->Session->Globals->Pass.CurrentOptions
                                                                        : nullptr;
  in.Link = &link;
  const STATUS status = ComposeLinkHotspotBegin(x->Text1, x->SubCode, in, &x->Writer, true);
  // The item counts as modified only once the hotspot's beginning has been written.
  if (status == NOERROR && x->Item != nullptr) x->Item->Modified = 1;
  return status;
}

STATUS ApplyLinkAroundOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (IsBeginOrEnd(s) && length >= cdoff::kBeginWrapped + 2 && recfield::Wrapped(data, length) == kText) {
    // Both the begin and the end record around text are dropped, by returning without Keep. The
    // begin also sets OnceFlag, after which colour records are dropped as well; colour records
    // before it are kept, and nothing in this method clears the flag.
    if (s == kBegin) x->OnceFlag = 1;
    return NOERROR;
  }
  if (s == kColor && x->OnceFlag) return NOERROR;
  return Keep(data, s, length, x);
}

// Balances the beginning written by OpenLinkAround, so it belongs after the last enclosed record.
STATUS CloseLinkAround(ChunkPassContext* x) { return AppendHotspotEnd(kV4HotspotEnd, &x->Writer); }
