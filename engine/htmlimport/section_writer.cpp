// BeginSectionFromProperties.
//
// Records written here (host form):
//   hotspot 0xFFAD, 16 bytes: WORD type 12 at 4, DWORD flags 8 at 8, WORD
//     data length 0 at 12;
//   title bar 0xFFAC: DWORD flags at 4 (border type in bits 28-30, 0x04000000
//     the colour word), FONTID at 8, WORD colour index at 12, the title and
//     its NUL at 14; its length field says title + 15, the record is that
//     rounded up to even;
//   colour 0xD2, 8 bytes: WORD flags 1, red, green, blue, 0;
//   style 0x62, the data flags of a section, 14 bytes as stored items
//     hold them and the section-bar writer reads them: WORD count 1 at 2,
//     WORD element kind 128 at 4, DWORD 0 at 6, DWORD style at 10.
#include "htmlimport/section_writer.h"
#include "records/host_bytes.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/record_writer.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/import_context.h"
#include "htmlimport/pab_definitions.h"
#include "item/item_state.h"
#include "item/paragraph_style.h"
#include "records/data_flags.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr WORD kSectionHotspotType = 12;
constexpr DWORD kSectionHotspotFlags = 8;
constexpr DWORD kBarHotspotLength = 16;
constexpr DWORD kBarFixed = 14;  // up to the title
constexpr DWORD kBarColorWord = 0x04000000;
constexpr DWORD kPlainBarFlags = 0x14000000;
constexpr int kBorderTypeShift = 28;
constexpr DWORD kStyleRecordLength = 14;
constexpr WORD kSectionElement = 128;
constexpr int kNoStyle = -1;
constexpr BYTE kTitleColorFlags = 1;
// Longest title a bar holds: the record must fit the writer.
constexpr std::size_t kMaxTitle = kMaxWriterRecord - kBarFixed - 2;

struct Border {
  DWORD type = 1;
  DWORD bits = 0;
  int style = kNoStyle;
};

// The border of a BorderStyle= value (names in any case).
Border BorderFromStyle(const char* value) {
  Border b;
  auto is = [value](const char* name) { return strcasecmp(value, name) == 0; };
  if (is("None")) {
    b.bits = 0x8000;
  } else if (is("PostReply")) {
    b = {7, 0x8010, 3};
  } else if (is("Single")) {
    b = {2, 0x8000, kNoStyle};
  } else if (is("Double")) {
    b.type = 3;
  } else if (is("Triple")) {
    b.type = 4;
  } else if (strncasecmp(value, "TWO", 3) == 0) {
    b.type = 5;
  } else if (is("Shadow") || is("Box")) {
    b.type = 0;
  } else if (is("Caption") || is("WindowCaption")) {
    b.type = 6;
  } else if (is("Gradient")) {
    b = {7, 0, 0};
  } else if (is("TAB")) {
    b = {7, 0, 1};
  } else if (is("DIAGTAB")) {
    b = {7, 0, 2};
  } else if (value[0] == '#' && value[1] >= '0' && value[1] <= '9') {
    const long n = std::strtol(value + 1, nullptr, 10);
    if (n <= 6) {
      b = {static_cast<DWORD>(n), n <= 2 ? 0x8002u : 0x0002u, kNoStyle};
    } else {
      // Styles past the border types; a number too large for a style is
      // given none.
      b = {7, 0x0002, n - 7 < 0x7FFF ? static_cast<int>(n - 7) : kNoStyle};
    }
  }
  return b;
}

bool ValueIs(const char* options, const char* key, const char* wanted) {
  char value[64];
  return PropGetValue(options, key, value, sizeof value) != 0 && strcasecmp(value, wanted) == 0;
}

