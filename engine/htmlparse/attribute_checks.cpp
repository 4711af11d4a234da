// Checks of the attributes of start tags. Each check reports through the
// counters, narrows the lexer's versions, and repairs a few values.
#include "htmlparse/attribute_checks.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"

#include <initializer_list>
#include <string>
#include <unordered_set>

namespace {

// Report kinds of NoteAttributeProblem used here.
constexpr int kUnknownAttribute = 1;
constexpr int kMissingAttribute = 2;
constexpr int kNoValue = 3;
constexpr int kBadValue = 4;
constexpr int kProprietaryValue = 6;
constexpr int kRepeatedAttribute = 7;
constexpr int kServerSideMap = 8;
constexpr int kXmlAttribute = 9;
constexpr int kIdNameDiffer = 11;

bool IsSection(const HtmlAttribute* a) { return a->aspSection != nullptr || a->phpSection != nullptr; }

// An attribute without a value matches no text, so callers can compare without testing for null
// first. Case is ignored.
bool ValueIs(const HtmlAttribute* a, const char* text) {
  return a->value != nullptr && ParserStrCaseCmp(a->value, text) == 0;
}

bool ValueIsOneOf(const HtmlAttribute* a, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (ValueIs(a, t)) return true;
  return false;
}

// An element with no dictionary row has no model bits, so the answer for it is false.
bool HasTagModel(const HtmlNode* node, std::uint32_t bit) {
  return node->tag != nullptr && (node->tag->model & bit) != 0;
}

// Rows are compared by address: the node's tag has to point at the very row that KnownTagDef
// returns.
bool TagIs(const HtmlNode* node, KnownTag known) { return node->tag != nullptr && node->tag == KnownTagDef(known); }

// Ignores case, unlike FindNodeAttribute, so an attribute written ALIGN is found under "align"
// too.
HtmlAttribute* FindNodeAttributeNoCase(const HtmlNode* node, const char* name) {
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next)
    if (a->name != nullptr && ParserStrCaseCmp(a->name, name) == 0) return a;
  return nullptr;
}

void CheckEveryAttribute(HtmlLexer* lexer, HtmlNode* node) {
  CheckNodeAttributes(lexer, node);
}

void CheckLink(HtmlLexer* lexer, HtmlNode* node) {
  HtmlAttribute* rel = FindNodeAttribute(node, "rel");
  // Leaves early for links that are not style sheets and for those that already carry a type,
  // whatever its value.
  if (rel == nullptr || !ValueIs(rel, "stylesheet") || FindNodeAttribute(node, "type") != nullptr) return;
  NoteAttributeProblem(lexer, node, "type", kMissingAttribute);
  AddNodeAttribute(node, "type", "text/css");
}

void CheckStyle(HtmlLexer* lexer, HtmlNode* node) {
  if (FindNodeAttribute(node, "type") != nullptr) return;
  NoteAttributeProblem(lexer, node, "type", kMissingAttribute);
  AddNodeAttribute(node, "type", "text/css");
}

void CheckScript(HtmlLexer*, HtmlNode* node) {
  if (FindNodeAttribute(node, "type") != nullptr) return;
  HtmlAttribute* language = FindNodeAttribute(node, "language");
  // With no language at all the script counts as JavaScript. The comparisons cover the first 10
  // and 7 characters, so "JavaScript1.2" passes while "vbscript" does not; a language attribute
  // without a value fails, and no type is added.
  bool javascript = language == nullptr ||
                    (language->value != nullptr && (ParserStrNCaseCmp(language->value, "javascript", 10) == 0 ||
                                                    ParserStrNCaseCmp(language->value, "jscript", 7) == 0));
  if (javascript) AddNodeAttribute(node, "type", "text/javascript");
}

