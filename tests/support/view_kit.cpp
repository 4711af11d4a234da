/*
 * Builds a view design note item by item, saves it and returns its ID; a failed create or save
 * fails the calling test without ending it.
 */
#include "support/view_kit.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

namespace nntest {

NOTEID MakeView(DBHANDLE db, const char* title, const std::vector<std::string>& columns, bool responses) {
  NOTEHANDLE note = NULLHANDLE;
  EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
  WORD viewClass = NOTE_CLASS_VIEW;
  NSFNoteSetInfo(note, _NOTE_CLASS, &viewClass);
  NSFItemSetText(note, "$TITLE", title, MAXWORD);
  NSFItemSetText(note, "$Flags", "", MAXWORD);
  if (responses) NSFItemSetText(note, "$NNViewOptions", "R", MAXWORD);
  // TRUE lets equal entries stand, so two identical columns stay two.
  for (const std::string& c : columns) NSFItemAppendTextList(note, "$NNViewColumns", c.c_str(), MAXWORD, TRUE);
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  return id;
}

} // namespace nntest
