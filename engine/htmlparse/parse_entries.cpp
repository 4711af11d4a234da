// The parse entries: option keywords, the input, the parse, the checks
// after it and the clean-up passes each entry runs.
#include "htmlparse/parse_entries.h"

#include "LSXLsiSession.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/content_parsers.h"
#include "htmlparse/doctype_repair.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/input_stream.h"
#include "htmlparse/page_charset.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/presentation_cleanup.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_ops.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/unicode_text.h"
#include "session/messages.h"
#include "session/option_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

// Called by ParseIntoTarget after the clean-up passes and before the second integrity check, so a
// hook that damages the tree ends in kLostIntegrity. Being thread_local, it affects only parses on
// the thread that set it.
thread_local void (*tPassHook)(HtmlNode*) = nullptr;

constexpr std::uint16_t kParsed = 0;
// Shares 257 with kNotValidText, so the status alone does not tell the two apart.
constexpr std::uint16_t kLostIntegrity = 257;
// Malformed data: a file that is not valid in the encoding its mark names.
constexpr std::uint16_t kNotValidText = 257;
constexpr std::uint16_t kNoInput = 259;
constexpr std::uint16_t kNoMemory = 263;
constexpr std::uint16_t kTablesTooDeep = 14409;

// Open tables a table's content may lie in.
constexpr int kMaxTableNesting = 8;
// Characters of the doclink text kept.
constexpr std::size_t kDoclinkTextMax = 64;

const char* Label(const HtmlParseTarget* target) {
  return target->session != nullptr ? target->session->ProductLabel : "HTML parser";
}

bool HasKeyword(const char* options, const char* keyword) {
  return options != nullptr && PropFindKeyword(options, keyword) != nullptr;
}

// Encoding names of "Charset=" (buffer entry: any other name is UTF-8) and
// of "CharEncoding=" (-1 for a name it does not know).
int EncodingFromName(const char* name, bool charset) {
  // With charset true the result is never -1: "raw" or an unknown name gives UTF-8. With charset
  // false "raw" gives EncodingRaw, while "us-ascii" is not known and gives -1.
  struct Row {
    const char* name;
    int encoding;
  };
  static const Row kRows[] = {{"ascii", EncodingAscii}, {"latin1", EncodingLatin1},   {"utf8", EncodingUtf8},
                              {"utf-8", EncodingUtf8},  {"iso2022", EncodingIso2022}, {"mac", EncodingMac}};
  for (const Row& row : kRows)
    if (ParserStrCaseCmp(name, row.name) == 0) return row.encoding;
  if (charset) return ParserStrCaseCmp(name, "us-ascii") == 0 ? EncodingAscii : EncodingUtf8;
  return ParserStrCaseCmp(name, "raw") == 0 ? EncodingRaw : -1;
}

// For a buffer, Charset= wins and CharEncoding= is then not read; with neither, UTF-8 stands. The
// other kinds ignore Charset=, and a missing or unknown CharEncoding= leaves the option as it was.
void ReadEncoding(ParseEntryKind kind, const char* options) {
  static thread_local char value[kOptionValueSize];
  if (kind == ParseEntryKind::Buffer) {
    SetParserOption(OptCharEncoding, EncodingUtf8);
    if (GetOptionValue(options, "Charset=", value)) {
      SetParserOption(OptCharEncoding, EncodingFromName(value, true));
      return;
    }
  }
  if (GetOptionValue(options, "CharEncoding=", value)) {
    int encoding = EncodingFromName(value, false);
    if (encoding >= 0) SetParserOption(OptCharEncoding, encoding);
  }
}

// The buffer entry's link text: notes.ini, else the option, else "Link";
// quotes around it removed, cut to 64 characters.
std::uint16_t SettleDoclinkText(const char* options, HtmlParseTarget* target) {
  static thread_local char value[kOptionValueSize];
  char setting[257] = {};
  const char* text = "Link";
  // An empty notes.ini setting counts as none, so the option gets its turn.
  if (OSGetEnvironmentString("PlenthornDocLinkText", setting, sizeof setting) && setting[0] != '\0') text = setting;
  else if (GetOptionValue(options, "DoclinkText=", value)) text = value;
  std::size_t length = std::strlen(text);
  // The length test keeps a lone quote character from being taken as both ends of a pair. A text
  // of just two quotes shrinks to length 0.
  if (length > 1 && text[0] == '"' && text[length - 1] == '"') {
    ++text;
    length -= 2;
  }
  // Cut after the quotes are gone, so a quoted text of 66 characters keeps all 64 inside.
  if (length > kDoclinkTextMax) length = kDoclinkTextMax;
  // Frees the text of an earlier call, so doclinkText must be null or a ParserFree-able string
  // when the target comes in. An empty text then leaves it null and still counts as success.
  ParserFree(target->doclinkText);
  target->doclinkText = nullptr;
  if (length == 0) return kParsed;
  target->doclinkText = ParserStrNDup(text, static_cast<int>(length));
  return target->doclinkText != nullptr ? kParsed : kNoMemory;
}

