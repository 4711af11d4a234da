// Lists of the tree walk: rich text has no list elements, so a list is a
// run of paragraphs whose definitions carry the list style and a hanging
// indent. The first item shares the paragraph its list opens.
#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/pab_definitions.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/tree_search.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"
#include "writer/paragraph_style_map.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace walk {

namespace {

// BaseDefinition passes over a definition as soon as either bit of this mask, 0x1000 or 0x0400, is
// set in its Flags.
constexpr WORD kNoListStyle = 0x1400;  // flags of a definition that is no list
// A mask of the bits ListEnd leaves in Flags when the rest of an item must show no bullet: 0x07FE
// is cleared, so bit 0x1000 survives and 0x0400 does not.
constexpr WORD kBlockFlagsKeep = 0xF801;
// The same for Flags2: 0x3802 is cleared and the other bits stay as the style left them.
constexpr WORD kListEndFlags2Keep = 0xC7FD;
// The three record signatures that BaseDefinition treats as the edge of a cell when it walks back
// through the import list.
constexpr WORD kTableCell = 164;
constexpr WORD kNestedTableCell = 208;
constexpr WORD kCellBarrier = 108;

// A CSS property or attribute value, released when it goes.
class Value {
 public:
  Value() = default;
  // Copying is ruled out because two holders of one owned text would both release it.
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() {
    if (owned_ != 0) ParserFree(text_);
  }
  void Css(HtmlImportContext* context, HtmlNode* node, const char* property) {
    Reset();
    if (node != nullptr) text_ = NodeStyleProperty(node, property, &owned_, context->styleRules, nullptr);
  }
  void Attribute(const HtmlNode* node, const char* name) {
    Reset();
    // The attribute text still belongs to the node. Reset has left owned_ at 0, so it is not
    // released here, and the cast only lets both sources share one field.
    text_ = const_cast<char*>(NodeAttributeValue(node, name));
  }
  const char* text() const { return text_; }
  bool given() const { return text_ != nullptr; }

