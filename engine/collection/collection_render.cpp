#include "collection/collection_render.h"
#include "collection/epub_package.h"

#include "session/messages.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr WORD kFormNameRoom = 133;  // 132 characters
constexpr std::size_t kLineMax = 1024;

}  // namespace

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
  if (note_ != NULLHANDLE) NSFNoteClose(note_);
}

bool CollectionDocument::Open(const nurvo_collection* entry) {
  entry_ = entry;
  NurvoCollection* c = collection_;
  if (c->GetAvailableDatabase(&entry->ReplicaId, 1) == 0 || c->SlotHandles[c->CurrentSlot] == NULLHANDLE) {
    return false;
  }
  UNID unid = entry->NoteUnid;
  return NSFNoteOpenByUNID(c->SlotHandles[c->CurrentSlot], &unid, 0, &note_) == NOERROR;
}

ORIGINATORID CollectionDocument::Originator() const {
  ORIGINATORID oid{};
  if (note_ != NULLHANDLE) NSFNoteGetInfo(note_, _NOTE_OID, &oid);
  return oid;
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
  if (status == NOERROR) status = item->RenderNoteBackend(note_, formNote, "");
  if (status == NOERROR && item->IsConnected != 0) return true;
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
