// Zip package operations: the first image of a chunk written as one entry,
// and every file attachment its hotspots name written under a folder.
//
// Attachment hotspot (begin records, host form): WORD type at 4 (4 and 10
// are file attachments), WORD data length at 12, the data at 16: the stored
// file name, NUL, the original file name, NUL.
#include "chunk/zip_operations.h"

#include "LSXLsiSession.h"
#include "chunk/pass_context.h"
#include "item/image_export.h"
#include "item/item_attachments.h"
#include "records/image_chain.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/image_types.h"
#include "session/output_file.h"
#include "zipstorage.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

constexpr WORD kResourceTypeNamed = 3;
constexpr WORD kResourceClassImage = 19;
constexpr WORD kHotspotTypeAttachment = 4;
constexpr WORD kHotspotTypeAttachmentV4 = 10;

zipstorage* PackageOf(const ChunkPassContext* x) {
  return reinterpret_cast<zipstorage*>(const_cast<char*>(x->Text2));
}

// True when a named image resource link follows the header before the
// hotspot or the text ends: the picture is the shared resource, not bytes
// of its own.
bool NamesImageResource(const RecordNode* header) {
  for (const RecordNode* n = header->Next; n != nullptr; n = n->Next) {
    // The picture ends at the next text, hotspot end or graphic.
    if (cdsig::IsHotspotEndSig(n->Signature) || cdsig::IsTextRecord(n->Signature) || n->Signature == cdsig::kGraphic) {
      return false;
    }
    if (cdsig::IsResourceLink(n->Signature) && recfield::Word(n, cdoff::kResourceType) == kResourceTypeNamed &&
        recfield::Word(n, cdoff::kResourceClass) == kResourceClassImage) {
      return true;
    }
  }
  return false;
}

void LogRefused(const ChunkPassContext* x, const char* what, const std::string& entry, int status) {
  AddInLogMessageText("%s: %s not added to the zip package as %s (zip status %d)", 0,
                      x->Session->ProductLabel, what, entry.c_str(), status);
}

// Op 73 at the chunk's first image header (or the header after its first
// graphic record, for a chunk of graphics): its bytes, in the pieces they
// are stored in, as the entry named by the first text.
STATUS AddImageStep(WORD signature, ChunkPassContext* x) {
  if (x->OnceFlag != 0 || x->Cursor == nullptr) return NOERROR;
  const RecordNode* header = x->Cursor;
  if (signature == cdsig::kGraphic) {
    header = header->Next;
    if (header == nullptr) return NOERROR;
    signature = header->Signature;
  }
  if (signature == cdsig::kBitmapHeader) {
    x->OnceFlag = 1;
    return NOERROR;
  }
  if (signature != cdsig::kImageHeader) return NOERROR;
  x->OnceFlag = 1;
  ImageChain chain;
  if (NamesImageResource(header) || !OpenImageChain(header, &chain)) return NOERROR;
  zipstorage* zip = PackageOf(x);
  std::string name = x->Text1 != nullptr ? x->Text1 : "";
  // A picture file's extension says what its bytes are (as a page's source
  // for it does), whatever its header claims.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find('/', dot) == std::string::npos) {
    name = name.substr(0, dot + 1) + ImageFileExtension(ImageChainType(chain));
  }
  int status = AddImageChainToZip(zip, name.c_str(), chain);
  if (status == nnstatus::kMissingArgument) status = 0;  // an image without bytes makes no entry
  if (status != 0) LogRefused(x, "the image", name, status);
  return NOERROR;
}

// The extension of the last component of a name, dot included; empty
// when it has none.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t separator = name.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
  return name.substr(dot);
}

