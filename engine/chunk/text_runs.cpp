#include "chunk/text_runs.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "chunk/pass_context.h"
#include "chunk/record_descriptions.h"
#include "compose/record_writer.h"
#include "htmlimport/font_color_change.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

using namespace cdsig;

constexpr WORD kSpanBegin = 0x006F;
constexpr WORD kSpanEnd = 0x006E;
constexpr DWORD kEffectFont = 4;  // CDTEXTEFFECT: FONTID

struct RunParts {
  RecordNode* Text = nullptr;
  RecordNode* Effect = nullptr;
  RecordNode* Colour = nullptr;
  RecordNode* Begin = nullptr;
  RecordNode* End = nullptr;
  RecordNode* SpanBegin = nullptr;
  RecordNode* SpanEnd = nullptr;
  RecordNode* Last = nullptr;
};

WORD EnclosedOf(const RecordNode* n) {
  if (n->Length < cdoff::kBeginWrapped + 2) return 0;
  WORD v;
  std::memcpy(&v, n->Data + cdoff::kBeginWrapped, 2);
  return v;
}

// The parts of the run from node on; false when no text record comes first.
bool ScanRun(RecordNode* node, RunParts* run) {
  for (RecordNode* n = node; n != nullptr; n = n->Next) {
    run->Last = n;
    const WORD s = n->Signature;
    if (s == kEnd) {
      run->End = n;
      return run->Text != nullptr;
    }
    if (s == kSpanBegin) run->SpanBegin = n;
    if (s == kSpanEnd) run->SpanEnd = n;
    if (s == kColor) run->Colour = n;
    if (s == kBegin && run->Begin == nullptr) run->Begin = n;
    if (s == kTextEffect && n->Length >= kEffectFont + 4) run->Effect = n;
    if (IsTextRecord(s) && n->Length >= cdoff::kTextStart && run->Text == nullptr) {
      run->Text = n;
      if (run->Begin == nullptr) return true;
    }
  }
  return false;
}

DWORD FontOf(const RunParts& run) {
  const RecordNode* n = run.Effect != nullptr ? run.Effect : run.Text;
  DWORD font;
  std::memcpy(&font, n->Data + (run.Effect != nullptr ? kEffectFont : cdoff::kTextFont), 4);
  return font;
}

// The run's colour value: the colour record's first, null without one.
const ColorValue* ColourOf(const RunParts& run, ColorValue* value) {
  if (run.Colour == nullptr || run.Colour->Length < 2 + sizeof(ColorValue)) return nullptr;
  std::memcpy(value, run.Colour->Data + 2, sizeof(ColorValue));
  return value;
}

// Writes the run's records from the cursor's to its last, but skip.
STATUS CopyRun(ChunkPassContext* x, const RunParts& run, RecordNode* skipA, RecordNode* skipB) {
  STATUS status = NOERROR;
  for (RecordNode* n = x->Cursor; n != nullptr; n = n->Next) {
    if (n != skipA && n != skipB) {
      const STATUS s = WriteCDRecord(n->Data, n->Signature, n->Length, &x->Writer);
      if (s != NOERROR) status = s;
    }
    if (n == run.Last) break;
  }
  return status;
}

} // namespace

bool IsTextRunOperation(WORD op) {
  return op == kOpFontProperty || op == kOpRunFontInUse || op == kOpClearLanguage;
}

STATUS PrepareTextRunPass(ChunkPassContext* x) {
  if (x->Op != kOpRunFontInUse) return NOERROR;
  FaceNameList faces = FacesOf(x->Item);
  ParseFontSpec(x->Text1 != nullptr ? x->Text1 : "", nullptr, &faces, x->NewTextFont, x->NewTextGiven);
  return NOERROR;
}

STATUS ProcessTextRun(ChunkPassContext* x) {
  x->ConsumeMark = 0;
  RunParts run;
  if (x->Cursor == nullptr || !ScanRun(x->Cursor, &run)) {
    AddInLogMessageText("Text run at record %lu has no text before its end", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(x->RecordNumber));
    return nnstatus::kGeneralFailure;
  }
  STATUS status = NOERROR;
  bool written = false;
  switch (x->Op) {
    case kOpFontProperty:
      if (x->Session != nullptr) {
        char text[kFontTextSize];
        DescribeFont(FontOf(run), run.Colour != nullptr ? run.Colour->Data : nullptr,
                     run.Colour != nullptr ? run.Colour->Length : 0, x->Item, text, static_cast<WORD>(x->SubCode));
        std::memcpy(x->Session->ScratchBuffer3, text, std::strlen(text) + 1);
      }
      x->OnceFlag = 1;
      break;
    case kOpRunFontInUse: {
      ColorValue value{};
      if (x->Session != nullptr && FontMatchesFilter(FontOf(run), ColourOf(run, &value), x->NewTextFont[0],
                                                     x->NewTextGiven[0]) != 0) {
        std::strcpy(x->Session->ScratchBuffer1, "1");
        x->OnceFlag = 1;
      }
      break;
    }
    case kOpClearLanguage:
      if (run.SpanBegin != nullptr && run.SpanEnd != nullptr && x->Rewrite) {
        status = CopyRun(x, run, run.SpanBegin, run.SpanEnd);
        if (x->Item != nullptr) x->Item->Modified = 1;
        written = true;
      }
      break;
    default:
      break;
  }
  if (!written && x->Rewrite) status = CopyRun(x, run, nullptr, nullptr);
  x->ConsumeMark = run.Last->Number;
  return status;
}

STATUS ApplyTextRunOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const bool runStart = IsTextRecord(s) || s == kTextEffect ||
                        (s == kBegin && x->Cursor != nullptr && EnclosedOf(x->Cursor) == kText);
  const bool stopped = x->OnceFlag != 0 && x->Op != kOpClearLanguage;
  if (runStart && !stopped) return ProcessTextRun(x);
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}
