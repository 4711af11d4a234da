/*
 * Walks the parsed tree in document order and writes it out as rich-text records. ConvertNodes
 * gives an element a pre-visit in StartTag, then walks its children by recursion, then calls
 * PostVisit, which closes what the pre-visit opened; text goes through TextNode. The nodes share
 * state in the context: flags tell whether text is CSS, ignored, or inside a passthrough region or
 * open hotspot, and a font stack brings back the outer font when a font element ends. That state
 * depends on the visiting order, so the two visits of an element have to be changed together.
 */
#include "htmlimport/tree_walk.h"

#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/anchors.h"
#include "htmlimport/convert_image.h"
#include "htmlimport/layers_controls.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/text_runs.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "item/item_state.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/messages.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kBreakCutCount = 16000;  // text bytes after which a br ends the paragraph
constexpr BYTE kColorRecordLength = 8;
constexpr WORD kRuleRecordLength = 16;
constexpr WORD kHtmlMarkerLength = 8;

void Trace(const HtmlImportContext* context, long level, const char* format, const char* name) __attribute__((format(printf, 3, 0)));
// A message needs a debug level above its own: at level 3 the text-node and start-tag messages of
// level 2 appear, the post-visit ones of 3 and 4 do not. A null name is printed as an empty
// string.
void Trace(const HtmlImportContext* context, long level, const char* format, const char* name) {
  if (context->debugLevel > level) AddInLogMessageText(format, 0, name != nullptr ? name : "");
}

const char* ClassOf(const HtmlNode* node) { return NodeAttributeValue(node, "class"); }

bool IsPassthruSpan(const HtmlNode* node) {
  const char* cls = ClassOf(node);
  return walk::Is(node, "span") && cls != nullptr && std::strcmp(cls, "NotesPassthruHTML") == 0;
}

// Text of a node: inside a style element CSS, else a run.
void TextNode(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  Trace(context, 2, "TextNode in", nullptr);
  if (node->textEnd != 0) {
    const HtmlLexer* lexer = context->parse.lexer;
    if (context->inStyleElement != 0) {
      if (lexer != nullptr && lexer->textBuffer != nullptr && node->textStart < node->textEnd &&
          node->textEnd <= lexer->textLength) {
        ParseStyleSheet(context, nullptr, reinterpret_cast<const char*>(lexer->textBuffer) + node->textStart,
                        node->textEnd - node->textStart);
      }
      context->conversionStatus = NOERROR;
    } else if (context->ignoreText == 0 && context->suppressText == 0) {
      context->conversionStatus = ConvertTextRun(pass, context, node);
      if (node->textEnd > node->textStart && context->queue.LastWritten != nullptr) {
        context->queue.Cursor = context->queue.LastWritten;
      }
    }
  }
  Trace(context, 2, "TextNode out", nullptr);
}

// br: a paragraph break past the size limit, nothing at the end of a
// block, else a line break.
void LineBreakElement(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  // A long paragraph is cut at a br: 16001 counted bytes end it, exactly 16000 still get the
  // normal treatment.
  if (context->queue.TextCount > kBreakCutCount) {
    walk::ParagraphBreak(pass, context);
  } else {
    const HtmlNode* parent = node->parent;
    // A br stands at the end of a block when it is the last child of a div, the last child of a
    // span that itself ends a div, or directly before a block element. No line break is written in
    // these three cases.
    const bool inLastSpan = parent != nullptr && walk::Is(parent, "span") && node->next == nullptr &&
                            parent->next == nullptr && parent->parent != nullptr && walk::Is(parent->parent, "div");
    const bool lastInDiv = parent != nullptr && walk::Is(parent, "div") && node->next == nullptr;
    const bool blockNext = node->next != nullptr && walk::IsBlock(node->next);
    if (inLastSpan || lastInDiv || blockNext) {
      const WORD at = walk::CursorSignature(context);
      if (at != 0 && !walk::IsTextSignature(at)) walk::EmptyText(pass, context);
    } else {
      walk::LineBreak(pass, context);
    }
  }
  context->conversionStatus = NOERROR;
}

