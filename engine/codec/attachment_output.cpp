// Attachments through the base64 encoder and the named output caches.
// Attachments are streamed by the platform's extraction, never held whole.
#include "codec/attachment_output.h"

#include "codec/base64.h"
#include "session/attachment_services.h"

#include "LSXLsiSession.h"
#include "nnotes/attach.h"
#include "nnotes/fileobject.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Status words cross these calls with the platform's high flag bits clear.
constexpr STATUS kStatusMask = 0x3FFF;
// Bytes gathered before one write into a database object: a write reaches
// its offset by walking the object from its start, so large pieces keep a
// large attachment's writes few.
constexpr DWORD kObjectPiece = 1 << 20;
// Bytes of text written to a stream at a time.
constexpr std::size_t kTextRun = 4096;
constexpr char kNoCacheName[] = "n/a";

// The cache name as the session stores it: at most 15 characters.
std::string CacheName(const char* name) {
  const char* given = name != nullptr ? name : kNoCacheName;
  // Cutting here keeps lookups and appends on the same key: a longer name passed to either side
  // shortens to the same stored one. strnlen also bounds the read when the name has no zero within
  // the limit. Null becomes the placeholder name, but an empty string stays empty.
  return std::string(given, strnlen(given, cachedstuff_info::kNameMax));
}

// The stored name a reference segment carries (its terminator and anything
// after it dropped).
std::string ReferenceName(const cachedstuff_info* segment) {
  const char* text = reinterpret_cast<const char*>(segment->data);
  // The segment's used count bounds the scan, so a name stored without its terminator still ends
  // at the segment's last byte.
  return std::string(text, strnlen(text, segment->used));
}

bool IsReference(const cachedstuff_info* segment) {
  // Any other value, not just kCachedText, makes the callers treat the segment as plain text.
  return segment->value == kCachedAttachment || segment->value == kCachedAttachmentBase64;
}

// Calls visit for each segment of the cache that holds bytes, in order.
template <class Visit>
void ForEachSegment(LSXLsiSession* session, const std::string& name, Visit visit) {
  // The walk resumes from s after visit returns, so a visitor must leave the segment in place. It
  // also cannot stop the walk early; a visitor that has failed has to ignore the remaining calls
  // itself.
  for (cachedstuff_info* s = session->GetNextCache(name.c_str(), nullptr); s != nullptr;
       s = session->GetNextCache(name.c_str(), s)) {
    if (s->data != nullptr && s->used != 0) visit(s);
  }
}

// Streams an attachment's pieces into a callback.
template <class Piece>
STATUS Extract(NOTEHANDLE note, const AttachmentRef& ref, void* key, Piece& piece) {
  // The callback is a plain function pointer, so the lambda captures nothing and the caller's
  // callable travels as the context. It is passed by address and must be a live lvalue for the
  // whole extraction. A status it returns other than NOERROR stops the stream.
  return NSFNoteExtractWithCallback(
      note, ref.Item, key, 0,
      [](const BYTE* bytes, DWORD length, void* context) -> STATUS {
        return (*static_cast<Piece*>(context))(bytes, length);
      },
      &piece);
}

// Streams an attachment through an encoder; the encoder is finished here.
STATUS EncodeAttachment(NOTEHANDLE note, const AttachmentRef& ref, void* key,
                        Base64Encoder* encoder) {
  auto put = [encoder](const BYTE* bytes, DWORD length) { return encoder->Put(bytes, length); };
  STATUS status = Extract(note, ref, key, put);
  // After a failed extraction the encoder is not finished, so no padding or closing line end is
  // added to text that was cut short.
  if (status != NOERROR) return status;
  return encoder->Finish();
}

// -- sinks of the encoder --------------------------------------------------------------

struct CacheTarget {
  LSXLsiSession* session;
  std::string name;
};

STATUS ToCache(void* target, const char* text, DWORD length) {
  auto* c = static_cast<CacheTarget*>(target);
  if (c->session->CopyToCachedStuff(length, c->name.c_str(), text, 0) == length) return NOERROR;
  AddInLogMessageText("Larim: The cache '%s' took fewer bytes than given", NOERROR,
                      c->name.c_str());
  return nnstatus::kNoMemory;
}

