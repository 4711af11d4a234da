// Rich text of another item, chunk or design element written into the item
// a pass rewrites: paragraph ids above the target's, merged faces, links
// with their entries, attachments copied into the target note.
#include "removal_fixture.h"

#include "chunk/insertion_operations.h"
#include "chunk/pass_context.h"
#include "chunk/rewriting_pass.h"
#include "compose/record_writer.h"
#include "chunk/source_insertion.h"
#include "session/attachment_services.h"
#include "support/image_resource_kit.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
constexpr DWORD kFace7 = 0x0A000007;

// A font table of the faces given as {id, name}, canonical form.
std::string Fonts(const std::vector<std::pair<BYTE, std::string>>& faces) {
  std::string r;
  auto word = [&r](WORD w) { r.append(reinterpret_cast<const char*>(&w), 2); };
  word(0xFF8B);
  word(static_cast<WORD>(6 + 34 * faces.size()));
  word(static_cast<WORD>(faces.size()));
  for (const auto& [id, name] : faces) {
    r.push_back(static_cast<char>(id));
    r.push_back(0x20);
    std::string n = name;
    n.resize(32, '\0');
    r += n;
  }
  return r;
}

CdBuilder& Definition(CdBuilder& b, WORD id, WORD left) {
  return b.PabDef(id, {{"LeftMargin", left}, {"FirstLineLeftMargin", left}});
}

// A 0xFF91 link record: its number into $Links, then three empty texts.
std::string LinkNumber(WORD number) {
  std::string body(reinterpret_cast<const char*>(&number), 2);
  body.append(3, '\0');
  body.push_back('\0');
  return body;
}

void AppendLinks(NOTEHANDLE note, WORD entries, BYTE mark) {
  std::string value(2, '\0');
  std::memcpy(value.data(), &entries, 2);
  for (WORD i = 0; i < entries; ++i) {
    NOTELINK l{};
    std::memset(&l, mark + i, sizeof l);
    value.append(reinterpret_cast<const char*>(&l), sizeof l);
  }
  ASSERT_EQ(NSFItemAppend(note, 0, "$Links", 6, 7, value.data(), static_cast<DWORD>(value.size())), NOERROR);
}

class SourceInsertionTest : public RewritingPassTest {
 protected:
  // Records as signatures, with the paragraph id of definitions and
  // references ("FF82#7 83#7") and text as 'text' (@face when not face 1).
  std::string Records() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (!out.empty()) out += ' ';
      char sig[32];
      if (n->Signature == 0xFF85) {
        out += "'" + std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "'";
        if (n->Data[4] != 1) out += "@" + std::to_string(n->Data[4]);
        continue;
      }
      if (n->Signature == 0xFF82) {
        WORD id = 0;
        std::memcpy(&id, n->Data + 4, 2);
        std::snprintf(sig, sizeof sig, "FF82#%u", id);
      } else if (n->Signature == 0x83) {
        WORD id = 0;
        std::memcpy(&id, n->Data + 2, 2);
        std::snprintf(sig, sizeof sig, "83#%u", id);
      } else {
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
      }
      out += sig;
    }
    return out;
  }

  // A second note of the database holding value as its Body.
  NOTEHANDLE SourceNote(const CdBuilder& b) {
    NOTEHANDLE note = NewNote(false);
    std::string v = b.ItemValue();
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    return note;
  }

  void AppendFonts(NOTEHANDLE note, const std::vector<std::pair<BYTE, std::string>>& faces) {
    const std::string f = Fonts(faces);
    ASSERT_EQ(NSFItemAppend(note, 0, "$Fonts", 6, TYPE_COMPOSITE, f.data(), static_cast<DWORD>(f.size())), NOERROR);
  }

  // A subform "Sub" whose $Body is body, and a target item holding 't'.
  void SubformAndTarget(const CdBuilder& body) {
    std::string v = body.ItemValue();
    MakeDesign(NOTE_CLASS_FORM, "Sub", "U", "$Body", Bytes(v.begin() + 2, v.end()));
    CdBuilder target;
    Definition(target, 1, 720).PabRef(1).Text(kPlain, "t");
    Store(target);
  }

  // Primes PabIdBase and inserts Body of source by op 2357.
  STATUS InsertItem(NOTEHANDLE source, const char* definition, LONG position) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    if (!chunk) return nnstatus::kGeneralFailure;
    EXPECT_EQ(chunk->RunWalk(kOpPriming, 2, 0, 0, 0, nullptr, nullptr), NOERROR);
    SessionGlobals* g = Session()->Globals;
    g->SourceDbHandle = Db();
    g->SourceNoteHandle = source;
    g->SourceItemName = "Body";
    chunk->PositionFlag = position;
    return chunk->RunWalk(kOpInsertItem, g->PabIdBase, 0, 0, 0, "Body", nullptr);
  }
};

