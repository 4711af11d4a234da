// ComposeFormField (see form_field.h).
#include "compose/form_field.h"

#include "compose/compose_inputs.h"
#include "compose/font_runs.h"
#include "compose/record_writer.h"
#include "compose/script_event.h"
#include "item/item_faces.h"
#include "records/host_bytes.h"
#include "records/signatures.h"
#include "session/font_change_apply.h"

#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using hostbytes::Put16;
using hostbytes::Put32;

namespace {

// Composes one form field from a template's records and enters it in a note. ComposeFormField
// checks the template and the name before it touches anything, settles the final name against the
// note's items, patches name and font into a copy of the field record and then writes the records
// in order. The name must be final before the LotusScript is stored, since the script's item names
// are built from it. NoteFailure gathers failures of note calls without stopping the work, so the
// records still go out and the first failure is returned at the end.
constexpr DWORD kNameLengthAt = 32;
constexpr DWORD kFontAt = 20;
// Word lengths of the field's parts, in the order the parts follow the
// fixed part.
constexpr DWORD kPartLengths[] = {24, 26, 30, 32, 34, 36};
// An index into kPartLengths, not an offset: entry 3 is 32, the same word as kNameLengthAt, so the
// two must stay in step.
constexpr int kNamePart = 3;
constexpr int kMaxSuffix = 9999;
// Flags of the empty item that stands for the field and of its script.
constexpr WORD kFieldItemFlags = 0x0100;
constexpr WORD kScriptItemFlags = 0x0001;
constexpr WORD kFieldBlobKind = 16000;
constexpr WORD kJavaScriptCodeMax = 21;
// Longest script a text item takes.
constexpr std::size_t kMaxScriptItem = 65000;

// The three prefixes are matched at the start of an event string without regard to case. What
// follows is the code itself or, for Javascript, the event name, one separator and the script.
constexpr char kEntering[] = "LotusScript:Entering:";
constexpr char kExiting[] = "LotusScript:Exiting:";
constexpr char kJavaScript[] = "Javascript:";

// The event names of JavaScript, by event code (1 first), tried in order.
constexpr const char* kJavaScriptEvents[kJavaScriptCodeMax] = {
    "OnClick",   "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver", "OnMouseMove", "OnMouseOut",
    "OnKeyPress", "OnKeyDown", "OnKeyUp",     "OnFocus",   "OnBlur",      "OnLoad",      "OnUnload",
    "Header",    "OnSubmit",   "OnReset",     "OnChange",  "OnError",     "OnHelp",      "OnSelect"};

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

bool StartsNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool ContainsNoCase(const std::string& text, const char* what) {
  const std::size_t n = std::strlen(what);
  // Testing i + n <= size() keeps the compare inside the text, and a text shorter than what gives
  // false without an unsigned subtraction.
  for (std::size_t i = 0; i + n <= text.size(); ++i) {
    if (strncasecmp(text.data() + i, what, n) == 0) return true;
  }
  return false;
}

// A record that starts with its signature, written with a zero pad byte
// when odd; growLength counts the pad in its length word too.
STATUS WritePadded(const BYTE* record, DWORD length, WORD signature, bool growLength, RecordWriterState* writer) {
  std::vector<BYTE> copy(record, record + length);
  if (length & 1u) {
    copy.push_back(0);
    // Without growLength the pad byte is sent but the length word stays as it was. Writing at
    // offset 2 needs a record of at least 4 bytes, which Present or the 40-byte fixed part
    // guarantees.
    if (growLength) Put16(copy.data() + 2, static_cast<WORD>(copy.size()));
  }
  return WriteCDRecord(copy.data(), signature, static_cast<DWORD>(copy.size()), writer);
}

// An optional template record that is absent, too short for its two header words or of another
// signature is left out by the callers without an error.
bool Present(const BYTE* record, DWORD length, WORD signature) {
  return record != nullptr && length >= 4 && Word(record) == signature;
}

// The parts' offsets: false when the fixed part or the parts pass the
// record.
bool PartOffsets(const BYTE* field, DWORD length, DWORD at[7]) {
  if (field == nullptr || length < kFieldFixedSize || Word(field) != cdsig::kField) return false;
  // Each offset is the sum of the lengths before it, so part i runs from at[i] to at[i + 1].
  // Lengths 10, 0, 4, 5, 0, 0 give 40, 50, 50, 54, 59, 59 and the end 59.
  DWORD offset = kFieldFixedSize;
  for (int i = 0; i < 6; ++i) {
    at[i] = offset;
    offset += Word(field + kPartLengths[i]);
  }
  at[6] = offset;
  // The sum cannot wrap: six words add at most 393210 to 40. Bytes after the last part are
  // accepted here.
  return offset <= length;
}

// A free name for base: base with a number 1 to 9999 ("_%d" when base ends
// in a digit), the base cut so the whole fits kFieldNameMax; empty when
// every one is taken.
std::string FreeName(NOTEHANDLE note, const std::string& base) {
  // The underscore keeps the number apart from a digit that ends the base: "Line3" tries "Line3_1"
  // first, "Total" tries "Total1".
  const bool digit = !base.empty() && std::isdigit(static_cast<unsigned char>(base.back()));
  for (int n = 1; n <= kMaxSuffix; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, digit ? "_%d" : "%d", n);
    // The cut is worked out anew for each number because the suffix grows: a 63-character base
    // keeps 62 characters before "9" and 61 before "10".
    const std::size_t keep = std::min(base.size(), kFieldNameMax - std::strlen(suffix));
    std::string candidate = base.substr(0, keep) + suffix;
    if (!NSFItemIsPresent(note, candidate.data(), static_cast<WORD>(candidate.size()))) return candidate;
  }
  return {};
}

