// rtdesign: design elements of a database through the engine. "create"
// makes a form, page, subform, shared field, image or file resource (an
// image or file resource filled from SourceFile= or a bare path given as
// --options) and prints its note ID; "deps" lists what the element's XPage
// source names and the style sheets of the database's theme, one line
// each; "copy" copies the element with those into TARGET and prints a line
// per element copied, kept or missing.
//
//   rtdesign [=NOTESINI] (create | deps) KIND DATABASE NAME [--options TEXT]
//   rtdesign [=NOTESINI] copy KIND DATABASE NAME TARGET [--options TEXT]
//
// KIND: form, page, subform, sharedfield, image, file, xpage, customcontrol
// (create takes the first six). Results go to standard output, every
// diagnostic (the engine's step lines among them) to standard error.
// An image or file resource's source file is checked before anything is
// made (an image's picture taken once into a note that is never stored):
// one that is not there, cannot be read or holds no picture leaves the
// database as it was.
// Exit status: 0 done, 1 the engine reported a failure (its status text on
// standard error) or the source file cannot be read or holds no picture,
// 2 usage or input (a source file that is not there or is a folder among
// them).
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/option_string.h"
#include "input_file.h"

#include "nnotes/init.h"
#include "nnotes/log.h"
#include "nnotes/nnotes.h"
#include "nnotes/tool_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Kind {
  const char* word;
  const char* createAs;  // null: not made by create
  STATUS (NurvoRTItem::*connect)(const char*, const char*, const char*, const char*);
};

const Kind kKinds[] = {
    {"form", "Form", &NurvoRTItem::ConnectForm},
    {"page", "Page", &NurvoRTItem::ConnectPage},
    {"subform", "Subform", &NurvoRTItem::ConnectSubform},
    {"sharedfield", "Shared Field", &NurvoRTItem::ConnectSharedField},
    {"image", "Image Resource", &NurvoRTItem::ConnectImageResource},
    {"file", "File Resource", &NurvoRTItem::ConnectFileResource},
    {"xpage", nullptr, &NurvoRTItem::ConnectXPage},
    {"customcontrol", nullptr, &NurvoRTItem::ConnectCustomControl},
};

int Usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "usage: rtdesign [=NOTESINI] (create | deps) KIND DATABASE NAME [--options TEXT]\n"
               "       rtdesign [=NOTESINI] copy KIND DATABASE NAME TARGET [--options TEXT]\n"
               "  KIND     form, page, subform, sharedfield, image, file, xpage, customcontrol\n"
               "           (create takes the first six)\n"
               "  create   makes the element and prints its note ID; --options: URLEncode=Yes,\n"
               "           Overwrite=Yes, SourceFile=PATH, OverrideSave=Yes, or a bare source path\n"
               "  deps     lists what the element's XPage source names and the theme's style sheets\n"
               "  copy     copies the element with those into TARGET; --options: Overwrite=Yes,\n"
               "           Exclude=NAME,NAME\n"
               "Exit status: 0 done, 1 the engine reported a failure, 2 usage or input.\n");
  return asked ? kExitDone : kExitUsage;
}

std::string StatusText(STATUS status) {
  char text[256] = "";
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  return text;
}

int Failed(const std::string& what, STATUS status) {
  std::fprintf(stderr, "rtdesign: %s (status %u: %s)\n", what.c_str(), status, StatusText(status).c_str());
  return kExitFailed;
}

// The engine's lines for the user, as they are shown.
std::vector<std::string>& Shown() {
  static std::vector<std::string> lines;
  return lines;
}

void Collect(const char* text, WORD) {
  // The copy's steps reach standard error through the log's echo; the
  // engine's complaints are diagnostics too.
  if (std::strncmp(text, "CwD: ", 5) == 0) return;
  if (std::strncmp(text, "LARIM: ", 7) == 0) {
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  Shown().push_back(text);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// The copy's own lines go to the log only: those that say what became of an
// element are results.
bool IsCopyResult(const std::string& line) {
  return line.rfind("Successfully ", 0) == 0 || line.rfind("Attempt to ", 0) == 0 ||
         line.find(" exists - not overwritten.") != std::string::npos ||
         line.find(" not found in source db") != std::string::npos;
}

struct Arguments {
  std::string command;
  const Kind* kind = nullptr;
  std::string database, name, target, options;
};

bool Parse(int argc, char** argv, int first, Arguments* a) {
  std::vector<std::string> positional;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--options") {
      if (i + 1 >= argc) return false;
      a->options = argv[++i];
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "rtdesign: unknown argument '%s'\n", arg.c_str());
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) return false;
  a->command = positional[0];
  const std::size_t want = a->command == "copy" ? 5 : 4;
  if ((a->command != "create" && a->command != "deps" && a->command != "copy") || positional.size() != want) {
    return false;
  }
  for (const Kind& k : kKinds) {
    if (positional[1] == k.word) a->kind = &k;
  }
  if (a->kind == nullptr || (a->command == "create" && a->kind->createAs == nullptr)) {
    std::fprintf(stderr, "rtdesign: '%s' is no kind %s takes\n", positional[1].c_str(), a->command.c_str());
    return false;
  }
  a->database = positional[2];
  a->name = positional[3];
  if (want == 5) a->target = positional[4];
  return !a->database.empty() && !a->name.empty();
}

