#include "collection/epub_pictures.h"

#include <initializer_list>

namespace {

void Word(std::string* out, unsigned value) {
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
  out->push_back(static_cast<char>(value & 0xFF));
}

void Bytes(std::string* out, std::initializer_list<unsigned> bytes) {
  for (unsigned b : bytes) out->push_back(static_cast<char>(b));
}

class BitWriter {
 public:
  explicit BitWriter(std::string* out) : out_(out) {}
  void Put(unsigned bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<unsigned>((byte_ << 1) | ((bits >> i) & 1));
      if (++filled_ == 8) Emit();
    }
  }
  // Pads the last byte with one bits, as the format asks.
  void Finish() {
    while (filled_ != 0) Put(1, 1);
  }

 private:
  void Emit() {
    out_->push_back(static_cast<char>(byte_));
    if (byte_ == 0xFF) out_->push_back('\0');  // a data byte 0xFF is stuffed
    byte_ = 0;
    filled_ = 0;
  }
  std::string* out_;
  unsigned byte_ = 0;
  int filled_ = 0;
};

}  // namespace

std::string SolidGreyJpeg(unsigned width, unsigned height, unsigned grey) {
  std::string j;
  Bytes(&j, {0xFF, 0xD8});
  // JFIF header, 1:1 aspect.
  Bytes(&j, {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
  // Quantisation table 0: all ones.
  Bytes(&j, {0xFF, 0xDB, 0x00, 0x43, 0x00});
  j.append(64, '\x01');
  // Frame: 8 bits, one component, no subsampling.
  Bytes(&j, {0xFF, 0xC0, 0x00, 0x0B, 0x08});
  Word(&j, height);
  Word(&j, width);
  Bytes(&j, {0x01, 0x01, 0x11, 0x00});
  // The mean of a block is its DC value / 8 + 128; the first block carries
  // the difference from 0 (its size category and bits), the others none.
  const int dc = (static_cast<int>(grey > 255 ? 255 : grey) - 128) * 8;
  const unsigned size = dc > 0 ? static_cast<unsigned>(dc) : static_cast<unsigned>(-dc);
  unsigned category = 0;
  while ((size >> category) != 0) ++category;
  // DC table: category 0 ("0") and the first block's ("10"); AC table:
  // end of block only ("0").
  Bytes(&j, {0xFF, 0xC4, 0x00, 0x15, 0x00, 0x01, 0x01});
  j.append(14, '\0');
  Bytes(&j, {0x00, category == 0 ? 1u : category});
  Bytes(&j, {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
  j.append(15, '\0');
  Bytes(&j, {0x00});
  Bytes(&j, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  const unsigned blocks = ((width + 7) / 8) * ((height + 7) / 8);
  BitWriter bits(&j);
  for (unsigned b = 0; b < blocks; ++b) {
    if (b == 0 && dc != 0) {
      bits.Put(0x2, 2);
      // A negative difference is written as its ones' complement.
      const unsigned magnitude = dc > 0 ? size : ((1u << category) - 1) - size;
      bits.Put(magnitude, static_cast<int>(category));
    } else {
      bits.Put(0, 1);  // no difference
    }
    bits.Put(0, 1);  // end of block
  }
  bits.Finish();
  Bytes(&j, {0xFF, 0xD9});
  return j;
}

std::string EpubTitleBarLeft() { return SolidGreyJpeg(946, 99, 226); }
std::string EpubGradientTitleBar() { return SolidGreyJpeg(1643, 66, 208); }
