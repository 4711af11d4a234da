// ComposeFileHotspot (see file_hotspot.h).
#include "compose/file_hotspot.h"

#include "compose/compose_inputs.h"
#include "compose/font_runs.h"
#include "compose/hotspot_begin.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "compose/rendered_note.h"
#include "item/edit_filters.h"
#include "records/signatures.h"
#include "session/link_icons.h"
#include "session/option_string.h"

#include "NurvoRTItem.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Attaches a disk file to the item's note and writes the nested records that show it as a hotspot.
// Arguments are checked first, then the picture is converted, then the file attached, and only
// then does writing begin, so a failure in the early steps leaves no partial hotspot. Conversion
// and writing of the picture are separate steps joined by a FileHotspotPicture, because converting
// must precede the attachment while its records belong after the hotspot begin.
constexpr DWORD kFileHotspotFlags = 0x8;
// Longest UseGraphic= value taken.
constexpr std::size_t kPictureNameMax = 255;
// Longest text the composer writes in one record (its scratch area).
constexpr std::size_t kTextMax = 4095;
// Room the signature may take after the data.
constexpr DWORD kSignatureRoom = 2 + 256;

// An absent key counts as no; the comparison ignores case.
bool Yes(const char* options, const char* key) {
  std::vector<char> value(kOptionValueSize);
  return GetOptionValue(options, key, value.data()) != 0 && strcasecmp(value.data(), "Yes") == 0;
}

// Keeps the first error number: a later failure does not replace one already set.
void SetErrorNumber(const ComposeInputs& in, WORD number) {
  if (in.ErrorNumber != nullptr && *in.ErrorNumber == 0) *in.ErrorNumber = number;
}

STATUS WriteText(const std::string& text, const NurvoRTItem* item, RecordWriterState* writer) {
  BYTE header[8];
  CurrentTextHeader(item, header);
  // Longer text is cut by bytes without a message: 5000 bytes write the first 4095. The limit also
  // keeps the count within a WORD.
  const std::size_t n = text.size() < kTextMax ? text.size() : kTextMax;
  return WriteTextRecord(text.data(), static_cast<WORD>(n), header, writer);
}

// The UseGraphic= picture converted into the records of a CD file. 0 with
// bytes filled (empty when no filter takes the file); else the failure,
// the chunk's error number set.
STATUS ConvertPicture(const char* picture, const ComposeInputs& in, std::vector<BYTE>* bytes) {
  // in.Item must not be null here; ComposeFileHotspot checks it before converting.
  LSXLsiSession* session = in.Item->Session;
  char library[kEditFilterFieldSize] = {};
  char fourth[kEditFilterFieldSize] = {};
  // A file no filter takes is not an error. bytes is left as the caller passed it, which is why
  // the caller clears it first.
  if (!FindEditFilter(session, picture, library, fourth, 1, 0)) return NOERROR;
  char cdPath[kEditFilterPathSize] = {};
  STATUS s = RunImportFilter(session, picture, library, fourth, cdPath, in.Item->ImportNativeImages,
                             in.Item->ImportExportFile);
  if (s != NOERROR) {
    SetErrorNumber(in, kFileHotspotPictureFailed);
    return s;
  }
  s = LoadRenderedNote(cdPath, bytes);
  // Removed before the load status is looked at, so the converted file goes away whether or not it
  // could be read.
  std::remove(cdPath);
  if (s != NOERROR) SetErrorNumber(in, kRenderedNoteUnreadable);
  return s;
}

}  // namespace

STATUS ConvertFileHotspotPicture(const char* options, const ComposeInputs& in, FileHotspotPicture* picture) {
  std::vector<char> value(kOptionValueSize);
  picture->Given = GetOptionValue(options, "UseGraphic=", value.data()) != 0;
  // Clears records left from an earlier use, so an empty Converted reliably means there is no
  // picture to write.
  picture->Converted.clear();
  std::string name = picture->Given ? value.data() : "";
  if (name.size() > kPictureNameMax) {
    AddInLogMessageText("File hotspot: the UseGraphic= value is cut to %d characters", NOERROR,
                        static_cast<int>(kPictureNameMax));
    name.resize(kPictureNameMax);
  }
  return name.empty() ? NOERROR : ConvertPicture(name.c_str(), in, &picture->Converted);
}

