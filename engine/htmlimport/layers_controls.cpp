/*
 * Turns two kinds of element into rich text records. For a layer, CSS values are flattened to
 * option text that ComposeLayer reads back by key, while the paragraph style is parsed into the
 * context and applied by a callback once the composer has its paragraph definition. For a form
 * control the records are built here, in the order hotspot begin, value text, control, edit data,
 * hotspot end. Both paths write through pass->Writer and leave notes in the context:
 * conversionStatus for a layer, skipChildren for a textarea with children.
 */
#include "htmlimport/layers_controls.h"

#include "NurvoRTItem.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/paragraph_style_css.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/host_bytes.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/lmbcs_output.h"
#include "session/option_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

namespace {

constexpr WORD kHotspotBeginV4 = 0xFFAD;
constexpr WORD kEmbeddedControl = 0xFFEA;
constexpr WORD kEditControl = 0xFFF7;
constexpr WORD kControlHotspotType = 28;
constexpr DWORD kControlTextMax = 4096;  // with the terminator
constexpr std::size_t kValueTooLong = 2048;
constexpr std::size_t kLayerOptionsSize = 2048;
constexpr std::size_t kLayerStyleSize = 1024;

using hostbytes::Put16;
using hostbytes::Put32;

// Accepts a null node or a node without an element name, so callers can test a name before
// checking the pointer.
bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && strcasecmp(n->element, name) == 0;
}

// The element's own CSS value (inline style, then the rules), or "".
std::string Css(HtmlImportContext* context, HtmlNode* node, const char* property) {
  return OwnStyle(context, node, property).Text();
}

// textStart and textEnd are offsets into the lexer's buffer; an empty range does not count as
// text, so the search goes on past it.
bool HasText(const HtmlNode* n) { return n != nullptr && n->type == NodeText && n->textEnd > n->textStart; }

// The text a textarea holds: its first child with text, or the first text
// below one.
const HtmlNode* TextareaText(HtmlNode* node) {
  if (HasText(node)) return node;
  for (HtmlNode* c = node->firstChild; c != nullptr; c = c->next) {
    if (HasText(c)) return c;
    if (HtmlNode* below = NextTextNode(c, nullptr, 0)) return below;
  }
  return nullptr;
}

}  // namespace

void BuildLayerOptions(HtmlImportContext* context, HtmlNode* node, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  // Emptied before the other checks, so the caller gets a terminated string even when the context
  // or node is null.
  buffer[0] = '\0';
  if (context == nullptr || node == nullptr) return;
  static const char* const kProperties[] = {"position", "left", "top", "right", "bottom",
                                            "width", "height", "background-color"};
  const char* cls = NodeAttributeValue(node, "class");
  // A section's content div has no layer style of its own.
  const bool sectionContent = Named(node, "div") && cls != nullptr && std::strncmp(cls, "sctnc", 5) == 0;
  if (!sectionContent) {
    for (const char* property : kProperties) {
      const std::string value = Css(context, node, property);
      if (value.empty()) continue;
      // The property name plus "=" is the very key ComposeLayer looks up, "left=" for example, so
      // a name changed here must change there too.
      AppendOptionPair(buffer, size, (std::string(property) + "=").c_str(), value.c_str(), true);
    }
  }
  if (cls != nullptr) AppendOptionPair(buffer, size, "LayerHTMLClass=", cls, true);
  if (const char* id = NodeAttributeValue(node, "id")) AppendOptionPair(buffer, size, "LayerHTMLID=", id, true);
}

