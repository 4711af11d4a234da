// Settings in force, the option table and its name hash, the derived
// settings, and the per-thread tables a parse entry loads and releases.
#include "htmlparse/parser_settings.h"

#include "htmlparse/entity_table.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"

namespace {

// Keeps the option table and, for each thread, the settings in force with a name hash over that
// table. LoadParserTables readies the shared dictionaries and has LoadSettingsTable fill the
// thread's hash from the rows, which FindParserOption then searches. Numbers start from
// DefaultNumbers, and DeriveParserSettings rewrites dependent ones in place, so derived values
// last until they are set again or RestoreDefaultParserSettings runs. After ReleaseParserTables,
// name lookups on that thread find nothing, because the hash is built once per thread.
constexpr std::array<OptionRow, kOptionRowCount> kOptionRows = {{
    {"indent-spaces", OptIndentSpaces, OptionKind::Int},
    {"wrap", OptWrap, OptionKind::Int},
    {"wrap-attributes", OptWrapAttributes, OptionKind::Bool},
    {"wrap-script-literals", OptWrapScriptLiterals, OptionKind::Bool},
    {"wrap-sections", OptWrapSections, OptionKind::Bool},
    {"wrap-asp", OptWrapAsp, OptionKind::Bool},
    {"wrap-jste", OptWrapJste, OptionKind::Bool},
    {"wrap-php", OptWrapPhp, OptionKind::Bool},
    {"literal-attributes", OptLiteralAttributes, OptionKind::Bool},
    {"tab-size", OptTabSize, OptionKind::Int},
    {"markup", OptMarkup, OptionKind::Inverse},
    {"quiet", OptQuiet, OptionKind::Bool},
    {"cleaned-up-mark", OptCleanedUpMark, OptionKind::Bool},
    {"indent", OptIndent, OptionKind::Indent},
    {"indent-attributes", OptIndentAttributes, OptionKind::Bool},
    {"hide-endtags", OptHideEndtags, OptionKind::Bool},
    {"input-xml", OptInputXml, OptionKind::Bool},
    {"output-xml", OptOutputXml, OptionKind::Bool},
    {"output-xhtml", OptOutputXhtml, OptionKind::Bool},
    {"add-xml-pi", OptAddXmlPi, OptionKind::Bool},
    {"add-xml-decl", OptAddXmlDecl, OptionKind::Bool},
    {"assume-xml-procins", OptAssumeXmlProcins, OptionKind::Bool},
    {"raw", OptRaw, OptionKind::Bool},
    {"uppercase-tags", OptUppercaseTags, OptionKind::Bool},
    {"uppercase-attributes", OptUppercaseAttributes, OptionKind::Bool},
    {"clean", OptClean, OptionKind::Bool},
    {"logical-emphasis", OptLogicalEmphasis, OptionKind::Bool},
    {"word-2000", OptWord2000, OptionKind::Bool},
    {"drop-empty-paras", OptDropEmptyParas, OptionKind::Bool},
    {"drop-font-tags", OptDropFontTags, OptionKind::Bool},
    {"enclose-text", OptEncloseText, OptionKind::Bool},
    {"enclose-block-text", OptEncloseBlockText, OptionKind::Bool},
    {"alt-text", OptAltText, OptionKind::Text},
    {"add-xml-space", OptAddXmlSpace, OptionKind::Bool},
    {"fix-bad-comments", OptFixBadComments, OptionKind::Bool},
    {"split", OptSplit, OptionKind::Bool},
    {"break-before-br", OptBreakBeforeBr, OptionKind::Bool},
    {"numeric-entities", OptNumericEntities, OptionKind::Bool},
    {"quote-marks", OptQuoteMarks, OptionKind::Bool},
    {"quote-nbsp", OptQuoteNbsp, OptionKind::Bool},
    {"quote-ampersand", OptQuoteAmpersand, OptionKind::Bool},
    {"write-back", OptWriteBack, OptionKind::Bool},
    {"keep-time", OptKeepTime, OptionKind::Bool},
    {"show-warnings", OptShowWarnings, OptionKind::Bool},
    {"error-file", OptErrorFile, OptionKind::Text},
    {"slide-style", OptSlideStyle, OptionKind::Text},
    {"new-inline-tags", OptNewInlineTags, OptionKind::Tags},
    {"new-blocklevel-tags", OptNewBlocklevelTags, OptionKind::Tags},
    {"new-empty-tags", OptNewEmptyTags, OptionKind::Tags},
    {"new-pre-tags", OptNewPreTags, OptionKind::Tags},
    {"char-encoding", OptCharEncoding, OptionKind::Encoding},
    {"doctype", OptDoctype, OptionKind::Doctype},
    {"fix-backslash", OptFixBackslash, OptionKind::Bool},
    {"gnu-emacs", OptGnuEmacs, OptionKind::Bool},
}};

// The array is value-initialised, so a setting without a line here starts at 0, which is off for a
// flag.
constexpr std::array<std::int64_t, kParserOptionCount> DefaultNumbers() {
  std::array<std::int64_t, kParserOptionCount> v{};
  v[OptIndentSpaces] = 2;
  v[OptWrap] = 68;
  v[OptWrapSections] = 1;
  v[OptWrapAsp] = 1;
  v[OptWrapJste] = 1;
  v[OptWrapPhp] = 1;
  v[OptTabSize] = 4;
  v[OptMarkup] = 1;
  v[OptQuiet] = 1;
  v[OptCleanedUpMark] = 1;
  v[OptDropEmptyParas] = 1;
  v[OptFixBadComments] = 1;
  v[OptQuoteNbsp] = 1;
  v[OptQuoteAmpersand] = 1;
  v[OptKeepTime] = 1;
  v[OptCharEncoding] = EncodingUtf8;
  v[OptFixBackslash] = 1;
  v[OptDoctypeMode] = 1;
  return v;
}

// Frees the option hash and the owned texts when a thread ends.
struct ThreadStateHolder {
  // The values follow the field order of ParserThreadState, so a field added there needs its value
  // at the same position here.
  ParserThreadState state{DefaultNumbers(), {}, 0, 0, nullptr, nullptr, {}, false};
  ~ThreadStateHolder() {
    // This frees the hash and three of the texts and nulls their pointers, so the loop below frees
    // the remaining texts and none twice.
    ReleaseConfigTable();
    for (char*& text : state.text) {
      ParserFree(text);
      text = nullptr;
    }
  }
};

thread_local ThreadStateHolder tHolder;

void AddOptionEntry(const OptionRow& row) {
  ParserThreadState& s = tHolder.state;
  int bucket = OptionHashBucket(row.name);
  for (ParserOptionEntry* e = s.optionHash[bucket]; e != nullptr; e = e->next) {
    if (ParserStrCmp(e->name, row.name) == 0) {
      // A name already in the chain is overwritten instead of added again, so the later row wins.
      e->option = row.option;
      e->kind = row.kind;
      return;
    }
  }
  auto* entry = static_cast<ParserOptionEntry*>(ParserAlloc(sizeof(ParserOptionEntry)));
  if (entry == nullptr) return;
  // The entry needs its own copy because ReleaseConfigTable frees the name with the entry, and the
  // row's name is a literal.
  entry->name = ParserStrDup(row.name);
  if (entry->name == nullptr) {
    ParserFree(entry);
    return;
  }
  entry->option = row.option;
  entry->kind = row.kind;
  // The entry is linked at the head of its chain only once it is complete. A row that ran out of
  // memory is left out, and lookups never meet a half-filled entry.
  entry->next = s.optionHash[bucket];
  s.optionHash[bucket] = entry;
}

}  // namespace

