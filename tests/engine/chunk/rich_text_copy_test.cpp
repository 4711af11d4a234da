// CopyBackend: an item copied into another note, or another item of its
// own note, with its links made self-contained and its files along.
#include "removal_fixture.h"

#include "session/attachment_services.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Builds a source item, copies it with CopyBackend and judges the result by reading the target
// note back through a second item object. Source supplies the records: text, a file hotspot and a
// numbered link. The number points into the note's $Links items, which AppendLinks adds before the
// copy, just as a test attaches its files beforehand. Records then flattens the copied item to a
// signature string and File reads an attachment; both answer with a bracketed phrase on failure,
// so a missing result shows up in the comparison.
constexpr DWORD kPlain = 0x0A000001;

// Body of an FF91 record: the number as two bytes in host order, then four zero bytes, six in all.
std::string LinkNumber(WORD number) {
  std::string body(reinterpret_cast<const char*>(&number), 2);
  body.append(4, '\0');
  return body;
}

// A $Links item of count entries; entry i is filled with the byte mark + i.
void AppendLinks(NOTEHANDLE note, WORD count, BYTE mark) {
  // The value is the count word followed directly by the entries. With mark 0x20 the second entry
  // is filled with 0x21, so one byte is enough to tell which entry a link was resolved to.
  std::string value(reinterpret_cast<const char*>(&count), 2);
  for (WORD i = 0; i < count; ++i) value.append(sizeof(NOTELINK), static_cast<char>(mark + i));
  ASSERT_EQ(NSFItemAppend(note, 0, "$Links", 6, 7, value.data(), static_cast<DWORD>(value.size())), NOERROR);
}

class CopyBackendTest : public RewritingPassTest {
 protected:
  // Signatures of the records of item name in note, as "FF82 83 FF85",
  // each FF92 with the first byte of its link entry ("FF92:41").
  std::string Records(NOTEHANDLE note, const char* name) {
    // A separate object is bound here, so reading a copy leaves the binding of Item() alone.
    std::unique_ptr<NurvoRTItem> item(NewItem());
    if (item->ConnectBackend(note, name, 0) != NOERROR) return "(not bound)";
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, name);
    if (list == nullptr) return "(no records)";
    std::string out;
    for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
      char sig[24];
      if (n->Signature == 0xFF92) {
        // The record's signature and length words take bytes 0 to 3, so the link entry starts at
        // 4.
        std::snprintf(sig, sizeof sig, "FF92:%02X", n->Data[4]);
      } else {
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
      }
      out += std::string(out.empty() ? "" : " ") + sig;
    }
    // The nodes go first and the list that leads to them second; out already holds its own copy of
    // what was read.
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
    return out;
  }
  std::string File(NOTEHANDLE note, const char* name) {
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (ReadAttachment(note, name, &bytes, &length, 0) != NOERROR) return "(none)";
    // Copied by length, so zero bytes in a file survive. The buffer belongs to the caller and is
    // released with free.
    std::string out(reinterpret_cast<char*>(bytes), length);
    std::free(bytes);
    return out;
  }
  CdBuilder Source(WORD linkNumber) {
    CdBuilder b;
    b.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1).Text(kPlain, "text");
    // The explicit length 6 keeps the terminating zero in the hotspot's data, which a plain
    // literal would drop.
    b.HotspotBegin(4, 0, std::string("f.txt\0", 6)).Text(kPlain, "file").HotspotEnd();
    b.Opaque(0xFF91, LinkNumber(linkNumber));
    return b;
  }
};

TEST_F(CopyBackendTest, IntoAnotherNote) {
  Store(Source(4));
  AppendLinks(Note(), 3, 0x10);
  // Numbering runs on from zero across both items: 0 to 2 are in the first, 3 and 4 in the second.
  // Number 4 is therefore the entry filled with 0x20 + 1, the 21 expected below.
  AppendLinks(Note(), 2, 0x20);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "f.txt", "file bytes", 10), NOERROR);
  NOTEHANDLE target = NewNote();
  ASSERT_EQ(Item()->CopyBackend(target, "Copy", 0), NOERROR);
  EXPECT_EQ(Records(target, "Copy"), "FF82 83 FF85 FFA9 FF85 AA FF91 FF92:21")
      << "number 4 is the second entry of the second $Links item";
  EXPECT_EQ(File(target, "f.txt"), "file bytes");

  EXPECT_EQ(Item()->CopyBackend(target, "Copy", 0), nnstatus::kTargetItemExists) << "flag 0 over records";
  // Flag 1 replaces the item: the records read next are those of one copy, not of two in a row.
  EXPECT_EQ(Item()->CopyBackend(target, "Copy", 1), NOERROR);
  EXPECT_EQ(Records(target, "Copy"), "FF82 83 FF85 FFA9 FF85 AA FF91 FF92:21");
  EXPECT_EQ(Item()->CopyBackend(NULLHANDLE, "Copy", 1), nnstatus::kMissingArgument);
  EXPECT_EQ(Item()->CopyBackend(target, "", 1), nnstatus::kMissingArgument);
}

