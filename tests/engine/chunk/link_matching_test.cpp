// Keyword matching through the chunk and the item: a keyword database
// imported with ndb (view "Keywords" sorted by Key), memos built with the
// CD kit, the results read back from the stored records and rendered.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "EngineServices.h"
#include "chunk/chunk_pass.h"
#include "records/record_list.h"
#include "session/attachment_services.h"
#include "session/match_list_cache.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"
#include "support/directory_fixture.h"
#include "support/page_harness.h"
#include "support/run_program.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
constexpr DWORD kBold = 0x0A000101;   // the same, bold
constexpr const char* kKeywordDb = "kw.nsf";

const std::string kLongKey = "Long" + std::string(96, 'y');

// The keyword database: documents whose Key is a keyword (UNIDs ...0001
// on in list order of this table), and the view Keywords sorted by Key.
std::string KeywordJson() {
  const std::vector<std::string> keys = {"chunk", "record pass", "Plenthorn", "cat", "ab",
                                         "ABC-",  "A12",         "Plan",      "Acme ", kLongKey};
  std::string notes;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char unid[33];
    std::snprintf(unid, sizeof unid, "C%031zu", i + 1);
    notes += std::string(i == 0 ? "" : ",") + R"({"unid": ")" + unid + R"(", "form": "Keyword", "items": [)" +
             R"({"name": "Key", "type": "text", "value": ")" + keys[i] + R"("},)" +
             R"({"name": "Note", "type": "text", "value": "about )" + keys[i] + R"("}]})";
  }
  return R"({"title": "Keywords", "notes": [)" + notes +
         R"(, {"class": 8, "items": [{"name": "$TITLE", "type": "text", "value": "Keywords"},
              {"name": "$Flags", "type": "text", "value": ""},
              {"name": "$NNViewColumns", "type": "textlist", "value": ["S|Key|Key"]}]}]})";
}

std::string Unid(int n) {
  char unid[33];
  std::snprintf(unid, sizeof unid, "C%031d", n);
  return unid;
}

class MatchingTest : public RewritingPassTest {
 protected:
  void SetUp() override {
    RewritingPassTest::SetUp();
    WriteTextFile(DataFile("kw.json"), KeywordJson());
    const ProgramResult r = RunNdb({"=" + IniPath(), "import", kKeywordDb, DataFile("kw.json")}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // A memo of one paragraph of runs.
  void Memo(const std::vector<std::pair<DWORD, std::string>>& runs) {
    CdBuilder b;
    b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}}).PabRef(1);
    for (const auto& [font, text] : runs) b.Text(font, text);
    Store(b);
  }
  void Memo(const std::string& text) { Memo({{kPlain, text}}); }

  // The note ID of the key document of key (0 when none).
  NOTEID KeyDocument(DBHANDLE kw, const std::string& key) {
    DHANDLE table = NULLHANDLE;
    const std::string selection = "SELECT Key = \"" + key + "\"";
    EXPECT_EQ(BuildSelectionIdTable(Session(), kw, selection.c_str(), nullptr, nullptr, &table, 0), NOERROR);
    NOTEID id = 0;
    if (table == NULLHANDLE) return 0;
    if (!IDScan(table, TRUE, &id)) id = 0;
    IDDestroyTable(table);
    return id;
  }

  // The key document of key gets the key to in its place.
  void ChangeKey(const std::string& key, const char* to) { SetKeyDocumentText(key, "Key", to); }
  // The key document of key gets the text item name with value.
  void SetKeyDocumentText(const std::string& key, const char* name, const char* value) {
    DBHANDLE kw = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen(kKeywordDb, &kw), NOERROR);
    const NOTEID id = KeyDocument(kw, key);
    ASSERT_NE(id, 0u);
    NOTEHANDLE doc = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(kw, id, 0, &doc), NOERROR);
    ASSERT_EQ(NSFItemSetText(doc, name, value, MAXWORD), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(doc, 0), NOERROR);
    NSFNoteClose(doc);
    NSFDbClose(kw);
  }

  std::unique_ptr<NurvoRTChunk> Everything() { return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Everything")); }

  WORD Match(const char* options, WORD kind = 2386, const char* result = "", const char* key = "Key") {
    return Everything()->LinkMatching("", kKeywordDb, "Keywords", key, result, options, kind);
  }

  // The stored texts inside hotspots, joined with '|'.
  std::string LinkedTexts() {
    std::string out;
    int depth = 0;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature == 0xFFAD || n->Signature == 0xFFA9) ++depth;
      if (n->Signature == 0x00AE || n->Signature == 0x00AA) --depth;
      if (depth > 0 && n->Signature == 0xFF85 && n->Length > 8) {
        out += (out.empty() ? "" : "|") + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      }
    }
    return out;
  }
  // All stored text, runs joined.
  std::string AllText() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature == 0xFF85 && n->Length > 8) out.append(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    }
    return out;
  }
  std::string Html() {
    auto chunk = Everything();
    char* text = chunk->GenerateHTML(nullptr, "HTML", "AddNewlines=No", 0, nullptr, nullptr, nullptr);
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return html;
  }
};

