// The checking and rewriting walks over a message's Body items and the
// entry point of document-link conversion (see link_rewrite.h).
#include "processor/link_rewrite.h"

#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/link_records.h"
#include "processor/link_resolve.h"
#include "processor/ndl_files.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "EngineServices.h"

#include "nnotes/cdlinks.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/names.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"
#include "nnotes/timedate.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char* kLinksItem = "$Links";
constexpr const char* kStampItem = "PlenthornStamp";
constexpr const char* kBodyItem = "Body";
// A stamp younger than this (seconds) means the message was handled just now.
constexpr LONG kStampRecentSeconds = 300;
// A text record shorter than this gives the link's caption.
constexpr DWORD kCaptionRecordLimit = 128;
// Canonical offsets used by the walks.
constexpr DWORD kHotspotTypeOffset = 4;      // hotspot begins: WORD type
// This double word directly follows the type word, so it starts at offset 6, which is not a
// multiple of four. It has to be read byte by byte, as Le32 does, not through a DWORD pointer.
constexpr DWORD kHotspotFlagsOffset = 6;     // DWORD flags
constexpr DWORD kWrappedOffset = 4;          // CDBEGINRECORD / CDENDRECORD: bracketed signature
constexpr DWORD kBitmapSegmentsOffset = 32;  // CDBITMAPHEADER: WORD segment count
constexpr DWORD kStorageTypeOffset = 4;      // CDSTORAGELINK: WORD storage type
// The signature word, the length word and the four-byte font id come first. A text record of 20
// bytes therefore carries 12 characters.
constexpr DWORD kTextStart = 8;              // CDTEXT: the characters
// A file replica id of 8 bytes plus a view id and a note id of 16 bytes each. This is the size in
// the stored form; SetTarget checks the in-memory size separately.
constexpr DWORD kLinkEntrySize = 40;         // one $Links entry: a note link
// Hotspot flags that keep a URL hotspot from being a link region (our own
// converted hotspots carry the first).
constexpr DWORD kNotLinkRegionFlags = 0x1000 | 0x4000 | 0x40000;
// Link type of a 0xFFF6 record that is a document link.
constexpr WORD kHrefDocLink = 2;
// Resource flag: the target is inline (else a $Links index).
constexpr DWORD kHrefInlineTarget = 0x2;

// Building the value from single bytes gives the same result on any host byte order and at odd
// addresses. Bytes 34 12 (hex) give 0x1234.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
// A word or double word at offset, 0 when the record is too short for it.
WORD FieldWord(const BYTE* record, DWORD length, DWORD offset) {
  // The first test must stay first: DWORD is unsigned, so length - 2 would wrap to a huge number
  // for a length of 0 or 1. With length 33 and offset 32, 32 <= 31 fails and the result is 0.
  return length >= 2 && offset <= length - 2 ? Le16(record + offset) : 0;
}
DWORD FieldDword(const BYTE* record, DWORD length, DWORD offset) {
  return length >= 4 && offset <= length - 4 ? Le32(record + offset) : 0;
}

// A state without a job counts as debug level 0, so the callers need no test of their own before
// deciding whether to log.
WORD DebugLevel(const LinkRewriteState* state) { return state->Job == nullptr ? 0 : state->Job->DebugLevel; }

bool IsHotspotBegin(WORD signature) {
  return signature == SIG_CD_V5HOTSPOTBEGIN || signature == SIG_CD_HOTSPOTBEGIN ||
         signature == SIG_CD_V4HOTSPOTBEGIN;
}
bool IsHotspotEnd(WORD signature) {
  return signature == SIG_CD_V5HOTSPOTEND || signature == SIG_CD_HOTSPOTEND || signature == SIG_CD_V4HOTSPOTEND;
}

// A 0xFFF6 record that is a document link.
bool IsHrefDocLink(const BYTE* record, DWORD length) {
  // ODSReadMemory takes no length and reads the whole fixed part, so a shorter record must be
  // turned away first. It then travels as an ordinary record and is not reported as bad.
  if (length < ODSLength(_CDRESOURCE)) return false;
  CDRESOURCE host{};
  // ODSReadMemory moves the pointer it is given, so it gets a copy and record keeps pointing at
  // the start. The cast only satisfies its signature; the bytes are not written.
  void* src = const_cast<BYTE*>(record);
  ODSReadMemory(&src, _CDRESOURCE, &host, 1);
  return host.Type == kHrefDocLink;
}

bool IsLinkRecord(const BYTE* record, WORD signature, DWORD length) {
  if (signature == SIG_CD_LINK2 || signature == SIG_CD_LINKEXPORT2) return true;
  // The signature alone does not decide here. A 0xFFF6 record of another type is no document link
  // and is kept like any other record.
  return signature == SIG_CD_HREF && IsHrefDocLink(record, length);
}

