// RunChunkOperation: one operation pass over the record list of a chunk's
// item. The pass chains the chunk's clauses (and the extra clauses of this
// pass), parses the fonts of FONT and NOTFONT clauses, walks the records
// through ProcessRTRecord, and leaves its results in the chunk and the
// session. An operation code that names no operation is refused (265,
// logged) before any record is walked.
#include "chunk/chunk_pass.h"
#include "chunk/attachment_icons.h"
#include "chunk/alternate_editor_operation.h"
#include "chunk/building_operations.h"
#include "chunk/graphic_properties.h"
#include "chunk/graphic_verification.h"
#include "chunk/row_operations.h"
#include "chunk/content_operations.h"
#include "chunk/graphic_operations.h"
#include "chunk/hotspot_building.h"
#include "chunk/section_operation.h"
#include "chunk/hotspot_properties.h"
#include "chunk/form_field_operations.h"
#include "chunk/link_targets.h"
#include "chunk/matching_operations.h"
#include "chunk/target_property_set.h"
#include "chunk/insertion_operations.h"
#include "chunk/paragraph_operations.h"
#include "chunk/table_changes.h"
#include "chunk/table_properties.h"
#include "chunk/record_searches.h"
#include "chunk/text_replacement.h"
#include "chunk/text_runs.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "chunk/query_operations.h"
#include "chunk/render_operation.h"
#include "chunk/removal_operations.h"
#include "chunk/rewriting_pass.h"
#include "chunk/zip_operations.h"
#include "item/item_state.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>

