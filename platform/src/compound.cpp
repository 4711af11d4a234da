// Compound text: a note rendered through a form into a rich-text item
// (rules in compound.h). Works on the stored (canonical) records: a field
// record is read at its canonical offsets, never converted.
#include "nnotes/compound.h"

#include "nnotes/design.h"
#include "nnotes/handles.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nls_internal.h"
#include "nsf_store.h"

#include <array>
#include <atomic>
#include <cstring>

using nn::store::GetDword;
using nn::store::GetWord;
using nn::store::PutDword;
using nn::store::PutWord;

namespace {

constexpr WORD kSigField = 0xFF8A;
constexpr WORD kSigText = 0xFF85;
// Canonical CDFIELD: font ID at 18; formula, name and other lengths from 22;
// the variable parts from 36 in the order default value, input translation,
// input validation, name.
constexpr std::size_t kFieldFont = 18;
constexpr std::size_t kFieldFixed = 36;
// Largest item value (type word included) before the records go on in a
// further item of the same name.
constexpr std::size_t kItemLimit = 49022;
// With the 8-byte text header this gives at most 60008, which still fits the record's WORD length.
constexpr std::size_t kTextLimit = 60000;

// Failures still to be forced, one counter for each step, indexed by the step's value.
std::array<std::atomic<DWORD>, 3> gFailures{};

bool ConsumeFailure(nn::CompoundStep step) {
  auto& n = gFailures[static_cast<std::size_t>(step)];
  DWORD v = n.load();
  // The exchange succeeds only if no other thread changed the counter meanwhile, so each forced
  // failure is used once and the count never drops below 0.
  while (v > 0 && !n.compare_exchange_weak(v, v - 1)) {
  }
  if (v == 0) return false;
  AddInLogMessageText("Compound text: failure switch", nnstatus::kGeneralFailure);
  return true;
}

// What is gathered between create and close. It keeps the note's handle, not the note, so close
// must look the note up again.
struct Compound {
  NOTEHANDLE note = NULLHANDLE;
  std::string item;
  std::string records;  // canonical records, each padded to even
  // Set by a failed add and not cleared by a later good one; close then returns it and leaves the
  // note alone.
  STATUS failed = NOERROR;
};

std::shared_ptr<Compound> LookupCompound(DHANDLE h, STATUS* s) {
  return nn::LookupHandleAs<Compound>(h, nn::HandleKind::CompoundText, s);
}

// Length of the record at p (of avail bytes) from its header, 0 when the
// header or the length does not fit.
std::size_t RecordLength(const BYTE* p, std::size_t avail) {
  // 0 can stand for failure because the shortest record of each header kind is 4, 6 or 2 bytes.
  // The bytes 85 FF 0D 00 give the word 0xFF85 and a length of 13, valid if at least 13 bytes are
  // available.
  if (avail < 2) return 0;
  WORD sig = GetWord(p);
  std::size_t n;
  if ((sig & 0xFF00) == 0xFF00) {
    if (avail < 4) return 0;
    n = GetWord(p + 2);
    if (n < 4) return 0;
  } else if ((sig & 0xFF00) == 0) {
    if (avail < 6) return 0;
    n = GetDword(p + 2);
    if (n < 6) return 0;
  } else {
    // In a byte header the high byte of the first word is itself the length: 81 0A is a record of
    // 10 bytes.
    n = p[1];
    if (n < 2) return 0;
  }
  return n <= avail ? n : 0;
}

// Calls fn(record, length) for each record of a value (no type word);
// false when a record runs past the value's end.
template <class Fn>
bool WalkRecords(const BYTE* p, std::size_t size, Fn fn) {
  std::size_t at = 0;
  while (at < size) {
    std::size_t n = RecordLength(p + at, size - at);
    if (n == 0) return false;
    // A callback can end the walk by returning false, and the caller sees the same result as for a
    // damaged record.
    if (!fn(p + at, n)) return false;
    // Steps over the pad byte, so a record of 13 bytes moves on by 14. If the last record lacks
    // its pad, this lands one past the size and the loop ends normally.
    at += n + (n & 1);
  }
  return true;
}

void Append(std::string* out, const BYTE* record, std::size_t n) {
  out->append(reinterpret_cast<const char*>(record), n);
  // Keeps the next record at an even offset, as WalkRecords expects when it reads the joined
  // records again.
  if (n & 1) out->push_back('\0');
}

// The rich-text items of the name, in order, as (value without type word).
std::vector<const std::vector<BYTE>*> RichTextItems(const nn::store::Note& note, std::string_view name) {
  // The pointers lead into the note's own items, so they hold only while the note lives and those
  // items stay in place.
  std::vector<const std::vector<BYTE>*> out;
  for (long i = note.FindByName(name, 0); i >= 0; i = note.FindByName(name, static_cast<std::size_t>(i) + 1)) {
    const auto& value = note.items[static_cast<std::size_t>(i)]->value;
    if (note.items[static_cast<std::size_t>(i)]->Type() == TYPE_COMPOSITE) out.push_back(&value);
  }
  return out;
}

// A field's value as records.
void RenderField(const nn::store::Note& note, std::string_view field, DWORD font, std::string* out) {
  long i = note.FindByName(field, 0);
  if (i < 0) return;  // an absent field renders nothing
  const nn::store::Item& item = *note.items[static_cast<std::size_t>(i)];
  // The first item of the name decides how the field is rendered.
  WORD type = item.Type();
  if (type == TYPE_COMPOSITE) {
    for (const auto* value : RichTextItems(note, field)) {
      // Each item is gathered here first, so one that turns out damaged halfway adds none of its
      // own records.
      std::string part;
      bool ok = WalkRecords(value->data() + 2, value->size() - 2, [&](const BYTE* r, std::size_t n) {
        Append(&part, r, n);
        return true;
      });
      if (!ok) {
        AddInLogMessageText("Compound text: rich-text field %.*s is damaged; rendered as nothing",
                            nnstatus::kGeneralFailure, static_cast<int>(field.size()), field.data());
        return;
      }
      *out += part;
    }
    return;
  }
  // A type outside this list is logged and left out, but the rest of the form is still rendered.
  if (type != TYPE_TEXT && type != TYPE_TEXT_LIST && type != TYPE_NUMBER && type != TYPE_NUMBER_RANGE &&
      type != TYPE_TIME && type != TYPE_TIME_RANGE) {
    // Among the documents of one rendering run, the line says which.
    AddInLogMessageText("Compound text: document %s: field %.*s of type %u is not rendered", nnstatus::kUnsupported,
                        nn::store::UnidText(nn::store::UnidOfOid(note.oid)).c_str(), static_cast<int>(field.size()),
                        field.data(), type);
    return;
  }
  std::vector<char> text(kTextLimit + 1);
  BLOCKID value{note.self, item.id | nn::store::kValueBit};
  // The values of a list are joined with a comma and a space into one run of text.
  WORD n = ConvertItemToText(value, static_cast<DWORD>(item.value.size()), ", ", static_cast<WORD>(kTextLimit),
                             text.data(), static_cast<WORD>(text.size()), FALSE);
  BYTE header[8];
  PutWord(header, kSigText);
  // The length counts the header but not the pad: 5 characters give 13, and Append then writes 14
  // bytes.
  PutWord(header + 2, static_cast<WORD>(sizeof header + n));
  // The font comes from the form's field record, so the text looks as the field was designed.
  PutDword(header + 4, font);
  std::string record(reinterpret_cast<const char*>(header), sizeof header);
  record.append(text.data(), n);
  Append(out, reinterpret_cast<const BYTE*>(record.data()), record.size());
}

// Renders the note through the form's body records into out.
STATUS RenderThrough(const nn::store::Note& note, const std::vector<const std::vector<BYTE>*>& body,
                     std::string* out) {
  for (const auto* value : body) {
    bool ok = WalkRecords(value->data() + 2, value->size() - 2, [&](const BYTE* r, std::size_t n) {
      // Other records are copied as they are. A field record is not copied; the field's value
      // takes its place.
      if (GetWord(r) != kSigField) {
        Append(out, r, n);
        return true;
      }
      // Must come before the reads below, which use offsets up to 31.
      if (n < kFieldFixed) return false;
      // The name lies behind the other variable parts. With lengths 10, 0 and 4 it starts at 36 +
      // 14 = 50, and a 7-byte name then needs a record of at least 57 bytes.
      std::size_t nameAt = kFieldFixed + GetWord(r + 22) + GetWord(r + 24) + GetWord(r + 28);
      std::size_t nameLength = GetWord(r + 30);
      if (nameAt + nameLength > n) return false;
      std::string_view name(reinterpret_cast<const char*>(r) + nameAt, nameLength);
      RenderField(note, name, GetDword(r + kFieldFont), out);
      return true;
    });
    if (!ok) {
      AddInLogMessageText("Compound text: a form record runs past its end", nnstatus::kGeneralFailure);
      // Records already rendered stay in out, so the caller must drop its string on failure.
      return nnstatus::kGeneralFailure;
    }
  }
  return NOERROR;
}

// The form's body: the form note given, else the note's stored form, else
// the form named by Form, else the default form.
STATUS FindForm(const nn::store::Note& note, NOTEHANDLE formNote, std::shared_ptr<nn::store::Note>* holder,
                std::vector<const std::vector<BYTE>*>* body) {
  STATUS s;
  if (formNote != NULLHANDLE) {
    *holder = nn::store::LookupNote(formNote, &s);
    // The holder keeps the form alive while body points into it. It stays empty for a stored form,
    // whose items belong to the note the caller holds.
    if (!*holder) return s;
    *body = RichTextItems(**holder, "$Body");
    return NOERROR;
  }
  // A note with this item may carry its own form. If neither body item holds rich text, the search
  // goes on with the form's name.
  if (note.FindByName("$TITLE", 0) >= 0) {
    *body = RichTextItems(note, "$Body_StoredForm");
    if (body->empty()) *body = RichTextItems(note, "$Body");
    if (!body->empty()) return NOERROR;
  }
  NOTEID formId = 0;
  long formItem = note.FindByName("Form", 0);
  if (formItem >= 0 && note.items[static_cast<std::size_t>(formItem)]->Type() == TYPE_TEXT) {
    const auto& v = note.items[static_cast<std::size_t>(formItem)]->value;
    // The first two bytes are the type word, not text.
    std::string name(v.begin() + 2, v.end());
    // A name that finds no form is not an error; the default form is tried next.
    if (!name.empty() && NIFFindDesignNoteExt(note.hdb, name.c_str(), NOTE_CLASS_FORM, "-UW", &formId, 0) != NOERROR) {
      formId = 0;
    }
  }
  if (formId == 0 && NSFDbGetSpecialNoteID(note.hdb, SPECIAL_ID_NOTE + NOTE_CLASS_FORM, &formId) != NOERROR) {
    formId = 0;
  }
  if (formId == 0) {
    AddInLogMessageText("Compound text: no form to render note 0x%X", nnstatus::kNotFound, note.id);
    return nnstatus::kNotFound;
  }
  auto form = std::make_shared<nn::store::Note>();
  s = nn::store::LoadNote(note.db, formId, form.get());
  if (s != NOERROR) return s;
  *holder = form;
  *body = RichTextItems(*form, "$Body");
  return NOERROR;
}

} // namespace

