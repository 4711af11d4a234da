// LookupLinkEntry over notes with $Links and $FormLinks items: numbers
// counted across several items, the tables searched, the messages of a
// failed lookup (and their suppression), and counts that pass their value.
#include "engine/session/note_store_fixture.h"

#include "session/link_entries.h"
#include "session/messages.h"

#include "nnotes/nnotes.h"

#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr WORD kNoteLinkList = 7;

NOTELINK Entry(DWORD n) {
  NOTELINK l{};
  l.File.Innards[0] = n;
  l.Note.Note.Innards[1] = 0x1000 + n;
  return l;
}

// An item of count entries numbered from first (count stored as given).
void AppendTable(NOTEHANDLE note, const char* name, DWORD first, WORD entries, WORD storedCount) {
  std::string value(2, '\0');
  std::memcpy(value.data(), &storedCount, 2);
  for (WORD i = 0; i < entries; ++i) {
    NOTELINK l = Entry(first + i);
    value.append(reinterpret_cast<const char*>(&l), sizeof l);
  }
  ASSERT_EQ(NSFItemAppend(note, 0, name, static_cast<WORD>(std::strlen(name)), kNoteLinkList, value.data(),
                          static_cast<DWORD>(value.size())),
            NOERROR);
}

class LinkEntryTest : public NoteStoreTest {
 protected:
  // Log lines and host messages so far, as one text; messages go to the
  // host's routine when one is installed, else to the log.
  // What came after a mark taken with Marks().
  std::pair<std::size_t, std::size_t> Marks() const { return {Log().size(), HostMessages().size()}; }
  std::string Since(std::pair<std::size_t, std::size_t> m) const {
    return Log().substr(m.first) + HostMessages().substr(m.second);
  }
};

TEST_F(LinkEntryTest, NumbersRunAcrossTheItemsOfATable) {
  NOTEHANDLE note = NewNote(false);
  AppendTable(note, "$Links", 0, 3, 3);
  AppendTable(note, "$Links", 3, 2, 2);
  AppendTable(note, "$FormLinks", 100, 1, 1);
  struct Row {
    WORD number;
    int links, formLinks;
    STATUS status;
    DWORD found;  // the entry's first word when found
    const char* message;
  } rows[] = {
      {0, 1, 0, NOERROR, 0, nullptr},
      {4, 1, 0, NOERROR, 4, nullptr},
      {5, 1, 0, 546, 0, "LARIM: Inaccessible $Links to reference"},
      {0, 0, 1, NOERROR, 100, nullptr},
      {5, 1, 1, 546, 0, "LARIM: Inaccessible $Links and $FormLinks to reference"},
      {1, 0, 1, 546, 0, "LARIM: Inaccessible $FormLinks to reference"},
      {0, 0, 0, 257, 0, "LARIM: Inaccessible $Links reference"},
  };
  for (const Row& r : rows) {
    const auto before = Marks();
    NOTELINK got{};
    EXPECT_EQ(LookupLinkEntry(note, &got, r.number, r.links, r.formLinks), r.status) << r.number;
    if (r.status == NOERROR) {
      EXPECT_EQ(got.File.Innards[0], r.found) << r.number;
    }
    const std::string logged = Since(before);
    if (r.message != nullptr) {
      EXPECT_NE(logged.find(r.message), std::string::npos) << r.number << "\n" << logged;
    } else {
      EXPECT_EQ(logged.find("LARIM"), std::string::npos) << r.number << "\n" << logged;
    }
  }
  NOTELINK got{};
  EXPECT_EQ(LookupLinkEntry(NULLHANDLE, &got, 0, 1, 0), 257);
  EXPECT_EQ(LookupLinkEntry(note, nullptr, 0, 1, 0), 257);
}

TEST_F(LinkEntryTest, FormLinksMissingOrBadCountsFail) {
  NOTEHANDLE plain = NewNote(false);
  NOTELINK got{};
  EXPECT_EQ(LookupLinkEntry(plain, &got, 0, 0, 1), 1028);
  NOTEHANDLE bad = NewNote(false);
  AppendTable(bad, "$Links", 0, 2, 5);
  const auto before = Marks();
  EXPECT_EQ(LookupLinkEntry(bad, &got, 3, 1, 0), 257);
  EXPECT_NE(Since(before).find("room for 2"), std::string::npos) << Since(before);
  // Suppressed messages are not shown.
  const WORD was = MessageSuppressionFlag;
  MessageSuppressionFlag = 1;
  const auto quiet = Marks();
  EXPECT_EQ(LookupLinkEntry(plain, &got, 0, 1, 0), 546);
  EXPECT_EQ(Since(quiet).find("LARIM: Inaccessible"), std::string::npos);
  MessageSuppressionFlag = was;
}

} // namespace
} // namespace nntest