namespace {

// Gives the product name that prefixes log messages. A chunk without a session still gets a usable
// prefix; the chunk itself must not be null.
const char* Label(const NurvoRTChunk* chunk) {
  return chunk->Session != nullptr ? chunk->Session->ProductLabel : "Larim";
}

// Operation codes that name an operation; any other code is refused.
bool KnownOperation(WORD op) {
  // Three codes are compared directly and the rest go through the predicate of their family, so a
  // new code in a known family is accepted without a change here. A new family has to be added to
  // this chain, or RunChunkOperation returns kBadArgument before its steps are ever reached.
  return op == kOperationLocate || op == kOpMergeText || IsRemovalOperation(op) ||
         IsQueryOperation(op) || IsHotspotPropertyOperation(op) || IsTextRunOperation(op) ||
         IsTablePropertyOperation(op) || IsParagraphOperation(op) || IsGraphicOperation(op) ||
         IsContentOperation(op) || IsZipOperation(op) || IsBuildingOperation(op) ||
         IsRowOperation(op) || IsGraphicPropertyOperation(op) ||
         IsGraphicVerificationOperation(op) ||
         IsTableChangeOperation(op) ||
         IsTextReplacementOperation(op) ||
         IsInsertionOperation(op) ||
         IsTargetQueryOperation(op) ||
         IsHotspotBuildingOperation(op) ||
         IsSectionOperation(op) || IsAttachmentIconOperation(op) ||
         IsAlternateEditorOperation(op) || IsLinkTargetOperation(op) ||
         IsTargetPropertySetOperation(op) || IsLinkAroundOperation(op) || op == kOpClearMatchMark ||
         IsFormFieldOperation(op);
}

// The default paragraph definition and reference of a pass.
void SetDefaultParagraph(ChunkPassContext* x) {
  CDPABDEFINITION d{};
  d.Header.Signature = cdsig::kPabDefinition;
  d.Header.Length = sizeof d;
  d.PABID = 1;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  d.Tab[0] = 720;
  d.Flags = 0x0100;
  d.Flags2 = 0x0494;
  // The whole holder is cleared first, so the bytes beyond the definition and its extension words
  // read as zero.
  std::memset(x->ParagraphDefinition, 0, sizeof x->ParagraphDefinition);
  std::memcpy(x->ParagraphDefinition, &d, sizeof d);
  // The extension words after Flags2.
  const WORD extension[7] = {0, 1440, 0, 1440, 0, 0, 100};
  static_assert(sizeof(CDPABDEFINITION) + sizeof extension <= kPassPabDefinitionSize,
                "the extension fits the holder");
  // The extension is copied directly behind the structure, but the header length stays sizeof d.
  // Code that takes the length from the header, as DescribeParagraphStyle does, therefore does not
  // count these words.
  std::memcpy(x->ParagraphDefinition + sizeof d, extension, sizeof extension);
  x->ParagraphReference.Header.Signature = static_cast<BYTE>(cdsig::kPabReference);
  x->ParagraphReference.Header.Length = sizeof(CDPABREFERENCE);
  // The same id as in the definition above, so a lookup by the reference's id falls back to a
  // matching definition until the walk meets another one.
  x->ParagraphReference.PABID = 1;
  x->DefinitionChanged = 1;
  x->ReferenceSeen = 1;
}

// FONT and NOTFONT clauses: the font their text names, parsed once a pass
// and kept in the clause (font ID and colour) and in the pass (for the
// filter, which needs to know which parts were given).
void ParseClauseFonts(ChunkPassContext* x, chunkdef_info* first) {
  // The face names are gathered once and shared by the parsing of every clause.
  FaceNameList faces = FacesOf(x->Item);
  for (chunkdef_info* c = first; c != nullptr; c = c->PassNext) {
    if ((c->Kind != kMatchFont && c->Kind != kMatchNotFont) || c->Text == nullptr ||
        c->Text[0] == '\0') {
      // A font clause without text is left untouched and gets no entry in ClauseFonts.
      continue;
    }
    ClauseFont font{c, {}};
    ParseFontText(c->Text, &faces, &font.Font);
    c->FontId = FontIdOf(font.Font.Spec);
    c->FontColor = font.Font.Spec.Rgb;
    // A non-zero RGB value turns the RGB flag on even if the parser did not. Black has the value
    // 0, so it carries the flag only when ParseFontText set it.
    c->FontColorFlags = static_cast<WORD>(font.Font.Spec.ColorFlags |
                                          (font.Font.Spec.Rgb != 0 ? kColorFlagRgb : 0));
    x->ClauseFonts.push_back(font);
  }
}

// Wiki delimiters from the session's current options: "WikiDelimiters="
// of exactly four characters gives two opening and two closing characters;
// anything else leaves both empty.
void ReadWikiDelimiters(ChunkPassContext* x) {
  // Both are emptied before the checks, so each early return below leaves no delimiters from
  // before.
  x->WikiOpen[0] = x->WikiClose[0] = '\0';
  const SessionGlobals* globals = x->Session != nullptr ? x->Session->Globals : nullptr;
  if (globals == nullptr) return;
  char value[kOptionValueSize];
  if (GetOptionValue(globals->Pass.CurrentOptions, "WikiDelimiters=", value) == 0) return;
  if (std::strlen(value) != 4) return;
  // With the value "[[]]", WikiOpen becomes "[[" and WikiClose becomes "]]". A value of three or
  // five characters has already returned above.
  std::memcpy(x->WikiOpen, value, 2);
  std::memcpy(x->WikiClose, value + 2, 2);
  // The two copies bring no terminator, so it is set here; each array needs room for three
  // characters.
  x->WikiOpen[2] = x->WikiClose[2] = '\0';
}

} // namespace

// Loads the records on first use and hands out the same list afterwards. A MIME container is not
// loaded here, so its result is whatever is already pending, possibly null. A load that gave null
// is tried again on the next call.
ItemRecords* ItemRecordsOf(NurvoRTItem* item) {
  RTItemState* state = item != nullptr ? item->State : nullptr;
  if (state == nullptr) return nullptr;
  if (state->PendingRecords == nullptr && state->ContainerType != kContainerMime) {
    state->PendingRecords = LoadItemRecords(item, 0, nullptr, item->NoteHandle, item->ItemName.c_str());
  }
  return state->PendingRecords;
}