// Bitmaps and storage links, as both walks record them.
void NoteBitmapsAndObjects(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state,
                           bool stopScan) {
  ZelkJobContext* job = state->Job;
  // A segment count of 0 also covers a record too short to hold the field. Bitmaps between the
  // begin and end of a type 4 or 10 hotspot are left out through InFileHotspot.
  if (signature == SIG_CD_BITMAPHEADER && FieldWord(record, length, kBitmapSegmentsOffset) != 0 &&
      !state->InFileHotspot) {
    job->HasBitmaps = 1;
    if (job->Settings != nullptr && job->Settings->SkipNotesBitmaps) {
      job->SkipNote = 1;
      // The rewriting walk passes stopScan as false. WalkRecords obeys StopScan in both walks, so
      // setting it during rewriting would drop the remaining records from the new body.
      if (stopScan) state->StopScan = 1;
    }
  }
  if (signature == SIG_CD_STORAGELINK && FieldWord(record, length, kStorageTypeOffset) == 1) job->HasObjectLinks = 1;
}

void LogInvalidRecord(const char* line) { AddInLogMessageText("%s", 0, line); }

void LogMessageIdentity(NOTEHANDLE note) {
  char subject[101] = {};
  char sendTo[101] = {};
  char safe[kLogSafeTextSize];
  NSFItemConvertToText(note, "Subject", subject, sizeof subject, ';');
  NSFItemConvertToText(note, "SendTo", sendTo, sizeof sendTo, ';');
  AddInLogMessageText("Mail subject: '%s'", 0, LogSafeText(subject, safe, sizeof safe));
  AddInLogMessageText("Mail send to: '%s'", 0, LogSafeText(sendTo, safe, sizeof safe));
}

// Bad input: the line always (with the message's identity above debug 1).
STATUS RejectValue(const LinkRewriteState* state, const char* line) {
  // The line is written here, next to the cause. replace_links_in_note relies on this and does not
  // log kGeneralFailure a second time.
  LogInvalidRecord(line);
  if (DebugLevel(state) > 1) LogMessageIdentity(state->Note);
  return nnstatus::kGeneralFailure;
}

// Resets the flags only. The held records are a separate list, so callers release or drop them
// before calling this; otherwise they would be mixed into the next region.
void EndRegion(LinkRewriteState* state) {
  state->Holding = 0;
  state->TargetCaptured = 0;
  state->RegionHasLink = 0;
  state->RegionBeginSignature = 0;
}

// beginSignature decides how the region ends. 0 means a hotspot opened it without a bracket and
// its hotspot end closes it; any other value is the signature wrapped by a CDBEGINRECORD, and the
// matching CDENDRECORD closes it.
void OpenRegion(LinkRewriteState* state, WORD beginSignature) {
  state->Holding = 1;
  state->RegionHasLink = 0;
  state->TargetCaptured = 0;
  state->RegionBeginSignature = beginSignature;
}

// Holds the record while a region is open, else copies it. A record that
// cannot be held is copied after the held ones, so the order stays.
STATUS Keep(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state) {
  // NOERROR does not tell whether the region is still open: when holding fails, the region is
  // given up and its records are written out. Callers that go on to close a region must test
  // Holding again afterwards.
  if (!state->Holding) return AppendRecord(record, length, state);
  if (HoldRecord(record, length, signature, state) == NOERROR) return NOERROR;
  STATUS status = ReleaseHeldRecords(state);
  EndRegion(state);
  return status != NOERROR ? status : AppendRecord(record, length, state);
}

STATUS ReleaseRegion(LinkRewriteState* state) {
  STATUS status = ReleaseHeldRecords(state);
  EndRegion(state);
  return status;
}

// Copies a text of at most size bytes (no terminator needed) into a fixed
// area, cut to the area.
template <std::size_t N>
void CopyLinkText(char (&area)[N], const BYTE* text, std::size_t size) {
  CopyFixedText(area, std::string_view(reinterpret_cast<const char*>(text), size));
}

// The server hint's common name; empty when it is no distinguished name.
void SetServerName(LinkRewriteState* state, const BYTE* text, std::size_t size) {
  char hint[80] = {};
  CopyLinkText(hint, text, size);
  // Cleared before the parse, so a hint that cannot be parsed leaves an empty name and not the one
  // from an earlier link.
  state->ServerName[0] = '\0';
  DN_COMPONENTS parts{};
  if (hint[0] == '\0' || DNParse(0, nullptr, hint, &parts, sizeof parts) != NOERROR || parts.CN == nullptr) return;
  // parts.CN points into hint and has no terminator of its own, so the name is copied by its
  // length before hint goes out of scope.
  CopyFixedText(state->ServerName, std::string_view(parts.CN, parts.CNLength));
}

// The three terminated texts after a link's fixed part: comment, server
// hint, anchor. Each is skipped whole; only the copy is cut.
void ReadLinkTexts(const BYTE* at, const BYTE* end, LinkRewriteState* state) {
  // At least two bytes must remain, so a single left-over byte is not taken as a text. The bytes
  // "A", 0, 0, "B", 0 give comment "A", an empty server hint and anchor "B". Texts that are
  // missing leave their field as it was; ConvertLink empties all three after a link.
  for (int n = 0; n < 3 && end - at > 1; ++n) {
    const BYTE* stop = static_cast<const BYTE*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    const std::size_t size = static_cast<std::size_t>((stop == nullptr ? end : stop) - at);
    if (n == 0) CopyLinkText(state->Comment, at, size);
    if (n == 1) SetServerName(state, at, size);
    if (n == 2) CopyLinkText(state->AnchorText, at, size);
    // Without a terminator the text runs to the end of the record, at becomes end and the loop
    // stops.
    at += size + (stop == nullptr ? 0 : 1);
  }
}

