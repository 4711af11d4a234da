// Notes the collection tests make: stored forms with a paper colour (and a
// body of records when given), and document links to a database's note.
#pragma once

#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace nntest {

// Stores and closes a new note; its UNID.
inline UNID StoreAndClose(NOTEHANDLE note) {
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NSFNoteClose(note);
  return UNID{oid.File, oid.Note};
}

// A stored form: $TITLE, no design flags, a "$Info" document record (0x86,
// 24 bytes) whose colour value sits at 14, and the body records as $Body
// when given; the database's default form when asked. Its UNID.
inline UNID MakeForm(DBHANDLE db, const char* title, BYTE red, BYTE green, BYTE blue,
                     const CdBuilder* body = nullptr, bool isDefault = false) {
  NOTEHANDLE note = NULLHANDLE;
  EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
  WORD formClass = NOTE_CLASS_FORM | (isDefault ? NOTE_CLASS_DEFAULT : 0);
  NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
  NSFItemSetText(note, "$TITLE", title, MAXWORD);
  std::vector<BYTE> info = {0x86, 24,  0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
                            0x01, 0x00, 0x01, 0x00, red,  green, blue, 0x00, 0x50, 0x00, 0x00, 0x00};
  EXPECT_EQ(NSFItemAppend(note, 0, "$Info", MAXWORD, TYPE_COMPOSITE, info.data(), static_cast<DWORD>(info.size())),
            NOERROR);
  if (body != nullptr) {
    const std::string v = body->ItemValue();
    EXPECT_EQ(NSFItemAppend(note, 0, "$Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
  }
  return StoreAndClose(note);
}

// A document link record (0xFF92, the link stored) to db's document.
inline void LinkTo(CdBuilder& b, DBHANDLE db, const UNID& unid) {
  DBREPLICAINFO info{};
  NSFDbReplicaInfoGet(db, &info);
  const DWORD link[10] = {info.ID.Innards[0], info.ID.Innards[1], 0, 0, 0, 0,
                          unid.File.Innards[0], unid.File.Innards[1], unid.Note.Innards[0], unid.Note.Innards[1]};
  b.Link(link);
}

// The src and href values of the HTML in an export's text, with the JSON
// escapes (\/ and \") and CSV's doubled quotation marks undone.
inline std::vector<std::string> HtmlReferences(std::string text) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\/", "/"}, {"\\\"", "\""}, {"\"\"", "\""}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  std::vector<std::string> references;
  const std::regex reference("(?:href|src)=\"([^\"]*)\"");
  for (std::sregex_iterator m(text.begin(), text.end(), reference), end; m != end; ++m) references.push_back((*m)[1]);
  return references;
}

// A reference that names a file relative to the page: no scheme, no
// server path (the link icons' /icons/), no fragment.
inline bool NamesRelativeFile(const std::string& reference) {
  return !reference.empty() && reference.find(':') == std::string::npos && reference[0] != '/' &&
         reference[0] != '#';
}

}  // namespace nntest
