// The records of one parse: the tree node, the attribute and the lexer
// state, with the operations that create, copy, search and free them, and
// the text buffer every node's text lives in.
//
// Node text is never copied into a node: a node holds the span
// [textStart, textEnd) of its lexer's text buffer, so a tree is read only
// while its lexer lives. The buffer holds single bytes of the platform
// character set for raw input and UTF-8 for every other input encoding, and
// always keeps a zero byte after its used part. All memory comes from the
// parser allocator.
#pragma once

#include <cstdint>

struct TagDefinition;
struct AttrDefinition;
struct StyleProperty;
struct CleanStyleRule;
struct HtmlInputStream;

enum HtmlNodeType : std::uint32_t {
  NodeRoot = 0,
  NodeDoctype = 1,                // text after the keyword, without ">"
  NodeComment = 2,                // after "<!--", up to and with the closing "--"
  NodeProcessingInstruction = 3,  // after "<?", without ">"
  NodeText = 4,
  NodeStartTag = 5,
  NodeEndTag = 6,
  NodeEmptyTag = 7,  // a start tag closed by "/>"
  NodeCdata = 8,     // between "<![CDATA[" and "]]>"
  NodeSection = 9,   // between "<![" and "]>"
  NodeAsp = 10,      // between "<%" and "%>"
  NodeJste = 11,     // between "<#" and "#>"
  NodePhp = 12,      // between "<?" and "?>", starting with "php"
};

struct HtmlAttribute;

struct HtmlNode {
  HtmlNode* parent;  // null for the root and a node not yet placed
  HtmlNode* prev;
  HtmlNode* next;
  HtmlNode* firstChild;
  HtmlNode* lastChild;
  StyleProperty* styleProperties;  // parsed style attribute; owned
  HtmlAttribute* attributes;       // newest first (last in the source first); owned
  char* element;                   // tag name of start, end and empty tags; owned
  std::uint32_t textStart;         // byte offsets into the lexer's text buffer
  std::uint32_t textEnd;
  std::uint32_t type;        // HtmlNodeType
  std::int32_t closed;       // 1: closed by an explicit end tag
  std::uint32_t implicit;    // 1: inferred, not in the source
  std::uint32_t lineBreak;   // 1: a line break followed it in the source
  const TagDefinition* previousTag;  // tag before the parser replaced it
  const TagDefinition* tag;          // null for unknown elements and non-elements
  void* outputBookmark;              // the HTML import's own; never touched here
};

struct HtmlAttribute {
  HtmlAttribute* next;
  const AttrDefinition* definition;  // null for a name not in the dictionary
  HtmlNode* aspSection;              // a server section written inside the tag,
  HtmlNode* phpSection;              // owned by the lexer, never by the attribute
  std::int32_t delimiter;            // 34 or 39; 0 in a fresh record
  char* name;                        // lower case unless the input is XML; owned
  char* value;                       // null when the attribute has no value; owned
};

// One open inline element remembered by the inline-element stack.
struct InlineStackEntry {
  void* link;  // not used
  const TagDefinition* tag;
  char* element;             // owned copy
  HtmlAttribute* attributes;  // owned deep copy
};

// Version bits of `versions` and of the tag and attribute rows.
constexpr std::uint32_t kVersionHtml20 = 0x1;
constexpr std::uint32_t kVersionHtml32 = 0x2;
constexpr std::uint32_t kVersionHtml40Strict = 0x4;
constexpr std::uint32_t kVersionHtml40Loose = 0x8;
constexpr std::uint32_t kVersionFrameset = 0x10;
constexpr std::uint32_t kVersionXml = 0x20;
constexpr std::uint32_t kVersionProprietary = 0x1C0;
constexpr std::uint32_t kVersionAll = 479;  // every standard and proprietary set