// The caller must have checked that kLinkEntrySize bytes are readable at canonical. Setting
// TargetCaptured makes the first link of a region count: RewriteLinkRecords does not read further
// links while it is set.
void SetTarget(LinkRewriteState* state, const BYTE* canonical) {
  NOTELINK link{};
  void* src = const_cast<BYTE*>(canonical);
  ODSReadMemory(&src, _NOTELINK, &link, 1);
  // The copy below is made byte by byte between two different types, so their sizes must agree at
  // compile time.
  static_assert(sizeof(NOTELINK) == sizeof(LinkTargetId));
  std::memcpy(&state->LinkTarget, &link, sizeof link);
  state->TargetCaptured = 1;
}

// The index-th entry of the note's $Links.
STATUS ReadLinksEntry(LinkRewriteState* state, WORD index) {
  BLOCKID value = NULLBLOCKID;
  DWORD length = 0;
  // This asks for the first $Links item and no other. The value block stays part of the note, so
  // it is locked and unlocked here but not freed.
  STATUS status = NSFItemInfo(state->Note, kLinksItem, MAXWORD, nullptr, nullptr, &value, &length);
  if (status != NOERROR) return status;
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (p == nullptr) {
    AddInLogMessageText("Plenthorn: Memory could not be locked at CDR347", 0);
    return nnstatus::kNoMemory;
  }
  // Type word, entry count, entries.
  if (length < 4) {
    OSUnlockBlock(value);
    return RejectValue(state, "Plenthorn: Invalid length on composite data record encountered at CDR934");
  }
  const WORD count = Le16(p + 2);
  // Tested apart from the length check below because it has its own status: kBadLinkIndex is
  // logged by the caller as an error, unlike the general failure from RejectValue.
  if (index >= count) {
    OSUnlockBlock(value);
    AddInLogMessageText("Plenthorn: Link index %u is past the %u entries of $Links", kBadLinkIndex,
                        static_cast<unsigned>(index), static_cast<unsigned>(count));
    return kBadLinkIndex;
  }
  // The count word comes from the item itself, so the index is also checked against the real
  // length. With length 84, (84 - 4) / 40 = 2 entries fit: index 1 passes and index 2 is rejected.
  // Dividing also avoids a product that could overflow.
  if ((length - 4) / kLinkEntrySize <= index) {
    OSUnlockBlock(value);
    return RejectValue(state, "Plenthorn: Invalid length on composite data record encountered at CDR934");
  }
  SetTarget(state, p + 4 + static_cast<DWORD>(index) * kLinkEntrySize);
  OSUnlockBlock(value);
  return NOERROR;
}

// Reads the target and texts of a link record.
STATUS ReadLink(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state) {
  const BYTE* end = record + length;
  if (signature == SIG_CD_LINK2) {
    const DWORD fixed = ODSLength(_CDLINK2);
    if (length < fixed) return RejectValue(state, "Plenthorn: Invalid length on composite data record encountered at CDR934");
    // A CDLINK2 holds no target of its own; the word after the four header bytes is an index into
    // $Links.
    STATUS status = ReadLinksEntry(state, Le16(record + 4));
    if (status != NOERROR) return status;
    ReadLinkTexts(record + fixed, end, state);
    return NOERROR;
  }
  if (signature == SIG_CD_LINKEXPORT2) {
    const DWORD fixed = ODSLength(_CDLINKEXPORT2);
    if (length < fixed) return RejectValue(state, "Plenthorn: Invalid length on composite data record encountered at CDR934");
    // This form carries the whole target after the four header bytes, so it works without a $Links
    // item.
    SetTarget(state, record + 4);
    ReadLinkTexts(record + fixed, end, state);
    return NOERROR;
  }
  // 0xFFF6: fixed part, server hint, comment, target or index, anchor; the
  // texts are not terminated and are taken by their lengths.
  CDRESOURCE host{};
  void* src = const_cast<BYTE*>(record);
  ODSReadMemory(&src, _CDRESOURCE, &host, 1);
  DWORD at = ODSLength(_CDRESOURCE);
  const DWORD targetSize = (host.Flags & kHrefInlineTarget) ? kLinkEntrySize : sizeof(WORD);
  // All the lengths come from the record, so they are added in 64 bits, where the sum cannot wrap,
  // and tested before any part is read. With hints of 5 and 3 bytes, an index and an anchor of 4,
  // need is the fixed part plus 5 + 3 + 2 + 4 = 14.
  const std::uint64_t need = static_cast<std::uint64_t>(at) + host.ServerHintLength + host.FileHintLength +
                             targetSize + host.Length1;
  if (need > length) return RejectValue(state, "Plenthorn: Invalid length on composite data record encountered at CDR934");
  SetServerName(state, record + at, host.ServerHintLength);
  at += host.ServerHintLength;
  CopyLinkText(state->Comment, record + at, host.FileHintLength);
  at += host.FileHintLength;
  if (host.Flags & kHrefInlineTarget) {
    SetTarget(state, record + at);
  } else {
    STATUS status = ReadLinksEntry(state, Le16(record + at));
    if (status != NOERROR) return status;
  }
  // The step matches targetSize, 40 bytes for an inline target or 2 for an index, so the anchor is
  // found in either layout.
  at += targetSize;
  CopyLinkText(state->AnchorText, record + at, host.Length1);
  return NOERROR;
}