// The new font starts from the top of the stack, so an attribute the element leaves out keeps the
// enclosing value. The low byte of a FONTID holds the face and the high byte the size; the colour
// is kept apart, as text.
void FontElement(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  context->fontColorText[0] = '\0';
  FONTID* current = walk::CurrentFont(pass);
  FONTID font = context->fontStack[context->fontDepth];
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name == nullptr || a->value == nullptr) continue;
    if (strcasecmp(a->name, "face") == 0) {
      char face[33];
      std::strncpy(face, a->value, sizeof face - 1);
      face[sizeof face - 1] = '\0';
      font = (font & ~FONTID{0xFF}) | FaceFromName(pass, context, face, static_cast<BYTE>(font));
    } else if (strcasecmp(a->name, "size") == 0) {
      const char* value = a->value;
      // The first character is kept beside the number, which is read without its sign: "-2" passes
      // '-' and 2, while "4" passes '4' and 4. This lets RelativeFontSize tell a relative size
      // from an absolute one.
      char sign = *value;
      if (*value == '+' || *value == '-') ++value;
      const long long number = std::strtoll(value, nullptr, 10);
      const BYTE size = RelativeFontSize(context, number, sign, static_cast<BYTE>(font >> 24));
      // Size 14 on a font 0x0A000001 gives 0x0E000001; the three lower bytes stay.
      font = (font & 0x00FFFFFFu) | FONTID{size} << 24;
    } else if (strcasecmp(a->name, "color") == 0) {
      std::strncpy(context->fontColorText, a->value, sizeof context->fontColorText - 1);
      context->fontColorText[sizeof context->fontColorText - 1] = '\0';
    }
  }
  // In the last slot the depth no longer grows and the new font replaces that entry, which keeps
  // the index inside the array.
  if (context->fontDepth < kImportFontStackDepth - 1) ++context->fontDepth;
  context->fontStack[context->fontDepth] = font;
  if (current != nullptr) *current = font;
}

// Undoes FontElement: the entry below becomes the current font again, and the colour is looked up
// anew because it is not on the stack. The search starts at the parent and passes over font
// elements without a colour, so the nearest outer one that names a colour wins.
void FontEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context->fontDepth > 0) --context->fontDepth;
  if (FONTID* current = walk::CurrentFont(pass)) *current = context->fontStack[context->fontDepth];
  context->fontColorText[0] = '\0';
  for (const HtmlNode* a = node->parent; a != nullptr; a = a->parent) {
    if (!walk::Is(a, "font")) continue;
    const char* colour = NodeAttributeValue(a, "color");
    if (colour == nullptr || colour[0] == '\0') continue;
    std::strncpy(context->fontColorText, colour, sizeof context->fontColorText - 1);
    context->fontColorText[sizeof context->fontColorText - 1] = '\0';
    break;
  }
}

NOTEHANDLE NoteOf(const ImportPass* pass) {
  if (pass->NoteHandle != NULLHANDLE) return pass->NoteHandle;
  return pass->Item != nullptr ? pass->Item->NoteHandle : NULLHANDLE;
}

