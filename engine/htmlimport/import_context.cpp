/*
 * Sets up and tears down the two records an HTML import works with, the context and the pass, and
 * wraps the parser's entries so that their results land in the context. A context is initialised
 * first, then parsed into, which replaces the parse results of an earlier run. Making it the
 * active import points the pass's writer at the queue inside the context, so that link has to be
 * cleared before the context is freed. Releasing frees what the context owns but keeps the record,
 * which can be the caller's own.
 */
#include "htmlimport/import_context.h"

#include "NurvoRTItem.h"
#include "htmlimport/rich_text_entry.h"
#include "htmlimport/table_scans.h"
#include "htmlparse/parser_settings.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/css_rule_store.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr BYTE kDefaultBasePointSize = 10;
// Index 0 holds HTML size 1, so size 3 is entry 2, 12 points. The count has to match htmlFontSizes
// in the context, because the copy takes its length from there.
constexpr BYTE kDefaultHtmlFontSizes[7] = {8, 10, 12, 14, 18, 24, 32};
constexpr WORD kDefaultSourceCharset = 171;

}  // namespace

// Overwrites the record without freeing anything, so a context already in use has to go through
// ReleaseHtmlImportContext first or what it owns leaks.
void InitHtmlImportContext(HtmlImportContext* context, LSXLsiSession* session) {
  if (context == nullptr) return;
  std::memset(context, 0, sizeof *context);
  context->session = session;
  context->parse.session = session;
  context->queue.Session = session;
  context->queue.BasePointSize = kDefaultBasePointSize;
  context->sourceCharset = kDefaultSourceCharset;
  context->autoAttachFiles = 1;
  context->localResourcePrefix = "/images/";
  context->paragraphStyleId = 1;
  std::memcpy(context->htmlFontSizes, kDefaultHtmlFontSizes, sizeof context->htmlFontSizes);
  context->fontStack[0] = MakeFontId(1, 0, 0, kDefaultBasePointSize);
  // With these factors 96 pixels make 1440 twips, one inch, and 36 points make 0.5 inch.
  context->twipsPerPixel = 15.0f;
  context->inchesPerEm = 0.15f;
  context->inchesPerCm = 1.0f / 2.54f;
  context->inchesPerMm = 1.0f / 25.4f;
  context->inchesPerPoint = 1.0f / 72.0f;
}

HtmlImportContext* NewHtmlImportContext(LSXLsiSession* session) {
  auto* context = static_cast<HtmlImportContext*>(std::calloc(1, sizeof(HtmlImportContext)));
  if (context == nullptr) {
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, "html");
    return nullptr;
  }
  InitHtmlImportContext(context, session);
  return context;
}

// The pointers are nulled after freeing because the record may live on.
void ReleaseHtmlImportContext(HtmlImportContext* context) {
  if (context == nullptr) return;
  ReleaseParseTarget(&context->parse);
  context->parse.lexer = nullptr;
  context->parse.root = nullptr;
  context->parse.doclinkText = nullptr;
  FreeImportOutputList(&context->queue);
  delete context->styleRules;
  context->styleRules = nullptr;
  std::free(context->styleParse);
  context->styleParse = nullptr;
  std::free(context->pageColorRecord);
  context->pageColorRecord = nullptr;
  context->pageColorLength = 0;
  FreeSpanGrids(context);
}

// Only for a context from NewHtmlImportContext: the record goes back through free, which matches
// the calloc there.
void FreeHtmlImportContext(HtmlImportContext* context) {
  if (context == nullptr) return;
  ReleaseHtmlImportContext(context);
  std::free(context);
}

void InitImportPass(ImportPass* pass, LSXLsiSession* session, RecordWriterState* writer) {
  if (pass == nullptr) return;
  std::memset(pass, 0, sizeof *pass);
  pass->Session = session;
  pass->Writer = writer;
  // The second value of each header is the record's own length in bytes, taken from its structure.
  pass->OwnParagraphRecord = BSIG{static_cast<BYTE>(cdsig::kParagraph), sizeof(BSIG)};
  pass->OwnParagraphReference.Header = BSIG{static_cast<BYTE>(cdsig::kPabReference), sizeof(CDPABREFERENCE)};
  pass->OwnParagraphReference.PABID = 1;
  pass->ParagraphDefinition = pass->OwnParagraphDefinition;
  pass->ParagraphRecord = &pass->OwnParagraphRecord;
  pass->ParagraphReference = &pass->OwnParagraphReference;
}

void FreeImportPass(ImportPass* pass) {
  if (pass == nullptr || pass->Writer == nullptr) return;
  SetActiveImport(pass, nullptr);
}

// The writer keeps a bare pointer into the context and owns nothing. Passing null detaches it.
void SetActiveImport(ImportPass* pass, HtmlImportContext* context) {
  if (pass == nullptr || pass->Writer == nullptr) return;
  pass->Writer->Book.ImportList = context != nullptr ? &context->queue : nullptr;
}

namespace {

// Empties the context's parse results and puts the parser's settings back
// to their defaults before an entry reads the options.
void StartParse(HtmlImportContext* context) {
  // Only the parse results are dropped; queued records, style rules and the walk's fields stay as
  // they were. Node pointers kept from the earlier tree are no longer valid after this.
  ReleaseParseTarget(&context->parse);
  context->parse.lexer = nullptr;
  context->parse.root = nullptr;
  context->parse.session = context->session;
  RestoreDefaultParserSettings();
}

constexpr std::uint16_t kNoInput = 259;

}  // namespace

std::uint16_t ParseHTMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                  HtmlImportContext* context, ImportPass* pass) {
  if (context == nullptr) return kNoInput;
  StartParse(context);
  const NurvoRTItem* item = pass != nullptr ? pass->Item : nullptr;
  // The note is set just for the length of the call and cleared below, so a later parse through
  // another entry does not inherit it.
  context->parse.note = item != nullptr ? item->NoteHandle : NULLHANDLE;
  // The parse target as fourth and last argument selects the parser's own overload, so this is not
  // a recursive call.
  const std::uint16_t status = ParseHTMLFromBuffer(text, length, options, &context->parse);
  context->parse.note = NULLHANDLE;
  return status;
}

std::uint16_t ParseHTMLFromRichText(ItemRecords* records, ItemRecords* secondRecords, const char* options,
                                    HtmlImportContext* context) {
  if (context == nullptr) return kNoInput;
  StartParse(context);
  // The context only borrows both lists: they stay set after the parse, and releasing the context
  // does not free them.
  context->sourceRecords = records;
  context->otherRecords = secondRecords;
  return ParseHTMLFromRichText(records, secondRecords, options, &context->parse);
}

std::uint16_t ParseHTMLFromFile(const char* path, const char* options, HtmlImportContext* context) {
  if (context == nullptr) return kNoInput;
  StartParse(context);
  return ParseHTMLFromFile(path, options, &context->parse);
}

std::uint16_t ParseXMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                 HtmlImportContext* context) {
  if (context == nullptr) return kNoInput;
  StartParse(context);
  return ParseXMLFromBuffer(text, length, options, &context->parse);
}
