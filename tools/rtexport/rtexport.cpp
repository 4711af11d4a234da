// rtexport: selects documents of a database as the collection exports do
// (by formula, view or note IDs) and writes them out. "--to list" writes a
// line per document of the collection, walked as an export walks it:
//   position TAB indent TAB UNID TAB category 1 TAB category 2 TAB title
// (UTF-8). With Sort= among the options the collection is sorted first,
// else only its titles and categories are computed. "--to json" and
// "--to csv" are the collection's JSON and CSV exports (columns from
// --fields, else the documents' items); OUT "-" writes the export's buffer
// form to standard output. "--to epub" is the collection's ePub book (OUT
// a file). "--to html" is the collection's HTML export (a capsule, or a
// file per document with contents documents; OutputFormat= among the
// options names the format). "--to mht" and "--to eml" are the web and
// mail archives (OUT the capsule file, or with Capsule=No the contents
// document beside which each document's file goes; OutputFormat= as for
// html; the options are the mail writer's as well: FileHandling=PLACE puts
// the documents' attachments into a web archive, FileHandling=DISK keeps
// them out of a mail archive).
//
// Usage:
//   rtexport [=NOTESINI] DATABASE (--formula F | --view NAME | --notes ID,ID...)
//            --to epub|html|mht|eml|json|csv|list OUT [--fields A,B,...] [--options TEXT]
// DATABASE is a path as ndb takes it; note IDs are numbers as ndb takes
// them (decimal, 0x hex) or 32-digit UNIDs; OUT "-" is standard output.
// Exit status: 0 done (every document written), 1 a status the engine
// reported (a failed export, or documents left out: the output is kept and
// the engine's lines name them), 2 usage, input (a formula that does not
// compile among them) or a refused extension. A run whose output could not
// be written (a full disk, a read-only folder, standard output), that ran
// out of memory or that wrote no document exits 1 with a line saying so,
// and the files it made are removed (a list that could not be written
// whole too, and a JSON or CSV export that holds a cut value with the
// files written beside it); OUT in a folder that does not exist exits 1
// with one line and writes nothing. The engine's messages and log lines go
// to standard error, each once.
#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "NurvoCollection.h"

#include "nnotes/init.h"
#include "nnotes/log.h"
#include "nnotes/nnotes.h"
#include "nnotes/status.h"
#include "nnotes/tool_output.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitStatus = 1;
constexpr int kExitUsage = 2;
// The collection's status for an export of which no document could be written.
constexpr STATUS kWroteNothing = 1028;

const char* const kFormats[] = {"epub", "html", "mht", "eml", "json", "csv", "list"};

struct Arguments {
  std::string database;
  std::string formula, view, notes;
  int selections = 0;
  std::string format, out;
  std::string fields, options;
};

int Usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: rtexport [=NOTESINI] DATABASE (--formula F | --view NAME | --notes ID,ID...)\n"
               "                --to epub|html|mht|eml|json|csv|list OUT [--fields A,B,...] [--options TEXT]\n"
               "  --formula F     documents a selection formula (\"SELECT ...\") selects\n"
               "  --view NAME     documents of a view (\"FT:query\": a full-text search)\n"
               "  --notes IDS     note IDs (decimal or 0x hex) or UNIDs, separated by commas\n"
               "  --to list OUT   a line per document: position, indent, UNID, category 1,\n"
               "                  category 2, title (tabs, UTF-8); OUT \"-\" is standard output\n"
               "  --to json|csv OUT  the JSON or CSV export (OUT \"-\": standard output, as\n"
               "                  much as one output buffer holds). Pictures and attachments\n"
               "                  of rich-text columns go to the folder OUT_files beside OUT\n"
               "                  (OUT without its extension, then _files), their names begun\n"
               "                  with the document's UNID; with MD5AsName=Yes to OUT's folder\n"
               "                  under their MD5. RepeatBy=attach writes the attachments\n"
               "                  (SkipExtracts=No) and UNID_ITEM.htm files to OUT's folder;\n"
               "                  Logging= writes OUT without its extension, then .log\n"
               "  --to epub OUT   the ePub book (a file)\n"
               "  --to html OUT   HTML: one capsule file, or with Capsule=No a file per\n"
               "                  document and contents documents beside OUT; OutputFormat=\n"
               "                  among the options names HTML or XHTML; OUT \"-\": standard\n"
               "                  output, as much as one output buffer holds\n"
               "  --to mht|eml OUT  the web or mail archive: one capsule file, or with\n"
               "                  Capsule=No a file per document beside OUT's contents;\n"
               "                  attachments go into a web archive with FileHandling=PLACE,\n"
               "                  and stay out of a mail archive with FileHandling=DISK\n"
               "  --fields LIST   the columns of a JSON or CSV export\n"
               "  --options TEXT  option string of the collection (Sort=, Title=, Category1=, ...)\n");
  return asked ? kExitDone : kExitUsage;
}