TEST_F(MatchingTest, KeywordsBecomeLinksToTheirDocuments) {
  Memo("The chunk and the record pass.");
  ASSERT_EQ(Match(""), NOERROR);
  EXPECT_EQ(LinkedTexts(), "chunk|record pass");
  EXPECT_EQ(AllText(), "The chunk and the record pass.");
  const std::string html = Html();
  EXPECT_NE(html.find(Unid(1)), std::string::npos) << html;
  EXPECT_NE(html.find(Unid(2)), std::string::npos) << html;
  EXPECT_NE(html.find("<a href"), std::string::npos) << html;
}

TEST_F(MatchingTest, ResultFormulaGivesUrlLinks) {
  Memo("The chunk and the record pass.");
  ASSERT_EQ(Match("", 2386, R"("http://example.org/k/" + Key)"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "chunk|record pass");
  const std::string html = Html();
  EXPECT_NE(html.find("http://example.org/k/chunk"), std::string::npos) << html;
}

// With ZelkConnect=Twitter a URL link of a key document that names a
// TwitterID carries it as its HTML name, class twitter-anywhere-user; not
// when the call has options, the setting is something else, or the
// identifier holds every quote character.
TEST_F(MatchingTest, TwitterUsersOnUrlLinks) {
  SetKeyDocumentText("chunk", "TwitterID", "chunky");
  SetKeyDocumentText("cat", "TwitterID", "a'b\"c|d~");
  struct Case {
    const char* connect;
    const char* options;
    bool twitter;
  } cases[] = {
      {"Twitter", "", true},
      {"twitter anywhere", "", true},
      {"Twitter", "SingleMatch=No", false},
      {"Other", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connect) + " / " + c.options);
    SetIni("ZelkConnect", c.connect);
    Memo("The chunk, the cat and the record pass.");
    ASSERT_EQ(Match(c.options, 2386, R"("http://example.org/k/" + Key)"), NOERROR);
    EXPECT_EQ(LinkedTexts(), "chunk|cat|record pass");
    const std::string html = Html();
    EXPECT_EQ(html.find("twitter-anywhere-user") != std::string::npos, c.twitter) << html;
    EXPECT_EQ(html.find("chunky") != std::string::npos, c.twitter) << html;
    EXPECT_EQ(html.find("d~"), std::string::npos) << "an identifier no quote can hold is left out: " << html;
  }
  // One hotspot only: the other links have no such class.
  SetIni("ZelkConnect", "Twitter");
  Memo("The chunk and the record pass.");
  ASSERT_EQ(Match("", 2386, R"("http://example.org/k/" + Key)"), NOERROR);
  const std::string html = Html();
  const std::size_t first = html.find("twitter-anywhere-user");
  ASSERT_NE(first, std::string::npos) << html;
  EXPECT_EQ(html.find("twitter-anywhere-user", first + 1), std::string::npos) << html;
}

// Op 54 clears the matching mark (set on records a matching wrote) of its
// range's first record in the item's record list; a read of the chunk
// leaves it.
TEST_F(MatchingTest, OperationFiftyFourClearsTheMatchingMark) {
  Memo("The chunk here.");
  const auto markedRuns = [&] {
    int marked = 0;
    ItemRecords* list = ItemRecordsOf(Item());
    for (RecordNode* n = NextRecord(list, nullptr); n; n = NextRecord(list, n)) {
      if (n->Signature == 0xFF85 && (n->Flags & kNodeNewMark) != 0) ++marked;
    }
    return marked;
  };
  ItemRecords* list = ItemRecordsOf(Item());
  for (RecordNode* n = NextRecord(list, nullptr); n; n = NextRecord(list, n)) {
    if (n->Signature == 0xFF85) n->Flags |= kNodeNewMark;
  }
  ASSERT_EQ(markedRuns(), 1);
  std::unique_ptr<NurvoRTChunk> text(Item()->DefineChunk("Text 1"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetPropertyNumber("Exists"), 1);
  EXPECT_EQ(markedRuns(), 1);
  text->AlterRichText(54, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(markedRuns(), 0);
  EXPECT_EQ(StoredText(), "The chunk here.");
}

// Which words a call links, by options and text.
TEST_F(MatchingTest, WhatIsLinked) {
  struct Case {
    const char* options;
    std::string text;
    const char* linked;
    int searchWordBoundaries;
  } cases[] = {
      // The first candidate, inside "concatenate", ends the key's search.
      {"", "concatenate the cat", "", 0},
      {"", "the cat", "cat", 0},
      {"MatchText=Starts", "chunks subchunk", "chunk", 0},
      {"MatchText=Starts ReplaceExtra=Yes", "chunks subchunk", "chunks", 0},
      {"MatchText=Substr", "chunks subchunk", "chunk|chunk", 0},
      {"MatchText=Ends", "subchunk", "chunk", 0},
      {"SingleMatch=Yes", "chunk chunk", "chunk", 0},
      {"", "chunk chunk", "chunk|chunk", 0},
      {"MinLength=0", "ab ABC- A12", "ab|ABC-|A12", 0},
      {"MinLength=200", "ab ABC- A12", "ABC-|A12", 0},
      {"", "ab ABC- A12", "ABC-|A12", 0},
      {"", "ab ABC- A12", "A12", 1},
      {"", "Chunk, CHUNK.", "Chunk|CHUNK", 0},
      {"", "Plenthornian Plenthorn", "", 0},
  };
  for (const Case& c : cases) {
    Memo(c.text);
    auto chunk = Everything();
    chunk->SearchWordBoundaries = static_cast<SWORD>(c.searchWordBoundaries);
    Item()->CacheLinkMatching = 0;
    EXPECT_EQ(chunk->LinkMatching("", kKeywordDb, "Keywords", "Key", "", c.options, 2386), NOERROR);
    EXPECT_EQ(LinkedTexts(), c.linked) << c.options << " on " << c.text;
    EXPECT_EQ(AllText(), c.text) << c.options;
  }
}

TEST_F(MatchingTest, ASecondCallLinksNothingAgain) {
  Memo("chunk chunk");
  ASSERT_EQ(Match("SingleMatch=Yes"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "chunk");
  ASSERT_EQ(Match(""), NOERROR);
  // The second "chunk" is linked now; the first, inside a link, is not again.
  EXPECT_EQ(LinkedTexts(), "chunk|chunk");
  ASSERT_EQ(Match(""), NOERROR);
  EXPECT_EQ(LinkedTexts(), "chunk|chunk");
}

TEST_F(MatchingTest, MatchFontFiltersRuns) {
  Memo({{kBold, "chunk"}, {kPlain, " and chunk"}});
  ASSERT_EQ(Match("MatchFont=Bold"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "chunk");
  EXPECT_EQ(AllText(), "chunk and chunk");
}

TEST_F(MatchingTest, KeywordMatchingCollectsInListOrder) {
  for (const auto& [options, expected] : std::vector<std::pair<const char*, const char*>>{
           {"", "chunk,Plenthorn,record pass"}, {"Separator=;", "chunk;Plenthorn;record pass"}}) {
    Memo("record pass, Plenthorn and chunk");
    auto chunk = Everything();
    char before[33] = {};
    ASSERT_EQ(chunk->GetRichTextMD5(before), NOERROR);
    ASSERT_EQ(chunk->KeywordMatching("", kKeywordDb, "Keywords", "Key", "", options), NOERROR);
    EXPECT_EQ(std::string(Session()->ResultBuffer, Session()->ResultLength), expected);
    char after[33] = {};
    ASSERT_EQ(chunk->GetRichTextMD5(after), NOERROR);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(LinkedTexts(), "");
  }
}

TEST_F(MatchingTest, KindsWriteTheResult) {
  struct Case {
    WORD kind;
    const char* result;
    const char* text;    // all stored text afterwards
    const char* linked;  // texts in hotspots
  } cases[] = {
      {2802, "", "chunk", ""},
      {2805, "Note", "chunk", "chunk"},
      {2801, "\"+\" + Note", "chunk+about chunk", ""},
      {2803, "Note + \"-\"", "about chunk-chunk", ""},
      {2806, "\"[\" + Key + \"]\"", "[chunk]", ""},
  };
  for (const Case& c : cases) {
    Memo("chunk");
    Item()->CacheLinkMatching = 0;
    ASSERT_EQ(Match("", c.kind, c.result), NOERROR) << c.kind;
    EXPECT_EQ(AllText(), c.text) << c.kind;
    EXPECT_EQ(LinkedTexts(), c.linked) << c.kind;
  }
  // Highlight: the word in the highlight font (bold red by default).
  Memo("x chunk");
  ASSERT_EQ(Match("", 2802), NOERROR);
  bool bold = false;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xFF85 && n->Length == 13 && std::string(reinterpret_cast<const char*>(n->Data) + 8, 5) == "chunk") {
      bold = (n->Data[5] & 1) != 0;
    }
  }
  EXPECT_TRUE(bold);
}

TEST_F(MatchingTest, ReplaceByTheKeyDocumentsRichText) {
  // The key document of "chunk" gets a Body.
  DBHANDLE kw = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen(kKeywordDb, &kw), NOERROR);
  NOTEID id = 0;
  DHANDLE table = NULLHANDLE;
  ASSERT_EQ(BuildSelectionIdTable(Session(), kw, "SELECT Key = \"chunk\"", nullptr, nullptr, &table, 0), NOERROR);
  ASSERT_TRUE(IDScan(table, TRUE, &id));
  IDDestroyTable(table);
  NOTEHANDLE doc = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(kw, id, 0, &doc), NOERROR);
  CdBuilder body;
  body.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1).Text(kBold, "rich chunk text");
  const std::string v = body.ItemValue();
  ASSERT_EQ(NSFItemAppend(doc, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
            NOERROR);
  ASSERT_EQ(NSFNoteUpdate(doc, 0), NOERROR);
  NSFNoteClose(doc);
  NSFDbClose(kw);

  Memo("see chunk here");
  ASSERT_EQ(Match("", 2806, "Body"), NOERROR);
  EXPECT_EQ(AllText(), "see rich chunk text here");
}

TEST_F(MatchingTest, ArgumentAndFormulaFailures) {
  Memo("chunk");
  struct Case {
    const char* db;
    const char* view;
    const char* key;
    const char* result;
    WORD status;
    const char* message;
  } cases[] = {
      {"", "Keywords", "Key", "", 20017, "LARIM: LinkMatching method passed an invalid database filepath."},
      {kKeywordDb, "", "Key", "", 20017, "LARIM: LinkMatching method passed an invalid view name."},
      {kKeywordDb, "Keywords", "", "", 20017, "LARIM: LinkMatching missing reference fieldname."},
      {kKeywordDb, "Keywords", "@Bad(", "", 20017, "LARIM: LinkMatching URL fieldname formula failed to compile."},
      {kKeywordDb, "Keywords", "Key", "@Bad(", 20014, "LARIM: LinkMatching properties formula failed to compile."},
      {"missing.nsf", "Keywords", "Key", "", 0, ""},
  };
  for (const Case& c : cases) {
    auto chunk = Everything();
    const WORD s = chunk->LinkMatching("", c.db, c.view, c.key, c.result, "", 2386);
    if (c.status != 0) {
      EXPECT_EQ(s, c.status) << c.message;
      EXPECT_NE(HostMessages().find(c.message), std::string::npos) << HostMessages();
    } else {
      EXPECT_NE(s, NOERROR);
      EXPECT_EQ(chunk->StatusWord, s);
    }
  }
  // A key formula that does not compile leaves its status in the chunk.
  auto chunk = Everything();
  chunk->LinkMatching("", kKeywordDb, "Keywords", "@Bad(", "", "", 2801);
  EXPECT_NE(chunk->StatusWord, NOERROR);
  EXPECT_NE(HostMessages().find("LARIM: AppendMatching result fieldname formula failed to compile."),
            std::string::npos);
  EXPECT_EQ(AllText(), "chunk");
}

TEST_F(MatchingTest, CachedListServesWithinTheHour) {
  // With the cache on the list of the first call still links the key its
  // document no longer has; with it off the list is built again without
  // it. (The key is changed rather than the document deleted: a link needs
  // the document's identity, which a deleted note no longer gives here.)
  for (const auto& [cache, key] : std::vector<std::pair<bool, std::string>>{{true, "cat"}, {false, "Plan"}}) {
    Memo("the " + key);
    Item()->CacheLinkMatching = cache ? 1 : 0;
    ASSERT_EQ(Match(""), NOERROR);
    ASSERT_EQ(LinkedTexts(), key);
    ChangeKey(key, "zzz");
    Memo("a " + key);
    Item()->CacheLinkMatching = cache ? 1 : 0;
    ASSERT_EQ(Match(""), NOERROR);
    EXPECT_EQ(LinkedTexts(), cache ? key : "") << cache;
  }
}

TEST_F(MatchingTest, AnHourOldListIsBuiltAgain) {
  Memo("the cat");
  ASSERT_EQ(Match(""), NOERROR);
  ASSERT_NE(Globals()->MatchIdentity.BuildTime, 0);
  Globals()->MatchIdentity.BuildTime -= 3600;
  const auto before = Globals()->MatchIdentity.BuildTime;
  Memo("a cat");
  ASSERT_EQ(Match(""), NOERROR);
  EXPECT_GT(Globals()->MatchIdentity.BuildTime, before);
  EXPECT_EQ(LinkedTexts(), "cat");
}

TEST_F(MatchingTest, ItemKeepsTrailingBlanksChunkTrimsThem) {
  Memo("Acme corp");
  Item()->CacheLinkMatching = 0;
  ASSERT_EQ(Item()->LinkMatching("", kKeywordDb, "Keywords", "Key", "", "", 2386), NOERROR);
  EXPECT_EQ(LinkedTexts(), "");
  ASSERT_EQ(Match(""), NOERROR);
  EXPECT_EQ(LinkedTexts(), "Acme");
}

// A MIME item has no records to walk: the item's call builds the list and
// changes nothing; a chunk call on rich text then uses that list (the key
// document of "chunk" has another key by then, yet the kept list links it).
TEST_F(MatchingTest, MimeItemBuildsTheListOnly) {
  NOTEHANDLE mimeNote = NewNote();
  Bytes part(24, 0);
  ASSERT_EQ(NSFItemAppend(mimeNote, 0, "Body", MAXWORD, TYPE_MIME_PART, part.data(), static_cast<DWORD>(part.size())),
            NOERROR);
  std::unique_ptr<NurvoRTItem> mime(NewItem());
  ASSERT_EQ(mime->ConnectMimeBackend(mimeNote, "Body", 0, nullptr), NOERROR);
  ASSERT_EQ(mime->GetContainerType(), 3);
  EXPECT_EQ(mime->LinkMatching("", kKeywordDb, "Keywords", "Key", "", "", 2386), NOERROR);
  EXPECT_EQ(mime->LastStatus, NOERROR);
  ASSERT_NE(Globals()->MatchList, nullptr);
  EXPECT_NE(Globals()->MatchIdentity.BuildTime, 0);
  BLOCKID item{}, value{};
  DWORD length = 0;
  ASSERT_EQ(NSFItemInfo(mimeNote, "Body", 4, &item, nullptr, &value, &length), NOERROR);
  EXPECT_EQ(length, part.size() + 2);

  ChangeKey("chunk", "zzz");
  Memo("chunk");
  ASSERT_EQ(Match(""), NOERROR);
  EXPECT_EQ(LinkedTexts(), "chunk");
}

// A key value of 65000 bytes gives about 10800 keywords, more than one
// platform text list holds: the second list takes the rest, its keywords
// linked to the same document.
TEST_F(MatchingTest, KeywordsPastTheFirstList) {
  std::string value;
  for (int i = 0; value.size() + 6 <= 65000; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "%sw%04d", value.empty() ? "" : "`", i);
    value += word;
  }
  DBHANDLE kw = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen(kKeywordDb, &kw), NOERROR);
  NOTEHANDLE doc = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(kw, &doc), NOERROR);
  ASSERT_EQ(NSFItemSetText(doc, "Key", value.c_str(), static_cast<WORD>(value.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(doc, 0), NOERROR);
  NSFNoteClose(doc);
  NSFDbClose(kw);
  Memo("w0001 and w9999 but not w9999x");
  Item()->CacheLinkMatching = 0;
  ASSERT_EQ(Match(""), NOERROR);
  EXPECT_EQ(LinkedTexts(), "w0001|w9999");
  EXPECT_GT(Globals()->MatchIdentity.KeywordCount, 10000);
}

// A view of 20000 keyword documents: the first 16350 in view order give
// the keywords, one line says the rest were not read, and the text is
// matched against those.
TEST_F(MatchingTest, ABigViewIsReadUpToTheListsSize) {
  std::string notes;
  for (int i = 0; i < 20000; ++i) {
    char note[96];
    std::snprintf(note, sizeof note, R"(%s{"form": "Keyword", "items": [{"name": "Key", "type": "text", "value": "k%05d"}]})",
                  i == 0 ? "" : ",", i);
    notes += note;
  }
  WriteTextFile(DataFile("big.json"),
                R"({"title": "Big", "notes": [)" + notes +
                    R"(, {"class": 8, "items": [{"name": "$TITLE", "type": "text", "value": "Keywords"},
                       {"name": "$Flags", "type": "text", "value": ""},
                       {"name": "$NNViewColumns", "type": "textlist", "value": ["S|Key|Key"]}]}]})");
  const ProgramResult r = RunNdb({"=" + IniPath(), "import", "big.nsf", DataFile("big.json")}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  Memo("k00001 k16349 k16350 k19999");
  Item()->CacheLinkMatching = 0;
  ASSERT_EQ(Everything()->LinkMatching("", "big.nsf", "Keywords", "Key", "", "", 2386), NOERROR);
  EXPECT_EQ(LinkedTexts(), "k00001|k16349");
  EXPECT_EQ(Globals()->MatchIdentity.KeywordCount, 16350);
  const std::string log = Log();
  const std::string line = "LinkMatching: the view selects more documents than a list takes; the first 16350 are read";
  const std::size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line per call";
}

// A key document that does not open gives no keyword; the others are
// matched, the call succeeds, and one line names the failure.
TEST_F(MatchingTest, DocumentsThatDoNotOpenAreLeftOut) {
  DBHANDLE kw = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen(kKeywordDb, &kw), NOERROR);
  const NOTEID chunk = KeyDocument(kw, "chunk"), plan = KeyDocument(kw, "Plan");
  NSFDbClose(kw);
  ASSERT_NE(chunk, 0u);
  ASSERT_NE(plan, 0u);
  // A first call has the view indexed (the index reads every document).
  Memo("nothing");
  Item()->CacheLinkMatching = 0;
  ASSERT_EQ(Match(""), NOERROR);
  Memo("The chunk, the Plan and the cat.");
  Item()->CacheLinkMatching = 0;
  nn::FailNoteOpen(chunk, nnstatus::kFileIo);
  nn::FailNoteOpen(plan, nnstatus::kFileIo);
  const WORD status = Match("");
  nn::FailNoteOpen(chunk, NOERROR);
  nn::FailNoteOpen(plan, NOERROR);
  EXPECT_EQ(status, NOERROR) << Log();
  EXPECT_EQ(LinkedTexts(), "cat");
  EXPECT_EQ(AllText(), "The chunk, the Plan and the cat.");
  EXPECT_NE(Log().find("LinkMatching: 2 documents of the view did not open; their keywords are left out: "),
            std::string::npos)
      << Log();
}

