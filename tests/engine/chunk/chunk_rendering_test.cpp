// The chunk's rendering entry points over items built with the CD kit:
// whole documents, a chunk's own range, ranges of an extra definition in
// one document, the host's event in chunks of the flush threshold, failing
// deliveries, MIME buffers with their postscript and the cached context,
// and the two digests. Text records hold bracketed pass-through text, which
// the renderer copies itself.
#include "engine/chunk/pass_fixture.h"

#include "chunk/chunk_state.h"
#include "item/item_state.h"
#include "session/conversion_context.h"
#include "session/css_rule_store.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/paragraph_definition.h"
#include "session/attachment_services.h"
#include "writer/paragraph_style_map.h"
#include "EngineServices.h"
#include "support/zip_probe.h"
#include "zipstorage.h"

#include "nnotes/nls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt

CdBuilder& Start(CdBuilder& b) {
  return b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}}).PabRef(1);
}

// Text of the host's event, collected per call.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}
void CollectEvent(NurvoRTChunk*, const char* text, DWORD length) { Events().emplace_back(text, length); }

class ChunkRenderingTest : public PassTest {
 protected:
  void TearDown() override {
    Events().clear();
    PassTest::TearDown();
  }

  // GenerateHTML's text ("" for null), released to the pool; lines are not
  // cut.
  std::string Html(NurvoRTChunk* chunk, const std::string& options = "", const char* extra = nullptr,
                   const char* language = "HTML", void* event = nullptr) {
    const std::string all = "AddNewlines=No " + options;
    char* text = chunk->GenerateHTML(extra, language, all.c_str(), 0, nullptr, event, nullptr);
    std::string result = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return result;
  }
};

TEST_F(ChunkRenderingTest, WholeItemIsOneDocument) {
  CdBuilder b;
  Start(b).Text(kPlain, "[<p>A</p>]").Paragraph().Text(kPlain, "[<p>B</p>]");
  Store(b);
  auto chunk = Define("Everything");
  EXPECT_EQ(Html(chunk.get()), "<html><body><p>A</p><br><p>B</p></body></html>");
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(Html(chunk.get(), "", nullptr, "XHTML"), "<html><body><p>A</p><br /><p>B</p></body></html>");
  EXPECT_EQ(Html(chunk.get(), "Postscript=<!--end-->"),
            "<html><body><p>A</p><br><p>B</p></body></html><!--end-->");
  EXPECT_EQ(chunk->State->Context, nullptr);
}

// A walk that ran out of memory (the style map could not keep what it
// saw) renders less than the item holds: the rendering says so, and the
// count the programs check hears of it, or the shorter text would pass for
// the item's.
TEST_F(ChunkRenderingTest, AWalkThatRanOutOfMemoryIsCounted) {
  CdBuilder b;
  Start(b).Text(kPlain, "[<p>A</p>]").Paragraph().Text(kPlain, "[<p>B</p>]");
  Store(b);
  auto chunk = Define("Everything");
  const DWORD before = AllocationFailures();
  FailStyleMapWalksForTests(true);
  const std::string cut = Html(chunk.get());
  FailStyleMapWalksForTests(false);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kNoMemory) << cut;
  EXPECT_NE(AllocationFailures(), before) << cut;
  EXPECT_EQ(Html(chunk.get()), "<html><body><p>A</p><br><p>B</p></body></html>");
}