// Replaces the held region (or the bare link) by the link's new records.
STATUS ConvertLink(LinkRewriteState* state) {
  ZelkJobContext* job = state->Job;
  STATUS status = NOERROR;
  // With DocLinkPreserve the original records go out first, then a space, so the old link stands
  // before whatever ResolveDocLink adds.
  if (state->Settings.DocLinkPreserve) {
    status = ReleaseHeldRecords(state);
    if (status == NOERROR) status = AppendTextRecord(" ", state, 0, false, false);
  }
  if (status == NOERROR) status = ResolveDocLink(state, state->ServerName, state->Comment, state->AnchorText, state->LinkTarget);
  // LinkExcluded is read after ResolveDocLink, so here the original can only follow. The test of
  // DocLinkPreserve keeps this from running when the original was already written above.
  if (status == NOERROR && !state->Settings.DocLinkPreserve && state->Settings.ExcludedDocLinkPreserve &&
      job->LinkExcluded) {
    status = ReleaseHeldRecords(state);
    if (status == NOERROR) status = AppendTextRecord(" ", state, 0, false, false);
  }
  // From here on the cleanup runs whatever the status, so no record, text or target of this link
  // can reach the next one.
  DropHeldRecords(state);
  state->ServerName[0] = '\0';
  state->Comment[0] = '\0';
  state->AnchorText[0] = '\0';
  state->LinkTarget = LinkTargetId{};
  // The caption belonged to this link; a bare link after it has none.
  job->LinkCaption[0] = '\0';
  EndRegion(state);
  return status;
}

// The CDENDRECORD closes the region its first held record opened.
bool ClosesRegion(const LinkRewriteState* state, WORD wrapped) {
  // A region opened by a bare hotspot does not start with a CDBEGINRECORD, so a CDENDRECORD inside
  // it is merely held.
  if (state->FirstHeldSignature != SIG_CD_BEGINRECORD) return false;
  // A hotspot bracket may name either the begin or the end signature when it closes. The link
  // brackets below must repeat the signature they opened with.
  if (state->RegionBeginSignature == SIG_CD_V4HOTSPOTBEGIN)
    return wrapped == SIG_CD_V4HOTSPOTBEGIN || wrapped == SIG_CD_V4HOTSPOTEND;
  return (state->RegionBeginSignature == SIG_CD_LINK2 || state->RegionBeginSignature == SIG_CD_LINKEXPORT2) &&
         wrapped == state->RegionBeginSignature;
}

// Walks the records of one value (type word first, already checked).
template <typename Visit>
STATUS WalkRecords(const BYTE* value, DWORD valueLength, const LinkRewriteState* state, const char* badLine,
                   Visit visit) {
  // Starts behind the type word. The callers return early for values of two bytes or less, so at
  // least one byte of record data follows.
  DWORD pos = sizeof(WORD);
  while (pos < valueLength) {
    // Tested before each record, so the record that asked for the stop has been handled completely
    // and the ones after it are not visited. The result is still NOERROR.
    if (state->StopScan) break;
    WORD signature = 0;
    DWORD length = 0;
    // A record may not reach past the end of the value. This lets the visitors trust length, and
    // it keeps pos from running beyond valueLength.
    if (!ReadRecordHeader(value + pos, valueLength - pos, &signature, &length) || length > valueLength - pos)
      return RejectValue(state, badLine);
    STATUS status = visit(value + pos, signature, length);
    if (status != NOERROR) return status;
    pos += length;
    // The pad byte of an odd record may end the value.
    if ((length & 1u) && pos < valueLength) ++pos;
  }
  return NOERROR;
}

}  // namespace

LinkRewriteSettings ReadLinkRewriteSettings() {
  LinkRewriteSettings s;
  long limit = OSGetEnvironmentLong("ZELKDocLinkLimit");
  // A missing variable reads as 0, which means no limit. Negative values are treated the same way;
  // cast directly, they would become a huge limit.
  s.DocLinkLimit = limit > 0 ? static_cast<DWORD>(limit) : 0;
  s.DocLinkPreserve = OSGetEnvironmentLong("ZELKDocLinkPreserve") != 0;
  s.ExcludedDocLinkPreserve = OSGetEnvironmentLong("ZELKExcludedDocLinkPreserve") != 0;
  s.SkipNoLinksItem = OSGetEnvironmentLong("ZELKSkipNoLinksItem") != 0;
  return s;
}

