// Rich-text records for converted links (see link_records.h).
#include "processor/link_records.h"

#include "processor/job_context.h"
#include "processor/link_rewrite.h"
#include "processor/tracked_memory.h"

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

DWORD LinkTextFont(bool linkStyle, bool monospace) {
  if (monospace) return MakeFontId(4, 0, 0, 10);
  if (linkStyle) return MakeFontId(1, 4, 4, 10);
  return MakeFontId(1, 0, 0, 10);
}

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
  const DWORD length = fixed + static_cast<DWORD>(text.size()) + padCount;
  if (text.size() >= kBodyValueLimit || length >= kBodyValueLimit) return nnstatus::kGeneralFailure;
  TrackedBlock* block = AllocTracked(state->Job, __LINE__, kTagCdRecord, length + (length & 1u));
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
  ODSWriteMemory(&write, _CDTEXT, &host, 1);
  BYTE* tail = static_cast<BYTE*>(write);
  if (!text.empty()) std::memcpy(tail, text.data(), text.size());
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
  std::string record(length, '\0');
  CDHOTSPOTBEGIN host{};
  host.Header.Signature = SIG_CD_V4HOTSPOTBEGIN;
  host.Header.Length = static_cast<WORD>(length);
  host.Type = HOTSPOTREC_TYPE_URL;
  host.Flags = kUrlHotspotFlags;
  host.DataLength = static_cast<WORD>(url.size() + 1);
  void* write = record.data();
  ODSWriteMemory(&write, _CDHOTSPOTBEGIN, &host, 1);
  if (!url.empty()) std::memcpy(record.data() + fixed, url.data(), url.size());
  return AppendRecord(record.data(), length, state);
}

static STATUS AppendHotspotEnd(LinkRewriteState* state) {
  BYTE record[sizeof(CDHOTSPOTEND)] = {};
  CDHOTSPOTEND host{};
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
  if (status == NOERROR && caption.empty() && !url.empty() && iconKind != kLinkIconNone) {
    status = AppendLinkIcon(state, CDIMAGETYPE_GIF, nullptr, iconKind);
  }
  if (status == NOERROR) status = AppendHotspotEnd(state);
  if (status == NOERROR) status = AppendTextRecord({}, state, 0, false, false);
  return status;
}

STATUS AppendLinkIcon(LinkRewriteState* state, WORD, const char*, WORD iconKind) {
  AddInLogMessageText("Plenthorn: Link icon %u is not available yet", nnstatus::kUnsupported,
                      static_cast<unsigned>(iconKind));
  (void)state;
  return nnstatus::kUnsupported;
}
