// Legacy bitmap conversion into GIF (formats and rules in bitmapgif.h):
// records are checked and kept as they are added, decoded into one pixel
// plane at conversion time (the colour and pattern tables may follow the
// segments), and written as GIF89a by our own LZW encoder, which writes the
// bytes giflib writes for the same picture (giflib stays as the reference the
// tests hold it to). The GIFs of the latest conversions are kept by the
// records they came from and given again for the same records.
#include "nnotes/bitmapgif.h"

#include "nnotes/handles.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr WORD kSigHeader = 149;
constexpr WORD kSigSegment = 150;
constexpr WORD kSigColorTable = 151;
constexpr WORD kSigPatternTable = 152;
constexpr WORD kSigTransparency = 197;

constexpr DWORD kLongHeader = 6;
constexpr DWORD kHeaderSize = 38;
constexpr DWORD kHeaderWidth = 22;
constexpr DWORD kHeaderHeight = 24;
constexpr DWORD kHeaderBitsPerPixel = 26;
constexpr DWORD kSegmentLines = 14;
constexpr DWORD kSegmentDataSize = 16;
constexpr DWORD kSegmentData = 18;
constexpr DWORD kPatternEntry = 24;  // bytes from one pattern entry to the next
constexpr DWORD kPatternPixels = 8;
constexpr DWORD kDefaultPieceSize = 16384;

std::atomic<DWORD> gPieceSize{kDefaultPieceSize};

struct Rgb {
  BYTE r, g, b;
  bool operator<(const Rgb& o) const {
    return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b;
  }
};

