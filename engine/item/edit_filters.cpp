// Import and export filters and the .CD exchange file (see edit_filters.h),
// and NurvoRTItem::Export, which drives them.
#include "item/edit_filters.h"

#include "NurvoRTItem.h"
#include "records/file_resource.h"
#include "session/messages.h"
#include "session/temp_directory.h"

#include "nnotes/cdlinks.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/oslibrary.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Canonical sizes of the records the converted image file is built from.
constexpr DWORD kGraphicSize = 28;
// Just this fixed part of the filter's bitmap header is read, for its width and height; whatever
// records follow it in the filter's file are not copied.
constexpr DWORD kBitmapHeaderSize = 38;
constexpr DWORD kImageHeaderSize = 28;
constexpr DWORD kImageSegmentSize = 10;
// Canonical offsets: the graphic's version byte, the bitmap header's pixel
// width and height.
constexpr DWORD kGraphicVersionOffset = 24;
// Counted from the start of the record, so the six bytes of signature and length are included, as
// in the graphic's version offset above.
constexpr DWORD kBitmapWidthOffset = 22;
constexpr DWORD kBitmapHeightOffset = 24;
constexpr BYTE kConvertedGraphicVersion = 2;
// The long record header: WORD signature, DWORD length.
constexpr DWORD kLongHeaderSize = 6;

const char kDefaultExchangeName[] = "default.cd";

// Log calls pass the result to a %s, so a null session must still give a printable name.
const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for the negative values a
  // plain char can hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  // An empty needle is found in any text, which is why FindEditFilter rejects an empty search
  // before it gets here.
  return Upper(haystack).find(Upper(needle)) != std::string::npos;
}

// The comma-separated field index (0-based) of value, or false when the
// value has fewer than four commas.
bool FilterFields(const std::string& value, std::string* library, std::string* fourth) {
  // For "a,b,lib,arg,.TXT" the commas are at 1, 3, 7 and 11, so library gets the 3 characters from
  // 4 ("lib") and fourth the 3 from 8 ("arg").
  std::size_t commas[4];
  std::size_t from = 0;
  for (std::size_t& c : commas) {
    c = value.find(',', from);
    // Returns before either output is assigned, so a short setting leaves both strings as they
    // were.
    if (c == std::string::npos) return false;
    from = c + 1;
  }
  *library = value.substr(commas[1] + 1, commas[2] - commas[1] - 1);
  *fourth = value.substr(commas[2] + 1, commas[3] - commas[2] - 1);
  return true;
}

// The extension of a file path from its last '.', the dot included; empty
// when the last component has none.
std::string Extension(const char* path) {
  std::string text = path;
  std::size_t dot = text.rfind('.');
  std::size_t slash = text.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: in "/a.b/file" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return text.substr(dot);
}

bool EndsWithCd(const char* text) {
  std::size_t n = text != nullptr ? std::strlen(text) : 0;
  // The length test comes first so that text + n - 3 is not formed for a null or short text; null
  // counts as length 0.
  return n >= 3 && nn::EqualsNoCase(std::string_view(text + n - 3, 3), ".CD");
}

void CopyField(char* out, const std::string& text) {
  if (out != nullptr) nn::CopyBounded(out, kEditFilterFieldSize, text);
}