 private:
  void Reset() {
    if (owned_ != 0) ParserFree(text_);
    text_ = nullptr;
    owned_ = 0;
  }
  char* text_ = nullptr;
  int owned_ = 0;
};

// Finds the word anywhere in the text, without regard to case, so a shorthand such as "square
// inside" still gives its list type. Null text holds no word. The comparison stops at the
// terminating NUL, so a word longer than the rest of the text is simply no match.
bool Contains(const char* text, const char* word) {
  if (text == nullptr) return false;
  const std::size_t n = std::strlen(word);
  for (const char* p = text; *p != '\0'; ++p) {
    if (strncasecmp(p, word, n) == 0) return true;
  }
  return false;
}

// The default bullet by nesting: levels 0 and 1 give the disc, 2 the circle, 3 and deeper the
// square.
const char* WordByLevel(WORD level) {
  if (level <= 1) return "+BULLET";
  return level == 2 ? "+CIRCLE_LIST" : "+SQUARE_LIST";
}

// The list word of a value of an unordered list.
const char* UnorderedWord(const char* value, WORD level) {
  if (value != nullptr) {
    // Must come before the test for "checked": that word is part of "unchecked", and the search
    // takes any part of the text.
    if (Contains(value, "unchecked")) return "+UNCHECKED_LIST";
    if (Contains(value, "checked")) return "+CHECKED_LIST";
    if (Contains(value, "disc")) return "+BULLET";
    if (Contains(value, "circle")) return "+CIRCLE_LIST";
    if (Contains(value, "square")) return "+SQUARE_LIST";
  }
  return WordByLevel(level);
}

// The ordered-list words found by name, or null.
const char* OrderedWordByName(const char* value) {
  if (Contains(value, "decimal")) return "+NUMBERED_LIST";
  if (Contains(value, "upper-roman")) return "+UPPER_ROMAN_LIST";
  if (Contains(value, "lower-roman")) return "+LOWER_ROMAN_LIST";
  if (Contains(value, "upper-latin") || Contains(value, "upper-alpha")) return "+UPPER_ALPHA_LIST";
  if (Contains(value, "lower-latin") || Contains(value, "lower-alpha")) return "+LOWER_ALPHA_LIST";
  return nullptr;
}

const char* OrderedWord(const char* value) {
  if (value == nullptr) return "+NUMBERED_LIST";
  // Names are searched first; the one-letter types are then compared whole and with case, since
  // "a" and "A" mean different lists and a search for one letter would hit almost any value.
  // Anything left, such as "1", is numbered.
  if (const char* word = OrderedWordByName(value)) return word;
  if (std::strcmp(value, "a") == 0) return "+LOWER_ALPHA_LIST";
  if (std::strcmp(value, "A") == 0) return "+UPPER_ALPHA_LIST";
  if (std::strcmp(value, "i") == 0) return "+LOWER_ROMAN_LIST";
  if (std::strcmp(value, "I") == 0) return "+UPPER_ROMAN_LIST";
  return "+NUMBERED_LIST";
}

const char* ClassWord(const char* cls) {
  if (cls == nullptr) return nullptr;
  // The whole attribute must be equal, case included: a class of "checked wide" gives no check
  // list here.
  if (std::strcmp(cls, "checked") == 0) return "+CHECKED_LIST";
  if (std::strcmp(cls, "unchecked") == 0) return "+UNCHECKED_LIST";
  return nullptr;
}

const char* ImageWord(const char* image) {
  if (Contains(image, "vwicn201")) return "+CHECKED_LIST";
  if (Contains(image, "vwicn200")) return "+UNCHECKED_LIST";
  return nullptr;
}

// The check-list word of an unordered list or its item; other is the
// list's first child for a list, the parent list for an item.
const char* CheckListWord(HtmlImportContext* context, HtmlNode* node, HtmlNode* other, bool otherImage) {
  const char* cls = NodeAttributeValue(node, "class");
  // The other element's class counts only when the node has no class attribute at all. An item
  // with a class of its own, even an unrelated one, does not take over "checked" from its list,
  // and the search goes on with the images.
  if (cls == nullptr && other != nullptr) cls = NodeAttributeValue(other, "class");
  if (const char* word = ClassWord(cls)) return word;
  Value image;
  image.Css(context, node, "list-style-image");
  if (!image.given() && otherImage) image.Css(context, other, "list-style-image");
  return ImageWord(image.text());
}

// The first found of the element's list-style-type, list-style and type.
void ListValue(HtmlImportContext* context, HtmlNode* node, Value* value) {
  // Each step drops the text of the one before. A value counts as found when it is not null, so an
  // empty text that is returned also ends the search.
  value->Css(context, node, "list-style-type");
  if (!value->given()) value->Css(context, node, "list-style");
  if (!value->given()) value->Attribute(node, "type");
}

const char* ListWordOf(HtmlImportContext* context, HtmlNode* list, WORD level) {
  const bool unordered = Is(list, "ul");
  if (unordered) {
    // Check lists come first for ul, because their class or image overrides an ordinary bullet
    // type that the list may also name.
    if (const char* word = CheckListWord(context, list, list->firstChild, context->editorMode != 0)) return word;
  }
  Value value;
  ListValue(context, list, &value);
  return unordered ? UnorderedWord(value.text(), level) : OrderedWord(value.text());
}

// A spacing length of the list: 1.5em and 0.5em count as the editor's
// own, anything else by its length.
float SpacingInches(HtmlImportContext* context, HtmlNode* node, const char* property) {
  int owned = 0;
  char* value = StyleAttrElem(node, property, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &owned,
                              context->styleRules, nullptr);
  float inches = 0;
  if (value != nullptr && value[0] != '\0') {
    // The two em values are mapped to fit the thresholds in AppendSpacing: 0.25 is just enough for
    // DOUBLE, 0.15 falls in the range for '1.5'.
    if (strcasecmp(value, "1.5em") == 0) {
      inches = 0.25f;
    } else if (strcasecmp(value, "0.5em") == 0) {
      inches = 0.15f;
    } else {
      inches = LengthToInches(context, value, 0);
    }
  }
  if (owned != 0) ParserFree(value);
  return inches;
}

void AppendSpacing(HtmlImportContext* context, HtmlNode* list, std::string* style) {
  static const char* const kProperties[] = {"margin-bottom", "margin-top", "line-height"};
  static const char* const kKeys[] = {"Below", "Above", "InterLine"};
  static const char* const kParents[] = {"div", "p", nullptr};
  // A list that is the last child of a div or p also takes on the parent's spacing. Any following
  // sibling, a text node too, prevents this.
  const bool lastOfParent = list->next == nullptr && IsAny(list->parent, kParents);
  for (int i = 0; i < 3; ++i) {
    float sum = SpacingInches(context, list, kProperties[i]);
    if (lastOfParent) sum += SpacingInches(context, list->parent, kProperties[i]);
    // The sum picks one of three steps: from 0.25 inch double, from 0.1 one and a half, below that
    // no key at all. For a list and its parent p that both have margin-bottom 0.5em, 0.15 + 0.15 =
    // 0.30 gives Below=DOUBLE, where the list alone would give Below='1.5'.
    if (sum >= 0.25f) {
      *style += std::string(" ") + kKeys[i] + "=DOUBLE";
    } else if (sum >= 0.1f) {
      *style += std::string(" ") + kKeys[i] + "='1.5'";
    }
  }
}

// Adds the indent keys in one of three forms: percent when margin-left holds a percent sign,
// inches when it holds another length, and a fixed step by nesting depth when it is absent or
// empty. In the two inch forms LeftMargin counts from the page edge and includes one inch, while
// the offsets leave that inch out inside a table.
void AppendIndent(HtmlImportContext* context, HtmlNode* list, std::string* style) {
  int mOwned = 0;
  int pOwned = 0;
  char* margin = StyleAttrElem(list, "margin-left", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &mOwned,
                               context->styleRules, nullptr);
  char* padding = StyleAttrElem(list, "padding-left", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                &pOwned, context->styleRules, nullptr);
  const int depth = CountStartTagAncestors(list, "ol", "ul");
  const bool inTable = context->tableDepth > 0;
  char text[256];
  if (margin != nullptr && margin[0] != '\0' && std::strchr(margin, '%') != nullptr) {
    double percent = std::atof(margin);
    // Padding adds to the margin only when it is a percentage too; otherwise a token 0.25 is
    // added, which the format rounds away for whole numbers. Margin 10% with padding 5% gives 15,
    // margin 10% alone gives 10.
    percent += padding != nullptr && std::strchr(padding, '%') != nullptr ? std::atof(padding) : 0.25;
    percent = std::clamp(percent, 0.0, 100.0);
    std::snprintf(text, sizeof text, " LeftMarginPercent='%3.0f%%' FirstLineLeftMarginPercent='%3.0f%%'", percent,
                  percent);
  } else if (margin != nullptr && margin[0] != '\0') {
    float x = InheritedLength(context, list, "margin-left", 2, 1) + InheritedLength(context, list, "padding-left", 2, 1);
    const float z = static_cast<float>(depth + 1) * 0.25f;
    // Lengths beyond the usual indent of the depth are drawn in by 0.13 inch, but not below that
    // indent. At depth 0 the usual indent is 0.25: a length of 0.50 becomes 0.37 and LeftMargin
    // 1.37, while 0.30 becomes 0.25.
    if (x > z) x = std::max(z, x - 0.13f);
    x = std::clamp(x, 0.0f, 20.0f);
    const float inner = inTable ? x : x + 1;
    std::snprintf(text, sizeof text,
                  " LeftMargin='%3.2fin' LeftMarginFirst='%3.2fin' LeftMarginOffset='%3.2fin'"
                  " FirstLineLeftMarginOffset='%3.2fin'",
                  x + 1, x + 1, inner, inner);
  } else {
    // A quarter inch for each enclosing list: depth 1 gives 1.50 for the margins, and offsets of
    // 1.50 on the page or 0.50 in a table.
    const double outer = depth * 0.25 + 1.25;
    const double inner = inTable ? depth * 0.25 + 0.25 : outer;
    std::snprintf(text, sizeof text,
                  " LeftMargin='%f' LeftMarginFirst='%f' LeftMarginOffset='%f' FirstLineLeftMarginOffset='%f'", outer,
                  outer, inner, inner);
  }
  *style += text;
  // Released only now, as the branches above still read both texts.
  if (mOwned != 0) ParserFree(margin);
  if (pOwned != 0) ParserFree(padding);
}

RecordNode* ListEntry(HtmlImportContext* context, WORD level) {
  // Levels past the last slot share it, so a very deep list replaces the entry of the one around
  // it. SetListEntry must limit the level in the same way.
  return context->listDefinitions[std::min<int>(level, kImportListLevels - 1)];
}
void SetListEntry(HtmlImportContext* context, WORD level, RecordNode* node) {
  context->listDefinitions[std::min<int>(level, kImportListLevels - 1)] = node;
}

const CDPABDEFEXT* DefinitionOf(const RecordNode* node) {
  // The result points into the record itself, so it is valid only as long as the node is, and a
  // change to the record shows through it. Null, another signature or a record shorter than the
  // base length gives null.
  return node != nullptr && node->Signature == cdsig::kPabDefinition && node->Length >= kPabDefinitionBaseLength
             ? reinterpret_cast<const CDPABDEFEXT*>(node->Data)
             : nullptr;
}

void CopyInto(ImportPass* pass, const CDPABDEFEXT* definition) {
  BYTE* current = pass->ParagraphDefinition;
  // Clearing first keeps the tail of a longer former definition from showing behind a shorter one.
  // The source must therefore not be the pass's current definition itself: its Length would be
  // zero before it is read. The paragraph reference is not touched; callers set its PABID.
  std::memset(current, 0, kImportPabDefinitionSize);
  std::memcpy(current, definition, std::min<DWORD>(definition->Length, kImportPabDefinitionSize));
}

bool Matches(HtmlImportContext* context, const CDPABDEFEXT* definition) {
  // Compares with the first half of the parse block only, so the answer refers to the style text
  // parsed last. Parse the wanted style before calling this.
  const ImportStyleParse& p = *context->styleParse;
  return PabMatchesCriteria(definition, &p.patterns[0], p.listSet[0], p.listRemoved[0], p.given[0]) != 0;
}

// The definition in force before the outermost list: the nearest one
// without list style before the cursor, or, past a cell, the farthest.
RecordNode* BaseDefinition(const HtmlImportContext* context) {
  RecordNode* found = nullptr;
  bool barrier = false;
  // Once a cell edge has been passed, the loop no longer stops at a hit but keeps replacing it
  // until the head of the list, which leaves the farthest definition. With no hit the result is
  // null, which ListEnd allows for.
  for (RecordNode* n = context->queue.Cursor != nullptr ? context->queue.Cursor : context->queue.Tail; n != nullptr;
       n = n->Prev) {
    if (n->Signature == kCellBarrier || n->Signature == kTableCell || n->Signature == kNestedTableCell) {
      barrier = true;
    }
    const CDPABDEFEXT* d = DefinitionOf(n);
    if (d == nullptr || (d->Flags & kNoListStyle) != 0) continue;
    found = n;
    if (!barrier) break;
  }
  return found;
}

// The word of the nearest enclosing list for the paragraph after a list.
const char* EnclosingWord(HtmlImportContext* context, HtmlNode* enclosing, const HtmlNode* ending, WORD level) {
  if (Is(enclosing, "ul")) {
    if (const char* word = CheckListWord(context, enclosing, enclosing->firstChild, true)) return word;
  }
  Value value;
  ListValue(context, enclosing, &value);
  if (!value.given()) return Is(enclosing, "ol") ? "+NUMBERED_LIST" : WordByLevel(level);
  const char* v = value.text();
  if (Contains(v, "_a_unchecked")) return "+UNCHECKED_LIST";
  if (Contains(v, "_a_checked")) return "+CHECKED_LIST";
  if (Contains(v, "disc")) return "+BULLET";
  if (Contains(v, "circle")) return "+CIRCLE_LIST";
  if (Contains(v, "square")) return "+SQUARE_LIST";
  if (const char* word = OrderedWordByName(v)) return word;
  return Is(ending, "ol") ? "+NUMBERED_LIST" : WordByLevel(level);
}

// A list that opens a table cell takes the cell's paragraph: the cursor
// stands on the cell's empty text, after the reference and the definition
// the table conversion wrote for the cell. The list's style goes onto that
// definition in place and nothing is written; the items go in after the
// reference. False when the cursor stands elsewhere (the list then opens a
// paragraph of its own). Only the cell's own definition is changed: other
// paragraphs may name any other one.
bool TakeCellParagraph(ImportPass* pass, HtmlImportContext* context) {
  constexpr DWORD kEmptyTextLength = 8;  // signature, length, font id
  if (context->tableDepth <= 0) return false;
  RecordNode* text = context->queue.Cursor;
  if (text == nullptr || !IsTextSignature(text->Signature) || text->Length != kEmptyTextLength) return false;
  RecordNode* reference = text->Prev;
  if (reference == nullptr || reference->Signature != cdsig::kPabReference || reference->Data == nullptr ||
      reference->Length < sizeof(CDPABREFERENCE)) {
    return false;
  }
  RecordNode* definitionNode = reference->Prev;
  // The full length is required because the in-place change does not write fields past the
  // record's end; a shorter record would lose part of the list style.
  if (definitionNode == nullptr || definitionNode != context->cellDefinition || definitionNode->Data == nullptr ||
      definitionNode->Signature != cdsig::kPabDefinition || definitionNode->Length < kPabDefinitionFullLength) {
    return false;
  }
  ImportStyleParse& parse = *context->styleParse;
  const DWORD apply = parse.apply;
  // The flag is cleared for this one call and put back, since the parse block is shared with
  // whatever applies it next.
  parse.apply = 0;
  ApplyParsedInPlace(context, definitionNode);
  parse.apply = apply;
  // An id is used up here although no new definition is written, and the writer's book is raised
  // along with the pass.
  RaiseNextPabId(pass);
  if (pass->Writer != nullptr) ++pass->Writer->Book.LastPabId;
  context->firstItem = 1;
  // In an outermost list, entry 0 may already hold this same node, found by BaseDefinition.
  // ListEnd recognizes a list in its cell's paragraph by the two entries being equal.
  SetListEntry(context, context->listLevel, definitionNode);
  const CDPABDEFEXT* definition = DefinitionOf(definitionNode);
  CopyInto(pass, definition);
  std::memcpy(pass->ParagraphReference, reference->Data, sizeof(CDPABREFERENCE));
  context->queue.Cursor = reference;
  // Has to follow the copy of the reference record, which would overwrite it.
  pass->ParagraphReference->PABID = definition->PABID;
  return true;
}

// The paragraph after a list that took its cell's paragraph: the base
// definition found at the list's start is that paragraph's, which now
// carries the list style, so the text after the list gets a copy of it
// without the list style, written with the paragraph.
void ParagraphAfterCellList(ImportPass* pass, HtmlImportContext* context) {
  // Expects the base definition to be the pass's current one, as ListEnd has just made it. The
  // copy gets a new id, so the list's paragraphs, which name the old one, keep their bullets.
  StyleParse(pass, context, "-LIST_TYPE");
  const CDPABDEFEXT definition = NewDefinition(pass, context);
  WriteParagraph(pass, context);
  InstallDefinition(pass, context, definition);
  EmptyText(pass, context);
  context->queue.TextCount = 0;
}

} // namespace