// The engine's lines on standard error, each once. An export reports a
// line to the user and logs the same line; with no host to show the first,
// both would reach the log's echo. So the echo is off, log lines are
// captured and passed on in order, and a host routine shows the messages,
// the log line that repeats the message just shown left out.
class EngineLines {
 public:
  EngineLines() {
    nn::SetLogEcho(false);
    nn::StartLogCapture();
    nn::InstallHostMessageRoutine(&EngineLines::Show);
  }
  ~EngineLines() {
    Flush();
    nn::InstallHostMessageRoutine(nullptr);
    nn::StopLogCapture();
    nn::SetLogEcho(true);
  }
  EngineLines(const EngineLines&) = delete;
  EngineLines& operator=(const EngineLines&) = delete;

 private:
  static void Show(const char* text, WORD) {
    Flush();
    std::fprintf(stderr, "%s\n", text);
    shown_ = text;
  }
  // The log lines captured since the last call, but one that repeats the
  // message shown before it.
  static void Flush() {
    const std::string log = nn::CapturedLog();
    while (passed_ < log.size()) {
      std::size_t end = log.find('\n', passed_);
      if (end == std::string::npos) end = log.size();
      const std::string_view line(log.data() + passed_, end - passed_);
      passed_ = end + 1;
      if (!shown_.empty() && line == shown_) {
        shown_.clear();
        continue;
      }
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
  }
  static inline std::size_t passed_ = 0;  // bytes of the captured log passed on
  static inline std::string shown_;       // the last message shown, until its log line passes
};

// A selection formula checked before the engine takes it: one that does
// not compile would be looked up as a view name. The compiler's status
// text, or empty when it compiles; *noMemory tells a compiler that ran out
// of memory from a formula in error.
std::string FormulaError(const std::string& formula, bool* noMemory) {
  if (formula.empty() || formula.size() > 0xFFFF) return {};
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD length = 0;
  STATUS error = NOERROR;
  WORD column = 0;
  const STATUS s = NSFFormulaCompile(nullptr, 0, formula.c_str(), static_cast<WORD>(formula.size()), &compiled,
                                     &length, &error, nullptr, &column, nullptr, nullptr);
  if (s == NOERROR) {
    OSMemFree(compiled);
    return {};
  }
  char text[256];
  *noMemory = s == nnstatus::kNoMemory || error == nnstatus::kNoMemory;
  OSLoadString(NULLHANDLE, error != NOERROR ? error : s, text, sizeof text);
  return std::string(text) + " at column " + std::to_string(column);
}

bool Parse(int argc, char** argv, int first, Arguments* a) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* to) {
      if (i + 1 >= argc) return false;
      *to = argv[++i];
      return true;
    };
    if (arg == "--formula" || arg == "--view" || arg == "--notes") {
      std::string* to = arg == "--formula" ? &a->formula : arg == "--view" ? &a->view : &a->notes;
      if (!value(to)) return false;
      ++a->selections;
    } else if (arg == "--to") {
      if (!value(&a->format) || !value(&a->out)) return false;
    } else if (arg == "--fields") {
      if (!value(&a->fields)) return false;
    } else if (arg == "--options") {
      if (!value(&a->options)) return false;
    } else if (!arg.empty() && arg[0] != '-' && a->database.empty()) {
      a->database = arg;
    } else {
      std::fprintf(stderr, "rtexport: unknown argument '%s'\n", arg.c_str());
      return false;
    }
  }
  bool known = false;
  for (const char* f : kFormats) known = known || a->format == f;
  if (argc <= first) return false;
  const char* reason = !known && !a->format.empty() ? nullptr
                       : a->database.empty()        ? "no DATABASE given"
                       : a->selections != 1         ? "give one of --formula, --view and --notes"
                       : !known                     ? "no --to FORMAT OUT given"
                                                    : "";
  if (reason == nullptr) std::fprintf(stderr, "rtexport: unknown format '%s'\n", a->format.c_str());
  if (reason != nullptr && reason[0] != '\0') std::fprintf(stderr, "rtexport: %s\n", reason);
  return reason != nullptr && reason[0] == '\0';
}

