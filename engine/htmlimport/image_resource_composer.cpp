/*
 * Turns the name of an image resource and its option text into rich-text records, handed one after
 * another to the record writer. A background gives two records, the resource reference and the
 * cell's repeat setting, and ends there. Otherwise a graphic Begin and End enclose either records
 * copied by the caller's callback or a graphic with an image header, followed by text, border,
 * caption, wrap, reference and attributes as far as they are given. The picture's own alignment
 * and text go before the options, while in the image header the options' size goes before the
 * picture's.
 */
#include "htmlimport/image_resource_composer.h"
#include "records/host_bytes.h"

#include "compose/border_info.h"
#include "compose/identity_record.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "htmlimport/graphic_composer.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/signatures.h"
#include "session/option_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kInlineResourceSignature = 0xFFF6;
constexpr WORD kBackgroundResourceSignature = 0xFF5A;
constexpr WORD kCellBackgroundSignature = 0xFFEE;
constexpr WORD kImageHeaderSignature = 125;
constexpr DWORD kGraphicSize = 32;
constexpr DWORD kImageHeaderSize = 32;

using hostbytes::Put16;
using hostbytes::Put32;

// Null and empty count alike, so an empty value on the picture falls back to the options.
bool Given(const char* text) { return text != nullptr && text[0] != '\0'; }

// The replica text as the record reads it: its first 16 characters; a
// shorter text gives no replica ID.
std::string Replica(const char* options) {
  const std::string text = OptionValueText(options, "ReplicaID=");
  return text.size() >= 16 ? text.substr(0, 16) : std::string();
}

// The result is the word's place in the list plus one, matched as a prefix without regard to case:
// "REPEAT_ONCE" gives 1 and "Center" gives 6. A missing or unknown word gives 4, the same as TILE.
BYTE CellRepeat(const std::string& v) {
  static const char* const kWords[] = {"REPEAT_O", "REPEAT_V", "REPEAT_H", "TILE", "SIZE_TO", "CENTER"};
  for (BYTE i = 0; i < 6; ++i) {
    if (StartsNoCase(v, kWords[i])) return static_cast<BYTE>(i + 1);
  }
  return 4;
}

// Tries key, then second, then falls back to current. A key that is present but holds no number
// gives 0, not current; 70000 is cut to 65535 and -5 raised to 0.
WORD Number(const char* options, const char* key, const char* second, WORD current) {
  bool present = false;
  std::string v = OptionValueText(options, key, &present);
  if (!present) v = OptionValueText(options, second, &present);
  if (!present) return current;
  return static_cast<WORD>(std::clamp(std::strtol(v.c_str(), nullptr, 10), 0L, 65535L));
}

}  // namespace