TEST_F(SourceInsertionTest, PrimingFindsTheHighestParagraphId) {
  CdBuilder b;
  Definition(b, 3, 720).PabRef(3).Text(kPlain, "a").Paragraph();
  Definition(b, 12, 720).PabRef(12).Text(kPlain, "b");
  Store(b);
  EXPECT_EQ(Run("Everything", kOpPriming, 2), NOERROR);
  EXPECT_EQ(Session()->Globals->PabIdBase, 12);
  CdBuilder none;
  none.Text(kPlain, "plain");
  Store(none);
  EXPECT_EQ(Run("Everything", kOpPriming, 5), NOERROR);
  EXPECT_EQ(Session()->Globals->PabIdBase, kPrimedIdsWithoutDefinitions);
  EXPECT_EQ(Records(), "'plain'") << "the priming walk rewrites nothing";
}

// The insertion's rules on one source: a definition equal to one of the
// target's takes its id, another one goes above PabIdBase; a face the merge
// renumbered follows; the link carries its entry; the file comes along.
TEST_F(SourceInsertionTest, ItemFromAnotherNote) {
  CdBuilder target;
  Definition(target, 7, 720).PabRef(7).Text(kPlain, "target");
  Store(target);
  AppendFonts(Note(), {{5, "Alpha"}, {6, "Beta"}, {7, "Gamma"}, {8, "Delta"}, {9, "Georgia"}});

  CdBuilder b;
  Definition(b, 3, 720).PabRef(3).Text(kFace7, "src").Paragraph();
  Definition(b, 5, 2880).PabRef(5).Text(kPlain, "five");
  b.HotspotBegin(4, 0, std::string("f.txt\0", 6)).Text(kPlain, "file").HotspotEnd();
  b.Opaque(0xFF91, LinkNumber(1));
  b.Paragraph().PabRef(3).Text(kPlain, "again");
  NOTEHANDLE source = SourceNote(b);
  AppendFonts(source, {{7, "Georgia"}});
  AppendLinks(source, 2, 0x40);
  ASSERT_EQ(NSFNoteAttachMemory(source, "f.txt", "file bytes", 10), NOERROR);

  ASSERT_EQ(InsertItem(source, "Everything", 1), NOERROR);
  // PabIdBase is 7: definition 5 becomes 7 + 1 + 5.
  EXPECT_EQ(Records(),
            "FF82#7 83#7 'target' FF82#7 83#7 'src'@9 81 FF82#13 83#13 'five' FFA9 'file' AA FF92 81 83#7 'again'");
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xFF92) continue;
    ASSERT_GE(n->Length, 44u);
    EXPECT_EQ(n->Data[4], 0x41) << "the second entry of $Links";
  }
  BYTE* bytes = nullptr;
  DWORD length = 0;
  ASSERT_EQ(ReadAttachment(Note(), "f.txt", &bytes, &length, 0), NOERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "file bytes");
  std::free(bytes);
}