// Writes bytes into a database object at a running offset, in pieces, and
// never past the size the object was made with.
class ObjectWriter {
 public:
  ObjectWriter(DBHANDLE db, DWORD objectId, DWORD size) : db_(db), id_(objectId), size_(size) {}

  // Status is sticky: after the first failure each later Put or Flush returns it without touching
  // the object. Full pieces are written from here, but the tail stays staged until the caller
  // calls Flush.
  STATUS Put(const void* bytes, DWORD length) {
    const auto* in = static_cast<const BYTE*>(bytes);
    while (length > 0 && status_ == NOERROR) {
      // written_ + staged_ never exceeds size_, so the subtraction cannot wrap. The whole length
      // is tested before any of it is copied: with size 100 and 90 bytes taken, a Put of 20 is
      // refused outright and leaves the 90 as they were.
      if (size_ - written_ - staged_ < length) {
        AddInLogMessageText("Larim: Attachment bytes pass the %u bytes counted for them", NOERROR,
                            static_cast<unsigned>(size_));
        status_ = nnstatus::kGeneralFailure;
        break;
      }
      DWORD n = std::min(length, kObjectPiece - staged_);
      std::memcpy(piece_.data() + staged_, in, n);
      staged_ += n;
      in += n;
      length -= n;
      if (staged_ == kObjectPiece) Flush();
    }
    return status_;
  }

  STATUS Flush() {
    if (staged_ == 0 || status_ != NOERROR) return status_;
    DHANDLE block = NULLHANDLE;
    // The object write takes a memory handle rather than a pointer, so the staged bytes are copied
    // into a block that lives just for this write and is freed whether or not it succeeds.
    status_ = OSMemAlloc(0, staged_, &block);
    if (status_ != NOERROR) return status_;
    std::memcpy(OSLockObject(block), piece_.data(), staged_);
    OSUnlockObject(block);
    status_ = NSFDbWriteObject(db_, id_, block, written_, staged_);
    OSMemFree(block);
    written_ += staged_;
    staged_ = 0;
    return status_;
  }

  DWORD Written() const { return written_ + staged_; }

 private:
  DBHANDLE db_;
  DWORD id_;
  DWORD size_;
  DWORD written_ = 0;
  DWORD staged_ = 0;
  STATUS status_ = NOERROR;
  std::vector<BYTE> piece_ = std::vector<BYTE>(kObjectPiece);
};

STATUS ToObject(void* target, const char* text, DWORD length) {
  return static_cast<ObjectWriter*>(target)->Put(text, length);
}

// Writes text to a stream, leaving out every CR.
STATUS WriteWithoutCr(std::FILE* stream, const BYTE* bytes, DWORD length) {
  char run[kTextRun];
  std::size_t used = 0;
  // The loop runs one step past the last byte so that a single branch writes both full runs and
  // the remainder. For 4097 bytes without a CR, the step at 4096 writes 4096 bytes and then stores
  // the last one, and the step at 4097 writes that single byte and leaves.
  for (DWORD i = 0; i <= length; ++i) {
    if (i == length || used == sizeof run) {
      if (used != 0 && std::fwrite(run, 1, used, stream) != used) return nnstatus::kGeneralFailure;
      used = 0;
      if (i == length) break;
    }
    if (bytes[i] != '\r') run[used++] = static_cast<char>(bytes[i]);
  }
  return NOERROR;
}

}  // namespace

