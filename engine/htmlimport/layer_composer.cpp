/*
 * Composes a layer as one ordered run of records through the pass's writer: an opening BEGIN, the
 * layer, its identity, position, box size and background, a paragraph with its own style, the text
 * and the closing END. Geometry is settled in steps, a later source overriding an earlier one:
 * default, layout piece, option key. Most records are zero-filled byte arrays with values put at
 * fixed offsets, so whatever is not set stays zero. Along the way the writer's paragraph id
 * counter advances, the item is marked modified and the caller's text header may take a new font.
 */
#include "htmlimport/layer_composer.h"
#include "records/host_bytes.h"

#include "NurvoRTItem.h"
#include "compose/identity_record.h"
#include "compose/record_writer.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/pab_definitions.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/css_lengths.h"
#include "session/font_change_text.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kLayerSignature = 108;
constexpr WORD kPositionSignature = 107;
constexpr WORD kBoxSizeSignature = 106;
constexpr WORD kBackgroundSignature = 99;
constexpr WORD kBackgroundColorSignature = 114;
constexpr WORD kLayerResourceSignature = 0xFFF6;
constexpr DWORD kLayerSize = 20;
constexpr DWORD kPositionSize = 120;
constexpr DWORD kLayerBoxSize = 168;
constexpr DWORD kBackgroundSize = 72;

using hostbytes::Put16;
using hostbytes::Put32;
using hostbytes::PutDouble;



// An absent key leaves v as it was, which lets defaults and layout pieces stand until an option
// overrides them.
void ParseOption(LengthValue* v, const char* options, const char* key) {
  bool present = false;
  const std::string text = OptionValueText(options, key, &present);
  if (present) ParseCssLength(v, text.c_str(), 0);
}