// Quoted-printable as a decoder reads it: soft breaks dropped, escapes
// turned back into their bytes, line ends left out.
std::string DecodeQuotedPrintable(const std::string& qp) {
  std::string out;
  for (std::size_t i = 0; i < qp.size(); ++i) {
    if (qp[i] == '\r' || qp[i] == '\n') continue;
    if (qp[i] != '=' || i + 1 >= qp.size()) {
      out += qp[i];
      continue;
    }
    if (qp[i + 1] == '\r' || qp[i + 1] == '\n') continue;  // soft break
    if (i + 2 >= qp.size() || !std::isxdigit(static_cast<unsigned char>(qp[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(qp[i + 2]))) {
      out += qp[i];  // no escape: kept, and the comparison fails on it
      continue;
    }
    out += static_cast<char>(std::stoi(qp.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string WithoutLineEnds(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
             text.end());
  return text;
}

// A document longer than the flush threshold, rendered into the caller's
// buffer: the partial flushes have no target, and the text is translated
// and encoded once, at the end, as a short one is.
TEST_F(ChunkRenderingTest, LongDocumentsForTheCallersBufferAreTranslatedAndEncodedOnce) {
  CdBuilder b;
  Start(b);
  const std::string line = nn::Utf8ToLmbcs("Gr\u00fc\u00dfe = caf\u00e9, a line of plain text and markup");
  for (int i = 0; i < 300; ++i) b.Text(kPlain, line + " " + std::to_string(i)).Paragraph();
  Store(b);
  auto chunk = Define("Everything");
  const std::string lmbcs = Html(chunk.get(), "NewlineOnParagraph=Yes");
  ASSERT_GT(lmbcs.size(), 16351u);  // the flush threshold without a target
  const std::string utf8 = nn::LmbcsToUtf8(lmbcs);
  EXPECT_EQ(Html(chunk.get(), "NewlineOnParagraph=Yes Translation=Yes Charset=UTF-8"), utf8);
  const std::string qp =
      Html(chunk.get(), "ContentTransferEncoding=quoted-printable Translation=Yes Charset=UTF-8");
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(qp.find("=3D3D"), std::string::npos);
  EXPECT_EQ(DecodeQuotedPrintable(qp), WithoutLineEnds(utf8));
}

TEST_F(ChunkRenderingTest, TextRunsAndTheirStyleMappings) {
  constexpr DWORD kBold = 0x0A000101;
  CdBuilder b;
  Start(b).Text(kPlain, "Hello <you>").Text(kBold, " & me");
  Store(b);
  auto chunk = Define("Everything");
  const std::string span = "<span style=\"font-size: 10pt; font-family: sans-serif; \">";
  EXPECT_EQ(Html(chunk.get(), "", nullptr, "XHTML"),
            "<html><body>" + span + "Hello &lt;you&gt;</span>" + span + "<strong> &amp; me</strong></span></body></html>");
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  // Each font without a user mapping has an internal one, made once.
  _StyleMapping_Info* bold = Item()->GetStyleMappingByFontID(kBold, 1);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->StyleText, span + "<strong>");
  EXPECT_STREQ(bold->ClassName, "</strong></span>");
  Html(chunk.get());
  int mappings = 0;
  for (_StyleMapping_Info* m = Item()->State->InternalStyleMappings; m != nullptr; m = m->Next) ++mappings;
  EXPECT_EQ(mappings, 2);
}

// Every text run of the range gets its style mapping: also the runs right
// after a definition hidden by its bits, which the pre-scan passes over,
// and a run in the font of the text effect record before it rather than
// its own.
TEST_F(ChunkRenderingTest, StyleMappingsCoverHiddenRunsAndTextEffects) {
  constexpr DWORD kHiddenFont = 0x0C000001;  // 12 pt
  constexpr DWORD kEffectFont = 0x0E000001;  // 14 pt
  constexpr DWORD kOwnFont = 0x10000001;     // 16 pt, under the effect
  CdBuilder b;
  Start(b).Text(kPlain, "shown")
      .Paragraph().PabDef(2, {{"Flags", kPabHideRead}}).Text(kHiddenFont, "hidden").PabRef(2)
      .Paragraph().PabRef(1).Opaque(0xFFC3, LeBytes().D(kEffectFont).str()).Text(kOwnFont, "in effect");
  Store(b);
  auto chunk = Define("Everything");
  const std::string html = Html(chunk.get());
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_NE(html.find(">in effect<"), std::string::npos) << html;
  for (DWORD font : {kPlain, kHiddenFont, kEffectFont}) {
    EXPECT_NE(Item()->GetStyleMappingByFontID(font, 1), nullptr) << std::hex << font;
  }
  EXPECT_EQ(Item()->GetStyleMappingByFontID(kOwnFont, 1), nullptr);
}

TEST_F(ChunkRenderingTest, OnlyTheChunksRangeIsRendered) {
  CdBuilder b;
  Start(b).Text(kPlain, "[<out1>]").TableBegin().TableCell(0, 0).Text(kPlain, "[<in>]").TableEnd();
  b.Text(kPlain, "[<out2>]");
  Store(b);
  auto table = Define("Table 1");
  const std::string tableHtml =
      "<html><body><table cellspacing='0' cellpadding='0' border='0' style='table-layout:fixed;'>"
      "<tr valign='top'><td width='0' style=\"border:none;\"><in></td></tr></table></body></html>";
  EXPECT_EQ(Html(table.get()), tableHtml);
  // Nothing matched: the document is still closed.
  auto missing = Define("Table 2");
  EXPECT_EQ(Html(missing.get()), "<html><body></body></html>");
  // Ranges of an extra definition go into one document.
  auto everything = Define("Everything");
  EXPECT_EQ(Html(everything.get(), "", "Table 1"), tableHtml);
}

TEST_F(ChunkRenderingTest, EventGetsTheTextInChunksOfTheThreshold) {
  CdBuilder b;
  Start(b);
  const std::string block = "[<" + std::string(997, 'x') + "]";  // 998 characters each
  for (int i = 0; i < 7; ++i) b.Text(kPlain, block);
  Store(b);
  auto chunk = Define("Everything");
  void* event = reinterpret_cast<void*>(&CollectEvent);
  // 8192 delivers once more than 6147 characters stand in the buffer.
  EXPECT_EQ(Html(chunk.get(), "OutputToEvent=8192", nullptr, "HTML", event), "</body></html>");
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].size(), 12u + 7 * 998);

  Events().clear();
  EXPECT_EQ(Html(chunk.get(), "OutputToEvent=8192 OutputAllToEvent=Yes", nullptr, "HTML", event), "");
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1], "</body></html>");
}