bool IsTable(const HtmlNode* node) {
  return node->type != NodeText && node->tag == KnownTagDef(TagTable);
}

// The depth is the number of tables open around the list. Content of the eighth nested table
// arrives with 8 and passes; a ninth table with any child makes the call with 9, which is refused.
// A ninth table without children is not counted.
bool TablesTooDeep(const HtmlNode* list, int depth) {
  if (depth > kMaxTableNesting) return true;
  for (const HtmlNode* n = list; n != nullptr; n = n->next)
    if (n->firstChild != nullptr && TablesTooDeep(n->firstChild, IsTable(n) ? depth + 1 : depth)) return true;
  return false;
}

bool NestsTablesTooDeep(const HtmlNode* start) {
  for (const HtmlNode* n = start; n != nullptr; n = n->next)
    if (n->firstChild != nullptr && TablesTooDeep(n->firstChild, IsTable(n) ? 1 : 0)) return true;
  return false;
}

// The first "src" of an img in source order (attributes are kept newest first).
const HtmlAttribute* FirstSource(const HtmlNode* img) {
  // The walk goes on after a match, so the last one in the list, the earliest in the source, wins.
  // For src="a" src="b" the list holds b then a, and a is returned.
  const HtmlAttribute* found = nullptr;
  for (const HtmlAttribute* a = img->attributes; a != nullptr; a = a->next)
    if (a->name != nullptr && ParserStrCaseCmp(a->name, "src") == 0) found = a;
  return found;
}

// Looks at the start node, its later siblings and everything below them, stopping at the first
// hit. Only values beginning with http: or https: count; an img with no src or no value is treated
// as an empty string.
bool HasRemoteImage(const HtmlNode* start) {
  for (const HtmlNode* n = start; n != nullptr; n = n->next) {
    if (n->type != NodeText && n->tag == KnownTagDef(TagImg)) {
      const HtmlAttribute* src = FirstSource(n);
      const char* value = src != nullptr && src->value != nullptr ? src->value : "";
      if (ParserStrNCaseCmp(value, "http:", 5) == 0 || ParserStrNCaseCmp(value, "https:", 6) == 0) return true;
    }
    if (HasRemoteImage(n->firstChild)) return true;
  }
  return false;
}

// A note showing remote images asks for them to be fetched later, unless
// its reader already allowed them.
void MarkRemoteImages(const HtmlParseTarget* target, const HtmlNode* start) {
  // Without a note or a remote image both items stay untouched, including a $DelayedImages set
  // earlier.
  if (target->note == 0 || !HasRemoteImage(start)) return;
  char allowed[16] = {};
  // Any non-empty text in $DelayedImagesOK counts as permission; what it says is not examined.
  if (NSFItemGetText(target->note, "$DelayedImagesOK", allowed, sizeof allowed) > 0) {
    NSFItemDelete(target->note, "$DelayedImages", static_cast<WORD>(std::strlen("$DelayedImages")));
    return;
  }
  NUMBER value = 17.0;
  NSFItemSetNumber(target->note, "$DelayedImages", &value);
}

void LogAndReport(const char* text) {
  // The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
  AddInLogMessageText("%s", 0, text);
  ReportMessage(text);
}

void ReportTooDeep(HtmlParseTarget* target) {
  char line[LSXLsiSession::kMessageBufferSize];
  // The local line stands in when there is no session; both are used with the size
  // kMessageBufferSize.
  char* buffer = target->session != nullptr ? target->session->MessageBuffer : line;
  std::snprintf(buffer, LSXLsiSession::kMessageBufferSize,
                "%s: HTML import aborted due to unsupported deeply nested tables", Label(target));
  LogAndReport(buffer);
}

