/*
 * Builds both ends of an image resource reference: records that name the resource, and a saved
 * note with that name in $TITLE and the picture's records in $ImageData.
 */
#include "support/image_resource_kit.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"

#include <gtest/gtest.h>

namespace nntest {

CdBuilder& ResourcePicture(CdBuilder& b, const std::string& name, DWORD flags) {
  b.Add(0x0099, {});
  // DataLength counts the name alone, not the eight zero bytes before it.
  return b.Add(0xFFF6, {{"Flags", flags}, {"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}},
               std::string(8, '\0') + name);
}

// A failed ASSERT_EQ returns from this function only; the calling test goes on.
void MakeImageResource(DBHANDLE db, const char* name, const std::string& bytes) {
  CdBuilder b;
  b.Graphic(0, 0).Image(bytes[0] == 'G' ? 1 : 3, 1, 1, bytes);
  const std::string records = b.Stream();
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  WORD cls = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
  NSFItemSetText(note, "$TITLE", name, MAXWORD);
  NSFItemSetText(note, "$Flags", "34CiQP", MAXWORD);
  ASSERT_EQ(NSFItemAppend(note, 0, "$ImageData", MAXWORD, TYPE_COMPOSITE, records.data(),
                          static_cast<DWORD>(records.size())),
            NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
}

} // namespace nntest