// A name the target holds for another file: the copy gets a free name and
// the hotspot names it. A link number past the tables and a file the source
// lacks leave their records as they are.
TEST_F(SourceInsertionTest, TakenNamesAndMissingReferences) {
  CdBuilder target;
  Definition(target, 1, 720).PabRef(1).Text(kPlain, "t");
  Store(target);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "f.txt", "other", 5), NOERROR);

  CdBuilder b;
  Definition(b, 1, 720).PabRef(1);
  b.HotspotBegin(4, 0, std::string("f.txt\0", 6)).Text(kPlain, "one").HotspotEnd();
  b.HotspotBegin(4, 0, std::string("f.txt\0", 6)).Text(kPlain, "two").HotspotEnd();
  b.HotspotBegin(4, 0, std::string("gone.txt\0", 9)).Text(kPlain, "gone").HotspotEnd();
  b.Opaque(0xFF91, LinkNumber(9));
  NOTEHANDLE source = SourceNote(b);
  ASSERT_EQ(NSFNoteAttachMemory(source, "f.txt", "mine", 4), NOERROR);

  nn::StartLogCapture();
  ASSERT_EQ(InsertItem(source, "Everything", 1), NOERROR);
  nn::StopLogCapture();
  std::vector<std::string> names;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xFFA9) names.emplace_back(reinterpret_cast<const char*>(n->Data + 16));
    EXPECT_NE(n->Signature, 0xFF92) << "no entry for link 9";
  }
  EXPECT_EQ(names, (std::vector<std::string>{"f_2.txt", "f_2.txt", "gone.txt"})) << "one copy for both";
  BYTE* bytes = nullptr;
  DWORD length = 0;
  ASSERT_EQ(ReadAttachment(Note(), "f_2.txt", &bytes, &length, 0), NOERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "mine");
  std::free(bytes);
  const std::string log = nn::CapturedLog();
  EXPECT_NE(log.find("gone.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("link 9"), std::string::npos) << log;
}

// Without PabIdBase (sub-code 0) ids stay; before the target with position
// 0; a reference whose definition the source lacks gets the default one.
TEST_F(SourceInsertionTest, PositionsAndMissingDefinitions) {
  CdBuilder target;
  Definition(target, 2, 720).PabRef(2).Text(kPlain, "t");
  CdBuilder b;
  b.PabRef(4).Text(kPlain, "s");
  struct Case {
    LONG position;
    bool primed;
    const char* records;
  } cases[] = {
      {1, true, "FF82#2 83#2 't' FF82#7 83#7 's'"},
      {0, true, "FF82#7 83#7 's' FF82#2 83#2 't'"},
  };
  for (const Case& c : cases) {
    Store(target);
    ASSERT_EQ(InsertItem(SourceNote(b), "Everything", c.position), NOERROR);
    EXPECT_EQ(Records(), c.records) << c.position;
  }
  // No priming: the source keeps its ids.
  Store(target);
  SessionGlobals* g = Session()->Globals;
  g->SourceDbHandle = Db();
  g->SourceNoteHandle = SourceNote(b);
  g->SourceItemName = "Body";
  ASSERT_EQ(Run("Everything", kOpInsertItem, 0, "Body"), NOERROR);
  EXPECT_EQ(Records(), "FF82#2 83#2 't' 83#4 's'");
}

// A chunk of another item: the records of the located range only.
TEST_F(SourceInsertionTest, ChunkRangeOfTheSource) {
  CdBuilder target;
  Definition(target, 1, 720).PabRef(1).Text(kPlain, "t");
  Store(target);
  CdBuilder b;
  Definition(b, 1, 720).PabRef(1).Text(kPlain, "p1").Paragraph().Text(kPlain, "p2").Paragraph().Text(kPlain, "p3");
  NOTEHANDLE source = SourceNote(b);
  std::unique_ptr<NurvoRTItem> sourceItem(NewItem());
  ASSERT_EQ(sourceItem->ConnectBackend(source, "Body", 0), NOERROR);
  std::unique_ptr<NurvoRTChunk> sourceChunk(sourceItem->DefineChunk("Paragraph 2"));
  ASSERT_NE(sourceChunk, nullptr);
  Session()->Globals->Pass.FirstTarget = Session()->Globals->Pass.SecondTarget = 0;
  ASSERT_EQ(sourceChunk->RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr), NOERROR);
  ASSERT_NE(Session()->Globals->Pass.FirstTarget, 0u);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  ASSERT_EQ(chunk->RunWalk(kOpInsertChunk, 1, 0, 0, 0, nullptr, nullptr, nullptr, sourceChunk.get()), NOERROR);
  const std::string text = StoredText();
  EXPECT_EQ(text, "t|p2") << Records();
  // Without a source chunk nothing can be inserted.
  EXPECT_EQ(chunk->RunWalk(kOpInsertChunk, 1, 0, 0, 0, nullptr, nullptr), nnstatus::kMissingArgument);
}