// The 16 standard colours of rich text, by index.
constexpr Rgb kStandardColors[16] = {
    {0, 0, 0},       {255, 255, 255}, {255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 0, 255},
    {255, 255, 0},   {0, 255, 255},   {128, 0, 0},   {0, 128, 0},     {0, 0, 128},     {128, 0, 128},
    {128, 128, 0},   {0, 128, 128},   {128, 128, 128}, {192, 192, 192}};

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD GetDword(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

STATUS Refuse(const char* what, unsigned long a = 0, unsigned long b = 0) {
  AddInLogMessageText("Bitmap conversion: %s (%lu, %lu)", nnstatus::kBitmapNotConverted, what, a, b);
  return nnstatus::kBitmapNotConverted;
}

// Bytes of the records taken, by their place in Conversion::taken: a
// picture converted before is answered from its GIF without reading its
// segments and tables out of the records.
struct Span {
  std::size_t at = 0;
  std::size_t size = 0;
};

struct Segment {
  WORD lines;
  Span data;
};

struct Conversion {
  bool haveHeader = false;
  WORD width = 0, height = 0, bitsPerPixel = 0;
  std::vector<Segment> segments;
  Span colorBytes;  // the latest colour table's entries, three bytes each
  bool haveColors = false;
  Span patternBytes;  // the latest pattern table's entries
  // Every record taken, in order, each after its length: the GIF follows
  // from these bytes alone.
  std::string taken;
  // Read from colorBytes and patternBytes as the picture is decoded.
  std::vector<Rgb> colors;
  std::vector<BYTE> patterns;

  const BYTE* Bytes(const Span& span) const { return reinterpret_cast<const BYTE*>(taken.data()) + span.at; }
};

// -- decoding ---------------------------------------------------------------------

// Bytes of one coding unit and units of one line.
DWORD UnitBytes(WORD bpp) { return bpp == 16 ? 2 : 1; }
DWORD LineUnits(WORD bpp, WORD width) { return bpp == 1 ? (width + 7u) / 8 : width; }
// Units one pattern repeat gives (8 pixels).
DWORD PatternUnits(WORD bpp) { return bpp == 1 ? 1 : kPatternPixels; }

class LineDecoder {
 public:
  LineDecoder(const Conversion& c, std::vector<BYTE>* plane)
      : c_(c), plane_(plane), unit_(UnitBytes(c.bitsPerPixel)),
        lineBytes_(LineUnits(c.bitsPerPixel, c.width) * unit_) {}

  // Decodes every line of a segment onto the plane at line *row.
  STATUS Segment(const ::Segment& s, DWORD* row) {
    const BYTE* p = c_.Bytes(s.data);
    const BYTE* end = p + s.data.size;
    for (WORD i = 0; i < s.lines; ++i, ++*row) {
      if (*row >= c_.height) return Refuse("more lines than the picture's height", *row, c_.height);
      STATUS st = Line(&p, end, plane_->data() + std::size_t(*row) * lineBytes_);
      if (st != NOERROR) return st;
    }
    return NOERROR;
  }

 private:
  STATUS Line(const BYTE** cursor, const BYTE* end, BYTE* out) {
    const BYTE* p = *cursor;
    DWORD filled = 0;  // bytes of the line written
    while (filled < lineBytes_) {
      if (p >= end) return Refuse("segment data ends inside a line", filled, lineBytes_);
      BYTE control = *p++;
      DWORD count = control & 0x3F;
      BYTE kind = control >> 6;
      if (kind == 1 || kind == 2) {
        if (p >= end) return Refuse("segment data ends inside a run", filled, lineBytes_);
        count = count << 8 | *p++;
      }
      if (kind == 0) {  // units as they are
        DWORD n = count * unit_;
        if (n > lineBytes_ - filled) return Refuse("run past its line", filled + n, lineBytes_);
        if (n > DWORD(end - p)) return Refuse("segment data ends inside a run", filled, lineBytes_);
        std::memcpy(out + filled, p, n);
        p += n;
        filled += n;
        continue;
      }
      if (kind == 1) {  // pattern repeats
        if (p >= end) return Refuse("segment data ends inside a run", filled, lineBytes_);
        DWORD entry = *p++;
        DWORD entryBytes = PatternUnits(c_.bitsPerPixel) * unit_;
        if (entry >= c_.patterns.size() / kPatternEntry) {
          return Refuse("pattern index past its table", entry, c_.patterns.size() / kPatternEntry);
        }
        DWORD n = count * entryBytes;
        if (count > lineBytes_ / entryBytes + 1 || n > lineBytes_ - filled) {
          return Refuse("run past its line", filled + n, lineBytes_);
        }
        for (DWORD k = 0; k < count; ++k) {
          std::memcpy(out + filled, c_.patterns.data() + entry * kPatternEntry, entryBytes);
          filled += entryBytes;
        }
        continue;
      }
      // Repeats of one unit (6- or 14-bit count).
      if (DWORD(end - p) < unit_) return Refuse("segment data ends inside a run", filled, lineBytes_);
      DWORD n = count * unit_;
      if (n > lineBytes_ - filled) return Refuse("run past its line", filled + n, lineBytes_);
      if (unit_ == 1) {
        std::memset(out + filled, *p, count);
        filled += count;
      } else {
        for (DWORD k = 0; k < count; ++k, filled += unit_) std::memcpy(out + filled, p, unit_);
      }
      p += unit_;
    }
    *cursor = p;
    return NOERROR;
  }

  const Conversion& c_;
  std::vector<BYTE>* plane_;
  DWORD unit_;
  DWORD lineBytes_;
};

// -- GIF output -------------------------------------------------------------------

// An indexed picture: one byte per pixel and its palette.
struct Indexed {
  std::vector<BYTE> pixels;
  std::vector<Rgb> palette;
};

std::atomic<bool> gLibraryEncoder{false};

// Bits of a colour table that holds the palette (1 to 8).
int TableBits(const Indexed& image) {
  int bits = 1;
  while ((1u << bits) < image.palette.size()) ++bits;
  return bits;
}

struct GifSink {
  std::vector<BYTE> bytes;
};

int WriteGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<GifSink*>(gif->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + length);
  return length;
}

// The reference: giflib writes the picture (tests hold the encoder below to
// its bytes).
STATUS EncodeGifWithLibrary(const Indexed& image, WORD width, WORD height, std::vector<BYTE>* out) {
  const int bits = TableBits(image);
  std::vector<GifColorType> colors(std::size_t(1) << bits, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    colors[i] = GifColorType{image.palette[i].r, image.palette[i].g, image.palette[i].b};
  }
  GifSink sink;
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, WriteGif, &error);
  if (gif == nullptr) return nnstatus::kNoMemory;
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(width);
  for (WORD y = 0; ok && y < height; ++y) {
    std::memcpy(line.data(), image.pixels.data() + std::size_t(y) * width, width);
    ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) return Refuse("the GIF could not be written", static_cast<unsigned long>(error));
  *out = std::move(sink.bytes);
  return NOERROR;
}

