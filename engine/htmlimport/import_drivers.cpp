/*
 * Turns HTML held in a text buffer, in item records or in a file into rich text for an ImportPass.
 * Each of these three drivers fills an HtmlImportContext from the option string and a parse,
 * converts the parsed tree, then puts the context back; the text driver can split parse and
 * conversion over two calls. The context holds bare pointers into a DriverTexts local to the call,
 * so Release has to run before that object dies. Option steps depend on their order, because later
 * ones overwrite what CommonSetUp chose. Apart from these, plain text lines can be written without
 * a parse, and a record can be appended to a record list.
 */
#include "htmlimport/import_drivers.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/tree_to_rich_text.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "nnotes/cdrecords.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdb.h"
#include "nnotes/status.h"
#include "records/file_resource.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/font_change_apply.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Point sizes for HTML font sizes 1 to 7, indexed by size minus one, so size 3 starts as 12
// points.
constexpr BYTE kDefaultSizes[7] = {8, 10, 12, 14, 18, 24, 32};
constexpr BYTE kHeadingSizes[6] = {20, 16, 12, 10, 9, 7};
constexpr BYTE kBold = 0x01;

// The option texts a driver points the context at: they live for the call.
struct DriverTexts {
  // The drivers keep a pointer to this text in a local, so it must not change once that pointer is
  // taken.
  std::string options;  // the conversion's option copy
  // Each new value may move the buffer, so localResourcePrefix has to be pointed at it again after
  // every assignment.
  std::string prefix;
  std::string resourcePath;
  std::string blankAlt;
};

std::string Value(const char* options, const char* key, bool* present = nullptr) {
  return OptionValueText(options, key, present);
}

// An absent key never matches, whatever the word; the comparison ignores case.
bool ValueIs(const char* options, const char* key, const char* word) {
  bool present = false;
  const std::string value = Value(options, key, &present);
  return present && strcasecmp(value.c_str(), word) == 0;
}

// A number read as the drivers read sizes: its integer value modulo 256.
int ByteValue(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)) & 0xFF; }

void SetDefaultFontSize(ImportPass* pass, BYTE size) {
  // Without an item or its state there is no default text to change, and the base size then lives
  // in the context alone.
  if (pass->Item == nullptr || pass->Item->State == nullptr) return;
  SetFontIdByte(&pass->Item->State->DefaultText.FontID, kFontIdSize, size);
}

// Heading fonts: bold, sizes 20 down to 7, each changed by its "H<n>Fmt=".
void SetHeadingFonts(ImportPass* pass, HtmlImportContext* context, const char* options) {
  // Face names come from the item; without one the parser gets a null list.
  const FaceNameList faces = pass->Item != nullptr ? FacesOf(pass->Item) : FaceNameList{};
  SessionGlobals* globals = pass->Session != nullptr ? pass->Session->Globals : nullptr;
  for (int n = 1; n <= 6; ++n) {
    FONTID& font = context->headingFont[n - 1];
    // The built-in font is stored first, so a heading whose option is absent or cannot be parsed
    // keeps it.
    font = MakeFontId(0, kBold, 0, kHeadingSizes[n - 1]);
    char key[16];
    std::snprintf(key, sizeof key, "H%dFmt=", n);
    const std::string spec = Value(options, key);
    if (spec.empty()) continue;
    // ParseFontSpec reports through the pass's shared FontChange and FontGiven arrays, so each
    // heading must use entry 0 before the next one is parsed.
    if (ParseFontSpec(spec.c_str(), nullptr, pass->Item != nullptr ? &faces : nullptr, pass->FontChange,
                      pass->FontGiven) != NOERROR) {
      continue;
    }
    // Colour travels through the session globals: a heading starts from the values the previous
    // one wrote back, so the loop order matters when several options set colours.
    DWORD colour = globals != nullptr ? globals->Pass.NewTextRgb : 0;
    WORD flags = globals != nullptr ? globals->Pass.NewTextColorFlags : 0;
    ApplyFontChange(&font, &colour, &flags, pass->FontChange[0], pass->FontGiven[0]);
    if (globals != nullptr) {
      globals->Pass.NewTextRgb = colour;
      globals->Pass.NewTextColorFlags = flags;
    }
  }
}

