// Rich-text records for converted links (see link_records.h).
#include "processor/link_records.h"

#include "processor/job_context.h"
#include "processor/link_rewrite.h"
#include "processor/tracked_memory.h"

#include "EngineServices.h"

#include "nnotes/cdlinks.h"
#include "nnotes/log.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <cstring>
#include <string>

// Hotspot flags of a converted link: no border, a notes link.
constexpr DWORD kUrlHotspotFlags = HOTSPOTREC_RUNFLAG_NOBORDER | HOTSPOTREC_RUNFLAG_INOTES;
// Zero bytes after the URL of a hotspot begin: its terminator and two more.
constexpr DWORD kUrlTrailer = 3;
// Work area of the icon records (a larger picture gets a larger one).
constexpr DWORD kIconWorkArea = 2048;

// Monospace is tested first, so a run asking for both gets face 4 with neither underline nor
// colour.
DWORD LinkTextFont(bool linkStyle, bool monospace) {
  if (monospace) return MakeFontId(4, 0, 0, 10);
  if (linkStyle) return MakeFontId(1, 4, 4, 10);
  return MakeFontId(1, 0, 0, 10);
}

// The line passed in is the caller's own, taken at the failed allocation. It is logged only at
// debug level 2 and above; a state without a job gets the short message.
static void LogNoMemory(const LinkRewriteState* state, int line) {
  if (state->Job != nullptr && state->Job->DebugLevel > 1) {
    AddInLogMessageText("Plenthorn: Memory could not be allocated at %d in %s", 0, line, kTagCdRecord);
  } else {
    AddInLogMessageText("Plenthorn: Memory could not be allocated", 0);
  }
}

STATUS AppendTextRecord(std::string_view text, LinkRewriteState* state, WORD padCount, bool linkStyle,
                        bool monospace) {
  const DWORD fixed = ODSLength(_CDTEXT);
  // The header keeps this exact length, odd or even, while the allocation below is rounded up to
  // an even size. With a fixed part of 8 bytes and 5 bytes of text, the record says 13 and the
  // block has 14.
  const DWORD length = fixed + static_cast<DWORD>(text.size()) + padCount;
  // The text size is tested on its own because the sum above first narrows it to a DWORD, where a
  // huge size could wrap to a small one. Staying below the limit also lets the length fit the WORD
  // in the header.
  if (text.size() >= kBodyValueLimit || length >= kBodyValueLimit) return nnstatus::kGeneralFailure;
  TrackedBlock* block = AllocTracked(state->Job, __LINE__, kTagCdRecord, length + (length & 1u));
  // A block can exist without a locked pointer, so the failure path still hands it to
  // ReleaseTracked.
  if (block == nullptr || block->LockedPointer == nullptr) {
    LogNoMemory(state, __LINE__);
    ReleaseTracked(state->Job, block);
    return nnstatus::kNoMemory;
  }
  CDTEXT host{};
  host.Header.Signature = SIG_CD_TEXT;
  host.Header.Length = static_cast<WORD>(length);
  host.FontID = LinkTextFont(linkStyle, monospace);
  void* write = block->LockedPointer;
  // ODSWriteMemory moves the write pointer past the fixed part in canonical form, so the text goes
  // exactly where the pointer stops. The host structure may be padded differently, which is why
  // its sizeof is not used for the offset.
  ODSWriteMemory(&write, _CDTEXT, &host, 1);
  BYTE* tail = static_cast<BYTE*>(write);
  if (!text.empty()) std::memcpy(tail, text.data(), text.size());
  // AllocTracked is not relied on to clear the block; the padding that belongs to the record is
  // zeroed here.
  std::memset(tail + text.size(), 0, padCount);
  STATUS status = AppendRecord(block->LockedPointer, length, state);
  ReleaseTracked(state->Job, block);
  return status;
}