bool OperationRewrites(WORD op, DWORD subCode) {
  // The two pairs of code and sub-code come first because neither 2386 nor 2819 is in kReadOnly;
  // the range test below would report them as rewriting.
  if (op == 2386 && subCode == 2804) return false;  // keyword matching collects only
  if (op == 2819 && subCode == 2818) return false;
  // Within these ranges an operation rewrites unless it is listed: 2364 gives true, 2365 gives
  // false. A new read-only code here must join the list, or its pass will rewrite the records.
  if ((op >= 2351 && op <= 2449) || (op >= 2801 && op <= 2827)) {
    static constexpr WORD kReadOnly[] = {2365, 2367, 2368, 2369, 2370, 2371, 2398, 2400, 2401, 2402,
                                         2403, 2407, 2408, 2414, 2418, 2419, 2420, 2421, 2427, 2431,
                                         2432, 2435, 2436, 2444, 2804, 2818, 2823, 2825, 2826};
    for (WORD r : kReadOnly) {
      if (r == op) return false;
    }
    return true;
  }
  if (op >= 2301) return false;
  // Below 2301 the default is the reverse, and only listed codes rewrite. Codes 25 and 69 change
  // definitions and are listed; 14 only describes one and is not.
  static constexpr WORD kSmallRewriting[] = {4,  6,  8,  10, 17, 19, 21, 23, 25, 30, 32, 34,
                                             40, 42, 44, 48, 49, 54, 55, 68, 69, 71, 72};
  for (WORD r : kSmallRewriting) {
    if (r == op) return true;
  }
  return false;
}