// LZW string table of the image data: the code of each string (a known
// string's code and one more pixel) added since the last clear. Open
// addressing over slots kept per thread, as many as the strings to come
// need (twice their number, at most 8192), emptied at each clear: a table
// sized to the picture and walked once stays in the nearest cache.
class LzwTable {
 public:
  static constexpr int kMaxBits = 13;  // 8192 slots for at most 4096 codes

  // Empties the table for at most strings strings.
  void Clear(std::size_t strings) {
    int bits = 8;
    while (bits < kMaxBits && (std::size_t(1) << bits) < 2 * strings) ++bits;
    mask_ = (1u << bits) - 1;
    shift_ = 32 - bits;
    std::memset(slots_.data(), 0xFF, sizeof(std::uint32_t) << bits);
  }
  // The code of key, or -1; on -1, *slot is where key goes.
  int Find(std::uint32_t key, std::uint32_t* slot) const {
    std::uint32_t at = (key * 0x9E3779B1u) >> shift_;
    for (;; at = (at + 1) & mask_) {
      const std::uint32_t entry = slots_[at];
      if (entry == kEmpty) break;
      if (entry >> 12 == key) return static_cast<int>(entry & 0xFFF);
    }
    *slot = at;
    return -1;
  }
  void Put(std::uint32_t slot, std::uint32_t key, int code) {
    slots_[slot] = key << 12 | static_cast<std::uint32_t>(code);
  }

 private:
  // A slot holds a key (a code and a pixel, 20 bits) above its code (12
  // bits). No key is all ones: codes stop below 4095.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::array<std::uint32_t, std::size_t(1) << kMaxBits> slots_;
  std::uint32_t mask_ = 0;  // slots in use less one
  int shift_ = 32;          // of a key's product, to its first slot
};