void CheckTable(HtmlLexer* lexer, HtmlNode* node) {
  CheckEveryAttribute(lexer, node);
  if (FindNodeAttribute(node, "summary") == nullptr && lexer->doctypeVersion != 1 && lexer->doctypeVersion != 2) {
    // The bits are set with OR, so findings from earlier elements stay. This check uses 0x4,
    // CheckArea 0x2 and CheckImg 0x1.
    lexer->accessFlags |= 0x4;
    NoteAttributeProblem(lexer, node, "summary", kMissingAttribute);
  }
  HtmlAttribute* border = FindNodeAttribute(node, "border");
  // XML allows no attribute without a value, so a bare border becomes border="1" there and stays
  // bare in other output. The old value is null, so there is nothing to free before the
  // assignment.
  if (ParserOption(OptOutputXml) && border != nullptr && border->value == nullptr)
    border->value = ParserStrDup("1");
}

void CheckArea(HtmlLexer* lexer, HtmlNode* node) {
  CheckEveryAttribute(lexer, node);
  if (FindNodeAttribute(node, "alt") == nullptr) {
    lexer->accessFlags |= 0x2;
    NoteAttributeProblem(lexer, node, "alt", kMissingAttribute);
  }
  if (FindNodeAttribute(node, "href") == nullptr) NoteAttributeProblem(lexer, node, "href", kMissingAttribute);
}

// The versions are narrowed with AND, which can only clear bits: 0x18 leaves bits 3 and 4, 0x1E
// leaves bits 1 to 4. What one element clears, a later AND cannot bring back.
void CheckCaption(HtmlLexer* lexer, HtmlNode* node) {
  HtmlAttribute* align = FindNodeAttributeNoCase(node, "align");
  if (align == nullptr) return;
  if (ValueIsOneOf(align, {"left", "right"})) {
    lexer->versions &= 0x18;
  } else if (ValueIsOneOf(align, {"top", "bottom"})) {
    lexer->versions &= 0x1E;
  } else {
    NoteAttributeProblem(lexer, node, align->value, kBadValue);
  }
}

// The presence of either attribute is enough; its value is not looked at.
void CheckCell(HtmlLexer* lexer, HtmlNode* node) {
  if (FindNodeAttribute(node, "width") != nullptr || FindNodeAttribute(node, "height") != nullptr)
    lexer->versions &= ~kVersionHtml40Strict;
}

void CheckImg(HtmlLexer* lexer, HtmlNode* node) {
  CheckEveryAttribute(lexer, node);
  if (FindNodeAttribute(node, "width") != nullptr || FindNodeAttribute(node, "height") != nullptr)
    lexer->versions &= ~kVersionHtml20;
  if (FindNodeAttribute(node, "alt") == nullptr) {
    lexer->accessFlags |= 0x1;
    NoteAttributeProblem(lexer, node, "alt", kMissingAttribute);
    // The problem is noted before the default text is added, so it is counted even when the option
    // supplies an alt. Without the option the image stays without one.
    if (ParserOptionText(OptAltText) != nullptr) AddNodeAttribute(node, "alt", ParserOptionText(OptAltText));
  }
  // A datafld attribute stands in for src, so the report needs both to be missing.
  if (FindNodeAttribute(node, "src") == nullptr && FindNodeAttribute(node, "datafld") == nullptr)
    NoteAttributeProblem(lexer, node, "src", kMissingAttribute);
  // A server-side map is reported just when no usemap offers a client-side one beside it.
  if (FindNodeAttribute(node, "ismap") != nullptr && FindNodeAttribute(node, "usemap") == nullptr)
    NoteAttributeProblem(lexer, node, "ismap", kServerSideMap);
}

void CheckHr(HtmlLexer* lexer, HtmlNode* node) {
  if (FindNodeAttribute(node, "src") != nullptr) NoteAttributeProblem(lexer, node, "src", kProprietaryValue);
}

}  // namespace

// The match is case-sensitive and a null node or name finds nothing. The result points into the
// node's own list, so it is of no use once that attribute is removed.
HtmlAttribute* FindNodeAttribute(const HtmlNode* node, const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next)
    if (a->name != nullptr && ParserStrCmp(a->name, name) == 0) return a;
  return nullptr;
}

