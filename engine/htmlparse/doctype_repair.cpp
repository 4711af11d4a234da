// Doctype repair after a parse, and the version name the end-of-parse
// report prints. New doctype text is appended to the lexer's text buffer
// and becomes the doctype node's span.
#include "htmlparse/doctype_repair.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parse_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_ops.h"

using namespace parse_detail;

namespace {

// Makes the doctype and the html element's xmlns agree with what the parse found, and names the
// resulting version. The repairs must follow the parse, since they rely on lexer->versions, a mask
// with one bit per version, being narrowed by then; doctypeVersion holds the bit the source named,
// or 0. RepairHtmlDoctype leaves a matching doctype alone, while RepairXhtmlDoctype replaces its
// text regardless. Failed allocations are recorded in lexer->outOfMemory.
constexpr int kBadDoctype = 30;
constexpr int kXmlnsDiffers = 28;
constexpr int kDoctypeNotKept = 23;

constexpr const char* kXhtmlStrictPublic = "-//W3C//DTD XHTML 1.0 Strict//EN";
constexpr const char* kXhtmlStrictSystem = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd";
constexpr const char* kXhtmlLoosePublic = "-//W3C//DTD XHTML 1.0 Transitional//EN";
constexpr const char* kXhtmlLooseSystem = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd";

const HtmlVersionRow* RowOf(std::uint32_t code) {
  const HtmlVersionRow* rows = HtmlVersionTable();
  // The first row with the code wins: 4 belongs to both HTML 4.01 and HTML 4.0 and yields HTML
  // 4.01. Code 0 has no row and gives null.
  for (int i = 0; i < kHtmlVersionRowCount; ++i)
    if (rows[i].code == code) return &rows[i];
  return nullptr;
}

// Sets the html element's xmlns to `value`, reporting a different value it
// replaces.
void FixNamespace(HtmlLexer* lexer, HtmlNode* root, const char* value) {
  HtmlNode* html = FindHtmlElement(root);
  if (html == nullptr) return;
  HtmlAttribute* xmlns = FindNodeAttribute(html, "xmlns");
  if (xmlns == nullptr) {
    if (AddNodeAttribute(html, "xmlns", value) == nullptr) lexer->outOfMemory = 1;
    return;
  }
  if (xmlns->value != nullptr && ParserStrCmp(xmlns->value, value) == 0) return;
  Warn(lexer, html, nullptr, kXmlnsDiffers);
  // The copy is made before the old value is freed, so a failure leaves the attribute as it was.
  char* copy = ParserStrDup(value);
  if (copy == nullptr) {
    lexer->outOfMemory = 1;
    return;
  }
  ParserFree(xmlns->value);
  xmlns->value = copy;
}

// The doctype node, made as the root's first child when there is none.
HtmlNode* DoctypeNode(HtmlLexer* lexer, HtmlNode* root) {
  HtmlNode* doctype = FindDoctypeNode(root);
  if (doctype != nullptr) return doctype;
  doctype = CreateTreeNode();
  if (doctype == nullptr) {
    lexer->outOfMemory = 1;
    return nullptr;
  }
  doctype->type = NodeDoctype;
  doctype->implicit = 1;  // inferred: the source had none
  doctype->parent = root;
  // Linked in by hand at the front, ahead of the html element. In an empty root the node becomes
  // the last child too.
  doctype->next = root->firstChild;
  if (root->firstChild != nullptr) root->firstChild->prev = doctype;
  else root->lastChild = doctype;
  root->firstChild = doctype;
  return doctype;
}

// Appends the pieces to the text buffer and gives the doctype that span.
void SetDoctypeText(HtmlLexer* lexer, HtmlNode* doctype, std::initializer_list<const char*> pieces) {
  // The span is kept as offsets, taken before the first piece is appended. If an append fails, the
  // doctype keeps its former span.
  std::uint32_t start = lexer->textLength;
  for (const char* piece : pieces) AppendTextToBuffer(lexer, piece);
  if (lexer->outOfMemory) return;
  doctype->textStart = start;
  doctype->textEnd = lexer->textLength;
}

}  // namespace

