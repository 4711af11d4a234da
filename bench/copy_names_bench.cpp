// Files of one name: a message of 250 to 8,000 parts all named scan.pdf
// converted into rich text as binding does it (NurvoRTItem::ConnectBackend
// on a Body of MIME parts: each file becomes an attachment under a name of
// its own and gets a hotspot), 1,000 to 8,000 documents' files of one
// name claimed beside an export's pages (ClaimExportFileName), and the
// mail archive capsule (one .eml) of such messages: 1,000 to 8,000
// documents of one file, and 4 documents of 250 to 2,000 files each. The
// time per file ("per_file") stays flat as the files grow; each name once
// walked every name taken before it, and each file of the capsule every
// file the capsule held.
#include "NurvoCollection.h"
#include "bench_data_directory.h"
#include "body_conversion.h"
#include "default_form.h"
#include "session/export_file_names.h"
#include "support/mime_part_items.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A message of a line of text and files parts, each a small PDF named
// scan.pdf, as MIME part items.
std::vector<nntest::KitMimePart> ScanMessage(int files) {
  std::vector<nntest::KitMimePart> parts;
  nntest::KitMimePart prolog = nntest::BodyPart("Content-Type: multipart/mixed; boundary=b\r\n\r\n", "");
  prolog.type = 1;
  parts.push_back(prolog);
  parts.push_back(nntest::BodyPart("Content-Type: text/plain\r\n\r\n", "The scans are attached."));
  for (int n = 0; n < files; ++n) {
    parts.push_back(nntest::BodyPart("Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                                     "filename=\"scan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                                     nntest::ToBase64("%PDF-1.4 scan " + std::to_string(n))));
  }
  return parts;
}

// The note's Body replaced by the parts, its attachments gone.
bool StoreMessage(NOTEHANDLE note, const std::vector<nntest::KitMimePart>& parts) {
  while (NSFItemDelete(note, "Body", 4) == NOERROR) {
  }
  while (NSFItemDelete(note, "$FILE", 5) == NOERROR) {
  }
  return nntest::StoreMimeParts(note, "Body", parts) == NOERROR;
}

void PerFile(benchmark::State& state, int files) {
  state.SetItemsProcessed(state.iterations() * files);
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_ConvertFilesOfOneName(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::vector<nntest::KitMimePart> parts = ScanMessage(files);
  TimeBodyConversions(state, [&](NOTEHANDLE note) { return StoreMessage(note, parts); });
  PerFile(state, files);
}
BENCHMARK(BM_ConvertFilesOfOneName)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Each iteration claims in a folder of its own: the claims of the process
// stay, as in a run of several exports.
void BM_ClaimExportFileNames(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  std::vector<std::string> owners;
  for (int n = 0; n < documents; ++n) owners.push_back("document " + std::to_string(n) + "/invoice.pdf");
  const std::string base = std::filesystem::temp_directory_path() / ("claims-" + std::to_string(::getpid()));
  int round = 0;
  for (auto _ : state) {
    const std::string folder = base + "/" + std::to_string(round++);
    for (const std::string& owner : owners) {
      if (ClaimExportFileName(folder, "invoice.pdf", owner).empty()) {
        state.SkipWithError("a file was left without a name");
        return;
      }
    }
  }
  PerFile(state, documents);
}
BENCHMARK(BM_ClaimExportFileNames)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A mail file of documents, each a routed message of files all named
// scan.pdf (its Body the MIME parts, converted as the export binds it).
class MailFile : public BenchDataDirectory {
 public:
  MailFile(int documents, int files) : BenchDataDirectory("nnbench-capsule") { ok_ = Fill(documents, files); }
  bool ok() const { return ok_; }

 private:
  bool Fill(int documents, int files) {
    if (NSFDbCreate("m.nsf", DBCLASS_NOTEFILE, FALSE) != NOERROR) return false;
    DBHANDLE db;
    if (NSFDbOpen("m.nsf", &db) != NOERROR) return false;
    const std::vector<nntest::KitMimePart> parts = ScanMessage(files);
    bool ok = AddDefaultForm(db);
    for (int n = 0; n < documents && ok; ++n) {
      NOTEHANDLE note;
      ok = NSFNoteCreate(db, &note) == NOERROR;
      if (!ok) break;
      NSFItemSetText(note, "Subject", ("Scans " + std::to_string(n)).c_str(), MAXWORD);
      ok = nntest::StoreMimeParts(note, "Body", parts) == NOERROR && NSFNoteUpdate(note, 0) == NOERROR;
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return ok;
  }

  bool ok_ = false;
};

// One iteration: the whole export, its documents bound (and converted)
// and joined to the capsule, and the capsule written.
void BM_MailArchiveCapsule(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  const int files = static_cast<int>(state.range(1));
  static std::map<std::pair<int, int>, std::unique_ptr<MailFile>> made;
  auto& mail = made[{documents, files}];
  if (!mail) mail = std::make_unique<MailFile>(documents, files);
  mail->Use();
  if (!mail->ok()) return state.SkipWithError("the mail file could not be made");
  LSXLsiSession session;
  NurvoCollection c(&session);
  if (c.AddByFormula("", "m.nsf", "", nullptr) == 0) return state.SkipWithError("nothing was added");
  const std::string out = mail->dir() + "/capsule.eml";
  for (auto _ : state) {
    c.ExportToMailArchive(out.c_str(), nullptr, "HTML", nullptr, 0, "Title=Subject Sort=No", 0, nullptr, nullptr,
                          nullptr);
    if (c.StatusWord != NOERROR) return state.SkipWithError("the export failed");
  }
  PerFile(state, documents * files);
}
BENCHMARK(BM_MailArchiveCapsule)
    ->Args({1000, 1})->Args({2000, 1})->Args({4000, 1})->Args({8000, 1})
    ->Args({4, 250})->Args({4, 500})->Args({4, 1000})->Args({4, 2000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