// Built byte by byte, so the result does not depend on the host's byte order or on p being
// aligned; the Put functions below mirror this for writing.
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD ReadDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
void PutWord(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void PutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Closes files on early returns. The writers release() their output and call fclose themselves
// instead, because its result tells whether buffered bytes reached the file.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool WriteAll(std::FILE* file, const void* bytes, std::size_t count) {
  return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// Appends the value bytes (after the type word) of every item called name
// to file. 0 when the note has none; 257 at the first value that is not
// composite; 267 when a write fails.
STATUS WriteItemValues(NOTEHANDLE note, const char* name, std::FILE* file) {
  WORD nameLength = static_cast<WORD>(std::strlen(name));
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, name, nameLength, &item, &type, &value, &length);
  // item is passed by value as the previous item and by address to receive the next one, so each
  // step continues from the item just written.
  for (; s == NOERROR; s = NSFItemInfoNext(note, item, name, nameLength, &item, &type, &value, &length)) {
    // Values before this one may already be in the file; the caller has to discard it, as
    // ExportItemToCdFile does.
    if (type != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;
    // Skips a value too short for its type word; without this the unsigned length - sizeof(WORD)
    // below would wrap to a huge count.
    if (length < sizeof(WORD)) continue;
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    // The type word is dropped because the .CD file has a single one at its start, written by
    // ExportItemToCdFile before any value.
    bool written = bytes != nullptr && WriteAll(file, bytes + sizeof(WORD), length - sizeof(WORD));
    // Unlocked before the result is tested, so a failed write does not return with the value still
    // locked.
    OSUnlockBlock(value);
    if (!written) return nnstatus::kFileIo;
  }
  // "Not found" is how the walk normally ends, whether the first lookup or a later step reports
  // it; other errors go to the caller.
  return ERR(s) == nnstatus::kNotFound ? NOERROR : s;
}

// The file the filter exchanges: a name with a folder is the caller's and
// used as it is; a bare name becomes a new unique file of the engine
// temporary folder ("default-XXXXXX.cd"), made now with O_EXCL and mode
// 0600, so concurrent conversions never share one. False (logged) when no
// such file can be made or the path does not fit a filter's block.
bool MakeExchangeFile(const char* name, std::string* path, bool* made) {
  *made = false;
  std::string given = name != nullptr && name[0] != '\0' ? name : kDefaultExchangeName;
  if (given.find_first_of("/\\") != std::string::npos) {
    *path = given;
  } else {
    std::string stem = given;
    std::string ext = Extension(given.c_str());
    // The unique part goes between stem and extension, so "report.cd" becomes "report-XXXXXX.cd"
    // and the file keeps its extension.
    if (!ext.empty()) stem.resize(stem.size() - ext.size());
    std::string pattern = std::string(EngineTempDirectory) + stem + "-XXXXXX" + ext;
    // mkstemps replaces the X characters in place, so it needs a writable, terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The second argument is the length of the text after the six X characters, 3 for ".cd"; a
    // wrong length would make the call fail.
    int fd = ::mkstemps(buffer.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
      AddInLogMessageText("Unable to create a filter exchange file in %s", nnstatus::kFileIo,
                          EngineTempDirectory);
      return false;
    }
    ::close(fd);
    *path = buffer.data();
    *made = true;
  }
  // Equality is refused too, since the terminator needs the last byte of the field. A cut path
  // would name a different file.
  if (path->size() >= EDIT_FILENAME_SIZE) {
    AddInLogMessageText("Filter exchange file name %s is longer than %d bytes", nnstatus::kBadArgument,
                        path->c_str(), EDIT_FILENAME_SIZE - 1);
    // On false the callers do not clean up, so a file made above has to be removed here.
    if (*made) std::remove(path->c_str());
    *made = false;
    return false;
  }
  return true;
}

// Shows "LARIM: " and the status text (the library's own when it has one)
// through the host's message routine.
void ReportFilterStatus(HMODULE module, STATUS status) {
  char text[LSXLsiSession::kMessageBufferSize];
  // Copies the 7 prefix characters without a terminator; OSLoadString continues at text + 7 and
  // ends the string.
  std::memcpy(text, "LARIM: ", 7);
  OSLoadString(module, status, text + 7, sizeof text - 7);
  ReportMessage(text);
}

}  // namespace

int FindEditFilter(LSXLsiSession*, const char* text, char* library, char* fourth, int import, int asIs) {
  if (text == nullptr) return 0;
  std::string search = asIs != 0 ? std::string(text) : Upper(Extension(text));
  // Without asIs this is reached by a file name that has no extension.
  if (search.empty()) return 0;
  char value[MAXENVVALUE];
  // Gaps in the numbering are allowed because a missing or empty setting is skipped, and the
  // lowest matching number wins.
  for (int n = 1; n <= kEditFilterSettingsMax; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "%s%d", import != 0 ? "EDITIMP" : "EDITEXP", n);
    value[0] = '\0';
    if (!OSGetEnvironmentString(key, value, sizeof value) || value[0] == '\0') continue;
    std::string setting = value;
    if (!ContainsNoCase(setting, search)) continue;
    std::string lib;
    std::string arg;
    // A setting that matches but has too few commas does not end the search; a higher number can
    // still supply the filter.
    if (!FilterFields(setting, &lib, &arg)) continue;
    // The outputs are written on a match alone, so after a 0 result the caller's buffers hold what
    // they held before.
    CopyField(library, lib);
    CopyField(fourth, arg);
    return 1;
  }
  return 0;
}

