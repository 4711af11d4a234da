// Source rich text inserted by a rewriting pass (see source_insertion.h).
//
// Host-form fields changed here (natural alignment, header included):
//   0xFF82 paragraph definition  4 WORD id
//   0x83   paragraph reference   2 WORD id
//   0xA6   named style           8 WORD id
//   0xBC   formula reference     2, 4 WORD ids
//   0xFFBB hide formula          4 WORD id
//   0xFF85 text                  4 BYTE face (the FONTID's first byte)
//   0x7D   image header          10, 12 WORD width, height (pixels)
//   0x99   graphic               26 BYTE version; 27 BYTE flags (0x02 wraps text)
// Link and attachment fields: foreign_records.h.
#include "chunk/source_insertion.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/foreign_records.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "item/item_state.h"
#include "records/host_bytes.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/database_helpers.h"
#include "session/link_entries.h"
#include "session/memory_pool.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace cdsig;

namespace {

constexpr DWORD kStyleNameId = 8;
constexpr DWORD kFormulaReferenceSecondId = 4;
constexpr DWORD kImageWidthAt = 10;
constexpr DWORD kImageHeightAt = 12;
constexpr DWORD kGraphicVersionAt = 26;
constexpr DWORD kGraphicFlagsAt = 27;
constexpr BYTE kGraphicWrapsText = 0x02;
// Faces 0 to 4 are the platform's fixed faces; renumbered ids from 200 on
// are not faces of the note.
constexpr BYTE kLastFixedFace = 4;
constexpr BYTE kFirstUnusableFace = 200;
constexpr int kMaxTableDepth = 8;

// Where one kind takes its source from.
struct SourceKind {
  WORD Op;
  const char* Pattern;  // design-flag pattern; null when the source is no design note
  const char* Item;     // the design note's item
};

constexpr SourceKind kDesignKinds[] = {
    {kOpSubformBody, "+U", "$Body"},
    {kOpFormBody, "-UW", "$Body"},
    {kOpPageBody, "+W", "$Body"},
    {kOpImageResource, "+i", "$ImageData"},
};

const SourceKind* DesignKind(WORD op) {
  for (const SourceKind& k : kDesignKinds)
    if (k.Op == op) return &k;
  return nullptr;
}

bool OwnRows(WORD op) { return op == kOpAppendRow || op == kOpSortRows; }

// The kinds that bring content of another note or item along.
bool Foreign(const ChunkPassContext* x) { return !OwnRows(x->Op) || (x->Op == kOpAppendRow && x->Number2 != 0); }

// One insertion.
struct Insertion {
  ChunkPassContext* X = nullptr;
  NurvoRTChunk* Chunk = nullptr;
  WORD Base = 0;          // paragraph-id base; 0 keeps the source's ids
  DWORD First = 0;        // record range; 0 for none
  DWORD Last = 0;
  DWORD Counter = 0;      // records met so far
  DBHANDLE SourceDb = NULLHANDLE;
  NOTEHANDLE SourceNote = NULLHANDLE;
  std::string SourceItem;
  NOTEHANDLE DesignNote = NULLHANDLE;  // opened here
  bool SameNote = false;
  LinkTables Tables{1, 0};
  ItemRecords* List = nullptr;
  bool OwnList = false;
  std::unordered_map<WORD, WORD> Ids;               // source id -> target id
  std::unordered_map<WORD, const RecordNode*> Seen;  // source definitions met so far, by id
  std::vector<const RecordNode*> TargetDefinitions;
  BYTE Current[kPassPabDefinitionSize] = {};         // the definition last written
  std::map<std::string, std::string> CopiedFiles;
  std::vector<std::string> Attached;
  bool FieldsLogged = false;
  int Depth = 0;
};

RecordWriterState* Writer(Insertion* in) { return &in->X->Writer; }

STATUS Write(Insertion* in, const void* data, WORD s, DWORD length) {
  return WriteCDRecord(data, s, length, Writer(in));
}

// A working copy of a record (its odd byte padded).
std::vector<BYTE> Copy(const BYTE* data, DWORD length) { return std::vector<BYTE>(data, data + length); }

void DefaultDefinition(BYTE* out, WORD id) {
  CDPABDEFINITION d{};
  d.Header.Signature = kPabDefinition;
  d.Header.Length = sizeof d;
  d.PABID = id;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  d.Tab[0] = 720;
  std::memset(out, 0, kPassPabDefinitionSize);
  std::memcpy(out, &d, sizeof d);
}

STATUS WriteDefinition(Insertion* in, const BYTE* data, DWORD length) {
  std::memset(in->Current, 0, sizeof in->Current);
  std::memcpy(in->Current, data, std::min<DWORD>(length, sizeof in->Current));
  return Write(in, data, kPabDefinition, length);
}

// The target's id for a new one: base + id, refused past 65535.
bool Shifted(Insertion* in, WORD id, WORD* out) {
  const DWORD shifted = DWORD{in->Base} + id;
  if (shifted > 0xFFFF) {
    AddInLogMessageText("Rich-text insertion: paragraph id %u moved by %u passes 65535; the insertion stops",
                        nnstatus::kGeneralFailure, static_cast<unsigned>(id), static_cast<unsigned>(in->Base));
    return false;
  }
  *out = static_cast<WORD>(shifted);
  return true;
}

// The target's definition equal to this one (paragraph ids aside), or null.
const RecordNode* EqualTargetDefinition(Insertion* in, const BYTE* data, DWORD length) {
  for (const RecordNode* d : in->TargetDefinitions) {
    if (d->Length == length && SamePABDefinition(d->Data, data, 1) != 0) return d;
  }
  return nullptr;
}

STATUS RenumberDefinition(Insertion* in, const BYTE* data, DWORD length) {
  if (length < sizeof(CDPABDEFINITION)) {
    NN_CORRUPT_RECORD(kPabDefinition, 0, "paragraph definition shorter than its fixed part");
    return Write(in, data, kPabDefinition, length);
  }
  const WORD id = recfield::Word(data, length, cdoff::kPabDefinitionId);
  WORD target = 0;
  if (const RecordNode* equal = EqualTargetDefinition(in, data, length)) {
    target = recfield::Word(equal, cdoff::kPabDefinitionId);
  } else if (!Shifted(in, id, &target)) {
    return nnstatus::kGeneralFailure;
  }
  in->Ids[id] = target;
  std::vector<BYTE> copy = Copy(data, length);
  hostbytes::Put16(copy.data() + cdoff::kPabDefinitionId, target);
  return WriteDefinition(in, copy.data(), length);
}

// The target id of a reference whose definition was not written yet: the
// source's definition (an equal one of the target, or a copy written now),
// or, where the source has none, the default definition.
STATUS ResolveReference(Insertion* in, WORD id, WORD* target) {
  auto seen = in->Seen.find(id);
  const RecordNode* source = seen != in->Seen.end() ? seen->second : nullptr;
  if (source != nullptr) {
    if (const RecordNode* equal = EqualTargetDefinition(in, source->Data, source->Length)) {
      *target = recfield::Word(equal, cdoff::kPabDefinitionId);
      in->Ids[id] = *target;
      return NOERROR;
    }
  }
  if (!Shifted(in, id, target)) return nnstatus::kGeneralFailure;
  in->Ids[id] = *target;
  STATUS status = NOERROR;
  if (source != nullptr && source->Length >= sizeof(CDPABDEFINITION)) {
    std::vector<BYTE> copy = Copy(source->Data, source->Length);
    hostbytes::Put16(copy.data() + cdoff::kPabDefinitionId, *target);
    status = WriteDefinition(in, copy.data(), source->Length);
  } else {
    BYTE def[kPassPabDefinitionSize];
    DefaultDefinition(def, *target);
    status = WriteDefinition(in, def, sizeof(CDPABDEFINITION));
  }
  return status;
}

// Replaces the ids at the offsets by their targets where the map has them.
std::vector<BYTE> MappedIds(Insertion* in, const BYTE* data, DWORD length, std::initializer_list<DWORD> offsets) {
  std::vector<BYTE> copy = Copy(data, length);
  for (DWORD at : offsets) {
    if (at + 2 > length) continue;
    auto found = in->Ids.find(recfield::Word(data, length, at));
    if (found != in->Ids.end()) hostbytes::Put16(copy.data() + at, found->second);
  }
  return copy;
}

// Step 3: paragraph ids of foreign content, numbered above the target's.
// True when the record was handled (written or refused) here.
bool RenumberParagraphIds(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (in->Base == 0) return false;
  if (s == kPabDefinition) {
    *status = RenumberDefinition(in, data, length);
    return true;
  }
  if (s == kPabReference) {
    if (length < cdoff::kPabReferenceId + 2) return false;
    const WORD id = recfield::Word(data, length, cdoff::kPabReferenceId);
    auto found = in->Ids.find(id);
    WORD target = 0;
    if (found != in->Ids.end()) {
      target = found->second;
    } else {
      *status = ResolveReference(in, id, &target);
      if (*status != NOERROR) return true;
    }
    std::vector<BYTE> copy = Copy(data, length);
    hostbytes::Put16(copy.data() + cdoff::kPabReferenceId, target);
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  std::vector<BYTE> copy;
  if (s == kStyleName) {
    copy = MappedIds(in, data, length, {kStyleNameId});
  } else if (s == kFormulaReference) {
    copy = MappedIds(in, data, length, {cdoff::kPabReferenceId, kFormulaReferenceSecondId});
  } else if (s == kPabHide) {
    copy = MappedIds(in, data, length, {cdoff::kPabDefinitionId});
  } else {
    return false;
  }
  *status = Write(in, copy.data(), s, length);
  return true;
}

// Step 4: an image resource takes the size and wrapping the options give.
bool ImageResourceOverride(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (in->X->Op != kOpImageResource) return false;
  const char* options = in->X->Text2;
  if (s == kImageHeader && length >= kImageHeightAt + 2) {
    std::vector<BYTE> copy = Copy(data, length);
    for (auto [key, at, given] : {std::tuple{"ImageWidth=", kImageWidthAt, in->X->Number2},
                                  std::tuple{"ImageHeight=", kImageHeightAt, in->X->Number3}}) {
      bool present = false;
      const std::string v = OptionValueText(options, key, &present);
      if (present) {
        hostbytes::Put16(copy.data() + at,
                         static_cast<WORD>(std::clamp(std::strtol(v.c_str(), nullptr, 10), 0L, 65535L)));
      } else if (given != 0) {
        hostbytes::Put16(copy.data() + at, static_cast<WORD>(std::min<DWORD>(given, 0xFFFF)));
      }
    }
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  if (s == kGraphic && length > kGraphicFlagsAt) {
    std::vector<BYTE> copy = Copy(data, length);
    copy[kGraphicVersionAt] = 1;
    if (strncasecmp(OptionValueText(options, "WrapText=").c_str(), "WRAP", 4) == 0) {
      copy[kGraphicFlagsAt] = static_cast<BYTE>(copy[kGraphicFlagsAt] | kGraphicWrapsText);
    }
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  return false;
}

// Step 7: a face the merged font table renumbered.
bool RenumberFace(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (!IsTextRecord(s) || length <= cdoff::kTextFont) return false;
  const FaceRenumbering& faces = in->X->Session->Globals->Faces;
  const BYTE face = data[cdoff::kTextFont];
  if (faces.Changed == 0 || face <= kLastFixedFace) return false;
  const int positions = std::min<int>(faces.Changed, kFaceRenumberingSize);
  for (int p = 0; p < positions; ++p) {
    if (faces.OldIds[p] != face || faces.NewIds[p] >= kFirstUnusableFace) continue;
    std::vector<BYTE> copy = Copy(data, length);
    copy[cdoff::kTextFont] = faces.NewIds[p];
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  return false;
}

bool IsDesignField(WORD s) { return s == kExt2Field || s == kEmbeddedControl || s == kExtField || s == kField; }

// Step 8: links take their link entries along, attachments come into the
// target note. A link or file the source lacks leaves the record as it is.
bool ForeignReference(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  WORD number = 0;
  if (StoredLinkNumber(data, s, length, &number)) {
    NOTELINK entry{};
    if (LookupLinkEntry(in->SourceNote, &entry, number, in->Tables.Links, in->Tables.FormLinks) != NOERROR) {
      AddInLogMessageText("Rich-text insertion: link %u is in no link table of its note; it is copied as it stands",
                          NOERROR, static_cast<unsigned>(number));
      return false;
    }
    std::vector<BYTE> link = SelfContainedLink(data, s, length, entry);
    if (link.empty()) return false;
    *status = Write(in, link.data(), s == kLink2 ? kLinkExport2 : s, static_cast<DWORD>(link.size()));
    return true;
  }
  if (IsDesignField(s) && !in->FieldsLogged) {
    // Fields keep their names: making them unique in $Fields is the form
    // field composer's, which is not in the engine yet.
    AddInLogMessageText("Rich-text insertion: fields are copied as they stand ($Fields is not updated)", NOERROR);
    in->FieldsLogged = true;
  }
  if (in->SameNote) return false;
  const std::string name = NamedAttachment(data, s, length);
  if (name.empty()) return false;
  NurvoRTItem* item = in->X->Item;
  std::string copiedAs;
  const STATUS copied = CopyForeignAttachment(item->DatabaseHandle, in->SourceNote, item->NoteHandle, name,
                                              &in->CopiedFiles, &in->Attached, &copiedAs);
  if (copied == nnstatus::kMissingArgument) return false;
  if (copied != NOERROR) {
    *status = copied;
    return true;
  }
  if (copiedAs == name) return false;
  std::vector<BYTE> renamed = RenamedFileHotspot(data, s, length, copiedAs);
  if (renamed.empty()) return false;
  *status = Write(in, renamed.data(), s, static_cast<DWORD>(renamed.size()));
  return true;
}

// Step 9 for rows of the chunk's own table: the definition the writer
// keeps for the current column goes ahead of a reference.
STATUS ColumnDefinitionBeforeReference(Insertion* in, WORD s) {
  if (!OwnRows(in->X->Op) || s != kPabReference) return NOERROR;
  WriterBook& book = Writer(in)->Book;
  const WriterTableLevel& level = book.Levels[std::clamp(book.TableDepth, 0, kWriterMaxTableDepth)];
  if (!level.InTable || level.Column >= kWriterTableColumns) return NOERROR;
  const BYTE* def = level.ColumnPabDefs[level.Column];
  const WORD id = recfield::Word(def, kWriterPabDefSize, cdoff::kPabDefinitionId);
  if (id == 0) return NOERROR;
  const WORD length = std::min<WORD>(recfield::Word(def, kWriterPabDefSize, 2), kWriterPabDefSize);
  if (length < sizeof(CDPABDEFINITION)) return NOERROR;
  BYTE copy[kWriterPabDefSize];
  std::memcpy(copy, def, length);
  return Write(in, copy, kPabDefinition, length);
}

// One source record (host form).
STATUS InsertSourceRecord(Insertion* in, const RecordNode* node) {
  const BYTE* data = node->Data;
  const WORD s = node->Signature;
  const DWORD length = node->Length;
  ++in->Counter;
  if (s == kPabDefinition && length >= cdoff::kPabDefinitionId + 2) {
    in->Seen[recfield::Word(data, length, cdoff::kPabDefinitionId)] = node;
  }
  if (in->First != 0 && in->Counter < in->First) return NOERROR;
  if (in->Last != 0 && in->Counter > in->Last) return nnstatus::kNotFound;
  ChunkPassContext* x = in->X;
  if (x->Op == kOpAppendRow && s == kPabDefinition) return NOERROR;
  STATUS status = NOERROR;
  if (RenumberParagraphIds(in, data, s, length, &status)) return status;
  if (ImageResourceOverride(in, data, s, length, &status)) return status;
  if (Foreign(x)) {
    if (RenumberFace(in, data, s, length, &status)) return status;
    if (ForeignReference(in, data, s, length, &status)) return status;
  }
  status = ColumnDefinitionBeforeReference(in, s);
  if (status != NOERROR) return status;
  if (s == kPabDefinition) return WriteDefinition(in, data, length);
  return Write(in, data, s, length);
}

// Step 2: the source of the pass's kind, its note opened and its font table
// merged where the kind asks for it.
STATUS ChooseSource(Insertion* in) {
  ChunkPassContext* x = in->X;
  NurvoRTChunk* chunk = in->Chunk;
  NurvoRTItem* target = x->Item;
  SessionGlobals* globals = x->Session->Globals;
  const WORD op = x->Op;
  if (OwnRows(op)) {
    if (chunk == nullptr || chunk->Item == nullptr) return nnstatus::kMissingArgument;
    if (x->ChunkStatus != nullptr) *x->ChunkStatus = NOERROR;
    in->SourceDb = target->DatabaseHandle;
    in->SourceNote = target->NoteHandle;
    in->SourceItem = target->ItemName;
    in->First = x->FoundFirst;
    in->Last = x->FoundLast;
    return NOERROR;
  }
  if (op == kOpInsertChunk) {
    NurvoRTChunk* source = x->SecondChunk;
    if (source == nullptr || source->Item == nullptr) return nnstatus::kMissingArgument;
    in->SourceDb = source->Item->DatabaseHandle;
    in->SourceNote = source->Item->NoteHandle;
    in->SourceItem = source->Item->ItemName;
    in->First = globals->Pass.FirstTarget;
    in->Last = globals->Pass.SecondTarget;
    // A range that ends before it starts selects nothing.
    if (in->First == 0) return nnstatus::kNotFound;
  } else if (op == kOpInsertItem || op == kOpLinkMatching) {
    in->SourceDb = globals->SourceDbHandle;
    in->SourceNote = globals->SourceNoteHandle;
    in->SourceItem = op == kOpInsertItem ? globals->SourceItemName : std::string(x->Text1 != nullptr ? x->Text1 : "");
  } else if (const SourceKind* kind = DesignKind(op)) {
    if (chunk == nullptr || chunk->Item == nullptr) return nnstatus::kMissingArgument;
    in->Tables = op == kOpImageResource ? LinkTables{1, 0} : LinkTables{0, 1};
    NurvoRTItem* item = chunk->Item;
    const STATUS opened = OpenDesignNote(x->Session, item->DatabaseHandle, 0, x->Text1, kind->Pattern, nullptr,
                                         &in->DesignNote, 0, item->AutoDecrypt, item->DecryptionKey);
    if (opened != NOERROR) {
      in->DesignNote = NULLHANDLE;
      if (x->ChunkStatus != nullptr) *x->ChunkStatus = opened;
      return opened;
    }
    in->SourceDb = item->DatabaseHandle;
    in->SourceNote = in->DesignNote;
    in->SourceItem = kind->Item;
  } else {
    return nnstatus::kNotFound;  // no source for this operation: nothing inserted
  }
  if (in->SourceNote == NULLHANDLE || in->SourceItem.empty()) return nnstatus::kMissingArgument;
  in->SameNote = in->SourceNote == target->NoteHandle;
  if (in->SameNote) return NOERROR;
  return target->MergeFontTables(in->SourceNote);
}

// Step 5: the source's records: the target's own list when the source is
// the target item, else a list of its own.
STATUS LoadSource(Insertion* in) {
  NurvoRTItem* target = in->X->Item;
  if (in->SameNote && in->SourceItem == target->ItemName) {
    in->List = in->X->Records;
    return in->List != nullptr ? NOERROR : nnstatus::kGeneralFailure;
  }
  in->List = LoadItemRecords(target, 0, nullptr, in->SourceNote, in->SourceItem.c_str());
  if (in->List == nullptr) {
    AddInLogMessageText("Rich-text insertion: the records of item %s could not be read", nnstatus::kGeneralFailure,
                        in->SourceItem.c_str());
    return nnstatus::kGeneralFailure;
  }
  in->OwnList = true;
  return NOERROR;
}

void CollectTargetDefinitions(Insertion* in) {
  if (in->Base == 0 || in->X->Records == nullptr) return;
  for (RecordNode* n = in->X->Records->FirstNode; n != nullptr; n = n->Next) {
    if (n->Signature == kPabDefinition && n->Length >= sizeof(CDPABDEFINITION)) in->TargetDefinitions.push_back(n);
  }
}

// Step 6: the walk. Table depth is kept in 0..8 around each table record.
STATUS WalkSource(Insertion* in) {
  for (RecordNode* n = in->List->FirstNode; n != nullptr; n = n->Next) {
    if (IsTableBegin(n->Signature)) in->Depth = std::min(in->Depth + 1, kMaxTableDepth);
    STATUS status = InsertSourceRecord(in, n);
    if (IsTableEnd(n->Signature)) in->Depth = std::max(in->Depth - 1, 0);
    if (status == nnstatus::kNotFound) return NOERROR;  // past the range
    if (status == nnstatus::kListEnd) continue;
    if (status != NOERROR) return status;
  }
  return NOERROR;
}

// Step 8: a section chunk's insertion ends with its paragraph.
STATUS CloseSection(Insertion* in) {
  if (in->Chunk == nullptr || in->Chunk->TargetType != 4) return NOERROR;
  const WORD id = recfield::Word(in->Current, sizeof in->Current, cdoff::kPabDefinitionId);
  const WORD length = recfield::Word(in->Current, sizeof in->Current, 2);
  STATUS status = NOERROR;
  if (id != 0 && length >= sizeof(CDPABDEFINITION)) status = Write(in, in->Current, kPabDefinition, length);
  if (status != NOERROR) return status;
  CDPABREFERENCE ref{};
  ref.Header.Signature = static_cast<BYTE>(kPabReference);
  ref.Header.Length = sizeof ref;
  ref.PABID = id != 0 ? id : 1;
  return Write(in, &ref, kPabReference, sizeof ref);
}

}  // namespace

STATUS InsertSourceRichText(NurvoRTChunk* chunk, ChunkPassContext* x, WORD paragraphIds) {
  if (x == nullptr || x->Item == nullptr || x->Session == nullptr || x->Session->Globals == nullptr) {
    return nnstatus::kMissingArgument;
  }
  Insertion in;
  in.X = x;
  in.Chunk = chunk;
  STATUS status = ChooseSource(&in);
  const bool nothing = status == nnstatus::kNotFound;
  if (status == NOERROR && !OwnRows(x->Op)) {
    if (paragraphIds == 0xFFFF) {
      AddInLogMessageText("Rich-text insertion: no paragraph id is left above %u", nnstatus::kGeneralFailure,
                          static_cast<unsigned>(paragraphIds));
      status = nnstatus::kGeneralFailure;
    }
    in.Base = paragraphIds != 0 ? static_cast<WORD>(paragraphIds + 1) : 0;
    DefaultDefinition(in.Current, 1);
    if (x->Op == kOpInsertChunk && x->Number1 != 0) std::memcpy(in.Current, x->ParagraphDefinition, sizeof in.Current);
  }
  if (status == NOERROR) status = LoadSource(&in);
  if (status == NOERROR) {
    CollectTargetDefinitions(&in);
    status = WalkSource(&in);
  }
  if (status == NOERROR) status = CloseSection(&in);
  if (nothing) status = NOERROR;
  if (in.OwnList) {
    FreeItemRecords(x->Session, in.List);
    NurvoDealloc(x->Session, in.List);
  }
  if (status != NOERROR && !in.Attached.empty()) DetachAttachments(x->Item->NoteHandle, in.Attached);
  if (in.DesignNote != NULLHANDLE) NSFNoteClose(in.DesignNote);
  x->Session->Globals->Faces.Changed = 0;
  return status;
}