// The resource database of "DBResource=", its replica text and the image
// view. The item's own database when the value is absent or does not open.
void SetResourceDatabase(ImportPass* pass, HtmlImportContext* context, const char* options, DriverTexts* texts) {
  const DBHANDLE own = pass->Item != nullptr ? pass->Item->DatabaseHandle : NULLHANDLE;
  // Start from the item's own database, so that each path below that opens nothing still leaves a
  // usable state.
  context->resourceDb = own;
  context->resourceDbPath = nullptr;
  context->resourceReplicaText[0] = '\0';
  bool viewGiven = false;
  const std::string view = Value(options, "ImageView=", &viewGiven);
  const std::string database = Value(options, "DBResource=");
  // An ImageView= that is present wins even when empty, because presence is tested and not
  // content.
  std::string imageView = viewGiven ? view : "$QMIV";
  if (!database.empty()) {
    DBHANDLE opened = NULLHANDLE;
    // The first character of the value is skipped for the open, so "/res.nsf" opens "res.nsf", and
    // a value of one character is not opened at all.
    if (database.size() > 1 && NSFDbOpen(database.c_str() + 1, &opened) == NOERROR) {
      texts->resourcePath = database;
      // A non-null path also marks the handle as opened here; Release relies on it to decide
      // whether to close the database.
      context->resourceDbPath = texts->resourcePath.c_str();
      context->resourceDb = opened;
    }
    DBREPLICAINFO info{};
    // This describes whichever database is now in use, so after a failed open it gives the replica
    // ID of the item's own one.
    if (context->resourceDb != NULLHANDLE && NSFDbReplicaInfoGet(context->resourceDb, &info) == NOERROR) {
      std::snprintf(context->resourceReplicaText, sizeof context->resourceReplicaText, "ReplicaID=%.8lx%.8lx",
                    static_cast<unsigned long>(info.ID.Innards[1]), static_cast<unsigned long>(info.ID.Innards[0]));
    }
    // The view name keeps the first character that the open skipped: "/res.nsf" gives
    // "/res.nsf/$QMIV".
    if (!viewGiven) imageView = database + "/$QMIV";
  }
  std::snprintf(context->imageView, sizeof context->imageView, "%s", imageView.c_str());
}

// The set-up every driver shares, before its own steps.
void CommonSetUp(ImportPass* pass, HtmlImportContext* context, const char* options, DriverTexts* texts) {
  // Zero means no style has been chosen; a caller's own id survives here, though the file driver
  // replaces it afterwards.
  if (context->paragraphStyleId == 0) context->paragraphStyleId = 1;
  const FONTID plain = MakeFontId(1, 0, 0, 10);
  // The item's default text and the bottom of the font stack begin with the same font, so text
  // outside any font change agrees with both.
  if (pass->Item != nullptr && pass->Item->State != nullptr) pass->Item->State->DefaultText.FontID = plain;
  context->fontStack[0] = plain;
  context->colorStack[0] = 0;
  std::memcpy(context->htmlFontSizes, kDefaultSizes, sizeof kDefaultSizes);
  context->queue.BasePointSize = 10;
  bool present = false;
  const std::string base = Value(options, "BasePtSize=", &present);
  if (present) {
    // Sizes wrap at 256 before the checks: "266" becomes 10, "256" becomes 0 and so 10, while "20"
    // is cut to 16 and "5" raised to 8.
    int size = ByteValue(base);
    if (size == 0) size = 10;
    size = size < 8 ? 8 : size > 16 ? 16 : size;
    context->queue.BasePointSize = static_cast<BYTE>(size);
    SetDefaultFontSize(pass, static_cast<BYTE>(size));
  }
  // Each Size<n>= replaces one table entry and leaves the others at their defaults. These values
  // wrap at 256 but have no range check, unlike the base size.
  for (int n = 1; n <= 7; ++n) {
    char key[8];
    std::snprintf(key, sizeof key, "Size%d=", n);
    const std::string size = Value(options, key, &present);
    if (present) context->htmlFontSizes[n - 1] = static_cast<BYTE>(ByteValue(size));
  }
  SetHeadingFonts(pass, context, options);
  // An empty value counts as absent here. SetEditor may still replace the prefix, so it has to run
  // after this set-up.
  texts->prefix = Value(options, "LocalResourcePrefix=");
  if (texts->prefix.empty()) texts->prefix = "/images/";
  context->localResourcePrefix = texts->prefix.c_str();
  SetResourceDatabase(pass, context, options, texts);
}

