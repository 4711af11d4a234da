// The platform's import filter for Windows bitmap files (library nnIBMP,
// named in an EDITIMP setting of notes.ini such as
// "EDITIMP5=BMP Image,0,nnIBMP,,.BMP,"). It reads the file and writes the
// .CD file of an image import: a legacy rich-text bitmap, which the bitmap
// conversion (bitmapgif.h) later turns into a GIF of the same size.
//
// BMP file (canonical form: packed, little-endian):
//   file header, 14 bytes
//      0  2  "BM"
//      2  4  file size in bytes: 0 (not given) or at most the file's bytes
//      6  4  reserved (not read)
//     10  4  offset of the pixel data from the file's start
//   info header at 14; its first DWORD is its size:
//     12        (core) WORD width, WORD height, WORD planes, WORD bit count
//     40 to 124 LONG width, LONG height, WORD planes, WORD bit count,
//               DWORD compression, DWORD image size, two LONG resolutions
//               (not read), DWORD colours used, DWORD colours important;
//               the rest (masks, colour space) is not read
//   colour table after the info header, for 1, 4 and 8 bits: the colours
//     used (0: 2^bits) as 4-byte entries blue, green, red, reserved (3-byte
//     entries after a core header); it ends at or before the pixel data
//   pixel data: rows of (width * bits + 31) / 32 * 4 bytes, bottom row
//     first (a negative height: top row first). 1, 4 and 8 bits index the
//     colour table, the highest bits leftmost; 16 bits a WORD of 5-bit red,
//     green, blue (red highest); 24 and 32 bits bytes blue, green, red
//     (and one not read).
// Taken: width and height 1 to 65535 (the bitmap header's WORDs), at most
// kBitmapGifMaxPixels pixels, one plane, those bit counts, no compression,
// every index within its table. Anything else is refused with a status of
// this library and a log line naming the check.
//
// .CD file written (canonical form): the data type word 1; CDGRAPHIC
// (0x0099, 28 bytes, version 1); CDBITMAPHEADER (0x0095, 38 bytes: width,
// height, and either 8 bits per pixel with a colour table when the picture
// has at most 256 colours, or 16 bits of 5-bit red, green, blue); the
// colour table (0x0097, 3-byte entries red, green, blue) for 8 bits; then
// bitmap segments (0x0096) of whole scan lines, top line first, each line
// coded in runs as bitmapgif.h describes.
#include "nnotes/bitmapgif.h"
#include "nnotes/log.h"
#include "nnotes/oslibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Statuses of this library (LibraryStatusText gives their texts).
constexpr STATUS kNotBitmap = 0x3F11;    // not a BMP file this filter takes
constexpr STATUS kCannotRead = 0x3F12;   // the BMP file cannot be read
constexpr STATUS kCannotWrite = 0x3F13;  // the .CD file cannot be written

constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kCoreHeaderSize = 12;
constexpr DWORD kInfoHeaderMin = 40;   // the smallest header with compression and colour counts
constexpr DWORD kInfoHeaderMax = 124;  // the largest header the format defines
constexpr DWORD kNoCompression = 0;
// Largest file read: the largest picture taken at 32 bits with its headers
// and table, so that no more is held than a taken picture needs.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(kBitmapGifMaxPixels) * 4 + 64 * 1024;

