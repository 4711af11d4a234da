/*
 * Builds the records of a referenced picture byte by byte in local buffers and sends them in a
 * fixed order through one shared writer state. ComposeGraphic drives this: after checking its
 * input it opens a BEGIN and END pair, writes the graphic, link and size records, then the
 * optional records its option string asks for. Caption and wrap have writers of their own, and the
 * caption's font change goes through ApplyFontChange. ImageResourceRecord stands apart: it returns
 * a finished record and leaves the writing to its caller.
 */
#include "htmlimport/graphic_composer.h"
#include "records/host_bytes.h"

#include "compose/border_info.h"
#include "compose/identity_record.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "htmlimport/font_changes.h"
#include "nnotes/log.h"
#include "records/signatures.h"
#include "session/font_change_text.h"
#include "session/option_string.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace cdsig;

constexpr DWORD kGraphicSize = 32;
// Also the offset at which the link text starts in its record, as kCaptionFixed is for the caption
// text.
constexpr DWORD kStorageLinkFixed = 24;
constexpr DWORD kBitmapHeaderSize = 40;
constexpr DWORD kCaptionFixed = 32;
constexpr WORD kStorageUrl = 4;
constexpr WORD kStorageAttachment = 1;

// The colours of the first 16 palette entries, 0x00BBGGRR.
constexpr DWORD kStandardColors[16] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF,
                                       0x00FFFF, 0xFFFF00, 0x000080, 0x008000, 0x800000, 0x800080,
                                       0x008080, 0x808000, 0x808080, 0xC0C0C0};

using hostbytes::Put16;
using hostbytes::Put32;


bool Starts(const std::string& text, const char* prefix) { return StartsNoCase(text, prefix); }

// A value that starts with no number reads as 0 and becomes 100, and so does an explicit 0.
// Trailing text is ignored, so "250px" gives 250.
WORD ImageSize(const char* options, const char* key) {
  const std::string v = OptionValueText(options, key);
  const WORD size = static_cast<WORD>(std::strtol(v.c_str(), nullptr, 10));
  return size == 0 ? 100 : size;
}

}  // namespace

// Works in place on a record whose fixed part is already filled in: the font at 8 is read, changed
// and put back, and bytes 12 to 16 are overwritten even when the value does not parse.
STATUS ApplyCaptionFont(BYTE* caption, const char* spec, const FaceNameList* faces) {
  FONTID font = 0;
  std::memcpy(&font, caption + 8, sizeof font);
  DWORD pending = 0;
  FontChangeSpec specs[2];
  FontChangeFlags flags[2];
  const STATUS status = ParseFontSpec(spec, nullptr, faces, specs, flags);
  if (status == 0) {
    WORD colourFlags = 0;
    // Only the first of the two parsed descriptions is applied. The colour flags are required by
    // the call but not used afterwards.
    ApplyFontChange(&font, &pending, &colourFlags, specs[0], flags[0]);
  }
  const BYTE index = static_cast<BYTE>(font >> 16);
  // Zero in pending stands for no RGB given. Index 2 then yields 0x0000FF, stored from the low
  // byte up as FF 00 00: red, green, blue.
  if (index < 16 && pending == 0) pending = kStandardColors[index];
  Put16(caption + 12, 1);
  caption[14] = static_cast<BYTE>(pending);
  caption[15] = static_cast<BYTE>(pending >> 8);
  caption[16] = static_cast<BYTE>(pending >> 16);
  Put32(caption + 8, font);
  return status;
}

STATUS WriteCaptionRecord(const std::string& caption, const char* options, const FaceNameList* faces,
                          RecordWriterState* w) {
  // The text follows the fixed part without a terminator, its length being stored at 4. For "Cat"
  // the record has 35 bytes, with 3 at offset 4 and the text at 32.
  std::vector<BYTE> r(kCaptionFixed + caption.size(), 0);
  Put16(r.data(), kCaption);
  Put16(r.data() + 2, static_cast<WORD>(r.size()));
  Put16(r.data() + 4, static_cast<WORD>(caption.size()));
  r[6] = Starts(OptionValueText(options, "CaptionPosition="), "Center") ? 1 : 0;
  // Default font: the top byte of a font ID is the point size, so this is 10 points with face,
  // attributes and colour index 0. It must be in place before ApplyCaptionFont, which changes it
  // rather than starting afresh.
  Put32(r.data() + 8, FONTID{10} << 24);
  Put16(r.data() + 12, 8);  // no colour of its own
  bool given = false;
  const std::string spec = OptionValueText(options, "CaptionFont=", &given);
  // The status is dropped on purpose of the flow here: a caption whose font does not parse is
  // still written, in the default font.
  if (given) ApplyCaptionFont(r.data(), spec.c_str(), faces);
  std::memcpy(r.data() + kCaptionFixed, caption.data(), caption.size());
  return WriteCDRecord(r.data(), kCaption, static_cast<DWORD>(r.size()), w);
}