// Runs in a fixed order: check the arguments, fill the context, load the records, prepare, walk,
// finish. Results reach the caller through the return value, StatusWord and ExtraStatus.
STATUS RunChunkOperation(NurvoRTChunk* chunk, NOTEHANDLE note, const char*, WORD op, WORD subCode,
                         DWORD number1, DWORD number2, DWORD number3, const char* text1,
                         const char* text2, void*, chunkdef_info* extra, NurvoRTChunk* secondChunk) {
  if (chunk == nullptr) return nnstatus::kMissingArgument;
  // Cleared before the other checks, so a refused operation does not show the extra status of an
  // earlier pass.
  chunk->ExtraStatus = NOERROR;
  if (!KnownOperation(op)) {
    AddInLogMessageText("%s: Chunk operation %u (%u) not run: no operation has that code",
                        nnstatus::kBadArgument, Label(chunk), static_cast<unsigned>(op),
                        static_cast<unsigned>(subCode));
    return nnstatus::kBadArgument;
  }
  NurvoRTItem* item = chunk->Item;
  if (item == nullptr || chunk->State == nullptr) return nnstatus::kItemNotConnected;

  // The colour of the last font change of new text belongs to one pass.
  if (chunk->Session != nullptr && chunk->Session->Globals != nullptr) {
    chunk->Session->Globals->Pass.NewTextRgb = 0;
    chunk->Session->Globals->Pass.NewTextColorFlags = 0;
  }

  // The context lives for this one call and is released on every return path.
  auto x = std::make_unique<ChunkPassContext>();
  x->Session = chunk->Session;
  x->Writer.Session = chunk->Session;
  x->Writer.Item = item;
  x->Item = item;
  x->NoteHandle = note;
  // This points into the item's own string, and Text1 and Text2 below point to the caller's, so
  // all three must stay unchanged until the pass ends.
  x->ItemName = item->ItemName.c_str();
  x->Chunk = chunk;
  x->SecondChunk = secondChunk;
  x->ParagraphRecord.Signature = static_cast<BYTE>(cdsig::kParagraph);
  x->ParagraphRecord.Length = sizeof(BSIG);
  x->Op = op;
  x->WriterParagraphCounter = 1;
  x->SubCode = subCode;
  x->Number1 = number1;
  x->Number2 = number2;
  x->Number3 = number3;
  x->Text1 = text1;
  x->Text2 = text2;
  x->SingleTarget = chunk->State->ParseFlag;
  // The steps set the chunk's status through this pointer, as the insert step does for an Exists
  // walk.
  x->ChunkStatus = &chunk->StatusWord;
  x->Counting = op == kOperationLocate ? chunk->State->Counting : nullptr;
  x->CurrentText = item->State != nullptr ? &item->State->CurrentText : nullptr;
  PrepareClauses(x.get(), chunk->State->Clauses, extra);
  // Has to follow PrepareClauses, because it walks the chain through PassNext.
  ParseClauseFonts(x.get(), x->Clauses);
  if (x->CurrentText != nullptr) {
    // The text record belongs to the item's state and outlives the pass, so its header and font
    // are set anew each time.
    x->CurrentText->Header.Signature = cdsig::kText;
    x->CurrentText->Header.Length = sizeof(CDTEXT);
    x->CurrentText->FontID = MakeFontId(1, 0, 0, 10);
  }
  // What the colour word GREEN means follows the item of the running pass.
  if (item->State != nullptr) ClientColorFlag = static_cast<int>(item->State->ClientPreference);
  ReadWikiDelimiters(x.get());
  SetDefaultParagraph(x.get());
  x->CellDefinitionFlag = (op != 2356 && op != 2357) ? 1 : 0;
  chunk->PassWord = 0;
  // Decided before any preparation, since the steps consult it: with Rewrite at 0, Keep in the
  // paragraph operations writes nothing.
  x->Rewrite = OperationRewrites(op, subCode) ? 1 : 0;
  // Kept target starts hold places in the records a rewrite replaces.
  if (x->Rewrite) chunk->DropTargetStarts();

  ItemRecords* records = ItemRecordsOf(item);
  if (records == nullptr) {
    AddInLogMessageText("%s: Chunk operation %u not run: the records of item %s could not be read",
                        nnstatus::kGeneralFailure, Label(chunk), static_cast<unsigned>(op),
                        item->ItemName.c_str());
    return nnstatus::kGeneralFailure;
  }
  // Priming needs just the context and the records. It returns its own status and skips the
  // prepare and finish steps, and the StatusWord update at the end.
  if (op == kOpPriming) return PrimeParagraphIds(x.get(), records);
  PrepareRenderPass(x.get(), extra, records);
  // The first preparation that fails skips the remaining ones and the walk, but the finish steps
  // below still run and are given its status.
  STATUS status = PrepareQueryPass(x.get());
  if (status == NOERROR) status = PrepareTextRunPass(x.get());
  if (status == NOERROR) status = PrepareParagraphPass(x.get());
  if (status == NOERROR) status = PrepareBuildingPass(x.get());
  if (status == NOERROR) status = PrepareRowPass(x.get());
  if (status == NOERROR) status = PrepareTextReplacementPass(x.get());
  if (status == NOERROR && x->Rewrite) status = PrepareRewritingPass(x.get(), records);
  if (status == NOERROR) status = WalkRecordList(x.get(), records);
  status = FinishPropertyWalk(x.get(), status);
  status = FinishRowPass(x.get(), status);
  if (x->Rewrite) {
    // The tail is copied only after success, whereas FinishRewritingPass is called either way and
    // learns of a failure from the status.
    if (status == NOERROR) status = CopyTailRecords(x.get());
    status = FinishRewritingPass(x.get(), status);
  }
  status = FinishRenderPass(x.get(), status);
  // Displace saves definitions in the session during the walk. They are dropped after the rewrite
  // has finished, on failure too, so they do not carry over into the next pass.
  FreeDisplacedPabDefinitions(x->Session);
  status = FinishQueryPass(x.get(), status);

  // A read-only pass that succeeds ends with kNothingRewritten, whatever a step had set. One that
  // fails gets it only if StatusWord is still NOERROR, so a more specific status survives.
  if (!x->Rewrite && (status == NOERROR || chunk->StatusWord == NOERROR)) {
    chunk->StatusWord = nnstatus::kNothingRewritten;
  }
  if (x->ExtraStatus != NOERROR) chunk->ExtraStatus = x->ExtraStatus;
  return status;
}