// Keeps the first failing status of the note calls.
void NoteFailure(STATUS* first, STATUS status) {
  if (*first == NOERROR && status != NOERROR) *first = status;
}

// The script binding the field's Entering and Exiting code.
std::string FieldScript(const char* entering, const char* exiting) {
  std::string s =
      "'++LotusScript Development Environment:2:5:(Options):0:66\n"
      "\n"
      "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
      "Declare Sub Entering(Source As Field)\n"
      "\n"
      "'++LotusScript Development Environment:2:5:(Declarations):0:2\n"
      "\n"
      "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
      "Private Sub BindEvents(Byval Objectname_ As String)\n"
      "  Static Source As FIELD\n"
      "  Set Source = Bind(Objectname_)\n";
  // A null pointer means that the event has no code. An empty string counts as given: it is bound
  // here and gets a Sub with an empty body below.
  if (entering != nullptr) s += "  On Event Entering From Source Call Entering\n";
  if (exiting != nullptr) s += "  On Event Exiting From Source Call Exiting\n";
  s += "End Sub";
  const struct {
    const char* code;
    const char* name;
  } subs[] = {{entering, "Entering"}, {exiting, "Exiting"}};
  for (const auto& sub : subs) {
    if (sub.code == nullptr) continue;
    const std::string code = sub.code;
    s += "\n\n'++LotusScript Development Environment:2:2:";
    s += sub.name;
    s += ":1:12\n";
    // Code that brings its own Sub line is taken whole, bare statements are wrapped: "Print 1" for
    // Entering becomes the Sub line, the statement and "End Sub".
    if (ContainsNoCase(code, (std::string("Sub ") + sub.name).c_str())) {
      s += code;
    } else {
      s += std::string("Sub ") + sub.name + "(Source As Field)\n" + code + "\nEnd Sub";
    }
  }
  return s;
}

// Replaces the items "$name_O" and "$$name" by the script: the old ones
// go only once the new one is in.
STATUS WriteScriptItem(NOTEHANDLE note, const std::string& name, const std::string& script) {
  const std::string compiled = "$" + name + "_O";
  const std::string source = "$$" + name;
  // Tested before the note is touched, so a script that is too long leaves the old items as they
  // were.
  if (script.size() > kMaxScriptItem) {
    AddInLogMessageText("Field %s: its LotusScript events are too long for the script item; it was not written",
                        nnstatus::kGeneralFailure, name.c_str());
    return nnstatus::kGeneralFailure;
  }
  // The old items must be gathered before the append: the new item shares the name of the source
  // item, and a later search would find and delete it too. The inner loop is there because a note
  // can hold several items of one name.
  std::vector<BLOCKID> old;
  for (const std::string* n : {&compiled, &source}) {
    BLOCKID item{};
    STATUS s = NSFItemInfo(note, n->data(), static_cast<WORD>(n->size()), &item, nullptr, nullptr, nullptr);
    while (s == NOERROR) {
      old.push_back(item);
      s = NSFItemInfoNext(note, item, n->data(), static_cast<WORD>(n->size()), &item, nullptr, nullptr, nullptr);
    }
  }
  const STATUS s = NSFItemAppend(note, kScriptItemFlags, source.data(), static_cast<WORD>(source.size()), TYPE_TEXT,
                                 script.data(), static_cast<DWORD>(script.size()));
  if (s != NOERROR) return s;
  STATUS first = NOERROR;
  // A failed delete does not stop the others. Its status is returned although the new script is
  // already in the note.
  for (const BLOCKID& item : old) NoteFailure(&first, NSFItemDeleteByBLOCKID(note, item));
  return first;
}