// The bar flags of the options, and the border's style number.
DWORD BarFlags(const char* options, int* style) {
  *style = kNoStyle;
  if (options == nullptr) return kPlainBarFlags;
  char value[64];
  Border border;
  if (PropGetValue(options, "BorderStyle=", value, sizeof value) != 0) border = BorderFromStyle(value);
  *style = border.style;
  DWORD flags = kBarColorWord | (border.type & 0x7) << kBorderTypeShift | border.bits;
  struct Expansion {
    const char* key;
    DWORD expand;
    DWORD collapse;
  };
  static constexpr Expansion kExpansions[] = {{"ExpandPreview=", 0x0020, 0x0200},
                                              {"ExpandEditing=", 0x0040, 0x0400},
                                              {"ExpandReading=", 0x0010, 0x0100},
                                              {"ExpandPrinting=", 0x0080, 0x0800}};
  for (const Expansion& e : kExpansions) {
    if (ValueIs(options, e.key, "Auto-Expand")) flags |= e.expand;
    if (ValueIs(options, e.key, "Auto-Collapse")) flags |= e.collapse;
  }
  struct Switch {
    const char* key;
    DWORD bit;
  };
  static constexpr Switch kSwitches[] = {{"Expanded=", 0x0002},    {"BorderInvisible=", 0x1000},
                                         {"PreviewOnly=", 0x0004}, {"EditorsOnly=", 0x0001},
                                         {"TitleHiddenExpanded=", 0x4000}};
  for (const Switch& s : kSwitches) {
    if (ValueIs(options, s.key, "Yes")) flags |= s.bit;
  }
  return flags;
}

// BorderColor= parsed into index and rgb; false when absent, empty or unknown.
bool BorderColor(const char* options, WORD* index, DWORD* rgb) {
  char value[kOptionValueSize];
  if (options == nullptr || GetOptionValue(options, "BorderColor=", value) == 0 || value[0] == '\0') return false;
  WORD parsedIndex = 0;
  DWORD parsedRgb = 0;
  if (ParseColorName(value, &parsedIndex, &parsedRgb) != NOERROR) return false;
  *index = parsedIndex;
  *rgb = parsedRgb;
  return true;
}

using hostbytes::Put16;
using hostbytes::Put32;

// Keeps the first failure of a row of writes.
struct FirstFailure {
  STATUS status = NOERROR;
  void operator+=(STATUS s) {
    if (status == NOERROR) status = s;
  }
};

// The title paragraph's definition with its new id (the pass's highest
// plus one, which the reference record takes too).
CDPABDEFEXT TitleDefinition(ImportPass* pass) {
  CDPABDEFEXT def;
  std::memcpy(&def, pass->BasePabDefinition, sizeof def);
  CDPABDEFEXT* parsed = reinterpret_cast<CDPABDEFEXT*>(pass->StyleBuffers);
  parsed[0].Flags = 0;
  parsed[1].Flags = 0;
  WORD masks[6] = {};
  DWORD listSet[2] = {};
  DWORD listRemoved[2] = {};
  LONG shifts[4] = {};
  ParagraphGivenFlags given[2] = {};
  ParseParagraphStyle("Justify='Left' ShiftLeftOffset='-0.25in' ", nullptr, parsed, &masks[0], &masks[1], &masks[2],
                      &masks[3], &masks[4], &masks[5], listSet, listRemoved, &shifts[0], &shifts[1], &shifts[2],
                      &shifts[3], given);
  ApplyParagraphAttributes(&def, &parsed[0], masks[0], masks[1], masks[2], masks[3], masks[4], masks[5], listSet[0],
                           listRemoved[0], shifts[0], shifts[1], shifts[2], shifts[3], &given[0], 0, 0);
  if (def.Length < kPabDefinitionBaseLength || def.Length > kPabDefinitionFullLength) {
    def.Length = kPabDefinitionBaseLength;
  }
  def.Signature = kPabDefinitionSignature;
  RaiseNextPabId(pass);
  WORD& highest = pass->Writer->Book.LastPabId;
  ++highest;
  def.PABID = highest;
  pass->ParagraphReference->PABID = highest;
  return def;
}

} // namespace