// The hotspot begin with the URL: fixed part, URL, three zero bytes. An odd
// total keeps its odd length; AppendRecord pads it.
static STATUS AppendHotspotBegin(std::string_view url, LinkRewriteState* state) {
  const DWORD fixed = ODSLength(_CDHOTSPOTBEGIN);
  const DWORD length = fixed + static_cast<DWORD>(url.size()) + kUrlTrailer;
  if (url.size() >= kBodyValueLimit || length >= kBodyValueLimit) return nnstatus::kGeneralFailure;
  // The string starts out all zeros, so the three bytes after the URL need no write of their own.
  std::string record(length, '\0');
  CDHOTSPOTBEGIN host{};
  host.Header.Signature = SIG_CD_V4HOTSPOTBEGIN;
  host.Header.Length = static_cast<WORD>(length);
  host.Type = HOTSPOTREC_TYPE_URL;
  host.Flags = kUrlHotspotFlags;
  // The data length counts the URL and its terminator but not the two further zero bytes. A URL of
  // 20 bytes gives 21 here, while the record length is the fixed part plus 23.
  host.DataLength = static_cast<WORD>(url.size() + 1);
  void* write = record.data();
  ODSWriteMemory(&write, _CDHOTSPOTBEGIN, &host, 1);
  if (!url.empty()) std::memcpy(record.data() + fixed, url.data(), url.size());
  return AppendRecord(record.data(), length, state);
}

static STATUS AppendHotspotEnd(LinkRewriteState* state) {
  BYTE record[sizeof(CDHOTSPOTEND)] = {};
  CDHOTSPOTEND host{};
  // This record has the short header, in which signature and length take one byte each, hence the
  // narrowing to BYTE.
  host.Header.Signature = static_cast<BYTE>(SIG_CD_V4HOTSPOTEND);
  host.Header.Length = static_cast<BYTE>(ODSLength(_CDHOTSPOTEND));
  void* write = record;
  ODSWriteMemory(&write, _CDHOTSPOTEND, &host, 1);
  return AppendRecord(record, ODSLength(_CDHOTSPOTEND), state);
}

STATUS AppendUrlHotspot(std::string_view caption, std::string_view url, LinkRewriteState* state,
                        WORD iconKind) {
  // The first failure stops the hotspot and is returned: a later record
  // that succeeds must not hide a missing one.
  STATUS status = AppendTextRecord({}, state, 0, false, false);
  if (status == NOERROR) status = AppendHotspotBegin(url, state);
  if (status == NOERROR) status = AppendTextRecord(caption, state, 0, true, false);
  // The icon stands in for a missing caption, so that the hotspot still has something visible to
  // click. It goes between begin and end because only content there belongs to the hotspot.
  if (status == NOERROR && caption.empty() && !url.empty() && iconKind != kLinkIconNone) {
    status = AppendLinkIcon(state, CDIMAGETYPE_GIF, nullptr, iconKind);
  }
  if (status == NOERROR) status = AppendHotspotEnd(state);
  if (status == NOERROR) status = AppendTextRecord({}, state, 0, false, false);
  return status;
}

namespace {

struct IconText {
  WORD Kind;
  const char* AltText;
};
// Alternate texts of the icons, by kind; any other kind is a document link.
constexpr IconText kIconTexts[] = {
    {kLinkIconDatabase, "Notes dblink"},
    {kLinkIconView, "Notes viewlink"},
};
constexpr const char* kDocumentAltText = "Notes doclink";

const char* AltTextOf(WORD kind) {
  // The table holds just the exceptions; document links, kLinkIconNone and unknown kinds fall
  // through to the document text.
  for (const IconText& t : kIconTexts)
    if (t.Kind == kind) return t.AltText;
  return kDocumentAltText;
}

}  // namespace