STATUS WriteWrapRecord(const std::string& wrap, RecordWriterState* w) {
  auto is = [&](const char* word) { return strcasecmp(wrap.c_str(), word) == 0; };
  auto has = [&](const char* word) { return FindNoCase(wrap.c_str(), word) != nullptr; };
  WORD signature = 0;
  WORD value = 0;
  // WRAP_AROUND is kept out of this branch because it shares the WRAP prefix but asks for vertical
  // alignment. Left and right must be the whole word, whereas top, middle and bottom below are
  // found anywhere, so "absmiddle" gives alignment 1.
  if (is("left") || is("right") || (Starts(wrap, "WRAP") && !Starts(wrap, "WRAP_AROUND"))) {
    signature = kFloat;
    if (is("WRAP_FLOAT_LEFT") || is("left")) value = 1;
    if (is("WRAP_FLOAT_RIGHT") || is("right")) value = 2;
  } else if (Starts(wrap, "ALIGN") || Starts(wrap, "WRAP_AROUND") || has("top") || has("middle") ||
             has("bottom")) {
    signature = kVerticalAlign;
    if (is("ALIGN_TOP") || is("WRAP_AROUND") || has("top")) {
      value = 2;
    } else if (is("ALIGN_CENTER") || has("middle")) {
      value = 1;
    } else if (is("ALIGN_BOTTOM") || has("bottom")) {
      value = 5;
    }
  }
  // Only an unrecognised or empty word ends here. A word that picks a record but no particular
  // value, such as another WRAP_ word, is still written with value 0.
  if (signature == 0) return NOERROR;
  // These are short records: one byte of signature and one byte of length, then the 16-bit value.
  BYTE r[4] = {static_cast<BYTE>(signature), 4};
  Put16(r + 2, value);
  return WriteCDRecord(r, signature, 4, w);
}