// Does not look for an attribute that already has this name; the element checks in front of it
// test with FindNodeAttribute first, to avoid adding a second one.
HtmlAttribute* AddNodeAttribute(HtmlNode* node, const char* name, const char* value) {
  HtmlAttribute* attribute = CreateAttrRecord();
  if (attribute == nullptr) return nullptr;
  attribute->delimiter = '"';
  attribute->name = ParserStrDup(name);
  attribute->value = ParserStrDup(value);
  // The lookup is handed the attribute itself, so the name has to be set before it runs.
  attribute->definition = FindAttrDefinition(attribute);
  // Walking the address of the link rather than the record lets an empty list take the same path:
  // the new attribute then lands in node->attributes.
  HtmlAttribute** tail = &node->attributes;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = attribute;
  return attribute;
}

void CheckRepeatedAttributes(HtmlLexer* lexer, HtmlNode* node) {
  // One pass over a set of lower-cased names: every attribute after the
  // first of its name stands for one report, as many as the pairwise test
  // of each attribute against the later ones gives.
  if (node->attributes == nullptr || node->attributes->next == nullptr) return;
  std::unordered_set<std::string> seen;
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    // Server sections and nameless records have no name to compare, so they never enter the set.
    if (IsSection(a) || a->name == nullptr) continue;
    std::string lower(a->name);
    // The cast to unsigned char keeps bytes above 127 from reaching CharToLower as negative
    // numbers.
    for (char& c : lower) c = static_cast<char>(CharToLower(static_cast<unsigned char>(c)));
    // The insertion fails when the name is already in the set. For id, ID, id the first goes in
    // and the other two fail, which gives two reports.
    if (!seen.insert(std::move(lower)).second) NoteAttributeProblem(lexer, node, a->name, kRepeatedAttribute);
  }
}

// Narrows the versions from the attribute's definition, then hands the value to the checker that
// the definition names. An attribute without a definition ends early, since it has neither.
void CheckAttributeDefinition(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute) {
  const AttrDefinition* d = attribute->definition;
  if (d == nullptr) {
    bool proprietaryTag = node->tag != nullptr && (node->tag->versions & kVersionProprietary) != 0;
    // An unknown name is reported just for a known, non-proprietary tag in HTML input; in XML
    // input, on unknown tags and for ASP sections, names outside the dictionary are expected.
    if (!ParserOption(OptInputXml) && node->tag != nullptr && attribute->aspSection == nullptr && !proprietaryTag)
      NoteAttributeProblem(lexer, node, attribute->name, kUnknownAttribute);
    return;
  }
  // A title on an a or link element narrows by its own mask, 0x1F, instead of by the versions of
  // the title definition.
  if (d == KnownAttrDef(AttrTitle) && (TagIs(node, TagA) || TagIs(node, TagLink))) {
    lexer->versions &= 0x1F;
  } else if ((d->versions & kVersionXml) == 0) {
    lexer->versions &= d->versions;
  } else if (!ParserOption(OptInputXml) && !ParserOption(OptOutputXml)) {
    // XML attributes leave the versions alone and are a problem only when neither the input nor
    // the output is XML.
    NoteAttributeProblem(lexer, node, attribute->name, kXmlAttribute);
  }
  switch (d->checker) {
    case ValueChecker::Url: CheckUrlValue(lexer, node, attribute); break;
    case ValueChecker::Align: CheckAlignValue(lexer, node, attribute); break;
    case ValueChecker::Valign: CheckValignValue(lexer, node, attribute); break;
    case ValueChecker::Marker:
    case ValueChecker::None: break;
  }
}

// The repeated-name test needs the whole list, so it runs once before the loop;
// CheckAttributeDefinition then sees one attribute at a time.
void CheckNodeAttributes(HtmlLexer* lexer, HtmlNode* node) {
  CheckRepeatedAttributes(lexer, node);
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) CheckAttributeDefinition(lexer, node, a);
}

void CheckUrlValue(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute) {
  if (attribute->value == nullptr) {
    NoteAttributeProblem(lexer, node, attribute->name, kNoValue);
    return;
  }
  if (!ParserOption(OptFixBackslash)) return;
  // The replacement is one character for one, so the value is changed in place and keeps its
  // length: "img\a.gif" becomes "img/a.gif".
  for (char* p = attribute->value; *p != '\0'; ++p)
    if (*p == '\\') *p = '/';
}