int IsOverDocLinkLimit(ZelkJobContext* job, DWORD limit, DWORD count) {
  if (job != nullptr && job->DebugLevel > 3)
    AddInLogMessageText("%s: Doclink Limit: %lu. Actual Doclink #%lu", 0, ProductTitle(),
                        static_cast<unsigned long>(limit), static_cast<unsigned long>(count));
  // The limit itself is still allowed: with limit 5, a count of 5 passes and 6 is over. A limit of
  // 0 lets every count pass.
  return limit != 0 && count > limit ? 1 : 0;
}

// Collects facts for CheckItems and writes no output. Links are counted and do not stop the scan;
// certain hotspots and, depending on the settings, bitmaps do.
STATUS ScanRecordForRendering(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state) {
  if (IsLinkRecord(record, signature, length)) {
    state->LinkSeen = 1;
    state->Job->DocLinkCount += 1;
    return NOERROR;
  }
  NoteBitmapsAndObjects(record, signature, length, state, true);
  if (IsHotspotBegin(signature)) {
    const WORD type = FieldWord(record, length, kHotspotTypeOffset);
    const DWORD flags = FieldDword(record, length, kHotspotFlagsOffset);
    if (type == 4 || type == 10) state->InFileHotspot = 1;
    // StopScan also ends the loop over the items in CheckItems, so the count compared with the
    // limit covers just the links met before this hotspot.
    if (type == 19 || type == 24 || type == 34) state->StopScan = 1;
    if ((type == 2 || type == 3) && (flags & (0x10 | 0x100))) state->StopScan = 1;
  }
  if (IsHotspotEnd(signature)) state->InFileHotspot = 0;
  return NOERROR;
}