STATUS ExportItemToCdFile(NurvoRTItem* item, const char* path) {
  if (item == nullptr || item->NoteHandle == NULLHANDLE || path == nullptr || path[0] == '\0') {
    return nnstatus::kBadArgument;
  }
  File file(std::fopen(path, "wb"));
  if (!file) {
    AddInLogMessageText("%s: Unable to create the CD file %s", nnstatus::kFileIo, Label(item->Session), path);
    return nnstatus::kFileIo;
  }
  BYTE type[2];
  PutWord(type, TYPE_COMPOSITE);
  STATUS s = WriteAll(file.get(), type, sizeof type) ? NOERROR : nnstatus::kFileIo;
  // A note without $Fonts is no error, as WriteItemValues returns NOERROR when it finds no item.
  // The value goes ahead of the item's own, as the file layout requires.
  if (s == NOERROR) s = WriteItemValues(item->NoteHandle, "$Fonts", file.get());
  if (s == NOERROR && !item->ItemName.empty()) {
    s = WriteItemValues(item->NoteHandle, item->ItemName.c_str(), file.get());
  }
  // Runs even after an earlier failure, so the file is closed before it is removed. release()
  // keeps the File destructor from closing it twice, and an earlier error is not overwritten.
  if (std::fclose(file.release()) != 0 && s == NOERROR) s = nnstatus::kFileIo;
  if (s == NOERROR) return NOERROR;
  std::remove(path);
  // WriteItemValues gives this status for a value that is not composite; ErrorNumber passes the
  // more specific code on to the caller.
  if (s == nnstatus::kGeneralFailure) {
    item->ErrorNumber = nnstatus::kEngineNotComposite;
    AddInLogMessageText("%s: Item %s is not rich text; no CD file written", s, Label(item->Session),
                        item->ItemName.c_str());
  } else {
    AddInLogMessageText("%s: Unable to write the CD file %s", s, Label(item->Session), path);
  }
  return s;
}

STATUS RunExportFilter(LSXLsiSession* session, const char* outputPath, const char* library, const char* fourth,
                       char* cdPath, const char* paramFileName) {
  const char* output = outputPath != nullptr ? outputPath : "";
  const char* arg = fourth != nullptr ? fourth : "";
  const char* param = paramFileName != nullptr ? paramFileName : "";
  HMODULE module = NULLHANDLE;
  LIBRARYENTRY entry = nullptr;
  EDITEXPORTDATA block{};
  STATUS s = NOERROR;
  // Refuses a name that would be cut in the block. The library is not loaded in that case, so
  // module stays NULLHANDLE for the reporting and cleanup below.
  if (std::strlen(param) >= sizeof block.InputFileName) {
    s = nnstatus::kBadArgument;
  } else {
    nn::CopyBounded(block.InputFileName, sizeof block.InputFileName, param);
    s = OSLoadLibrary(library, 0, &module, &entry);
    if (s == NOERROR) s = entry(&block, EDIT_CONVERT, module, arg, output);
  }
  if (s != NOERROR) {
    // Must come before OSFreeLibrary, because the status text may be a string in the filter
    // library itself.
    ReportFilterStatus(module, s);
    // Reads cdPath as a string, so a caller that passes a buffer must have put terminated text in
    // it beforehand.
    AddInLogMessageText("%s: FileName=%s, ModulePath=%s, EntryPoint=%s, inputFileName=%s, tempfile=%s", s,
                        Label(session), output, library != nullptr ? library : "", arg,
                        cdPath != nullptr ? cdPath : "", param);
  } else if (cdPath != nullptr) {
    // The filter had write access to the block, so the terminator is set again before the field is
    // read as a string.
    block.InputFileName[sizeof block.InputFileName - 1] = '\0';
    nn::CopyBounded(cdPath, kEditFilterPathSize, block.InputFileName);
  }
  if (module != NULLHANDLE) OSFreeLibrary(module);
  return s;
}