// Codes packed low bit first into data sub-blocks of at most 255 bytes,
// each after its length byte, written at a pointer the caller made room
// for; the data ends with an empty sub-block.
class CodeWriter {
 public:
  explicit CodeWriter(BYTE* at) : length_(at), at_(at + 1) {}
  void Put(unsigned code, int width) {
    bits_ |= std::uint64_t{code} << count_;
    count_ += width;
    while (count_ >= 8) {
      Byte(static_cast<BYTE>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  // Writes what is left and the empty sub-block; the end of what was written.
  BYTE* Finish() {
    if (count_ > 0) Byte(static_cast<BYTE>(bits_));
    const BYTE length = static_cast<BYTE>(at_ - length_ - 1);
    *length_ = length;
    if (length == 0) return at_;
    *at_ = 0;
    return at_ + 1;
  }
  // Room the codes of pixels pixels may take at most.
  static std::size_t Bound(std::size_t pixels) {
    const std::size_t data = (pixels + 3) * 12 / 8 + 1;  // every pixel a code, the clears and the end
    return data + data / 255 + 2;
  }

 private:
  void Byte(BYTE b) {
    *at_++ = b;
    if (at_ - length_ - 1 < 255) return;
    *length_ = 255;
    length_ = at_++;
  }
  BYTE* length_;  // the current sub-block's length byte
  BYTE* at_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// The image data: minimum code size, then the LZW codes of the pixels. The
// code width grows once a code is written while the next free code needs
// more bits; when the next free code reaches 4095 a clear code is written
// and the table starts again.
void WriteImageData(const Indexed& image, int bits, std::vector<BYTE>* out) {
  static thread_local std::unique_ptr<LzwTable> kept;
  if (!kept) kept = std::make_unique<LzwTable>();
  LzwTable& table = *kept;
  constexpr int kLastCode = 4095;
  const int minimum = std::max(bits, 2);
  const int clear = 1 << minimum;
  const int end = clear + 1;
  int next = end + 1;
  int width = minimum + 1;
  int limit = 1 << width;
  const std::size_t start = out->size();
  out->resize(start + 1 + CodeWriter::Bound(image.pixels.size()));
  (*out)[start] = static_cast<BYTE>(minimum);
  CodeWriter codes(out->data() + start + 1);
  auto put = [&](int code) {
    codes.Put(static_cast<unsigned>(code), width);
    if (next >= limit) limit = 1 << ++width;
  };
  table.Clear(std::min<std::size_t>(image.pixels.size(), kLastCode));
  put(clear);
  const BYTE* p = image.pixels.data();
  const BYTE* const stop = p + image.pixels.size();
  int prefix = *p++;
  for (; p < stop; ++p) {
    const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | *p;
    std::uint32_t slot = 0;
    const int code = table.Find(key, &slot);
    if (code >= 0) {
      prefix = code;
      continue;
    }
    put(prefix);
    prefix = *p;
    if (next >= kLastCode) {
      put(clear);
      next = end + 1;
      width = minimum + 1;
      limit = 1 << width;
      table.Clear(std::min<std::size_t>(static_cast<std::size_t>(stop - p), kLastCode));
    } else {
      table.Put(slot, key, next++);
    }
  }
  put(prefix);
  put(end);
  out->resize(static_cast<std::size_t>(codes.Finish() - out->data()));
}

void PutWord(std::vector<BYTE>* out, WORD w) {
  out->push_back(static_cast<BYTE>(w));
  out->push_back(static_cast<BYTE>(w >> 8));
}

// GIF89a: the screen with the palette as its colour table (padded to a
// power of two with black), one image covering it, the trailer.
STATUS EncodeGif(const Indexed& image, WORD width, WORD height, std::vector<BYTE>* out) {
  if (gLibraryEncoder.load(std::memory_order_relaxed)) return EncodeGifWithLibrary(image, width, height, out);
  const int bits = TableBits(image);
  const std::size_t entries = std::size_t(1) << bits;
  out->clear();
  out->reserve(13 + 3 * entries + 10 + 2 + CodeWriter::Bound(image.pixels.size()));
  static constexpr char kSignature[] = "GIF89a";
  out->insert(out->end(), kSignature, kSignature + 6);
  PutWord(out, width);
  PutWord(out, height);
  out->push_back(static_cast<BYTE>(0x80 | (bits - 1) << 4 | (bits - 1)));  // table, colour resolution, size
  out->push_back(0);                                                       // background
  out->push_back(0);                                                       // aspect
  for (const Rgb& c : image.palette) out->insert(out->end(), {c.r, c.g, c.b});
  out->resize(out->size() + 3 * (entries - image.palette.size()), 0);
  out->push_back(',');
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, width);
  PutWord(out, height);
  out->push_back(0);  // no table of its own, not interlaced
  WriteImageData(image, bits, out);
  out->push_back(';');
  return NOERROR;
}

// Palette of an indexed picture: the colour table, the two-colour default of
// 1-bit pictures or the standard colours.
std::vector<Rgb> PaletteOf(const Conversion& c) {
  if (c.haveColors) return c.colors;
  if (c.bitsPerPixel == 1) return {kStandardColors[0], kStandardColors[1]};
  return std::vector<Rgb>(std::begin(kStandardColors), std::end(kStandardColors));
}

// Whether every byte of the plane indexes the palette.
bool IndexesFit(const std::vector<BYTE>& plane, std::size_t palette) {
  if (palette > 0xFF) return true;
  BYTE highest = 0;
  for (BYTE b : plane) highest = std::max(highest, b);
  return highest < palette;
}

STATUS ToIndexed(const Conversion& c, std::vector<BYTE>&& plane, Indexed* out, bool* logged) {
  const std::size_t pixels = std::size_t(c.width) * c.height;
  if (c.bitsPerPixel != 16) {
    out->palette = PaletteOf(c);
    if (out->palette.empty()) return Refuse("empty colour table");
    if (c.bitsPerPixel == 8 && IndexesFit(plane, out->palette.size())) {
      out->pixels = std::move(plane);  // a byte a pixel already
    } else {
      out->pixels.resize(pixels);
      const DWORD lineBytes = LineUnits(c.bitsPerPixel, c.width);
      for (DWORD y = 0; y < c.height; ++y) {
        const BYTE* line = plane.data() + std::size_t(y) * lineBytes;
        for (DWORD x = 0; x < c.width; ++x) {
          BYTE index = c.bitsPerPixel == 1 ? (line[x / 8] >> (7 - x % 8)) & 1 : line[x];
          if (index >= out->palette.size()) {
            return Refuse("colour index past its table", index, out->palette.size());
          }
          out->pixels[std::size_t(y) * c.width + x] = index;
        }
      }
    }
    if (out->palette.size() == 1) out->palette.push_back(Rgb{0, 0, 0});  // GIF needs two
    return NOERROR;
  }
  out->pixels.resize(pixels);
  // 16 bits: the picture's own colours when there are at most 256.
  auto rgbAt = [&](std::size_t i) {
    WORD v = GetWord(plane.data() + 2 * i);
    auto scale = [](unsigned five) { return static_cast<BYTE>(five << 3 | five >> 2); };
    return Rgb{scale(v >> 10 & 0x1F), scale(v >> 5 & 0x1F), scale(v & 0x1F)};
  };
  std::map<Rgb, BYTE> seen;
  bool exact = true;
  for (std::size_t i = 0; i < pixels && exact; ++i) {
    Rgb rgb = rgbAt(i);
    auto it = seen.find(rgb);
    if (it == seen.end()) {
      if (seen.size() == 256) {
        exact = false;
        break;
      }
      it = seen.emplace(rgb, static_cast<BYTE>(seen.size())).first;
      out->palette.push_back(rgb);
    }
    out->pixels[i] = it->second;
  }
  if (exact) {
    if (out->palette.size() == 1) out->palette.push_back(Rgb{0, 0, 0});
    return NOERROR;
  }
  AddInLogMessageText("Bitmap conversion: a %ux%u picture of more than 256 colours is mapped onto a "
                      "6x6x6 colour cube", NOERROR, unsigned(c.width), unsigned(c.height));
  *logged = true;
  out->palette.clear();
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        out->palette.push_back(Rgb{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51)});
  for (std::size_t i = 0; i < pixels; ++i) {
    Rgb rgb = rgbAt(i);
    auto level = [](BYTE v) { return (v + 25) / 51; };
    out->pixels[i] = static_cast<BYTE>(level(rgb.r) * 36 + level(rgb.g) * 6 + level(rgb.b));
  }
  return NOERROR;
}

// -- pictures converted before -------------------------------------------------------

// The GIFs of the latest conversions by the records they were made from: a
// page renders the same picture again and again (each time it is shown, and
// a picture repeated within it), and its GIF is the same each time. Only
// conversions that logged nothing are kept, so a line the conversion writes
// is written each time; the library encoder is never answered from here.
class ConvertedGifs {
 public:
  static constexpr std::size_t kMaxEntries = 32;
  static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;  // records and GIFs

  // The GIF made from taken before, copied into gif; false when none is kept.
  bool Find(const std::string& taken, std::vector<BYTE>* gif) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->taken != taken) continue;
      *gif = it->gif;
      entries_.splice(entries_.begin(), entries_, it);  // latest first
      return true;
    }
    return false;
  }

  // Keeps the GIF made from taken, letting the least recently used go.
  void Keep(const std::string& taken, const std::vector<BYTE>& gif) {
    const std::size_t bytes = taken.size() + gif.size();
    if (bytes > kMaxBytes / 4) return;
    std::lock_guard<std::mutex> hold(lock_);
    try {
      entries_.push_front(Entry{taken, gif});
    } catch (const std::bad_alloc&) {
      return;  // not kept; the conversion stands
    }
    bytes_ += bytes;
    while (entries_.size() > kMaxEntries || bytes_ > kMaxBytes) {
      bytes_ -= entries_.back().taken.size() + entries_.back().gif.size();
      entries_.pop_back();
    }
  }

 private:
  struct Entry {
    std::string taken;
    std::vector<BYTE> gif;
  };
  std::mutex lock_;
  std::list<Entry> entries_;
  std::size_t bytes_ = 0;
};