STATUS CheckRichTextItemZK(NOTEHANDLE, const BYTE* value, DWORD valueLength, LinkRewriteState* state) {
  if (valueLength <= 2) return NOERROR;
  if (valueLength >= kBodyValueLimit)
    return RejectValue(state, "Plenthorn: Invalid length on rich text item encountered at CDR740");
  // CheckItems looks at the item type of the first item only. For the items after it, this type
  // word is the test that they hold rich text.
  if (Le16(value) != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;
  return WalkRecords(value, valueLength, state,
                     "Plenthorn: Invalid length on rich text item encountered at CDR740",
                     [state](const BYTE* record, WORD signature, DWORD length) {
                       return ScanRecordForRendering(record, signature, length, state);
                     });
}

// Records outside a region are written at once; inside one they are held until its end shows
// whether to convert them or write them unchanged. Example: CDBEGINRECORD naming a V4 hotspot
// opens the region, the type 32 hotspot and its text are held, the link sets the target, the
// hotspot end is held, and the matching CDENDRECORD calls ConvertLink.
STATUS RewriteLinkRecords(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state) {
  ZelkJobContext* job = state->Job;
  if (signature == SIG_CD_TEXT) {
    // The last text before the conversion decides. A 127-byte record gives a caption of 119
    // characters; a longer text, or one outside a region, clears the caption so that it cannot be
    // taken for a later link.
    if (state->Holding && length < kCaptionRecordLimit && length >= kTextStart) {
      CopyLinkText(job->LinkCaption, record + kTextStart, length - kTextStart);
    } else {
      job->LinkCaption[0] = '\0';
    }
    return Keep(record, signature, length, state);
  }
  if (signature == SIG_CD_BEGINRECORD) {
    // Regions do not nest. A bracket inside an open region is held with the rest and leaves
    // RegionBeginSignature alone.
    if (state->Holding) return Keep(record, signature, length, state);
    const WORD wrapped = FieldWord(record, length, kWrappedOffset);
    if (wrapped == SIG_CD_V4HOTSPOTBEGIN || wrapped == SIG_CD_LINK2 || wrapped == SIG_CD_LINKEXPORT2) {
      // The region must be open before Keep runs, so that this record becomes the first held one.
      // ClosesRegion depends on that.
      OpenRegion(state, wrapped);
    }
    return Keep(record, signature, length, state);
  }
  if (IsHotspotBegin(signature)) {
    const WORD type = FieldWord(record, length, kHotspotTypeOffset);
    const DWORD flags = FieldDword(record, length, kHotspotFlagsOffset);
    if (type == 4 || type == 10) state->InFileHotspot = 1;
    // Only V4 hotspots open or give up a region. Begins with the other two signatures are passed
    // to Keep as they are.
    if (signature == SIG_CD_V4HOTSPOTBEGIN) {
      const bool linkRegion = type == 32 || (type == HOTSPOTREC_TYPE_URL && (flags & kNotLinkRegionFlags) == 0);
      if (linkRegion && !state->Holding) {
        // No bracket came before this hotspot, so 0 is stored and the hotspot end closes the
        // region. If a bracket did open one, neither branch applies and the hotspot joins it.
        OpenRegion(state, 0);
      } else if (!linkRegion && state->Holding) {
        // The bracket turned out to wrap a hotspot that is no link. What was held is written
        // unchanged, and the hotspot itself then follows through Keep in the right order.
        STATUS status = ReleaseRegion(state);
        if (status != NOERROR) return status;
      }
    }
    return Keep(record, signature, length, state);
  }
  if (IsLinkRecord(record, signature, length)) {
    state->RegionHasLink = 1;
    // A second link in the same region is held but not read, so the first target stands for the
    // whole region.
    if (!state->TargetCaptured) {
      STATUS status = ReadLink(record, signature, length, state);
      if (status != NOERROR) {
        // The body stays as it was; the record is still written, in order.
        STATUS copied = Keep(record, signature, length, state);
        return copied != NOERROR ? copied : status;
      }
    }
    // The link record is held also outside a region, so that a preserved
    // link can be written as it stood.
    const bool inRegion = state->Holding != 0;
    // HoldRecord is called directly because Keep would write a bare link straight to the output.
    // If holding fails, the link and anything held before it are written as they stood and no
    // conversion takes place.
    if (HoldRecord(record, length, signature, state) != NOERROR) {
      STATUS status = ReleaseRegion(state);
      return status != NOERROR ? status : AppendRecord(record, length, state);
    }
    // A bare link has no end record to wait for, so it is converted now. ConvertLink resets
    // TargetCaptured through EndRegion, which lets the next bare link be read.
    if (!state->TargetCaptured || !inRegion) return ConvertLink(state);
    return NOERROR;
  }
  if (IsHotspotEnd(signature)) {
    state->InFileHotspot = 0;
    if (!state->Holding) return AppendRecord(record, length, state);
    STATUS status = Keep(record, signature, length, state);
    // If Keep had to give up the region, this record is already written and there is nothing left
    // to close.
    if (status != NOERROR || !state->Holding) return status;
    // A bracketed region stays open past this point. Clearing the flag means that a link found
    // before the CDENDRECORD is read anew and replaces the target.
    state->TargetCaptured = 0;
    // A URL hotspot can open a region without containing a document link. Its records then go out
    // unchanged.
    if (!state->RegionHasLink) return ReleaseRegion(state);
    if (state->RegionBeginSignature == 0) return ConvertLink(state);
    return NOERROR;  // held until the matching CDENDRECORD
  }
  if (signature == SIG_CD_ENDRECORD) {
    if (!state->Holding) return AppendRecord(record, length, state);
    STATUS status = Keep(record, signature, length, state);
    if (status != NOERROR || !state->Holding) return status;
    // The end of some other bracket inside the region is held, and the region goes on.
    if (!ClosesRegion(state, FieldWord(record, length, kWrappedOffset))) return NOERROR;
    if (!state->RegionHasLink) return ReleaseRegion(state);
    return ConvertLink(state);
  }
  NoteBitmapsAndObjects(record, signature, length, state, false);
  return Keep(record, signature, length, state);
}

STATUS ProcessOneRichTextItemZK(NOTEHANDLE note, const BYTE* value, DWORD valueLength, LinkRewriteState* state) {
  // An empty value is no error: the other Body items are still rewritten.
  if (valueLength <= 2) {
    if (DebugLevel(state) > 1) {
      char subject[101] = {};
      char safe[kLogSafeTextSize];
      NSFItemConvertToText(note, "Subject", subject, sizeof subject, ';');
      AddInLogMessageText("Length too short subject: %s", 0, LogSafeText(subject, safe, sizeof safe));
    }
    return NOERROR;
  }
  if (valueLength >= kBodyValueLimit)
    return RejectValue(state, "Plenthorn: Length too long on rich text item encountered at CDR875");
  if (Le16(value) != TYPE_COMPOSITE)
    return RejectValue(state, "Plenthorn: Non-rich text item encountered at CDR899");
  return WalkRecords(value, valueLength, state,
                     "Plenthorn: Invalid length on composite data record encountered at CDR934",
                     [state](const BYTE* record, WORD signature, DWORD length) {
                       return RewriteLinkRecords(record, signature, length, state);
                     });
}

namespace {

// Runs one walk over an item value, locked for the walk.
template <typename Walk>
STATUS WithValue(BLOCKID value, DWORD length, Walk walk) {
  // The pointer is valid just until the unlock below, and the walk's status is returned after it,
  // so a failing walk does not leave the block locked.
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (p == nullptr) return nnstatus::kNoMemory;
  STATUS status = walk(p, length);
  OSUnlockBlock(value);
  return status;
}

// The checking pass; 0 to go on, else why to stop (*proceed false).
STATUS CheckItems(ZelkJobContext* job, NOTEHANDLE note, const char* name, LinkRewriteState* state, bool* proceed) {
  *proceed = false;
  const WORD debug = job->DebugLevel;
  BLOCKID item = NULLBLOCKID;
  BLOCKID value = NULLBLOCKID;
  WORD type = 0;
  DWORD length = 0;
  STATUS status = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length);
  // A missing item is not reported as a failure. The status is NOERROR and *proceed stays false,
  // which tells the caller to leave the note alone.
  if (status != NOERROR) {
    if (debug > 3) AddInLogMessageText("NSFItemInfo the first rich text item", status);
    return NOERROR;
  }
  if (type != TYPE_COMPOSITE) return NOERROR;
  if (debug > 3) AddInLogMessageText("About to check the rich text item", 0);
  auto check = [&](const BYTE* p, DWORD n) { return CheckRichTextItemZK(note, p, n, state); };
  status = WithValue(value, length, check);
  if (debug > 3) AddInLogMessageText("Checked the first rich text item", status);
  if (status != NOERROR) return status;
  while (!state->StopScan) {
    // The same variable is passed as the item to start from and as the place for the one found,
    // which is how the loop moves forward.
    status = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length);
    if (debug > 3) AddInLogMessageText("NSFItemInfoNext the next rich text item", status);
    if (status != NOERROR) break;
    status = WithValue(value, length, check);
    if (debug > 3) AddInLogMessageText("Checked the first rich text item", status);
    if (status != NOERROR) break;
  }
  // Without a link there is nothing to convert, and with too many the message is left as it is. In
  // both cases *proceed stays false with NOERROR.
  if (!state->LinkSeen) return NOERROR;
  if (debug > 3) AddInLogMessageText("About to check the doclink limit", 0);
  if (IsOverDocLinkLimit(job, state->Settings.DocLinkLimit, job->DocLinkCount)) return NOERROR;
  *proceed = true;
  return NOERROR;
}