STATUS Base64EncodeAttachment(NOTEHANDLE note, char* out, DWORD capacity, const char* name,
                              void* key, std::FILE* file, int lfFlag, DWORD* retBytes) {
  if (retBytes != nullptr) *retBytes = 0;
  // A file takes precedence, so out and capacity are only required without one.
  if (file == nullptr && (out == nullptr || capacity == 0)) return nnstatus::kMissingArgument;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status != NOERROR) return status;
  Base64LineEnd lineEnd = Base64LineEndOf(lfFlag, 1);
  Base64Buffer buffer{out, capacity, 0};
  // Done only after the lookup, so a missing attachment leaves the caller's buffer untouched.
  if (file == nullptr) out[0] = 0;
  Base64Encoder encoder(lineEnd, file != nullptr ? Base64ToFile : Base64ToBuffer,
                        file != nullptr ? static_cast<void*>(file) : &buffer);
  status = EncodeAttachment(note, ref, key, &encoder);
  // The buffer sink keeps one byte for the terminator: 57 attachment bytes with LF give 77
  // characters and need a capacity of 78. Deliveries that did fit are already in out, so it is
  // emptied here and the count stays 0. Other failures fall through and report what was delivered
  // before them.
  if (status == nnstatus::kBufferTooSmall) {
    AddInLogMessageText("Larim: The base64 text of the attachment passes the %u-byte buffer",
                        NOERROR, static_cast<unsigned>(capacity));
    out[0] = 0;
    return status;
  }
  if (retBytes != nullptr) *retBytes = encoder.Delivered();
  return status;
}

STATUS Base64EncodeAttachment(NOTEHANDLE note, const AttachmentRef& ref, void* key, std::FILE* file, int lfFlag) {
  if (file == nullptr) return nnstatus::kMissingArgument;
  Base64Encoder encoder(Base64LineEndOf(lfFlag, 1), Base64ToFile, file);
  return EncodeAttachment(note, ref, key, &encoder);
}

STATUS Base64AttachmentToCache(LSXLsiSession* session, NOTEHANDLE note, const char* cacheName,
                               const char* name, void* key, int lfFlag, DWORD* retBytes) {
  if (retBytes != nullptr) *retBytes = 0;
  if (session == nullptr) return nnstatus::kMissingArgument;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status != NOERROR) return status;
  CacheTarget cache{session, CacheName(cacheName)};
  Base64Encoder encoder(Base64LineEndOf(lfFlag, 1), ToCache, &cache);
  status = EncodeAttachment(note, ref, key, &encoder);
  // Set on failure too: it counts the deliveries the cache took in full, and that text stays in
  // the cache.
  if (retBytes != nullptr) *retBytes = encoder.Delivered();
  return status;
}