STATUS ComposeGraphic(WORD kind, const char* link, const char* options, RecordWriterState* writer,
                      const CDTEXT* currentText, const FaceNameList* faces) {
  // Both refusals come before the first write, so a rejected link leaves no half-open BEGIN in the
  // writer.
  if (link == nullptr || writer == nullptr) return 1028;
  const std::size_t length = std::strlen(link);
  if (kStorageLinkFixed + length + 1 > kMaxWriterRecord) {
    AddInLogMessageText("Graphic: a link of %lu bytes is more than a record holds\n", 0,
                        static_cast<unsigned long>(length));
    return 1028;
  }
  RecordWriterState* w = writer;
  WriteTextRecord("", 0, currentText, w);
  // Must be paired with the END record at the bottom, which repeats the same signature and version
  // argument; everything that belongs to the picture goes between them.
  WriteBeginRecord(kGraphic, 1, w);

  const std::string wrap = OptionValueText(options, "WrapText=");
  BYTE graphic[kGraphicSize] = {};
  Put16(graphic, kGraphic);
  // The graphic and bitmap header records carry a 32-bit length at 4, unlike the link and caption
  // records with their 16-bit length at 2.
  Put32(graphic + 4, kGraphicSize);
  graphic[26] = 2;
  graphic[27] = Starts(wrap, "WRAP") ? 2 : 0;
  WriteCDRecord(graphic, kGraphic, kGraphicSize, w);

  // The link with a zero byte after it, the record even.
  const DWORD linkSize = static_cast<DWORD>((kStorageLinkFixed + length + 1) & ~std::size_t{1});
  std::vector<BYTE> storage(linkSize, 0);
  Put16(storage.data(), kStorageLink);
  Put16(storage.data() + 2, static_cast<WORD>(linkSize));
  Put16(storage.data() + 4, kind == kGraphicSourceUrl ? kStorageUrl : kStorageAttachment);
  bool loadGiven = false;
  const std::string load = OptionValueText(options, "LoadType=", &loadGiven);
  // No LoadType gives 0, "Deferred" in any case gives 1, and any other value gives 2.
  Put16(storage.data() + 6, load.empty() ? 0 : strcasecmp(load.c_str(), "Deferred") == 0 ? 1 : 2);
  Put16(storage.data() + 10, static_cast<WORD>(length));
  std::memcpy(storage.data() + kStorageLinkFixed, link, length);
  WriteCDRecord(storage.data(), kStorageLink, linkSize, w);

  BYTE header[kBitmapHeaderSize] = {};
  Put16(header, kBitmapHeader);
  Put32(header + 4, kBitmapHeaderSize);
  // Without options, width and height both take the same 100 that ImageSize falls back to.
  Put16(header + 24, options != nullptr ? ImageSize(options, "ImageWidth=") : 100);
  Put16(header + 26, options != nullptr ? ImageSize(options, "ImageHeight=") : 100);
  WriteCDRecord(header, kBitmapHeader, kBitmapHeaderSize, w);

  const std::string alt = OptionValueText(options, "AltText=");
  if (!alt.empty()) WriteAltTextRecord(w, alt.c_str());
  const std::string caption = OptionValueText(options, "Caption=");
  if (!caption.empty()) WriteCaptionRecord(caption, options, faces, w);

  // Wrap or alignment ("ALIGN_BOTTOM" holds "bottom": the same answer).
  WriteWrapRecord(wrap, w);

  if (options != nullptr && FindNoCase(options, "ImageHTML") != nullptr) {
    // Written even when every field is empty.
    std::vector<BYTE> record = NewIdNameRecord();
    BuildIdNameRecord(&record, "Image", options, nullptr);
    WriteBuiltIdNameRecord(&record, w);
  }
  // The word is looked for in exactly this case and anywhere in the options; ComposeBorderInfo
  // then fills the zeroed record from the whole option string.
  if (options != nullptr && std::strstr(options, "Border") != nullptr) {
    BYTE border[kBorderInfoSize] = {};
    Put16(border, kBorderInfo);
    Put16(border + 2, kBorderInfoSize);
    ComposeBorderInfo(kBorderInfo, border, options, 1);
    WriteCDRecord(border, kBorderInfo, kBorderInfoSize, w);
  }
  return WriteEndRecord(kGraphic, 1, w);
}

std::vector<BYTE> ImageResourceRecord(WORD signature, const std::string& name, const std::string& server,
                                      const std::string& path, const std::string& replica, DWORD flags,
                                      WORD kind, WORD resourceClass, bool withReplica) {
  // The 36 is the 28-byte fixed part plus 8 bytes of replica ID. A 6-byte name, a 5-byte path and
  // no server give 47, rounded up to 48 with a zero pad byte.
  const std::size_t size = name.size() + (withReplica ? 36 : 28) + server.size() + path.size();
  std::vector<BYTE> record((size + 1) & ~std::size_t{1}, 0);
  BYTE* r = record.data();
  Put16(r, signature);
  Put16(r + 2, static_cast<WORD>(record.size()));
  Put32(r + 4, flags);
  Put16(r + 8, kind);
  Put16(r + 10, resourceClass);
  Put16(r + 12, static_cast<WORD>(name.size()));
  Put16(r + 14, static_cast<WORD>(server.size()));
  Put16(r + 16, static_cast<WORD>(path.size()));
  BYTE* at = r + 28;
  std::memcpy(at, server.data(), server.size());
  at += server.size();
  std::memcpy(at, path.data(), path.size());
  at += path.size();
  if (withReplica) {
    // The length is tested first, which also keeps substr(8) within the string. "0123456789ABCDEF"
    // is stored as 0x89ABCDEF followed by 0x01234567.
    if (replica.size() == 16 && IsHexString(replica.c_str(), 16) != 0) {
      Put32(at, static_cast<DWORD>(std::strtoul(replica.substr(8).c_str(), nullptr, 16)));
      Put32(at + 4, static_cast<DWORD>(std::strtoul(replica.substr(0, 8).c_str(), nullptr, 16)));
    }
    // The eight bytes are passed over even when the replica ID was unusable and stayed zero, so
    // the name's position depends only on withReplica and the two hint lengths.
    at += 8;
  }
  std::memcpy(at, name.data(), name.size());
  return record;
}