// *found is false when the first item is missing or not rich text: there
// is nothing to rewrite.
STATUS RewriteItems(ZelkJobContext* job, NOTEHANDLE note, const char* name, LinkRewriteState* state, bool* found) {
  const WORD debug = job->DebugLevel;
  *found = false;
  BLOCKID item = NULLBLOCKID;
  BLOCKID value = NULLBLOCKID;
  WORD type = 0;
  DWORD length = 0;
  STATUS status = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length);
  if (status != NOERROR) {
    if (debug > 1) AddInLogMessageText("Failed NsfItemInfo", status);
    return NOERROR;
  }
  if (type != TYPE_COMPOSITE) {
    if (debug > 1) AddInLogMessageText("Not Type_composite", 0);
    return NOERROR;
  }
  *found = true;
  // All items share one state, so a region begun in one Body item can be closed by records in the
  // next.
  auto rewrite = [&](const BYTE* p, DWORD n) { return ProcessOneRichTextItemZK(note, p, n, state); };
  status = WithValue(value, length, rewrite);
  if (status != NOERROR) {
    if (debug > 1) AddInLogMessageText("Failed ProcessOneRichTextItemZK", status);
    return status;
  }
  for (;;) {
    status = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length);
    // Not found is the normal end of the list. Any other status goes back as an error, so that
    // ProcessRichTextItems does not install a body with items missing.
    if (status == nnstatus::kNotFound) return NOERROR;
    if (status != NOERROR) return status;
    status = WithValue(value, length, rewrite);
    if (status != NOERROR) return status;
  }
}

}  // namespace

STATUS ProcessRichTextItems(ZelkJobContext* job, NOTEHANDLE note, const char* name,
                            const LinkRewriteSettings& settings, bool* installed) {
  // Set before any return, so the caller may test it whatever the status.
  if (installed != nullptr) *installed = false;
  LinkRewriteState state;
  state.DocLinkType = job->Settings != nullptr && job->Settings->DocLinkType != 0 ? job->Settings->DocLinkType
                                                                                  : kDefaultDocLinkType;
  state.Note = note;
  state.Job = job;
  state.Settings = settings;
  const WORD debug = job->DebugLevel;

  // The checking pass costs a full walk and is made only when there is a limit to compare with.
  // Without one, DocLinkCount is not raised by these walks.
  if (settings.DocLinkLimit != 0) {
    bool proceed = false;
    STATUS status = CheckItems(job, note, name, &state, &proceed);
    if (status != NOERROR || !proceed) return status;
    // The rewriting walk uses the same state. A StopScan left over from the check would end it
    // before its first record, and a scan stopped inside a file hotspot would leave InFileHotspot
    // set.
    state.StopScan = 0;
    state.InFileHotspot = 0;
  }

  if (debug > 3) AddInLogMessageText("About to actually process", 0);
  STATUS status = CreateBodyItemZK(&state);
  if (status != NOERROR) {
    if (debug > 1) AddInLogMessageText("Failed CreateBodyItemZK", status);
    FreeBodyBuffers(&state);
    return status;
  }
  bool found = false;
  status = RewriteItems(job, note, name, &state, &found);
  // The new body received no records, so it is freed and not installed; installing it would
  // replace the Body with an empty one.
  if (!found) {
    FreeHeldRecords(&state);
    FreeBodyBuffers(&state);
    return NOERROR;
  }
  // A region still open at the end (a malformed body) is written unchanged.
  if (status == NOERROR && HasHeldRecords(&state)) status = ReleaseHeldRecords(&state);
  // Runs after a failed walk too, since a region may still have been open when it ended.
  FreeHeldRecords(&state);
  if (status == NOERROR) {
    // Held records are appended to the body, so they must be released before the buffer is closed,
    // and the buffer must be closed before ReplaceBodyItems uses it. After an error this block is
    // skipped and the old items are not replaced.
    CloseBodyBuffer(state.Current);
    status = ReplaceBodyItems(&state, name);
    if (status != NOERROR) {
      AddInLogMessageText("%s: The converted Body could not be installed; its links stay as they were", status,
                          ProductTitle());
    } else if (installed != nullptr) {
      *installed = true;
    }
  }
  FreeBodyBuffers(&state);
  if (debug > 1) AddInLogMessageText("Got to the end", status);
  return status;
}

