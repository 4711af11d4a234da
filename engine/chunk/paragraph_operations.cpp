#include "chunk/paragraph_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "chunk/record_descriptions.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace cdsig;

constexpr WORD kOpParagraphStyle = 14;
constexpr WORD kOpExpandDefinitions = 69;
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

} // namespace

bool IsParagraphOperation(WORD op) { return op == kOpParagraphStyle || op == kOpExpandDefinitions; }

STATUS ApplyParagraphOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Session == nullptr || data == nullptr) return nnstatus::kMissingArgument;
  switch (x->Op) {
    case kOpParagraphStyle:
      if (!x->OnceFlag && (s == kPabDefinition || s == kPabReference)) DescribeParagraphStyle(data, s, length, x);
      break;
    case kOpExpandDefinitions:
      if (s == kPabDefinition && length < kPabDefinitionFullLength) return ExpandDefinition(data, length, x);
      break;
    default:
      break;
  }
  return Keep(data, s, length, x);
}