constexpr WORD kSigGraphic = 0x0099;
constexpr WORD kSigBitmapHeader = 0x0095;
constexpr WORD kSigBitmapSegment = 0x0096;
constexpr WORD kSigColorTable = 0x0097;
constexpr DWORD kLongHeader = 6;  // WORD signature, DWORD length
constexpr DWORD kGraphicSize = 28;
constexpr DWORD kBitmapHeaderSize = 38;
constexpr DWORD kSegmentFixed = 18;  // header, 8 reserved, lines, data size
// Coded bytes a segment is filled to (its data size is a WORD: a longer
// line still gets a segment of its own while it fits the WORD).
constexpr DWORD kSegmentTarget = 8192;
constexpr DWORD kSegmentDataMax = 0xFFFF;
constexpr DWORD kLiteralMax = 63;        // units of one literal run (6-bit count)
constexpr DWORD kShortRepeatMax = 63;    // 6-bit count of a repeat
constexpr DWORD kLongRepeatMax = 16383;  // 14-bit count of a repeat
constexpr std::size_t kTableMax = 256;   // colours an 8-bit index reaches

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
void PutWord(std::string* out, WORD v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void PutDword(std::string* out, DWORD v) {
  PutWord(out, static_cast<WORD>(v & 0xFFFF));
  PutWord(out, static_cast<WORD>(v >> 16));
}

STATUS Refuse(const char* path, const char* what, unsigned long a = 0, unsigned long b = 0) {
  AddInLogMessageText("BMP import filter: %s not converted: %s (%lu, %lu)", kNotBitmap, path, what,
                      a, b);
  return kNotBitmap;
}

// The whole file: 0; kCannotRead (logged) when it cannot be opened or
// read; kNotBitmap (logged) when it is larger than a taken picture can be.
STATUS ReadFile(const char* path, std::vector<BYTE>* bytes) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    AddInLogMessageText("BMP import filter: %s cannot be opened", kCannotRead, path);
    return kCannotRead;
  }
  STATUS status = NOERROR;
  long size = -1;
  if (std::fseek(in, 0, SEEK_END) == 0) size = std::ftell(in);
  if (size < 0 || std::fseek(in, 0, SEEK_SET) != 0) {
    AddInLogMessageText("BMP import filter: %s cannot be read", kCannotRead, path);
    status = kCannotRead;
  } else if (std::uint64_t(size) > kMaxFileBytes) {
    status = Refuse(path, "file larger than the largest picture taken",
                    static_cast<unsigned long>(size), static_cast<unsigned long>(kMaxFileBytes));
  } else {
    bytes->resize(static_cast<std::size_t>(size));
    if (!bytes->empty() && std::fread(bytes->data(), 1, bytes->size(), in) != bytes->size()) {
      AddInLogMessageText("BMP import filter: %s cannot be read", kCannotRead, path);
      status = kCannotRead;
    }
  }
  std::fclose(in);
  return status;
}

struct Rgb {
  BYTE r, g, b;
  DWORD Key() const { return DWORD(r) << 16 | DWORD(g) << 8 | b; }
};

// A decoded picture: top line first, one colour a pixel.
struct Picture {
  DWORD width = 0;
  DWORD height = 0;
  std::vector<Rgb> pixels;
};

// Reads and checks the headers and the colour table, then the pixels.
class BmpReader {
 public:
  BmpReader(const char* path, const std::vector<BYTE>& file) : path_(path), file_(file) {}

