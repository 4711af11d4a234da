// ndb: the note store's admin tool (usage in platform/tools/README.md).
//
// Exit status: 0 done, 1 a platform call failed, 2 wrong usage or input.
#include "ndb_directory.h"
#include "ndb_json.h"
#include "ndb_tasks.h"
#include "ndb_util.h"

#include "nnotes/tool_output.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

using nlohmann::json;

namespace {

// Runs one command of the note store's command-line tool per call. Main finds the command behind
// an optional "=" argument, starts the platform and hands the remaining arguments to Run, which
// picks the function for the command. Commands report trouble by throwing: InputError for wrong
// arguments or input, StatusError for a failed platform call. Main turns these into a message on
// stderr and an exit status, after the handle classes have closed what was open and before the
// platform is shut down.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Goes to stdout when help is asked for and to stderr when the command is missing. A command added
// to Run needs its line here too.
constexpr const char* kUsage =
    "usage: ndb [=NOTES.INI] COMMAND ...\n"
    "  create DB [--title T] [--replica-id HEX]\n"
    "  import DB FILE.json\n"
    "  export DB [NOTEID|UNID]\n"
    "  dump DB [NOTEID|UNID]\n"
    "  attach DB NOTE PATH [--as NAME]\n"
    "  extract DB NOTE NAME PATH\n"
    "  ini get KEY | ini set KEY [VALUE]\n"
    "  tell TASK COMMAND\n"
    "  show tasks [--history]\n"
    "  directory DB FILE.json [--create-mail-files]\n"
    "  lookup NAME... [--view V] [--items A,B]\n"
    "  view DB VIEW\n";

// Closes a database handle when the command ends, however it ends.
class OpenDb {
 public:
  // If Check throws, the object was never fully constructed and its destructor does not run, so a
  // handle that failed to open is not closed.
  explicit OpenDb(const std::string& path) {
    ndb::Check(NSFDbOpen(path.c_str(), &h_), "open " + path);
  }
  ~OpenDb() { NSFDbClose(h_); }
  OpenDb(const OpenDb&) = delete;
  OpenDb& operator=(const OpenDb&) = delete;
  DBHANDLE get() const { return h_; }

 private:
  DBHANDLE h_ = NULLHANDLE;
};

std::string Hex(NOTEID id) {
  // Room for "0x", the eight digits of a 32-bit ID and the terminator, 11 bytes in all.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", id);
  return text;
}

// The commands declare it after their OpenDb; destruction runs in reverse order, so the note is
// closed before its database.
class OpenNote {
 public:
  // given: the note as the user wrote it, for the message; else its ID in hex.
  OpenNote(DBHANDLE db, NOTEID id, const std::string& given = "") {
    ndb::Check(NSFNoteOpen(db, id, 0, &h_), "note " + (given.empty() ? Hex(id) : given));
  }
  ~OpenNote() { NSFNoteClose(h_); }
  OpenNote(const OpenNote&) = delete;
  OpenNote& operator=(const OpenNote&) = delete;
  NOTEHANDLE get() const { return h_; }

