#include "chunk/paragraph_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "chunk/record_descriptions.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "chunk/building_operations.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_definition.h"
#include "chunk/content_operations.h"
#include "chunk/rewriting_pass.h"
#include "htmlimport/pab_definitions.h"
#include "session/messages.h"
#include "session/paragraph_definition.h"
#include "writer/paragraph_style_map.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace cdsig;

constexpr WORD kOpParagraphStyle = 14;
constexpr WORD kOpExpandDefinitions = 69;
constexpr WORD kOpChangeParagraph = 2364;
constexpr WORD kOpHideFormulaSet = 25;
constexpr DWORD kPabHideFixed = 14;
constexpr WORD kPropSimpleParagraphStyle = 2614;
constexpr DWORD kWorkTextMax = LSXLsiSession::kScratchBufferSize - 1;

STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

// Op 14: the definition a paragraph record stands for, described into work
// buffer 3. A reference takes the nearest definition of its id before it;
// without one the walk's current definition is described.
void DescribeParagraphStyle(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const BYTE* definition = data;
  DWORD definitionLength = length;
  if (s == kPabReference) {
    const WORD id = recfield::Word(data, length, cdoff::kPabReferenceId);
    definition = x->ParagraphDefinition;
    definitionLength = recfield::Word(x->ParagraphDefinition, kPassPabDefinitionSize, 2);
    for (const RecordNode* n = x->Cursor != nullptr ? x->Cursor->Prev : nullptr; n != nullptr; n = n->Prev) {
      if (n->Signature == kPabDefinition && n->Length >= cdoff::kPabDefinitionId + 2 &&
          recfield::Word(n, cdoff::kPabDefinitionId) == id) {
        definition = n->Data;
        definitionLength = n->Length;
        break;
      }
    }
  }
  // The simple form leaves out what a paragraph has by default.
  const DWORD mode = x->SubCode == kPropSimpleParagraphStyle ? 1 : x->Number1;
  std::string text;
  DescribeParagraph(definition, std::min<DWORD>(definitionLength, kPabDefinitionFullLength), &text, mode);
  const std::size_t n = std::min<std::size_t>(text.size(), kWorkTextMax);
  std::memcpy(x->Session->ScratchBuffer3, text.data(), n);
  x->Session->ScratchBuffer3[n] = '\0';
  x->OnceFlag = 1;
}

// Op 69: a definition of the short forms becomes a full one, its extension
// switched on with the default extension words.
STATUS ExpandDefinition(const BYTE* data, DWORD length, ChunkPassContext* x) {
  CDPABDEFEXT d{};
  std::memcpy(&d, data, std::min<DWORD>(length, sizeof d));
  d.Length = kPabDefinitionFullLength;
  d.Flags2 = static_cast<WORD>(d.Flags2 | kPab2MoreFlags);
  d.ExtensionFlags = 1;
  d.ExtendedFlags = 4;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(reinterpret_cast<const BYTE*>(&d), kPabDefinition, sizeof d, &x->Writer);
}

// -- ChangeParagraph ---------------------------------------------------------------------

// The second text selects the definitions to change (no second text: all);
// a hide formula goes to every one.
bool Selected(const CDPABDEFEXT& d, const ChunkPassContext* x) {
  if (x->Op == kOpHideFormulaSet) return true;
  const ParagraphStyleResults* c = x->ParagraphStyle.get();
  return c != nullptr && PabMatchesCriteria(&d, &c->Definitions[1], c->ListSet[1], c->ListRemoved[1], c->Given[1]) != 0;
}