// The editor named by "QuilvermarchEditor=" (or the file driver's
// "Quilvermarch="): the value "yes" names the default editor.
void SetEditor(HtmlImportContext* context, const char* options, const char* key, DriverTexts* texts) {
  std::string editor = Value(options, key);
  // This match respects case, unlike the comparisons with editor names below.
  if (editor == "yes") editor = "CKEditor";
  if (editor.empty()) return;
  // Any editor name switches on both kinds of link resolving; YesNo can switch them off again when
  // it runs later.
  context->editorMode = 1;
  context->resolveLocalResources = 1;
  context->resolveDoclinks = 1;
  // Other editor names keep the mode set above but get neither the flag nor a prefix of their own.
  if (strcasecmp(editor.c_str(), "CKeditor") == 0 || strcasecmp(editor.c_str(), "FCKeditor") == 0) {
    context->editorFlags |= 1;
    bool given = false;
    Value(options, "LocalResourcePrefix=", &given);
    // The editor's folder is a default only: an explicit LocalResourcePrefix= stays. The name is
    // used as typed, so "fckeditor" gives "/fckeditor/".
    if (!given) {
      texts->prefix = "/" + editor + "/";
      context->localResourcePrefix = texts->prefix.c_str();
    }
  }
}

// Any value other than yes or no, or an absent key, leaves the current setting alone.
DWORD YesNo(const char* options, const char* key, DWORD current) {
  if (ValueIs(options, key, "Yes")) return 1;
  if (ValueIs(options, key, "NO")) return 0;
  return current;
}

// Options read once the parse succeeded (item and text drivers).
void PostParseOptions(HtmlImportContext* context, const char* options, bool fromItem, DriverTexts* texts) {
  // Must come before the two YesNo calls, so that an explicit "ResolveDoclinks=No" overrides what
  // the editor switched on.
  SetEditor(context, options, "QuilvermarchEditor=", texts);
  std::string base = Value(options, "BasePathname=");
  if (!fromItem) {
    // The text driver's path is brought to forward slashes; the item driver's is stored as given.
    for (char& c : base) {
      if (c == '\\') c = '/';
    }
  }
  std::snprintf(context->basePathname, sizeof context->basePathname, "%s", base.c_str());
  context->resolveLocalResources = YesNo(options, "ResolveLocalResources=", context->resolveLocalResources);
  context->resolveDoclinks = YesNo(options, "ResolveDoclinks=", context->resolveDoclinks);
  // The text driver has already read this option itself, so it is read here for items only.
  if (fromItem && ValueIs(options, "AllowZeroSize=", "Yes")) context->allowZeroSize = 1;
  bool present = false;
  const std::string attach = Value(options, "AutoAttachFiles=", &present);
  // Attaching is the default: an absent key or "Yes" gives 1, every other value gives 0.
  context->autoAttachFiles = !present || strcasecmp(attach.c_str(), "Yes") == 0 ? 1 : 0;
}

// The style sheet of "UseStyleSheet=": a file resource of the item's
// database; one that cannot be found or read is left out.
void UseStyleSheet(ImportPass* pass, HtmlImportContext* context, const char* options) {
  const std::string name = Value(options, "UseStyleSheet=");
  // Both are needed: the session to build the item, and the pass's item to say which server and
  // database to search.
  if (name.empty() || pass->Item == nullptr || pass->Session == nullptr) return;
  NurvoRTItem sheet(pass->Session);
  if (sheet.ConnectFileResource(pass->Item->Server.c_str(), pass->Item->DatabasePath.c_str(), name.c_str(),
                                nullptr) != NOERROR ||
      sheet.IsConnected == 0) {
    // A missing sheet is logged and the import goes on without it, so the function reports no
    // status.
    AddInLogMessageText("HTML import: style sheet %s not used: no file resource of that name", 0, name.c_str());
    return;
  }
  char* data = nullptr;
  DWORD length = 0;
  const STATUS status = ReadCompositeItemContent(sheet.NoteHandle, "$FileData", &data, &length, 0, 0);
  // Ownership is taken before the status is looked at, so a buffer handed back along with an error
  // is freed too.
  std::unique_ptr<char[]> owned(data);
  if (status == NOERROR && data != nullptr && length != 0) ParseStyleSheet(context, nullptr, data, length);
}