// body: text is read from here on; its bgcolor becomes the page colour.
void BodyElement(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  // Cleared before the early returns, so the body's text is read whatever its colour attribute
  // holds.
  context->ignoreText = 0;
  const char* value = NodeAttributeValue(node, "bgcolor");
  if (value == nullptr || value[0] == '\0' || strcasecmp(value, "transparent") == 0) return;
  WORD index = 0;
  DWORD rgb = 0;
  if (ParseColorName(value, &index, &rgb) != NOERROR || pass->Item == nullptr) return;
  // The low byte of rgb goes first, so 0x00112233 is stored as 33 22 11 and a zero.
  const BYTE record[kColorRecordLength] = {static_cast<BYTE>(cdsig::kColor), kColorRecordLength, 1, 0,
                                           static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8),
                                           static_cast<BYTE>(rgb >> 16), 0};
  DWORD length = kColorRecordLength;
  const BYTE* canonical = pass->Item->ConvertToCanonicalData(record, cdsig::kColor, &length);
  if (canonical == nullptr) return;
  auto* copy = static_cast<BYTE*>(std::malloc(length));
  if (copy == nullptr) {
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, "tree_walk");
    context->conversionStatus = nnstatus::kNoMemory;
    return;
  }
  std::memcpy(copy, canonical, length);
  // The context owns this copy. An earlier one is freed only once its replacement exists, so a
  // failed allocation leaves the old colour intact.
  std::free(context->pageColorRecord);
  context->pageColorRecord = copy;
  context->pageColorLength = length;
  context->pageColorIndex = index;
  const NOTEHANDLE note = NoteOf(pass);
  if (note == NULLHANDLE) return;
  // A second colour replaces the first: the items are written once.
  NSFItemDelete(note, "$PaperColorEx", MAXWORD);
  STATUS status = NSFItemAppend(note, ITEM_SUMMARY, "$PaperColorEx", 13, TYPE_COMPOSITE, copy, length);
  NSFItemDelete(note, "$PaperColor", MAXWORD);
  const NUMBER number = context->pageColorIndex;
  const STATUS numberStatus = NSFItemSetNumber(note, "$PaperColor", &number);
  // A failure to write $PaperColor is reported before one of $PaperColorEx, but a success does not
  // hide the latter's failure.
  if (numberStatus != NOERROR || status == NOERROR) status = numberStatus;
  context->conversionStatus = status;
}

STATUS HtmlMarker(ImportPass* pass, HtmlImportContext* context, WORD signature) {
  BYTE record[kHtmlMarkerLength] = {};
  std::memcpy(record, &signature, 2);
  record[2] = kHtmlMarkerLength;
  return walk::Write(pass, context, record, signature, kHtmlMarkerLength);
}

void SpanEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context->passthrough == 0 || !IsPassthruSpan(node)) return;
  // Closed for now; a passthrough span as the nearest enclosing span opens it again. Of two nested
  // directly, only the outer one thus writes the end record, as only it wrote the beginning.
  context->passthrough = 0;
  for (const HtmlNode* a = node->parent; a != nullptr; a = a->parent) {
    if (!walk::Is(a, "span")) continue;
    if (IsPassthruSpan(a)) {
      context->passthrough = 1;  // the outer span closes the region
      return;
    }
    break;
  }
  HtmlMarker(pass, context, cdsig::kHtmlEnd);
}

void HorizontalRule(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (walk::ClassBegins(node, "RTSection")) return;
  walk::EmptyText(pass, context);
  BYTE record[kRuleRecordLength] = {};
  // Eight words fill the 16 bytes exactly; a change to either has to keep them equal, for memcpy
  // copies the record's size.
  const WORD words[] = {cdsig::kHorizontalRule, kRuleRecordLength, 13, 0, 100, 25, 0xFFFF, 0xFFFF};
  std::memcpy(record, words, sizeof record);
  walk::Write(pass, context, record, cdsig::kHorizontalRule, kRuleRecordLength);
  walk::EmptyText(pass, context);
  context->conversionStatus = NOERROR;
}

bool HasAttributeNoCase(const HtmlNode* node, const char* name) {
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && strcasecmp(a->name, name) == 0) return true;
  }
  return false;
}

void AnchorElement(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, WORD depth) {
  // While a hotspot is open, an anchor with a href is passed over, since links would otherwise
  // nest; one with a name and no href is still converted.
  if (context->hotspotOpen != 0 && !(HasAttributeNoCase(node, "name") && !HasAttributeNoCase(node, "href"))) return;
  context->conversionStatus = ConvertAnchor(pass, context, node, static_cast<WORD>(depth + 1));
}

