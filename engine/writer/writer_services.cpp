// Pass-through HTML, line breaks and the blank-paragraph test (see
// writer_services.h).
#include "writer/writer_services.h"

#include "session/conversion_context.h"
#include "records/record_list.h"
#include "writer/output_buffer.h"
#include "writer/text_escape.h"

#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "records/record_fields.h"
#include "records/signatures.h"

#include <cstring>

using namespace cdsig;

namespace {

constexpr DWORD kTextOffset = 8;  // after the header and the font
constexpr char kCrLf[] = "\r\n";

bool IsText(WORD signature) { return signature == kText || signature == kBidiText; }

// Goes by record number, not by node address. The last record itself still counts as inside the
// range, and with no LastRecord set only the end of the list stops a walk.
bool PastRange(const ConversionContext* context, const RecordNode* node) {
  const RecordNode* last = context->Writer.LastRecord;
  return last != nullptr && node->Number > last->Number;
}

// Text of a text record, NUL bytes as CR LF; characters of more than one
// byte are copied whole.
void CopyPassthroughText(ConversionContext* context, const RecordNode* node) {
  const BYTE* p = node->Data + kTextOffset;
  const BYTE* end = node->Data + node->Length;
  while (p < end) {
    if (*p == 0) {
      OutWrite(context, kSelectOutput, kCrLf, 2);
      ++p;
      continue;
    }
    const BYTE* run = p;
    while (p < end && *p != 0) {
      // Steps by whole characters so that a zero byte inside a longer character is not taken for a
      // line end. A length of 0 counts as one byte, or the loop would never advance.
      std::size_t n = nn::LmbcsCharLength(p, static_cast<std::size_t>(end - p));
      p += n == 0 ? 1 : n;
    }
    // Each stretch between NULs goes out in one write: the bytes "ab", NUL, "c" give "ab", CR LF,
    // "c".
    OutWrite(context, kSelectOutput, reinterpret_cast<const char*>(run), static_cast<DWORD>(p - run));
  }
}

} // namespace

STATUS ProcessXMLPassthru(ConversionContext* context) {
  if (context == nullptr) return nnstatus::kGeneralFailure;
  context->Render.PassThroughCopied = 1;
  for (RecordNode* node = context->Writer.CurrentRecord; node != nullptr && !PastRange(context, node);
       node = node->Next) {
    // Moved along before the tests below, so the writer stands at the HTML-end record when the
    // loop breaks there. When the range or the list runs out first, it stays at the last record
    // visited.
    context->Writer.CurrentRecord = node;
    if (node->Signature == kHtmlEnd) break;
    if (node->Signature == kParagraph && context->Options.NewlineOnParagraph) {
      OutWrite(context, kSelectOutput, kCrLf, 2);
    }
    if (IsText(node->Signature) && node->Length > kTextOffset && node->Data != nullptr) {
      CopyPassthroughText(context, node);
      FlushWhenFull(context, true);
    }
  }
  // The results of the single writes are not looked at in the loop; an overflow reaches the caller
  // through this status.
  return context->Writer.OverflowStatus;
}

char* WriteLineBreak(ConversionContext* context, int clear, int thin) {
  if (context == nullptr) return nullptr;
  WriterState& w = context->Writer;
  bool html = context->Options.OutputLanguage == kLanguageHtml;
  // The pending clear is used up by the first break that asks for it; later calls with clear set
  // write an ordinary break until the flag is set again.
  if (clear && w.PendingClear) {
    w.PendingClear = 0;
    if (w.CountClearingBreaks) ++w.ClearingBreaks;
    // The attribute form has no place for the line height, so thin has no effect here.
    if (context->Options.MainFlags & kMainBreakAsAttribute) {
      return OutAppend(context, kSelectOutput, html ? "<br clear=\"all\">" : "<br clear=\"all\"/>");
    }
    return OutPrintf(context, kSelectOutput, html ? "<br style=\"clear:both;%s\">" : "<br style=\"clear:both;%s\"/>",
                     thin ? "line-height:1px;" : "");
  }
  if (thin) return OutAppend(context, kSelectOutput, html ? "<br style=\"line-height:1px;\">" : "<br style=\"line-height:1px;\" />");
  return OutAppend(context, kSelectOutput, html ? "<br>" : "<br />");
}

int IsBlankParagraph(const RecordNode* node) {
  if (node == nullptr) return 1;
  // Only a leading reference is stepped over. The same signature met later in the loop starts
  // another stretch and ends the test with 1.
  if (node->Signature == kPabReference) node = node->Next;
  for (; node != nullptr; node = node->Next) {
    switch (node->Signature) {
      case kParagraph:
      case kPabReference:
      case kFormulaReference:
      case kPabDefinition:
      case kPabHide:
        return 1;
      case kBegin:
      case kEnd: {
        // The framed signature is a WORD at offset 4, so 6 bytes are needed to read it. A shorter
        // frame counts as content, as does one around anything but text.
        if (node->Data == nullptr || node->Length < 6) return 0;
        if (!IsText(recfield::Wrapped(node))) return 0;
        continue;
      }
      case kColor:
      case kTextEffect:
      case kBidiMarker:
        continue;
      default:
        break;
    }
    if (!IsText(node->Signature)) return 0;
    if (node->Data == nullptr) continue;
    // A record of 8 bytes or fewer has no text and passes as blank. Any byte other than a blank or
    // TAB, a NUL included, makes the paragraph not blank.
    for (DWORD i = kTextOffset; i < node->Length; ++i) {
      BYTE c = node->Data[i];
      if (c != ' ' && c != '\t') return 0;
    }
  }
  return 1;
}