const std::array<OptionRow, kOptionRowCount>& OptionTable() { return kOptionRows; }

ParserThreadState& ParserState() { return tHolder.state; }

// Upper-casing puts "Wrap" and "wrap" in one bucket, and the unsigned sum may wrap around
// harmlessly. For "raw" the sum goes 82, 82 * 31 + 65 = 2607, 2607 * 31 + 87 = 80904, and 80904 %
// 137 gives bucket 74.
int OptionHashBucket(const char* name) {
  std::uint32_t h = 0;
  for (; *name != '\0'; ++name) {
    int c = static_cast<unsigned char>(*name);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    h = h * 31u + static_cast<std::uint32_t>(c);
  }
  return static_cast<int>(h % kOptionBucketCount);
}

void LoadSettingsTable() {
  ParserThreadState& s = tHolder.state;
  // Nothing resets this flag, so later calls on the thread return here, also after
  // ReleaseConfigTable has emptied the chains.
  if (s.optionHashBuilt) return;
  s.optionHashBuilt = true;
  s.optionHash.fill(nullptr);
  for (const OptionRow& row : kOptionRows) AddOptionEntry(row);
}

void ReleaseConfigTable() {
  ParserThreadState& s = tHolder.state;
  // The reference makes each step update the bucket itself, so every bucket ends as null and a
  // later lookup or second release finds an empty chain.
  for (ParserOptionEntry*& head : s.optionHash) {
    while (head != nullptr) {
      ParserOptionEntry* next = head->next;
      ParserFree(head->name);
      ParserFree(head);
      head = next;
    }
  }
  // Only these three texts go now; any other text setting stays until ThreadStateHolder is
  // destroyed.
  for (ParserOptionId id : {OptSlideStyle, OptDoctype, OptErrorFile}) {
    ParserFree(s.text[id]);
    s.text[id] = nullptr;
  }
}

// Buckets start as null, so a lookup before LoadSettingsTable returns null as for an unknown name.
const ParserOptionEntry* FindParserOption(const char* name) {
  for (const ParserOptionEntry* e = tHolder.state.optionHash[OptionHashBucket(name)]; e != nullptr;
       e = e->next)
    if (ParserStrCmp(e->name, name) == 0) return e;
  return nullptr;
}

// Texts, report totals and the hash keep their state; only the number array is replaced.
void RestoreDefaultParserSettings() { tHolder.state.number = DefaultNumbers(); }

// The order matters: XHTML output and XML input both switch on XML output, and the last test then
// acts on it. With only input-xml set, output-xml, assume-xml-procins and quote-ampersand become 1
// and hide-endtags 0. Running it twice changes nothing more.
void DeriveParserSettings() {
  auto& v = tHolder.state.number;
  if (v[OptEncloseBlockText]) v[OptEncloseText] = 1;
  if (v[OptSmartIndent]) v[OptIndent] = 1;
  // A width of 0 becomes the largest signed 32-bit value, in effect no limit.
  if (v[OptWrap] == 0) v[OptWrap] = 2147483647;
  if (v[OptOutputXhtml]) {
    v[OptOutputXml] = 1;
    v[OptUppercaseTags] = 0;
    v[OptUppercaseAttributes] = 0;
  }
  if (v[OptInputXml]) {
    v[OptOutputXml] = 1;
    v[OptAssumeXmlProcins] = 1;
  }
  if (v[OptOutputXml]) {
    v[OptQuoteAmpersand] = 1;
    v[OptHideEndtags] = 0;
  }
}

void LoadParserTables() {
  LoadAttributeTable();
  LoadTagTable();
  EnsureEntityTable();
  LoadSettingsTable();
}

void ReleaseParserTables() { ReleaseConfigTable(); }