// The source file of an image or file resource as the engine reads the
// options: a bare path (options without '='), or the value of SourceFile=
// (*fromOption set); empty for none.
std::string SourceFile(const std::string& options, bool* fromOption) {
  *fromOption = options.find('=') != std::string::npos;
  return *fromOption ? OptionValueText(options.c_str(), "SourceFile=") : options;
}

// The picture of a new image resource taken first into a note of the
// database that is never stored, so that a file no import takes leaves the
// database as it was. kExitDone, or the exit status with its line on
// standard error; a database that does not open is left to the creation,
// which reports it.
int TryPicture(LSXLsiSession* session, const Arguments& a, const std::string& source, bool fromOption) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(a.database.c_str(), &db) != NOERROR) return kExitDone;
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFNoteCreate(db, &note);
  if (s == NOERROR) {
    NurvoRTItem trial(session);
    s = trial.CreateBackend(note, "$ImageData", 1);
    trial.AutoSave = 0;
    std::unique_ptr<NurvoRTChunk> all(s == NOERROR ? trial.DefineChunk("Everything") : nullptr);
    if (all) s = all->AppendGraphic("File", source.c_str(), fromOption ? a.options.c_str() : nullptr);
    else if (s == NOERROR) s = 257;
  }
  if (note != NULLHANDLE) NSFNoteClose(note);
  NSFDbClose(db);
  if (s == NOERROR) return kExitDone;
  std::fprintf(stderr, "rtdesign: the image resource '%s' was not made: %s holds no picture it can take (status %u)\n",
               a.name.c_str(), source.c_str(), s);
  return kExitFailed;
}

// The source file of an image or file resource checked before anything is
// made: kExitDone, or the exit status with its line on standard error.
int CheckSource(LSXLsiSession* session, const Arguments& a) {
  bool fromOption = false;
  const std::string source = SourceFile(a.options, &fromOption);
  const bool image = std::strcmp(a.kind->word, "image") == 0;
  if (source.empty() || (!image && std::strcmp(a.kind->word, "file") != 0)) return kExitDone;
  if (const char* reason = tools::UnreadableReason(source)) {
    std::fprintf(stderr, "rtdesign: cannot read %s: %s\n", source.c_str(), reason);
    return kExitUsage;
  }
  if (!std::ifstream(source, std::ios::binary).is_open()) {
    std::fprintf(stderr, "rtdesign: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  return image ? TryPicture(session, a, source, fromOption) : kExitDone;
}

int Create(LSXLsiSession* session, const Arguments& a) {
  if (const int refused = CheckSource(session, a); refused != kExitDone) return refused;
  std::unique_ptr<NurvoRTItem> item(
      session->CreateDesignElement(a.kind->createAs, "", a.database.c_str(), a.name.c_str(), a.options.c_str()));
  if (!item) return Failed("the " + std::string(a.kind->createAs) + " '" + a.name + "' was not created", 257);
  if (item->LastStatus != NOERROR) return Failed("the picture was not taken", item->LastStatus);
  // The body (and an image resource's picture) is stored; a file resource
  // was saved by the call.
  if (item->IsConnected != 0 && std::strcmp(a.kind->word, "file") != 0) {
    const STATUS s = item->Save();
    if (s != NOERROR) return Failed("the element was not saved", s);
  }
  NOTEID id = item->NoteId;
  if (id == 0) {
    // A file resource without a file: made, but handed back unbound.
    NurvoRTItem bound(session);
    (bound.*a.kind->connect)("", a.database.c_str(), a.name.c_str(), nullptr);
    id = bound.NoteId;
  }
  std::printf("0x%X\n", static_cast<unsigned>(id));
  return kExitDone;
}

int DepsOrCopy(LSXLsiSession* session, const Arguments& a) {
  NurvoRTItem item(session);
  const STATUS bound = (item.*a.kind->connect)("", a.database.c_str(), a.name.c_str(), nullptr);
  if (bound != NOERROR || item.NoteHandle == NULLHANDLE) {
    return Failed("'" + a.name + "' is no " + a.kind->word + " of " + a.database, bound != NOERROR ? bound : 546);
  }
  nn::InstallHostMessageRoutine(Collect);
  nn::StartLogCapture();
  const STATUS s = a.command == "deps"
                       ? item.FindDependencies(a.options.c_str())
                       : item.CopyWithDependencies("", a.target.c_str(), "", a.options.c_str());
  const std::string log = nn::CapturedLog();
  nn::StopLogCapture();
  nn::InstallHostMessageRoutine(nullptr);
  std::vector<std::string> out = Shown();
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (IsCopyResult(line) && !Contains(out, line)) out.push_back(line);
  }
  for (const std::string& line : out) std::printf("%s\n", line.c_str());
  if (s != NOERROR) return Failed(a.command == "deps" ? "the dependencies were not all listed" : "the copy failed", s);
  return kExitDone;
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
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitUsage;
  int exit = kExitDone;
  {
    LSXLsiSession session;
    exit = a.command == "create" ? Create(&session, a) : DepsOrCopy(&session, a);
  }
  NotesTerm();
  return exit;
}

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("rtdesign");
  return nn::RunCatchingNoMemory("rtdesign", [&] { return Run(argc, argv); });
}
