// The default form of a database and the removal of a stored form.
#include "session/stored_form.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "session/option_string.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Numbered lists and items of subforms: _StoredSubform1 .. 24.
constexpr int kMaxStoredSubforms = 24;
// Longest field name read from a $Fields list.
constexpr WORD kFieldNameSize = 256;

// Items a sender must not be able to remove through the $Fields lists of
// its own message: what routing, journaling and this product read back.
constexpr const char* kProtectedFields[] = {
    "RoutingState", "$JournalResponsibility", "MS-Journal-Report", "IntendedRecipient",
    "Recipients",   "Form",                   "$MessageID",        "DeliveredDate",
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && nn::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsKept(std::string_view name) {
  for (const char* kept : KeptFormFields) {
    if (nn::EqualsNoCase(name, kept)) return true;
  }
  for (const char* kept : kProtectedFields) {
    if (nn::EqualsNoCase(name, kept)) return true;
  }
  return StartsWithNoCase(name, "$ZELK") || StartsWithNoCase(name, "$FILE");
}

STATUS Delete(NOTEHANDLE note, const std::string& name) {
  return NSFItemDelete(note, name.c_str(), static_cast<WORD>(name.size()));
}

// Removes the fields one $Fields list names. In a subform list a missing
// "_O" companion ends the list.
void RemoveListedFields(NOTEHANDLE note, const std::string& list, bool keep, bool subform) {
  WORD entries = NSFItemGetTextListEntries(note, list.c_str());
  char name[kFieldNameSize];
  for (WORD i = 0; i < entries; ++i) {
    WORD length = NSFItemGetTextListEntry(note, list.c_str(), i, name, sizeof name);
    // An empty entry names nothing; one that filled the buffer may have
    // been cut and so could name another item.
    if (length == 0 || length >= sizeof name - 1) continue;
    std::string_view field(name, length);
    if (keep && IsKept(field)) continue;
    Delete(note, std::string(field));
    STATUS companion = Delete(note, "$" + std::string(field) + "_O");
    if (subform && companion != NOERROR) break;
  }
}

// Deletes base + "_StoredSubform" + 1, 2, ... until a deletion fails.
STATUS DeleteNumbered(NOTEHANDLE note, const std::string& base, STATUS last) {
  for (int n = 1; n <= kMaxStoredSubforms; ++n) {
    last = Delete(note, base + "_StoredSubform" + std::to_string(n));
    if (last != NOERROR) break;
  }
  return last;
}

void RemoveFormFields(NOTEHANDLE note, bool keep) {
  RemoveListedFields(note, "$Fields", keep, false);
  RemoveListedFields(note, "$Fields_StoredForm", keep, false);
  for (int n = 1; n <= kMaxStoredSubforms; ++n) {
    std::string list = "$Fields_StoredSubform" + std::to_string(n);
    if (NSFItemGetTextListEntries(note, list.c_str()) == 0) break;
    RemoveListedFields(note, list, keep, true);
  }
}

STATUS RemoveDesignItems(NOTEHANDLE note) {
  STATUS last = Delete(note, "$Body");
  last = DeleteNumbered(note, "$Body", last);
  for (const char* name : {"$Body_StoredForm", "$StoredFormCRC", "$Info"}) {
    last = Delete(note, name);
  }
  for (const char* base : {"$Info", "$Comment", "$DesignerVersion", "$HTMLCode", "$$ScriptName"}) {
    last = Delete(note, std::string(base) + "_StoredForm");
    last = DeleteNumbered(note, base, last);
  }
  for (const char* name : {"$Flags", "$TITLE", "$Fields", "$$FormScript", "$Script", "$$Script_O",
                           "$$FormAction", "$ACTIONS", "$V5ACTIONS", "$$ScriptName"}) {
    last = Delete(note, name);
  }
  return last;
}

}  // namespace

STATUS GetDefaultFormName(DBHANDLE db, char* buffer) {
  if (db == NULLHANDLE || buffer == nullptr) return nnstatus::kGeneralFailure;
  buffer[0] = '\0';
  NOTEID formId = 0;
  STATUS status = NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE + NOTE_CLASS_FORM, &formId);
  if (status != NOERROR) return status;
  NOTEHANDLE form = NULLHANDLE;
  status = NSFNoteOpen(db, formId, 0, &form);
  if (status != NOERROR) return status;
  NSFItemConvertToText(form, "$TITLE", buffer, kFormNameSize, ',');
  if (char* comma = std::strchr(buffer, ',')) *comma = '\0';
  NSFNoteClose(form);
  return NOERROR;
}

STATUS RemoveStoredFormFields(LSXLsiSession* /*session*/, NOTEHANDLE note, const char* options,
                              int keep) {
  std::vector<char> value(kOptionValueSize);
  if (GetOptionValue(options, "RemoveFields=", value.data()) != 0 &&
      nn::EqualsNoCase(value.data(), "Yes")) {
    RemoveFormFields(note, keep != 0);
  }
  STATUS last = RemoveDesignItems(note);
  if (!NSFItemIsPresent(note, "Form", MAXWORD) &&
      GetOptionValue(options, "Form=", value.data()) != 0) {
    return NSFItemSetText(note, "Form", value.data(),
                          static_cast<WORD>(std::strlen(value.data())));
  }
  return last;
}