// The converter's three-way result in the drivers' terms.
STATUS DriverResult(STATUS converted) {
  // The converter's 1 counts as success and its 2 as a general failure; every other value, NOERROR
  // included, passes through unchanged.
  if (converted == 1) return NOERROR;
  if (converted == 2) return nnstatus::kGeneralFailure;
  return converted;
}

void NoInput(ImportPass* pass) {
  // The secondary status is optional; a caller that gives no place for it still gets the driver's
  // return value.
  if (pass->SecondaryStatus != nullptr) *pass->SecondaryStatus = kImportNoInput;
}

// What every driver gives back at its end, whatever the status.
void Release(ImportPass* pass, HtmlImportContext* context) {
  // This test must precede the resets below, since the path is what tells an opened database from
  // a borrowed one. The comparison with the item's handle keeps the item's own database open.
  if (context->resourceDbPath != nullptr && context->resourceDb != NULLHANDLE) {
    const DBHANDLE own = pass->Item != nullptr ? pass->Item->DatabaseHandle : NULLHANDLE;
    if (context->resourceDb != own) NSFDbClose(context->resourceDb);
  }
  context->resourceDbPath = nullptr;
  context->resourceReplicaText[0] = '\0';
  context->resourceDb = pass->Item != nullptr ? pass->Item->DatabaseHandle : NULLHANDLE;
  // From here on the context must not point into DriverTexts, since a context of the caller's
  // outlives that object. The literal lives for the whole program.
  context->localResourcePrefix = "/images/";
  context->blankAltString = nullptr;
  context->parse.optionCopy = nullptr;
  ReleaseHtmlImportContext(context);
}

// The conversion of a parsed context with the option copy in place.
STATUS Convert(ImportPass* pass, HtmlImportContext* context, DriverTexts* texts) {
  // Only the pointer is stored, so the texts must outlive the conversion; Release clears it
  // afterwards.
  context->parse.optionCopy = texts->options.c_str();
  return DriverResult(ConvertHTMLTreeToRichText("indent", pass, context));
}

// A context of the caller's, or one of the driver's own freed at its end.
struct ContextHolder {
  HtmlImportContext* context = nullptr;
  // Stays false for a context of the caller's, which the destructor then leaves alone.
  bool own = false;
  ~ContextHolder() {
    if (own) FreeHtmlImportContext(context);
  }
};

// Pieces of at most limit bytes, cut before a UTF-8 continuation byte.
std::size_t PieceLength(const std::string& line, std::size_t from, std::size_t limit) {
  // Requires from to be at most the line's size, as the unsigned subtraction would wrap otherwise.
  std::size_t n = std::min(limit, line.size() - from);
  // A piece that ends the line needs no cut. With limit 2 the bytes 61 C3 A9 give a piece of 1,
  // since A9 continues C3, and then a piece of 2.
  if (from + n < line.size()) {
    std::size_t cut = n;
    while (cut > 0 && (static_cast<unsigned char>(line[from + cut]) & 0xC0) == 0x80) --cut;
    // When backing up reaches zero the full piece is kept, even though it splits a character: a
    // length of zero would stop the caller's loop from advancing.
    if (cut > 0) n = cut;
  }
  return n;
}

STATUS WriteLineText(ImportPass* pass, const std::string& line, std::size_t from, std::size_t count) {
  // Room is three bytes for each input byte plus one, capped because the translation takes its
  // lengths as a WORD.
  std::string text(std::min<std::size_t>(count * 3 + 1, 0xFFFF), '\0');
  // An empty line skips the translation but still writes a text record of length zero.
  const WORD n = count == 0 ? 0
                            : OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, line.data() + from,
                                          static_cast<WORD>(std::min<std::size_t>(count, 0xFFFF)),
                                          text.data(), static_cast<WORD>(text.size()));
  const CDTEXT* header = pass->Item != nullptr && pass->Item->State != nullptr ? &pass->Item->State->DefaultText
                                                                               : nullptr;
  return WriteTextRecord(text.data(), n, header, pass->Writer);
}

STATUS WriteParagraphBreak(ImportPass* pass) {
  // A break is two records in this order, the paragraph and then the reference to its definition.
  // Every break uses the pass's one reference, so the paragraphs share a definition.
  STATUS status = WriteCDRecord(pass->ParagraphRecord, cdsig::kParagraph, sizeof(BSIG), pass->Writer);
  if (status == NOERROR) {
    status = WriteCDRecord(pass->ParagraphReference, cdsig::kPabReference, sizeof(CDPABREFERENCE), pass->Writer);
  }
  return status;
}

}  // namespace