void CheckValignValue(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute) {
  if (attribute->value == nullptr) {
    NoteAttributeProblem(lexer, node, attribute->name, kNoValue);
    return;
  }
  if (ValueIsOneOf(attribute, {"top", "middle", "bottom", "baseline"})) return;
  if (ValueIsOneOf(attribute, {"left", "right"})) {
    // These two values place an image, and image elements reach this function through
    // CheckAlignValue as well. On other elements they are bad values.
    if (!HasTagModel(node, kModelImage)) NoteAttributeProblem(lexer, node, attribute->value, kBadValue);
    return;
  }
  if (ValueIsOneOf(attribute, {"texttop", "absmiddle", "absbottom", "textbottom"})) {
    // Leaves no version but the proprietary bits, and even those only if they were still set.
    lexer->versions &= kVersionProprietary;
    NoteAttributeProblem(lexer, node, attribute->value, kProprietaryValue);
    return;
  }
  NoteAttributeProblem(lexer, node, attribute->value, kBadValue);
}

void CheckAlignValue(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute) {
  if (attribute->value == nullptr) {
    NoteAttributeProblem(lexer, node, attribute->name, kNoValue);
    return;
  }
  // On images align takes the vertical words too, so the valign table decides, with its exception
  // for left and right.
  if (HasTagModel(node, kModelImage)) {
    CheckValignValue(lexer, node, attribute);
    return;
  }
  if (!ValueIsOneOf(attribute, {"left", "center", "right", "justify"}))
    NoteAttributeProblem(lexer, node, attribute->value, kBadValue);
}

void RunElementChecker(HtmlLexer* lexer, HtmlNode* node, ElementChecker checker) {
  // Returning before the repeated-name test means that an element with no checker gets no test at
  // all from here.
  if (checker == ElementChecker::None) return;
  CheckRepeatedAttributes(lexer, node);
  switch (checker) {
    case ElementChecker::None: break;
    case ElementChecker::Html:
      CheckEveryAttribute(lexer, node);
      if (FindNodeAttribute(node, "xmlns") != nullptr) lexer->xmlnsSeen = 1;
      break;
    case ElementChecker::Link: CheckLink(lexer, node); break;
    case ElementChecker::Style: CheckStyle(lexer, node); break;
    case ElementChecker::Script: CheckScript(lexer, node); break;
    case ElementChecker::Table: CheckTable(lexer, node); break;
    case ElementChecker::Area: CheckArea(lexer, node); break;
    case ElementChecker::Caption: CheckCaption(lexer, node); break;
    case ElementChecker::Cell: CheckCell(lexer, node); break;
    case ElementChecker::Anchor: ReconcileIdAndName(lexer, node); break;
    case ElementChecker::Img: CheckImg(lexer, node); break;
    case ElementChecker::Hr: CheckHr(lexer, node); break;
  }
}

// An element with attributes but neither language nor type gives 0, so a script that carries just
// src does not count. The value needs to contain the word somewhere, so "text/javascript" matches.
int HasJavaScriptType(const HtmlNode* element) {
  if (element->attributes == nullptr) return 1;
  for (const HtmlAttribute* a = element->attributes; a != nullptr; a = a->next) {
    if (a->name == nullptr) continue;
    bool named = ParserStrCaseCmp(a->name, "language") == 0 || ParserStrCaseCmp(a->name, "type") == 0;
    if (named && ParserStrContainsNoCase(a->value, "javascript")) return 1;
  }
  return 0;
}

void ReconcileIdAndName(HtmlLexer* lexer, HtmlNode* node) {
  HtmlAttribute* name = FindNodeAttribute(node, "name");
  if (name == nullptr) return;
  HtmlAttribute* id = FindNodeAttribute(node, "id");
  if (id == nullptr) {
    // The id is added for XML output alone; in other output a name without an id is left as it is
    // and not reported.
    if (ParserOption(OptOutputXml)) AddNodeAttribute(node, "id", name->value);
    return;
  }
  // A missing value is compared as empty text, so a bare name and an empty id count as equal.
  const char* a = id->value != nullptr ? id->value : "";
  const char* b = name->value != nullptr ? name->value : "";
  // The comparison is case-sensitive: id "Top" and name "top" are reported as different.
  if (ParserStrCmp(a, b) != 0) NoteAttributeProblem(lexer, node, "name", kIdNameDiffer);
}
