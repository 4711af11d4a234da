#include "collection/collection_render.h"
#include "collection/epub_package.h"

#include "session/messages.h"
#include "session/option_string.h"
#include "session/run_failures.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr WORD kFormNameRoom = 133;  // 132 characters
constexpr std::size_t kLineMax = 1024;

// NSFItemScan routine: the names of a note's MIME items, each once, into
// context (a vector of names).
STATUS CollectMimeName(WORD, WORD, char* name, WORD nameLength, void* value, DWORD valueLength, void* context) {
  if (valueLength < sizeof(WORD)) return NOERROR;
  const BYTE* bytes = static_cast<const BYTE*>(value);
  if (static_cast<WORD>(bytes[0] | bytes[1] << 8) != TYPE_MIME_PART) return NOERROR;
  auto* names = static_cast<std::vector<std::string>*>(context);
  std::string text(name, strnlen(name, nameLength));
  for (const std::string& known : *names) {
    if (strcasecmp(known.c_str(), text.c_str()) == 0) return NOERROR;
  }
  names->push_back(std::move(text));
  return NOERROR;
}

}  // namespace

MimeShownAsText::MimeShownAsText(LSXLsiSession* session, bool shown)
    : globals_(session != nullptr ? session->Globals : nullptr),
      before_(globals_ != nullptr ? globals_->MimeShownAsText : 0) {
  if (globals_ != nullptr) globals_->MimeShownAsText = shown ? 1 : 0;
}

MimeShownAsText::~MimeShownAsText() {
  if (globals_ != nullptr) globals_->MimeShownAsText = before_;
}

CollectionFormMode ReadCollectionFormMode(NurvoCollection* collection, const char* options) {
  CollectionFormMode mode;
  char value[kOptionValueSize];
  if (GetOptionValue(options, "RenderWithForm=", value) == 0) return mode;
  if (strcasecmp(value, "No") == 0) {
    mode.WithForm = false;
  } else if (strcasecmp(value, "Exact") == 0) {
    mode.Exact = true;
  } else if (strcasecmp(value, "Yes") != 0 && value[0] != '\0') {
    collection->RenderWithForm = value;
  }
  return mode;
}

WORD ReadContentsLevel(const std::string& options, DWORD entryCount) {
  bool present = false;
  const std::string toc = OptionValueText(options.c_str(), "IncludeTOC=", &present);
  WORD level = 1;
  if (present) {
    if (strcasecmp(toc.c_str(), "No") == 0) return 0;
    char* end = nullptr;
    const long n = std::strtol(toc.c_str(), &end, 10);
    if (end != toc.c_str() && *end == '\0' && n > 0) level = static_cast<WORD>(n > 0xFFFF ? 0xFFFF : n);
  }
  return entryCount < level ? 0 : level;
}

CollectionDocument::~CollectionDocument() {
  temporary_.Discard();
  converted_.Discard();
  if (note_ != NULLHANDLE) NSFNoteClose(note_);
}

bool CollectionDocument::Open(const nurvo_collection* entry) {
  entry_ = entry;
  NurvoCollection* c = collection_;
  if (c->GetAvailableDatabase(&entry->ReplicaId, 1) == 0 || c->SlotHandles[c->CurrentSlot] == NULLHANDLE) {
    return false;
  }
  UNID unid = entry->NoteUnid;
  // A document that did not open for want of memory is no document left
  // out: the export cannot be made whole.
  return CountNoMemory(NSFNoteOpenByUNID(c->SlotHandles[c->CurrentSlot], &unid, 0, &note_)) == NOERROR;
}

ORIGINATORID CollectionDocument::Originator() const {
  ORIGINATORID oid{};
  if (note_ != NULLHANDLE) NSFNoteGetInfo(note_, _NOTE_OID, &oid);
  return oid;
}

NOTEHANDLE CollectionDocument::ConvertMimeFields() {
  std::vector<std::string> names;
  NSFItemScan(note_, CollectMimeName, &names);
  // A copy that could not be had for want of memory would show the stored
  // MIME parts in place of the message: the run must not pass for whole.
  if (names.empty() || CountNoMemory(converted_.CopyOf(note_)) != NOERROR) return note_;
  // The files a message carries become the copy's attachments, which the
  // writers find through the source note.
  for (const std::string& name : names) {
    NurvoRTItem converter(collection_->Session);
    converter.ConnectBackend(converted_.Handle(), name.c_str(), 0);
  }
  return converted_.Handle();
}

bool CollectionDocument::Bind(NurvoRTItem* item, const CollectionFormMode& mode, const char* suffix,
                              const char* storedItem, const char* epubItem, std::string* colour) {
  colour->clear();
  if (!mode.WithForm) {
    const char* name =
        epubItem != nullptr && NSFItemIsPresent(note_, epubItem, static_cast<WORD>(std::strlen(epubItem))) != FALSE
            ? epubItem
            : storedItem;
    return item->ConnectBackend(note_, name, 1) == NOERROR && item->IsConnected != 0;
  }
  NurvoCollection* c = collection_;
  if (temporary_.Create(c->SlotHandles[c->CurrentSlot]) != NOERROR) return false;
  const NOTEHANDLE temporary = temporary_.Handle();
  char form[kFormNameRoom] = {};
  NSFItemGetText(note_, "Form", form, sizeof form);
  NOTEHANDLE formNote = NULLHANDLE;
  // Without a form name or pattern the platform takes the document's own
  // form, never the one chosen for the document before.
  if (form[0] != '\0' || !c->RenderWithForm.empty()) {
    char found[8] = {};
    formNote = c->RenderFormHandle(form, mode.Exact ? "" : suffix, found);
    if (formNote != NULLHANDLE) *colour = found;
  }
  // The page's title is read from the note it renders: the document's.
  for (const char* name : {"Title", "Subject"}) {
    char text[kFormNameRoom] = {};
    if (NSFItemGetText(note_, name, text, sizeof text) > 0) NSFItemSetText(temporary, name, text, MAXWORD);
  }
  STATUS status = item->ConnectBackend(temporary, "Body", 1);
  if (status == NOERROR) status = item->RenderNoteBackend(ConvertMimeFields(), formNote, "");
  if (status == NOERROR && item->IsConnected != 0) return true;
  // As for Open: a document not rendered for want of memory fails the run.
  if (status == nnstatus::kNoMemory) NoteAllocationFailure();
  const CollectionTitleBlock* title = entry_ != nullptr ? entry_->Title() : nullptr;
  // The title field holds HTML text or the options' charset: the line
  // carries it as text.
  std::string line =
      title != nullptr && title->Title[0] != '\0'
          ? "RenderWithForm [" + TitleFieldText(c->TitleCharset, title->Title) + "]: "
          : std::string("RenderWithForm: ");
  char text[256] = {};
  OSLoadString(NULLHANDLE, status != NOERROR ? status : nnstatus::kGeneralFailure, text, sizeof text);
  line += text;
  if (line.size() > kLineMax) line.resize(kLineMax);
  ReportMessage(line.c_str());
  temporary_.Discard();
  return false;
}