// Opens a list: the list's word, spacing and indent are joined into one style text and parsed,
// then applied either to the cell's waiting paragraph or to a new definition written with its own
// paragraph. Both ways leave firstItem at 1, so that the first ListItem uses this paragraph, and
// store the definition under the list's level for later items to reuse.
void ListStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  // Only the outermost list looks for the base, and before the level is raised; nested lists must
  // leave it alone, since ListEnd returns to it.
  if (context->listLevel == 0) {
    context->listDefinitions[0] = BaseDefinition(context);
  }
  // The limit keeps the WORD from wrapping to 0, which would make a nested list look like an
  // outermost one.
  if (context->listLevel < 0xFFFF) ++context->listLevel;
  std::string style = " ";
  style += ListWordOf(context, node, context->listLevel);
  AppendSpacing(context, node, &style);
  AppendIndent(context, node, &style);
  context->conversionStatus = StyleParse(pass, context, style.c_str());
  context->conversionStatus = NOERROR;

  if (TakeCellParagraph(pass, context)) return;
  // The style's margins inside a table are the cell's already: the copy
  // loses the page's inch before the style, not after it.
  CDPABDEFEXT definition = CopyForCell(pass, context);
  ApplyParsed(context, &definition);
  WriteParagraph(pass, context);
  context->firstItem = 1;
  CopyInto(pass, &definition);
  WriteDefinition(pass, context, &definition);
  pass->ParagraphReference->PABID = definition.PABID;
  // Must be taken before the reference is written, while the last written record is still the
  // definition.
  SetListEntry(context, context->listLevel, context->queue.LastWritten);
  WriteReference(pass, context);
  context->queue.TextCount = 0;
  if (pass->Item != nullptr) pass->Item->Modified = 1;
}

