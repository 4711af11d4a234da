// Image resources (design notes of class form whose flags hold "i", their
// image in "$ImageData" items of at most 49022 bytes) created from an
// item's graphic and read back; graphics written to files.
//
// A resource note holds, in this order: "$TITLE" and "$ImageNames" (the
// name), "$Flags" ("34CiQP"), "$ImagesWide" 1, "$ImagesHigh" 1,
// "$ImagesColorize" 0, then the "$ImageData" items: the graphic record
// (destination size 0 by 0, resize flag clear: the natural size), the image
// header, the size record of a PNG and the segments, in canonical form.
#include "item/image_export.h"

#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "codec/base64.h"
#include "item/bitmap_conversion.h"
#include "item/image_file.h"
#include "item/image_resource.h"
#include "records/canonical_form.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/database_helpers.h"
#include "session/memory_pool.h"
#include "zipstorage.h"

#include "nnotes/design.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr char kSourceName[] = "rtproc5";
constexpr char kImageResourcePattern[] = "+i";
constexpr char kImageDataItem[] = "$ImageData";
constexpr char kResourceFlags[] = "34CiQP";
// Bytes of a file copied into a zip entry at a time (the result buffer holds them).
constexpr long kZipFilePiece = 65341;
// Graphic record fields reset in a resource (host form).
constexpr DWORD kGraphicDestination = 8;  // WORD width, WORD height
constexpr DWORD kGraphicResize = 24;      // WORD

bool IsResourceRecord(WORD s) {
  return s == cdsig::kGraphic || s == cdsig::kImageHeader || s == cdsig::kImageData ||
         s == cdsig::kImageSegment;
}

// Writes the chain's bytes to path.
STATUS WriteChainToFile(const ImageChain& chain, const char* path) {
  ImageFileWriter file;
  STATUS s = file.Open(path);
  if (s != NOERROR) return s;
  ImageChainLength(chain);  // a short chain is logged once
  ImageChainReader reader(chain);
  const BYTE* bytes = nullptr;
  DWORD n = 0;
  while (s == NOERROR && reader.Next(&bytes, &n)) s = file.Write(bytes, n);
  STATUS closed = file.Close(s == NOERROR);
  return s != NOERROR ? s : closed;
}

// Cuts the canonical records into "$ImageData" values and appends them.
class ImageDataPieces {
 public:
  explicit ImageDataPieces(NOTEHANDLE note) : note_(note) {}
  STATUS Add(const BYTE* record, DWORD length) {
    DWORD padded = length + (length & 1);
    if (!piece_.empty() && 2 + piece_.size() + padded > kImageDataItemMax) {
      STATUS s = Flush();
      if (s != NOERROR) return s;
    }
    piece_.insert(piece_.end(), record, record + length);
    if (length & 1) piece_.push_back(0);
    return NOERROR;
  }
  STATUS Flush() {
    if (piece_.empty()) return NOERROR;
    STATUS s = NSFItemAppend(note_, 0, kImageDataItem, MAXWORD, TYPE_COMPOSITE, piece_.data(),
                             static_cast<DWORD>(piece_.size()));
    piece_.clear();
    return s;
  }

 private:
  NOTEHANDLE note_;
  std::vector<BYTE> piece_;
};

STATUS SetResourceItems(NOTEHANDLE note, const char* name) {
  const NUMBER one = 1, zero = 0;
  STATUS s = NSFItemSetText(note, "$TITLE", name, MAXWORD);
  if (s == NOERROR) s = NSFItemSetText(note, "$ImageNames", name, MAXWORD);
  if (s == NOERROR) s = NSFItemSetText(note, "$Flags", kResourceFlags, MAXWORD);
  if (s == NOERROR) s = NSFItemSetNumber(note, "$ImagesWide", &one);
  if (s == NOERROR) s = NSFItemSetNumber(note, "$ImagesHigh", &one);
  if (s == NOERROR) s = NSFItemSetNumber(note, "$ImagesColorize", &zero);
  return s;
}

STATUS CopyResourceRecords(NOTEHANDLE note, const RecordNode* graphic) {
  std::vector<BYTE> input(kConversionBufferSize), result(kConversionBufferSize), host;
  ImageDataPieces pieces(note);
  for (const RecordNode* n = graphic; n != nullptr && IsResourceRecord(n->Signature); n = n->Next) {
    if (n != graphic && n->Signature == cdsig::kGraphic) break;  // the next picture
    host.assign(n->Data, n->Data + n->Length);
    if (n == graphic && host.size() >= kGraphicResize + 2) {
      std::memset(host.data() + kGraphicDestination, 0, 4);
      std::memset(host.data() + kGraphicResize, 0, 2);
    }
    DWORD length = static_cast<DWORD>(host.size());
    const BYTE* canonical =
        ConvertRecordToCanonical(host.data(), n->Signature, &length, input.data(), result.data());
    if (canonical == nullptr) {
      AddInLogMessageText("Image resource: record %lu does not convert to its stored form",
                          nnstatus::kGeneralFailure, static_cast<unsigned long>(n->Number));
      return nnstatus::kGeneralFailure;
    }
    STATUS s = pieces.Add(canonical, length);
    if (s != NOERROR) return s;
  }
  return pieces.Flush();
}