// The JavaScript event of one event string; 257 for an unknown name or a
// script too long for its blob.
STATUS WriteJavaScriptEvent(const char* event, RecordWriterState* writer) {
  const char* text = event + std::strlen(kJavaScript);
  // Codes start at 1, the table at 0. For "Javascript:onclick:go()" code 1 matches, one character
  // after the name is skipped and "go()" is left as the script.
  for (WORD code = 1; code <= kJavaScriptCodeMax; ++code) {
    const char* name = kJavaScriptEvents[code - 1];
    if (!StartsNoCase(text, name)) continue;
    const char* script = text + std::strlen(name);
    if (*script != '\0') ++script;  // the separator
    // The closing NUL is part of the blob's data, so "go()" counts 5.
    const std::size_t count = std::strlen(script) + 1;
    // The blob's 18 fixed bytes, the script and one possible pad byte have to fit a single record.
    if (18 + count + 1 > kMaxWriterRecord) {
      AddInLogMessageText("Field event %s: its script is too long for a record; it was left out",
                          nnstatus::kGeneralFailure, name);
      return nnstatus::kGeneralFailure;
    }
    return WriteScriptEvent(cdsig::kEvent, cdsig::kBlobPart, code, kFieldBlobKind,
                            reinterpret_cast<const BYTE*>(script), static_cast<WORD>(count), writer);
  }
  return nnstatus::kGeneralFailure;
}

}  // namespace