namespace {

// The text serves only the log lines, so an id that cannot be formatted becomes an empty string
// and does not stop the processing.
void NoteUnidText(NOTEHANDLE note, char* text, std::size_t capacity) {
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  if (!FormatIdPair(&oid, text, capacity, false, true)) text[0] = '\0';
}

// The stamp is recent: the message was handled moments ago.
bool HasRecentStamp(NOTEHANDLE note) {
  TIMEDATE stamp{};
  if (!NSFItemGetTime(note, kStampItem, &stamp)) return false;
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  const LONG age = TimeDateDifference(&now, &stamp);
  // Ages from 1 to 299 seconds count as recent. A stamp that lies ahead of the clock gives a
  // negative age and does not.
  return age > 0 && age < kStampRecentSeconds;
}

}  // namespace

STATUS replace_links_in_note(ZelkJobContext* job, NOTEHANDLE note) {
  if (job == nullptr) return nnstatus::kGeneralFailure;
  if (job->Settings == nullptr) {
    AddInLogMessageText("%s: No settings block for converting links", nnstatus::kGeneralFailure, ProductTitle());
    return nnstatus::kGeneralFailure;
  }
  const char* title = ProductTitle();
  const WORD debug = job->DebugLevel;
  // ScanRecordForRendering adds to this count, so it must start at 0 for each message or links of
  // an earlier one would count against the limit.
  job->DocLinkCount = 0;
  const LinkRewriteSettings settings = ReadLinkRewriteSettings();
  char unid[kIdPairTextSize] = {};
  NoteUnidText(note, unid, sizeof unid);

  if (settings.SkipNoLinksItem && !NSFItemIsPresent(note, kLinksItem, MAXWORD)) {
    if (debug > 3) AddInLogMessageText("%s: Not processing %s because it has no $Links item", 0, title, unid);
    return NOERROR;
  }
  // The job can be used for several messages. The link table and count of the previous one are
  // cleared before this note's links are recorded.
  ReleaseLinkTable(job);
  job->NdlNumberBase = FindHighestNdlNumber(note);
  job->LinkCount = 0;
  // The stamp matters only while OutboundRendering is 0. A recent one ends the work here; an older
  // one is deleted and the message is processed.
  if (OutboundRendering.load() == 0 && NSFItemIsPresent(note, kStampItem, MAXWORD)) {
    if (HasRecentStamp(note)) {
      if (debug > 3) AddInLogMessageText("%s: Not processing %s because ZELKStampDate already set", 0, title, unid);
      return NOERROR;
    }
    NSFItemDelete(note, kStampItem, MAXWORD);
  }
  // A MIME body has no composite data records for the walks to read.
  if (GetItemDataType(note, kBodyItem) == TYPE_MIME_PART) {
    if (debug > 3) AddInLogMessageText("%s: Not processing %s because already MIME", 0, title, unid);
    return NOERROR;
  }
  if (HasExistingNdlFiles(job, note)) {
    if (debug > 3) AddInLogMessageText("%s: Not processing %s because of existing NDL files", 0, title, unid);
    return NOERROR;
  }
  if (debug > 2) {
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    char path[MAXPATH] = {};
    if (db == NULLHANDLE || NSFDbPathGet(db, path, nullptr) != NOERROR) path[0] = '\0';
    char safe[kLogSafeTextSize];
    AddInLogMessageText("%s: processing %s in '%s'", 0, title, unid, LogSafeText(path, safe, sizeof safe));
  }
  STATUS result = NOERROR;
  bool installed = false;
  if (NSFItemIsPresent(note, kBodyItem, MAXWORD)) {
    result = ProcessRichTextItems(job, note, kBodyItem, settings, &installed);
  }
  const WORD linkType = job->Settings->DocLinkType != 0 ? job->Settings->DocLinkType : kDefaultDocLinkType;
  // A general failure from RejectValue has already been logged with its cause, so it is left out
  // here. Other codes, such as kBadLinkIndex or a status from the Notes API, are logged with the
  // product title.
  if (result != NOERROR && result != nnstatus::kGeneralFailure) {
    AddInLogMessageText("%s: Error replacing links", result, title);
  }
  // NDL files only for a body that now refers to them.
  if (result == NOERROR && installed && (linkType & kLinkTypeNdl)) AttachNdlFiles(job, note);
  if (debug > 2) AddInLogMessageText("%s: exiting with %s", result, title, unid);
  return result;
}