// The pre-visit by element; the first row that matches wins.
void StartTag(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, WORD depth) {
  Trace(context, 2, "StartTag in with %s", node->element);
  context->inStyleElement = 0;
  static const char* const kBlocks[] = {"div", "p", "blockquote", "center", nullptr};
  static const char* const kCells[] = {"td", "th", nullptr};
  static const char* const kLists[] = {"ul", "ol", nullptr};
  if (walk::Is(node, "br")) {
    LineBreakElement(pass, context, node);
  } else if (walk::Is(node, "font")) {
    FontElement(pass, context, node);
  } else if (walk::Is(node, "style")) {
    if (walk::IsCssStyle(node)) context->inStyleElement = 1;
  } else if (walk::Is(node, "a")) {
    AnchorElement(pass, context, node, depth);
  } else if (walk::Is(node, "button")) {
  } else if (walk::Is(node, "body")) {
    BodyElement(pass, context, node);
  } else if (walk::Is(node, "script")) {
    context->skipChildren = 1;
  } else if (walk::IsAny(node, kBlocks)) {
    walk::BlockStart(pass, context, node);
  } else if (walk::Is(node, "span")) {
    // Inside an open region a nested passthrough span writes no second begin record; SpanEnd
    // counts on this.
    if (context->passthrough == 0 && IsPassthruSpan(node)) {
      context->passthrough = 1;
      HtmlMarker(pass, context, cdsig::kHtmlBegin);
    }
  } else if (walk::IsHeading(node)) {
    walk::HeadingStart(pass, context, node);
  } else if (walk::Is(node, "img") || walk::Is(node, "v:imagedata")) {
    // The flag holds for one image only: the image that is skipped clears it.
    if (context->skipNextImage != 0) {
      context->skipNextImage = 0;
    } else {
      context->conversionStatus = ConvertImage(pass, context, node);
    }
  } else if (walk::Is(node, "hr")) {
    HorizontalRule(pass, context, node);
  } else if (walk::Is(node, "table")) {
    walk::TableStart(pass, context, node, depth);
  } else if (walk::Is(node, "tr")) {
    walk::RowStart(context, node);
  } else if (walk::IsAny(node, kCells)) {
    walk::CellStart(pass, context, node);
  } else if (walk::IsAny(node, kLists)) {
    walk::ListStart(pass, context, node);
  } else if (walk::Is(node, "li")) {
    walk::ListItem(pass, context, node);
  } else if (walk::Is(node, "input") || walk::Is(node, "textarea")) {
    context->conversionStatus = ConvertFormControl(pass, context, node);
  } else if (walk::Is(node, "pre")) {
    walk::PreStart(pass, context, node, depth);
  } else if (walk::Is(node, "dl")) {
    // A definition list gets one line break here and another in PostVisit; its entries have no
    // branch of their own.
    walk::LineBreak(pass, context);
    context->conversionStatus = NOERROR;
  }
}