TEST_F(MatchingTest, LongKeysAreCutToEightyBytes) {
  Memo("a " + kLongKey + " b");
  Item()->CacheLinkMatching = 0;
  ASSERT_EQ(Match("MatchText=Starts"), NOERROR);
  EXPECT_EQ(LinkedTexts(), kLongKey.substr(0, 80));
  EXPECT_EQ(AllText(), "a " + kLongKey + " b");
}

TEST_F(MatchingTest, KeywordMatchingThroughTheItemRunsOnePass) {
  Memo("record pass and chunk");
  ASSERT_EQ(Item()->LinkMatching("", kKeywordDb, "Keywords", "Key", "", "", 2804), NOERROR);
  EXPECT_EQ(std::string(Session()->ResultBuffer, Session()->ResultLength), "chunk,record pass");
  EXPECT_EQ(LinkedTexts(), "");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

class TextToolsTest : public RewritingPassTest {};

TEST_F(TextToolsTest, FindGetAndHighlight) {
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1).Text(kPlain, "first run").Text(kBold, "the record pass");
  b.Paragraph().PabRef(1).Text(kPlain, "x");
  Store(b);
  std::unique_ptr<NurvoRTChunk> paragraph(Item()->DefineChunk("Paragraph 1"));
  ASSERT_NE(paragraph, nullptr);
  const DWORD found = paragraph->FindTextChunk(1, "pass", 4, "ENDS", "");
  EXPECT_GT(found, 0u);
  EXPECT_EQ(paragraph->FindTextChunk(1, "pass", 4, "entire", ""), 0u);
  EXPECT_EQ(paragraph->FindTextChunk(1, "the record pass", 15, "Entire", "Bold"), found);
  EXPECT_EQ(paragraph->FindTextChunk(1, "the record pass", 15, "EXACT", "Italic"), 0u);
  std::unique_ptr<NurvoRTChunk> tables(Item()->DefineChunk("Table *"));
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->FindTextChunk(1, "pass", 4, "ENDS", ""), 0u);
  EXPECT_EQ(tables->StatusWord, 20017);
  EXPECT_EQ(tables->FindNamedChunk(1, "Table", "prices", 0, "EXACT", nullptr), 0u);
  EXPECT_EQ(tables->StatusWord, 20017);

  std::unique_ptr<NurvoRTChunk> all(Item()->DefineChunk("Everything"));
  char buffer[10];
  EXPECT_EQ(all->GetText(nullptr, buffer, sizeof buffer, 1, nullptr), 9u);
  EXPECT_STREQ(buffer, "first run");
  EXPECT_EQ(all->GetText(nullptr, buffer, 0, 1, nullptr), 0u);

  EXPECT_EQ(paragraph->Highlight(0), NOERROR);
  int red = 0;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xFF85 && n->Length > 8 && (n->Data[5] & 1) != 0) ++red;
  }
  EXPECT_EQ(red, 2);  // both runs of the first paragraph, bold

  // A named table, found through the method on a one-place chunk.
  {
    const std::string idName = LeBytes().W(6).W(0).W(0).W(0).W(0).W(0).str() + std::string(10, '\0') + "prices";
    CdBuilder t;
    t.PabDef(1).PabRef(1);
    t.TableBegin().TableCell(0, 0).Text(kPlain, "unnamed").TableEnd();
    t.Begin(0xFFFB).PreTableBegin(std::string(44, '\0')).Opaque(0xFF7A, idName);
    t.TableBegin().TableCell(0, 0).Text(kPlain, "named").TableEnd().End(0xFFFB);
    Store(t);
    std::unique_ptr<NurvoRTChunk> first(Item()->DefineChunk("Table 1"));
    EXPECT_EQ(first->FindNamedChunk(1, "Table", "prices", 0, "EXACT", nullptr), 0u);  // within Table 1
    EXPECT_EQ(first->FindNamedChunk(0, "Table", "prices", 0, "EXACT", nullptr), 2u);  // after it
    std::unique_ptr<NurvoRTChunk> everything(Item()->DefineChunk("Everything"));
    EXPECT_EQ(everything->FindNamedChunk(1, "Table", "pri", 0, "starts", nullptr), 2u);
  }
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