void RepairHtmlDoctype(HtmlLexer* lexer, HtmlNode* root) {
  if (lexer->badDoctype) Warn(lexer, nullptr, nullptr, kBadDoctype);
  HtmlNode* doctype = FindDoctypeNode(root);
  if (doctype != nullptr) {
    // A doctype that names no known version is left as it stands, since there is nothing to
    // compare.
    if (lexer->doctypeVersion == 0) return;
    // Each version is one bit: a doctype of 8 fits versions 12 (4 and 8) and is kept, but with
    // versions 4 it is replaced.
    if (lexer->versions & static_cast<std::uint32_t>(lexer->doctypeVersion)) return;
  }
  std::uint32_t version = LowestHtmlVersion(lexer);
  if (version == 0) return;
  if (ParserOption(OptInputXml) || lexer->xmlnsSeen) {
    if (doctype != nullptr) RemoveAndFreeNode(doctype);
    // An XML document's html element belongs to the XHTML namespace
    // whatever version it keeps.
    if (RowOf(version) != nullptr) FixNamespace(lexer, root, kXhtmlNamespace);
    return;
  }
  doctype = DoctypeNode(lexer, root);
  if (doctype == nullptr) return;
  // HTML 2.0 has a different owner in its public identifier, so the pattern below doesn't fit it.
  if (version == kVersionHtml20) {
    SetDoctypeText(lexer, doctype, {"html PUBLIC ", "\"-//IETF//DTD HTML 2.0//EN\""});
    return;
  }
  const HtmlVersionRow* row = RowOf(version);
  const char* name = row != nullptr ? row->htmlName : "HTML 4.01";
  // Version 8 gives the name HTML 4.01 Transitional between the owner and the language.
  SetDoctypeText(lexer, doctype, {"html PUBLIC ", "\"-//W3C//DTD ", name, "//EN\""});
}

void RepairXhtmlDoctype(HtmlLexer* lexer, HtmlNode* root) {
  // One tag or attribute outside strict clears this bit during the parse, and the document becomes
  // transitional.
  bool strict = (lexer->versions & kVersionHtml40Strict) != 0;
  const char* publicId = strict ? kXhtmlStrictPublic : kXhtmlLoosePublic;
  const char* systemId = strict ? kXhtmlStrictSystem : kXhtmlLooseSystem;
  FixNamespace(lexer, root, kXhtmlNamespace);
  HtmlNode* doctype = DoctypeNode(lexer, root);
  if (doctype == nullptr) return;
  // The strict system identifier has 49 characters, so it is indented when the wrap width is 56 or
  // more; otherwise it starts at the line's beginning.
  bool indent = static_cast<std::int64_t>(ParserStrLen(systemId)) + 6 < ParserOption(OptWrap);
  SetDoctypeText(lexer, doctype,
                 {"html PUBLIC \"", publicId, "\"", indent ? "\n    \"" : "\n\"", systemId, "\""});
}

const char* DoctypeVersionName(HtmlLexer* lexer) {
  std::int32_t named = lexer->doctypeVersion;
  std::uint32_t version;
  // Only a code with a single known version bit can be looked up as a row.
  bool standard = named == 1 || named == 2 || named == 4 || named == 8 || named == 16;
  if (standard && (lexer->versions & static_cast<std::uint32_t>(named)) != 0) {
    version = static_cast<std::uint32_t>(named);
  } else {
    // A named version that the content ruled out is reported, and the lowest one still allowed is
    // used. No named version, 0, gives no warning.
    if (named != 0) Warn(lexer, nullptr, nullptr, kDoctypeNotKept);
    version = LowestHtmlVersion(lexer);
  }
  const HtmlVersionRow* row = RowOf(version);
  if (row == nullptr) return nullptr;
  return lexer->xmlnsSeen ? row->xhtmlName : row->htmlName;
}