// A note of --notes as AddDoc takes it: a UNID as it stands, a number as
// hex digits. Empty when it is neither.
std::string NoteText(const std::string& arg) {
  UNID unid;
  if (arg.size() == 32 && TextToUnid(arg.c_str(), &unid)) return arg;
  char* end = nullptr;
  unsigned long v = std::strtoul(arg.c_str(), &end, 0);
  if (arg.empty() || *end != '\0' || v == 0 || v > 0xFFFFFFFFul) return {};
  char hex[16];
  std::snprintf(hex, sizeof hex, "%lX", v);
  return hex;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    parts.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return parts;
}

// Builds the collection; kExitDone, or the exit status of a failure.
int Build(NurvoCollection* c, const Arguments& a) {
  const char* options = a.options.c_str();
  if (!a.notes.empty()) {
    for (const std::string& part : Split(a.notes)) {
      const std::string note = NoteText(part);
      if (note.empty()) {
        std::fprintf(stderr, "rtexport: '%s' is neither a note ID nor a UNID\n", part.c_str());
        return kExitUsage;
      }
      if (c->AddDoc("", a.database.c_str(), note.c_str()) == 0 && c->StatusWord == NOERROR) {
        std::fprintf(stderr, "rtexport: note %s was not added\n", part.c_str());
        return kExitStatus;
      }
    }
  } else if (!a.view.empty()) {
    c->AddByView("", a.database.c_str(), a.view.c_str(), nullptr, options);
  } else {
    c->AddByFormula("", a.database.c_str(), a.formula.c_str(), options);
  }
  if (c->StatusWord != NOERROR) {
    char reason[256];
    OSLoadString(NULLHANDLE, c->StatusWord, reason, sizeof reason);
    std::fprintf(stderr, "rtexport: the collection was not built (status %u: %s)\n", c->StatusWord, reason);
    return kExitStatus;
  }
  return kExitDone;
}

// Where a key's value starts, as the engine reads keys: the key at the
// start or after a non-word character. npos when the key is absent.
std::size_t KeyAt(const std::string& options, const char* key) {
  const std::size_t n = std::strlen(key);
  for (std::size_t at = 0; at + n <= options.size(); ++at) {
    if (strncasecmp(options.c_str() + at, key, n) != 0) continue;
    const char before = at == 0 ? ' ' : options[at - 1];
    if (!std::isalnum(static_cast<unsigned char>(before)) && before != '"' && before != '\'') return at + n;
  }
  return std::string::npos;
}

bool HasKey(const std::string& options, const char* key) { return KeyAt(options, key) != std::string::npos; }

// A key's value ("" when absent): up to a blank, or between the quotes
// that follow the key.
std::string KeyValue(const std::string& options, const char* key) {
  std::size_t v = KeyAt(options, key);
  if (v == std::string::npos) return {};
  char end = ' ';
  if (v < options.size() && (options[v] == '\'' || options[v] == '"')) end = options[v++];
  const std::size_t stop = options.find(end, v);
  return options.substr(v, stop == std::string::npos ? std::string::npos : stop - v);
}