class WikiTest : public MatchingTest {
 protected:
  WORD Wiki(const char* options, const char* result = "") {
    return Everything()->WikiMatching("", kKeywordDb, "Keywords", "Body", result, options);
  }
  // Every stored record's bytes, one after another.
  std::string Bytes() {
    std::string out;
    for (RecordNode* n : StoredNodes()) out.append(reinterpret_cast<const char*>(n->Data), n->Length);
    return out;
  }
  bool Holds(const std::string& text) { return Bytes().find(text) != std::string::npos; }
};

TEST_F(WikiTest, UnknownNamesComposeTheirPage) {
  Memo("see [[Project plan]] now");
  ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "Project plan");
  EXPECT_EQ(AllText(), "see Project plan now");
  EXPECT_TRUE(Holds("@Command([Compose]; \"\":\"kw.nsf\"; \"Document\"); "
                    "@Command([EditGoToField]; \"Subject\"); @Command([EditInsertText]; \"Project plan\");"))
      << Bytes();
  EXPECT_TRUE(Holds("WikiLink"));
  // A memo with a Form composes that form; quotes and backslashes are
  // escaped, so the formula compiles and the hotspot is made.
  Memo("[[a\"b\\c]]");
  ASSERT_EQ(NSFItemSetText(Note(), "Form", "Memo", MAXWORD), NOERROR);
  ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "a\"b\\c");
  EXPECT_TRUE(Holds("\"Memo\"")) << Bytes();
  EXPECT_TRUE(Holds("\"a\\\"b\\\\c\"")) << Bytes();
}

