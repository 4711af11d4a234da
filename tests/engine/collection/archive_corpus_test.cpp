// The corpus database (corpus_collection.h) exported by rtexport as web
// and mail archives, one capsule and a file per document: every message is
// read by Python's email package without a defect under both policies and
// with no line over 998 bytes, each cid: it names is a part of it, each
// document's longest text record is in its decoded HTML, and the capsule
// and the contents documents hold the documents in the collection's order.
#include "collection_export_fixture.h"
#include "corpus_collection.h"

#include "support/cd_dump.h"
#include "support/mime_probe.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The decoded HTML of a message, tags as blanks, blanks collapsed.
std::string HtmlText(const MimeProbeResult& r, std::string* html) {
  html->clear();
  for (const nlohmann::json& part : r.data["parts"]) {
    if (part["type"] == "text/html" && part["text"].is_string()) *html += part["text"].get<std::string>();
  }
  std::string text;
  bool inTag = false;
  for (char c : *html) {
    if (c == '<') inTag = true;
    const char put = inTag || std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    if (c == '>') inTag = false;
    if (put != ' ' || (!text.empty() && text.back() != ' ')) text += put;
  }
  return text;
}

class ArchiveCorpusTest : public CollectionTest {};

TEST_F(ArchiveCorpusTest, CorpusArchivesAreSoundMessagesInTheCollectionsOrder) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  if (!std::filesystem::exists(CdCorpusDir() + "/index.tsv")) GTEST_SKIP() << "the corpus is absent";
  TearDownDatabases();
  BuildCorpusCollection(DataDir());
  if (HasFatalFailure()) return;
  const std::string base = "Title=Subject Category1=Categories Sort=Yes ";
  std::vector<std::string> order;
  std::map<std::string, std::string> keyOf;
  ReadCollectionOrder(DataDir(), base, &order, &keyOf);
  if (HasFatalFailure()) return;
  ASSERT_GT(order.size(), 40u);

  // The probe of each document's longest text record, by UNID.
  std::map<std::string, std::string> probeOf;
  int probed = 0;
  {
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("corpus.nsf", &db), NOERROR);
    for (const auto& [unidText, key] : keyOf) {
      UNID unid{};
      ASSERT_TRUE(TextToUnid(unidText.c_str(), &unid));
      NOTEHANDLE note = NULLHANDLE;
      ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR) << unidText;
      bool fields = false;
      const std::string probe = Probe(LongestText(StoredItemValues(note, "Body"), &fields));
      NSFNoteClose(note);
      // A Body with fields of its own is laid into the form's field by the
      // platform, whose text may differ (as in the ePub corpus test).
      if (!probe.empty()) ++probed;
      if (!probe.empty() && !fields) probeOf[unidText] = probe;
    }
    NSFDbClose(db);
  }
  EXPECT_GT(probed, 20);

  struct Output {
    std::string name;       // the file, relative to the data folder
    std::string unid;       // a document's file: its UNID
    bool capsule = false;
    int tocPage = 0;        // a category page: its number
  };
  // Image resources the database lacks: the HTML names them, the writer
  // finds nothing to make their parts of (its lines name them).
  std::set<std::string> lacking;
  std::vector<Output> outputs;
  for (const char* kind : {"mht", "eml"}) {
    for (const bool capsule : {true, false}) {
      const std::string folder = std::string(kind) + (capsule ? "-capsule" : "-files");
      ASSERT_EQ(mkdir(DataFile(folder).c_str(), 0700), 0);
      const std::string file = folder + "/coll." + kind;
      ProgramResult r = RunProgram({NN_RTEXPORT, "corpus.nsf", "--formula", "SELECT @All", "--to", kind,
                                    DataFile(file), "--options", base + (capsule ? "" : "Capsule=No")},
                                   DataDir());
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string notFound = "image resource '";
      for (std::size_t at = r.err.find(notFound); at != std::string::npos; at = r.err.find(notFound, at + 1)) {
        const std::size_t from = at + notFound.size();
        std::string name = r.err.substr(from, r.err.find('\'', from) - from);
        for (char& c : name) {
          if (c == '/' || c == '\\') c = '_';
        }
        lacking.insert("<" + name + ">");
      }
      outputs.push_back({file, "", capsule, 0});
      if (capsule) continue;
      for (int page = 1; page <= 4; ++page) {
        outputs.push_back({folder + "/coll_toc" + std::to_string(page) + "." + kind, "", false, page});
      }
      for (const auto& [unid, key] : keyOf) outputs.push_back({folder + "/coll_" + unid + "." + kind, unid});
    }
  }
  std::vector<std::string> messages;
  for (const Output& o : outputs) messages.push_back(ReadFile(DataFile(o.name)));
  const std::vector<MimeProbeResult> probes = RunMimeProbes(messages);
  ASSERT_EQ(probes.size(), outputs.size());
  std::map<std::string, std::vector<std::string>> listed;  // folder: the category pages' documents
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Output& o = outputs[i];
    const MimeProbeResult& r = probes[i];
    SCOPED_TRACE(o.name);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(r.data["defects"].empty()) << r.data["defects"].dump();
    EXPECT_TRUE(r.data["part_defects"].empty()) << r.data["part_defects"].dump();
    std::string html;
    const std::string text = HtmlText(r, &html);
    // Every cid: the HTML names is a part of the message.
    std::set<std::string> parts;
    for (const nlohmann::json& part : r.data["parts"]) {
      if (part["cid"].is_string()) parts.insert(part["cid"].get<std::string>());
    }
    for (std::size_t at = html.find("cid:"); at != std::string::npos; at = html.find("cid:", at + 4)) {
      const std::string id = "<" + html.substr(at + 4, html.find_first_of("\"' >)", at) - at - 4) + ">";
      if (lacking.count(id) == 0) {
        EXPECT_EQ(parts.count(id), 1u) << id;
      }
    }
    if (!o.unid.empty()) {
      if (probeOf.count(o.unid) != 0) {
        EXPECT_NE(text.find(probeOf[o.unid]), std::string::npos) << probeOf[o.unid];
      }
    } else if (o.capsule) {
      // Every document in its div, in order, holding its text.
      std::size_t at = 0;
      for (std::size_t n = 1; n <= order.size(); ++n) {
        const std::size_t div = html.find("id='capsuleDoc" + std::to_string(n) + "'", at);
        ASSERT_NE(div, std::string::npos) << n;
        const std::size_t marker = html.rfind("unid=", div);
        ASSERT_NE(marker, std::string::npos) << n;
        EXPECT_EQ(keyOf[html.substr(marker + 5, 32)], order[n - 1]) << n;
        at = div;
      }
      for (const auto& [unid, probe] : probeOf) EXPECT_NE(text.find(probe), std::string::npos) << probe;
    } else if (o.tocPage > 0) {
      for (const std::string& unid : DocumentLinks(html, "coll")) {
        listed[o.name.substr(0, o.name.find('/'))].push_back(keyOf[unid]);
      }
    } else {
      for (const char* category : {"Kit", "Mid", "Zeta", "alpha"}) EXPECT_NE(text.find(category), std::string::npos);
    }
  }
  // The category pages list every document once, in order.
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& [folder, keys] : listed) EXPECT_EQ(keys, order) << folder;
}

}  // namespace
}  // namespace nntest