STATUS RunImportFilter(LSXLsiSession* session, const char* inputPath, const char* library, const char* fourth,
                       char* cdPath, int nativeImages, const char* paramFileName) {
  if (cdPath == nullptr || inputPath == nullptr || library == nullptr) return nnstatus::kBadArgument;
  // Emptied first, so that each failure after this point leaves the caller an empty path.
  cdPath[0] = '\0';
  const char* arg = fourth != nullptr ? fourth : "";
  std::string exchange;
  bool made = false;
  if (!MakeExchangeFile(paramFileName, &exchange, &made)) return nnstatus::kFileIo;
  EDITIMPORTDATA block{};
  nn::CopyBounded(block.OutputFileName, sizeof block.OutputFileName, exchange);
  block.FontID = MakeFontId(1, 0, 0, 10);
  HMODULE module = NULLHANDLE;
  LIBRARYENTRY entry = nullptr;
  STATUS s = OSLoadLibrary(library, 0, &module, &entry);
  if (s == NOERROR) s = entry(&block, EDIT_CONVERT, module, arg, inputPath);
  if (s != NOERROR) {
    ReportFilterStatus(module, s);
    AddInLogMessageText("%s: Import filter %s (%s) failed for %s", s, Label(session), library, arg, inputPath);
    if (module != NULLHANDLE) OSFreeLibrary(module);
    if (made) std::remove(exchange.c_str());
    return s;
  }
  // From here on the filter has succeeded, and every return below is NOERROR.
  OSFreeLibrary(module);
  block.OutputFileName[sizeof block.OutputFileName - 1] = '\0';
  // A filter that wrote elsewhere leaves our empty exchange file unused.
  if (made && exchange != block.OutputFileName) std::remove(exchange.c_str());
  // Takes the name from the block, not from exchange, because the filter may have changed it.
  nn::CopyBounded(cdPath, kEditFilterPathSize, block.OutputFileName);
  if (nativeImages == 0) return NOERROR;
  WORD imageType = ContainsNoCase(library, "IJPEG") ? kConvertedJpeg
                   : ContainsNoCase(library, "IGIF") ? kConvertedGif
                                                     : 0;
  if (imageType == 0) return NOERROR;
  std::string pattern = std::string(EngineTempDirectory) + "CONVRTED-XXXXXX.CD";
  std::vector<char> converted(pattern.begin(), pattern.end());
  converted.push_back('\0');
  // The 3 is the length of ".CD", the suffix to be kept.
  int fd = ::mkstemps(converted.data(), 3);
  if (fd < 0) {
    AddInLogMessageText("%s: Unable to create a converted image file in %s; the filter's file is kept",
                        nnstatus::kFileIo, Label(session), EngineTempDirectory);
    return NOERROR;
  }
  ::close(fd);
  // Reopens the file just made by its name and truncates it. When its checks on the input fail it
  // returns without touching that file, so the empty one is removed here.
  if (WriteConvertedImageCd(inputPath, cdPath, converted.data(), imageType) != NOERROR) {
    std::remove(converted.data());
    return NOERROR;
  }
  // Safe to drop only now: the filter's file supplied the graphic and the dimensions, and until
  // the rewrite succeeds it is the result.
  std::remove(cdPath);
  nn::CopyBounded(cdPath, kEditFilterPathSize, converted.data());
  return NOERROR;
}