  STATUS Read(Picture* out) {
    const DWORD size = static_cast<DWORD>(file_.size());
    if (size < kFileHeaderSize + 4) return Refuse(path_, "file shorter than its headers", size);
    const BYTE* p = file_.data();
    if (p[0] != 'B' || p[1] != 'M') return Refuse(path_, "no BM signature");
    const DWORD declared = Dword(p + 2);
    if (declared != 0 && declared > size)
      return Refuse(path_, "file size past the file's end", declared, size);
    const DWORD dataOffset = Dword(p + 10);
    const DWORD infoSize = Dword(p + kFileHeaderSize);
    if (infoSize != kCoreHeaderSize && (infoSize < kInfoHeaderMin || infoSize > kInfoHeaderMax)) {
      return Refuse(path_, "info header of unknown size", infoSize);
    }
    if (infoSize > size - kFileHeaderSize)
      return Refuse(path_, "info header past the file's end", infoSize, size);
    const BYTE* info = p + kFileHeaderSize;
    long width = 0, height = 0;
    WORD planes = 0;
    DWORD compression = kNoCompression, imageSize = 0, used = 0, important = 0;
    if (infoSize == kCoreHeaderSize) {
      width = Word(info + 4);
      height = Word(info + 6);
      planes = Word(info + 8);
      bits_ = Word(info + 10);
    } else {
      width = static_cast<std::int32_t>(Dword(info + 4));
      height = static_cast<std::int32_t>(Dword(info + 8));
      planes = Word(info + 12);
      bits_ = Word(info + 14);
      compression = Dword(info + 16);
      imageSize = Dword(info + 20);
      used = Dword(info + 32);
      important = Dword(info + 36);
    }
    topDown_ = height < 0;
    const long lines = topDown_ ? -height : height;
    if (width < 1 || width > 0xFFFF) return Refuse(path_, "width outside 1 to 65535", width);
    if (lines < 1 || lines > 0xFFFF) return Refuse(path_, "height outside 1 to 65535", height);
    if (std::uint64_t(width) * std::uint64_t(lines) > kBitmapGifMaxPixels) {
      return Refuse(path_, "picture larger than the conversion takes", width, lines);
    }
    if (planes != 1) return Refuse(path_, "planes not 1", planes);
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) {
      return Refuse(path_, "bit count not 1, 4, 8, 16, 24 or 32", bits_);
    }
    if (compression != kNoCompression) return Refuse(path_, "compressed pixel data", compression);
    width_ = static_cast<DWORD>(width);
    height_ = static_cast<DWORD>(lines);
    stride_ = (std::uint64_t(width_) * bits_ + 31) / 32 * 4;
    const std::uint64_t pixelBytes = stride_ * height_;
    if (imageSize != 0 && imageSize < pixelBytes)
      return Refuse(path_, "image size below its rows", imageSize);
    const DWORD tableStart = kFileHeaderSize + infoSize;
    if (dataOffset < tableStart)
      return Refuse(path_, "pixel data inside the headers", dataOffset, tableStart);
    if (dataOffset > size || pixelBytes > size - dataOffset) {
      return Refuse(path_, "pixel data past the file's end", dataOffset, size);
    }
    STATUS status =
        ReadTable(tableStart, dataOffset, infoSize == kCoreHeaderSize ? 3 : 4, used, important);
    if (status != NOERROR) return status;
    out->width = width_;
    out->height = height_;
    out->pixels.resize(std::size_t(width_) * height_);
    for (DWORD y = 0; y < height_; ++y) {
      const DWORD stored = topDown_ ? y : height_ - 1 - y;
      status = ReadRow(p + dataOffset + stride_ * stored, &out->pixels[std::size_t(y) * width_]);
      if (status != NOERROR) return status;
    }
    return NOERROR;
  }

 private:
  STATUS ReadTable(DWORD start, DWORD end, DWORD entryBytes, DWORD used, DWORD important) {
    if (bits_ > 8) return NOERROR;  // the table, if any, is not read
    const DWORD most = DWORD(1) << bits_;
    if (used > most)
      return Refuse(path_, "more colours used than the bit count reaches", used, most);
    if (important > (used != 0 ? used : most))
      return Refuse(path_, "more important colours than used", important);
    const DWORD entries = used != 0 ? used : most;
    if (DWORD(end - start) / entryBytes < entries) {
      return Refuse(path_, "colour table past the pixel data", entries, (end - start) / entryBytes);
    }
    const BYTE* t = file_.data() + start;
    for (DWORD i = 0; i < entries; ++i, t += entryBytes) table_.push_back(Rgb{t[2], t[1], t[0]});
    return NOERROR;
  }

  STATUS ReadRow(const BYTE* row, Rgb* out) {
    for (DWORD x = 0; x < width_; ++x) {
      if (bits_ <= 8) {
        const DWORD bit = x * bits_;
        const DWORD index = (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
        if (index >= table_.size())
          return Refuse(path_, "colour index past its table", index, table_.size());
        out[x] = table_[index];
      } else if (bits_ == 16) {
        const WORD v = Word(row + 2 * x);
        out[x] = Rgb{Widen5(v >> 10), Widen5(v >> 5), Widen5(v)};
      } else {
        const BYTE* px = row + std::size_t(x) * (bits_ / 8);
        out[x] = Rgb{px[2], px[1], px[0]};
      }
    }
    return NOERROR;
  }

  static BYTE Widen5(unsigned v) {
    v &= 0x1F;
    return static_cast<BYTE>(v << 3 | v >> 2);
  }

  const char* path_;
  const std::vector<BYTE>& file_;
  WORD bits_ = 0;
  bool topDown_ = false;
  DWORD width_ = 0;
  DWORD height_ = 0;
  std::uint64_t stride_ = 0;
  std::vector<Rgb> table_;
};