ConvertedGifs& Converted() {
  static ConvertedGifs* gifs = new ConvertedGifs;  // never destroyed: used up to the process's end
  return *gifs;
}

// -- records ----------------------------------------------------------------------

// Signature and declared length of a canonical record; false when the
// header does not fit the bytes given or claims more than them.
bool ReadHeader(const BYTE* p, DWORD length, WORD* signature, DWORD* declared, DWORD* headerSize) {
  if (length < 2) return false;
  WORD w = GetWord(p);
  if ((w >> 8) == 0xFF) {
    if (length < 4) return false;
    *signature = w;
    *declared = GetWord(p + 2);
    *headerSize = 4;
  } else if ((w >> 8) == 0) {
    if (length < kLongHeader) return false;
    *signature = w;
    *declared = GetDword(p + 2);
    *headerSize = kLongHeader;
  } else {
    *signature = w & 0xFF;
    *declared = w >> 8;
    *headerSize = 2;
  }
  return *declared >= *headerSize && *declared <= length;
}

STATUS AddHeader(Conversion* c, const BYTE* p, DWORD length) {
  if (length < kHeaderSize) return Refuse("bitmap header shorter than its fields", length, kHeaderSize);
  if (c->haveHeader) return Refuse("a second bitmap header");
  c->width = GetWord(p + kHeaderWidth);
  c->height = GetWord(p + kHeaderHeight);
  c->bitsPerPixel = GetWord(p + kHeaderBitsPerPixel);
  if (c->bitsPerPixel != 1 && c->bitsPerPixel != 8 && c->bitsPerPixel != 16) {
    return Refuse("bits per pixel not 1, 8 or 16", c->bitsPerPixel);
  }
  if (c->width == 0 || c->height == 0) return Refuse("empty picture", c->width, c->height);
  if (DWORD(c->width) * c->height > kBitmapGifMaxPixels) {
    return Refuse("picture larger than the conversion takes", DWORD(c->width) * c->height,
                  kBitmapGifMaxPixels);
  }
  c->haveHeader = true;
  return NOERROR;
}

