// Two walks over one input:
//  - the record walk that gathers the image resources an item names for an
//    ePub book (EvaluateComputedText): the bytes as one stored Body item,
//    its resource records' lengths, hints and formula names as they come;
//    walked for slots 0 and 1 without and with a name index, which must
//    give the same list, each name in it once per slot;
//  - the XSP walk of the design-dependency scan (ScanDependencies): the
//    bytes as an XPage's source, scanned against a database holding one
//    element of each kind it looks up; listing mode, or (first byte odd)
//    copy mode into a second database, with Overwrite=Yes when the first
//    byte's second bit is set. A copy never leaves the target database
//    holding one design element twice.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "collection/computed_text.h"
#include "htmlimport/design_dependencies.h"
#include "session/epub_resources.h"

#include "nnotes/nnotes.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Databases {
  DBHANDLE source = NULLHANDLE;
  DBHANDLE target = NULLHANDLE;
  DBREPLICAINFO sourceReplica{};
  DBREPLICAINFO targetReplica{};
  DBID targetId{};
};

void Design(DBHANDLE db, WORD noteClass, const char* title, const char* flags) {
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteCreate(db, &note) != NOERROR) return;
  NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
  NSFItemSetText(note, "$TITLE", title, MAXWORD);
  NSFItemSetText(note, "$Flags", flags, MAXWORD);
  NSFNoteUpdate(note, 0);
  NSFNoteClose(note);
}

const Databases& TheDatabases() {
  static Databases d = [] {
    Databases made;
    const std::string source = nnfuzz::ScratchDir() + "/designsrc.nsf";
    const std::string target = nnfuzz::ScratchDir() + "/designdst.nsf";
    NSFDbCreate(source.c_str(), DBCLASS_NOTEFILE, TRUE);
    NSFDbCreate(target.c_str(), DBCLASS_NOTEFILE, TRUE);
    NSFDbOpen(source.c_str(), &made.source);
    NSFDbOpen(target.c_str(), &made.target);
    Design(made.source, NOTE_CLASS_FORM, "footer.xsp", "g;");
    Design(made.source, NOTE_CLASS_FORM, "Home.xsp|Home", "gK");
    Design(made.source, NOTE_CLASS_FILTER, "common", "h");
    Design(made.source, NOTE_CLASS_FILTER, "server", ".");
    Design(made.source, NOTE_CLASS_FORM, "strings.properties", "g");
    Design(made.source, NOTE_CLASS_FORM, "Invoice", "");
    Design(made.source, NOTE_CLASS_VIEW, "Orders", "");
    Design(made.source, NOTE_CLASS_FORM, "logo.gif", "i");
    Design(made.target, NOTE_CLASS_FORM, "footer.xsp", "g;");
    NSFDbReplicaInfoGet(made.source, &made.sourceReplica);
    NSFDbReplicaInfoGet(made.target, &made.targetReplica);
    NSFDbIDGet(made.target, &made.targetId);
    return made;
  }();
  return d;
}

// The resource list in order: slot and name of each node.
std::vector<std::pair<WORD, std::string>> Entries(const EpubResourceEntry* head) {
  std::vector<std::pair<WORD, std::string>> out;
  for (const EpubResourceEntry* e = head; e != nullptr; e = e->Next) out.emplace_back(e->Slot, e->Name);
  return out;
}

// What the walk promises of the list: every name non-empty and held once
// per slot, whatever its case.
bool NamedOnce(const std::vector<std::pair<WORD, std::string>>& entries) {
  std::set<std::pair<WORD, std::string>> seen;
  for (const auto& [slot, name] : entries) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key.empty() || !seen.emplace(slot, key).second) return false;
  }
  return true;
}

void FreeEntries(EpubResourceEntry* head) {
  while (head != nullptr) {
    EpubResourceEntry* next = head->Next;
    delete head;
    head = next;
  }
}

// The resource walk of both slots, once looking names up in the list and
// once in an index: the same list either way, each name once.
void WalkResources(NurvoRTItem* item) {
  EpubResourceEntry* plain = nullptr;
  EvaluateComputedText(item, &plain, 0);
  EvaluateComputedText(item, &plain, 1);
  EpubResourceEntry* indexed = nullptr;
  EpubResourceIndex index;
  EvaluateComputedText(item, &indexed, 0, &index);
  EvaluateComputedText(item, &indexed, 1, &index);
  const auto entries = Entries(plain);
  const bool holds = NamedOnce(entries) && entries == Entries(indexed);
  FreeEntries(plain);
  FreeEntries(indexed);
  if (!holds) std::abort();
}

STATUS NoteOfSearch(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
  static_cast<std::vector<NOTEID>*>(context)->push_back(match->ID.NoteID);
  return NOERROR;
}

// Whether the database holds no design element twice (one class, one
// title): a copy replaces what the target holds or leaves it, never adds a
// second one.
bool DesignOnce(DBHANDLE db) {
  std::vector<NOTEID> ids;
  const WORD classes = NOTE_CLASS_FORM | NOTE_CLASS_VIEW | NOTE_CLASS_FILTER;
  const STATUS searched = NSFSearch(db, NULLHANDLE, nullptr, 0, classes, nullptr, NoteOfSearch, &ids, nullptr);
  if (searched != NOERROR) {
    std::fprintf(stderr, "the target database's design cannot be searched (status %u)\n", searched);
    return false;
  }
  std::set<std::pair<WORD, std::string>> seen;
  for (NOTEID id : ids) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
    WORD noteClass = 0;
    NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
    char title[256] = "";
    NSFItemGetText(note, "$TITLE", title, sizeof title);
    NSFNoteClose(note);
    if (!seen.emplace(noteClass, title).second) return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", data, size)) {
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(nnfuzz::Session()));
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) WalkResources(item.get());
  }
  NSFNoteClose(note);

  // The source as given, not zero-terminated: the scan takes its length.
  if (size == 0) return 0;
  const Databases& d = TheDatabases();
  const bool copy = (data[0] & 1) != 0;
  const char* options = (data[0] & 2) != 0 ? "Overwrite=Yes Exclude=strings.properties" : "";
  const std::string xsp(reinterpret_cast<const char*>(data), size);
  ScanDependencies(nnfuzz::Session(), d.source, copy ? d.target : NULLHANDLE, &d.targetId, &d.sourceReplica.ID,
                   &d.targetReplica.ID, xsp.data(), static_cast<DWORD>(xsp.size()), options);
  if (copy && !DesignOnce(d.target)) std::abort();
  return 0;
}
