// Two walks over one input:
//  - the record walk that gathers the image resources an item names for an
//    ePub book (EvaluateComputedText): the bytes as one stored Body item,
//    its resource records' lengths, hints and formula names as they come;
//  - the XSP walk of the design-dependency scan (ScanDependencies): the
//    bytes as an XPage's source, scanned against a database holding one
//    element of each kind it looks up; listing mode, or (first byte odd)
//    copy mode into a second database, with Overwrite=Yes when the first
//    byte's second bit is set.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "collection/computed_text.h"
#include "htmlimport/design_dependencies.h"
#include "session/epub_resources.h"

#include "nnotes/nnotes.h"

#include <memory>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", data, size)) {
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(nnfuzz::Session()));
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      EpubResourceEntry* head = nullptr;
      EvaluateComputedText(item.get(), &head, 0);
      EvaluateComputedText(item.get(), &head, 1);
      while (head != nullptr) {
        EpubResourceEntry* next = head->Next;
        delete head;
        head = next;
      }
    }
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
  return 0;
}