// Runs after the children. An element that opens something in StartTag needs its closing branch
// here; rows, cells and list items have none.
void PostVisit(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  Trace(context, 3, "POSTPROCESS StartTag in with %s", node->element);
  if (walk::Is(node, "a")) {
    // linkIsAttachment chooses the ending: an attachment link takes two end records, one of 2
    // bytes and then the V4 one, while another link is ended by AppendHotspotEnd. hotspotOpen goes
    // back to 0 in both cases, or AnchorElement would turn away the links that follow.
    if (context->hotspotOpen != 0 && context->linkIsAttachment != 0) {
      // A file hotspot ends as the file-hotspot composer ends one.
      const BYTE end[2] = {static_cast<BYTE>(cdsig::kHotspotEnd), 2};
      WriteCDRecord(end, cdsig::kHotspotEnd, sizeof end, pass->Writer);
      WriteEndRecord(cdsig::kV4HotspotEnd, 0, pass->Writer);
      walk::EmptyText(pass, context);
      context->hotspotOpen = 0;
      context->conversionStatus = NOERROR;
    } else if (context->hotspotOpen != 0) {
      AppendHotspotEnd(cdsig::kV4HotspotEnd, pass->Writer);
      walk::EmptyText(pass, context);
      context->hotspotOpen = 0;
      context->conversionStatus = NOERROR;
    }
    // Cleared whether or not a hotspot was open; a suppressText left set would keep TextNode from
    // converting the text after the link.
    context->linkFontText[0] = '\0';
    context->fontColorText[0] = '\0';
    context->suppressText = 0;
    context->linkIsAttachment = 0;
  } else if (walk::Is(node, "font")) {
    FontEnd(pass, context, node);
  } else if (walk::Is(node, "head")) {
    // Lets text after the head count even in a tree without a body element, where BodyElement does
    // not run to clear the flag.
    context->ignoreText = 0;
  } else if (walk::Is(node, "ul") || walk::Is(node, "ol")) {
    walk::ListEnd(pass, context, node);
  } else if (walk::Is(node, "div")) {
    walk::DivEnd(pass, context, node);
  } else if (walk::Is(node, "span")) {
    SpanEnd(pass, context, node);
  } else if (walk::IsHeading(node)) {
    walk::HeadingEnd(pass, context, node);
  } else if (walk::Is(node, "blockquote")) {
    walk::BlockquoteEnd(pass, context, node);
  } else if (walk::Is(node, "p")) {
    walk::ParagraphEnd(pass, context, node);
  } else if (walk::Is(node, "dl")) {
    walk::LineBreak(pass, context);
    context->conversionStatus = NOERROR;
  } else if (walk::Is(node, "table")) {
    walk::TableEnd(pass, context, node);
  } else if (walk::Is(node, "pre")) {
    walk::PreEnd(pass, context, node);
  }
  Trace(context, 4, "POSTPROCESS StartTag done with %s", node->element);
}

} // namespace

void ConvertNodes(ImportPass* pass, HtmlImportContext* context, HtmlNode* first, WORD depth) {
  if (pass == nullptr || context == nullptr) return;
  if (pass->Writer == nullptr || pass->ParagraphDefinition == nullptr || pass->ParagraphReference == nullptr ||
      pass->ParagraphRecord == nullptr) {
    context->conversionStatus = nnstatus::kMissingArgument;
    return;
  }
  if (!walk::HaveStyleParse(context)) return;
  if (depth == 1 && pass->StyleSheetText != nullptr && pass->StyleSheetLength != 0) {
    ParseStyleSheet(context, nullptr, pass->StyleSheetText, pass->StyleSheetLength);
    context->conversionStatus = NOERROR;
  }
  // Read once a walk: the setting is a notes.ini read, too slow for every
  // level of the tree.
  if (depth == 1) context->debugLevel = GetJournalDebugLevel();
  for (HtmlNode* node = first; node != nullptr; node = node->next) {
    context->skipChildren = 0;
    bool element = false;
    switch (node->type) {
      case NodeComment:
      case NodeProcessingInstruction:
        context->skipChildren = 1;
        break;
      case NodeText:
        TextNode(pass, context, node);
        break;
      case NodeStartTag:
      case NodeEmptyTag:
        if (node->element != nullptr && node->tag != nullptr) {
          StartTag(pass, context, node, depth);
          element = true;
        }
        break;
      default:
        break;
    }
    // A handler that sets nodeFinished ends the work on its node: neither the children nor the
    // post-visit follow. With stopSiblings as well, the level ends here and the caller goes on
    // with the parent. Both flags are cleared at once, or a later node would act on them.
    if (context->nodeFinished != 0) {
      context->nodeFinished = 0;
      if (context->stopSiblings != 0) {
        context->stopSiblings = 0;
        break;
      }
      continue;
    }
    // The parser bounds the tree's depth, so the recursion is bounded too.
    if (node->firstChild != nullptr && context->skipChildren == 0) {
      ConvertNodes(pass, context, node->firstChild, static_cast<WORD>(depth + 1));
    }
    // An empty tag gets no post-visit, so a closing step cannot be relied on for it.
    if (element && node->type == NodeStartTag) PostVisit(pass, context, node);
  }
}
