// The attachment list of a note: names passed over, empty attachments
// detached, base names with and without the variant.
#include "engine/session/note_store_fixture.h"

#include "mime/attachment_list.h"
#include "session/attachment_services.h"

#include "nnotes/nnotes.h"
#include "nnotes/status.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

// The test attaches files whose names and sizes meet the different listing rules, then compares
// the list from ListAttachments with the expected rows. Listing also changes the note, since it
// detaches certain empty attachments, so the note is checked afterwards and listed a second time.
// Each returned list is released with FreeAttachmentList.
class AttachmentListTest : public NoteStoreTest {
 protected:
  void Attach(NOTEHANDLE note, const std::string& name, const std::string& bytes) {
    // Names are stored in LMBCS, so the UTF-8 literals are converted first; "Grüße.txt" checks the
    // way there and back.
    const std::string stored = nn::Utf8ToLmbcs(name);
    ASSERT_EQ(AttachBuffer(Db(), note, stored.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())), NOERROR);
  }
};

constexpr WORD kUtf8 = 171;

TEST_F(AttachmentListTest, SkipsDetachesAndKeeps) {
  NOTEHANDLE note = NewNote();
  Attach(note, "mime.htm", "<html>");         // skipped
  Attach(note, "mime.ht", "<html>");          // kept
  Attach(note, "logo.icon.gif", "GIF89a");    // skipped
  Attach(note, "x.1", "");                    // empty, ends in a digit: detached
  Attach(note, "x.txt", "");                  // empty, ends in a letter: kept
  Attach(note, "report.001.pdf", "%PDF");
  Attach(note, "r.ab.pdf", "%PDF");
  Attach(note, "Grüße.txt", "text");

  AttachmentListEntry* head = nullptr;
  ASSERT_EQ(ListAttachments(Session(), note, kUtf8, &head, 1), NOERROR);
  struct Row {
    std::string stored, base;
  };
  std::vector<Row> rows;
  for (AttachmentListEntry* e = head; e != nullptr; e = e->Next) {
    // The names are copied into strings because the entries are freed before the comparison.
    rows.push_back({e->ConvertedStoredName, e->ConvertedBaseName});
    EXPECT_EQ(e->Matched, 0u);
  }
  FreeAttachmentList(head);
  // A middle part made of digits is left out of the base name, as in report.001.pdf, but "ab" in
  // r.ab.pdf stays.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"mime.ht", "mime.ht"}, {"x.txt", "x.txt"},       {"report.001.pdf", "report.pdf"},
      {"r.ab.pdf", "r.ab.pdf"}, {"Grüße.txt", "Grüße.txt"}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].stored, expected[i].first);
    EXPECT_EQ(rows[i].base, expected[i].second);
  }
  // The length counts the terminator: 3 + 1 for "x.1" and 5 + 1 for "x.txt".
  EXPECT_EQ(AttachmentExists(note, const_cast<char*>("x.1"), 4, 0, 0), 0) << "the empty x.1 is detached";
  EXPECT_EQ(AttachmentExists(note, const_cast<char*>("x.txt"), 6, 0, 0), 1);

  // Without the variant the base names stay empty.
  ASSERT_EQ(ListAttachments(Session(), note, kUtf8, &head, 0), NOERROR);
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->BaseName, "");
  EXPECT_STREQ(head->ConvertedBaseName, "");
  FreeAttachmentList(head);

  // Without a place for the list head the call is refused.
  EXPECT_EQ(ListAttachments(Session(), note, kUtf8, nullptr, 0), nnstatus::kGeneralFailure);
}

} // namespace
} // namespace nntest