// Leaves root and lexer in the target, unlike the out-of-memory exits, which call DropTree.
std::uint16_t LostIntegrity() {
  LogAndReport("Panic - HTML tree has lost its integrity");
  return kLostIntegrity;
}

// Nulls both pointers so that a later ReleaseParseTarget does not release them twice. The doclink
// text is kept.
void DropTree(HtmlParseTarget* target) {
  ReleaseNodeList(target->root);
  target->root = nullptr;
  DestroyLexer(target->lexer);
  target->lexer = nullptr;
}

}  // namespace

void SetParsePassHookForTests(void (*hook)(HtmlNode* root)) { tPassHook = hook; }

// Must run before ParseIntoTarget, which reads the options set here. The fixed defaults come first
// and the keywords after, so a keyword overrides its default.
std::uint16_t PrepareParseEntry(ParseEntryKind kind, const char* options, HtmlParseTarget* target) {
  if (options == nullptr) options = "";
  LoadParserTables();
  ParserThreadState& state = ParserState();
  // ParseIntoTarget adds the lexer's counts to these totals, so clearing them here makes them
  // cover this entry alone.
  state.warningTotal = state.errorTotal = 0;
  state.inputFile = nullptr;
  state.errorStream = nullptr;
  SetParserOption(OptMarkup, 1);
  SetParserOption(OptClean, 0);
  SetParserOption(OptUppercaseTags, 0);
  SetParserOption(OptHideEndtags, 0);
  SetParserOption(OptOutputXml, 0);
  SetParserOption(OptInputXml, 0);
  SetParserOption(OptQuiet, 1);
  // The XML entry fixes its own input, output and indent options and skips the keywords of the
  // other branch, such as indent or clean. The encoding, numeric, errors, quiet, slides and Wrap=
  // options below still apply to it.
  bool xml = kind == ParseEntryKind::Xml;
  if (xml) {
    SetParserOption(OptInputXml, 1);
    SetParserOption(OptOutputXhtml, 1);
    SetParserOption(OptIndent, 0);
    SetParserOption(OptSmartIndent, 0);
  } else {
    if (HasKeyword(options, "indent")) {
      SetParserOption(OptIndent, 1);
      SetParserOption(OptSmartIndent, 1);
    }
    if (HasKeyword(options, "xml")) SetParserOption(OptInputXml, 1);
    if (HasKeyword(options, "asxml") || HasKeyword(options, "asxhtml")) SetParserOption(OptOutputXhtml, 1);
    if (HasKeyword(options, "omit")) SetParserOption(OptHideEndtags, 1);
    if (HasKeyword(options, "upper")) SetParserOption(OptUppercaseTags, 1);
    if (HasKeyword(options, "clean")) SetParserOption(OptClean, 1);
  }
  ReadEncoding(kind, options);
  if (HasKeyword(options, "numeric")) SetParserOption(OptNumericEntities, 1);
  if (HasKeyword(options, "errors")) SetParserOption(OptMarkup, 0);
  if (HasKeyword(options, "quiet")) SetParserOption(OptQuiet, 1);
  if (HasKeyword(options, "slides")) SetParserOption(OptSplit, 1);
  static thread_local char value[kOptionValueSize];
  if (GetOptionValue(options, "Wrap=", value)) {
    // Text without digits gives 0. Out-of-range values are clamped: -5 becomes 0 and 3000000000
    // becomes 2147483647.
    long long wrap = std::strtoll(value, nullptr, 10);
    if (wrap < 0) wrap = 0;
    if (wrap > 2147483647) wrap = 2147483647;
    SetParserOption(OptWrap, wrap);
  }
  if (kind == ParseEntryKind::Buffer) {
    std::uint16_t status = SettleDoclinkText(options, target);
    if (status != kParsed) return status;
  }
  // Kept after the last option is set, so that it sees the final values.
  if (kind != ParseEntryKind::Buffer) DeriveParserSettings();
  if (target->session != nullptr) SetParserLogLabel(target->session->ProductLabel);
  return kParsed;
}

