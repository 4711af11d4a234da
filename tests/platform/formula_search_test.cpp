// Formulas on stored notes: fields read from items of every formula type,
// the note's identity and database, FIELD assignments, and the formula
// search of a database with its callback.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Tests formulas run against stored notes, singly and over a whole database. Each test gets a new
// mail/jdoe.nsf. Single formulas are compiled, evaluated on an open note and rendered as a string,
// so tables can list the expected text; the search tests hand a compiled formula to the database
// search, whose callback gathers IDs and flags for comparison with sets built while the notes were
// made. Compiled formulas and results are memory blocks that the caller must free.
class FormulaNoteTest : public nntest::DataDirTest {
 protected:
  // The path matters beyond set-up: @DbName is expected to return it.
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("mail/jdoe.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail/jdoe.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  // Returns void because ASSERT_EQ needs that; a failure leaves only this helper and the calling
  // test goes on. The length passed does not count the closing nul.
  static void SetText(NOTEHANDLE note, const char* name, const char* text) {
    ASSERT_EQ(NSFItemSetText(note, name, text, static_cast<WORD>(std::strlen(text))), NOERROR);
  }

  // Stores a value of any item type from raw bytes. The type is passed apart from the data, so the
  // bytes hold the value alone.
  static void Append(NOTEHANDLE note, const char* name, WORD type, const std::vector<BYTE>& data) {
    ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)), type, data.data(),
                            static_cast<DWORD>(data.size())),
              NOERROR);
  }

  // Compiles, evaluates on the note and renders the result as text:
  // entries joined by "|", numbers "%g"; "E:<status>" on failure.
  static std::string Eval(NOTEHANDLE note, const std::string& formula, BOOL* modified = nullptr) {
    FORMULAHANDLE hf = NULLHANDLE;
    STATUS st = NSFFormulaCompile(nullptr, 0, formula.data(), static_cast<WORD>(formula.size()), &hf, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr);
    // The prefix tells which step failed: C for compiling, S for starting the computation, E for
    // evaluating.
    if (st != NOERROR) return "C:" + std::to_string(st);
    HCOMPUTE hc = NULLHANDLE;
    st = NSFComputeStart(0, OSLockObject(hf), &hc);
    // The compiled block is released as soon as the computation has started, before anything is
    // evaluated, so the computation must not need it any longer.
    OSUnlockObject(hf);
    OSMemFree(hf);
    if (st != NOERROR) return "S:" + std::to_string(st);
    DHANDLE hr = NULLHANDLE;
    WORD len = 0;
    st = NSFComputeEvaluate(hc, note, &hr, &len, nullptr, nullptr, modified);
    // Stopped before the status is looked at, so a failed evaluation releases the computation too.
    NSFComputeStop(hc);
    if (st != NOERROR) return "E:" + std::to_string(st);
    const BYTE* p = static_cast<const BYTE*>(OSLockObject(hr));
    WORD type = 0;
    // The result block begins with a two-byte type word; the value fills the other len - 2 bytes.
    // A type not handled below renders as an empty string.
    std::memcpy(&type, p, 2);
    std::string out;
    if (type == TYPE_TEXT) out.assign(reinterpret_cast<const char*>(p + 2), len - 2u);
    if (type == TYPE_TEXT_LIST) {
      std::vector<std::string> entries;
      EXPECT_TRUE(nn::DecodeTextList(p + 2, len - 2u, &entries));
      for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "|" : "") + entries[i];
    }
    if (type == TYPE_NUMBER || type == TYPE_NUMBER_RANGE) {
      std::vector<NUMBER> n;
      std::vector<NUMBER_PAIR> pairs;
      if (type == TYPE_NUMBER) {
        n.resize(1);
        EXPECT_TRUE(nn::DecodeNumber(p + 2, len - 2u, &n[0]));
      } else {
        // The decoder also wants a place for number pairs, but only the single numbers are
        // rendered.
        EXPECT_TRUE(nn::DecodeNumbers(p + 2, len - 2u, &n, &pairs));
      }
      for (std::size_t i = 0; i < n.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", n[i]);
        out += (i ? "|" : "") + std::string(buf);
      }
    }
    OSUnlockObject(hr);
    OSMemFree(hr);
    return out;
  }

  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(FormulaNoteTest, FieldsAndNoteFactsComeFromTheNote) {
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  SetText(note, "Form", "Memo");
  std::vector<BYTE> list;
  ASSERT_TRUE(nn::EncodeTextList({"Ann Lee/Acme", "Bo Ek/Acme"}, &list));
  Append(note, "SendTo", TYPE_TEXT_LIST, list);
  // Used with Scores below: 2048 / 2 joined with the list 4, 5 gives "1024|4|5".
  NUMBER size = 2048;
  ASSERT_EQ(NSFItemSetNumber(note, "Size", &size), NOERROR);
  Append(note, "Scores", TYPE_NUMBER_RANGE, nn::EncodeNumbers({4, 5}));
  TIMEDATE posted = nn::TimeDateFromUnix(1715947200, 0);  // 2024-05-17 12:00 UTC
  ASSERT_EQ(NSFItemSetTime(note, "PostedDate", &posted), NOERROR);
  // Rich text is there to fail: reading Body in a formula is expected to give status 259, while
  // @IsAvailable(Body) still gives 1.
  Append(note, "Body", TYPE_COMPOSITE, {0x81, 0xFF, 0x04, 0x00});
  // The note must be stored before its ID and originator ID are read, since the expected texts for
  // @NoteID and @DocumentUniqueID are built from them.
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id = 0;
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char unid[UNID_TEXT_SIZE], noteId[16];
  // The universal ID is the File and Note parts of the originator ID, without its other fields.
  UNID u{oid.File, oid.Note};
  UnidToText(&u, unid);
  // The ID is padded to eight hex digits: 0x8F6 would give "NT000008F6".
  std::snprintf(noteId, sizeof noteId, "NT%08X", id);

  const struct {
    std::string formula;
    std::string expected;
  } cases[] = {
      {"Form + \":\" + @Implode(SendTo; \",\")", "Memo:Ann Lee/Acme,Bo Ek/Acme"},
      {"(Size / 2) : Scores", "1024|4|5"},
      {"@Year(PostedDate) : @Month(PostedDate) : @Day(PostedDate)", "2024|5|17"},
      {"SELECT Form = \"Memo\"; \"\"", ""},
      {"@Elements(Missing) : @IsAvailable(Body) : @IsAvailable(Missing)", "0|1|0"},
      {"Body", "E:259"},
      {"@DbName", "|mail/jdoe.nsf"},
      {"@DocumentUniqueID", unid},
      {"@NoteID", noteId},
      {"@Text(@Created = @Created)", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(Eval(note, c.formula), c.expected);
  }

  BOOL modified = FALSE;
  // FIELD writes to the open note, so the new items are readable from it at once, Status as a list
  // of two and Count as a number. This runs after the table so that those rows see the note as
  // stored.
  EXPECT_EQ(Eval(note, "FIELD Status := \"filed\" : \"read\"; FIELD Count := 3; Status", &modified), "filed|read");
  EXPECT_TRUE(modified);
  EXPECT_EQ(NSFItemGetTextListEntries(note, "Status"), 2);
  NUMBER count = 0;
  EXPECT_TRUE(NSFItemGetNumber(note, "Count", &count));
  EXPECT_EQ(count, 3);
  // A temporary variable is not a field. The flag is still TRUE from the call before, so FALSE
  // here shows that each evaluation sets it anew.
  EXPECT_EQ(Eval(note, "x := 1; x", &modified), "1");
  EXPECT_FALSE(modified);
  NSFNoteClose(note);
  // A closed note handle is refused, not read as an empty note.
  EXPECT_EQ(Eval(note, "Form"), "E:" + std::to_string(nnstatus::kInvalidHandle));
}

// Collects the note IDs the search reports; stops with a status after
// `stopAfter` notes when set.
struct Collector {
  std::vector<NOTEID> ids;
  std::vector<BYTE> flags;
  std::size_t stopAfter = 0;
  // Static so that it can be passed as a plain function pointer; the collector itself arrives
  // through the context argument given to the search.
  static STATUS Callback(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
    auto* c = static_cast<Collector*>(context);
    c->ids.push_back(match->ID.NoteID);
    c->flags.push_back(match->SERetFlags);
    EXPECT_EQ(match->NoteClass, NOTE_CLASS_DOCUMENT);
    EXPECT_EQ(match->ID.Note.Innards[0], match->OriginatorID.Note.Innards[0]);
    // With stopAfter 0 it runs to the end. Otherwise 4711, an arbitrary nonzero status, is
    // returned on reaching that count, and the search must hand back the same value.
    return c->stopAfter != 0 && c->ids.size() == c->stopAfter ? 4711 : NOERROR;
  }
};

TEST_F(FormulaNoteTest, SearchReportsExactlyTheMatchingNotesAndStopsOnTheCallbacksStatus) {
  std::set<NOTEID> memos, all;
  // Every third note is a Memo: i = 0, 3, ..., 999, which makes 334. Those with N of at least 500
  // run from 501 to 999, which makes 167 expected matches.
  for (int i = 0; i < 1000; ++i) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    SetText(note, "Form", i % 3 == 0 ? "Memo" : "Reply");
    NUMBER n = i;
    ASSERT_EQ(NSFItemSetNumber(note, "N", &n), NOERROR);
    // The notes are stored with UPDATE_NOCOMMIT, and the searches below must see them all the
    // same.
    ASSERT_EQ(NSFNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    all.insert(id);
    // The same condition as the formula below; the two must be changed together.
    if (i % 3 == 0 && i >= 500) memos.insert(id);
  }
  const std::string text = "SELECT Form = \"Memo\" & N >= 500; \"\"";
  FORMULAHANDLE hf = NULLHANDLE;
  ASSERT_EQ(NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &hf, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            NOERROR);

  Collector matching;
  ASSERT_EQ(NSFSearch(db_, hf, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collector::Callback, &matching, nullptr),
            NOERROR);
  EXPECT_EQ(std::set<NOTEID>(matching.ids.begin(), matching.ids.end()), memos);
  // The set comparison alone would hide a note reported twice; the count rules that out.
  EXPECT_EQ(matching.ids.size(), memos.size());
  for (BYTE f : matching.flags) EXPECT_EQ(f, SE_FMATCH);

  Collector everything;
  // Without a formula every document is reported, Memo or not.
  ASSERT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collector::Callback, &everything,
                      nullptr),
            NOERROR);
  EXPECT_EQ(std::set<NOTEID>(everything.ids.begin(), everything.ids.end()), all);

  Collector stopper;
  // Ten is well below the 167 matches, so the search is cut short by the callback and not by
  // running out of notes.
  stopper.stopAfter = 10;
  EXPECT_EQ(NSFSearch(db_, hf, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collector::Callback, &stopper, nullptr),
            4711);
  EXPECT_EQ(stopper.ids.size(), 10u);

  // With a since time every note modified after it is reported, flagged.
  TIMEDATE epoch = nn::TimeDateFromUnix(0, 0);
  Collector flagged;
  ASSERT_EQ(NSFSearch(db_, hf, nullptr, 0, NOTE_CLASS_DOCUMENT, &epoch, Collector::Callback, &flagged, nullptr),
            NOERROR);
  // All 1000 notes come back, as all were changed after the epoch, but only the 167 that satisfy
  // the formula carry SE_FMATCH. A caller passing a since time must therefore check the flag.
  EXPECT_EQ(flagged.ids.size(), all.size());
  EXPECT_EQ(static_cast<std::size_t>(std::count(flagged.flags.begin(), flagged.flags.end(), SE_FMATCH)),
            memos.size());
  OSMemFree(hf);
}

