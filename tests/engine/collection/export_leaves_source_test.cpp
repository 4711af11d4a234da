// Every export of a collection reads its database and changes nothing in
// it: after each format (ePub, JSON, CSV, HTML, MHT, EML), with the capsule
// on and off, to a file and into a buffer, the database file holds the same
// notes, items, objects and change records as before, read from the file by
// Python's sqlite3. The documents carry an attachment behind a file hotspot
// and a document link, and the front and end items carry one too: the
// copies a capsule or contents document takes of them stay in notes the
// export never stores. Each export succeeds, and each output that carries
// files holds every file of its documents, once and whole (read by
// Python's email and zipfile modules).
#include "collection_export_fixture.h"

#include "NurvoRTItem.h"
#include "support/checkers.h"
#include "support/md5_hex.h"
#include "support/mime_probe.h"
#include "support/run_program.h"
#include "support/zip_probe.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

using namespace std::string_literals;

constexpr char kPayload[] = "1. Figures\n2. Outlook\n";

class ExportLeavesSourceTest : public CollectionExportTest {
 protected:
  struct Listing {
    DBHANDLE db;
    std::string text;
  };

  // Every note of the database, a line each: note ID, UNID, sequence and
  // its time, the time of the last update, class.
  std::string Notes() {
    const NSFSEARCHPROC each = [](void* context, SEARCH_MATCH* match, ITEM_TABLE*) -> STATUS {
      const ORIGINATORID& oid = match->OriginatorID;
      TIMEDATE modified{};
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(static_cast<Listing*>(context)->db, match->ID.NoteID, 0, &note) == NOERROR) {
        NSFNoteGetInfo(note, _NOTE_MODIFIED, &modified);
        NSFNoteClose(note);
      }
      char line[160];
      std::snprintf(line, sizeof line, "%08X %08X%08X%08X%08X %u %08X%08X %08X%08X %04X\n",
                    static_cast<unsigned>(match->ID.NoteID), static_cast<unsigned>(oid.File.Innards[1]),
                    static_cast<unsigned>(oid.File.Innards[0]), static_cast<unsigned>(oid.Note.Innards[1]),
                    static_cast<unsigned>(oid.Note.Innards[0]), static_cast<unsigned>(oid.Sequence),
                    static_cast<unsigned>(oid.SequenceTime.Innards[1]),
                    static_cast<unsigned>(oid.SequenceTime.Innards[0]),
                    static_cast<unsigned>(modified.Innards[1]), static_cast<unsigned>(modified.Innards[0]),
                    static_cast<unsigned>(match->NoteClass));
      static_cast<Listing*>(context)->text += line;
      return NOERROR;
    };
    Listing listing{db_, {}};
    EXPECT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_ALL, nullptr, each, &listing, nullptr), NOERROR);
    return listing.text;
  }

  // The database file, table by table, every row in order, read by
  // Python's sqlite3 (the view and full-text indexes aside: reads keep
  // them).
  std::string Snapshot() {
    const ProgramResult r = RunProgram(
        {"python3", "-c",
         "import sqlite3,sys\n"
         "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
         "for (t,) in c.execute(\"select name from sqlite_master where type = 'table' order by name\"):\n"
         "  if t.startswith('nn_view') or t.startswith('nn_ft') or t.startswith('sqlite_'): continue\n"
         "  print('table', t)\n"
         "  for row in sorted(c.execute('select * from ' + t), key=repr):\n"
         "    print(' ', [bytes(v).hex() if isinstance(v, bytes) else v for v in row])\n",
         DataFile("pages.nsf")},
        DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Each named file once in the message, whole.
  static void ExpectFiles(const std::string& message, std::initializer_list<const char*> names) {
    const MimeProbeResult probe = RunMimeProbe(message);
    ASSERT_EQ(probe.status, 0) << probe.error;
    for (const char* name : names) {
      int found = 0;
      for (const auto& part : probe.data["parts"]) {
        if (part["filename"] != name) continue;
        ++found;
        EXPECT_EQ(part["md5"], Md5Hex(kPayload)) << name;
      }
      EXPECT_EQ(found, 1) << name << "\n" << probe.Tree();
    }
  }

  // A stored note of the database whose Body names the attachment name
  // by a file hotspot; its handle, open, when keep is set.
  UNID FileDoc(const std::string& subject, const std::string& name, NOTEHANDLE* keep = nullptr) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlainFont, subject + " with ");
    b.HotspotBegin(4, 0, name + '\0' + name + '\0').Text(kPlainFont, name).HotspotEnd();
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    EXPECT_EQ(NSFNoteAttachMemory(note, name.c_str(), kPayload, sizeof kPayload - 1), NOERROR);
    const std::string v = b.ItemValue();
    NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    if (keep != nullptr) {
      *keep = note;
    } else {
      NSFNoteClose(note);
    }
    return UNID{oid.File, oid.Note};
  }
};