// The entry path of an attachment: the folder and a package name made from
// the stored name (the original name's extension added when it lacks it),
// free in the folder. A stored name is data: "..\\x" stays in the folder.
std::string EntryPath(const char* folder, const std::string& stored, const std::string& original,
                      zipstorage* zip, std::unordered_map<std::string, unsigned>* nextSuffixes) {
  std::string base = folder != nullptr ? folder : "";
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  if (!base.empty() && base.back() != '/') base += '/';
  std::string name = stored;
  const std::string wanted = Extension(original);
  if (wanted.size() > 1 && strcasecmp(Extension(name).c_str(), wanted.c_str()) != 0) name += wanted;
  return base + SafePackageName(name.c_str(), 0, kDefaultOutputName, [&](const std::string& candidate) {
           return zip->FindWritten((base + candidate).c_str()) != nullptr;
         }, nextSuffixes);
}

// Op 76 at every file-attachment hotspot: the attachment's bytes as an
// entry under the folder named by the first text.
STATUS AddAttachmentStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  if (!cdsig::IsHotspotBeginSig(signature)) return NOERROR;
  const WORD type = recfield::Word(data, length, cdoff::kHotspotType);
  if (type != kHotspotTypeAttachment && type != kHotspotTypeAttachmentV4) return NOERROR;
  DWORD dataLength = recfield::Word(data, length, cdoff::kHotspotDataLength);
  if (dataLength == 0) return NOERROR;
  const DWORD present = length > cdoff::kHotspotData ? length - cdoff::kHotspotData : 0;
  if (dataLength > present) dataLength = present;
  const char* names = reinterpret_cast<const char*>(data + cdoff::kHotspotData);
  const std::size_t storedLength = strnlen(names, dataLength);
  if (storedLength == 0) return NOERROR;
  const std::string stored(names, storedLength);
  std::string original;
  if (storedLength + 1 < dataLength) {
    const char* rest = names + storedLength + 1;
    original.assign(rest, strnlen(rest, dataLength - storedLength - 1));
  }
  auto named = x->ZipAttachmentNames.find(stored);
  if (named != x->ZipAttachmentNames.end()) return NOERROR;  // in the package already
  const std::string path = EntryPath(x->Text1, stored, original, PackageOf(x), &x->ZipNameSuffixes);
  x->ZipAttachmentNames.emplace(stored, path);
  std::snprintf(x->Session->ScratchBuffer1, sizeof x->Session->ScratchBuffer1, "%s", path.c_str());

  // Read where the document holds the file: a rendering through a form
  // lays the text into a temporary note, the files stay in the document.
  // Each note's files are read once for all the pass's hotspots.
  if (x->ZipFileIndexes == nullptr) x->ZipFileIndexes = std::make_unique<NoteFileIndexes>();
  AttachmentRef ref;
  NOTEHANDLE holder = NULLHANDLE;
  STATUS read = FindItemAttachment(x->Item, stored, &ref, &holder, x->ZipFileIndexes.get());
  BYTE* bytes = nullptr;
  DWORD size = 0;
  if (read == NOERROR) read = ReadAttachmentBytes(holder, ref, &bytes, &size);
  if (read != NOERROR) {
    AddInLogMessageText("%s: attachment %s not added to the zip package: it cannot be read", read,
                        x->Session->ProductLabel, stored.c_str());
    if (x->ExtraStatus == NOERROR) x->ExtraStatus = read;
    return NOERROR;
  }
  const int status = PackageOf(x)->AddEntry(path.c_str(), reinterpret_cast<const char*>(bytes), size, 1, 1, 0);
  std::free(bytes);
  if (status != 0) {
    LogRefused(x, "an attachment", path, status);
    if (x->ExtraStatus == NOERROR) x->ExtraStatus = nnstatus::kGeneralFailure;
  }
  return NOERROR;
}

}  // namespace

bool IsZipOperation(WORD op) { return op == kOpAddImageToZip || op == kOpAddAttachmentsToZip; }

STATUS ApplyZipOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  if (x->Text2 == nullptr) return NOERROR;
  if (x->Op == kOpAddImageToZip) return AddImageStep(signature, x);
  return AddAttachmentStep(data, signature, length, x);
}
