// Walking a legacy bitmap's records into the platform's GIF conversion.
#include "item/bitmap_conversion.h"

#include "NurvoRTItem.h"
#include "item/image_file.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/messages.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstdio>

namespace {

// Decides where a picture ends in the record list, and also whether a header has part of a picture
// directly before it.
bool IsBitmapRecord(WORD s) {
  return s == cdsig::kBitmapHeader || s == cdsig::kBitmapSegment || s == cdsig::kColorTable ||
         s == cdsig::kPatternTable || s == cdsig::kBitmapTransparency;
}

// A failed platform call, shown to the user and returned.
STATUS Report(STATUS status) {
  // Starts empty so that the line stays well formed when no text is loaded. The prefix and at most
  // 255 characters fit the 300 bytes of line.
  char text[256] = "";
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  char line[300];
  std::snprintf(line, sizeof line, "LARIM: %s", text);
  ReportMessage(line);
  return status;
}

// Releases the platform's conversion on every path.
class Conversion {
 public:
  ~Conversion() {
    if (handle_ != NULLHANDLE) BitmapGifRelease(handle_);
  }
  // The platform's conversion is created with the first record, so a walk that adds nothing holds
  // no handle and the destructor has nothing to release.
  STATUS Add(const void* record, DWORD length) {
    if (handle_ == NULLHANDLE) {
      STATUS s = BitmapGifCreate(&handle_);
      if (s != NOERROR) return s;
    }
    return BitmapGifAddRecord(handle_, record, length);
  }
  STATUS Convert(BitmapGifOutput output, void* context) {
    return BitmapGifConvert(handle_, output, context);
  }

 private:
  BITMAPGIFHANDLE handle_ = NULLHANDLE;
};

// Whether a conversion may start at header.
STATUS CheckStart(const NurvoRTItem* item, const RecordNode* header) {
  if (item == nullptr || header == nullptr || header->Signature != cdsig::kBitmapHeader) {
    return nnstatus::kMissingArgument;
  }
  if (header->Prev != nullptr && header->Prev->Signature == cdsig::kStorageLink) {
    return nnstatus::kMissingArgument;
  }
  // A bitmap record directly before the header means the header does not open a run of its own,
  // which gets a different status from a wrong argument.
  if (header->Prev != nullptr && IsBitmapRecord(header->Prev->Signature)) {
    return nnstatus::kGeneralFailure;
  }
  return NOERROR;
}

}  // namespace

STATUS ConvertBitmapRecords(NurvoRTItem* item, const RecordNode* header, BitmapWalk walk,
                            BitmapGifOutput output, void* context) {
  STATUS start = CheckStart(item, header);
  if (start != NOERROR) return start;
  Conversion conversion;
  bool haveHeader = false, haveSegment = false;
  STATUS failure = NOERROR;
  for (const RecordNode* n = header; n != nullptr && IsBitmapRecord(n->Signature); n = n->Next) {
    // Two pictures may follow each other with no other record between them. The first header is
    // exempt, as it is the one the walk starts from.
    if (n != header && n->Signature == cdsig::kBitmapHeader) break;  // the next picture
    DWORD length = n->Length;  // in: the host length; out: the canonical one
    const BYTE* canonical = item->ConvertToCanonicalData(n->Data, n->Signature, &length);
    if (canonical == nullptr) {
      failure = nnstatus::kGeneralFailure;
      AddInLogMessageText("Bitmap record %lu does not convert to its stored form", failure,
                          static_cast<unsigned long>(n->Number));
      break;
    }
    STATUS s = conversion.Add(canonical, length);
    // In a file walk a refused transparency record is left out and the walk goes on, with failure
    // untouched. For kRecords the same refusal ends the walk below.
    if (s == nnstatus::kBitmapNotConverted && n->Signature == cdsig::kBitmapTransparency &&
        walk == BitmapWalk::kFile) {
      continue;
    }
    if (s != NOERROR) {
      failure = Report(s);
      break;
    }
    // Set only after the platform took the record, so the flags tell what the conversion holds,
    // not what the list contains.
    haveHeader = haveHeader || n->Signature == cdsig::kBitmapHeader;
    haveSegment = haveSegment || n->Signature == cdsig::kBitmapSegment;
  }
  // Say a header and two segments were added and the colour table was then refused: kRecords
  // converts what it has and returns that result, while kFile returns the refusal. Either rule
  // guarantees that at least the header was added, so Convert has a handle.
  bool run = walk == BitmapWalk::kFile ? failure == NOERROR : haveHeader && haveSegment;
  if (!run) return failure != NOERROR ? failure : nnstatus::kMissingArgument;
  STATUS s = conversion.Convert(output, context);
  return s != NOERROR ? Report(s) : NOERROR;
}

STATUS ExportBitmapToFile(NurvoRTItem* item, const char* path, const RecordNode* header) {
  // Checked here as well as in ConvertBitmapRecords, so that a wrong header is refused before Open
  // creates or truncates the file.
  STATUS s = CheckStart(item, header);
  if (s != NOERROR) return s;
  ImageFileWriter file;
  s = file.Open(path);
  if (s != NOERROR) return s;
  s = ConvertBitmapRecords(item, header, BitmapWalk::kFile, ImageFileWriter::Sink, &file);
  // The file is closed on failure too, and Close is told whether the conversion succeeded. The
  // conversion's status takes precedence over the one from closing.
  STATUS closed = file.Close(s == NOERROR);
  return s != NOERROR ? s : closed;
}
