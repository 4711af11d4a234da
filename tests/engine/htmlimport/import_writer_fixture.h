// Fixture of the import tests that write records: a session, an item on a
// note, a record writer as a pass sets it up (last id 1, the first output
// segment) with an import pass on it, and the output read back through the
// outside tools: rtdump --check over it and rtdump's HTML rendering (the
// engine's own writer).
//
// Not the record writer tests' WriterTest: this binary links the HTML
// writer tests' fixture of that name too.
#pragma once

#include "engine/records/record_fixture.h"

#include "NurvoRTItem.h"
#include "compose/record_writer.h"
#include "htmlparse/html_tree.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"
#include "htmlimport/import_context.h"
#include "htmlimport/tree_walk.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "nnotes/log.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nntest {

class ImportWriterTest : public RecordListTest {
 protected:
  void SetUp() override {
    RecordListTest::SetUp();
    Item()->NoteHandle = Note();
    Item()->ItemName = "Body";
    writer_ = std::make_unique<RecordWriterState>();
    writer_->Session = Session();
    writer_->Item = Item();
    writer_->Book.LastPabId = 1;
    writer_->Book.NoteHandle = Note();
    ASSERT_EQ(WriterNewSegment(writer_.get()), NOERROR);
    InitImportPass(&pass_, Session(), Writer());
    pass_.Item = Item();
  }
  void TearDown() override {
    ClearPendingPabDefinitions(Session());
    if (ItemRecords* out = Output()) FreeItemRecords(Session(), out);
    writer_.reset();
    RecordListTest::TearDown();
  }

  ImportPass* Pass() { return &pass_; }
  RecordWriterState* Writer() { return writer_.get(); }
  ItemRecords* Output() { return Item()->State->OutputRecords; }
  // Empties the output and starts a new segment.
  void NewOutput() {
    ClearPendingPabDefinitions(Session());
    FreeItemRecords(Session(), Output());
    ASSERT_EQ(WriterNewSegment(Writer()), NOERROR);
  }
  // The output list's signatures, as "81 FF82 83 FF85".
  std::string Signatures() {
    std::string out;
    for (RecordNode* n = NextRecord(Output(), nullptr); n; n = NextRecord(Output(), n)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", n->Signature);
      out += buf;
    }
    return out;
  }
  std::vector<RecordNode*> OutNodes() { return Nodes(Output()); }

  // The output list in canonical form, as a .cd stream (each odd record
  // followed by a zero byte).
  std::string OutputStream() {
    std::string out;
    for (RecordNode* n = NextRecord(Output(), nullptr); n != nullptr; n = NextRecord(Output(), n)) {
      DWORD length = n->Length;
      const BYTE* canonical = Item()->ConvertToCanonicalData(n->Data, n->Signature, &length);
      EXPECT_NE(canonical, nullptr) << "record 0x" << std::hex << n->Signature;
      if (canonical == nullptr) continue;
      out.append(reinterpret_cast<const char*>(canonical), length);
      if (length % 2 != 0) out.push_back('\0');
    }
    return out;
  }