// A design element's body; a name without a design element fails with the
// lookup's status in the chunk's status word, nothing changed.
TEST_F(SourceInsertionTest, SubformBody) {
  CdBuilder target;
  Definition(target, 1, 720).PabRef(1).Text(kPlain, "t");
  Store(target);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  const STATUS status = chunk->RunWalk(kOpSubformBody, 1, 0, 0, 0, "Nope", nullptr);
  EXPECT_NE(status, NOERROR);
  EXPECT_EQ(chunk->StatusWord, status);
  EXPECT_EQ(StoredText(), "t");
}

// The image-resource operation with MakeInLine=Yes: the resource's own
// picture records, sized by the options, stand inside the graphic.
TEST_F(SourceInsertionTest, ImageResourceMadeInline) {
  MakeImageResource(Db(), "logo.gif", std::string("GIF89a\x02\x00\x03\x00\x00\x00\x00;", 14));
  CdBuilder target;
  Definition(target, 1, 720).PabRef(1).Text(kPlain, "t");
  Store(target);
  ASSERT_EQ(Run("Everything", kOpImageResource, 3, "logo.gif"), NOERROR) << "class 0: nothing written";
  EXPECT_EQ(Stored(), "FF82 83 FF85");
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  ASSERT_EQ(chunk->RunWalk(kOpImageResource, 3, 19, 0, 0, "logo.gif", "MakeInLine=Yes ImageWidth=40 WrapText=WRAP"),
            NOERROR);
  std::string sigs;
  WORD width = 0;
  for (RecordNode* n : StoredNodes()) {
    char sig[8];
    std::snprintf(sig, sizeof sig, "%X ", n->Signature);
    sigs += sig;
    if (n->Signature == 0x7D) std::memcpy(&width, n->Data + 10, 2);
  }
  EXPECT_EQ(sigs.rfind("FF82 83 FF85 DD 99 7D 7C", 0), 0u) << sigs;
  EXPECT_EQ(sigs.find("FFF6"), std::string::npos) << "no reference: " << sigs;
  EXPECT_NE(sigs.find("DE"), std::string::npos) << sigs;
  EXPECT_EQ(width, 40);
}

// The insertion methods: their checks, their sources, their statuses.
TEST_F(SourceInsertionTest, ItemAndChunkMethods) {
  CdBuilder target;
  Definition(target, 1, 720).PabRef(1).Text(kPlain, "t");
  CdBuilder b;
  Definition(b, 1, 720).PabRef(1).Text(kPlain, "before").Paragraph();
  b.TableBegin().TableCell(0, 0).PabRef(1).Text(kPlain, "cell").TableEnd();
  b.Paragraph().PabRef(1).Text(kPlain, "after");
  NOTEHANDLE source = SourceNote(b);
  ASSERT_EQ(NSFNoteUpdate(source, 0), NOERROR);
  const NOTEID sourceId = IdOf(source);

  Store(target);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->AppendRTChunk(nullptr, kDbPath, sourceId, "Body", "Table 1", 0), NOERROR);
  EXPECT_EQ(StoredText(), "t|cell");
  EXPECT_EQ(chunk->AppendRTChunk(nullptr, kDbPath, sourceId, "Body", "Table 9", 0), nnstatus::kNotFound);
  EXPECT_EQ(StoredText(), "t|cell");
  EXPECT_NE(chunk->AppendRTChunk(nullptr, "nowhere.nsf", sourceId, "Body", "Table 1", 0), NOERROR);

  chunk.reset();  // an item takes its chunks with it
  Store(target);
  chunk.reset(Item()->DefineChunk("Everything"));
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  EXPECT_EQ(chunk->InsertRTItem(unbound.get()), nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->InsertRTItem(nullptr), nnstatus::kEngineBadArgument);
  std::unique_ptr<NurvoRTItem> bound(NewItem());
  ASSERT_EQ(bound->ConnectBackend(source, "Body", 0), NOERROR);
  EXPECT_EQ(chunk->InsertRTItem(bound.get()), NOERROR);
  EXPECT_EQ(chunk->PositionFlag, 0);
  EXPECT_EQ(StoredText(), "before|cell|after|t");
  EXPECT_EQ(chunk->AppendRTItem(bound.get()), NOERROR);
  EXPECT_EQ(chunk->PositionFlag, 1);
  EXPECT_EQ(StoredText(), "before|cell|after|t|before|cell|after");

  chunk.reset();  // an item takes its chunks with it
  Store(target);
  chunk.reset(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->AppendRTItem(nullptr, kDbPath, sourceId, "Nothing"), nnstatus::kMissingArgument);
  EXPECT_EQ(chunk->AppendRTItem(nullptr, nullptr, sourceId, "Body"), nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->AppendRTItem(nullptr, kDbPath, sourceId, "Body"), NOERROR);
  EXPECT_EQ(StoredText(), "t|before|cell|after");
  EXPECT_EQ(Session()->Globals->SourceNoteHandle, NULLHANDLE) << "the note it opened is closed again";
}

