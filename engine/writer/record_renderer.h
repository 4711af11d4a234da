// PrXMLStr: the record-list renderer. Turns the records of a
// ConversionContext's range (Writer.CurrentRecord through Writer.LastRecord;
// a null last record means to the end of the list) into HTML 4.01, XHTML
// 1.0 or plain text in the context's output buffer, and hands the buffer to
// the output pipeline.
//
// At the top of a document (nesting level 0) it writes the style block and
// "<body>", then hands each record to the writer of its kind, closes every
// owed tag, writes "</body></html>" and runs the final delivery. Writers of
// nested structures call it again with their nesting level plus one and the
// signature whose end record ends their structure.
//
// Phases: 0 renders and finishes a document; 1 renders and leaves the
// document open (several ranges go into one document); 2 only finishes a
// document rendered in phase 1.
//
// Records read (host form, offsets from the record's start):
//   CDTEXT 0xFF85 / 0xFFE4   4 DWORD FONTID; text (LMBCS) from 8 to the end
//   CDPARAGRAPH 129          (byte header only)
//   CDBEGIN 221 / CDEND 222  4 WORD signature of the framed construct
//   0xFF68                   6 WORD: bit 0 set suppresses paragraph breaks
//   CDTABLEBEGIN 163 / 207   8, 10 WORDs kept per table depth
//   CDTABLECELL 164 / 208    4 WORD left margin, 6 WORD right margin,
//                            10 BYTE border (2 bits a side: left, right,
//                            top, bottom), 11 BYTE flags (0x02: the 16-bit
//                            border word is used), 12 WORD border (4 bits a
//                            side: left, right, top, bottom)
//   CDPABDEFINITION 0xFF82   4 WORD paragraph id
//   caption 0xFFCA           8 WORD length of its text; text from 12
#pragma once

#include "writer/output_buffer.h"
#include "writer/text_escape.h"

#include "nnotes/global.h"

struct ConversionContext;
struct RecordNode;
class PabDeclarationCache;

// Phases of a top-level call.
constexpr WORD kRenderWhole = 0;
constexpr WORD kRenderPart = 1;
constexpr WORD kRenderFinish = 2;

// Renders the context's range. Returns 263 when the output filled up and
// no flush threshold is set; otherwise the first failure of a writer or a
// delivery (the record loop stops there, owed tags are still closed and,
// in phase 0, the final delivery still runs), else the status of the final
// delivery, else 0.
STATUS PrXMLStr(ConversionContext* context, WORD stopSignature, WORD nestingLevel, WORD phase);

// The flush rule of the record loop: with a flush threshold T, a text of
// more than ((T + 4) / 4) x 3 bytes is delivered as a partial delivery (a
// pending automatic link stays open, see FlushWhenFull); without one, a text within
// 500 bytes of the capacity gives 263. 0 or that status.
STATUS ApplyFlushRuleOf(ConversionContext* context);
// Room the record loop keeps free at the buffer's end without a threshold.
constexpr DWORD kFlushRuleReserve = 500;
// Inline for the usual case, asked after every record: a settled text
// within the threshold, or well short of the capacity without one.
inline STATUS ApplyFlushRule(ConversionContext* context) {
  DWORD length = 0;
  if (SettledOutputLength(context, &length)) {
    if (context->Options.EventChunkSize != 0) {
      if (length <= FlushWhenFullLimit(context)) return NOERROR;
    } else if (length + kFlushRuleReserve <= context->Render.OutputCapacity) {
      context->Render.TextLength = length <= 0xFFFF ? static_cast<WORD>(length) : 0;
      return NOERROR;
    }
  }
  return ApplyFlushRuleOf(context);
}

// Frees the per-document tables (border rules, paragraph rules, declaration
// texts, the hidden list) and clears the item's evaluation note when the
// renderer set it to the item's own note.
void ReleaseDocumentTables(ConversionContext* context);

// Closes the note a "$hDB" marker of the rendering opened (the item's
// evaluation note is cleared when it is that note). The rendering entry
// points call it when a rendering ends.
void CloseDirectiveNote(ConversionContext* context);

// -- writers the renderer hands records to --------------------------------------------
// Each takes the context, starts at Writer.CurrentRecord and leaves it on
// the first record it did not consume.

// Text runs: the run at the current record and the text records in the same
// font after it. blankLineMode 1: a run of only blanks and tabs is one line
// break.
STATUS ProcessXMLText(ConversionContext* context, WORD stopSignature, WORD blankLineMode);
// How a run's characters are written; each gives the same output.
enum class RunTextPath : BYTE {
  kBytewise,   // one character at a time: what the other is held to
  kStretches,  // characters that stand as they are copied a stretch at once (the default)
};
// For tests and the bench: uses path from now on.
void RunTextUsePath(RunTextPath path);
// A paragraph reference while a line break is pending: closes the open
// block and opens the new paragraph.
STATUS WriteParagraphReference(ConversionContext* context, WORD stopSignature, WORD nestingLevel);
// Pre-scan of a paragraph definition whose id is canonical: the hide test
// and the style rule (filling Frame.HiddenIds, Frame.CssTexts and
// Frame.ParagraphRule*). Returns the last record it dealt with (the
// definition itself, or the last record of a hidden paragraph it passed
// over, never past the range); the pre-scan goes on after it. With made,
// the rules of one pre-scan are formatted once per look (paragraph_css.h).
RecordNode* PrescanParagraphDefinition(ConversionContext* context, RecordNode* definition, WORD tableDepth,
                                       WORD layerDepth, PabDeclarationCache* made = nullptr);