// The first failing write stops the ones after it, and its status is returned.
STATUS WriteFileHotspotPicture(const FileHotspotPicture& picture, const std::string& display, const char* options,
                               const ComposeInputs& in, RecordWriterState* writer) {
  STATUS status = NOERROR;
  if (!picture.Given) {
    const LinkIcon& icon = GetLinkIcon(LinkIconKind::kAttachment);
    status = WriteGraphicRecord(writer, nullptr);
    if (status == NOERROR) {
      status = WriteImageRecords(writer, kConvertedGif, icon.Width, icon.Height, icon.GifSize, 1, icon.Gif,
                                 icon.GifSize);
    }
    // Only the built-in icon gets this label, for example " - report.txt"; a converted picture
    // stands without the file name.
    if (status == NOERROR) status = WriteText(" - " + display, in.Item, writer);
  } else if (!picture.Converted.empty()) {
    // When UseGraphic= was given but nothing was converted, neither branch writes and the status
    // stays NOERROR, so the UseText= text still follows.
    status = AppendRenderedRecords(picture.Converted, writer);
  }
  std::vector<char> value(kOptionValueSize);
  if (status == NOERROR && GetOptionValue(options, "UseText=", value.data()) != 0 && value[0] != '\0') {
    status = WriteText(value.data(), in.Item, writer);
  }
  return status;
}

STATUS ComposeFileHotspot(const char* path, const char* storedName, const char* displayName,
                          const char* options, const ComposeInputs& in, RecordWriterState* writer) {
  if (path == nullptr || *path == '\0' || storedName == nullptr || *storedName == '\0' || in.Item == nullptr) {
    AddInLogMessageText("File hotspot: a file, its stored name and an item are needed", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  std::string display;
  if (displayName != nullptr && *displayName != '\0') {
    display = displayName;
  } else {
    // Only a backslash separates here: "C:\tmp\a.txt" shows "a.txt", while "/tmp/a.txt" is shown
    // whole.
    const char* slash = std::strrchr(path, '\\');
    display = slash != nullptr ? slash + 1 : path;
  }
  // The + 1 keeps each terminating NUL, which separates the two names: "a.txt" with "A" makes 6 +
  // 2 = 8 bytes.
  std::vector<BYTE> data(storedName, storedName + std::strlen(storedName) + 1);
  data.insert(data.end(), display.c_str(), display.c_str() + display.size() + 1);
  // Signature room is reserved even when the hotspot is not signed, so the length limit on names
  // does not depend on Sign=.
  if (kHotspotBeginFixed + data.size() + kSignatureRoom > kMaxWriterRecord) {
    AddInLogMessageText("File hotspot: the names of '%s' are too long for its record", nnstatus::kMissingArgument,
                        path);
    return nnstatus::kMissingArgument;
  }

  // The picture first: a failed conversion leaves no file and no records.
  FileHotspotPicture picture;
  const STATUS converted = ConvertFileHotspotPicture(options, in, &picture);
  if (converted != NOERROR) return converted;

  if (!Yes(options, "AlreadyAttached=")) {
    // 5 is the length of "$FILE". The attachment and the hotspot data must carry the same
    // storedName.
    const STATUS s = NSFNoteAttachFile(in.Item->NoteHandle, "$FILE", 5, path, storedName, 0);
    if (s != NOERROR) {
      AddInLogMessageText("Failed to attach '%s'", s, path);
      return s;
    }
  }

  WriteBeginRecord(cdsig::kV4HotspotBegin, 0, writer);
  WriteHotspotBegin(cdsig::kHotspotBegin, kHotspotFile, kFileHotspotFlags, data.data(),
                    static_cast<DWORD>(data.size()), 0, Yes(options, "Sign="), writer);
  WriteFileHotspotPicture(picture, display, options, in, writer);
  // The end record is only its header: the low byte of the signature, then the total length 2. It
  // closes the hotspot begin before the outer END is written.
  const BYTE end[2] = {static_cast<BYTE>(cdsig::kHotspotEnd), 2};
  WriteCDRecord(end, cdsig::kHotspotEnd, sizeof end, writer);
  return WriteEndRecord(cdsig::kV4HotspotEnd, 0, writer);
}