// Every early return comes before the first append to the note. From there on the function runs to
// its end, whatever fails.
STATUS ComposeFormField(const char* name, const char* fontSpec, int wrap, const char* mode,
                        const ComposeInputs& in, RecordWriterState* writer) {
  const FieldTemplate* t = in.Field;
  if (t == nullptr || t->Field == nullptr || in.Item == nullptr) {
    AddInLogMessageText("Field: no field template to compose from", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  DWORD at[7];
  if (!PartOffsets(t->Field, t->FieldLength, at)) {
    AddInLogMessageText("Field: the template's field record is damaged (its parts pass its %lu bytes)",
                        nnstatus::kGeneralFailure, static_cast<unsigned long>(t->FieldLength));
    return nnstatus::kGeneralFailure;
  }
  const BYTE* field = t->Field;
  const std::string stored(reinterpret_cast<const char*>(field + at[kNamePart]), at[kNamePart + 1] - at[kNamePart]);
  std::string fieldName = name != nullptr && *name != '\0' ? std::string(name) : stored;
  // A stored name may hold a NUL inside its counted length, and the name ends there. Without a
  // NUL, find gives npos and min picks the full size.
  fieldName = fieldName.substr(0, std::min<std::size_t>(fieldName.size(), fieldName.find('\0')));
  if (fieldName.size() > kFieldNameMax) fieldName.resize(kFieldNameMax);
  if (fieldName.empty()) {
    AddInLogMessageText("Field: the field has no name", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }

  const NOTEHANDLE note = in.Item->NoteHandle;
  STATUS noteFailure = NOERROR;
  const bool modify = mode != nullptr && std::strcmp(mode, "Modify") == 0;
  // With "Modify" an existing item of this name is no conflict, and neither $Fields nor the empty
  // item is added to.
  if (!modify) {
    if (NSFItemIsPresent(note, fieldName.data(), static_cast<WORD>(fieldName.size()))) {
      std::string free = FreeName(note, fieldName);
      if (free.empty()) {
        AddInLogMessageText("Field %s: every numbered name up to 9999 is taken; the field was not added",
                            nnstatus::kGeneralFailure, fieldName.c_str());
        return nnstatus::kGeneralFailure;
      }
      fieldName = free;
    }
    // Taken after the renaming, so that both calls below use the final name.
    const WORD n = static_cast<WORD>(fieldName.size());
    // FALSE keeps a name that is already listed from being entered twice.
    NoteFailure(&noteFailure, NSFItemAppendTextList(note, "$Fields", fieldName.data(), n, FALSE));
    NoteFailure(&noteFailure, NSFItemAppend(note, kFieldItemFlags, fieldName.data(), n, 0, nullptr, 0));
  }

  // The field record with the final name in its name part.
  std::vector<BYTE> record(field, field + at[kNamePart]);
  record.insert(record.end(), fieldName.begin(), fieldName.end());
  // Copying stops at at[6], so bytes behind the template's last part, such as a pad byte, are not
  // carried over.
  record.insert(record.end(), field + at[kNamePart + 1], field + at[6]);
  // Both lengths must follow the new name: a 60-byte template record with a 5-byte name, renamed
  // to "Total1", gives 61 here and 6 below. WritePadded then raises the 61 to 62.
  Put16(record.data() + 2, static_cast<WORD>(record.size()));
  Put16(record.data() + kNameLengthAt, static_cast<WORD>(fieldName.size()));
  if (fontSpec != nullptr) {
    BYTE header[8];
    // The change starts from the item's current font, not the template's. An empty fontSpec, or
    // one that does not parse, therefore still replaces the template's font by the current one.
    CurrentTextHeader(in.Item, header);
    FONTID font;
    std::memcpy(&font, header + 4, 4);
    FontChangeSpec specs[2];
    FontChangeFlags given[2];
    const FaceNameList faces = FacesOf(in.Item);
    if (*fontSpec != '\0' && ParseFontSpec(fontSpec, nullptr, &faces, specs, given) == NOERROR) {
      DWORD colour = 0;
      WORD colourFlags = 0;
      // The call also hands back a colour, but only the font id goes into the field record.
      ApplyFontChange(&font, &colour, &colourFlags, specs[0], given[0]);
    }
    Put32(record.data() + kFontAt, font);
  }

  const bool control = Present(t->Control, t->ControlLength, cdsig::kEmbeddedControl);
  // Held in one variable because BEGIN and END must name the same signature.
  const WORD enclosed = t->Control != nullptr && t->ControlLength > 0 ? cdsig::kEmbeddedControl : cdsig::kField;
  if (wrap) WriteBeginRecord(enclosed, 0, writer);
  if (control) WritePadded(t->Control, t->ControlLength, cdsig::kEmbeddedControl, false, writer);
  if (Present(t->Ext2, t->Ext2Length, cdsig::kExt2Field)) WritePadded(t->Ext2, t->Ext2Length, cdsig::kExt2Field, false, writer);
  if (Present(t->Ext, t->ExtLength, cdsig::kExtField)) WritePadded(t->Ext, t->ExtLength, cdsig::kExtField, false, writer);
  // Kept apart from latest, which the later steps overwrite, because this status comes first in
  // the result.
  const STATUS fieldStatus = WritePadded(record.data(), static_cast<DWORD>(record.size()), cdsig::kField, true, writer);
  STATUS latest = fieldStatus;

  const WORD events = std::min(in.EventCount, kComposeEventSlots);
  const char* entering = nullptr;
  const char* exiting = nullptr;
  for (WORD i = 0; in.Events != nullptr && i < events; ++i) {
    const char* e = in.Events[i];
    if (e == nullptr) continue;
    // Of several strings for the same event the last one wins. The pointers lead into the caller's
    // strings, no copy is made.
    if (StartsNoCase(e, kEntering)) entering = e + std::strlen(kEntering);
    if (StartsNoCase(e, kExiting)) exiting = e + std::strlen(kExiting);
  }
  if (entering != nullptr || exiting != nullptr) {
    // Both handlers share one script item, so it is written once, after the whole event list has
    // been read.
    latest = WriteScriptItem(note, fieldName, FieldScript(entering, exiting));
    NoteFailure(&noteFailure, latest);
  }
  for (WORD i = 0; in.Events != nullptr && i < events; ++i) {
    const char* e = in.Events[i];
    if (e != nullptr && StartsNoCase(e, kJavaScript)) latest = WriteJavaScriptEvent(e, writer);
  }
  // latest is the status of the last step taken: the field record, the script item or the last
  // JavaScript event. The identity record depends on that step alone.
  if (latest == NOERROR && Present(t->Identity, t->IdentityLength, cdsig::kIdName)) {
    WritePadded(t->Identity, t->IdentityLength, cdsig::kIdName, true, writer);
  }
  if (wrap) {
    WriteEndRecord(enclosed, 0, writer);
    BYTE header[8];
    CurrentTextHeader(in.Item, header);
    WriteTextRecord("", 0, header, writer);
  }
  // A note failure is reported only when the field record itself was written.
  return fieldStatus != NOERROR ? fieldStatus : noteFailure;
}