STATUS CompoundTextCreate(NOTEHANDLE hNote, const char* itemName, DHANDLE* rethCompound) {
  if (rethCompound == nullptr) return nnstatus::kBadArgument;
  *rethCompound = NULLHANDLE;
  if (hNote == NULLHANDLE) {
    AddInLogMessageText("Compound text: compound text without a note is not supported", nnstatus::kUnsupported);
    return nnstatus::kUnsupported;
  }
  STATUS s;
  // Checks that the note is open now. It may be closed before the compound text is, and close then
  // reports that.
  if (!nn::store::LookupNote(hNote, &s)) return s;
  if (itemName == nullptr || *itemName == '\0' || std::strlen(itemName) > 255) return nnstatus::kBadArgument;
  // Stands behind the argument checks, so a bad call does not use up a forced failure.
  if (ConsumeFailure(nn::CompoundStep::Create)) return nnstatus::kGeneralFailure;
  auto c = std::make_shared<Compound>();
  c->note = hNote;
  c->item = itemName;
  return nn::RegisterHandle(nn::HandleKind::CompoundText, c, rethCompound);
}

STATUS CompoundTextAddRenderedNote(DHANDLE hCompound, NOTEHANDLE hNote, NOTEHANDLE hFormNote, DWORD) {
  STATUS s;
  auto c = LookupCompound(hCompound, &s);
  if (!c) return s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  std::shared_ptr<nn::store::Note> form;
  std::vector<const std::vector<BYTE>*> body;
  s = ConsumeFailure(nn::CompoundStep::Add) ? nnstatus::kGeneralFailure : FindForm(*note, hFormNote, &form, &body);
  // Rendered apart and joined on only after success, so a failed add leaves no partial records in
  // the compound text.
  std::string records;
  if (s == NOERROR) s = RenderThrough(*note, body, &records);
  if (s != NOERROR) {
    c->failed = s;
    return s;
  }
  c->records += records;
  return NOERROR;
}

