// The corpus items with pictures, legacy bitmaps, file hotspots or section
// bars written as MIME messages: every cid: the HTML part refers to has the
// part of that Content-ID (image resources included, once the resource is
// in the database), and Python's email package reads each message without
// defects.
#include "engine/mime/mime_fixture.h"

#include "engine/writer/corpus_bodies.h"
#include "support/cd_builder.h"

#include "nnotes/nsfnote.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

class CorpusMimeTest : public MimeTest {
 protected:
  // The item's pieces as the Body of a memo, exported as a message file.
  std::string Export(const BodyItem& body, std::size_t k) {
    NOTEHANDLE note = NewNote(false);
    SetText(note, "From", "ann@acme.example");
    SetText(note, "Subject", "Corpus item");
    for (const std::string& piece : body.pieces) {
      EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR);
    }
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    const std::string path = DataFile("m" + std::to_string(k) + ".eml");
    Bind(note)->ExportToMIME(path.c_str(), nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(CorpusMimeTest, EveryContentIdTheHtmlUsesHasItsPart) {
  const std::vector<BodyItem> items = CorpusBodiesHolding({"0x0099 ", "0x0095 ", "0xFFA9 ", "0xFFAC "}, true);
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  // The image resource jnx-135's picture names, in the memos' database.
  CdBuilder image;
  image.Graphic(0, 0).Image(1, 1, 1, std::string("GIF89a\1\0\1\0\0\0\0;", 14));
  const std::string records = image.Stream();
  MakeDesign(NOTE_CLASS_FORM, "MacAppletImage", "34CiQP", "$ImageData", Bytes(records.begin(), records.end()));
  std::vector<std::string> messages;
  for (std::size_t k = 0; k < items.size(); ++k) messages.push_back(Export(items[k], k));
  const std::vector<MimeProbeResult> results = RunMimeProbes(messages);
  ASSERT_EQ(results.size(), items.size());
  int references = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const MimeProbeResult& r = results[k];
    ASSERT_EQ(r.status, 0) << items[k].name << r.error;
    EXPECT_TRUE(r.data["defects"].empty()) << items[k].name << r.data["defects"].dump();
    std::set<std::string> ids;
    std::string html;
    for (const auto& p : r.data["parts"]) {
      if (p["cid"].is_string()) ids.insert(p["cid"].get<std::string>());
      if (p["type"] == "text/html") html = p["text"].get<std::string>();
    }
    std::smatch m;
    for (auto at = html.cbegin(); std::regex_search(at, html.cend(), m, std::regex("cid:([^\"' >]+)"));
         at = m.suffix().first) {
      ++references;
      EXPECT_EQ(ids.count("<" + m[1].str() + ">"), 1u) << items[k].name << " cid:" << m[1];
    }
  }
  EXPECT_GT(references, 10);
}

} // namespace
} // namespace nntest