 private:
  NOTEHANDLE h_ = NULLHANDLE;
};

using ndb::TakeOption;

// Counts what is left after TakeOption has removed the options, so options have to be taken first.
void NeedArgs(const std::vector<std::string>& args, std::size_t min, std::size_t max) {
  if (args.size() < min || args.size() > max) throw ndb::InputError("wrong number of arguments");
}

const char* TypeName(WORD type) {
  switch (type) {
    case TYPE_COMPOSITE: return "richtext";
    case TYPE_OBJECT: return "object";
    case TYPE_NOTEREF_LIST: return "noteref";
    case TYPE_MIME_PART: return "mime";
    case TYPE_NUMBER: return "number";
    case TYPE_NUMBER_RANGE: return "numberlist";
    case TYPE_TIME: return "time";
    case TYPE_TIME_RANGE: return "timelist";
    case TYPE_TEXT: return "text";
    case TYPE_TEXT_LIST: return "textlist";
    case TYPE_RFC822_TEXT: return "rfc822";
    case TYPE_FORMULA: return "formula";
    // DumpNote prints the type number beside the name, so an unlisted type can still be told
    // apart.
    default: return "type";
  }
}

// Names follow the order of the table, not of the bits: an item with ITEM_SUMMARY and ITEM_SIGN
// gives "sign,summary". Bits without a name are left out here but show in the hex value that
// DumpNote prints.
std::string FlagNames(WORD flags) {
  static constexpr struct {
    WORD bit;
    const char* name;
  } kNames[] = {{ITEM_SIGN, "sign"},         {ITEM_SEAL, "seal"},       {ITEM_SUMMARY, "summary"},
                {ITEM_READWRITERS, "authors"}, {ITEM_NAMES, "names"},   {ITEM_PLACEHOLDER, "placeholder"},
                {ITEM_PROTECTED, "protected"}, {ITEM_READERS, "readers"}, {ITEM_UNCHANGED, "unchanged"}};
  std::string out;
  for (const auto& n : kNames) {
    if (flags & n.bit) out += (out.empty() ? "" : ",") + std::string(n.name);
  }
  return out.empty() ? "-" : out;
}

// Callback for EnumCompositeBuffer; ctx must point to a DWORD, and NOERROR lets the enumeration go
// on.
STATUS CountRecord(char*, WORD, DWORD, void* ctx) {
  ++*static_cast<DWORD*>(ctx);
  return NOERROR;
}

void DumpNote(NOTEHANDLE note) {
  NOTEID id = 0;
  ORIGINATORID oid;
  WORD noteClass = 0;
  TIMEDATE modified;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
  NSFNoteGetInfo(note, _NOTE_MODIFIED, &modified);
  // The UNID is the originator ID without its sequence part, which is printed separately.
  UNID unid{oid.File, oid.Note};
  char unidText[UNID_TEXT_SIZE], when[MAXALPHATIMEDATE + 1];
  UnidToText(&unid, unidText);
  WORD n = 0;
  ConvertTIMEDATEToText(nullptr, nullptr, &modified, when, sizeof when, &n);
  std::printf("note 0x%X unid %s class 0x%04X seq %u modified %s\n", id, unidText, noteClass, oid.Sequence, when);
  ndb::ForEachItem(note, [&](const ndb::ItemView& v) {
    std::string detail;
    if (v.type == TYPE_COMPOSITE) {
      DWORD records = 0;
      STATUS e = EnumCompositeBuffer(v.value, v.length, CountRecord, &records);
      // For a malformed value the records counted before the error are still shown.
      detail = std::to_string(records) + " records" + (e == NOERROR ? "" : " (malformed)");
    } else if (v.type == TYPE_OBJECT) {
      FILEOBJECT fo;
      std::string stored;
      detail = nn::ReadAttachmentInfo(note, v.item, &fo, &stored) == NOERROR
                   ? "file \"" + nn::LmbcsToUtf8(stored) + "\" " + std::to_string(fo.FileSize) + " bytes"
                   : "(malformed file object)";
    } else {
      // Holds 80 bytes of text and the terminator.
      char text[81];
      ConvertItemToText(v.value, v.length, "; ", 80, text, sizeof text, TRUE);
      // An empty text item shows as a pair of quotes, while another type that converts to nothing
      // leaves the column blank.
      detail = text[0] || v.type == TYPE_TEXT ? "\"" + nn::LmbcsToUtf8(text) + "\"" : "";
    }
    // The converted strings are temporaries, but they live until the whole printf call has ended,
    // so their c_str pointers stay valid.
    std::printf("  %-20s %-10s %5u  flags 0x%04X %-16s %6u bytes  %s\n", nn::LmbcsToUtf8(v.name).c_str(),
                TypeName(v.type), v.type, v.flags, FlagNames(v.flags).c_str(), v.length - 2, detail.c_str());
  });
}

// With an argument at position at the result is that one note, otherwise every note in the
// database's table.
std::vector<NOTEID> NotesOf(DBHANDLE db, const std::vector<std::string>& args, std::size_t at) {
  if (args.size() > at) return {ndb::ResolveNote(db, args[at])};
  DHANDLE table;
  ndb::Check(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, nullptr, nullptr, &table), "note table");
  std::vector<NOTEID> ids;
  NOTEID id;
  // The first flag starts the scan at the beginning of the table; the later calls continue after
  // the ID returned last.
  for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) ids.push_back(id);
  IDDestroyTable(table);
  return ids;
}