TEST_F(WikiTest, NamesAndTargets) {
  struct Case {
    const char* text;
    const char* linked;
    const char* holds;  // in the rendered HTML
  } cases[] = {
      {"[[Plan#Budget|see budget]]", "see budget", "Budget"},
      {"[[Plan]]", "Plan", "C0000000000000000000000000000008"},
      {"[[#Intro]]", "#Intro", "#Intro"},
      {"[[http://example.org/a]]", "example.org/a", "http://example.org/a"},
      {"[[mailto:x@example.org]]", "x@example.org", "mailto:x@example.org"},
      {"[[google:rich \"x\"&y]]", "rich \"x\"&y", "q=rich%20%22x%22%26y"},
      // A script target is a page name (an action hotspot), never a URL.
      {"[[javascript:alert(1)]]", "javascript:alert(1)", "javascript:alert(1)<i> (disabled script)"},
      {"[[attach:../../r.pdf]]", "attach:../../r.pdf", "(disabled script)"},
      {"[[]]", "", "[[]]"},
      {"[[|]]", "", "[[|]]"},
      {"[[a|b|c]]", "b|c", "a"},
      {"[[a", "", "[[a"},
  };
  for (const Case& c : cases) {
    Memo(c.text);
    ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR) << c.text;
    EXPECT_EQ(LinkedTexts(), c.linked) << c.text;
    const std::string html = Html();
    EXPECT_NE(html.find(c.holds), std::string::npos) << c.text << ": " << html;
  }
}

