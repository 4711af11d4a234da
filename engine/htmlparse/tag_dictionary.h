// The tag and attribute dictionaries: the element and attribute rows the
// parser knows HTML by, with the hash lookups the lexer, parser, clean-up
// and printer make, and the well-known definitions kept for identity tests.
//
// The definitions are built once per process in static storage (a later
// row of a name already present replaces its versions, parser and checker
// and ORs its content model in) and never freed; the hash chains only index
// them. Definitions are told apart by identity. A row names its content
// parser and attribute checker by kind, so the dictionaries sit below the
// parsers that interpret them.
#pragma once

#include <cstdint>

struct HtmlNode;
struct HtmlLexer;
struct HtmlAttribute;

// Content-model bits of a tag definition.
constexpr std::uint32_t kModelEmpty = 0x1;
constexpr std::uint32_t kModelHtml = 0x2;
constexpr std::uint32_t kModelHead = 0x4;
constexpr std::uint32_t kModelBlock = 0x8;
constexpr std::uint32_t kModelInline = 0x10;
constexpr std::uint32_t kModelList = 0x20;
constexpr std::uint32_t kModelDefList = 0x40;
constexpr std::uint32_t kModelTable = 0x80;
constexpr std::uint32_t kModelRowGroup = 0x100;
constexpr std::uint32_t kModelRow = 0x200;
constexpr std::uint32_t kModelField = 0x400;
constexpr std::uint32_t kModelObject = 0x800;
constexpr std::uint32_t kModelParam = 0x1000;
constexpr std::uint32_t kModelFrames = 0x2000;
constexpr std::uint32_t kModelHeading = 0x4000;
constexpr std::uint32_t kModelOptionalEnd = 0x8000;
constexpr std::uint32_t kModelImage = 0x10000;
constexpr std::uint32_t kModelMixed = 0x20000;
constexpr std::uint32_t kModelNoIndent = 0x40000;
constexpr std::uint32_t kModelObsolete = 0x80000;
constexpr std::uint32_t kModelNew = 0x100000;
constexpr std::uint32_t kModelOmitStart = 0x200000;
constexpr std::uint32_t kModelParagraphLike = 0x400000;
constexpr std::uint32_t kModelOfficeImage = 0x800000;

// The content parser a tag row names (each fills an element of that model).
enum class ContentParser : std::uint8_t {
  None,
  Html,
  Head,
  Title,
  ScriptStyle,
  Body,
  Frameset,
  Inline,
  List,
  DefList,
  Pre,
  Block,
  Table,
  ColGroup,
  RowGroup,
  Row,
  Select,
  FieldText,
  OptGroup,
  NoFrames,
};

// The attribute checker a tag row names.
enum class ElementChecker : std::uint8_t {
  None,
  Html,
  Link,
  Style,
  Script,
  Table,
  Area,
  Caption,
  Cell,
  Anchor,
  Img,
  Hr,
};

// The value checker an attribute row names; Marker checks nothing and only
// marks the attribute for the printer and the value reader.
enum class ValueChecker : std::uint8_t { None, Url, Align, Valign, Marker };

struct TagDefinition {
  const char* name;  // lower case; null for the generic XML definition
  std::uint32_t versions;
  std::uint32_t model;
  ContentParser parser;
  ElementChecker checker;
  const TagDefinition* next;  // hash chain
};

// One row of the element table; rows of one name merge into a definition.
struct TagRow {
  const char* name;
  std::uint32_t versions;
  std::uint32_t model;
  ContentParser parser;
  ElementChecker checker;
};

struct AttrDefinition {
  const char* name;
  std::uint32_t versions;
  ValueChecker checker;
  const AttrDefinition* next;  // hash chain
};

constexpr int kTagRowCount = 117;
constexpr int kTagBucketCount = 397;
constexpr int kAttributeRowCount = 150;
constexpr int kAttributeBucketCount = 398;