// The chain right after a graphic record, or false.
bool GraphicChain(const RecordNode* graphic, ImageChain* chain) {
  return graphic != nullptr && graphic->Signature == cdsig::kGraphic &&
         OpenImageChain(graphic->Next, chain);
}

// Opens the named image resource, finds its picture's chain and hands it to
// use; use's status, kMissingArgument when the resource or its picture is
// missing, kNoMemory when no item can be made.
// open, when not 0, is a handle to the same local database already open: a
// resource missing from it is answered (with the same message) without
// opening the database again.
template <class Use>
int WithImageResourceChain(LSXLsiSession* session, const char* server, const char* dbPath, const char* name,
                           DBHANDLE open, Use use) {
  NOTEID found = 0;
  const bool local = server == nullptr || server[0] == '\0';
  if (open != NULLHANDLE && local && dbPath != nullptr && dbPath[0] != '\0' && std::strlen(dbPath) <= kMaxPathLength &&
      name != nullptr && name[0] != '\0' &&
      FindDesignNote(session, open, name, kImageResourcePattern, &found) != NOERROR) {
    return nnstatus::kMissingArgument;
  }
  // The item is made once the resource may be there.
  std::unique_ptr<NurvoRTItem> item(new (std::nothrow) NurvoRTItem(session));
  if (!item) return nnstatus::kNoMemory;
  if (item->ConnectImageResource(server, dbPath, name, nullptr) != NOERROR || !item->IsConnected ||
      item->ItemName.empty() || item->ItemName[0] == '0') {
    return nnstatus::kMissingArgument;
  }
  ItemRecords* records = LoadItemRecords(item.get(), 0, nullptr, item->NoteHandle, item->ItemName.c_str());
  if (records == nullptr) return nnstatus::kMissingArgument;
  const RecordNode* header = records->FirstNode;
  while (header != nullptr && header->Signature != cdsig::kImageHeader) header = header->Next;
  ImageChain chain;
  const int status = OpenImageChain(header, &chain) ? use(chain) : nnstatus::kMissingArgument;
  FreeItemRecords(session, records);
  NurvoDealloc(session, records);
  return status;
}

}  // namespace

STATUS CreateImageResource(const char* name, const RecordNode* graphic, DBHANDLE db, int replace) {
  ImageChain chain;
  if (name == nullptr || name[0] == 0 || !GraphicChain(graphic, &chain)) {
    return nnstatus::kMissingArgument;
  }
  NOTEID existing = 0;
  if (NIFFindDesignNoteExt(db, name, NOTE_CLASS_FORM, kImageResourcePattern, &existing, 0) == NOERROR) {
    if (replace == 0) return NOERROR;
    STATUS s = NSFNoteDelete(db, existing, 0);
    if (s != NOERROR) return s;
  }
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFNoteCreate(db, &note);
  if (s != NOERROR) return s;
  s = SetResourceItems(note, name);
  if (s == NOERROR) s = CopyResourceRecords(note, graphic);
  if (s == NOERROR) {
    WORD noteClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
    s = NSFNoteUpdate(note, 0);
  }
  NSFNoteClose(note);
  // Its status is not looked at: the resource is saved.
  if (s == NOERROR) RefreshDesignCollection(db);
  return s;
}

STATUS ExportImageResourceToFile(LSXLsiSession* session, const char* server, const char* dbPath,
                                 const char* name, const char* path, DBHANDLE open) {
  if (session == nullptr) return nnstatus::kMissingArgument;
  return static_cast<STATUS>(WithImageResourceChain(session, server, dbPath, name, open, [path](const ImageChain& chain) {
    return WriteChainToFile(chain, path) != NOERROR ? int{nnstatus::kMissingArgument} : int{NOERROR};
  }));
}

DWORD ImageResourceBase64Length(LSXLsiSession* session, DBHANDLE db, const char* name, int lfFlag,
                                int lineEnds) {
  OpenedImageResource resource;
  if (OpenImageResource(session, db, name, &resource) != NOERROR) return 0;
  DWORD length = Base64ImageLength(resource.Header, lfFlag, lineEnds);
  ReleaseImageResource(session, &resource);
  return length;
}

