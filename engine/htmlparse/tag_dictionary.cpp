// The element and attribute rows, the process-wide definitions merged from
// them, their hash indexes and lookups.
//
// Rows come from the element and attribute sets of HTML 2.0, 3.2 and 4.01
// with their version bits (0x1 HTML 2.0, 0x2 HTML 3.2, 0x4 HTML 4 strict,
// 0x8 HTML 4 transitional, 0x10 frameset, 0x20 XML, 0x1C0 proprietary).
#include "htmlparse/tag_dictionary.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"

#include <cstring>
#include <iterator>
#include <atomic>
#include <mutex>

namespace {

// Turns two constant row tables into process-wide tag and attribute definitions and answers name
// lookups on them. The first lookup of each kind runs its builder under a once-flag; the builder
// copies rows into a static array, chains the entries into hash buckets, and then resolves the
// well-known names to pointers into that same array. Later lookups only read, so a definition's
// address is stable and can be compared instead of its name. The functions at the end apply these
// lookups to nodes, attributes and the lexer's version bits.
constexpr TagRow kTagRows[] = {
    {"html", 0x1F, 0x208002, ContentParser::Html, ElementChecker::Html},
    {"head", 0x1F, 0x208002, ContentParser::Head, ElementChecker::None},
    {"title", 0x1F, 0x4, ContentParser::Title, ElementChecker::None},
    {"base", 0x1F, 0x5, ContentParser::None, ElementChecker::None},
    {"link", 0x1F, 0x5, ContentParser::None, ElementChecker::Link},
    {"meta", 0x1F, 0x5, ContentParser::None, ElementChecker::None},
    {"style", 0x1E, 0x4, ContentParser::ScriptStyle, ElementChecker::Style},
    {"script", 0x1E, 0x2001C, ContentParser::ScriptStyle, ElementChecker::Script},
    {"server", 0x40, 0x2001C, ContentParser::ScriptStyle, ElementChecker::None},
    {"body", 0x1F, 0x208002, ContentParser::Body, ElementChecker::None},
    {"frameset", 0x10, 0x2002, ContentParser::Frameset, ElementChecker::None},
    {"p", 0x1F, 0x408008, ContentParser::Inline, ElementChecker::None},
    {"h1", 0x1F, 0x404008, ContentParser::Inline, ElementChecker::None},
    {"h2", 0x1F, 0x404008, ContentParser::Inline, ElementChecker::None},
    {"h3", 0x1F, 0x404008, ContentParser::Inline, ElementChecker::None},
    {"h4", 0x1F, 0x404008, ContentParser::Inline, ElementChecker::None},
    {"h5", 0x1F, 0x404008, ContentParser::Inline, ElementChecker::None},
    {"h6", 0x1F, 0x404008, ContentParser::Inline, ElementChecker::None},
    {"ul", 0x1F, 0x400008, ContentParser::List, ElementChecker::None},
    {"ol", 0x1F, 0x400008, ContentParser::List, ElementChecker::None},
    {"dl", 0x1F, 0x8, ContentParser::DefList, ElementChecker::None},
    {"dir", 0x1A, 0x80008, ContentParser::List, ElementChecker::None},
    {"menu", 0x1A, 0x80008, ContentParser::List, ElementChecker::None},
    {"pre", 0x1F, 0x400008, ContentParser::Pre, ElementChecker::None},
    {"listing", 0x1F, 0x80008, ContentParser::Pre, ElementChecker::None},
    {"xmp", 0x1F, 0x80008, ContentParser::Pre, ElementChecker::None},
    {"plaintext", 0x1F, 0x80008, ContentParser::Pre, ElementChecker::None},
    {"address", 0x1F, 0x8, ContentParser::Block, ElementChecker::None},
    {"blockquote", 0x1F, 0x400008, ContentParser::Block, ElementChecker::None},
    {"form", 0x1F, 0x8, ContentParser::Block, ElementChecker::None},
    {"isindex", 0x1A, 0x9, ContentParser::None, ElementChecker::None},
    {"fieldset", 0x1C, 0x8, ContentParser::Block, ElementChecker::None},
    {"table", 0x1E, 0x8, ContentParser::Table, ElementChecker::Table},
    {"hr", 0x1F, 0x9, ContentParser::None, ElementChecker::Hr},
    {"div", 0x1E, 0x400008, ContentParser::Block, ElementChecker::None},
    {"multicol", 0x40, 0x8, ContentParser::Block, ElementChecker::None},
    {"nosave", 0x40, 0x8, ContentParser::Block, ElementChecker::None},
    {"layer", 0x40, 0x8, ContentParser::Block, ElementChecker::None},
    {"ilayer", 0x40, 0x10, ContentParser::Inline, ElementChecker::None},
    {"nolayer", 0x40, 0x20018, ContentParser::Block, ElementChecker::None},
    {"align", 0x40, 0x400008, ContentParser::Block, ElementChecker::None},
    {"center", 0x1A, 0x400008, ContentParser::Block, ElementChecker::None},
    {"ins", 0x1C, 0x20018, ContentParser::Inline, ElementChecker::None},
    {"del", 0x1C, 0x20018, ContentParser::Inline, ElementChecker::None},
    {"li", 0x1F, 0x48020, ContentParser::Block, ElementChecker::None},
    {"dt", 0x1F, 0x48040, ContentParser::Inline, ElementChecker::None},
    {"dd", 0x1F, 0x48040, ContentParser::Block, ElementChecker::None},
    {"caption", 0x1E, 0x80, ContentParser::Inline, ElementChecker::Caption},
    {"colgroup", 0x1C, 0x8080, ContentParser::ColGroup, ElementChecker::None},
    {"col", 0x1C, 0x81, ContentParser::None, ElementChecker::None},
    {"thead", 0x1C, 0x8180, ContentParser::RowGroup, ElementChecker::None},
    {"tfoot", 0x1C, 0x8180, ContentParser::RowGroup, ElementChecker::None},
    {"tbody", 0x1C, 0x8180, ContentParser::RowGroup, ElementChecker::None},
    {"tr", 0x1E, 0x8080, ContentParser::Row, ElementChecker::None},
    {"td", 0x1E, 0x48200, ContentParser::Block, ElementChecker::Cell},
    {"th", 0x1E, 0x48200, ContentParser::Block, ElementChecker::Cell},
    {"q", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"a", 0x1F, 0x10, ContentParser::Inline, ElementChecker::Anchor},
    {"br", 0x1F, 0x11, ContentParser::None, ElementChecker::None},
    {"img", 0x1F, 0x10011, ContentParser::None, ElementChecker::Img},
    {"object", 0x1C, 0x11814, ContentParser::Block, ElementChecker::None},
    {"applet", 0x1A, 0x11810, ContentParser::Block, ElementChecker::None},
    {"servlet", 0x100, 0x11810, ContentParser::Block, ElementChecker::None},
    {"param", 0x1E, 0x11, ContentParser::None, ElementChecker::None},
    {"embed", 0x40, 0x10011, ContentParser::None, ElementChecker::None},
    {"noembed", 0x40, 0x10, ContentParser::Inline, ElementChecker::None},
    {"iframe", 0x8, 0x10, ContentParser::Block, ElementChecker::None},
    {"frame", 0x10, 0x2001, ContentParser::None, ElementChecker::None},
    {"noframes", 0x18, 0x2008, ContentParser::NoFrames, ElementChecker::None},
    {"noscript", 0x1C, 0x20018, ContentParser::Block, ElementChecker::None},
    {"b", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"i", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"u", 0x1A, 0x10, ContentParser::Inline, ElementChecker::None},
    {"tt", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"s", 0x1A, 0x10, ContentParser::Inline, ElementChecker::None},
    {"strike", 0x1A, 0x10, ContentParser::Inline, ElementChecker::None},
    {"big", 0x1E, 0x10, ContentParser::Inline, ElementChecker::None},
    {"small", 0x1E, 0x10, ContentParser::Inline, ElementChecker::None},
    {"sub", 0x1E, 0x10, ContentParser::Inline, ElementChecker::None},
    {"sup", 0x1E, 0x10, ContentParser::Inline, ElementChecker::None},
    {"em", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"strong", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"dfn", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"code", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"samp", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"kbd", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"var", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"cite", 0x1F, 0x10, ContentParser::Inline, ElementChecker::None},
    {"abbr", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"acronym", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"span", 0x1E, 0x10, ContentParser::Inline, ElementChecker::None},
    {"blink", 0x1C0, 0x10, ContentParser::Inline, ElementChecker::None},
    {"nobr", 0x1C0, 0x10, ContentParser::Inline, ElementChecker::None},
    {"wbr", 0x1C0, 0x11, ContentParser::None, ElementChecker::None},
    {"marquee", 0x80, 0x8010, ContentParser::Inline, ElementChecker::None},
    {"bgsound", 0x80, 0x5, ContentParser::None, ElementChecker::None},
    {"comment", 0x80, 0x10, ContentParser::Inline, ElementChecker::None},
    {"spacer", 0x40, 0x11, ContentParser::None, ElementChecker::None},
    {"keygen", 0x40, 0x11, ContentParser::None, ElementChecker::None},
    {"nolayer", 0x40, 0x20018, ContentParser::Block, ElementChecker::None},
    {"ilayer", 0x40, 0x10, ContentParser::Inline, ElementChecker::None},
    {"map", 0x1E, 0x10, ContentParser::Block, ElementChecker::Anchor},
    {"area", 0x1F, 0x9, ContentParser::None, ElementChecker::Area},
    {"input", 0x1F, 0x10011, ContentParser::None, ElementChecker::None},
    {"button", 0x1F, 0x10011, ContentParser::None, ElementChecker::None},
    {"select", 0x1F, 0x410, ContentParser::Select, ElementChecker::None},
    {"option", 0x1F, 0x8400, ContentParser::FieldText, ElementChecker::None},
    {"optgroup", 0x1C, 0x8400, ContentParser::OptGroup, ElementChecker::None},
    {"textarea", 0x1F, 0x410, ContentParser::FieldText, ElementChecker::None},
    {"label", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"legend", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"button", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"basefont", 0x1A, 0x11, ContentParser::None, ElementChecker::None},
    {"font", 0x1A, 0x10, ContentParser::Inline, ElementChecker::None},
    {"bdo", 0x1C, 0x10, ContentParser::Inline, ElementChecker::None},
    {"v:imagedata", 0x1F, 0x810011, ContentParser::None, ElementChecker::None},
    {"w:wrap", 0x1F, 0x810011, ContentParser::None, ElementChecker::None},
};
// The definition array is sized by the same constant, so a row added here needs kTagRowCount
// raised too. The 117 rows hold 114 distinct names, since nolayer, ilayer and button each appear
// twice.
static_assert(std::size(kTagRows) == kTagRowCount);

// Source row for one attribute. It has no chain pointer, because the chains run through the
// AttrDefinition entries that BuildAttrs makes from these rows.
struct AttrRow {
  // Lower case in every row. Lookups compare bytes exactly, so a name has to be in lower case
  // before it is looked up.
  const char* name;
  // Uses the same bits as the tag rows: 0x1A is 0x2 + 0x8 + 0x10, that is HTML 3.2, HTML 4
  // transitional and frameset.
  std::uint32_t versions;
  // Marker is not limited to on/off attributes such as checked: id, name, usemap and the on...
  // event rows carry it as well, and IsMarkedAttribute answers 1 for them too.
  ValueChecker checker;
};

// Each name occurs once here, so the order of the rows affects only the order within a hash chain,
// never the result of a lookup.
constexpr AttrRow kAttrRows[] = {
    {"abbr", 0x1C, ValueChecker::None},
    {"accept-charset", 0x1C, ValueChecker::None},
    {"accept", 0x1F, ValueChecker::None},
    {"accesskey", 0x1C, ValueChecker::None},
    {"action", 0x1F, ValueChecker::Url},
    {"add_date", 0x40, ValueChecker::None},
    {"align", 0x1F, ValueChecker::Align},
    {"alink", 0x1A, ValueChecker::None},
    {"alt", 0x1F, ValueChecker::None},
    {"archive", 0x1C, ValueChecker::None},
    {"axis", 0x1C, ValueChecker::None},
    {"background", 0x1A, ValueChecker::Url},
    {"bgcolor", 0x1A, ValueChecker::None},
    {"bgproperties", 0x1C0, ValueChecker::None},
    {"border", 0x1F, ValueChecker::Marker},
    {"bordercolor", 0x80, ValueChecker::None},
    {"bottommargin", 0x80, ValueChecker::None},
    {"cellpadding", 0x1E, ValueChecker::None},
    {"cellspacing", 0x1E, ValueChecker::None},
    {"char", 0x1C, ValueChecker::None},
    {"charoff", 0x1C, ValueChecker::None},
    {"charset", 0x1C, ValueChecker::None},
    {"checked", 0x1F, ValueChecker::Marker},
    {"cite", 0x1C, ValueChecker::Url},
    {"class", 0x1C, ValueChecker::None},
    {"classid", 0x1C, ValueChecker::Url},
    {"clear", 0x1A, ValueChecker::None},
    {"code", 0x1A, ValueChecker::None},
    {"codebase", 0x1C, ValueChecker::Url},
    {"codetype", 0x1C, ValueChecker::None},
    {"color", 0x1A, ValueChecker::None},
    {"cols", 0x18, ValueChecker::None},
    {"colspan", 0x1E, ValueChecker::None},
    {"compact", 0x1F, ValueChecker::Marker},
    {"content", 0x1F, ValueChecker::None},
    {"coords", 0x1E, ValueChecker::None},
    {"data", 0x1C, ValueChecker::Url},
    {"datafld", 0x80, ValueChecker::None},
    {"dataformatas", 0x80, ValueChecker::None},
    {"datapagesize", 0x80, ValueChecker::None},
    {"datasrc", 0x80, ValueChecker::Url},
    {"datetime", 0x1C, ValueChecker::None},
    {"declare", 0x1C, ValueChecker::Marker},
    {"defer", 0x1C, ValueChecker::Marker},
    {"dir", 0x1C, ValueChecker::None},
    {"disabled", 0x1C, ValueChecker::Marker},
    {"enctype", 0x1F, ValueChecker::None},
    {"face", 0x1A, ValueChecker::None},
    {"for", 0x1C, ValueChecker::None},
    {"frame", 0x1C, ValueChecker::None},
    {"frameborder", 0x10, ValueChecker::None},
    {"framespacing", 0x1C0, ValueChecker::None},
    {"gridx", 0x1C0, ValueChecker::None},
    {"gridy", 0x1C0, ValueChecker::None},
    {"headers", 0x1C, ValueChecker::None},
    {"height", 0x1F, ValueChecker::None},
    {"href", 0x1F, ValueChecker::Url},
    {"hreflang", 0x1C, ValueChecker::None},
    {"hspace", 0x1F, ValueChecker::None},
    {"http-equiv", 0x1F, ValueChecker::None},
    {"id", 0x1C, ValueChecker::Marker},
    {"ismap", 0x1F, ValueChecker::Marker},
    {"label", 0x1C, ValueChecker::None},
    {"lang", 0x1C, ValueChecker::None},
    {"language", 0x1A, ValueChecker::None},
    {"last_modified", 0x40, ValueChecker::None},
    {"last_visit", 0x40, ValueChecker::None},
    {"leftmargin", 0x80, ValueChecker::None},
    {"link", 0x1A, ValueChecker::None},
    {"longdesc", 0x1C, ValueChecker::Url},
    {"lowsrc", 0x1C0, ValueChecker::Url},
    {"marginheight", 0x18, ValueChecker::None},
    {"marginwidth", 0x18, ValueChecker::None},
    {"maxlength", 0x1F, ValueChecker::None},
    {"media", 0x1C, ValueChecker::None},
    {"method", 0x1F, ValueChecker::None},
    {"multiple", 0x1F, ValueChecker::Marker},
    {"name", 0x1F, ValueChecker::Marker},
    {"nohref", 0x1E, ValueChecker::Marker},
    {"noresize", 0x10, ValueChecker::Marker},
    {"noshade", 0x1A, ValueChecker::Marker},
    {"nowrap", 0x1A, ValueChecker::Marker},
    {"object", 0x8, ValueChecker::None},
    {"onblur", 0x1C, ValueChecker::Marker},
    {"onchange", 0x1C, ValueChecker::Marker},
    {"onclick", 0x1C, ValueChecker::Marker},
    {"ondblclick", 0x1C, ValueChecker::Marker},
    {"onkeydown", 0x1C, ValueChecker::Marker},
    {"onkeypress", 0x1C, ValueChecker::Marker},
    {"onkeyup", 0x1C, ValueChecker::Marker},
    {"onload", 0x1C, ValueChecker::Marker},
    {"onmousedown", 0x1C, ValueChecker::Marker},
    {"onmousemove", 0x1C, ValueChecker::Marker},
    {"onmouseout", 0x1C, ValueChecker::Marker},
    {"onmouseover", 0x1C, ValueChecker::Marker},
    {"onmouseup", 0x1C, ValueChecker::Marker},
    {"onsubmit", 0x1C, ValueChecker::Marker},
    {"onreset", 0x1C, ValueChecker::Marker},
    {"onselect", 0x1C, ValueChecker::Marker},
    {"onunload", 0x1C, ValueChecker::Marker},
    {"onafterupdate", 0x80, ValueChecker::Marker},
    {"onbeforeupdate", 0x80, ValueChecker::Marker},
    {"onerrorupdate", 0x80, ValueChecker::Marker},
    {"onrowenter", 0x80, ValueChecker::Marker},
    {"onrowexit", 0x80, ValueChecker::Marker},
    {"onbeforeunload", 0x80, ValueChecker::Marker},
    {"ondatasetchanged", 0x80, ValueChecker::Marker},
    {"ondataavailable", 0x80, ValueChecker::Marker},
    {"ondatasetcomplete", 0x80, ValueChecker::Marker},
    {"profile", 0x1C, ValueChecker::Url},
    {"prompt", 0x1A, ValueChecker::None},
    {"readonly", 0x1C, ValueChecker::Marker},
    {"rel", 0x1F, ValueChecker::None},
    {"rev", 0x1F, ValueChecker::None},
    {"rightmargin", 0x80, ValueChecker::None},
    {"rows", 0x1F, ValueChecker::None},
    {"rowspan", 0x1F, ValueChecker::None},
    {"rules", 0x1C, ValueChecker::None},
    {"scheme", 0x1C, ValueChecker::None},
    {"scope", 0x1C, ValueChecker::None},
    {"scrolling", 0x18, ValueChecker::None},
    {"selected", 0x1F, ValueChecker::Marker},
    {"shape", 0x1E, ValueChecker::None},
    {"showgrid", 0x1C0, ValueChecker::Marker},
    {"showgridx", 0x1C0, ValueChecker::Marker},
    {"showgridy", 0x1C0, ValueChecker::Marker},
    {"size", 0x1A, ValueChecker::None},
    {"span", 0x1C, ValueChecker::None},
    {"src", 0x1F, ValueChecker::Url},
    {"standby", 0x1C, ValueChecker::None},
    {"start", 0x1F, ValueChecker::None},
    {"style", 0x1C, ValueChecker::None},
    {"summary", 0x1C, ValueChecker::None},
    {"tabindex", 0x1C, ValueChecker::None},
    {"target", 0x1C, ValueChecker::None},
    {"text", 0x1A, ValueChecker::None},
    {"title", 0x1C, ValueChecker::None},
    {"topmargin", 0x80, ValueChecker::None},
    {"type", 0x1E, ValueChecker::None},
    {"usemap", 0x1F, ValueChecker::Marker},
    {"valign", 0x1E, ValueChecker::Valign},
    {"value", 0x1F, ValueChecker::None},
    {"valuetype", 0x1C, ValueChecker::None},
    {"version", 0x1F, ValueChecker::None},
    {"vlink", 0x1A, ValueChecker::None},
    {"vspace", 0x1A, ValueChecker::None},
    {"width", 0x1F, ValueChecker::None},
    {"wrap", 0x40, ValueChecker::None},
    {"xml:lang", 0x20, ValueChecker::None},
    {"xmlns", 0x1F, ValueChecker::None},
};
// Ties the row count to the size of gAttrs, which BuildAttrs fills without a bounds check of its
// own.
static_assert(std::size(kAttrRows) == kAttributeRowCount);
// Catches a name missing from the list or one too many, but not two names in the wrong order. The
// enum and the name list must be kept in step by hand, as KnownTagDef uses the enum value as the
// index.
static_assert(std::size(kKnownTagNames) == kKnownTagCount);
// The same count check for attributes; here too the order of the names against the enum is not
// verified.
static_assert(std::size(kKnownAttrNames) == kKnownAttrCount);

// Built once per process, then only read.
TagDefinition gTags[kTagRowCount];
// Number of entries of gTags in use. It ends below kTagRowCount because rows with a repeated name
// take no new entry.
int gTagCount = 0;
// Chain heads. Static storage starts them as null, and BuildTags depends on that: its first
// FindTag runs against an empty index and must simply find nothing.
const TagDefinition* gTagBuckets[kTagBucketCount];
// Indexed by KnownTag. The entries point into gTags, so they are the same pointers LookupTag
// returns and can be compared with a node's tag.
const TagDefinition* gKnownTags[kKnownTagCount];
// Stands outside gTags and the hash chains, so FindTag never passes its null name to strcmp. Its
// address also differs from every KnownTagDef result, so identity tests for HTML tags fail on
// nodes that carry it.
constexpr TagDefinition kGenericXmlTag = {nullptr, 0x1F, kModelBlock, ContentParser::None,
                                          ElementChecker::None, nullptr};
// A fixed array rather than a growing container, because the buckets, gKnownAttrs and callers keep
// pointers to its elements.
AttrDefinition gAttrs[kAttributeRowCount];
// Number of entries of gAttrs in use, and the index of the next free one while BuildAttrs runs.
int gAttrCount = 0;
// Null until BuildAttrs fills them, which lets its duplicate check run from the first row on.
const AttrDefinition* gAttrBuckets[kAttributeBucketCount];
// Indexed by KnownAttr; filled last in BuildAttrs.
const AttrDefinition* gKnownAttrs[kKnownAttrCount];
// Separate flags let the tag and attribute tables be built independently: a tag lookup does not
// cause the attribute table to be built.
std::once_flag gTagsBuilt;
std::once_flag gAttrsBuilt;

// h = h * 31 + b over the name's bytes taken as signed, in 32 bits.
std::uint32_t NameHash(const char* name) {
  // Unsigned, so overflow on long names wraps in a defined way.
  std::uint32_t h = 0;
  // The cast through signed char gives the same hash whether plain char is signed or not; a byte
  // of 0xE9 adds -23, modulo 2^32. Example: "br" is 98 * 31 + 114 = 3152, and 3152 % 397 puts it
  // in tag bucket 373.
  for (; *name != '\0'; ++name) h = h * 31u + static_cast<std::uint32_t>(static_cast<signed char>(*name));
  return h;
}

// Searches the index without making sure it is built. BuildTags needs this form, since going
// through LookupTag would enter the same call_once again from inside it. The name must not be
// null.
const TagDefinition* FindTag(const char* name) {
  // Different names can share a bucket, so the hash only selects the chain and strcmp decides.
  // "h1" hashes to 3273 and "a" to 97; both fall in bucket 97 of 397.
  for (const TagDefinition* d = gTagBuckets[NameHash(name) % kTagBucketCount]; d != nullptr; d = d->next)
    if (std::strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// Attribute counterpart of FindTag, with the same preconditions: a name that is not null, and a
// call either from BuildAttrs or after LoadAttributeTable.
const AttrDefinition* FindAttr(const char* name) {
  for (const AttrDefinition* d = gAttrBuckets[NameHash(name) % kAttributeBucketCount]; d != nullptr;
       d = d->next)
    if (std::strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// Runs once, under gTagsBuilt. Rows are taken in table order, which matters for repeated names
// because the later row overrides the earlier one.
void BuildTags() {
  for (const TagRow& row : kTagRows) {
    // The lookup returns a pointer to const, but the object is an element of the non-const gTags,
    // so it may be written here. After the build nothing in this code changes it.
    auto* existing = const_cast<TagDefinition*>(FindTag(row.name));
    if (existing != nullptr) {
      // Name and chain pointer stay as they are, so the entry keeps its place in the bucket and
      // its address.
      existing->versions = row.versions;
      // Model bits accumulate while the other columns are replaced. For button, the rows
      // 0x1F/0x10011/None and 0x1C/0x10/Inline give versions 0x1C, model 0x10011 and parser
      // Inline.
      existing->model |= row.model;
      existing->parser = row.parser;
      existing->checker = row.checker;
      continue;
    }
    // Cannot run past the array: each row takes at most one entry, and the array has one for each
    // row.
    TagDefinition& d = gTags[gTagCount++];
    std::uint32_t bucket = NameHash(row.name) % kTagBucketCount;
    // Takes the old chain head as next before the following line replaces it. In the other order
    // the entry would point to itself, the rest of the chain would be lost, and a search for an
    // absent name in that bucket would not end.
    d = {row.name, row.versions, row.model, row.parser, row.checker, gTagBuckets[bucket]};
    // New entries go to the front, so within a bucket the later row is found first: "a" comes
    // before "h1" in bucket 97.
    gTagBuckets[bucket] = &d;
  }
  // Has to follow the row loop, since a name resolved before its row was read would be stored as
  // null.
  for (int i = 0; i < kKnownTagCount; ++i) gKnownTags[i] = FindTag(kKnownTagNames[i]);
}

// Same scheme as BuildTags, run once under gAttrsBuilt. An attribute has no model, so a repeated
// name would just replace versions and checker.
void BuildAttrs() {
  for (const AttrRow& row : kAttrRows) {
    auto* existing = const_cast<AttrDefinition*>(FindAttr(row.name));
    if (existing != nullptr) {
      existing->versions = row.versions;
      existing->checker = row.checker;
      continue;
    }
    // Bounded like the tag entries: at most one for each row of kAttrRows.
    AttrDefinition& d = gAttrs[gAttrCount++];
    std::uint32_t bucket = NameHash(row.name) % kAttributeBucketCount;
    d = {row.name, row.versions, row.checker, gAttrBuckets[bucket]};
    // Done after the entry has saved the previous head, which keeps the older entries of the
    // bucket reachable.
    gAttrBuckets[bucket] = &d;
  }
  // Uses FindAttr rather than LookupAttribute because the once-call is still running at this
  // point.
  for (int i = 0; i < kKnownAttrCount; ++i) gKnownAttrs[i] = FindAttr(kKnownAttrNames[i]);
}

}  // namespace

// Gives the raw rows, not the merged definitions: repeated names appear twice, and no build is
// needed before the call. The array has no end marker, so a caller has to stop at kTagRowCount.
const TagRow* TagTableRows() { return kTagRows; }

// Lookups make sure of the table each time: after the first build a flag
// answers without the once-call.
std::atomic<bool> gTagsReady{false};

// Threads that arrive during the first build wait in call_once until it has finished, so on return
// the tables are complete for every caller.
void LoadTagTable() {
  // The acquire load pairs with the release store below: a thread that sees true also sees all the
  // table writes made before it. A relaxed load would not guarantee that.
  if (gTagsReady.load(std::memory_order_acquire)) return;
  std::call_once(gTagsBuilt, BuildTags);
  // Set only after call_once has returned, never before, or another thread could search half-built
  // chains. Several threads may store it; they all write the same value.
  gTagsReady.store(true, std::memory_order_release);
}

// Has no ready flag in front, so every attribute lookup passes through call_once, which also makes
// the finished table visible to the calling thread.
void LoadAttributeTable() { std::call_once(gAttrsBuilt, BuildAttrs); }

// Loads the table first, as the count is 0 before the build. With the present rows it returns 114.
int TagDefinitionCount() {
  LoadTagTable();
  return gTagCount;
}

const TagDefinition* LookupTag(const char* name) {
  // Null is answered before the hash would read through the pointer, so callers may pass the name
  // of a node that has none. An empty string is hashed to 0 and searched like any other name.
  if (name == nullptr) return nullptr;
  LoadTagTable();
  return FindTag(name);
}

// Returns the definition by index, without hashing. The result can be compared directly with a
// node's tag that came from LookupTag.
const TagDefinition* KnownTagDef(KnownTag tag) {
  // Called for most nodes of a walk: the built flag is read here.
  if (!gTagsReady.load(std::memory_order_acquire)) LoadTagTable();
  // Rejects values outside the enum, including kKnownTagCount itself, which is one past the last
  // entry. A caller comparing the result with a node's tag should remember that a null tag equals
  // a null result.
  return tag >= 0 && tag < kKnownTagCount ? gKnownTags[tag] : nullptr;
}

const TagDefinition* GenericXmlTag() { return &kGenericXmlTag; }

// Returns null both for a null name and for one without a row, so callers cannot tell the two
// apart.
const AttrDefinition* LookupAttribute(const char* name) {
  if (name == nullptr) return nullptr;
  LoadAttributeTable();
  return FindAttr(name);
}

// Loads the table even when the index turns out to be out of range; the result is then null.
const AttrDefinition* KnownAttrDef(KnownAttr attr) {
  LoadAttributeTable();
  return attr >= 0 && attr < kKnownAttrCount ? gKnownAttrs[attr] : nullptr;
}

int FindTagForNode(HtmlNode* node) {
  if (node == nullptr) return 0;
  // Tested before the name is looked at: in XML input every non-null node gets the generic
  // definition, even an element called "p" or one without a name.
  if (ParserOption(OptInputXml)) {
    node->tag = GenericXmlTag();
    return 1;
  }
  const TagDefinition* tag = LookupTag(node->element);
  // An unknown name leaves through here before the assignment, so a tag set earlier survives and
  // callers must go by the return value, not by whether the tag is null.
  if (tag == nullptr) return 0;
  node->tag = tag;
  return 1;
}

// Looks the element name up afresh and reads neither the node's tag nor the XML option, so the
// answer can differ from the parser of the tag that FindTagForNode set. None can mean a null node,
// an unknown name, or a known element such as br whose row names no parser.
ContentParser FindTagParser(const HtmlNode* node) {
  const TagDefinition* tag = node != nullptr ? LookupTag(node->element) : nullptr;
  return tag != nullptr ? tag->parser : ContentParser::None;
}

// Tests from the lowest bit upwards, so the first hit is the result: versions 0x1C gives 0x4.
// Higher bits do not count, so 0x1C0 alone gives 0. The lexer must not be null.
std::uint32_t LowestHtmlVersion(const HtmlLexer* lexer) {
  for (std::uint32_t bit = 1; bit <= kVersionFrameset; bit <<= 1)
    if (lexer->versions & bit) return bit;
  return 0;
}

// Looks up by name each time and does not read or store the attribute's definition field.
const AttrDefinition* FindAttrDefinition(const HtmlAttribute* attribute) {
  return attribute != nullptr ? LookupAttribute(attribute->name) : nullptr;
}

// Relies on the definition already stored in the attribute and makes no lookup, so an attribute
// whose definition was not set counts as unmarked even if its name has a Marker row.
int IsMarkedAttribute(const HtmlAttribute* attribute) {
  const AttrDefinition* d = attribute != nullptr ? attribute->definition : nullptr;
  return d != nullptr && d->checker == ValueChecker::Marker ? 1 : 0;
}

// For callers that have only a name. It looks the row up, so "checked" gives 1, while "href",
// which has the Url checker, gives 0.
int IsMarkedAttributeName(const char* name) {
  const AttrDefinition* d = LookupAttribute(name);
  return d != nullptr && d->checker == ValueChecker::Marker ? 1 : 0;
}

// Follows the attribute row alone and does not consider the element: "cite" and "background" give
// 1 wherever they are used, and "usemap" gives 0 because its row has Marker.
int IsUrlAttributeName(const char* name) {
  const AttrDefinition* d = LookupAttribute(name);
  return d != nullptr && d->checker == ValueChecker::Url ? 1 : 0;
}