TEST_F(SourceInsertionTest, DesignBodies) {
  CdBuilder body;
  Definition(body, 1, 720).PabRef(1).Text(kPlain, "sub");
  SubformAndTarget(body);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->AppendSubformBody(nullptr), NOERROR);
  EXPECT_EQ(chunk->AppendSubformBody("Sub"), NOERROR);
  EXPECT_EQ(StoredText(), "t|sub");
  EXPECT_EQ(Records(), "FF82#1 83#1 't' FF82#1 83#1 'sub'") << "the equal definition keeps the target's id";
  EXPECT_NE(chunk->AppendFormBody("Sub"), NOERROR) << "a subform is no form";
  EXPECT_NE(chunk->AppendPageBody("Nope"), NOERROR);
  EXPECT_EQ(StoredText(), "t|sub");
}

TEST_F(SourceInsertionTest, SetTextOfAnExtraDefinition) {
  CdBuilder b;
  Definition(b, 1, 720).PabRef(1).Text(kPlain, "a").Paragraph().Text(kPlain, "b").Paragraph().Text(kPlain, "c");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  chunk->StatusWord = 77;
  EXPECT_EQ(chunk->SetText("", "new", 0, nullptr), NOERROR);
  EXPECT_EQ(chunk->StatusWord, 77) << "no definition: nothing happens";
  EXPECT_EQ(chunk->SetText("Paragraph 2", "new text", 3, nullptr), NOERROR);
  EXPECT_EQ(StoredText(), "a|new|c");
  nn::StartLogCapture();
  EXPECT_NE(chunk->SetText("Bogus 9", "x", 0, nullptr), NOERROR);
  nn::StopLogCapture();
  EXPECT_NE(std::string(nn::CapturedLog()).find("Bogus 9"), std::string::npos);
  EXPECT_EQ(StoredText(), "a|new|c");
}

// A field of a design body is composed anew in the target: a name of its
// own in the note, listed in $Fields.
TEST_F(SourceInsertionTest, FieldsOfADesignBody) {
  CdBuilder body;
  Definition(body, 1, 720).PabRef(1).Text(kPlain, "Amount: ");
  body.Add(0xFF8A, {{"DefaultLength", 1}, {"NameLength", 5}}, "1Total");
  body.Text(kPlain, "");
  SubformAndTarget(body);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  ASSERT_EQ(chunk->AppendSubformBody("Sub"), NOERROR);
  ASSERT_EQ(chunk->AppendSubformBody("Sub"), NOERROR);
  std::vector<std::string> names;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xFF8A || n->Length < 40) continue;
    WORD defaultLength = 0, nameLength = 0;
    std::memcpy(&defaultLength, n->Data + 24, 2);
    std::memcpy(&nameLength, n->Data + 32, 2);
    names.emplace_back(reinterpret_cast<const char*>(n->Data) + 40 + defaultLength, nameLength);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Total", "Total1"}));
  char fields[256] = {};
  ASSERT_EQ(NSFItemInfo(Note(), "$Fields", 7, nullptr, nullptr, nullptr, nullptr), NOERROR);
  NSFItemConvertToText(Note(), "$Fields", fields, sizeof fields, ';');
  EXPECT_EQ(std::string(fields), "Total;Total1");
}