// Takes its own copy of the arguments because TakeOption removes the options it finds.
int Create(std::vector<std::string> args) {
  std::string title = TakeOption(&args, "--title", "");
  std::string replicaText = TakeOption(&args, "--replica-id", "");
  NeedArgs(args, 1, 1);
  DBID replica;
  // Stays null unless --replica-id is given, so the create call is passed an ID only when the user
  // chose one.
  const DBID* wanted = nullptr;
  if (!replicaText.empty()) {
    DBREPLICAID rid;
    if (replicaText.size() != 16 || !TextToReplicaId(replicaText.c_str(), &rid)) {
      throw ndb::InputError("--replica-id needs 16 hex digits");
    }
    replica = {{rid.Innards[0], rid.Innards[1]}};
    wanted = &replica;
  }
  ndb::Check(NSFDbCreateExtended(args[0].c_str(), title.c_str(), wanted, FALSE), "create " + args[0]);
  return 0;
}

int Import(const std::vector<std::string>& args) {
  NeedArgs(args, 2, 2);
  ndb::CheckInputFile(args[1]);
  std::ifstream in(args[1]);
  if (!in) throw ndb::InputError("cannot read " + args[1]);
  // With exceptions turned off the parser returns a discarded value for bad JSON. That becomes an
  // InputError and exit status 2; a parser exception would end in Main's general handler with
  // status 1.
  json doc = json::parse(in, nullptr, false);
  if (doc.is_discarded()) throw ndb::InputError(args[1] + " is not valid JSON");
  std::size_t slash = args[1].rfind('/');
  // The directory of the JSON file is handed to the import: "data/in.json" gives "data", and a
  // bare "in.json" gives ".".
  std::string baseDir = slash == std::string::npos ? "." : args[1].substr(0, slash);
  std::size_t n = ndb::ImportDocument(args[0], doc, baseDir);
  std::printf("imported %zu notes into %s\n", n, args[0].c_str());
  return 0;
}

int Export(const std::vector<std::string>& args) {
  NeedArgs(args, 1, 2);
  OpenDb db(args[0]);
  NOTEID only = args.size() > 1 ? ndb::ResolveNote(db.get(), args[1]) : 0;
  // The temporary opens the note and closes it again within this statement. It checks that the
  // note opens, so that an error names it as the user typed it; 0 stands for the whole database.
  if (only != 0) OpenNote(db.get(), only, args[1]);
  std::printf("%s\n", ndb::ExportDatabase(db.get(), only).dump(2).c_str());
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  NeedArgs(args, 1, 2);
  OpenDb db(args[0]);
  const std::vector<NOTEID> ids = NotesOf(db.get(), args, 1);
  // A note asked for that does not open fails before anything is printed.
  if (args.size() > 1) OpenNote(db.get(), ids[0], args[1]);
  char info[NSF_INFO_SIZE], title[NSF_INFO_SIZE];
  ndb::Check(NSFDbInfoGet(db.get(), info), "database information");
  NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title);
  std::printf("database %s \"%s\"\n", args[0].c_str(), nn::LmbcsToUtf8(title).c_str());
  for (NOTEID id : ids) {
    // Each note is closed before the next one is opened. One that does not open ends the command
    // with its hex ID in the message, after the earlier notes have been printed.
    OpenNote note(db.get(), id);
    DumpNote(note.get());
  }
  return 0;
}