STATUS WriteConvertedImageCd(const char* imagePath, const char* filterCdPath, const char* outputPath,
                             WORD imageType) {
  if (imagePath == nullptr || filterCdPath == nullptr || outputPath == nullptr) {
    return nnstatus::kMissingArgument;
  }
  File image(std::fopen(imagePath, "rb"));
  File filter(std::fopen(filterCdPath, "rb"));
  DWORD imageSize = 0;
  if (image && std::fseek(image.get(), 0, SEEK_END) == 0) {
    long end = std::ftell(image.get());
    // The upper limit also keeps the rounding in the segment count below from overflowing a DWORD.
    // A size of 0 is treated as a missing image.
    imageSize = end > 0 && end <= 0x7FFFFFFF ? static_cast<DWORD>(end) : 0;
    std::rewind(image.get());
  }
  // The filter's type word, graphic record and the fixed part of the bitmap
  // header that follows it.
  BYTE head[2 + kGraphicSize + kBitmapHeaderSize];
  DWORD graphicLength = 0;
  bool haveHead = false;
  std::vector<BYTE> graphic;
  if (filter) {
    BYTE start[2 + kLongHeaderSize];
    // Reads 8 bytes at once: the type word, then the graphic's signature at 2 and its length at 4.
    if (std::fread(start, 1, sizeof start, filter.get()) == sizeof start &&
        ReadWord(start + 2) == SIG_CD_GRAPHIC) {
      graphicLength = ReadDword(start + 4);
      // The lower limit guarantees that the version byte at offset 24 lies inside the record; the
      // upper one bounds the memory reserved for a length read from the file.
      if (graphicLength >= kGraphicSize && graphicLength <= 0xFFFF) {
        graphic.assign(start + 2, start + sizeof start);
        graphic.resize(graphicLength);
        DWORD rest = graphicLength - kLongHeaderSize;
        // A record of odd length is followed by a pad byte that its length does not count. For 29,
        // rest is 23 and 24 bytes are read, which puts the next read at the bitmap header.
        DWORD padded = rest + (graphicLength & 1);
        std::vector<BYTE> tail(padded);
        BYTE bitmap[kBitmapHeaderSize];
        haveHead = std::fread(tail.data(), 1, padded, filter.get()) == padded &&
                   std::fread(bitmap, 1, sizeof bitmap, filter.get()) == sizeof bitmap &&
                   ReadWord(bitmap) == SIG_CD_BITMAPHEADER && ReadDword(bitmap + 2) >= kBitmapHeaderSize;
        if (haveHead) {
          std::memcpy(graphic.data() + kLongHeaderSize, tail.data(), rest);
          std::memcpy(head, start, 2);
          // The graphic is kept in its own vector because it can be longer than 28 bytes, so its
          // place in head stays unfilled and must not be read.
          std::memcpy(head + 2 + kGraphicSize, bitmap, sizeof bitmap);
        }
      }
    }
  }
  if (!image || !filter || imageSize == 0 || !haveHead) {
    AddInLogMessageText("Converted image not written: %s", nnstatus::kMissingArgument,
                        !image || imageSize == 0 ? "the image file is missing or empty"
                                                 : "the filter's CD file lacks its graphic or bitmap header");
    return nnstatus::kMissingArgument;
  }
  // Opened once both inputs have passed, so a bad image or filter file does not truncate an
  // existing output.
  File out(std::fopen(outputPath, "wb"));
  if (!out) {
    AddInLogMessageText("Converted image not written: cannot create %s", nnstatus::kMissingArgument, outputPath);
    return nnstatus::kMissingArgument;
  }
  graphic[kGraphicVersionOffset] = kConvertedGraphicVersion;
  const BYTE* bitmap = head + 2 + kGraphicSize;
  // Rounds up: 25000 bytes give 35239 / 10240 = 3 segments, holding 10240, 10240 and 4520 bytes.
  DWORD segments = (imageSize + kConvertedSegmentSize - 1) / kConvertedSegmentSize;
  BYTE header[kImageHeaderSize] = {};
  PutWord(header, SIG_CD_IMAGEHEADER);
  PutDword(header + 2, kImageHeaderSize);
  PutWord(header + 6, imageType);
  PutWord(header + 8, ReadWord(bitmap + kBitmapWidthOffset));
  PutWord(header + 10, ReadWord(bitmap + kBitmapHeightOffset));
  PutDword(header + 12, imageSize);
  PutDword(header + 16, segments);
  // The chain stops at the first failed write. An odd graphic gets one zero byte after it, taken
  // from the terminator of the empty literal.
  bool ok = WriteAll(out.get(), head, 2) && WriteAll(out.get(), graphic.data(), graphic.size()) &&
            (graphic.size() % 2 == 0 || WriteAll(out.get(), "", 1)) && WriteAll(out.get(), header, sizeof header);
  std::vector<BYTE> piece(kConvertedSegmentSize + 1);
  DWORD left = imageSize;
  while (ok && left > 0) {
    DWORD want = std::min(left, kConvertedSegmentSize);
    std::size_t got = std::fread(piece.data(), 1, want, image.get());
    // The image ended early or could not be read; left stays above 0, which turns the result into
    // a failure below.
    if (got == 0) break;
    WORD dataSize = static_cast<WORD>(got);
    // Rounds up to even: 4521 bytes give a segSize of 4522 with one zero byte added, while
    // dataSize keeps 4521 so a reader can tell data from padding.
    WORD segSize = static_cast<WORD>((got + 1) & ~std::size_t{1});
    if (segSize != dataSize) piece[got] = 0;
    BYTE segment[kImageSegmentSize];
    PutWord(segment, SIG_CD_IMAGESEGMENT);
    // The record length covers its own 10 bytes and the padded data, 4532 in that example.
    PutDword(segment + 2, kImageSegmentSize + segSize);
    PutWord(segment + 6, dataSize);
    PutWord(segment + 8, segSize);
    ok = WriteAll(out.get(), segment, sizeof segment) && WriteAll(out.get(), piece.data(), segSize);
    left -= static_cast<DWORD>(got);
  }
  // The header already states the full byte and segment counts, so a file with fewer bytes is
  // rejected.
  ok = ok && left == 0;
  if (std::fclose(out.release()) != 0) ok = false;
  if (ok) return NOERROR;
  std::remove(outputPath);
  AddInLogMessageText("Converted image not written to %s", nnstatus::kFileIo, outputPath);
  return nnstatus::kFileIo;
}