TEST_F(WikiTest, AttachmentsOnlyOfTheNote) {
  // Without r.pdf in the note the name composes a page; with it, an
  // attachment hotspot shows the note's own file.
  for (const bool attached : {false, true}) {
    Memo("[[attach:r.pdf]]");
    if (attached) {
      ASSERT_EQ(AttachBuffer(Db(), Note(), "r.pdf", "%PDF-1.4", 8), NOERROR);
    }
    ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR);
    const std::string html = Html();
    EXPECT_EQ(html.find("disabled script") == std::string::npos, attached) << html;
    EXPECT_EQ(html.find("r.pdf") != std::string::npos, true) << html;
  }
}

TEST_F(WikiTest, TagsAndDefaultDelimiters) {
  Memo({{kPlain, "[[wp:Name]] and "}, {kPlain, "[[Name]]"}});
  ASSERT_EQ(Wiki("WikiDelimiters=[[]] Tag=wp:"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "Name");
  EXPECT_TRUE(Holds("WikiLinkwp"));
  EXPECT_TRUE(Holds("\"wp\")"));  // the tag is the form
  EXPECT_EQ(AllText(), "Name and [[Name]]");

  Memo("((Name)) and [[Other]]");
  ASSERT_EQ(Wiki(""), NOERROR);
  EXPECT_EQ(LinkedTexts(), "Name");
  EXPECT_EQ(AllText(), "Name and [[Other]]");
}

TEST_F(WikiTest, ASecondRunTurnsHotspotsBack) {
  Memo("[[Project plan]], [[Other page|other]], [[Plan]] and [[http://example.org/a]]");
  ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR);
  const std::string first = LinkedTexts();
  EXPECT_EQ(first, "Project plan|other|Plan|example.org/a");
  // Again: back to wiki text, then made again.
  ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR);
  EXPECT_EQ(LinkedTexts(), first);
  // ResolveTags=No: the compose hotspot back to text, the links kept.
  ASSERT_EQ(Wiki("WikiDelimiters=[[]] ResolveTags=No"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "Plan|example.org/a");
  EXPECT_EQ(AllText(), "[[Project plan]], [[Other page|other]], Plan and example.org/a");
  // OneWayOnly: nothing turned back, no compose hotspot made.
  ASSERT_EQ(Wiki("WikiDelimiters=[[]] OneWayOnly=yes"), NOERROR);
  EXPECT_EQ(LinkedTexts(), "Plan|example.org/a");
}