STATUS ImportHtmlFromText(const char* text, DWORD length, const char* options, ImportPass* pass,
                          HtmlImportContext* context, WORD mode) {
  // The range check relies on kImportConvertParsed being the highest mode.
  if (pass == nullptr || mode > kImportConvertParsed) return nnstatus::kMissingArgument;
  // Only the combined mode can do without a caller's context: parsing alone needs somewhere to
  // leave its tree, and converting alone needs a tree already there.
  if (mode != kImportParseAndConvert && context == nullptr) return nnstatus::kMissingArgument;
  ContextHolder holder;
  holder.context = context;
  if (context == nullptr) {
    holder.context = NewHtmlImportContext(pass->Session);
    if (holder.context == nullptr) return nnstatus::kNoMemory;
    holder.own = true;
  }
  HtmlImportContext* c = holder.context;
  if (mode != kImportConvertParsed) {
    InitHtmlImportContext(c, pass->Session);
    // Doclinks are resolved by default for text; a later "ResolveDoclinks=No" turns this off.
    c->resolveDoclinks = 1;
    if (text == nullptr) {
      if (mode == kImportParseAndConvert) NoInput(pass);
      return nnstatus::kUnsupported;
    }
    // A length of zero means the text ends at its first null character, so text without one must
    // come with its length.
    const DWORD n = length != 0 ? length : static_cast<DWORD>(std::strlen(text));
    // The caller's options go to the conversion only: the parse reads the
    // text as UTF-8, into which callers convert other sets first.
    const STATUS parsed = ParseHTMLFromBuffer(text, n, "indent", c, pass);
    if (parsed != NOERROR) {
      if (parsed == nnstatus::kUnsupported && mode == kImportParseAndConvert) NoInput(pass);
      // In parse-only mode a failed parse leaves the context as it is, for the caller to release.
      if (mode == kImportParseAndConvert) Release(pass, c);
      return parsed;
    }
    // The context now carries the tree to a second call with kImportConvertParsed, which skips the
    // initialisation above so as not to lose it.
    if (mode == kImportParseOnly) return NOERROR;
  }
  DriverTexts texts;
  texts.options = options != nullptr ? options : "";
  const char* o = texts.options.c_str();
  CommonSetUp(pass, c, o, &texts);
  c->preserveImageNotes = ValueIs(o, "PreserveImageNotes=", "Yes") ? 1 : 0;
  if (ValueIs(o, "AllowZeroSize=", "Yes")) c->allowZeroSize = 1;
  PostParseOptions(c, o, false, &texts);
  texts.blankAlt = Value(o, "BlankAltString=");
  // An absent or empty value both give "*".
  if (texts.blankAlt.empty()) texts.blankAlt = "*";
  c->blankAltString = texts.blankAlt.c_str();
  // The sheet has to be in the context before Convert runs; here it is read after the parse, while
  // the item and file drivers read it before theirs.
  UseStyleSheet(pass, c, o);
  const STATUS status = Convert(pass, c, &texts);
  Release(pass, c);
  return status;
}