// One scan line of units (a byte or a 16-bit word) coded as repeats of one
// unit where three or more follow each other, else as literal runs.
void CodeLine(const std::vector<WORD>& units, DWORD unitBytes, std::string* out) {
  auto put = [&](WORD u) {
    out->push_back(static_cast<char>(u & 0xFF));
    if (unitBytes == 2) out->push_back(static_cast<char>(u >> 8));
  };
  std::size_t i = 0;
  std::size_t literal = 0;  // start of the literal units not yet written
  auto flush = [&](std::size_t to) {
    while (literal < to) {
      const std::size_t n = std::min<std::size_t>(to - literal, kLiteralMax);
      out->push_back(static_cast<char>(n));
      for (std::size_t k = 0; k < n; ++k) put(units[literal + k]);
      literal += n;
    }
  };
  while (i < units.size()) {
    std::size_t run = 1;
    while (i + run < units.size() && units[i + run] == units[i] && run < kLongRepeatMax) ++run;
    if (run < 3) {
      i += run;
      continue;
    }
    flush(i);
    if (run <= kShortRepeatMax) {
      out->push_back(static_cast<char>(0xC0 | run));
    } else {
      out->push_back(static_cast<char>(0x80 | run >> 8));
      out->push_back(static_cast<char>(run & 0xFF));
    }
    put(units[i]);
    i += run;
    literal = i;
  }
  flush(units.size());
}

void LongRecord(std::string* out, WORD signature, const std::string& body) {
  PutWord(out, signature);
  PutDword(out, static_cast<DWORD>(kLongHeader + body.size()));
  out->append(body);
  if (body.size() % 2 != 0) out->push_back('\0');
}