// Each record is given with base, the place in taken its bytes will have.
STATUS AddSegment(Conversion* c, const BYTE* p, DWORD length, std::size_t base) {
  if (!c->haveHeader) return Refuse("bitmap segment before its header");
  if (length < kSegmentData) return Refuse("bitmap segment shorter than its fields", length);
  DWORD size = GetWord(p + kSegmentDataSize);
  if (size > length - kSegmentData) return Refuse("segment data past its record", size, length);
  c->segments.push_back(Segment{GetWord(p + kSegmentLines), Span{base + kSegmentData, size}});
  return NOERROR;
}

STATUS AddColors(Conversion* c, DWORD length, std::size_t base) {
  // Whole entries after the header; an 8-bit index reaches no further than 256.
  const std::size_t entries = length > kLongHeader ? std::min<std::size_t>((length - kLongHeader) / 3, 256) : 0;
  c->colorBytes = Span{base + kLongHeader, entries * 3};
  c->haveColors = true;
  return NOERROR;
}

STATUS AddPatterns(Conversion* c, DWORD length, std::size_t base) {
  c->patternBytes = Span{base + kLongHeader, length > kLongHeader ? length - kLongHeader : 0};
  return NOERROR;
}

// The tables of the latest colour and pattern records, read out for the
// decoding.
void ReadTables(Conversion* c) {
  const BYTE* colors = c->Bytes(c->colorBytes);
  c->colors.clear();
  for (std::size_t at = 0; at < c->colorBytes.size; at += 3) {
    c->colors.push_back(Rgb{colors[at], colors[at + 1], colors[at + 2]});
  }
  c->patterns.assign(c->Bytes(c->patternBytes), c->Bytes(c->patternBytes) + c->patternBytes.size);
}

std::shared_ptr<Conversion> Lookup(BITMAPGIFHANDLE handle, STATUS* status) {
  return nn::LookupHandleAs<Conversion>(handle, nn::HandleKind::BitmapConversion, status);
}

}  // namespace

