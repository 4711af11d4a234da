// The MIME writer's output target.
#include "mime/mime_output.h"

#include "LSXLsiSession.h"
#include "session/collection_services.h"
#include "session/run_failures.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

} // namespace

// The first failure stays in Status and turns away every later text, so a failed write is logged
// once and nothing follows the gap.
bool MimeOutput::Write(std::string_view text) {
  if (Status != 0) return false;
  if (text.empty()) return true;
  if (Stream != nullptr) {
    if (std::fwrite(text.data(), 1, text.size(), Stream) != text.size()) {
      Status = nnstatus::kFileIo;
      NoteOutputWriteFailure();
      AddInLogMessageText("%s: MIME output could not be written", Status, Label(Session));
      return false;
    }
    return true;
  }
  if (Buffer == nullptr) return true;  // itemize: no text output
  // With Capacity 10, Used 4 and 25 bytes of text, the 4 bytes go out first, then two full buffers
  // of 10, and the last 5 stay with Used at 5.
  while (!text.empty()) {
    DWORD room = Capacity > Used ? Capacity - Used : 0;
    if (text.size() <= room) {
      std::memcpy(Buffer + Used, text.data(), text.size());
      Used += static_cast<DWORD>(text.size());
      return true;
    }
    // Without a receiver Flush would empty nothing, and with no capacity no byte could ever be
    // placed; either way the loop would not end. The refused text is not copied even in part.
    if ((Host == nullptr && HostCollection == nullptr) || Capacity == 0) {
      Status = nnstatus::kBufferTooSmall;
      AddInLogMessageText("%s: MIME output stopped: the caller's buffer of %lu bytes is full", Status,
                          Label(Session), static_cast<unsigned long>(Capacity));
      return false;
    }
    if (Used == 0) {
      // Larger than the whole buffer: fill it and hand it on, piece by piece.
      std::memcpy(Buffer, text.data(), room);
      Used = room;
      text.remove_prefix(room);
    }
    Flush();
  }
  return true;
}

bool MimeOutput::WriteLine(std::string_view text) {
  // A flush may fall between the text and its line end, so a host can receive them in separate
  // calls.
  return Write(text) && Write(LineEnd);
}

void MimeOutput::Flush() {
  if (Stream != nullptr) {
    // Buffered text that cannot be written is as lost as a failed write.
    if (std::fflush(Stream) != 0 && Status == NOERROR) {
      Status = nnstatus::kFileIo;
      NoteOutputWriteFailure();
      AddInLogMessageText("%s: MIME output could not be written", Status, Label(Session));
    }
    return;
  }
  if (Buffer == nullptr || Used == 0) return;
  if (HostCollection != nullptr) {
    if (const CollectionServices* services = StoredCollectionServices(); services != nullptr) {
      services->ActOnText(HostCollection, Buffer, Used);
    }
  } else if (Host == nullptr) {
    // Used stays as it is, so the writer can report it to the caller as the text's length.
    return;
  } else if (HostChunk == nullptr && Host == &AppendToActOnTextCache && Session != nullptr) {
    // No chunk to carry the session: the cache is the host's.
    Session->CopyToCachedStuff(Used, "ActOnText", Buffer, 0);
  } else {
    const nn::LogWriteGroupPause host;
    Host(HostChunk, Buffer, Used);
  }
  Used = 0;
}