TEST_F(ChunkRenderingTest, FailingDeliveryIsTheChunksStatus) {
  CdBuilder b;
  Start(b).Text(kPlain, "[<p>x</p>]");
  Store(b);
  auto chunk = Define("Everything");
  FILE* file = std::fopen("/dev/null", "r");
  ASSERT_NE(file, nullptr);
  char* text = chunk->GenerateHTML(nullptr, "HTML", "", 0, nullptr, file, nullptr, nullptr);
  NurvoDealloc(Session(), text);
  std::fclose(file);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kFileIo);
}

// A message renders its HTML and its plain-text part on one session: the
// cached context serves the language it was made for, and the other
// language gets a context of its own, so the plain part holds no markup.
TEST_F(ChunkRenderingTest, CachedContextServesOnlyItsOwnLanguage) {
  CdBuilder b;
  Start(b).Text(kPlain, "some words");
  Store(b);
  auto chunk = Define("Everything");
  const char* options = "CacheContext=Yes AddNewlines=No";
  auto render = [&](const char* language) {
    char buffer[512] = "";
    char name[256] = "";
    DWORD capacity = sizeof buffer;
    chunk->GenerateHTMLToMime(0, 0, language, options, static_cast<WORD>(std::strlen(options)), buffer,
                              &capacity, 1, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, 0);
    return std::string(buffer);
  };
  const std::string html = render("HTML");
  ConversionContext* cached = Session()->Globals->CachedContext;
  ASSERT_NE(cached, nullptr);
  EXPECT_NE(html.find(">some words</span></body>"), std::string::npos) << html;
  const std::string plain = render("Plain Text");
  EXPECT_NE(plain.find("some words"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('<'), std::string::npos) << plain;
  EXPECT_EQ(Session()->Globals->CachedContext, cached);
  EXPECT_EQ(render("HTML"), html);
  EXPECT_EQ(render("Plain Text"), plain);
  Session()->CleanupXMLProperties(nullptr);
  chunk->State->Context = nullptr;
}

TEST_F(ChunkRenderingTest, MimeBufferAndCachedContext) {
  CdBuilder b;
  Start(b).Text(kPlain, "[<p>m</p>]");
  Store(b);
  auto chunk = Define("Everything");
  char buffer[512];
  char name[256] = "stale";
  DWORD flags[4] = {1, 2, 3, 4};
  DWORD extra = 77;
  const char* options = "CacheContext=Yes AddNewlines=No Postscript=.";
  for (int call = 0; call < 2; ++call) {
    DWORD capacity = sizeof buffer;
    chunk->GenerateHTMLToMime(0, 0, "HTML", options, static_cast<WORD>(std::strlen(options)), buffer, &capacity,
                              1, name, nullptr, nullptr, nullptr, nullptr, nullptr, flags, &extra, nullptr,
                              nullptr, 0);
    EXPECT_STREQ(buffer, "<html><body><p>m</p></body></html>.");
    EXPECT_EQ(capacity, std::strlen(buffer));
    EXPECT_STREQ(name, "");
    EXPECT_EQ(flags[3], 4u);
    EXPECT_EQ(extra, 77u);
    ASSERT_NE(Session()->Globals->CachedContext, nullptr);
    EXPECT_EQ(chunk->State->Context, Session()->Globals->CachedContext);
  }
  // GenerateXML renders into the context the chunk holds.
  DWORD capacity = sizeof buffer;
  chunk->GenerateXML(0, 0, nullptr, "HTML", "", 0, buffer, &capacity, 0, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
  EXPECT_STREQ(buffer, "<html><body><p>m</p></body></html>");
  Session()->CleanupXMLProperties(nullptr);
  chunk->State->Context = nullptr;
  chunk->GenerateXML(0, 0, nullptr, "HTML", "", 0, buffer, &capacity, 0, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kMissingArgument);
}

// Style sheets named by UseStyleSheet=: file resources of the item's database.
class StyleSheetRenderingTest : public ChunkRenderingTest {
 protected:
  static constexpr char kSheet[] = "/* site */\np { color: red }\n#main{margin:0}\n.note{font-weight:bold}\n";

  void SetUp() override {
    ChunkRenderingTest::SetUp();
    const std::string sheet = kSheet;
    MakeDesign(NOTE_CLASS_FORM, "site.css", "g", "$FileData",
               Join({FileHeaderRecord(static_cast<DWORD>(sheet.size()), 1), FileSegmentRecord(sheet)}));
    CdBuilder b;
    Start(b).StyleName(0, 1, "p.Intro").Text(kPlain, "[<p>A</p>]");
    Store(b);
  }

  const CssRuleStore* CachedRules() {
    ConversionContext* c = Session()->Globals->CachedContext;
    return c != nullptr ? c->Options.CssRules : nullptr;
  }

  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(StyleSheetRenderingTest, SheetIsReadIntoTheStoreAndExported) {
  auto chunk = Define("Everything");
  const std::string plain = Html(chunk.get(), "RestoreCSSRefs=Yes");
  const std::string path = DataFile("exported.css");
  const std::string options = "CacheContext=Yes RestoreCSSRefs=Yes UseStyleSheet=site.css ExportStylesheet=" + path;
  // The sheet changes nothing the writer writes yet, nor the caller's
  // message switch (the sheet's own item has another).
  MessageSuppressionFlag = 0;
  EXPECT_EQ(Html(chunk.get(), options), plain);
  EXPECT_EQ(MessageSuppressionFlag, 0);
  EXPECT_EQ(FileText(path), kSheet);
  const CssRuleStore* store = CachedRules();
  ASSERT_NE(store, nullptr);
  auto texts = [&] {
    std::string out;
    for (const auto* list : {&store->ById, &store->ByClass, &store->ByElement}) {
      for (const CssRule& r : *list) out += (r.FromNamedStyle ? "=" : "") + r.Steps.front().Element + "{" + r.Declarations + "} ";
    }
    return out;
  };
  const std::string first = "{margin:0} {font-weight:bold} =p{} p{ color: red } ";
  EXPECT_EQ(texts(), first);
  // A second call with the cached context reads the sheet again in place of
  // the first reading; the named style's rule stands beside it.
  std::remove(path.c_str());
  EXPECT_EQ(Html(chunk.get(), options), plain);
  EXPECT_EQ(texts(), first);
  EXPECT_EQ(FileText(path), kSheet);
  EXPECT_EQ(LogCount("style sheet"), 0);
}

TEST_F(StyleSheetRenderingTest, MissingSheetsAndFailedExports) {
  auto chunk = Define("Everything");
  const std::string plain = Html(chunk.get());
  struct Case {
    const char* what;
    std::string options;
    const char* log;  // the one line logged, or null
    std::size_t elementRules;
  } cases[] = {
      {"no name", "UseStyleSheet=", nullptr, 0},
      {"a name that does not bind", "UseStyleSheet=none.css", "style sheet none.css not used", 0},
      {"an export that fails: the sheet is read all the same",
       "UseStyleSheet=site.css ExportStylesheet=" + DataFile("no/such/folder/x.css"),
       "style sheet site.css not exported", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session()->CleanupXMLProperties(nullptr);
    const int before = LogCount("style sheet");
    EXPECT_EQ(Html(chunk.get(), "CacheContext=Yes " + c.options), plain);
    EXPECT_EQ(LogCount("style sheet") - before, c.log != nullptr ? 1 : 0);
    if (c.log != nullptr) {
      EXPECT_EQ(LogCount(c.log), 1);
    }
    const CssRuleStore* store = CachedRules();
    EXPECT_EQ(store != nullptr ? store->ByElement.size() : 0u, c.elementRules);
  }
}

TEST_F(ChunkRenderingTest, Digests) {
  CdBuilder b;
  Start(b).Text(kPlain, "Some text").Paragraph().Text(kPlain, "more");
  Store(b);
  auto chunk = Define("Everything");
  std::string digests[2];
  for (std::string& digest : digests) {
    ASSERT_EQ(chunk->GetTextMD5(nullptr), NOERROR);
    digest.assign(Session()->ResultBuffer, Session()->ResultLength);
  }
  EXPECT_EQ(digests[0].size(), 32u);
  EXPECT_EQ(digests[0], digests[1]);
  ASSERT_EQ(chunk->GetRichTextMD5(nullptr), NOERROR);
  std::string rich(Session()->ResultBuffer, Session()->ResultLength);
  EXPECT_EQ(rich.size(), 32u);
  EXPECT_NE(rich, digests[0]);
}

// A chunk's image, its attachments and its page as entries of one package,
// read back by Python.
TEST_F(ChunkRenderingTest, ImageAttachmentsAndPageGoIntoAZipPackage) {
  std::string gif = "GIF89a";
  for (int i = 0; gif.size() < 25000; ++i) gif += static_cast<char>(i * 7);
  using namespace std::string_literals;
  CdBuilder b;
  Start(b).Text(kPlain, "[<p>x</p>]");
  b.Graphic(10, 10).Image(1, 10, 10, gif);
  b.HotspotBegin(4, 0, "report\0Report.TXT\0"s).Text(kPlain, "report").HotspotEnd();
  b.HotspotBegin(10, 0, "notes.txt\0notes.txt\0"s, 0xFFAD).Text(kPlain, "notes").HotspotEnd(0x00AE);
  b.HotspotBegin(4, 0, "absent.bin\0absent.bin\0"s).HotspotEnd();
  Store(b);
  ASSERT_EQ(AttachBuffer(Db(), Item()->NoteHandle, "report", "report bytes", 12), NOERROR);
  ASSERT_EQ(AttachBuffer(Db(), Item()->NoteHandle, "notes.txt", "notes bytes", 11), NOERROR);
  auto chunk = Define("Everything");
  zipstorage zip(Session());
  ASSERT_EQ(zip.Create(0, nullptr), 0);

  EXPECT_EQ(chunk->AddImageToZip(&zip, "images/pic.gif"), NOERROR);
  // A file the note does not hold: logged, the others added, the call fails.
  EXPECT_EQ(chunk->AddAttachmentsToZip(&zip, "files\\"), 1028);
  EXPECT_STREQ(Session()->ScratchBuffer1, "files/absent.bin");  // the last path made
  EXPECT_NE(Log().find("attachment absent.bin not added to the zip package"), std::string::npos);
  // A folder that leaves the package: logged, nothing added, the walk goes
  // on, the call fails.
  EXPECT_EQ(chunk->AddAttachmentsToZip(&zip, "../up"), 257);
  EXPECT_NE(Log().find("not added to the zip package as ../up/report.TXT (zip status -102)"), std::string::npos);
  EXPECT_STREQ(chunk->GenerateHTMLToEPub(&zip, "page1.xhtml", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, 0),
               "");
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  // No package: nothing walked.
  EXPECT_EQ(chunk->AddImageToZip(nullptr, "images/"), NOERROR);
  EXPECT_EQ(chunk->AddAttachmentsToZip(nullptr, "files/"), NOERROR);
  ASSERT_EQ(zip.Close(), 0);
  ASSERT_EQ(zip.WriteToFile(DataFile("chunk.zip").c_str()), 0);

  ZipProbeResult r = ProbeZip(DataFile("chunk.zip"), DataDir());
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> names;
  for (const auto& e : r.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"images/pic.gif", "files/report.TXT", "files/notes.txt", "page1.xhtml"}));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_TRUE(r.entries[0].bytes == gif);
  EXPECT_EQ(r.entries[1].bytes, "report bytes");
  EXPECT_EQ(r.entries[2].bytes, "notes bytes");
  EXPECT_NE(r.entries[3].bytes.find("<p>x</p>"), std::string::npos) << r.entries[3].bytes;
}

// A picture that only names a shared image resource adds nothing of its
// own; its page points into the package's resource folder.
// The page names the resource's file in the package's resource folder; a
// package without that file shows the picture's alternative text.
TEST_F(ChunkRenderingTest, AnImageResourceIsAFileOfThePackagesResourceFolder) {
  CdBuilder b;
  Start(b).Text(kPlain, "x");
  const std::string name = "shared.gif";
  b.Graphic(10, 10).ImageHeader(1, 10, 10, 0, 0);
  b.Add(0xFFF6, {{"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}}, std::string(8, '\0') + name);
  b.ImageSegment("GIF89a");
  Store(b);
  auto chunk = Define("Everything");
  for (const bool held : {true, false}) {
    zipstorage zip(Session());
    ASSERT_EQ(zip.Create(0, nullptr), 0);
    EXPECT_EQ(chunk->AddImageToZip(&zip, "images/pic.gif"), NOERROR);
    EXPECT_EQ(zip.Entries(), nullptr);
    if (held) {
      ASSERT_EQ(zip.AddEntry("imageres/shared.gif", "GIF89a", 6, 1, 1, 0), 0);
    }
    chunk->GenerateHTMLToEPub(&zip, "page.xhtml", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0);
    EXPECT_EQ(chunk->StatusWord, NOERROR);
    ASSERT_EQ(zip.Close(), 0);
    ASSERT_EQ(zip.WriteToFile(DataFile("page.zip").c_str()), 0);
    ZipProbeResult r = ProbeZip(DataFile("page.zip"), DataDir());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.entries.size(), held ? 2u : 1u);
    const std::string& page = r.entries.back().bytes;
    if (held) {
      EXPECT_NE(page.find("<img src=\"imageres/shared.gif\" alt=\"Image resource: shared.gif\""), std::string::npos)
          << page;
    } else {
      EXPECT_EQ(page.find("<img"), std::string::npos) << page;
      EXPECT_NE(page.find("<span>Image resource: shared.gif</span>"), std::string::npos) << page;
    }
  }
}

TEST_F(ChunkRenderingTest, DatabaseMarkerActsOnlyForRegisteredHandles) {
  NOTEHANDLE target = NewNote();
  ORIGINATORID oid{};
  NSFNoteGetInfo(target, _NOTE_OID, &oid);
  UNID id{};
  std::memcpy(&id, &oid, sizeof id);  // an originator ID begins with the UNID
  char unid[UNID_TEXT_SIZE];
  UnidToText(&id, unid);
  const std::string marker = "[<!--$hDB=" + std::to_string(Db()) + "$" + unid + "-->]";
  CdBuilder b;
  Start(b).Text(kPlain, marker);
  Store(b);
  auto chunk = Define("Everything");
  TempDir images;
  const std::string options = "BasePathname=" + images.path();
  const std::string image = images.File("capsulenavbar.jpg");
  // Not registered: the marker is text, nothing is opened or written.
  EXPECT_EQ(Html(chunk.get(), options), "<html><body><!--$hDB=" + std::to_string(Db()) + "$" + unid +
                                            "--></body></html>");
  EXPECT_EQ(std::fopen(image.c_str(), "rb"), nullptr);
  ASSERT_EQ(Session()->RegisterRenderHandle(Db()), 1);
  Html(chunk.get(), options);
  FILE* written = std::fopen(image.c_str(), "rb");
  ASSERT_NE(written, nullptr);
  unsigned char head[3] = {};
  EXPECT_EQ(std::fread(head, 1, 3, written), 3u);
  std::fclose(written);
  EXPECT_EQ(head[0], 0xFF);
  EXPECT_EQ(head[1], 0xD8);
  EXPECT_EQ(Item()->EvalNoteHandle, NULLHANDLE);  // the opened note is closed again
  Session()->ClearRenderHandles();
  EXPECT_EQ(Session()->IsRenderHandle(Db()), 0);
}

} // namespace
} // namespace nntest