STATUS CompoundTextClose(DHANDLE hCompound, DHANDLE* rethReturnBuffer, DWORD* retReturnBufferSize, char* returnFile,
                         WORD) {
  // Cleared and never filled: the result goes into the note's item, not into a buffer or a file.
  if (rethReturnBuffer != nullptr) *rethReturnBuffer = NULLHANDLE;
  if (retReturnBufferSize != nullptr) *retReturnBufferSize = 0;
  if (returnFile != nullptr) *returnFile = '\0';
  STATUS s;
  auto c = LookupCompound(hCompound, &s);
  if (!c) return s;
  // Released before the steps that can fail, so the handle is gone whatever close returns. The
  // local pointer keeps the data alive until the end.
  nn::ReleaseHandle(hCompound, nn::HandleKind::CompoundText);
  if (c->failed != NOERROR) return c->failed;
  auto note = nn::store::LookupNote(c->note, &s);
  if (!note) return s;
  if (ConsumeFailure(nn::CompoundStep::Close)) return nnstatus::kGeneralFailure;
  // The new pieces, cut between records.
  std::vector<std::vector<BYTE>> pieces;
  // Each piece starts with the type word, low byte first, as every rich-text item needs its own.
  std::vector<BYTE> piece = {static_cast<BYTE>(TYPE_COMPOSITE), 0};
  const auto* p = reinterpret_cast<const BYTE*>(c->records.data());
  WalkRecords(p, c->records.size(), [&](const BYTE* r, std::size_t n) {
    std::size_t padded = n + (n & 1);
    // With 49000 bytes in the piece, a record of 30 would make 49030, so it opens a new piece. A
    // single record above the limit goes alone into a piece, and the test for more than 2 bytes
    // avoids an empty piece before it.
    if (piece.size() > 2 && piece.size() + padded > kItemLimit) {
      pieces.push_back(std::move(piece));
      piece = {static_cast<BYTE>(TYPE_COMPOSITE), 0};
    }
    piece.insert(piece.end(), r, r + padded);
    return true;
  });
  // Pushed even when it holds just the type word, so closing without records still replaces the
  // old item with an empty one.
  pieces.push_back(std::move(piece));
  // Every append is decided before the note changes: all pieces or none.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (nn::store::ConsumeItemAppendFailure()) {
      AddInLogMessageText("Compound text: item %s not written", nnstatus::kGeneralFailure, c->item.c_str());
      return nnstatus::kGeneralFailure;
    }
  }
  auto& items = note->items;
  std::vector<std::unique_ptr<nn::store::Item>> kept;
  // The old item count stands for no match yet. For items A, X, B, X and the name X it becomes 1,
  // and the result is A, the new X pieces, B. Without a match the pieces go to the end.
  std::size_t at = items.size();
  for (auto& item : items) {
    if (nn::EqualsNoCase(item->name, c->item)) {
      if (at == items.size()) at = kept.size();
      // A replaced item is not moved to kept, so it is destroyed when kept takes the place of the
      // old list.
      continue;
    }
    kept.push_back(std::move(item));
  }
  if (at > kept.size()) at = kept.size();
  items = std::move(kept);
  std::vector<std::unique_ptr<nn::store::Item>> added;
  for (auto& value : pieces) {
    note->AddItem(0, c->item, std::move(value));
    // AddItem puts the new item last; it is taken off again so that all pieces can go in together
    // at the old position.
    added.push_back(std::move(items.back()));
    items.pop_back();
  }
  items.insert(items.begin() + static_cast<long>(at), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  return NOERROR;
}

STATUS CompoundTextDiscard(DHANDLE hCompound) {
  STATUS s;
  // Nothing is written to the note, and a failure kept from an earlier add is dropped with the
  // records.
  if (!LookupCompound(hCompound, &s)) return s;
  return nn::ReleaseHandle(hCompound, nn::HandleKind::CompoundText);
}

namespace nn {

// Replaces the count rather than adding to it: 2 makes the next two calls that reach this step
// fail, and 0 turns the switch off.
void FailNextCompoundText(CompoundStep step, DWORD count) { gFailures[static_cast<std::size_t>(step)] = count; }

} // namespace nn