// A new row of AppendRow (the chunk's own rows, no copy flag), written by
// the insertion as the row step calls it: cell texts and colours from the
// column option texts, other records of the cells left out; a merged cell
// refuses the row.
class NewRowTest : public SourceInsertionTest {
 protected:
  // Inserts records first..last of the stored item as a new row after a
  // table begin; the records written, as Records() shows them.
  std::string NewRow(DWORD first, DWORD last, STATUS* status) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Table 1"));
    auto x = std::make_unique<ChunkPassContext>();
    x->Session = Session();
    x->Item = Item();
    x->NoteHandle = Note();
    x->Chunk = chunk.get();
    x->Op = kOpAppendRow;
    x->Records = LoadItemRecords(Item(), 0, nullptr, Note(), "Body");
    Item()->State->PendingRecords = x->Records;
    EXPECT_EQ(StartRewritingPass(x.get()), NOERROR);
    BYTE table[16] = {0xA3, 16};
    EXPECT_EQ(WriteCDRecord(table, 0xA3, sizeof table, &x->Writer), NOERROR);
    x->FoundFirst = first;
    x->FoundLast = last;
    *status = InsertSourceRichText(chunk.get(), x.get(), 0);
    extra_ = x->ExtraStatus;
    std::string out;
    for (RecordNode* n = Item()->State->OutputRecords->FirstNode; n != nullptr; n = n->Next) {
      char sig[40];
      if (n->Signature == 0xFF85) {
        std::snprintf(sig, sizeof sig, "'%.*s'@%02X", static_cast<int>(n->Length - 8), n->Data + 8, n->Data[5]);
      } else if (n->Signature == 0xA4) {
        WORD colour = 0;
        std::memcpy(&colour, n->Data + 16, 2);
        std::snprintf(sig, sizeof sig, "A4(%u,%02X,%u)", n->Data[3], n->Data[11], colour);
      } else {
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
      }
      out += std::string(out.empty() ? "" : " ") + sig;
    }
    WriterCloseSegment(&x->Writer);
    FreeItemRecordList(Session(), Item()->State->OutputRecords);
    return out;
  }
  STATUS extra_ = NOERROR;
};

TEST_F(NewRowTest, CellsFromColumnTexts) {
  CdBuilder b;
  Definition(b, 1, 720).PabRef(1).Text(kPlain, "x").Paragraph();                      // 1-4
  b.TableBegin().TableCell(0, 0).PabRef(1).Text(kPlain, "a").Text(kPlain, "a2");        // 5-9
  b.TableCell(0, 1).PabRef(1).Text(kPlain, "b");                                        // 10-12
  b.TableBegin().TableCell(0, 0).Text(kPlain, "nested").TableEnd();                      // 13-16
  b.TableEnd();                                                                         // 17
  Store(b);
  SessionGlobals* g = Session()->Globals;
  g->Table = TableComposeInputs{};
  g->Table.ColumnStrings[1] = "Text=Total TextFont=Bold CellColor=YELLOW VertAlign=Bottom";
  STATUS status = NOERROR;
  const std::string records = NewRow(6, 16, &status);
  ASSERT_EQ(status, NOERROR);
  // Face 1 plain is 0A000001 (attributes byte 00); bold sets attribute bit 1.
  EXPECT_EQ(records, "81 A3 A4(0,00,0) 83 ''@00 A4(1,81,6) 83 'Total'@01 D3") << "nested table and 'a2' left out";

  g->Table.ColumnStrings[1] = "Plain words";
  EXPECT_EQ(NewRow(6, 12, &status), "81 A3 A4(0,00,0) 83 ''@00 A4(1,00,0) 83 'Plain words'@00");
  g->Table = TableComposeInputs{};
}

TEST_F(NewRowTest, MergedCellsRefuseTheRow) {
  CdBuilder b;
  Definition(b, 1, 720).PabRef(1).Text(kPlain, "x").Paragraph();  // 1-4
  b.TableBegin().TableCell(0, 0);                                   // 5-6
  b.Add(0xA4, {{"Row", 0}, {"Column", 1}, {"ColumnSpan", 2}});      // 7
  b.Text(kPlain, "b").TableEnd();                                   // 8-9
  Store(b);
  STATUS status = NOERROR;
  NewRow(6, 8, &status);
  EXPECT_EQ(status, nnstatus::kGeneralFailure);
  EXPECT_EQ(extra_, nnstatus::kEngineBadArgument);
}

}  // namespace
}  // namespace nntest