// On kNoMemory the target holds neither tree nor lexer. On kTablesTooDeep and kLostIntegrity both
// remain, and the caller still has to release them.
std::uint16_t ParseIntoTarget(ParseEntryKind kind, HtmlInputStream* stream, HtmlParseTarget* target) {
  // A failed allocation inside the parser shows up as a change in this count, so each stage
  // compares against the value taken here. If it was 3 at entry and is 4 after a stage, the tree
  // may be incomplete and is dropped.
  std::uint32_t failures = ParserAllocationFailures();
  target->root = nullptr;
  target->lexer = CreateLexer(stream);
  if (target->lexer == nullptr) return kNoMemory;
  HtmlLexer* lexer = target->lexer;
  lexer->errorFile = nullptr;
  lexer->keepNoBreakSpaces = target->keepNoBreakSpaces != 0 ? 1 : 0;
  stream->lexer = lexer;
  // The "xml" keyword leads here as well. This path returns before the integrity checks, the table
  // limit, the clean-up passes and the adding of totals.
  if (kind == ParseEntryKind::Xml || ParserOption(OptInputXml) != 0) {
    target->root = ParseXmlDocumentTree(lexer);
    if (target->root == nullptr || ParserAllocationFailures() != failures) {
      DropTree(target);
      return kNoMemory;
    }
    return kParsed;
  }
  lexer->warningCount = 0;
  target->root = ParseDocumentTree(lexer);
  if (target->root == nullptr || ParserAllocationFailures() != failures) {
    DropTree(target);
    return kNoMemory;
  }
  HtmlNode* root = target->root;
  // Checked before anything walks the tree, since the functions below follow its links. Only a
  // result of 1 passes.
  if (CheckTreeIntegrity(root) != 1) return LostIntegrity();
  // A tree without a body is processed from its root instead.
  HtmlNode* start = FindBodyElement(root);
  if (start == nullptr) start = root;
  // Comes before the nesting check, so the note's items are updated even if the parse is then
  // refused.
  if (kind == ParseEntryKind::Buffer) MarkRemoteImages(target, start);
  if (NestsTablesTooDeep(start)) {
    ReportTooDeep(target);
    return kTablesTooDeep;
  }
  MergeNestedEmphasis(start);
  if (kind == ParseEntryKind::Buffer) UnwrapParagraphDivs(start);
  // Runs ahead of BlockquoteToIndentedDiv, so any blockquote it makes is still seen by that pass.
  ListToBlockquote(start);
  BlockquoteToIndentedDiv(start);
  // Only ever set to 1 here; a target used again keeps the earlier value unless its owner clears
  // it.
  if (kind == ParseEntryKind::Buffer && HasOfficeNamespace(root)) target->officeMarkup = 1;
  DropRowGroups(start);
  TrimTrailingBlanks(lexer, start);
  if (kind == ParseEntryKind::File) RepairRowSpans(lexer, start);
  // Takes the root rather than the body, unlike the passes above.
  if (ParserOption(OptClean) != 0) CleanPresentation(lexer, root);
  if (tPassHook != nullptr) tPassHook(root);
  // Repeated because the passes and the hook may have relinked nodes.
  if (CheckTreeIntegrity(root) != 1) return LostIntegrity();
  if (ParserAllocationFailures() != failures) {
    DropTree(target);
    return kNoMemory;
  }
  if (root->firstChild != nullptr) {
    if (ParserOption(OptOutputXhtml) != 0) RepairXhtmlDoctype(lexer, root);
    else RepairHtmlDoctype(lexer, root);
  }
  if (ParserAllocationFailures() != failures) {
    DropTree(target);
    return kNoMemory;
  }
  // Reached only by an HTML parse that succeeded; a failed one adds nothing to the totals.
  ParserState().warningTotal += lexer->warningCount;
  ParserState().errorTotal += lexer->errorCount;
  return kParsed;
}

namespace {

// Text in memory (length 0: up to its NUL) parsed by the entry of the kind.
std::uint16_t ParseFromMemory(ParseEntryKind kind, const char* text, std::uint32_t length, const char* options,
                              HtmlParseTarget* target) {
  if (target == nullptr) return kNoInput;
  // Overwritten without being released, so a target that holds an earlier parse must go through
  // ReleaseParseTarget first.
  target->lexer = nullptr;
  target->root = nullptr;
  std::uint16_t status = PrepareParseEntry(kind, options, target);
  if (status != kParsed) return status;
  // Tested after the preparation, so a null text still leaves the options set and, for the buffer
  // entry, the doclink text filled in.
  if (text == nullptr) return kNoInput;
  HtmlInputStream stream;
  // With length 0 the text must end in a NUL. The encoding is read here because PrepareParseEntry
  // has just settled it.
  InitMemoryStream(&stream, text, length != 0 ? length : static_cast<std::uint32_t>(std::strlen(text)),
                   static_cast<std::int32_t>(ParserOption(OptCharEncoding)));
  return ParseIntoTarget(kind, &stream, target);
}

}  // namespace