STATUS NurvoRTItem::Export(const char* file, const char* filter) {
  // File resources take their own route before ErrorNumber is reset. A null file falls through to
  // the missing-target error below.
  if (file != nullptr && nn::EqualsNoCase(ItemName, "$FileData")) {
    return ExportFileResource(NoteHandle, file);
  }
  ErrorNumber = NOERROR;
  if (file == nullptr || file[0] == '\0') {
    AddInLogMessageText("%s: Export of item %s: no target file", nnstatus::kMissingArgument, Label(Session),
                        ItemName.c_str());
    return nnstatus::kMissingArgument;
  }
  bool byName = filter != nullptr && filter[0] != '\0';
  char library[kEditFilterFieldSize] = "";
  char fourth[kEditFilterFieldSize] = "";
  // A given filter name is searched for as it stands; otherwise the target's extension selects the
  // setting.
  if (FindEditFilter(Session, byName ? filter : file, library, fourth, 0, byName ? 1 : 0) != 0) {
    std::string exchange;
    bool made = false;
    if (!MakeExchangeFile(ImportExportFile, &exchange, &made)) return nnstatus::kFileIo;
    STATUS s = ExportItemToCdFile(this, exchange.c_str());
    if (s == NOERROR) {
      char cdPath[kEditFilterPathSize];
      // Filled before the call because RunExportFilter logs this buffer when it fails.
      nn::CopyBounded(cdPath, sizeof cdPath, exchange);
      s = RunExportFilter(Session, file, library, fourth, cdPath, exchange.c_str());
    }
    // Done after success and failure alike, but a path with a folder in ImportExportFile is the
    // caller's file and stays.
    if (made) std::remove(exchange.c_str());
    return s;
  }
  // Reached when no setting matched: a target or filter name ending in ".CD" needs no library, as
  // the exchange file itself is the wanted output.
  if ((byName && EndsWithCd(filter)) || EndsWithCd(file)) return ExportItemToCdFile(this, file);
  AddInLogMessageText("%s: Export of item %s: no export filter for %s", nnstatus::kMissingArgument,
                      Label(Session), ItemName.c_str(), byName ? filter : file);
  return nnstatus::kMissingArgument;
}
