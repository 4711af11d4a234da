// Text and new lines added before or after a chunk's target (see
// content_operations.h).
//
// Host-form fields read here: the wrapped signature of a BEGIN or END
// record (recfield::Wrapped); the paragraph definition the walk holds, its
// length in the word header at offset 2.
#include "chunk/content_operations.h"
#include "chunk/html_import_operation.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "chunk/text_lines.h"
#include "compose/compose_inputs.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/font_changes.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace cdsig;

bool PlacesAfter(const ChunkPassContext* x) { return x->Chunk == nullptr || x->Chunk->PositionFlag != 0; }

} // namespace

CDTEXT NewContentFont(ChunkPassContext* x, bool fontGiven, DWORD* rgb, WORD* flags) {
  CDTEXT font{};
  if (x->CurrentText != nullptr) font = *x->CurrentText;
  font.Header.Signature = kText;
  font.Header.Length = sizeof(CDTEXT);
  *rgb = 0;
  *flags = 0;
  const bool pen = x->Item != nullptr && x->Item->PermanentPen != 0;
  if (fontGiven || pen) ApplyFontChange(&font.FontID, rgb, flags, x->NewTextFont[0], x->NewTextGiven[0]);
  if (x->Session != nullptr && x->Session->Globals != nullptr) {
    x->Session->Globals->Pass.NewTextRgb = *rgb;
    x->Session->Globals->Pass.NewTextColorFlags = *flags;
  }
  return font;
}

