// A collapsible section around a chunk's target (see section_operation.h).
#include "chunk/section_operation.h"

#include "chunk/building_operations.h"
#include "chunk/pass_context.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/section_writer.h"
#include "records/signatures.h"

#include <cstring>

namespace {

using namespace cdsig;

constexpr WORD kSectionEnd = 174;

} // namespace

bool IsSectionOperation(WORD op) { return op == kOpSectionAround; }

STATUS InsertSectionBefore(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  // The section's title paragraph needs a run in front of it unless text
  // just ended.
  if (x->PreviousSignature != kText) {
    const CDTEXT font = CurrentFont(x);
    const STATUS status = WriteTextRecord("", 0, &font, &x->Writer);
    if (status != NOERROR) return status;
  }
  // The title paragraph is the current one, justified left and moved out.
  ImportPass* pass = BindImportPass(x);
  static_assert(sizeof pass->BasePabDefinition <= sizeof x->ParagraphDefinition, "definitions fit");
  std::memcpy(pass->BasePabDefinition, x->ParagraphDefinition, sizeof pass->BasePabDefinition);
  return BeginSectionFromProperties(pass, nullptr, 0);
}

STATUS AppendSectionAfter(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  AppendHotspotEnd(kSectionEnd, &x->Writer);
  STATUS status = WriteCDRecord(&x->ParagraphRecord, kParagraph, sizeof x->ParagraphRecord, &x->Writer);
  if (status != NOERROR) return status;
  status = WriteCDRecord(&x->ParagraphReference, kPabReference, sizeof x->ParagraphReference, &x->Writer);
  if (status != NOERROR) return status;
  const CDTEXT font = CurrentFont(x);
  return WriteTextRecord("", 0, &font, &x->Writer);
}