void ApplyChange(CDPABDEFEXT* d, ChunkPassContext* x) {
  if (x->Op == kOpHideFormulaSet) {
    d->Flags = static_cast<WORD>(x->Properties.Formula.empty() ? (d->Flags & ~kPabHideIf) : (d->Flags | kPabHideIf));
    if (d->Length < kPabDefinitionBaseLength || d->Length > kPabDefinitionFullLength) d->Length = kPabDefinitionBaseLength;
    return;
  }
  const ParagraphStyleResults& c = *x->ParagraphStyle;
  // The parse results are changed by the rules as they apply: each
  // definition starts from the parsed ones.
  CDPABDEFEXT parsed = c.Definitions[0];
  ParagraphGivenFlags given = c.Given[0];
  ApplyParagraphAttributes(d, &parsed, c.FlagsAdd, c.FlagsRemove, c.Flags2Add, c.Flags2Remove, c.ExtendedAdd,
                           c.ExtendedRemove, c.ListSet[0], c.ListRemoved[0], c.ShiftLeftOffset, c.ShiftRightOffset,
                           c.ShiftLeftPercent, c.ShiftRightPercent, &given, 1, 0);
  d->Signature = kPabDefinitionSignature;
  if (d->Length < kPabDefinitionBaseLength || d->Length > kPabDefinitionFullLength) d->Length = kPabDefinitionFullLength;
}

// The unchanged definition stays for the paragraphs outside the chunk: it
// is written again before the references to its id that follow. Its
// changed copy takes a new id.
STATUS Displace(CDPABDEFEXT* d, ChunkPassContext* x) {
  const WORD old = d->PABID;
  if (!SaveDisplacedPabDefinition(x->Session, reinterpret_cast<const BYTE*>(d), d->Length)) {
    ReportMessage("LARIM: Unable to save additional obsoleted PAB definitions.");
    return NOERROR;
  }
  STATUS status = QueuePendingPabDefinition(x->Session, d, d->Length);
  if (status != NOERROR) return status;
  WORD id = 0;
  status = NewPabId(x, &id);
  if (status != NOERROR) return status;
  d->PABID = id;
  x->Properties.Renumbered.push_back({old, id});
  return NOERROR;
}

// A changed definition, and for a hide formula its hide record.
STATUS WriteChanged(const CDPABDEFEXT& d, ChunkPassContext* x) {
  STATUS status = WriteCDRecord(&d, kPabDefinition, d.Length, &x->Writer);
  const std::vector<BYTE>& formula = x->Properties.Formula;
  if (status != NOERROR || x->Op != kOpHideFormulaSet || formula.empty()) return status;
  std::vector<BYTE> hide(kPabHideFixed + ((formula.size() + 1) & ~std::size_t{1}), 0);
  const WORD signature = kPabHide, size = static_cast<WORD>(hide.size());
  std::memcpy(hide.data(), &signature, 2);
  std::memcpy(hide.data() + 2, &size, 2);
  std::memcpy(hide.data() + 4, &d.PABID, 2);
  std::memcpy(hide.data() + kPabHideFixed, formula.data(), formula.size());
  return WriteCDRecord(hide.data(), kPabHide, size, &x->Writer);
}

const RenumberedPab* RenumberedOf(const ChunkPassContext* x, WORD old) {
  for (const RenumberedPab& r : x->Properties.Renumbered) {
    if (r.OldId == old) return &r;
  }
  return nullptr;
}

// The definition a reference names as the walk passed it; the walk's
// current definition when it passed none of that id.
void DefinitionInEffect(ChunkPassContext* x, WORD id, CDPABDEFEXT* d) {
  const RecordNode* found = x->Cursor != nullptr ? DefinitionBeforeCursor(x, id) : nullptr;
  if (found != nullptr) {
    CopyPabDefinition(d, found->Data);
    d->Length = static_cast<WORD>(std::min<DWORD>(found->Length, kPabDefinitionFullLength));
  } else {
    CopyPabDefinition(d, x->ParagraphDefinition);
  }
  if (d->Length < kPabDefinitionBaseLength) d->Length = kPabDefinitionBaseLength;
  d->PABID = id;
}