// Works in two passes over the cache, because the object is allocated with its final size before a
// byte is written. The first pass adds up sizes and the second writes; both must apply the same
// rules to each segment, or the writer's limit or the closing size check fails the call.
STATUS AttachCachedOutput(LSXLsiSession* session, DBHANDLE db, NOTEHANDLE target,
                          NOTEHANDLE source, const char* fileName, const char* cacheName) {
  if (session == nullptr) return nnstatus::kNotFound;
  const std::string cache = CacheName(cacheName);
  std::string storedName = AttachmentStoredName(fileName);
  // The size is the text plus each found reference as it will be written.
  std::uint64_t total = 0;
  bool anyBytes = false;
  STATUS missing = NOERROR;
  ForEachSegment(session, cache, [&](cachedstuff_info* s) {
    anyBytes = true;
    if (!IsReference(s)) {
      total += s->used;
      return;
    }
    AttachmentRef ref;
    std::string name = ReferenceName(s);
    if (FindNamedAttachment(source, name.c_str(), 0, &ref) != NOERROR) {
      AddInLogMessageText("Larim: Attachment '%s' named in the cache '%s' is not in the note; "
                          "left out",
                          NOERROR, name.c_str(), cache.c_str());
      // Remembered rather than returned. Nothing is added to the total, and the second pass skips
      // the same reference, so the sizes still agree.
      missing = nnstatus::kMissingArgument;
      return;
    }
    // The line end must match the encoder's in the second pass. A 100-byte attachment counts as
    // 100 for kind 1; for kind 2 it is 136 characters on two lines, each with CR LF, so 140.
    total += s->value == kCachedAttachment
                 ? ref.Object.FileSize
                 : Base64EncodedLength(ref.Object.FileSize, Base64LineEnd::kCrLf);
  });
  // These checks come before the allocation, so an empty cache, an unusable name or an excessive
  // size creates nothing in the database.
  if (!anyBytes) return nnstatus::kNotFound;
  if (storedName.empty()) return nnstatus::kBadArgument;
  if (total > 0xFFFFFFF0u) {
    AddInLogMessageText("Larim: The cache '%s' is too large for one attachment", NOERROR,
                        cache.c_str());
    return nnstatus::kGeneralFailure;
  }
  const DWORD size = static_cast<DWORD>(total);
  DWORD objectId = 0;
  STATUS status = NSFDbAllocObject(db, size, NOTE_CLASS_DOCUMENT, 0, &objectId);
  if (status != NOERROR) return status & kStatusMask;
  FILEOBJECT object{};
  object.Header.ObjectType = OBJECT_FILE;
  // The item finds its bytes through this object id, which is why the object is allocated first.
  object.Header.RRV = objectId;
  object.FileSize = size;
  OSCurrentTIMEDATE(&object.FileCreated);
  object.FileModified = object.FileCreated;
  status = AppendAttachmentItem(db, target, object, storedName);
  if (status != NOERROR) return status & kStatusMask;

  auto writer = std::make_unique<ObjectWriter>(db, objectId, size);
  ForEachSegment(session, cache, [&](cachedstuff_info* s) {
    // Stands in for a break: once a segment has failed, the rest are passed over.
    if (status != NOERROR) return;
    if (!IsReference(s)) {
      status = writer->Put(s->data, s->used);
      return;
    }
    AttachmentRef ref;
    std::string name = ReferenceName(s);
    if (FindNamedAttachment(source, name.c_str(), 0, &ref) != NOERROR) return;
    if (s->value == kCachedAttachment) {
      auto put = [&](const BYTE* bytes, DWORD length) { return writer->Put(bytes, length); };
      status = Extract(source, ref, nullptr, put);
      return;
    }
    // Each reference gets its own encoder, so its padding and last line end are complete before
    // the next segment's bytes follow in the same writer.
    Base64Encoder encoder(Base64LineEnd::kCrLf, ToObject, writer.get());
    status = EncodeAttachment(source, ref, nullptr, &encoder);
  });
  if (status == NOERROR) status = writer->Flush();
  // The writer already refuses surplus bytes, so this catches a shortfall, such as an extraction
  // that delivers less than the recorded file size.
  if (status == NOERROR && writer->Written() != size) {
    AddInLogMessageText("Larim: Attachment '%s' got %u of the %u bytes counted for it", NOERROR,
                        storedName.c_str(), static_cast<unsigned>(writer->Written()),
                        static_cast<unsigned>(size));
    status = nnstatus::kGeneralFailure;
  }
  // A missing reference is reported only when everything else succeeded; a real write failure
  // takes precedence.
  if (status == NOERROR) status = missing;
  return status & kStatusMask;
}

STATUS WriteCachedOutputToFile(LSXLsiSession* session, NOTEHANDLE source, std::FILE* stream,
                               const char* cacheName) {
  if (session == nullptr || stream == nullptr) return nnstatus::kMissingArgument;
  const std::string cache = CacheName(cacheName);
  STATUS result = NOERROR;
  ForEachSegment(session, cache, [&](cachedstuff_info* s) {
    STATUS status = NOERROR;
    if (!IsReference(s)) {
      status = WriteWithoutCr(stream, s->data, s->used);
    } else {
      std::string name = ReferenceName(s);
      // Both calls look the name up themselves and write straight to the stream. The null buffer
      // with capacity 0 is accepted because a stream is given.
      status = s->value == kCachedAttachment
                   ? ExtractAttachmentAsText(source, name.c_str(), nullptr, stream)
                   : Base64EncodeAttachment(source, nullptr, 0, name.c_str(), nullptr, stream, 1,
                                            nullptr);
      if (status == nnstatus::kMissingArgument) {
        AddInLogMessageText("Larim: Attachment '%s' named in the cache '%s' is not in the note",
                            NOERROR, name.c_str(), cache.c_str());
      }
    }
    // The base64 file sink reports a short write as kFileIo while the text path uses
    // kGeneralFailure; folding them together gives one status and one log line.
    if (status == nnstatus::kFileIo) status = nnstatus::kGeneralFailure;
    // The first failure is the one kept, and later segments are still written after it.
    if (status != NOERROR && result == NOERROR) result = status;
  });
  if (result == nnstatus::kGeneralFailure) {
    AddInLogMessageText("Larim: Unable to write the cache '%s': the stream took fewer bytes",
                        NOERROR, cache.c_str());
  }
  return result & kStatusMask;
}