  // A plain paragraph definition of id 1 (one-inch margins).
  static CDPABDEFEXT PlainDefinition() {
    CDPABDEFEXT plain{};
    plain.Signature = kPabDefinitionSignature;
    plain.Length = kPabDefinitionBaseLength;
    plain.PABID = 1;
    plain.LeftMargin = 1440;
    plain.FirstLineLeftMargin = 1440;
    return plain;
  }
  // The pass as an import starts it: the plain definition current, the
  // default font, the writer's highest id 1.
  void StartImportPass() {
    const CDPABDEFEXT plain = PlainDefinition();
    std::memcpy(Pass()->ParagraphDefinition, &plain, sizeof plain);
    Pass()->ParagraphReference->PABID = 1;
    Item()->State->DefaultText.FontID = MakeFontId(1, 0, 0, 10);
    Writer()->Book.LastPabId = 1;
  }
  // Writes an opening paragraph of the plain definition, then the queued
  // records, into the output.
  void ReplayQueue(const ImportOutputList& queue) {
    const CDPABDEFEXT plain = PlainDefinition();
    const BSIG paragraph{static_cast<BYTE>(cdsig::kParagraph), 2};
    CDPABREFERENCE reference{};
    reference.Header = BSIG{static_cast<BYTE>(cdsig::kPabReference), 4};
    reference.PABID = 1;
    ASSERT_EQ(WriteCDRecord(&paragraph, cdsig::kParagraph, 2, Writer()), NOERROR);
    ASSERT_EQ(WriteCDRecord(&plain, cdsig::kPabDefinition, plain.Length, Writer()), NOERROR);
    ASSERT_EQ(WriteCDRecord(&reference, cdsig::kPabReference, 4, Writer()), NOERROR);
    for (RecordNode* n = queue.First; n != nullptr; n = n->Next) {
      ASSERT_EQ(WriteCDRecord(n->Data, n->Signature, n->Length, Writer()), NOERROR) << std::hex << n->Signature;
    }
  }
  // The first element of that name in document order, or null.
  static HtmlNode* Element(HtmlNode* n, const char* name) {
    for (; n != nullptr; n = n->next) {
      if (n->element != nullptr && std::strcmp(n->element, name) == 0) return n;
      if (HtmlNode* found = Element(n->firstChild, name)) return found;
    }
    return nullptr;
  }

  // Per word: html5lib's tags around it, the element names outermost first
  // joined by "," ("-" for a word not in the page); nullopt when html5lib is
  // not installed. Any other failure of the script fails the test, and then
  // every word reads "-".
  std::optional<std::map<std::string, std::string>> Tags(const std::string& page,
                                                         const std::vector<std::string>& words) {
    const std::string file = DataFile("page.html");
    std::ofstream(file, std::ios::binary) << page;
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlimport/html5lib_markup.py",
                                  file};
    argv.insert(argv.end(), words.begin(), words.end());
    ProgramResult r = RunProgram(argv, DataDir());
    if (r.status == kModuleMissing || (r.status == -1 && !HavePython())) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const std::string& word : words) out[word] = "-";
    if (r.status != 0) {
      ADD_FAILURE() << "html5lib_markup.py exited with " << r.status << "\n" << r.err;
      return out;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      const auto tab2 = line.find('\t', tab + 1);
      if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1, tab2 - tab - 1);
    }
    return out;
  }
  // True when the element chain Tags gives holds the element name whole:
  // "b" is in "html,body,p,b" but not in "html,body,p".
  static bool HasElement(const std::string& chain, const std::string& name) {
    return ("," + chain + ",").find("," + name + ",") != std::string::npos;
  }
  // Bold and italic text in such a chain: the writer marks them strong and
  // em; b and i mean the same.
  static bool Bold(const std::string& chain) { return HasElement(chain, "strong") || HasElement(chain, "b"); }
  static bool Italic(const std::string& chain) { return HasElement(chain, "em") || HasElement(chain, "i"); }

  static bool HaveRtdump() { return std::getenv("NN_BUILD_DIR") != nullptr; }

  // rtdump over the output stream with the given options before the file.
  ProgramResult Rtdump(const std::vector<std::string>& options) {
    const std::string file = DataFile("output.cd");
    WriteTextFile(file, OutputStream());
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    return RunProgram(argv, DataDir());
  }

 private:
  std::unique_ptr<RecordWriterState> writer_;
  ImportPass pass_;
};

// The tree walk of a parsed page into the import queue, on a context of
// the test's own.
class ImportWalkTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
  }
  void TearDown() override {
    nn::StopLogCapture();
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }
  // Parses html and walks its body (the whole tree without one).
  void Walk(const std::string& html) {
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    StartImportPass();
    SetActiveImport(Pass(), &context_);
    HtmlNode* body = Element(context_.parse.root, "body");
    ConvertNodes(Pass(), &context_, body != nullptr ? body : context_.parse.root, 1);
    SetActiveImport(Pass(), nullptr);
  }
  // The first queued record of the signature, or null.
  const RecordNode* Find(WORD signature) const {
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }

  HtmlImportContext context_;
};

} // namespace nntest