int WriteList(NurvoCollection* c, const Arguments& a) {
  // Titles and categories in UTF-8, whatever the options ask.
  const std::string options = "Charset=UTF-8 " + a.options;
  const STATUS s = HasKey(a.options, "Sort=") ? c->SortCollection(nullptr, nullptr, nullptr, options.c_str())
                                              : c->SetTitleAndCats(nullptr, nullptr, nullptr, options.c_str());
  if (s != NOERROR && s != 257 && s != 1028) {
    std::fprintf(stderr, "rtexport: titles and categories not computed (status %u)\n", s);
    return kExitStatus;
  }
  if (s == 257) std::fprintf(stderr, "rtexport: a view read as it is walked has no titles\n");
  FILE* out = a.out == "-" ? stdout : std::fopen(a.out.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "rtexport: cannot write %s\n", a.out.c_str());
    return kExitUsage;
  }
  DWORD position = 0;
  nurvo_collection* e = c->FirstEntry != nullptr ? c->FirstEntry->NextEntry(1, 0) : nullptr;
  for (; e != nullptr; e = e->NextEntry(0, 0)) {
    char unid[UNID_TEXT_SIZE];
    UnidToText(&e->NoteUnid, unid);
    const CollectionTitleBlock* t = e->Title();
    const CollectionCategory* node = t != nullptr ? t->Category : nullptr;
    std::fprintf(out, "%lu\t%u\t%s\t%s\t%s\t%s\n", static_cast<unsigned long>(++position), e->IndentLevel, unid,
                 node != nullptr ? node->Category1 : "", node != nullptr ? node->Category2 : "",
                 t != nullptr ? t->Title : "");
  }
  if (position == 0) std::fprintf(out, "no documents\n");
  const bool written = std::fflush(out) == 0 && std::ferror(out) == 0 && (out == stdout || std::fclose(out) == 0);
  if (!written) {
    if (out != stdout) std::fclose(out);
    // A cut list reads as a shorter, whole one.
    const bool removed = a.out != "-" && std::remove(a.out.c_str()) == 0;
    std::fprintf(stderr, "rtexport: cannot write %s%s\n", a.out.c_str(), removed ? "; it was removed" : "");
    return kExitStatus;
  }
  return kExitDone;
}

// The JSON or CSV export into OUT; the exit status.
int WriteExport(NurvoCollection* c, const Arguments& a) {
  const bool json = a.format == "json";
  const char* fields = a.fields.empty() ? nullptr : a.fields.c_str();
  if (a.out == "-") {
    // The buffer form; a collection that passes it is refused, not cut.
    const std::string options = a.options + " RaiseErrorOnBufferLimit=Yes";
    std::vector<char> buffer(NurvoCollection::kExportBufferSize, '\0');
    if (json) c->GenerateJSON(nullptr, fields, options.c_str(), 0, buffer.data(), nullptr, nullptr);
    else c->GenerateCSV(nullptr, fields, options.c_str(), 0, buffer.data(), nullptr, nullptr);
    if (c->ErrorNumber == NurvoCollection::kErrorBufferFull) {
      std::fprintf(stderr, "rtexport: the export passes one output buffer (error %u); write it to a file\n",
                   c->ErrorNumber);
      return kExitStatus;
    }
    if (c->StatusWord == NOERROR && c->ErrorNumber == 0) std::fputs(buffer.data(), stdout);
  } else if (json) {
    c->ExportToJSON(a.out.c_str(), nullptr, fields, a.options.c_str(), 0, nullptr);
  } else {
    c->ExportToCSV(a.out.c_str(), nullptr, fields, a.options.c_str(), 0, nullptr);
  }
  if (c->StatusWord == 1028 && c->ErrorNumber == NurvoCollection::kErrorBadExtension) {
    std::fprintf(stderr, "rtexport: '%s' has the extension of another export\n", a.out.c_str());
    return kExitUsage;
  }
  if (c->StatusWord != NOERROR || c->ErrorNumber != 0) {
    std::fprintf(stderr, "rtexport: the %s export failed (status %u, error %u)\n", a.format.c_str(), c->StatusWord,
                 c->ErrorNumber);
    // A value cut at a buffer's end, or a cell cut where the caller asked
    // to hear of it: the file this run wrote holds a cut record, and the
    // pictures and attachments beside it belong to that file.
    const bool cut = c->ErrorNumber == NurvoCollection::kErrorBufferFull ||
                     c->ErrorNumber == NurvoCollection::kErrorCsvCellCut;
    if (cut && a.out != "-") {
      // OUT itself goes even when it was there before the run.
      const bool beside = RemoveRecordedOutput() > 0;
      if (std::remove(a.out.c_str()) == 0 || beside)
        std::fprintf(stderr, "rtexport: %s removed, with the files written beside it: it holds a cut value\n",
                     a.out.c_str());
    }
    return kExitStatus;
  }
  return kExitDone;
}