STATUS ImportHtmlFromItem(ItemRecords* records, ItemRecords* secondRecords, const char* options, ImportPass* pass) {
  if (pass == nullptr) return nnstatus::kMissingArgument;
  HtmlImportContext* c = NewHtmlImportContext(pass->Session);
  if (c == nullptr) return nnstatus::kNoMemory;
  ContextHolder holder;
  holder.context = c;
  holder.own = true;
  DriverTexts texts;
  texts.options = options != nullptr ? options : "";
  // All additions to the option text must be made before its pointer is taken below, because
  // appending may move the buffer.
  texts.options += " indent";
  // The records hold LMBCS unless the caller says what they hold.
  bool encoding = false;
  // Only the presence of the key matters here; the value itself stays in the option text for the
  // parse.
  Value(options, "CharEncoding=", &encoding);
  if (!encoding) texts.options += " CharEncoding=raw";
  const char* o = texts.options.c_str();
  CommonSetUp(pass, c, o, &texts);
  c->preserveImageNotes = ValueIs(o, "PreserveImageNotes=", "Yes") ? 1 : 0;
  // The import's paragraphs start from the plain definition.
  CDPABDEFINITION plain{};
  plain.Header.Signature = cdsig::kPabDefinition;
  plain.Header.Length = 84;
  // The same id that CommonSetUp gives a context without a paragraph style, so paragraphs refer to
  // this definition.
  plain.PABID = 1;
  // Margins and tabs are in twips: 1440 is one inch and the tab at 720 half an inch. Equal left
  // and first-line margins mean no first-line indent.
  plain.LeftMargin = 1440;
  plain.FirstLineLeftMargin = 1440;
  plain.Tab[0] = 720;
  plain.Flags = 0x0100;
  plain.Flags2 = 0x0494;
  const WORD extension[7] = {0, 1440, 0, 1440, 0, 0, 100};
  // The base and both style buffers start out identical. The extension words follow directly after
  // the definition, so each buffer must hold both, and whatever space remains is zero.
  for (BYTE* buffer : {pass->BasePabDefinition, pass->StyleBuffers[0], pass->StyleBuffers[1]}) {
    std::memset(buffer, 0, kImportPabDefinitionSize);
    std::memcpy(buffer, &plain, sizeof plain);
    std::memcpy(buffer + sizeof plain, extension, sizeof extension);
  }
  UseStyleSheet(pass, c, o);
  // Set ahead of the parse, not just for the conversion, so the context already has the options
  // while the records are read.
  c->parse.optionCopy = o;
  const STATUS parsed = ParseHTMLFromRichText(records, secondRecords, o, c);
  STATUS status = parsed;
  if (parsed == nnstatus::kUnsupported) NoInput(pass);
  if (parsed == NOERROR) {
    // Read only after a successful parse; a failed one goes straight to Release with its own
    // status.
    PostParseOptions(c, o, true, &texts);
    status = Convert(pass, c, &texts);
  }
  Release(pass, c);
  return status;
}

STATUS ImportHtmlFromFile(const char* path, const char* options, ImportPass* pass) {
  if (pass == nullptr) return nnstatus::kMissingArgument;
  if (path == nullptr || path[0] == '\0') {
    NoInput(pass);
    return nnstatus::kUnsupported;
  }
  HtmlImportContext* c = NewHtmlImportContext(pass->Session);
  if (c == nullptr) return nnstatus::kNoMemory;
  ContextHolder holder;
  holder.context = c;
  holder.own = true;
  DriverTexts texts;
  texts.options = options != nullptr ? options : "";
  const char* o = texts.options.c_str();
  CommonSetUp(pass, c, o, &texts);
  // The file driver continues in the pass's current paragraph style, overriding the id from
  // CommonSetUp; id 1 serves when the pass has no reference or a zero one.
  const WORD reference = pass->ParagraphReference != nullptr ? pass->ParagraphReference->PABID : 0;
  c->paragraphStyleId = reference != 0 ? reference : 1;
  if (ValueIs(o, "ResolveDoclinks=", "Yes")) c->resolveDoclinks = 1;
  if (ValueIs(o, "AllowZeroSize=", "Yes")) c->allowZeroSize = 1;
  std::string editor = Value(o, "Quilvermarch=");
  // The icon font and size are looked up only when an editor is named.
  if (!editor.empty()) {
    SetEditor(c, o, "Quilvermarch=", &texts);
    char setting[64] = {};
    std::string font = Value(o, "IconFont=");
    // The option comes first, then the environment setting; with neither, the font name stays
    // empty.
    if (font.empty() && OSGetEnvironmentString("ZELKIconFont", setting, sizeof setting)) font = setting;
    std::snprintf(c->iconFontName, sizeof c->iconFontName, "%s", font.c_str());
    bool given = false;
    std::string size = Value(o, "IconPtSize=", &given);
    char sizeSetting[4] = {};
    // The setting is asked for only when the option is absent. An option that is present but empty
    // converts to 0 and so becomes 12.
    if (!given && OSGetEnvironmentString("ZELKIconPtSize", sizeSetting, sizeof sizeSetting)) {
      size = sizeSetting;
      given = true;
    }
    // For example "100" gives 72, "5" gives 8, and "abc" or a negative number gives 12.
    long points = given ? std::strtol(size.c_str(), nullptr, 10) : 12;
    if (points <= 0) points = 12;
    c->iconPointSize = static_cast<DWORD>(points < 8 ? 8 : points > 72 ? 72 : points);
  }
  c->preserveImageNotes = ValueIs(o, "PreserveImageNotes=", "Yes") ? 1 : 0;
  bool present = false;
  const std::string attach = Value(o, "AutoAttachFiles=", &present);
  c->autoAttachFiles = !present || strcasecmp(attach.c_str(), "Yes") == 0 ? 1 : 0;
  UseStyleSheet(pass, c, o);
  const STATUS parsed = ParseHTMLFromFile(path, o, c);
  STATUS status = parsed;
  if (parsed == nnstatus::kUnsupported) NoInput(pass);
  if (parsed == NOERROR) {
    // The forward slash is looked for only when the path has no backslash.
    const char* slash = std::strrchr(path, '\\');
    if (slash == nullptr) slash = std::strrchr(path, '/');
    // The count includes the separator: "/tmp/a/x.html" keeps the 7 characters "/tmp/a/". A bare
    // file name keeps none, which leaves the base path empty.
    const std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - path + 1) : 0;
    std::snprintf(c->basePathname, sizeof c->basePathname, "%.*s", static_cast<int>(folder), path);
    status = Convert(pass, c, &texts);
  }
  Release(pass, c);
  return status;
}