STATUS ChangeParagraph(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s == kPabDefinition) {
    CDPABDEFEXT d;
    CopyPabDefinition(&d, data);
    d.Length = static_cast<WORD>(std::min<DWORD>(length, kPabDefinitionFullLength));
    if (!Selected(d, x)) return Keep(data, s, length, x);
    if (PartialChunk(x) && RenumberedOf(x, d.PABID) == nullptr) {
      const STATUS status = Displace(&d, x);
      if (status != NOERROR) return status;
    } else if (const RenumberedPab* r = PartialChunk(x) ? RenumberedOf(x, d.PABID) : nullptr) {
      d.PABID = r->NewId;
    }
    ApplyChange(&d, x);
    if (x->Item != nullptr) x->Item->Modified = 1;
    return WriteChanged(d, x);
  }
  // A new hide formula replaces the item's old ones; on part of an item the
  // old ones stay with the ids the paragraphs outside keep.
  if (x->Op == kOpHideFormulaSet && (s == kPabHide || s == kFormulaReference)) {
    if (PartialChunk(x)) return Keep(data, s, length, x);
    if (x->Item != nullptr) x->Item->Modified = 1;
    return NOERROR;
  }
  if (s == kPabReference && PartialChunk(x) && length >= cdoff::kPabReferenceId + 2) {
    const WORD id = recfield::Word(data, length, cdoff::kPabReferenceId);
    CDPABREFERENCE reference{};
    std::memcpy(&reference, data, sizeof reference);
    if (const RenumberedPab* r = RenumberedOf(x, id)) {
      reference.PABID = r->NewId;
    } else {
      CDPABDEFEXT d;
      DefinitionInEffect(x, id, &d);
      // A paragraph whose definition is not selected keeps it.
      if (!Selected(d, x)) return Keep(data, s, length, x);
      STATUS status = Displace(&d, x);
      if (status != NOERROR) return status;
      ApplyChange(&d, x);
      status = WriteChanged(d, x);
      if (status != NOERROR) return status;
      reference.PABID = d.PABID;
    }
    if (x->Item != nullptr) x->Item->Modified = 1;
    return WriteCDRecord(&reference, kPabReference, sizeof reference, &x->Writer);
  }
  return Keep(data, s, length, x);
}

} // namespace

bool PartialChunk(const ChunkPassContext* x) {
  const chunkdef_info* last = nullptr;
  for (const chunkdef_info* c = x->Clauses; c != nullptr; c = c->PassNext) last = c;
  return last != nullptr && last->ElementType != kElementEverything;
}

STATUS NewPabId(ChunkPassContext* x, WORD* id) {
  DWORD& last = x->Properties.LastPabId;
  if (last >= 0xFFFF) {
    AddInLogMessageText("The item has no paragraph id left above %lu", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(last));
    return nnstatus::kGeneralFailure;
  }
  *id = static_cast<WORD>(++last);
  return NOERROR;
}

// Op 25's formula: the first text compiled (none, or an empty one, removes
// the formula); without a text, the compiled formula the caller left in
// the session's result buffer, the first number its length.
STATUS PrepareHideFormula(ChunkPassContext* x) {
  std::vector<BYTE>& formula = x->Properties.Formula;
  formula.clear();
  if (x->Text1 == nullptr) {
    const DWORD n = std::min<DWORD>(x->Number1, LSXLsiSession::kResultBufferSize);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(x->Session->ResultBuffer);
    formula.assign(bytes, bytes + n);
    return NOERROR;
  }
  const WORD length = static_cast<WORD>(strnlen(x->Text1, std::min<DWORD>(x->Number1, 0xFFFF)));
  if (length == 0) return NOERROR;
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0;
  STATUS compileError = NOERROR;
  const STATUS status = NSFFormulaCompile(nullptr, 0, x->Text1, length, &compiled, &compiledLength, &compileError,
                                          nullptr, nullptr, nullptr, nullptr);
  if (status != NOERROR) {
    AddInLogMessageText("The hide formula '%.*s' was not set: it does not compile", status, static_cast<int>(length),
                        x->Text1);
    return status;
  }
  const BYTE* bytes = static_cast<const BYTE*>(OSLockObject(compiled));
  if (bytes != nullptr) formula.assign(bytes, bytes + compiledLength);
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  return bytes != nullptr ? NOERROR : nnstatus::kNoMemory;
}