std::uint16_t ParseHTMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                  HtmlParseTarget* target) {
  return ParseFromMemory(ParseEntryKind::Buffer, text, length, options, target);
}

std::uint16_t ParseXMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                 HtmlParseTarget* target) {
  return ParseFromMemory(ParseEntryKind::Xml, text, length, options, target);
}

namespace {

// The rest of a file after the bytes already read.
bool ReadRest(std::FILE* file, std::string* bytes) {
  char block[16384];
  // A read of 0 bytes means either the end or an error; ferror tells which.
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes->append(block, n);
  return std::ferror(file) == 0;
}

// A page named by its byte-order mark, the charset= option or its own
// declaration is read whole and decoded to UTF-8 (whatever CharEncoding=
// says), so the parse reads it from memory; any other file is read as it
// stands, from its start again.
std::uint16_t ParseFileStream(std::FILE* file, const char* path, const char* options, HtmlParseTarget* target) {
  // Declared outside the try block because the memory stream at the end reads from it until the
  // parse returns.
  std::string bytes(kDeclarationScanBytes, '\0');
  HtmlInputStream stream;
  try {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    // The mark is tried first; ChoosePageCharset is asked only when there is none.
    const bool named = nn::UnicodeMarkEncoding(bytes, nullptr) != nullptr ||
                       ChoosePageCharset(bytes, options, Label(target), path).id != 0;
    // The scan has already consumed the first bytes, so reading from the file needs a rewind. If
    // that fails, those bytes are kept and the rest is appended to them.
    if (!named && std::fseek(file, 0, SEEK_SET) == 0) {
      InitFileStream(&stream, file, static_cast<std::int32_t>(ParserOption(OptCharEncoding)));
      return ParseIntoTarget(ParseEntryKind::File, &stream, target);
    }
    // A page that cannot be read again (a pipe) is read from memory too.
    if (!ReadRest(file, &bytes)) return kNoInput;
    std::string text;
    // An unnamed page skips the decoding and keeps its bytes and the CharEncoding= setting.
    switch (named ? DecodePageText(bytes, options, Label(target), path, &text, &target->pageCharset)
                  : MarkedText::kUnmarked) {
      case MarkedText::kInvalid: return kNotValidText;
      case MarkedText::kDecoded:
        bytes.swap(text);
        // The bytes are UTF-8 from here on, so the option has to follow or they would be decoded a
        // second time.
        SetParserOption(OptCharEncoding, EncodingUtf8);
        break;
      case MarkedText::kUnmarked: break;
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // The stream takes a 32-bit length; a larger size would be cut by the cast below.
  if (bytes.size() > UINT32_MAX) return kNoMemory;
  InitMemoryStream(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                   static_cast<std::int32_t>(ParserOption(OptCharEncoding)));
  return ParseIntoTarget(ParseEntryKind::File, &stream, target);
}

}  // namespace

std::uint16_t ParseHTMLFromFile(const char* path, const char* options, HtmlParseTarget* target) {
  if (target == nullptr) return kNoInput;
  target->lexer = nullptr;
  target->root = nullptr;
  target->pageCharset = 0;
  std::uint16_t status = PrepareParseEntry(ParseEntryKind::File, options, target);
  if (status != kParsed) return status;
  std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return kNoInput;
  // Set only while the file is open and cleared after fclose, so the thread state does not keep a
  // closed file.
  ParserState().inputFile = file;
  // Every outcome comes back as a status, which lets the one fclose below serve them all.
  status = ParseFileStream(file, path, options, target);
  std::fclose(file);
  ParserState().inputFile = nullptr;
  return status;
}

// Runs the file entry's options and passes on text in memory, but without the charset detection of
// ParseFileStream; pageCharset is not touched.
std::uint16_t ParseHTMLPageFromBuffer(const char* text, std::uint32_t length, const char* options,
                                      HtmlParseTarget* target) {
  return ParseFromMemory(ParseEntryKind::File, text, length, options, target);
}

// Frees what the target owns, not the target itself. The doclink text is released here because
// DropTree leaves it alone.
void ReleaseParseTarget(HtmlParseTarget* target) {
  if (target == nullptr) return;
  DropTree(target);
  ParserFree(target->doclinkText);
  target->doclinkText = nullptr;
}