STATUS ImportHtmlFileLines(const char* path, DWORD lineLength, ImportPass* pass) {
  if (pass == nullptr || pass->Writer == nullptr) return nnstatus::kMissingArgument;
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    NoInput(pass);
    return nnstatus::kUnsupported;
  }
  // One less than the line length is used for text, and never less than one byte, so the piece
  // loop always moves on.
  const std::size_t limit = lineLength > 1 ? lineLength - 1 : 1;
  STATUS status = NOERROR;
  std::string line;
  bool pending = false;  // a line was written: a paragraph comes before the next text
  // The variable always holds the next unread character, which lets the loops see the end of the
  // file before starting another line.
  int c = std::fgetc(file);
  while (status == NOERROR && c != EOF) {
    line.clear();
    while (c != EOF && c != '\n' && c != '\r') {
      line.push_back(static_cast<char>(c));
      c = std::fgetc(file);
    }
    // CR, LF and the pair CR LF each count as one line end, so a CR must look one character
    // further.
    if (c == '\r') {
      c = std::fgetc(file);
      if (c == '\n') c = std::fgetc(file);
    } else if (c == '\n') {
      c = std::fgetc(file);
    }
    std::size_t from = 0;
    // The body runs at least once, so an empty line still gets its text record. With lineLength 5
    // a line of ten bytes becomes pieces of 4, 4 and 2, each its own paragraph.
    do {
      if (pending) status = WriteParagraphBreak(pass);
      const std::size_t n = line.empty() ? 0 : PieceLength(line, from, limit);
      if (status == NOERROR) status = WriteLineText(pass, line, from, n);
      pending = true;
      from += n;
    } while (status == NOERROR && from < line.size());
  }
  // A last line with its line end is followed by a paragraph break.
  if (status == NOERROR && pending && std::fseek(file, -1, SEEK_END) == 0) {
    const int last = std::fgetc(file);
    if (last == '\n' || last == '\r') status = WriteParagraphBreak(pass);
  }
  std::fclose(file);
  return status;
}

STATUS AppendRecordToList(LSXLsiSession* session, const void* record, WORD signature, DWORD length,
                          ItemRecords* list) {
  if (record == nullptr || list == nullptr) return nnstatus::kMissingArgument;
  // The last argument is the length rounded up to an even number: 5 gives 6, and 6 stays 6.
  RecordNode* node = NewRecordNode(session, signature, length, record, length, length + (length & 1));
  if (node == nullptr) {
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, "html");
    // The list has not been touched yet, so after this failure it is as the caller passed it.
    return nnstatus::kNoMemory;
  }
  RecordNode* after = list->LastNode;
  // A list may arrive with a first node but no last one; its end is then found by walking.
  if (after == nullptr && list->FirstNode != nullptr) {
    after = list->FirstNode;
    while (after->Next != nullptr) after = after->Next;
  }
  if (after == nullptr) {
    // In an empty list the node keeps the number NewRecordNode gave it; later ones count on from
    // their predecessor.
    list->FirstNode = node;
  } else {
    node->Next = after->Next;
    node->Prev = after;
    if (after->Next != nullptr) after->Next->Prev = node;
    after->Next = node;
    node->Number = after->Number + 1;
  }
  list->LastNode = node;
  return NOERROR;
}