struct HtmlLexer {
  HtmlInputStream* input;  // not owned
  void* errorFile;         // reports only count: always null
  std::uint32_t accessFlags;
  std::uint32_t layoutFlags;
  std::uint32_t charFlags;
  std::uint32_t formFlags;
  std::uint32_t warningCount;
  std::uint32_t errorCount;  // at most 7
  std::uint32_t line;        // position of the current token, from 1
  std::uint32_t column;
  std::int32_t afterWhiteSpace;
  std::int32_t tokenPushed;
  std::int32_t spacePending;
  std::int32_t blocksExcluded;
  std::uint32_t movedOutOfTable;
  std::uint32_t xmlnsSeen;
  std::uint32_t versions;        // versions the document still conforms to
  std::int32_t doctypeVersion;   // 1, 2, 4, 8, 16 or 0
  std::uint32_t badDoctype;
  std::uint32_t textStart;  // the current token's span
  std::uint32_t textEnd;
  std::uint32_t state;  // token reader state
  HtmlNode* token;      // the last token made
  unsigned char* textBuffer;
  std::uint32_t textCapacity;
  std::uint32_t textLength;  // a zero byte always follows
  HtmlNode* deferredInline;
  InlineStackEntry* insertPoint;
  InlineStackEntry* inlineStack;
  std::uint32_t inlineCapacity;
  std::uint32_t inlineCount;
  std::uint32_t inlineBase;
  CleanStyleRule* styleRules;
  // Kept with the lexer so the tree's text can be printed after the stream
  // is gone: 0 raw (one byte per character), else UTF-8 in the buffer.
  std::int32_t inputEncoding;
  // Server sections written inside tags, chained through `next`; attributes
  // and their copies refer to them, the lexer frees them.
  HtmlNode* serverSections;
  // Set when an allocation failed during this parse: every reader stops.
  std::int32_t outOfMemory;
  std::uint32_t failuresAtStart;  // ParserAllocationFailures() at creation
  // Hyphen pairs met inside the comment being read (one report at its end).
  std::uint32_t commentBadPairs;
  // 1: a no-break space is text like any other character ("&nbsp;" too):
  // never trimmed at an element's end, so a paragraph that holds only one
  // stays. Set from the parse target for this parse only.
  std::int32_t keepNoBreakSpaces;
};

HtmlNode* CreateTreeNode();  // type NodeText, everything else cleared
HtmlAttribute* CreateAttrRecord();
// An implicit start tag named `name` over the lexer's current token span.
HtmlNode* MakeImpliedStartTag(HtmlLexer* lexer, const char* name);
// A copy of an element for continuing it in a new block: parent, type,
// flags, tag, name and attributes; an empty span at the buffer's end.
HtmlNode* CloneInlineNode(HtmlLexer* lexer, const HtmlNode* node);
// A copy of an attribute list in the same order, names and values copied,
// definitions looked up again; server sections are shared.
HtmlAttribute* DuplicateAttributes(const HtmlAttribute* list);
// Null when no memory.
HtmlLexer* CreateLexer(HtmlInputStream* input);

// Frees node and every sibling after it, with their attributes, names,
// children and style lists. Bookmarks and server sections are left alone.
void ReleaseNodeList(HtmlNode* node);
void ReleaseAttribute(HtmlAttribute* attribute);
void RemoveNodeAttribute(HtmlNode* node, HtmlAttribute* attribute);
// Frees a pushed-back token, the text buffer, the inline stack, the server
// sections, the generated style rules and the lexer; not the input or tree.
void DestroyLexer(HtmlLexer* lexer);

HtmlNode* FindDoctypeNode(HtmlNode* root);
HtmlNode* FindHtmlElement(HtmlNode* root);
HtmlNode* FindHeadElement(HtmlNode* root);

// Stores one character in the buffer's form and returns the new length.
// A failed growth stores nothing and marks the lexer out of memory.
std::uint32_t AppendCharToBufferGrowing(HtmlLexer* lexer, std::uint32_t c);
// The same; ASCII with room left is stored here (every character of the
// input passes through, hence inline).
inline std::uint32_t AppendCharToBuffer(HtmlLexer* lexer, std::uint32_t c) {
  if (c < 0x80 && lexer->outOfMemory == 0 && lexer->textLength + 1 < lexer->textCapacity) {
    lexer->textBuffer[lexer->textLength++] = static_cast<unsigned char>(c);
    lexer->textBuffer[lexer->textLength] = 0;
    return lexer->textLength;
  }
  return AppendCharToBufferGrowing(lexer, c);
}
// Stores a zero-terminated text that is in the buffer's form (UTF-8, or
// bytes of the platform character set for raw input) byte for byte.
void AppendTextToBuffer(HtmlLexer* lexer, const char* text);
// Largest capacity the text buffer grows to; past it the lexer is out of
// memory (the 32-bit capacity never wraps).
constexpr std::uint32_t kMaxTextCapacity = 0x80000000u;