namespace {

// count characters of text in the font of new content (font given: the
// pass's font change applied), wrapped in BEGIN, the colour and END when
// the font change gave a colour. The record's font header in *written
// (null: not wanted).
STATUS WriteTextRun(ChunkPassContext* x, const char* text, WORD count, bool fontGiven, CDTEXT* written) {
  DWORD rgb = 0;
  WORD flags = 0;
  const CDTEXT font = NewContentFont(x, fontGiven, &rgb, &flags);
  RecordWriterState* w = &x->Writer;
  const bool coloured = rgb != 0 || flags != 0;
  STATUS status = NOERROR;
  if (coloured) status = WriteBeginRecord(kText, 0, w);
  if (status == NOERROR) status = WriteTextRecord(text, count, &font, w);
  if (coloured && status == NOERROR) status = WriteColorRecord(kColor, rgb, flags, w);
  if (coloured && status == NOERROR) status = WriteEndRecord(kText, 0, w);
  if (written != nullptr) *written = font;
  return status;
}

// count line breaks (op 2354) or tabs (op 2360) in the font of new content,
// as runs of at most 32. Their font header in *written (null: not wanted).
STATUS WriteBreakRuns(ChunkPassContext* x, DWORD count, bool tabs, CDTEXT* written) {
  DWORD rgb = 0;
  WORD flags = 0;
  const CDTEXT font = NewContentFont(x, false, &rgb, &flags);
  static const char kBreaks[kNewLineRun] = {};
  static const char kTabs[kNewLineRun + 1] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  const char* characters = tabs ? kTabs : kBreaks;
  STATUS status = NOERROR;
  for (DWORD left = count; left > 0 && status == NOERROR;) {
    const WORD run = static_cast<WORD>(std::min<DWORD>(left, kNewLineRun));
    status = WriteTextRecord(characters, run, &font, &x->Writer);
    left -= run;
  }
  if (written != nullptr) *written = font;
  return status;
}

// The lines of one AppendTextLines walk: each line's text as op 2361
// writes text, its breaks as op 2354 writes new lines. Each run written
// becomes the item's current text, as the walk of a next call would find
// it, so the records are those of one call per line.
STATUS WriteTextLines(ChunkPassContext* x, const std::vector<TextLine>& lines) {
  STATUS status = NOERROR;
  for (const TextLine& line : lines) {
    CDTEXT written{};
    if (line.Length > 0) status = WriteTextRun(x, line.Text, line.Length, x->Text2 != nullptr, &written);
    if (status == NOERROR && line.Length > 0 && x->CurrentText != nullptr) *x->CurrentText = written;
    if (status == NOERROR && line.Breaks > 0) status = WriteBreakRuns(x, line.Breaks, false, &written);
    if (status == NOERROR && line.Breaks > 0 && x->CurrentText != nullptr) *x->CurrentText = written;
    if (status != NOERROR) return status;
  }
  return NOERROR;
}

// The text of op 2361 (read to its terminator), or the lines the walk
// carries for AppendTextLines.
STATUS WriteText(ChunkPassContext* x) {
  const ChunkState* state = x->Chunk != nullptr ? x->Chunk->State.get() : nullptr;
  if (state != nullptr && state->TextLines != nullptr) return WriteTextLines(x, *state->TextLines);
  const DWORD wanted = std::min<DWORD>(x->Number1, 0xFFFF);
  const WORD count = x->Text1 != nullptr ? static_cast<WORD>(strnlen(x->Text1, wanted)) : 0;
  return WriteTextRun(x, x->Text1 != nullptr ? x->Text1 : "", count, x->Text2 != nullptr, nullptr);
}

// The new lines of op 2354 and the tabs of op 2360: the count as runs of at
// most 32 line breaks (tabs), then, with the first number set, a paragraph
// and its reference.
STATUS WriteNewLines(ChunkPassContext* x) {
  STATUS status = WriteBreakRuns(x, x->SubCode, x->Op == kOpTabs, nullptr);
  if (status == NOERROR && x->Number1 != 0) {
    status = WriteCDRecord(&x->ParagraphRecord, kParagraph, sizeof x->ParagraphRecord, &x->Writer);
    if (status == NOERROR) {
      status = WriteCDRecord(&x->ParagraphReference, kPabReference, sizeof x->ParagraphReference, &x->Writer);
    }
  }
  return status;
}

// The link of op 2353 from the chunk's link kind and event return slots 1
// to 6 (target, view UNID, note UNID, comment, hint, anchor); the pass's
// numbers are the comment, hint and anchor lengths.
STATUS WriteLink(ChunkPassContext* x) {
  NurvoRTChunk* chunk = x->Chunk;
  if (chunk == nullptr) return nnstatus::kMissingArgument;
  LinkFields link;
  link.Kind = chunk->LinkKind;
  const char** texts[] = {&link.Target, &link.ViewUnid, &link.NoteUnid, &link.Comment, &link.Hint, &link.Anchor};
  for (int i = 0; i < NurvoRTChunk::kEventRetStringCount; ++i) *texts[i] = chunk->EventRetStrings[i].get();
  link.CommentLength = x->Number1;
  link.HintLength = x->Number2;
  link.AnchorLength = x->Number3;
  ComposeInputs in;
  in.Item = x->Item;
  in.Options = x->Session != nullptr && x->Session->Globals != nullptr ? x->Session->Globals->Pass.CurrentOptions
                                                                       : nullptr;
  in.FontChange = &x->NewTextFont[0];
  in.FontGiven = &x->NewTextGiven[0];
  in.Link = &link;
  const STATUS status = ComposeLinkHotspot(x->Text1, x->SubCode, in, &x->Writer);
  chunk->LinkKind = link.Kind;
  x->Number1 = link.CommentLength;
  x->Number2 = link.HintLength;
  x->Number3 = link.AnchorLength;
  return status;
}

// The paragraph of the range written again before text that would
// otherwise stand outside any paragraph.
STATUS RestoreParagraph(bool paragraphFirst, ChunkPassContext* x) {
  RecordWriterState* w = &x->Writer;
  STATUS status = NOERROR;
  if (paragraphFirst) status = WriteCDRecord(&x->ParagraphRecord, kParagraph, sizeof x->ParagraphRecord, w);
  if (status == NOERROR && x->DefinitionChanged != 0) {
    const WORD length = recfield::Word(x->ParagraphDefinition, kPassPabDefinitionSize, 2);
    status = WriteCDRecord(x->ParagraphDefinition, kPabDefinition,
                           std::min<DWORD>(length, kPassPabDefinitionSize), w);
  }
  if (status == NOERROR) {
    status = WriteCDRecord(&x->ParagraphReference, kPabReference, sizeof x->ParagraphReference, w);
  }
  return status;
}

bool IsHotspotBeginOrEnd(WORD s) {
  return s == kHotspotBegin || s == kV4HotspotBegin || s == kHotspotEnd || s == kV4HotspotEnd;
}

// Text before a range: no paragraph is restored in front of text, a
// hotspot edge, or the END of a table, text, hotspot or pre-table group.
bool TextContinuesBefore(const BYTE* data, WORD s, DWORD length) {
  if (s == kText || IsHotspotBeginOrEnd(s)) return true;
  if (s != kEnd) return false;
  const WORD wrapped = recfield::Wrapped(data, length);
  return wrapped == kTableBegin || wrapped == kText || wrapped == kHotspotBegin || wrapped == kV4HotspotBegin ||
         wrapped == kPreTableBegin;
}

// Text after a record: the same for text, a cell, a hotspot edge, or the
// END of text, a table or a hotspot. After a table itself the text starts
// a paragraph of its own.
bool TextContinuesAfter(const BYTE* data, WORD s, DWORD length) {
  if (s == kText || IsTableCell(s) || IsHotspotBeginOrEnd(s)) return true;
  if (s != kEnd) return false;
  const WORD wrapped = recfield::Wrapped(data, length);
  return wrapped == kText || wrapped == kTableBegin || wrapped == kTableEnd || IsHotspotBeginOrEnd(wrapped);
}

void MarkModified(ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
}

bool OpensParagraphWith(WORD s) {
  return s == kPabDefinition || s == kStyleName || s == kPabReference || s == kPabHide || s == kFormulaReference;
}

// Text put in front of a paragraph goes after the records that open it
// (its paragraph record or opening reference, then the definition, style
// name, reference and hide formula that follow): in front of them it would
// end the paragraph before, which a paragraph chunk would then hold, and
// the reference written again after it would no longer open one. The
// records passed over are written here and dropped by the record step.
bool OpensParagraphRange(WORD s, const ChunkPassContext* x) {
  if ((s != kParagraph && s != kPabReference) || x->Op != kOpAppendText || !x->Rewrite || x->Cursor == nullptr) {
    return false;
  }
  const chunkdef_info* clause = x->Clauses;
  while (clause != nullptr && clause->PassNext != nullptr) clause = clause->PassNext;
  return clause != nullptr && IsParagraphElement(clause->ElementType) &&
         (clause->Position == kPositionContains || clause->Position == kPositionStart);
}

STATUS WriteParagraphOpening(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  STATUS status = WriteCDRecord(data, s, length, &x->Writer);
  DWORD last = x->RecordNumber;
  for (const RecordNode* n = x->Cursor->Next; status == NOERROR && n != nullptr && OpensParagraphWith(n->Signature);
       n = n->Next) {
    status = WriteCDRecord(n->Data, n->Signature, n->Length, &x->Writer);
    ++last;
  }
  x->ConsumeMark = last;
  return status;
}

} // namespace