int Attach(std::vector<std::string> args) {
  std::string as = TakeOption(&args, "--as", "");
  NeedArgs(args, 3, 3);
  OpenDb db(args[0]);
  OpenNote note(db.get(), ndb::ResolveNote(db.get(), args[1]), args[1]);
  ndb::Check(NSFNoteAttachFile(note.get(), nullptr, 0, args[2].c_str(), as.empty() ? nullptr : as.c_str(), 0),
             "attach " + args[2]);
  // Attaching changes the open note; this update writes the note back to the database.
  ndb::Check(NSFNoteUpdate(note.get(), 0), "note update");
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  NeedArgs(args, 4, 4);
  OpenDb db(args[0]);
  OpenNote note(db.get(), ndb::ResolveNote(db.get(), args[1]), args[1]);
  BLOCKID item;
  ndb::Check(nn::FindAttachment(note.get(), args[2].c_str(), &item, nullptr), "attachment " + args[2]);
  ndb::Check(NSFNoteExtractFile(note.get(), item, args[3].c_str(), nullptr), "extract to " + args[3]);
  return 0;
}

int Ini(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "get") {
    char value[MAXENVVALUE];
    // A key that is not found gives exit status 1 with no message.
    if (!OSGetEnvironmentString(args[1].c_str(), value, sizeof value)) return kExitFailed;
    std::printf("%s\n", value);
    return 0;
  }
  if ((args.size() == 2 || args.size() == 3) && args[0] == "set") {
    // Without VALUE a null pointer is passed in place of a text, which differs from an empty VALUE
    // argument.
    ndb::Check(OSSetEnvironmentVariable(args[1].c_str(), args.size() == 3 ? args[2].c_str() : nullptr),
               "set " + args[1]);
    return 0;
  }
  // Reached for an unknown subcommand as well as for a wrong number of arguments.
  throw ndb::InputError("ini get KEY | ini set KEY [VALUE]");
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "create") return Create(args);
  if (command == "import") return Import(args);
  if (command == "export") return Export(args);
  if (command == "dump") return Dump(args);
  if (command == "attach") return Attach(args);
  if (command == "extract") return Extract(args);
  if (command == "ini") return Ini(args);
  if (command == "directory") return ndb::DirectoryCommand(args);
  if (command == "lookup") return ndb::LookupCommand(args);
  if (command == "view") return ndb::ViewCommand(args);
  if (command == "tell") return ndb::TellCommand(args);
  if (command == "show") return ndb::ShowCommand(args);
  throw ndb::InputError("unknown command '" + command + "'");
}


int Main(int argc, char** argv) {
  // The usage needs no notes.ini.
  int first = argc > 1 && argv[1][0] == '=' ? 2 : 1;
  if (first < argc && (std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc <= first) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitFailed;
  // Skips the program name, the optional "=" argument and the command. For "ndb =x.ini dump a.nsf"
  // first is 2, so args holds only "a.nsf".
  std::vector<std::string> args(argv + first + 1, argv + argc);
  int rc;
  // The specific handlers must come before the one for std::exception, which would otherwise take
  // their exceptions and lose the separate exit statuses.
  try {
    rc = Run(argv[first], args);
  } catch (const ndb::InputError& e) {
    std::fprintf(stderr, "ndb %s: %s\n", argv[first], e.what());
    rc = kExitUsage;
  } catch (const ndb::StatusError& e) {
    std::fprintf(stderr, "ndb %s: %s\n", argv[first], e.what());
    rc = kExitFailed;
  } catch (const std::bad_alloc&) {
    nn::ReportNoMemory("ndb");
    rc = nn::kExitNoMemory;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ndb %s: %s\n", argv[first], e.what());
    rc = kExitFailed;
  }
  // By now Run has returned or been unwound, so the commands' database and note handles are closed
  // before the platform ends.
  NotesTerm();
  return rc;
}

} // namespace

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("ndb");
  // Covers allocations outside Main's own try block, such as building the argument list.
  return nn::RunCatchingNoMemory("ndb", [&] { return Main(argc, argv); });
}