STATUS PrepareParagraphPass(ChunkPassContext* x) {
  if (x->Op != kOpChangeParagraph && x->Op != kOpHideFormulaSet && x->Op != 2405 && x->Op != kOpNewParagraph &&
      x->Op != kOpPageBreak) {
    return NOERROR;
  }
  // New ids start above the item's highest.
  ImportPass* pass = BindImportPass(x);
  LoadPabDefinition(kAnyPabId, kPabSearchForward, pass);
  x->Properties.LastPabId = recfield::Word(pass->LoadedPabDefinition, kPabDefinitionFullLength, cdoff::kPabDefinitionId);
  if (x->Op == kOpHideFormulaSet) return PrepareHideFormula(x);
  if (x->Op != kOpChangeParagraph) return NOERROR;
  if (x->Item == nullptr) return nnstatus::kMissingArgument;
  auto c = std::make_unique<ParagraphStyleResults>();
  *c = ParagraphStyleResults{};
  const STATUS status = x->Item->ParseParagraphString(
      x->Text1, x->Text2, c->Definitions, &c->FlagsAdd, &c->FlagsRemove, &c->Flags2Add, &c->Flags2Remove,
      &c->ExtendedAdd, &c->ExtendedRemove, c->ListSet, c->ListRemoved, &c->ShiftLeftOffset, &c->ShiftRightOffset,
      &c->ShiftLeftPercent, &c->ShiftRightPercent, c->Given);
  // The selection is compared as a whole definition.
  c->Definitions[1].Signature = kPabDefinitionSignature;
  c->Definitions[1].Length = kPabDefinitionFullLength;
  x->ParagraphStyle = std::move(c);
  return status;
}

STATUS InsertParagraphStep(const BYTE*, WORD s, DWORD, ChunkPassContext* x) {
  if ((x->Op != kOpChangeParagraph && x->Op != kOpHideFormulaSet) || !PartialChunk(x)) return NOERROR;
  if (s == kParagraph || s == kPabReference || s == kPabDefinition || IsTableCell(s) || s == kPabHide ||
      s == kFormulaReference) {
    return NOERROR;
  }
  // A range that starts inside a paragraph: from here on the paragraph
  // takes the changed copy of its definition.
  CDPABDEFEXT d;
  DefinitionInEffect(x, x->ParagraphReference.PABID, &d);
  if (!Selected(d, x)) return NOERROR;
  if (const RenumberedPab* r = RenumberedOf(x, d.PABID)) {
    d.PABID = r->NewId;
  } else {
    const STATUS status = Displace(&d, x);
    if (status != NOERROR) return status;
  }
  ApplyChange(&d, x);
  STATUS status = WriteChanged(d, x);
  if (status != NOERROR) return status;
  CDPABREFERENCE reference = x->ParagraphReference;
  reference.PABID = d.PABID;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(&reference, kPabReference, sizeof reference, &x->Writer);
}

bool IsParagraphOperation(WORD op) {
  return op == kOpParagraphStyle || op == kOpExpandDefinitions || op == kOpChangeParagraph ||
         op == kOpHideFormulaSet;
}

STATUS ApplyParagraphOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Session == nullptr || data == nullptr) return nnstatus::kMissingArgument;
  switch (x->Op) {
    case kOpParagraphStyle:
      if (!x->OnceFlag && (s == kPabDefinition || s == kPabReference)) DescribeParagraphStyle(data, s, length, x);
      break;
    case kOpExpandDefinitions:
      if (s == kPabDefinition && length < kPabDefinitionFullLength) return ExpandDefinition(data, length, x);
      break;
    case kOpChangeParagraph:
    case kOpHideFormulaSet:
      return ChangeParagraph(data, s, length, x);
    default:
      break;
  }
  return Keep(data, s, length, x);
}