STATUS ConvertLayer(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (pass == nullptr || pass->Writer == nullptr || context == nullptr || node == nullptr) {
    return nnstatus::kMissingArgument;
  }
  // z-index is signed: CSS puts layers behind others with negatives.
  const long long z = std::clamp<long long>(ReadSaturatedInteger(Css(context, node, "z-index").c_str()),
                                            std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
  char options[kLayerOptionsSize];
  BuildLayerOptions(context, node, options, sizeof options);

  // The layer's first paragraph takes the element's paragraph style.
  if (!walk::HaveStyleParse(context)) return nnstatus::kNoMemory;
  char style[kLayerStyleSize];
  ParagraphStyleFromCSS(context, node, style, sizeof style);
  // A style that fails to parse is recorded but does not stop the layer.
  context->conversionStatus = walk::StyleParse(pass, context, style);
  LayerParagraph paragraph;
  // ApplyAttributes is a plain function pointer, so the lambda may capture nothing; the context
  // travels through ApplyContext instead.
  paragraph.ApplyAttributes = [](CDPABDEFEXT* definition, void* c) {
    walk::ApplyParsed(static_cast<HtmlImportContext*>(c), definition);
  };
  paragraph.ApplyContext = context;

  // Points into the item's own state, so a font the composer sets there stays in force for later
  // text. A null pointer means the text is written without a header to change.
  CDTEXT* currentText = pass->Item != nullptr && pass->Item->State != nullptr ? &pass->Item->State->DefaultText
                                                                               : nullptr;
  const FaceNameList faces = FacesOf(pass->Item);
  // No layout text is passed: position and size come from the options alone, and a size missing
  // from the CSS falls to the composer's default.
  return ComposeLayer(static_cast<LONG>(z), pass, options, nullptr, currentText, &faces, &paragraph);
}

STATUS ConvertFormControl(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  const bool textarea = Named(node, "textarea");
  // A null node fails both name tests and leaves here too, before any record is written.
  if (pass == nullptr || pass->Writer == nullptr || context == nullptr || (!textarea && !Named(node, "input"))) {
    return NOERROR;
  }
  RecordWriterState* w = pass->Writer;
  WriteBeginRecord(kHotspotBeginV4, 0, w);
  BYTE begin[16] = {};
  Put16(begin, kHotspotBeginV4);
  Put16(begin + 2, sizeof begin);
  Put16(begin + 4, kControlHotspotType);
  Put32(begin + 8, 8);
  WriteCDRecord(begin, kHotspotBeginV4, sizeof begin, w);

  // The value as LMBCS; line ends become the NULs that break lines.
  std::string source;
  // A textarea without children takes the other branch and may get its text from a value
  // attribute.
  if (textarea && node->firstChild != nullptr) {
    const HtmlNode* text = TextareaText(node);
    if (text != nullptr && context->parse.lexer != nullptr) {
      source.assign(reinterpret_cast<const char*>(context->parse.lexer->textBuffer) + text->textStart,
                    text->textEnd - text->textStart);
      if (source.size() > kControlTextMax - 1) source.resize(kControlTextMax - 1);
    }
    // Set even when no text was found below the textarea, since the control stands for all its
    // content.
    context->skipChildren = 1;
  } else if (const char* value = NodeAttributeValue(node, "value")) {
    source = value;
    // A long value is cut (on a character, below), not dropped.
    if (source.size() >= kValueTooLong && source.size() > 4 * kControlTextMax) source.resize(4 * kControlTextMax);
  }
  char text[kControlTextMax];
  WORD length = 0;
  if (!source.empty()) {
    // Line ends split the text into pieces; each is translated alone.
    std::string out;
    // text serves as scratch space for each piece and out collects the result, so "ab\ncd" ends as
    // five bytes: a, b, NUL, c, d. The room shrinks by what out already holds, and the loop stops
    // once 4095 bytes are reached.
    std::size_t start = 0;
    while (start <= source.size() && out.size() < kControlTextMax - 1) {
      std::size_t end = source.find_first_of("\r\n", start);
      if (end == std::string::npos) end = source.size();
      const std::string piece = source.substr(start, end - start);
      const WORD room = static_cast<WORD>(kControlTextMax - out.size());
      const WORD got = piece.empty() ? 0
                                     : TranslateLmbcs(nullptr, piece.c_str(), static_cast<WORD>(piece.size()), text,
                                                      room, 171);
      out.append(text, got);
      if (end >= source.size()) break;
      if (out.size() < kControlTextMax - 1) out.push_back('\0');
      start = end + 1;
    }
    length = static_cast<WORD>(out.size());
    // The joined pieces replace the last piece, which still lies in text. length counts the inner
    // NULs, so it must be used instead of strlen.
    std::memcpy(text, out.data(), length);
  }
  text[length] = '\0';
  WriteTextRecord(text, length, nullptr, w);

  BYTE control[64] = {};
  Put16(control, kEmbeddedControl);
  Put16(control + 2, sizeof control);
  Put16(control + cdoff::kControlStyleType, kControlHotspotType);
  // Two bits of these flags tell how to read the sizes: 0x0001 is set for a width in percent,
  // 0x4000 for a height in twips. Neither is set in the starting value.
  DWORD flags = 0x40A;
  WORD width = 0;
  WORD height = 0;
  WORD colourFlags = 9;
  // A colour value: flags word, then red, green and blue.
  const auto putRgb = [&control](DWORD at, DWORD rgb) {
    control[at + 2] = static_cast<BYTE>(rgb);
    control[at + 3] = static_cast<BYTE>(rgb >> 8);
    control[at + 4] = static_cast<BYTE>(rgb >> 16);
  };
  // White background and zeroed text colour remain when the CSS gives no colour or one that does
  // not parse.
  putRgb(cdoff::kControlStyleBackground, 0xFFFFFF);
  Put16(control + cdoff::kControlStyleText, 1);
  const std::string cssWidth = Css(context, node, "width");
  if (cssWidth.find('%') != std::string::npos) {
    flags |= 0x0001;
    const long percent = std::strtol(cssWidth.c_str(), nullptr, 10);
    // Percentages outside 1 to 100 become 100, so "250%" and "0%" both fill the whole width.
    width = static_cast<WORD>(percent <= 0 || percent > 100 ? 100 : percent);
  } else {
    flags &= ~0x0001u;
    const float inches = LengthToInches(context, cssWidth.empty() ? nullptr : cssWidth.c_str(), 1.0f);
    // 1440 twips to the inch: a missing width is 1 inch, thus 1440. The bounds keep the value
    // inside a WORD, since casting a float beyond it is undefined.
    width = static_cast<WORD>(std::min(65535.0f, std::max(0.0f, inches * 1440)));
  }
  const std::string cssHeight = Css(context, node, "height");
  const long heightPercent = std::strtol(cssHeight.c_str(), nullptr, 10);
  // From 100% up the other branch is taken; LengthToInches finds no unit there and returns its
  // default, 0.25 inch or 360 twips.
  if (cssHeight.find('%') != std::string::npos && heightPercent < 100) {
    flags &= ~0x4000u;
    height = static_cast<WORD>(heightPercent <= 0 ? 100 : heightPercent);
  } else {
    flags |= 0x4000;
    const float inches = LengthToInches(context, cssHeight.empty() ? nullptr : cssHeight.c_str(), 0.25f);
    height = static_cast<WORD>(std::min(65535.0f, std::max(0.0f, inches * 1440)));
  }
  WORD index = 0;
  DWORD rgb = 0;
  const std::string colour = Css(context, node, "color");
  if (!colour.empty() && ParseColorName(colour.c_str(), &index, &rgb) == 0) {
    putRgb(cdoff::kControlStyleText, rgb);
  }
  const std::string backgroundColour = Css(context, node, "background-color");
  if (!backgroundColour.empty() && ParseColorName(backgroundColour.c_str(), &index, &rgb) == 0) {
    // Dropping bit 0x0008 turns the background flags from 9 to 1, marking that a colour from the
    // CSS is in place.
    colourFlags &= ~0x0008;
    putRgb(cdoff::kControlStyleBackground, rgb);
  }
  Put32(control + cdoff::kControlStyleFlags, flags);
  Put16(control + cdoff::kControlStyleWidth, width);
  Put16(control + cdoff::kControlStyleHeight, height);
  Put16(control + cdoff::kControlStyleBackground, colourFlags);
  WriteCDRecord(control, kEmbeddedControl, sizeof control, w);

  BYTE edit[36] = {};
  Put16(edit, kEditControl);
  Put16(edit + 2, sizeof edit);
  // 1 for a textarea, 4 for a password input (any case), 0 for other inputs; the type attribute of
  // a textarea is not looked at.
  DWORD editFlags = textarea ? 1 : 0;
  if (!textarea) {
    const char* type = NodeAttributeValue(node, "type");
    if (type != nullptr && strcasecmp(type, "password") == 0) editFlags = 4;
  }
  Put32(edit + 4, editFlags);
  Put16(edit + 22, 100);
  WriteCDRecord(edit, kEditControl, sizeof edit, w);
  // Must come last, because it closes the hotspot opened at the top around the text and both
  // control records.
  return AppendHotspotEnd(174, w);
}
