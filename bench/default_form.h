// The default form of a benchmark database: the exports that render
// through forms take it; its body is the field Body.
#pragma once

#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <string>

inline bool AddDefaultForm(DBHANDLE db) {
  nntest::CdBuilder body;
  body.PabDef(1).PabRef(1).Opaque(0xFF8A, nntest::TextFieldBody("Body", 0x0A000001));
  NOTEHANDLE form;
  if (NSFNoteCreate(db, &form) != NOERROR) return false;
  WORD formClass = NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT;
  NSFNoteSetInfo(form, _NOTE_CLASS, &formClass);
  NSFItemSetText(form, "$TITLE", "Memo", MAXWORD);
  const std::string value = body.ItemValue();
  NSFItemAppend(form, 0, "$Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, static_cast<DWORD>(value.size() - 2));
  const bool ok = NSFNoteUpdate(form, 0) == NOERROR;
  NSFNoteClose(form);
  return ok;
}