bool IsContentOperation(WORD op) {
  return op == kOpNewLines || op == kOpTabs || op == kOpAppendText || op == kOpAppendLink || op == kOpAppendHtml;
}

STATUS InsertContentBefore(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (PlacesAfter(x)) return NOERROR;
  MarkModified(x);
  if (x->Op == kOpNewLines || x->Op == kOpTabs) return WriteNewLines(x);
  if (x->Op == kOpAppendLink) return WriteLink(x);
  if (OpensParagraphRange(s, x)) {
    const STATUS status = WriteParagraphOpening(data, s, length, x);
    return status != NOERROR ? status : WriteText(x);
  }
  STATUS status = x->Op == kOpAppendHtml ? ImportHtmlAtTarget(x) : WriteText(x);
  if (status != NOERROR || TextContinuesBefore(data, s, length)) return status;
  return RestoreParagraph(IsTableBegin(s) || IsTableEnd(s), x);
}

STATUS AppendContentAfter(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!PlacesAfter(x)) return NOERROR;
  MarkModified(x);
  if (x->Op == kOpNewLines || x->Op == kOpTabs) return WriteNewLines(x);
  // Inside, outside or before an element the range ends at a record that
  // is not yet written: the record that precedes it decides.
  // The clause whose occurrence ended the range: the walk stepped back to it.
  const chunkdef_info* clause = x->CurrentClause;
  if (clause == nullptr) {
    for (clause = x->Clauses; clause != nullptr && clause->PassNext != nullptr;) clause = clause->PassNext;
  }
  const SWORD position = clause != nullptr ? clause->Position : 0;
  if (x->InRange &&
      (position == kPositionInside || position == kPositionOutside || position == kPositionBefore) &&
      x->Cursor != nullptr && x->Cursor->Prev != nullptr) {
    data = x->Cursor->Prev->Data;
    s = x->Cursor->Prev->Signature;
    length = x->Cursor->Prev->Length;
  }
  if (!TextContinuesAfter(data, s, length)) {
    STATUS status = RestoreParagraph(IsTableBegin(s) || IsTableEnd(s) || s == kHotspotEnd, x);
    if (status != NOERROR) return status;
  }
  if (x->Op == kOpAppendHtml) return ImportHtmlAtTarget(x);
  return x->Op == kOpAppendLink ? WriteLink(x) : WriteText(x);
}