// Tags the parser, passes and conversion test by identity.
enum KnownTag : int {
  TagHtml,
  TagHead,
  TagBody,
  TagFrameset,
  TagFrame,
  TagNoframes,
  TagMeta,
  TagTitle,
  TagBase,
  TagHr,
  TagPre,
  TagListing,
  TagH1,
  TagH2,
  TagH3,
  TagH4,
  TagH5,
  TagH6,
  TagP,
  TagUl,
  TagOl,
  TagDir,
  TagLi,
  TagDl,
  TagDt,
  TagDd,
  TagTd,
  TagTh,
  TagTr,
  TagCol,
  TagBr,
  TagA,
  TagLink,
  TagButton,
  TagB,
  TagI,
  TagStrong,
  TagEm,
  TagVar,
  TagDfn,
  TagBig,
  TagSmall,
  TagParam,
  TagOption,
  TagOptgroup,
  TagImg,
  TagMap,
  TagArea,
  TagInput,
  TagNobr,
  TagWbr,
  TagFont,
  TagTt,
  TagSamp,
  TagCode,
  TagKbd,
  TagSpacer,
  TagLayer,
  TagCenter,
  TagStyle,
  TagScript,
  TagNoscript,
  TagTable,
  TagCaption,
  TagForm,
  TagTextarea,
  TagBlockquote,
  TagApplet,
  TagObject,
  TagDiv,
  TagSpan,
  TagTbody,
  TagThead,
  TagTfoot,
  TagColgroup,
  TagVImagedata,
  TagWWrap,
  kKnownTagCount
};
inline constexpr const char* kKnownTagNames[] = {"html", "head", "body", "frameset", "frame", "noframes", "meta", "title", "base", "hr", "pre", "listing", "h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "dir", "li", "dl", "dt", "dd", "td", "th", "tr", "col", "br", "a", "link", "button", "b", "i", "strong", "em", "var", "dfn", "big", "small", "param", "option", "optgroup", "img", "map", "area", "input", "nobr", "wbr", "font", "tt", "samp", "code", "kbd", "spacer", "layer", "center", "style", "script", "noscript", "table", "caption", "form", "textarea", "blockquote", "applet", "object", "div", "span", "tbody", "thead", "tfoot", "colgroup", "v:imagedata", "w:wrap"};

// Attributes looked up once for the same reason.
enum KnownAttr : int {
  AttrHref,
  AttrSrc,
  AttrId,
  AttrName,
  AttrSummary,
  AttrAlt,
  AttrLongdesc,
  AttrUsemap,
  AttrIsmap,
  AttrLanguage,
  AttrType,
  AttrValue,
  AttrContent,
  AttrTitle,
  AttrXmlns,
  AttrDatafld,
  AttrWidth,
  AttrHeight,
  kKnownAttrCount
};
inline constexpr const char* kKnownAttrNames[] = {"href", "src", "id", "name", "summary", "alt", "longdesc", "usemap", "ismap", "language", "type", "value", "content", "title", "xmlns", "datafld", "width", "height"};

// Make the dictionaries ready (built on the first call in the process;
// every lookup also makes sure of it).
void LoadTagTable();
void LoadAttributeTable();

// The element table's kTagRowCount rows in their fixed order.
const TagRow* TagTableRows();
// Number of distinct tag definitions (rows of one name merge).
int TagDefinitionCount();
const TagDefinition* LookupTag(const char* name);  // exact, case-sensitive
const TagDefinition* KnownTagDef(KnownTag tag);
// The definition every element gets when the input is XML.
const TagDefinition* GenericXmlTag();
const AttrDefinition* LookupAttribute(const char* name);
const AttrDefinition* KnownAttrDef(KnownAttr attr);

// Sets the node's tag from its element name (the generic XML definition in
// XML input) and returns 1; 0 and the tag left as it was for a node without
// a name or an unknown name.
int FindTagForNode(HtmlNode* node);
// The content parser of the node's element name.
ContentParser FindTagParser(const HtmlNode* node);
// The lowest of the bits 1, 2, 4, 8, 16 in the lexer's versions, or 0.
std::uint32_t LowestHtmlVersion(const HtmlLexer* lexer);
const AttrDefinition* FindAttrDefinition(const HtmlAttribute* attribute);
// 1 for an attribute or name whose row has the marker checker; the last
// one tests for the url checker. 0 for unknown names.
int IsMarkedAttribute(const HtmlAttribute* attribute);
int IsMarkedAttributeName(const char* name);
int IsUrlAttributeName(const char* name);