STATUS ComposeImageFromSource(WORD kind, WORD resourceClass, const char* name, const char* options, int background,
                              RecordWriterState* writer, const ImageResourcePicture* picture,
                              const FaceNameList* faces, const InlineResourceCopy* copy) {
  // Another resource class is no error: nothing is written.
  if (resourceClass != kImageResourceClass) return NOERROR;
  if (name == nullptr || writer == nullptr) return 1028;
  // The name without its tail, on a copy.
  std::string resource = name;
  // The tail starts at the last question mark, or at the last exclamation mark when there is no
  // question mark: "logo.gif?OpenImageResource" becomes "logo.gif".
  std::size_t tail = resource.rfind('?');
  if (tail == std::string::npos) tail = resource.rfind('!');
  if (tail != std::string::npos) resource.resize(tail);
  const ImageResourcePicture none;
  const ImageResourcePicture& p = picture != nullptr ? *picture : none;
  auto length = [](const char* t) { return t != nullptr ? std::strlen(t) : 0; };
  // Checked before the first write, so a refusal cannot leave a Begin without its End. The 4096 is
  // room for what the records hold besides these texts.
  if (resource.size() + length(p.AltText) + length(p.HSpace) + length(p.VSpace) + 4096 > kMaxWriterRecord) {
    AddInLogMessageText("Image resource: a name of %lu bytes is more than a record holds\n", 0,
                        static_cast<unsigned long>(resource.size()));
    return 1028;
  }
  RecordWriterState* w = writer;
  bool pathGiven = false;
  const std::string path = OptionValueText(options, "FilePath=", &pathGiven);

  if (background != 0) {
    bool storage = false;
    // Only the presence of the key counts; its value is not read.
    OptionValueText(options, "BackgroundStorage=", &storage);
    std::vector<BYTE> record =
        ImageResourceRecord(kBackgroundResourceSignature, resource, "", path, Replica(options), pathGiven ? 0x8 : 0,
                            storage ? 6 : kind, storage ? 8 : resourceClass, !storage);
    WriteCDRecord(record.data(), kBackgroundResourceSignature, static_cast<DWORD>(record.size()), w);
    BYTE cell[12] = {};
    Put16(cell, kCellBackgroundSignature);
    Put16(cell + 2, sizeof cell);
    cell[4] = CellRepeat(OptionValueText(options, "Repeat="));
    return WriteCDRecord(cell, kCellBackgroundSignature, sizeof cell, w);
  }

  const bool inLine = strcasecmp(OptionValueText(options, "MakeInLine=").c_str(), "Yes") == 0;
  WriteBeginRecord(kGraphic, 1, w);
  const std::string wrap = Given(p.Align) ? std::string(p.Align) : OptionValueText(options, "WrapText=");
  if (inLine) {
    // Without a callback the status is kUnsupported. A failed copy is logged and the rest still
    // follows, so the pair is always closed.
    const STATUS copied = copy != nullptr && copy->Copy != nullptr ? copy->Copy(copy->Pass, p.Width, p.Height)
                                                                   : nnstatus::kUnsupported;
    if (copied != NOERROR) {
      AddInLogMessageText("Image resource %s: MakeInLine= copied none of its records\n", copied, resource.c_str());
    }
  } else {
    const bool floats = Given(p.Align) ? strcasecmp(p.Align, "left") == 0 || strcasecmp(p.Align, "right") == 0
                                       : StartsNoCase(wrap, "WRAP");
    BYTE graphic[kGraphicSize] = {};
    Put16(graphic, kGraphic);
    Put32(graphic + 4, kGraphicSize);
    // A dimension not given stays 0 in the graphic, while the image header below falls back to
    // 100.
    if (p.Width != 0) Put16(graphic + 8, p.Width);
    if (p.Height != 0) Put16(graphic + 10, p.Height);
    graphic[26] = 2;
    graphic[27] = floats ? 3 : 1;
    WriteCDRecord(graphic, kGraphic, kGraphicSize, w);
    BYTE header[kImageHeaderSize] = {};
    Put16(header, kImageHeaderSignature);
    Put32(header + 4, kImageHeaderSize);
    // The prefix covers both JPG and JPEG; any other type, or none, gives 1.
    Put16(header + 8, StartsNoCase(OptionValueText(options, "ImageType="), "JP") ? 2 : 1);
    Put16(header + 10, Number(options, "ImageWidth=", "GraphicWidth=", p.Width != 0 ? p.Width : 100));
    Put16(header + 12, Number(options, "ImageHeight=", "GraphicHeight=", p.Height != 0 ? p.Height : 100));
    WriteCDRecord(header, kImageHeaderSignature, kImageHeaderSize, w);
  }

  const std::string alt = Given(p.AltText) ? std::string(p.AltText) : OptionValueText(options, "AltText=");
  if (!alt.empty()) WriteAltTextRecord(w, alt.c_str());

  const bool borderKeys = options != nullptr && FindNoCase(options, "Border") != nullptr;
  if (Given(p.BorderWidth) || borderKeys) {
    BYTE border[kBorderInfoSize] = {};
    Put16(border, kBorderInfo);
    Put16(border + 2, kBorderInfoSize);
    // A width from the element fills the buffer first and the border options are laid over it,
    // with 0 as last argument; from options alone the buffer holds just its header and the
    // argument is 1.
    if (Given(p.BorderWidth)) {
      const WORD width = static_cast<WORD>(std::clamp(std::strtol(p.BorderWidth, nullptr, 10), 0L, 65535L));
      Put16(border + 8, 1);
      for (DWORD at : {10u, 12u, 14u, 16u}) Put16(border + at, width);
      if (borderKeys) ComposeBorderInfo(kBorderInfo, border, options, 0);
    } else {
      ComposeBorderInfo(kBorderInfo, border, options, 1);
    }
    WriteCDRecord(border, kBorderInfo, kBorderInfoSize, w);
  }
  const std::string caption = OptionValueText(options, "Caption=");
  if (!caption.empty()) WriteCaptionRecord(caption, options, faces, w);
  if (!wrap.empty()) WriteWrapRecord(wrap, w);

  // Records copied in line take the place of the reference, so it is written only for the other
  // way.
  if (!inLine) {
    std::vector<BYTE> record = ImageResourceRecord(kInlineResourceSignature, resource, "", path, Replica(options),
                                                   pathGiven ? 0x8 : 0, kind, pathGiven ? 8 : resourceClass);
    WriteCDRecord(record.data(), kInlineResourceSignature, static_cast<DWORD>(record.size()), w);
  }

  if ((options != nullptr && FindNoCase(options, "ImageHTML") != nullptr) || Given(p.HSpace) || Given(p.VSpace)) {
    // Spacing goes into the other attributes when the options give none.
    std::string all = options != nullptr ? options : "";
    // An ImageHTMLOther= in the options wins over the element's spacing. Without one, an hspace of
    // 5 adds "hspace='5' " under that key.
    bool otherGiven = false;
    OptionValueText(options, "ImageHTMLOther=", &otherGiven);
    if (!otherGiven) {
      std::string other;
      if (Given(p.HSpace)) other += std::string("hspace='") + p.HSpace + "' ";
      if (Given(p.VSpace)) other += std::string("vspace='") + p.VSpace + "' ";
      // The zero fill terminates the copied text, which AppendOptionPair needs to find its end;
      // the extra 32 leaves room for the key.
      std::vector<char> text(all.size() + other.size() + 32, '\0');
      std::memcpy(text.data(), all.data(), all.size());
      if (!other.empty()) AppendOptionPair(text.data(), text.size(), " ImageHTMLOther=", other.c_str());
      all = text.data();
    }
    std::vector<BYTE> identity = NewIdNameRecord();
    BuildIdNameRecord(&identity, "Image", all.c_str(), nullptr);
    WriteBuiltIdNameRecord(&identity, w);
  }
  return WriteEndRecord(kGraphic, 1, w);
}