extern "C" {

STATUS BitmapGifCreate(BITMAPGIFHANDLE* retHandle) {
  if (retHandle == nullptr) return nnstatus::kBadArgument;
  auto c = std::shared_ptr<Conversion>(new (std::nothrow) Conversion);
  if (!c) return nnstatus::kNoMemory;
  return nn::RegisterHandle(nn::HandleKind::BitmapConversion, c, retHandle);
}

STATUS BitmapGifAddRecord(BITMAPGIFHANDLE handle, const void* record, DWORD length) {
  STATUS status = NOERROR;
  std::shared_ptr<Conversion> c = Lookup(handle, &status);
  if (!c) return status;
  if (record == nullptr) return nnstatus::kBadArgument;
  const auto* p = static_cast<const BYTE*>(record);
  WORD signature = 0;
  DWORD declared = 0, headerSize = 0;
  if (!ReadHeader(p, length, &signature, &declared, &headerSize)) {
    return Refuse("record header past the bytes given", length);
  }
  STATUS added = NOERROR;
  const std::size_t base = c->taken.size() + sizeof declared;
  switch (signature) {
    case kSigHeader:
      added = AddHeader(c.get(), p, declared);
      break;
    case kSigSegment:
      added = AddSegment(c.get(), p, declared, base);
      break;
    case kSigColorTable:
      added = AddColors(c.get(), declared, base);
      break;
    case kSigPatternTable:
      added = AddPatterns(c.get(), declared, base);
      break;
    case kSigTransparency:
      return Refuse("record 197 is not converted", signature);
    default:
      return Refuse("not a bitmap record", signature);
  }
  if (added == NOERROR) {
    c->taken.append(reinterpret_cast<const char*>(&declared), sizeof declared);
    c->taken.append(reinterpret_cast<const char*>(p), declared);
  }
  return added;
}

STATUS BitmapGifConvert(BITMAPGIFHANDLE handle, BitmapGifOutput output, void* context) {
  STATUS status = NOERROR;
  std::shared_ptr<Conversion> c = Lookup(handle, &status);
  if (!c) return status;
  if (output == nullptr) return nnstatus::kBadArgument;
  if (!c->haveHeader) return Refuse("no bitmap header");
  try {
    const bool ownEncoder = !gLibraryEncoder.load(std::memory_order_relaxed);
    std::vector<BYTE> gif;
    if (!ownEncoder || !Converted().Find(c->taken, &gif)) {
      ReadTables(c.get());
      std::vector<BYTE> plane(std::size_t(LineUnits(c->bitsPerPixel, c->width)) *
                              UnitBytes(c->bitsPerPixel) * c->height);
      LineDecoder decoder(*c, &plane);
      DWORD row = 0;
      for (const Segment& s : c->segments) {
        status = decoder.Segment(s, &row);
        if (status != NOERROR) return status;
      }
      if (row < c->height) return Refuse("data short of the picture's lines", row, c->height);
      Indexed image;
      bool logged = false;
      status = ToIndexed(*c, std::move(plane), &image, &logged);
      if (status != NOERROR) return status;
      status = EncodeGif(image, c->width, c->height, &gif);
      if (status != NOERROR) return status;
      if (ownEncoder && !logged) Converted().Keep(c->taken, gif);
    }
    const DWORD piece = gPieceSize.load();
    for (std::size_t at = 0; at < gif.size(); at += piece) {
      DWORD n = static_cast<DWORD>(std::min<std::size_t>(piece, gif.size() - at));
      status = output(context, gif.data() + at, n);
      if (status != NOERROR) return status;
    }
    return NOERROR;
  } catch (const std::bad_alloc&) {
    AddInLogMessageText("Bitmap conversion: out of memory", nnstatus::kNoMemory);
    return nnstatus::kNoMemory;
  }
}

STATUS BitmapGifRelease(BITMAPGIFHANDLE handle) {
  return nn::ReleaseHandle(handle, nn::HandleKind::BitmapConversion);
}

}  // extern "C"

namespace nn {
void SetBitmapGifPieceSize(DWORD bytes) { gPieceSize.store(bytes == 0 ? kDefaultPieceSize : bytes); }
void UseLibraryGifEncoder(bool on) { gLibraryEncoder.store(on); }
}  // namespace nn