TEST_F(FormulaNoteTest, SearchFailsCleanlyOnBadInput) {
  // Shared by all the searches here, so the emptiness check at the end also shows that the refused
  // ones reported nothing.
  Collector c;
  EXPECT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &c, nullptr),
            nnstatus::kBadArgument);
  EXPECT_EQ(NSFSearch(9999, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collector::Callback, &c, nullptr),
            nnstatus::kInvalidHandle);
  // A block of foreign compiled bytes.
  DHANDLE foreign = NULLHANDLE;
  ASSERT_EQ(OSMemAlloc(0, 8, &foreign), NOERROR);
  // Eight equal bytes that the formula compiler did not produce; the search must refuse them by
  // status before any callback.
  std::memset(OSLockObject(foreign), 0x0C, 8);
  OSUnlockObject(foreign);
  EXPECT_EQ(NSFSearch(db_, foreign, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collector::Callback, &c, nullptr),
            nnstatus::kFormulaForeign);
  OSMemFree(foreign);
  // A formula failing on a note counts as no match, and is logged once.
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  SetText(note, "Form", "Memo");
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  // The selection is the text "Memo", which cannot serve as a condition, so evaluation fails on
  // the note although the formula compiles.
  const char text[] = "SELECT Form";
  FORMULAHANDLE hf = NULLHANDLE;
  // The length leaves out the closing nul of the array, giving 11 characters.
  ASSERT_EQ(NSFFormulaCompile(nullptr, 0, text, sizeof text - 1, &hf, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
            NOERROR);
  EXPECT_EQ(NSFSearch(db_, hf, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collector::Callback, &c, nullptr), NOERROR);
  EXPECT_TRUE(c.ids.empty());
  // The count is 1 because this test stored a single note in a new database.
  EXPECT_NE(Log().find("could not be evaluated on 1 notes"), std::string::npos);
  OSMemFree(hf);
}

} // namespace