TEST_F(CopyBackendTest, WithinOneNoteAndMissingReferences) {
  // Number 9 lies past the two entries added next, and f.txt is named by the hotspot but never
  // attached. Neither stops the copy.
  Store(Source(9));
  AppendLinks(Note(), 2, 0x10);
  nn::StartLogCapture();
  ASSERT_EQ(Item()->CopyBackend(Note(), "Second", 0), NOERROR);
  nn::StopLogCapture();
  EXPECT_EQ(Records(Note(), "Second"), "FF82 83 FF85 FFA9 FF85 AA FF91") << "link 9 is in no table: alone";
  EXPECT_NE(std::string(nn::CapturedLog()).find("link 9"), std::string::npos);
  EXPECT_EQ(File(Note(), "f.txt"), "(none)") << "no file is made within one note";
  // Item names compare without regard to case, so BODY is the source item itself, and flag 1 does
  // not get round the refusal.
  EXPECT_EQ(Item()->CopyBackend(Note(), "BODY", 1), nnstatus::kMissingArgument) << "not onto itself";
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  // Flag 1 would replace Second, so the records are read again to show that a refused call has not
  // removed the old copy first.
  EXPECT_EQ(unbound->CopyBackend(Note(), "Second", 1), nnstatus::kItemNotConnected);
  EXPECT_EQ(Records(Note(), "Second"), "FF82 83 FF85 FFA9 FF85 AA FF91") << "the copy before stays";
}

TEST_F(CopyBackendTest, ValueThatIsNotRichText) {
  Store(Source(0));
  // A second item named Body, of text type, joins the rich-text one. The call returns the general
  // status, while ErrorNumber holds the precise reason.
  ASSERT_EQ(NSFItemAppend(Note(), 0, "Body", 4, TYPE_TEXT, "plain", 5), NOERROR);
  NOTEHANDLE target = NewNote();
  EXPECT_EQ(Item()->CopyBackend(target, "Copy", 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(Item()->ErrorNumber, nnstatus::kEngineNotComposite);
}

// An embedded object: its file and its $OLEOBJINFO description come along,
// both naming the copy's free name when the target holds the name.
TEST_F(CopyBackendTest, EmbeddedObjects) {
  const std::string name = "EXT1";
  std::string ole;
  auto word = [&ole](WORD w) { ole.append(reinterpret_cast<const char*>(&w), 2); };
  word(1);                 // version
  ole.append(4, '\0');     // flags
  word(0);                 // clipboard format
  word(static_cast<WORD>(name.size()));
  word(0);
  word(0);
  ole += name;
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1).Text(kPlain, "object").Opaque(0xFFA7, ole);
  Store(b);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "EXT1", "object bytes", 12), NOERROR);
  std::string info(48, '\0');
  // 48 fixed bytes, 4 of name and 4 of "desc" make 56, which fits the low byte written at info[2].
  // Bytes 4 and 6 hold the lengths of the two strings, which follow the fixed part without
  // terminators.
  const WORD infoLength = static_cast<WORD>(48 + name.size() + 4);
  info[0] = static_cast<char>(0xC1);
  info[1] = static_cast<char>(0xFF);
  info[2] = static_cast<char>(infoLength);
  info[4] = static_cast<char>(name.size());
  info[6] = 4;
  info += name + "desc";
  ASSERT_EQ(NSFItemAppend(Note(), 0, "$OLEOBJINFO", 11, TYPE_COMPOSITE, info.data(), static_cast<DWORD>(info.size())),
            NOERROR);
  NOTEHANDLE target = NewNote();
  // Takes the name in the target beforehand, so the copy has to move to EXT1_2. That is two
  // characters longer, so the stored name lengths must change along with the names.
  ASSERT_EQ(NSFNoteAttachMemory(target, "EXT1", "other", 5), NOERROR);
  ASSERT_EQ(Item()->CopyBackend(target, "Copy", 0), NOERROR);
  EXPECT_EQ(File(target, "EXT1_2"), "object bytes");
  std::unique_ptr<NurvoRTItem> copy(NewItem());
  ASSERT_EQ(copy->ConnectBackend(target, "Copy", 0), NOERROR);
  ItemRecords* list = LoadItemRecords(copy.get(), 0, nullptr, target, "Copy");
  ASSERT_NE(list, nullptr);
  std::string named;
  for (RecordNode* n = list->FirstNode; n != nullptr; n = n->Next) {
    // The offsets are those of the loaded record, where the four-byte flags are aligned: the name
    // length is at 14 and the name at 20, two bytes further on than in the packed body built
    // above. The length check makes sure the fixed part is there before it is read.
    if (n->Signature == 0xFFA7 && n->Length >= 20) {
      WORD length = 0;
      std::memcpy(&length, n->Data + 14, 2);
      named.assign(reinterpret_cast<const char*>(n->Data) + 20, length);
    }
  }
  FreeItemRecords(Session(), list);
  NurvoDealloc(Session(), list);
  EXPECT_EQ(named, "EXT1_2");
  BLOCKID value{};
  DWORD length = 0;
  ASSERT_EQ(NSFItemInfo(target, "$OLEOBJINFO", 11, nullptr, nullptr, &value, &length), NOERROR);
  const char* v = static_cast<const char*>(OSLockBlock(value));
  // The locked value begins with its two-byte type word, which length counts too. Past that and
  // the 48 fixed bytes only the name and the description remain.
  EXPECT_EQ(std::string(v + 2 + 48, length - 2 - 48), "EXT1_2desc");
  OSUnlockBlock(value);
}

}  // namespace
}  // namespace nntest