// Outsized and odd names: converted or left as text, never cut.
TEST_F(WikiTest, OutsizedNames) {
  const std::string longName(2000, 'n');
  const std::string longTag(40, 't');
  struct Case {
    std::string text;
    std::string options;
    std::string linked;
  } cases[] = {
      {"[[" + longName + "]]", "", ""},
      {"[[" + longTag + ":Name]]", "Tag=" + longTag, longTag + ":Name"},
      {"[[Pl\xC3\xA4n 'x' \"y\"]]", "", "Pl\xC3\xA4n 'x' \"y\""},
      // The target before the first "|" holds both quotes; "|" quotes it.
      {"[['\"|~]]", "", "~"},
  };
  for (const Case& c : cases) {
    Memo(c.text);
    ASSERT_EQ(Wiki(("WikiDelimiters=[[]] " + c.options).c_str()), NOERROR);
    EXPECT_EQ(LinkedTexts(), c.linked) << c.text.substr(0, 60);
    if (c.linked.empty()) {
      EXPECT_EQ(AllText(), c.text);
    }
  }
}

TEST_F(WikiTest, MissingArguments) {
  Memo("[[Plan]]");
  auto chunk = Everything();
  EXPECT_EQ(chunk->WikiMatching("", "", "Keywords", "Body", "", ""), 20017);
  EXPECT_EQ(chunk->WikiMatching("", kKeywordDb, "", "Body", "", ""), 20017);
  EXPECT_EQ(chunk->WikiMatching("", kKeywordDb, "Keywords", "", "", ""), 20017);
  EXPECT_NE(HostMessages().find("LARIM: WikiMatching missing reference fieldname."), std::string::npos);
  EXPECT_NE(chunk->WikiMatching("", kKeywordDb, "NoSuchView", "Body", "", "WikiDelimiters=[[]]"), NOERROR);
  EXPECT_EQ(AllText(), "[[Plan]]");
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// After both matchings the note is saved and read in a new session: the
// stored item passes rtdump --check, renders to the same HTML, and its
// XHTML page parses.
TEST_F(WikiTest, SavedAndReadAgain) {
  Memo("The chunk, [[Plan#Budget|the budget]], [[Project plan]] and [[http://example.org/a]].");
  // Wiki names first: keyword matching then leaves the hotspots' texts alone.
  ASSERT_EQ(Wiki("WikiDelimiters=[[]]"), NOERROR);
  ASSERT_EQ(Match("MatchText=Starts"), NOERROR);
  ASSERT_EQ(Item()->Save(), NOERROR);
  const std::string before = Html();
  EXPECT_EQ(LinkedTexts(), "chunk|the budget|Project plan|example.org/a");
  NOTEID id = 0;
  NSFNoteGetInfo(Note(), _NOTE_ID, &id);
  ASSERT_NE(id, 0u);

  ASSERT_FALSE(StoredValues().empty());
  const ProgramResult check = CheckStored();
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  LSXLsiSession other;
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(Db(), id, 0, &note), NOERROR);
  std::string after, xhtml;
  {
    NurvoRTItem item(&other);
    ASSERT_EQ(item.ConnectBackend(note, "Body", 0), NOERROR);
    std::unique_ptr<NurvoRTChunk> chunk(item.DefineChunk("Everything"));
    char* text = chunk->GenerateHTML(nullptr, "HTML", "AddNewlines=No", 0, nullptr, nullptr, nullptr);
    after = text != nullptr ? text : "";
    NurvoDealloc(&other, text);
    text = chunk->GenerateHTML(nullptr, "XHTML", "AddNewlines=No", 0, nullptr, nullptr, nullptr);
    xhtml = text != nullptr ? text : "";
    NurvoDealloc(&other, text);
  }
  NSFNoteClose(note);
  EXPECT_EQ(after, before);
  WriteTextFile(DataFile("page.xhtml"), XhtmlPage(xhtml));
  const ProgramResult lint =
      RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", DataFile("page.xhtml")}, DataDir());
  EXPECT_EQ(lint.status, 0) << lint.err << xhtml;
}

}  // namespace
}  // namespace nntest