char* ImageResourceToBase64Output(LSXLsiSession* session, DBHANDLE db, const char* name,
                                  DWORD* outLength, int* outGeneral, int lfFlag, int lineEnds) {
  if (outLength != nullptr) *outLength = 0;
  if (outGeneral != nullptr) *outGeneral = 0;
  OpenedImageResource resource;
  if (OpenImageResource(session, db, name, &resource) != NOERROR) return nullptr;
  char* buffer = nullptr;
  DWORD length = Base64ImageLength(resource.Header, lfFlag, lineEnds);
  if (length != 0) {
    DWORD size = length + kBase64OutputSlack;
    bool general = size >= kBase64PoolLimit;
    buffer = general ? static_cast<char*>(std::malloc(size))
                     : static_cast<char*>(NurvoAlloc(session, __LINE__, kSourceName, size, 0));
    DWORD written = buffer != nullptr ? Base64ImageToBuffer(buffer, size, resource.Header, nullptr,
                                                            lfFlag, lineEnds, nullptr)
                                      : 0;
    if (written == 0 && buffer != nullptr) {
      if (general) {
        std::free(buffer);
      } else {
        NurvoDealloc(session, buffer);
      }
      buffer = nullptr;
    }
    if (buffer != nullptr) {
      if (outLength != nullptr) *outLength = written;
      if (outGeneral != nullptr) *outGeneral = general ? 1 : 0;
    }
  }
  ReleaseImageResource(session, &resource);
  return buffer;
}

STATUS ExportGraphicToFile(NurvoRTItem* item, const char* path, const RecordNode* node) {
  for (const RecordNode* n = node; n != nullptr; n = n->Next) {
    WORD s = n->Signature;
    if (s == cdsig::kParagraph || s == cdsig::kPabReference || s == cdsig::kText) break;
    if (s == cdsig::kBitmapHeader) return ExportBitmapToFile(item, path, n);
    if (s != cdsig::kImageHeader) continue;
    ImageChain chain;
    if (!OpenImageChain(n, &chain)) return nnstatus::kMissingArgument;
    return WriteChainToFile(chain, path);
  }
  return nnstatus::kMissingArgument;
}

int AddImageResourceToZip(LSXLsiSession* session, zipstorage* zip, const char* entryName, const char* server,
                          const char* dbPath, const char* name) {
  if (session == nullptr || zip == nullptr || entryName == nullptr) return nnstatus::kMissingArgument;
  return WithImageResourceChain(session, server, dbPath, name, NULLHANDLE, [zip, entryName](const ImageChain& chain) {
    return AddImageChainToZip(zip, entryName, chain);
  });
}

int AddImageChainToZip(zipstorage* zip, const char* entryName, const ImageChain& chain) {
  ImageChainReader reader(chain);
  const BYTE* bytes = nullptr;
  DWORD n = 0;
  int open = 1;
  int status = 0;
  while (status == 0 && reader.Next(&bytes, &n)) {
    status = zip->AddEntry(entryName, reinterpret_cast<const char*>(bytes), n, open, 0, 0);
    open = 0;
  }
  if (status == 0) status = open != 0 ? nnstatus::kMissingArgument : zip->AddEntry(entryName, "", 0, 0, 1, 0);
  return status;
}

int AddFileToZip(LSXLsiSession* session, zipstorage* zip, const char* entryName, const char* path) {
  if (session == nullptr || zip == nullptr || entryName == nullptr || path == nullptr) return -1;
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    AddInLogMessageText("File %s: zip entry %s not written: the file does not open", 0, path, entryName);
    return -1;
  }
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  int status = -1;
  if (size > 0) {
    // In pieces through the session's result buffer: the first opens the
    // entry, the one that reaches the file's length closes it.
    long done = 0;
    status = 0;
    while (status == 0 && done < size) {
      const std::size_t want = static_cast<std::size_t>(std::min<long>(size - done, kZipFilePiece));
      const std::size_t got = std::fread(session->ResultBuffer, 1, want, in);
      if (got == 0) {
        AddInLogMessageText("File %s: zip entry %s cut short: the file ends early", 0, path, entryName);
        zip->AddEntry(entryName, "", 0, 0, 1, 0);
        status = -1;
        break;
      }
      done += static_cast<long>(got);
      status = zip->AddEntry(entryName, session->ResultBuffer, static_cast<DWORD>(got), done == static_cast<long>(got),
                             done >= size, 0);
    }
  }
  std::fclose(in);
  return status;
}