// Gives each further item a paragraph, reusing a definition where one fits. In a list whose items
// run checked, unchecked, checked, unchecked, the second item needs a new definition, the third
// goes back to the level's own, and the fourth finds the second's again by the backward search,
// provided its margins agree.
void ListItem(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context->firstItem != 0) {
    context->firstItem = 0;
    return;
  }
  HtmlNode* parent = node->parent;
  const char* word = nullptr;
  if (Is(parent, "ul") || Is(parent, "ol")) {
    if (Is(parent, "ul")) word = CheckListWord(context, node, parent, context->editorMode != 0);
    if (word == nullptr) {
      Value value;
      ListValue(context, node, &value);
      // The item's own type goes before the list's, so a single item can differ from its
      // neighbours.
      if (!value.given()) ListValue(context, parent, &value);
      word = Is(parent, "ul") ? UnorderedWord(value.text(), context->listLevel) : OrderedWord(value.text());
    }
  }
  StyleParse(pass, context, word != nullptr ? word : "");

  CDPABDEFEXT* current = Current(pass);
  CDPABREFERENCE* reference = pass->ParagraphReference;
  bool chosen = false;
  RecordNode* cursor = context->queue.Cursor;
  const CDPABDEFEXT* atCursor = DefinitionOf(cursor);
  // The cursor already stands on the definition in force. When its reference follows as well, it
  // is taken without comparing the style.
  if (atCursor != nullptr && atCursor->PABID == reference->PABID) {
    CopyInto(pass, atCursor);
    if (cursor->Next != nullptr && cursor->Next->Signature == cdsig::kPabReference) {
      WriteParagraph(pass, context);
      chosen = true;
    }
  }
  const CDPABDEFEXT* levelDefinition = DefinitionOf(ListEntry(context, context->listLevel));
  if (!chosen && Matches(context, current)) {
    reference->PABID = current->PABID;
    chosen = true;
  }
  if (!chosen && levelDefinition != nullptr && levelDefinition->PABID != current->PABID &&
      Matches(context, levelDefinition)) {
    CopyInto(pass, levelDefinition);
    reference->PABID = levelDefinition->PABID;
    chosen = true;
  }
  if (!chosen && levelDefinition != nullptr) {
    const RecordNode* stop = ListEntry(context, context->listLevel);
    // The search ends at the level's own definition, so nothing from before the list is taken. The
    // margins must agree too, because a nested list in between may have the same bullet at a
    // deeper indent.
    for (RecordNode* n = context->queue.Cursor; n != nullptr && n != stop; n = n->Prev) {
      const CDPABDEFEXT* d = DefinitionOf(n);
      if (d == nullptr || !Matches(context, d) || d->LeftMargin != levelDefinition->LeftMargin ||
          d->LeftMarginOffset != levelDefinition->LeftMarginOffset ||
          d->FirstLineLeftMarginOffset != levelDefinition->FirstLineLeftMarginOffset) {
        continue;
      }
      CopyInto(pass, d);
      reference->PABID = d->PABID;
      chosen = true;
      break;
    }
  }
  if (!chosen) {
    // The level's entry is left as it is, so later items are still compared with the list's own
    // definition and not with this item's.
    const CDPABDEFEXT definition = NewDefinition(pass, context);
    CopyInto(pass, &definition);
    reference->PABID = definition.PABID;
    WriteDefinition(pass, context, &definition);
  }

  // Read again, since the writes above may have moved the cursor. If the definition and its
  // reference are already in place, the cursor only steps past them and a following text record,
  // and nothing is written twice.
  cursor = context->queue.Cursor;
  atCursor = DefinitionOf(cursor);
  if (atCursor != nullptr && atCursor->PABID == reference->PABID && cursor->Next != nullptr &&
      cursor->Next->Signature == cdsig::kPabReference) {
    RecordNode* at = cursor->Next;
    if (at->Next != nullptr && at->Next->Signature == cdsig::kText) at = at->Next;
    context->queue.Cursor = at;
    return;
  }
  // A paragraph record at the cursor has already ended the previous item; a second one would add
  // an empty line.
  if (CursorSignature(context) != cdsig::kParagraph) WriteParagraph(pass, context);
  WriteReference(pass, context);
  EmptyText(pass, context);
  context->queue.TextCount = 0;
  context->firstItem = 0;
}

void ListEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  static const char* const kListish[] = {"li", "ol", "ul", nullptr};
  static const char* const kLists[] = {"ol", "ul", nullptr};
  const WORD level = context->listLevel;
  // With firstItem still set, the opening paragraph has not been used by an item, so no closing
  // paragraph is made and only the level goes down.
  if (context->firstItem == 0) {
    int climb = 0;
    HtmlNode* stop = node;
    // Climbs through lists and items that end at the same place, counting the lists, to find what
    // really follows. An inner list that closes together with its outer one gives climb 2.
    while (stop != nullptr && IsAny(stop, kListish) && stop->next == nullptr) {
      if (IsAny(stop, kLists)) ++climb;
      stop = stop->parent;
    }
    const CDPABDEFEXT* base = DefinitionOf(context->listDefinitions[0]);
    if (level <= 1 && base != nullptr) {
      CopyInto(pass, base);
      pass->ParagraphReference->PABID = base->PABID;
      if (node->next != nullptr && !IsBlock(node->next)) {
        // Equal entries mean the list style went onto the base definition itself, so the plain
        // break, which would refer to it again, would give the following text a bullet.
        if (context->listDefinitions[0] == context->listDefinitions[1]) {
          ParagraphAfterCellList(pass, context);
        } else {
          ParagraphBreak(pass, context);
        }
      }
      context->firstItem = 0;
    } else if (stop != nullptr) {
      HtmlNode* next = stop->next;
      const bool prepare = Is(stop, "body") ||
                           (next != nullptr && (next->type == NodeText || next->tag == nullptr ||
                                                IsAny(next, kLists) || !IsBlock(next)));
      if (prepare) {
        std::string style;
        HtmlNode* enclosing = FindStartTagAncestor(node, "ol", "ul");
        char text[200];
        if (enclosing == nullptr) {
          std::snprintf(text, sizeof text,
                        "-LIST_TYPE LeftMargin='%f'  FirstLineLeftMargin='%f' LeftMarginOffset='%f'"
                        " FirstLeftMarginOffset='%f'",
                        1.0, 1.0, 1.0, 1.0);
          style = text;
        } else {
          const int depth = CountStartTagAncestors(enclosing, "ol", "ul");
          // Takes the lists that end together off the depth, except when that would go below zero.
          // Depth 2 with climb 2 gives k = 1 and an offset of 1.50 inches, the same step as in
          // AppendIndent.
          const int k = depth >= climb - 1 ? depth - climb + 1 : depth;
          // The enclosing list's own level: by the ending list's level the
          // rest of an outer list would take the inner list's bullet.
          style = EnclosingWord(context, enclosing, node, static_cast<WORD>(level > 1 ? level - 1 : 1));
          std::snprintf(text, sizeof text, " LeftMarginOffset='%f'", k * 0.25 + 1.25);
          style += text;
        }
        StyleParse(pass, context, style.c_str());
        CDPABDEFEXT definition = NewDefinition(pass, context);
        // The offset above includes the page's inch even in a table, so here it comes off after
        // the style is applied: 1.50 inches is 2160, less 1440 leaves 720.
        if (context->tableDepth > 0) TableAdjust(&definition);
        CopyInto(pass, &definition);
        // Before a div, a table or the end, no paragraph is written; the prepared definition just
        // stays the current one, from which the next is copied.
        if (next != nullptr && !Is(next, "div") && !Is(next, "table")) {
          WriteParagraph(pass, context);
          // The rest of an item shows no bullet of its own; a next item
          // that takes this paragraph keeps its list style.
          if (!Is(next, "li")) {
            definition.Flags &= kBlockFlagsKeep;
            definition.Flags2 &= kListEndFlags2Keep;
          }
          // Copied a second time because the flags may have changed since; the current definition
          // must equal the record written next.
          CopyInto(pass, &definition);
          WriteDefinition(pass, context, &definition);
          pass->ParagraphReference->PABID = definition.PABID;
          WriteReference(pass, context);
          EmptyText(pass, context);
          context->queue.TextCount = 0;
          // A following item takes the paragraph just written, as the first item of a list does.
          context->firstItem = Is(next, "li") ? 1 : 0;
        }
      }
    }
  }
  // Lowered on every path, and last, as the code above works with the ending list's level. The
  // test keeps an unmatched end from wrapping the WORD.
  if (context->listLevel > 0) --context->listLevel;
}

} // namespace walk