TEST_F(ExportLeavesSourceTest, NoExportChangesTheDatabaseItReads) {
  const UNID alpha = FileDoc("Alpha", "notes.txt");
  Append(db_, alpha);
  CdBuilder linked;
  linked.PabDef(1).PabRef(1).Text(kPlainFont, "see ");
  LinkTo(linked, db_, alpha);
  DocWith("Beta", linked);
  // The front and end items: notes of the same database with a file each,
  // which a capsule or a contents document copies.
  NOTEHANDLE frontNote = NULLHANDLE, endNote = NULLHANDLE;
  FileDoc("Front", "front.txt", &frontNote);
  FileDoc("End", "end.txt", &endNote);
  auto front = std::make_unique<NurvoRTItem>(Session());
  auto end = std::make_unique<NurvoRTItem>(Session());
  struct Closer {
    std::unique_ptr<NurvoRTItem>& front;
    std::unique_ptr<NurvoRTItem>& end;
    NOTEHANDLE notes[2];
    ~Closer() {
      front.reset();
      end.reset();
      for (NOTEHANDLE note : notes) NSFNoteClose(note);
    }
  } closer{front, end, {frontNote, endNote}};
  ASSERT_EQ(front->ConnectBackend(frontNote, "Body", 0), NOERROR);
  ASSERT_EQ(end->ConnectBackend(endNote, "Body", 0), NOERROR);

  const std::string before = Snapshot();
  ASSERT_FALSE(before.empty());
  NurvoCollection* c = Collection();
  std::vector<char> buffer(NurvoCollection::kExportBufferSize, '\0');
  DWORD length = 0;
  // Each case writes into a folder of its own.
  std::string folder;
  const auto out = [&](const char* name) { return folder + "/" + name; };
  const auto buffered = [&] { return std::string(buffer.data(), length); };
  const auto besides = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) EXPECT_EQ(ReadFile(out(name)), kPayload) << name;
  };
  const std::string alphaStem = Stem(alpha);
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<void()> check;  // the files the output carries
  };
  const Case cases[] = {
      {"epub", [&] { c->ExportToEPub(out("c.epub").c_str(), nullptr, "", 0, nullptr, front.get(), end.get()); },
       [&] {
         const ZipProbeResult zip = ProbeZip(out("c.epub"), DataDir());
         ASSERT_TRUE(zip.ok) << zip.error;
         const ZipProbeEntry* notes = zip.Find(alphaStem + "/notes.txt");
         ASSERT_NE(notes, nullptr);
         EXPECT_EQ(notes->bytes, kPayload);
       }},
      {"json file", [&] { c->ExportToJSON(out("c.json").c_str(), nullptr, "Subject,Body", "", 0, nullptr); }, nullptr},
      {"json buffer", [&] { c->GenerateJSON(nullptr, "Subject,Body", "", 0, buffer.data(), nullptr, nullptr); },
       nullptr},
      {"csv file", [&] { c->ExportToCSV(out("c.csv").c_str(), nullptr, "Subject,Body", "", 0, nullptr); }, nullptr},
      {"csv buffer", [&] { c->GenerateCSV(nullptr, "Subject,Body", "", 0, buffer.data(), nullptr, nullptr); },
       nullptr},
      {"csv rows per attachment",
       [&] {
         c->ExportToCSV(out("r.csv").c_str(), nullptr, "Subject,Body",
                        "RepeatBy=attach SkipAttachmentOnlyFields=Yes SkipExtracts=No", 0, nullptr);
       },
       [&] { besides({(alphaStem + "_notes.txt").c_str()}); }},
      {"html capsule file",
       [&] { c->ExportToHTML(out("c.html").c_str(), "HTML", "Sort=No", 0, nullptr, front.get(), end.get()); },
       [&] { besides({"front.txt", "notes.txt", "end.txt"}); }},
      {"html files",
       [&] { c->ExportToHTML(out("f.html").c_str(), "HTML", "Sort=No Capsule=No", 0, nullptr, front.get(), end.get()); },
       [&] { besides({"front.txt", "notes.txt", "end.txt"}); }},
      {"html capsule buffer",
       [&] { c->GenerateHTML("HTML", "Sort=No", 0, buffer.data(), &length, nullptr, front.get(), end.get()); },
       nullptr},
      {"html buffer",
       [&] { c->GenerateHTML("HTML", "Sort=No Capsule=No", 0, buffer.data(), &length, nullptr, front.get(), end.get()); },
       nullptr},
      {"html attachment variant",
       [&] { c->ExportToHTMLAttachment("c.html", "HTML", "Sort=No", 0, nullptr, front.get(), end.get()); }, nullptr},
      // A web archive file leaves files out unless FileHandling= says
      // otherwise; the buffer forms below carry them.
      {"mht capsule file",
       [&] {
         c->ExportToWebArchive(out("c.mht").c_str(), nullptr, "HTML", nullptr, 0, "Sort=No", 0, nullptr, front.get(),
                               end.get());
       },
       nullptr},
      {"mht files",
       [&] {
         c->ExportToWebArchive(out("f.mht").c_str(), nullptr, "HTML", nullptr, 0, "Sort=No Capsule=No", 0, nullptr,
                               front.get(), end.get());
       },
       nullptr},
      {"mht capsule buffer",
       [&] {
         c->GenerateWebArchive(nullptr, "HTML", nullptr, 0, "Sort=No", 0, buffer.data(), &length, nullptr, nullptr,
                               front.get(), end.get());
       },
       [&] { ExpectFiles(buffered(), {"front.txt", "notes.txt", "end.txt"}); }},
      {"mht buffer",
       [&] {
         c->GenerateWebArchive(nullptr, "HTML", nullptr, 0, "Sort=No Capsule=No", 0, buffer.data(), &length, nullptr,
                               nullptr, front.get(), end.get());
       },
       [&] {
         // Several messages one after the other: each file named once.
         for (const char* name : {"front.txt", "notes.txt", "end.txt"}) {
           EXPECT_EQ(Count(buffered(), "filename=\""s + name + "\""), 1u) << name;
         }
       }},
      {"mht attachment variant",
       [&] {
         c->ExportToWebArchiveAttachment("c.mht", nullptr, "HTML", nullptr, 0, "Sort=No", 0, nullptr, front.get(),
                                         end.get());
       },
       nullptr},
      {"eml capsule file",
       [&] {
         c->ExportToMailArchive(out("c.eml").c_str(), nullptr, "HTML", nullptr, 0, "Sort=No", 0, nullptr, front.get(),
                                end.get());
       },
       [&] { ExpectFiles(ReadFile(out("c.eml")), {"front.txt", "notes.txt", "end.txt"}); }},
      {"eml files",
       [&] {
         c->ExportToMailArchive(out("f.eml").c_str(), nullptr, "HTML", nullptr, 0, "Sort=No Capsule=No", 0, nullptr,
                                front.get(), end.get());
       },
       [&] {
         ExpectFiles(ReadFile(out("f.eml")), {"front.txt", "end.txt"});
         ExpectFiles(ReadFile(out(("f_" + alphaStem + ".eml").c_str())), {"notes.txt"});
       }},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    folder = DataFile("out/" + std::to_string(++n));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    c->StatusWord = NOERROR;
    c->ErrorNumber = 0;
    length = 0;
    // Each export on its own: a note one leaves fails that one alone.
    const std::string notes = Notes();
    k.run();
    EXPECT_EQ(c->StatusWord, NOERROR) << Log();
    EXPECT_EQ(c->ErrorNumber, 0u) << Log();
    if (k.check) k.check();
    EXPECT_EQ(Notes(), notes) << Log();
  }
  // Nor anything else of the file: items, objects, change records.
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace nntest