// The .CD bytes of the picture; false (logged) when a coded line does not
// fit a segment.
bool CdFile(const char* path, const Picture& picture, std::string* out) {
  std::map<DWORD, BYTE> indexes;
  std::vector<Rgb> table;
  for (const Rgb& c : picture.pixels) {
    if (indexes.size() > kTableMax) break;
    if (indexes.emplace(c.Key(), static_cast<BYTE>(table.size())).second) table.push_back(c);
  }
  const bool indexed = indexes.size() <= kTableMax;
  const DWORD unitBytes = indexed ? 1 : 2;

  std::vector<std::string> segments;
  std::vector<WORD> segmentLines;
  std::string coded;
  WORD lines = 0;
  std::vector<WORD> units(picture.width);
  for (DWORD y = 0; y < picture.height; ++y) {
    const Rgb* row = &picture.pixels[std::size_t(y) * picture.width];
    for (DWORD x = 0; x < picture.width; ++x) {
      units[x] =
          indexed ? indexes[row[x].Key()]
                  : static_cast<WORD>((row[x].r >> 3) << 10 | (row[x].g >> 3) << 5 | row[x].b >> 3);
    }
    std::string line;
    CodeLine(units, unitBytes, &line);
    if (line.size() > kSegmentDataMax) {
      AddInLogMessageText(
          "BMP import filter: %s not converted: a coded line of %lu bytes passes a segment",
          kNotBitmap, path, static_cast<unsigned long>(line.size()));
      return false;
    }
    // A segment closes before the line that would take it past its target;
    // a first line longer than that has the segment to itself.
    if (lines != 0 && coded.size() + line.size() > kSegmentTarget) {
      segments.push_back(coded);
      segmentLines.push_back(lines);
      coded.clear();
      lines = 0;
    }
    coded += line;
    ++lines;
  }
  segments.push_back(coded);
  segmentLines.push_back(lines);

  PutWord(out, 1);  // data type: composite
  std::string graphic(kGraphicSize - kLongHeader, '\0');
  graphic[24 - kLongHeader] = 1;  // version
  LongRecord(out, kSigGraphic, graphic);
  std::string header(kBitmapHeaderSize - kLongHeader, '\0');
  auto set = [&](DWORD at, WORD v) {
    header[at - kLongHeader] = static_cast<char>(v & 0xFF);
    header[at - kLongHeader + 1] = static_cast<char>(v >> 8);
  };
  set(22, static_cast<WORD>(picture.width));
  set(24, static_cast<WORD>(picture.height));
  set(26, indexed ? 8 : 16);                               // bits per pixel
  set(28, indexed ? 1 : 3);                                // samples per pixel
  set(30, indexed ? 8 : 5);                                // bits per sample
  set(32, static_cast<WORD>(segments.size()));             // segment count
  set(34, indexed ? static_cast<WORD>(table.size()) : 0);  // colour count
  LongRecord(out, kSigBitmapHeader, header);
  if (indexed) {
    std::string colours;
    for (const Rgb& c : table)
      colours += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    LongRecord(out, kSigColorTable, colours);
  }
  for (std::size_t s = 0; s < segments.size(); ++s) {
    std::string body(kSegmentFixed - kLongHeader, '\0');
    body[14 - kLongHeader] = static_cast<char>(segmentLines[s] & 0xFF);
    body[15 - kLongHeader] = static_cast<char>(segmentLines[s] >> 8);
    body[16 - kLongHeader] = static_cast<char>(segments[s].size() & 0xFF);
    body[17 - kLongHeader] = static_cast<char>(segments[s].size() >> 8);
    body += segments[s];
    LongRecord(out, kSigBitmapSegment, body);
  }
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) STATUS LibraryEntryPoint(void* block,
                                                                           WORD command, HMODULE,
                                                                           const char*,
                                                                           const char* path) {
  auto* data = static_cast<EDITIMPORTDATA*>(block);
  if (data == nullptr || command != EDIT_CONVERT || path == nullptr) return kNotBitmap;
  std::vector<BYTE> file;
  STATUS status = ReadFile(path, &file);
  if (status != NOERROR) return status;
  Picture picture;
  status = BmpReader(path, file).Read(&picture);
  if (status != NOERROR) return status;
  std::string cd;
  if (!CdFile(path, picture, &cd)) return kNotBitmap;
  std::FILE* out = std::fopen(data->OutputFileName, "wb");
  if (out == nullptr) {
    AddInLogMessageText("BMP import filter: %s cannot be created", kCannotWrite,
                        data->OutputFileName);
    return kCannotWrite;
  }
  bool written = std::fwrite(cd.data(), 1, cd.size(), out) == cd.size();
  if (std::fclose(out) != 0) written = false;
  if (!written) {
    AddInLogMessageText("BMP import filter: %s cannot be written", kCannotWrite,
                        data->OutputFileName);
    std::remove(data->OutputFileName);
    return kCannotWrite;
  }
  return NOERROR;
}

extern "C" __attribute__((visibility("default"))) WORD LibraryStatusText(STATUS status,
                                                                         char* buffer,
                                                                         WORD capacity) {
  const char* text = status == kNotBitmap ? "BMP import filter: not a bitmap file this filter takes"
                     : status == kCannotRead  ? "BMP import filter: the bitmap file cannot be read"
                     : status == kCannotWrite ? "BMP import filter: the CD file cannot be written"
                                              : nullptr;
  if (text == nullptr || buffer == nullptr || capacity == 0) return 0;
  std::snprintf(buffer, capacity, "%s", text);
  return static_cast<WORD>(std::strlen(buffer));
}