// Appends four records in a fixed order: graphic, image header, image segment, alternate text. The
// graphic opens the picture and the others describe it, so their order must stay. The first
// failure skips the remaining records, but the work area is released on either path.
STATUS AppendLinkIcon(LinkRewriteState* state, WORD imageType, const char*, WORD iconKind) {
  const LinkIconPicture picture = GetLinkIconPicture(iconKind);
  const char* altText = AltTextOf(iconKind);
  const DWORD segmentFixed = ODSLength(_CDIMAGESEGMENT);
  // Rounds an odd GIF size up to even: 151 bytes give a segment of 152, and 150 stay 150.
  const DWORD segmentSize = picture.GifSize + (picture.GifSize & 1u);
  const DWORD altFixed = ODSLength(_CDALTTEXT);
  const DWORD altLength = altFixed + static_cast<DWORD>(std::strlen(altText));
  // The segment size is stored in a WORD further down, so a larger picture is refused before
  // anything is allocated or appended.
  if (picture.Gif == nullptr || segmentSize > 0xFFFF) return nnstatus::kGeneralFailure;
  // One work area serves each record in turn.
  DWORD area = kIconWorkArea;
  // Only the segment record can outgrow the usual area, since it carries the GIF itself.
  if (segmentFixed + segmentSize > area) area = segmentFixed + segmentSize;
  TrackedBlock* block = AllocTracked(state->Job, __LINE__, kTagCdRecord, area);
  if (block == nullptr || block->LockedPointer == nullptr) {
    LogNoMemory(state, __LINE__);
    ReleaseTracked(state->Job, block);
    return nnstatus::kNoMemory;
  }
  BYTE* work = static_cast<BYTE*>(block->LockedPointer);
  void* write = work;

  CDGRAPHIC graphic{};
  graphic.Header.Signature = SIG_CD_GRAPHIC;
  graphic.Header.Length = ODSLength(_CDGRAPHIC);
  graphic.Version = 1;
  ODSWriteMemory(&write, _CDGRAPHIC, &graphic, 1);
  // Each record is appended before the next one is built, because they all start at the same
  // address and overwrite one another.
  STATUS status = AppendRecord(work, graphic.Header.Length, state);

  if (status == NOERROR) {
    CDIMAGEHEADER header{};
    header.Header.Signature = SIG_CD_IMAGEHEADER;
    header.Header.Length = ODSLength(_CDIMAGEHEADER);
    header.ImageType = imageType;
    header.Width = picture.Width;
    header.Height = picture.Height;
    header.ImageDataSize = picture.GifSize;
    // Must agree with the number of segment records that follow; the whole GIF goes into one.
    header.SegCount = 1;
    write = work;
    ODSWriteMemory(&write, _CDIMAGEHEADER, &header, 1);
    status = AppendRecord(work, header.Header.Length, state);
  }
  if (status == NOERROR) {
    // Clears what the earlier records left behind, so that the pad byte after an odd-sized GIF is
    // zero.
    std::memset(work, 0, block->Size);
    CDIMAGESEGMENT segment{};
    segment.Header.Signature = SIG_CD_IMAGESEGMENT;
    segment.Header.Length = segmentFixed + segmentSize;
    // DataSize is the true GIF size and SegSize the even one, so a reader can tell the pad byte
    // from picture data: 151 and 152 in the example above.
    segment.DataSize = static_cast<WORD>(picture.GifSize);
    segment.SegSize = static_cast<WORD>(segmentSize);
    write = work;
    ODSWriteMemory(&write, _CDIMAGESEGMENT, &segment, 1);
    std::memcpy(work + segmentFixed, picture.Gif, picture.GifSize);
    status = AppendRecord(work, segment.Header.Length, state);
  }
  if (status == NOERROR) {
    CDALTTEXT alt{};
    alt.Header.Signature = SIG_CD_ALTTEXT;
    alt.Header.Length = static_cast<WORD>(altLength);
    // The text is stored with its length and no terminator: "Notes dblink" gives 12.
    alt.wLength = static_cast<WORD>(altLength - altFixed);
    write = work;
    ODSWriteMemory(&write, _CDALTTEXT, &alt, 1);
    std::memcpy(work + altFixed, altText, alt.wLength);
    status = AppendRecord(work, altLength, state);
  }
  ReleaseTracked(state->Job, block);
  return status;
}