STATUS BeginSectionFromProperties(ImportPass* pass, const FONTID* titleFont, DWORD titleColour) {
  if (pass == nullptr || pass->Writer == nullptr || pass->Item == nullptr || pass->Item->State == nullptr ||
      pass->ParagraphReference == nullptr || pass->ParagraphRecord == nullptr) {
    return nnstatus::kMissingArgument;
  }
  RecordWriterState* writer = pass->Writer;
  RTItemState* state = pass->Item->State;
  LSXLsiSession* session = pass->Session != nullptr ? pass->Session : writer->Session;
  RecordPassState* shared = session != nullptr && session->Globals != nullptr ? &session->Globals->Pass : nullptr;
  RecordPassState scratch{};
  if (shared == nullptr) shared = &scratch;
  const char* options = shared->CurrentOptions;
  FirstFailure result;

  // The title paragraph.
  CDPABDEFEXT def = TitleDefinition(pass);
  result += WriteCDRecord(pass->ParagraphRecord, cdsig::kParagraph, sizeof *pass->ParagraphRecord, writer);
  result += WriteCDRecord(&def, cdsig::kPabDefinition, def.Length, writer);
  result += WriteCDRecord(pass->ParagraphReference, cdsig::kPabReference, sizeof *pass->ParagraphReference, writer);
  result += WriteTextRecord("", 0, &state->DefaultText, writer);

  // The section hotspot.
  result += WriteBeginRecord(cdsig::kV4HotspotBegin, 0, writer);
  BYTE hotspot[kBarHotspotLength] = {};
  Put16(hotspot, cdsig::kV4HotspotBegin);
  Put16(hotspot + 2, static_cast<WORD>(kBarHotspotLength));
  Put16(hotspot + 4, kSectionHotspotType);
  Put32(hotspot + 8, kSectionHotspotFlags);
  result += WriteCDRecord(hotspot, cdsig::kV4HotspotBegin, kBarHotspotLength, writer);

  // The bar: flags, font and colour.
  int style = kNoStyle;
  const DWORD flags = BarFlags(options, &style);
  if (titleFont != nullptr) state->DefaultText.FontID = *titleFont;
  FONTID font = state->DefaultText.FontID;
  WORD index = shared->NewTextColorIndex;
  DWORD rgb = shared->NewTextRgb;
  if (options != nullptr && BorderColor(options, &index, &rgb)) {
    shared->NewTextColorIndex = index;
    shared->NewTextRgb = rgb;
  } else if (titleFont != nullptr) {
    shared->NewTextRgb = titleColour;
  }
  ApplyFontChange(&font, &shared->NewTextRgb, &shared->NewTextColorFlags, pass->FontChange[0], pass->FontGiven[0]);

  const char* title = pass->TextOperand != nullptr ? pass->TextOperand : "";
  const std::size_t titleLength = strnlen(title, kMaxTitle);
  const DWORD declared = static_cast<DWORD>(titleLength + kBarFixed + 1);
  std::vector<BYTE> bar(declared + 1, 0);
  Put16(bar.data(), cdsig::kBar);
  Put16(bar.data() + 2, static_cast<WORD>(declared));
  Put32(bar.data() + 4, flags);
  Put32(bar.data() + 8, font);
  Put16(bar.data() + 12, shared->NewTextColorIndex);
  std::memcpy(bar.data() + kBarFixed, title, titleLength);
  result += WriteBeginRecord(cdsig::kBar, 0, writer);
  result += WriteCDRecord(bar.data(), cdsig::kBar, (declared + 1) & ~DWORD{1}, writer);

  // Its colour: BorderColor= again, else the title colour.
  if (!(options != nullptr && BorderColor(options, &index, &shared->NewTextRgb))) shared->NewTextRgb = titleColour;
  result += WriteColorRecord(cdsig::kColor, shared->NewTextRgb, kTitleColorFlags, writer);

  if (style != kNoStyle && style < 5) {
    BYTE record[kStyleRecordLength] = {};
    record[0] = static_cast<BYTE>(cdsig::kElementDataFlags);
    record[1] = static_cast<BYTE>(kStyleRecordLength);
    Put16(record + 2 + dataflags::kCount, 1);
    Put16(record + 2 + dataflags::kKind, kSectionElement);
    Put32(record + 2 + dataflags::kFlags, style == 3 ? 0x13 : static_cast<DWORD>(style));
    result += WriteCDRecord(record, cdsig::kElementDataFlags, kStyleRecordLength, writer);
  }
  result += WriteEndRecord(cdsig::kBar, 0, writer);

  // The first paragraph inside the section.
  state->DefaultText.FontID = MakeFontId(1, 0, 0, 10);
  result += WriteTextRecord("", 0, &state->DefaultText, writer);
  result += WriteCDRecord(pass->ParagraphRecord, cdsig::kParagraph, sizeof *pass->ParagraphRecord, writer);
  result += WriteCDRecord(pass->ParagraphReference, cdsig::kPabReference, sizeof *pass->ParagraphReference, writer);
  if (pass->CurrentRecord != nullptr && pass->CurrentRecord->Signature != cdsig::kText) {
    result += WriteTextRecord("", 0, &state->DefaultText, writer);
  }
  return result.status;
}
