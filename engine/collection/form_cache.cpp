// NurvoCollection::RenderFormHandle: the form note through which the
// exports render a document of the current slot, with its paper colour,
// cached per slot by form name (case-blind) until the databases close.
//
// Which form: without a RenderWithForm= pattern, the document's form name
// followed by the suffix; a pattern with "*" has each "*" replaced by the
// form name; any other pattern is the form itself, by UNID when it is 32
// hex digits, else by name.
#include "NurvoCollection.h"

#include "session/database_helpers.h"
#include "session/paper_color.h"
#include "session/run_failures.h"

#include "nnotes/nnotes.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr char kWhite[] = "#ffffff";

bool IsUnidText(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Opens the node's note by its ID (a failure clears the ID) and reads its
// paper colour. A form memory kept from opening is counted: its documents
// would render through the platform's default form instead.
void OpenCachedForm(DBHANDLE db, CollectionFormCache* node) {
  if (node->FormNoteId == 0) return;
  if (CountNoMemory(NSFNoteOpen(db, node->FormNoteId, 0, &node->FormNote)) != NOERROR) {
    node->FormNote = NULLHANDLE;
    node->FormNoteId = 0;
    return;
  }
  std::memcpy(node->Color, kWhite, sizeof kWhite);
  GetFormPaperColor(node->FormNote, node->Color);
}

NOTEHANDLE Answer(const CollectionFormCache* node, char* color) {
  if (color != nullptr) std::memcpy(color, node->Color, sizeof node->Color);
  return node->FormNote;
}

}  // namespace

NOTEHANDLE NurvoCollection::RenderFormHandle(const char* formName, const char* suffix, char* color) {
  const std::string name = formName != nullptr ? formName : "";
  if (color != nullptr) std::memcpy(color, kWhite, sizeof kWhite);
  if (CurrentSlot >= kSlotCount || SlotHandles[CurrentSlot] == NULLHANDLE) return NULLHANDLE;
  if (name.empty() && RenderWithForm.empty()) return NULLHANDLE;
  const DBHANDLE db = SlotHandles[CurrentSlot];

  CollectionFormCache** link = &FormCaches[CurrentSlot];
  for (; *link != nullptr; link = &(*link)->Next) {
    CollectionFormCache* node = *link;
    if (strcasecmp(node->FormName.c_str(), name.c_str()) != 0) continue;
    if (node->FormNote == NULLHANDLE) OpenCachedForm(db, node);
    return Answer(node, color);
  }
  auto* node = new CollectionFormCache{};
  node->FormName = name;
  std::memcpy(node->Color, kWhite, sizeof kWhite);
  *link = node;

  std::string form;
  if (RenderWithForm.empty()) {
    form = name + (suffix != nullptr ? suffix : "");
  } else if (RenderWithForm.find('*') != std::string::npos) {
    for (char c : RenderWithForm) {
      if (c == '*') {
        form += name;
      } else {
        form += c;
      }
    }
  } else {
    form = RenderWithForm;
    if (IsUnidText(form)) {
      UNID unid{};
      TextToUnid(form.c_str(), &unid);
      NOTEHANDLE note = NULLHANDLE;
      if (CountNoMemory(OpenNoteByUnid(db, &unid, &note, 0, 0, nullptr)) == NOERROR) {
        NSFNoteGetInfo(note, _NOTE_ID, &node->FormNoteId);
        node->FormNote = note;
        GetFormPaperColor(note, node->Color);
      }
      return Answer(node, color);
    }
  }
  if (FindFormNote(Session, db, form.c_str(), &node->FormNoteId) == 0) node->FormNoteId = 0;
  OpenCachedForm(db, node);
  return Answer(node, color);
}