// strtod accepts "inf" and "nan" and gives 0 for text without a number; the finite test turns
// those two into 0 as well, so the record holds an ordinary double.
double Decimal(const char* options, const char* key) {
  const std::string text = OptionValueText(options, key);
  const double v = std::strtod(text.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

}  // namespace

// Fills bytes 0-1, 8-15 and 16-17 and leaves the gaps alone, so the caller's array must start
// zeroed.
void PutLayerLength(BYTE* at, const LengthValue& v) {
  Put16(at, v.Flags);
  PutDouble(at + 8, std::isfinite(v.Value) ? v.Value : 0);
  Put16(at + 16, v.Unit);
}

BYTE BackgroundRepeatCode(const std::string& v) {
  if (strcasecmp(v.c_str(), "once") == 0) return 1;
  if (strcasecmp(v.c_str(), "tile") == 0) return 4;
  if (StartsNoCase(v, "vert")) return 2;
  if (StartsNoCase(v, "horiz")) return 3;
  // "cent" takes both spellings of the centre ("center", "Centre").
  if (StartsNoCase(v, "cent")) return 6;
  if (StartsNoCase(v, "size")) return 5;
  return 4;
}

STATUS ComposeLayer(LONG zIndex, ImportPass* pass, const char* options, const char* layout, CDTEXT* currentText,
                    const FaceNameList* faces, LayerParagraph* paragraph) {
  if (pass == nullptr || pass->Writer == nullptr) return 1028;
  RecordWriterState* w = pass->Writer;
  // The layout text's pieces, empty ones skipped.
  std::vector<std::string> pieces;
  // Skipping empty pieces moves later ones forward: "10px;20px;;50px" yields three pieces, so 50px
  // becomes the width (piece 2) and the height keeps its default.
  if (layout != nullptr) {
    std::string piece;
    for (const char* p = layout;; ++p) {
      if (*p == ';' || *p == '\0') {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
        if (*p == '\0') break;
      } else {
        piece.push_back(*p);
      }
    }
  }
  bool textGiven = false;
  const std::string text = OptionValueText(options, "Text=", &textGiven);

  WriteBeginRecord(kLayerSignature, 2, w);
  BYTE layer[kLayerSize] = {static_cast<BYTE>(kLayerSignature), kLayerSize};
  WriteCDRecord(layer, kLayerSignature, kLayerSize, w);
  // The identity record depends on some LayerHTML key being in the options, such as the class and
  // id pairs of BuildLayerOptions; nothing is written when BuildIdNameRecord finds nothing to
  // build.
  if (options != nullptr && FindNoCase(options, "LayerHTML") != nullptr) {
    std::vector<BYTE> record = NewIdNameRecord();
    if (BuildIdNameRecord(&record, "Layer", options, nullptr)) WriteBuiltIdNameRecord(&record, w);
  }

  BYTE position[kPositionSize] = {static_cast<BYTE>(kPositionSignature), kPositionSize};
  bool schemeGiven = false;
  std::string scheme = OptionValueText(options, "Scheme=", &schemeGiven);
  // Scheme= wins over the CSS key position= whenever it is present, even with a value not known
  // here. Anything but static, relative and fixed keeps code 1.
  if (!schemeGiven) scheme = OptionValueText(options, "position=");
  position[2] = 1;
  if (strcasecmp(scheme.c_str(), "static") == 0) position[2] = 0;
  if (strcasecmp(scheme.c_str(), "relative") == 0) position[2] = 2;
  if (strcasecmp(scheme.c_str(), "fixed") == 0) position[2] = 3;
  // A negative index is stored as its two's complement: -1 becomes 0xFFFFFFFF.
  Put32(position + 4, static_cast<DWORD>(zIndex));
  LengthValue top{}, left{}, bottom{}, right{};
  if (pieces.size() > 0) ParseCssLength(&top, pieces[0].c_str(), 1);
  if (pieces.size() > 1) ParseCssLength(&left, pieces[1].c_str(), 1);
  ParseOption(&top, options, "top=");
  ParseOption(&left, options, "left=");
  ParseOption(&bottom, options, "bottom=");
  ParseOption(&right, options, "right=");
  // Four length slots of 24 bytes start at 8, 32, 56 and 80 and end at 104, where two doubles fill
  // the record up to its 120 bytes.
  PutLayerLength(position + 8, top);
  PutLayerLength(position + 32, left);
  PutLayerLength(position + 56, bottom);
  PutLayerLength(position + 80, right);
  PutDouble(position + 104, Decimal(options, "BrowserLeftOffset="));
  PutDouble(position + 112, Decimal(options, "BrowserRightOffset="));
  WriteCDRecord(position, kPositionSignature, kPositionSize, w);

  BYTE box[kLayerBoxSize] = {static_cast<BYTE>(kBoxSizeSignature), static_cast<BYTE>(kLayerBoxSize)};
  LengthValue width{}, height{};
  // The defaults must be parsed first: a layer given neither a layout nor size options is 100px by
  // 100px.
  ParseCssLength(&width, "100px", 1);
  ParseCssLength(&height, "100px", 1);
  if (pieces.size() > 2) ParseCssLength(&width, pieces[2].c_str(), 0);
  if (pieces.size() > 3) ParseCssLength(&height, pieces[3].c_str(), 0);
  ParseOption(&width, options, "width=");
  ParseOption(&height, options, "height=");
  PutLayerLength(box + 8, width);
  PutLayerLength(box + 32, height);
  WriteCDRecord(box, kBoxSizeSignature, kLayerBoxSize, w);

  bool imageGiven = false;
  const std::string image = OptionValueText(options, "BackgroundImage=", &imageGiven);
  // The group opens before the colour so that, with an image, the colour record falls inside it;
  // without an image the colour record stands alone, with no BEGIN or END around it.
  if (imageGiven) WriteBeginRecord(kBackgroundSignature, 1, w);
  bool colourGiven = false;
  std::string colour = OptionValueText(options, "BackgroundColor=", &colourGiven);
  if (!colourGiven) colour = OptionValueText(options, "background-color=", &colourGiven);
  WORD index = 0;
  DWORD rgb = 0;
  // A colour that does not parse writes no record, and the layer goes on without one.
  if (colourGiven && ParseColorName(colour.c_str(), &index, &rgb) == 0) {
    WriteColorRecord(kBackgroundColorSignature, rgb, 0, w);
  }
  if (imageGiven) {
    bool pathGiven = false;
    const std::string path = OptionValueText(options, "BackgroundFilePath=", &pathGiven);
    DWORD flags = pathGiven ? 0x0C : 0;
    bool tempGiven = false;
    const std::string temp = OptionValueText(options, "TempOption=", &tempGiven);
    // TempOption= replaces the flags outright instead of adding to them, and keeps the low 16
    // bits: 65537 gives 1.
    if (tempGiven) flags = static_cast<DWORD>(std::strtol(temp.c_str(), nullptr, 10)) & 0xFFFF;
    std::vector<BYTE> record = ImageResourceRecord(kLayerResourceSignature, image, OptionValueText(options, "BackgroundServer="),
                                                   path, OptionValueText(options, "BackgroundReplica="), flags);
    WriteCDRecord(record.data(), kLayerResourceSignature, static_cast<DWORD>(record.size()), w);
    BYTE background[kBackgroundSize] = {static_cast<BYTE>(kBackgroundSignature), kBackgroundSize};
    background[2] = BackgroundRepeatCode(OptionValueText(options, "BackgroundRepeat="));
    WriteCDRecord(background, kBackgroundSignature, kBackgroundSize, w);
    WriteEndRecord(kBackgroundSignature, 1, w);
  }

  // The first paragraph, with an id of its own.
  const BYTE record[2] = {static_cast<BYTE>(kParagraph), 2};
  WriteCDRecord(record, kParagraph, 2, w);
  CDPABDEFEXT definition{};
  CopyPabDefinition(&definition, pass->ParagraphDefinition);
  // Length decides how many bytes are written below, so a copied definition shorter than 72 bytes
  // is raised to that size and given its signature.
  if (definition.Length < 72) {
    definition.Signature = kPabDefinition;
    definition.Length = 72;
  }
  RaiseNextPabId(pass);
  // The id is one past the last used and is stored back at once, so the next style cannot take it
  // too. The definition, the hide-when record and the reference are tied together by this number.
  const WORD id = static_cast<WORD>(w->Book.LastPabId + 1);
  w->Book.LastPabId = id;
  definition.PABID = id;
  // The callback sees the inherited values with the new id already in place, and must run before
  // the definition is written for its changes to count.
  if (paragraph != nullptr && paragraph->ApplyAttributes != nullptr) {
    paragraph->ApplyAttributes(&definition, paragraph->ApplyContext);
  }
  if (pass->Item != nullptr) pass->Item->Modified = 1;
  const bool hide = paragraph != nullptr && paragraph->HideFormula != nullptr && paragraph->HideFormulaLength > 0;
  if (hide) definition.Flags = static_cast<WORD>(definition.Flags | 0x0800);
  WriteCDRecord(&definition, kPabDefinition, definition.Length, w);
  if (hide) {
    // A 14-byte head plus the formula, rounded up to even: formulas of 5 and of 6 bytes both give
    // 20, the spare byte staying zero.
    const DWORD length = (paragraph->HideFormulaLength + 14u + 1u) & ~1u;
    std::vector<BYTE> hideWhen(length, 0);
    Put16(hideWhen.data(), kPabHide);
    Put16(hideWhen.data() + 2, static_cast<WORD>(length));
    Put16(hideWhen.data() + 4, id);
    std::memcpy(hideWhen.data() + 14, paragraph->HideFormula, paragraph->HideFormulaLength);
    WriteCDRecord(hideWhen.data(), kPabHide, length, w);
    paragraph->HideWhenId = id;
  }
  BYTE reference[4] = {static_cast<BYTE>(kPabReference), 4};
  Put16(reference + 2, id);
  STATUS status = WriteCDRecord(reference, kPabReference, 4, w);
  if (status != NOERROR) return status;

  bool fontGiven = false;
  const std::string font = OptionValueText(options, "TextFont=", &fontGiven);
  DWORD fontRgb = 0;
  WORD fontFlags = 0;
  // FontID changes in the caller's own header, so the new font outlasts this layer. A TextFont=
  // that does not parse leaves the font alone and does not fall back to the permanent pen.
  if (currentText != nullptr) {
    if (fontGiven) {
      FontChangeSpec specs[2];
      FontChangeFlags flags[2];
      if (ParseFontSpec(font.c_str(), nullptr, faces, specs, flags) == 0) {
        ApplyFontChange(&currentText->FontID, &fontRgb, &fontFlags, specs[0], flags[0]);
      }
    } else if (pass->Item != nullptr && pass->Item->PermanentPen != 0) {
      ApplyFontChange(&currentText->FontID, &fontRgb, &fontFlags, pass->FontChange[0], pass->FontGiven[0]);
    }
  }
  WriteTextRecord(text.c_str(), static_cast<WORD>(text.size()), currentText, w);
  return WriteEndRecord(kLayerSignature, 2, w);
}