// The ePub book into OUT; the exit status.
int WriteEpub(NurvoCollection* c, const Arguments& a) {
  c->StatusWord = NOERROR;
  c->ErrorNumber = 0;
  c->ExportToEPub(a.out.c_str(), nullptr, a.options.c_str(), 0, nullptr, nullptr, nullptr);
  if (c->StatusWord == 1028 && c->ErrorNumber == NurvoCollection::kErrorBadExtension) {
    std::fprintf(stderr, "rtexport: '%s' has the extension of another export\n", a.out.c_str());
    return kExitUsage;
  }
  if (c->StatusWord != NOERROR) {
    std::fprintf(stderr, "rtexport: the epub export %s (status %u)\n",
                 c->StatusWord == 257 ? "left documents out or failed" : "wrote nothing", c->StatusWord);
    return kExitStatus;
  }
  return kExitDone;
}

// The exit status of an HTML, MHT or EML export, its failure on standard
// error.
int PageExportOutcome(NurvoCollection* c, const Arguments& a) {
  if (c->StatusWord == 1028 && c->ErrorNumber == NurvoCollection::kErrorBadExtension) {
    std::fprintf(stderr, "rtexport: '%s' has the extension of another export\n", a.out.c_str());
    return kExitUsage;
  }
  if (c->StatusWord != NOERROR || c->ErrorNumber != 0) {
    std::fprintf(stderr, "rtexport: the %s export %s (status %u, error %u)\n", a.format.c_str(),
                 c->StatusWord == 1028 ? "wrote nothing" : "left documents out or failed", c->StatusWord,
                 c->ErrorNumber);
    return kExitStatus;
  }
  return kExitDone;
}

// The HTML export into OUT (capsule or, with Capsule=No, a file per
// document beside it), or its buffer form to standard output; the exit
// status. OutputFormat= among the options names the format (HTML, XHTML).
int WriteHtml(NurvoCollection* c, const Arguments& a) {
  c->StatusWord = NOERROR;
  c->ErrorNumber = 0;
  std::string format = KeyValue(a.options, "OutputFormat=");
  if (format.empty()) format = "HTML";
  if (a.out == "-") {
    std::vector<char> buffer(NurvoCollection::kExportBufferSize, '\0');
    DWORD length = 0;
    c->GenerateHTML(format.c_str(), a.options.c_str(), 0, buffer.data(), &length, nullptr, nullptr, nullptr);
    std::fwrite(buffer.data(), 1, length, stdout);
  } else {
    c->ExportToHTML(a.out.c_str(), format.c_str(), a.options.c_str(), 0, nullptr, nullptr, nullptr);
  }
  return PageExportOutcome(c, a);
}

// The web (mht) or mail (eml) archive into OUT; the exit status.
int WriteArchive(NurvoCollection* c, const Arguments& a) {
  c->StatusWord = NOERROR;
  c->ErrorNumber = 0;
  std::string format = KeyValue(a.options, "OutputFormat=");
  if (format.empty()) format = "HTML";
  // The options are the mail writer's too: FileHandling= decides whether
  // an archive carries the documents' attachments.
  const char* options = a.options.c_str();
  if (a.format == "mht") {
    c->ExportToWebArchive(a.out.c_str(), nullptr, format.c_str(), options, 0, options, 0, nullptr, nullptr, nullptr);
  } else {
    c->ExportToMailArchive(a.out.c_str(), nullptr, format.c_str(), options, 0, options, 0, nullptr, nullptr, nullptr);
  }
  return PageExportOutcome(c, a);
}

// Runs the export; a failed write or allocation during it fails the run
// with one line, its partial output removed.
int Export(NurvoCollection* c, const Arguments& a) {
  const DWORD writesBefore = OutputWriteFailures();
  const DWORD allocationsBefore = AllocationFailures();
  // What the run makes is noted as it is made: a failed run takes away
  // those files and folders, never what another program put beside them.
  StartOutputRecord();
  int exit = kExitDone;
  const char* failure = nullptr;
  try {
    exit = a.format == "epub"                        ? WriteEpub(c, a)
           : a.format == "html"                      ? WriteHtml(c, a)
           : a.format == "mht" || a.format == "eml"  ? WriteArchive(c, a)
           : a.format == "json" || a.format == "csv" ? WriteExport(c, a)
                                                     : WriteList(c, a);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  }
  if (failure == nullptr && AllocationFailures() != allocationsBefore) failure = "out of memory";
  if (failure == nullptr && OutputWriteFailures() != writesBefore) failure = "a write failed";
  // An export that says it wrote nothing leaves nothing: a capsule whose
  // write failed part way is no output.
  if (failure == nullptr && exit == kExitStatus && c->StatusWord == kWroteNothing) failure = "nothing was written whole";
  if (failure == nullptr) {
    StopOutputRecord();
    return exit;
  }
  RemoveRecordedOutput();
  std::fprintf(stderr, "rtexport: the %s export to %s failed (%s); its partial output was removed\n",
               a.format.c_str(), a.out.c_str(), failure);
  return kExitStatus;
}

// Why OUT cannot be written because of its folder ("" when its folder is
// there): an export into a folder that is not there would fail at every
// file it opens, in words that do not say why.
std::string FolderProblem(const std::string& out) {
  const std::size_t slash = out == "-" ? std::string::npos : out.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = slash == 0 ? "/" : out.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "the folder " + folder + " does not exist"
                                               : "the folder " + folder + ": " + std::strerror(errno);
  }
  return S_ISDIR(st.st_mode) ? std::string() : folder + " is not a folder";
}

}  // namespace

// The program; main runs it.
static int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(true);
  }
  const int first = argc > 1 && argv[1][0] == '=' ? 2 : 1;
  Arguments a;
  if (!Parse(argc, argv, first, &a)) return Usage(false);
  const bool epub = a.format == "epub";
  const bool archive = a.format == "mht" || a.format == "eml";
  if ((epub || archive) && a.out == "-") {
    std::fprintf(stderr, "rtexport: the %s export writes a file, not standard output\n", a.format.c_str());
    return kExitUsage;
  }
  if (const std::string problem = FolderProblem(a.out); !problem.empty()) {
    std::fprintf(stderr, "rtexport: cannot write %s: %s\n", a.out.c_str(), problem.c_str());
    return kExitStatus;
  }
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitUsage;
  if (!a.formula.empty()) {
    bool noMemory = false;
    const std::string error = FormulaError(a.formula, &noMemory);
    if (noMemory) {
      std::fprintf(stderr, "rtexport: out of memory while compiling the formula\n");
      NotesTerm();
      return kExitStatus;
    }
    if (!error.empty()) {
      std::fprintf(stderr, "rtexport: the formula '%s' does not compile: %s\n", a.formula.c_str(), error.c_str());
      NotesTerm();
      return kExitUsage;
    }
  }
  int exit = kExitDone;
  {
    EngineLines lines;
    LSXLsiSession session;
    NurvoCollection collection(&session);
    try {
      exit = Build(&collection, a);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "rtexport: out of memory while building the collection\n");
      exit = kExitStatus;
    }
    if (exit == kExitDone) exit = Export(&collection, a);
  }
  NotesTerm();
  return exit;
}

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("rtexport");
  return nn::RunCatchingNoMemory("rtexport", [&] { return Run(argc, argv); });
}
