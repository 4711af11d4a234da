// ndb directory: names.nsf from a small JSON file (people, groups, mail-in
// databases, servers) with the views `$Users` and `($ServersLookup)`;
// ndb lookup: names looked up in a view of the directory.
#include "ndb_directory.h"

#include "ndb_json.h"
#include "ndb_util.h"

#include <cstdio>
#include <fstream>
#include <set>

using nlohmann::json;
using nlohmann::ordered_json;

namespace ndb {
namespace {

// The views of a directory: lookups search the first sorted column.
constexpr const char* kUsersSelection = R"(SELECT Form = "Person" : "Group" : "Database")";
// Text before the first '|' holds the column's flags, which ViewCommand reads back to tell sorted
// columns; the two literals join into one entry. The formula yields a list, so one document is
// found under several keys: a FullName of "CN=Mail Test/O=Org" gives that text, "Mail Test/Org"
// and "Mail Test", besides any ShortName, ListName and InternetAddress.
constexpr const char* kUsersKeys =
    "SM|Name|@Name([Canonicalize]; FullName) : @Name([Abbreviate]; FullName) : @Name([CN]; FullName) : "
    "ShortName : ListName : InternetAddress";
constexpr const char* kServersSelection = R"(SELECT Form = "Server")";
// Servers get the canonical and the abbreviated key but no common-name key, so a lookup here by
// the bare common name of a hierarchical server finds no key made for it.
constexpr const char* kServersKeys = "SM|Server|@Name([Canonicalize]; ServerName) : @Name([Abbreviate]; ServerName)";

// One row ties a JSON list to the Form its documents get and to the item that must hold their
// name. The Form has to match a view selection above, or the documents appear in neither view.
struct Kind {
  const char* list;  // key in the JSON file
  const char* form;
  const char* nameItem;
};
// PlanDirectory both accepts top-level keys by this table and walks it to make the documents, so
// its order is the order of the notes, whatever order the file uses.
constexpr Kind kKinds[] = {
    {"people", "Person", "FullName"},
    {"groups", "Group", "ListName"},
    {"databases", "Database", "FullName"},
    {"servers", "Server", "ServerName"},
};

// Names in the platform's character set.
std::string Lmbcs(const std::string& utf8) { return nn::Utf8ToLmbcs(utf8); }

// The name is converted to LMBCS for the platform call and back again, because the planned JSON
// stays UTF-8 until the import converts it. A name the platform refuses ends the command with the
// entry's position in the message.
std::string Canonical(const std::string& where, const std::string& name) {
  std::string out;
  if (nn::CanonicalName(Lmbcs(name), &out) != NOERROR) throw InputError(where + ": name '" + name + "' is malformed");
  return nn::LmbcsToUtf8(out);
}

// A mail file is data from outside: a relative path inside the data
// directory, never through "..".
void CheckMailFile(const std::string& where, const std::string& path) {
  // The tests run on a copy with forward slashes, so "mail\..\x.nsf" is caught like
  // "mail/../x.nsf", while the message shows the path as it was given.
  std::string p = path;
  for (char& ch : p) {
    if (ch == '\\') ch = '/';
  }
  // A leading slash makes the path absolute, a colon can introduce a drive, and "!!" separates a
  // server from a path in platform path names.
  bool bad = p.empty() || p[0] == '/' || p.find(':') != std::string::npos || p.find("!!") != std::string::npos;
  std::size_t start = 0;
  // The bound is <= so that the empty part after a final slash is examined too: for "mail/" the
  // second round starts at 5, equal to the size, takes an empty part and refuses the path. A
  // doubled slash fails the same way.
  while (!bad && start <= p.size()) {
    std::size_t slash = p.find('/', start);
    std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "..") bad = true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (bad) throw InputError(where + ": MailFile '" + path + "' is not a relative path inside the data directory");
}

// Builds an item in the shape that PlanItem in the importer reads, so the type must be one of the
// kinds named there.
json Item(const std::string& name, const char* type, json value) {
  return json{{"name", name}, {"type", type}, {"value", std::move(value)}};
}

// A view is an ordinary note of the view class here: its selection is compiled at import from the
// "formula" item, and its single column travels as one entry of a text list.
json ViewNote(const char* title, const char* selection, const char* column) {
  return json{{"class", NOTE_CLASS_VIEW},
              {"items", json::array({Item("$TITLE", "text", title), Item("$Flags", "text", ""),
                                     Item("$Formula", "formula", selection),
                                     Item("$NNViewColumns", "textlist", json::array({column}))})}};
}

// The first member is ready to hand to ImportDocument; the second lists databases that
// DirectoryCommand makes afterwards, and only when asked to.
struct Plan {
  json doc;
  std::vector<std::pair<std::string, std::string>> mailFiles;  // path, title
};

// Checks the whole file and builds the import document in memory without touching a database, so a
// fault in the last entry leaves nothing behind. The ordered JSON type keeps each entry's items in
// the order of the file.
Plan PlanDirectory(const ordered_json& in) {
  if (!in.is_object()) throw InputError("the directory must be a JSON object");
  Plan plan;
  plan.doc = json{{"title", in.contains("title") && in["title"].is_string() ? in["title"].get<std::string>()
                                                                           : std::string("Directory")},
                  {"notes", json::array()}};
  std::vector<std::string> seenNames, seenServers;
  // Tests and records in one call: a new name is added to the list and gives false, a known one
  // gives true. Equality is the platform's LMBCS comparison rather than byte equality, which is
  // why the list is scanned instead of hashed.
  auto seen = [](std::vector<std::string>* list, const std::string& name) {
    std::string key = Lmbcs(name);
    for (const std::string& other : *list) {
      if (nn::LmbcsCompare(other, key, NLS_COMPARE_ACCENT) == 0) return true;
    }
    list->push_back(key);
    return false;
  };
  // Top-level keys are checked before any entry is read, so a misspelt list name is an error and
  // not a list that is silently left out.
  for (const auto& [key, value] : in.items()) {
    bool known = key == "title";
    for (const Kind& k : kKinds) known = known || key == k.list;
    if (!known) throw InputError("unknown key '" + key + "'");
    (void)value;
  }
  for (const Kind& kind : kKinds) {
    if (!in.contains(kind.list)) continue;
    const ordered_json& list = in[kind.list];
    if (!list.is_array()) throw InputError(std::string(kind.list) + " must be an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ordered_json& entry = list[i];
      std::string where = std::string(kind.list) + " entry " + std::to_string(i + 1);
      if (!entry.is_object()) throw InputError(where + ": not an object");
      json items = json::array();
      std::string name;
      for (const auto& [itemName, v] : entry.items()) {
        std::vector<std::string> texts;
        if (v.is_string()) {
          texts.push_back(v.get<std::string>());
        } else if (v.is_array()) {
          for (const auto& e : v) {
            if (!e.is_string()) throw InputError(where + ": " + itemName + " value " + e.dump() + " is not a text");
            texts.push_back(e.get<std::string>());
          }
        } else {
          throw InputError(where + ": " + itemName + " must be a text or a list of texts");
        }
        // Form is refused because the importer makes that item from the note's "form" key, set
        // from the kind below; accepting it here would give the document two.
        if (itemName.empty() || itemName.size() > 255 || itemName == "Form") {
          throw InputError(where + ": item name '" + itemName + "' not allowed");
        }
        bool isName = itemName == kind.nameItem;
        if (isName) {
          if (texts.empty() || texts[0].empty()) throw InputError(where + ": " + itemName + " is empty");
          // Only the first value is made canonical, since it is the one used as the document's
          // name; further FullName values stay as written. Group names are not hierarchical names
          // and are left alone.
          if (std::string(kind.nameItem) != "ListName") texts[0] = Canonical(where, texts[0]);
          name = texts[0];
        }
        // Every value is made canonical, so a server may be written in abbreviated form in the
        // file and is still stored like the ServerName of its own document.
        if (itemName == "MailServer") {
          for (std::string& t : texts) t = Canonical(where, t);
        }
        if (itemName == "MailFile") {
          for (const std::string& t : texts) CheckMailFile(where + " (" + name + ")", t);
        }
        // The stored type follows the JSON: an array becomes a text list even with one entry, a
        // string becomes a text. FullName is the exception and is a list even when given as a
        // string. texts[0] is read only for a string, which put exactly one entry there.
        bool list = v.is_array() || (isName && std::string(kind.nameItem) == "FullName");
        items.push_back(list ? Item(itemName, "textlist", texts) : Item(itemName, "text", texts[0]));
      }
      // An empty name was already refused in the loop, so this catches an entry that lacks its
      // name item altogether.
      if (name.empty()) throw InputError(where + ": no " + kind.nameItem);
      bool server = std::string(kind.form) == "Server";
      // People, groups and databases share one list because they share the `$Users` view, where
      // equal names would be ambiguous. Servers have a view of their own, so a server may bear the
      // name of a person.
      if (seen(server ? &seenServers : &seenNames, name)) throw InputError(where + ": duplicate name '" + name + "'");
      // This is a second pass because MailFile may stand before the name item in the entry, and
      // the name, which becomes the mail file's title, is certain only now.
      for (const json& item : items) {
        if (item["name"] == "MailFile" && std::string(kind.form) != "Group" && !server) {
          plan.mailFiles.emplace_back(item["value"].get<std::string>(), name);
        }
      }
      plan.doc["notes"].push_back(json{{"form", kind.form}, {"items", items}});
    }
  }
  // Both views are added even for an empty directory; DirectoryCommand relies on this when it
  // subtracts two from the count of stored notes.
  plan.doc["notes"].push_back(ViewNote("$Users", kUsersSelection, kUsersKeys));
  plan.doc["notes"].push_back(ViewNote("($ServersLookup)", kServersSelection, kServersKeys));
  return plan;
}

// Empty parts are dropped, so "Form,,Members," gives Form and Members, and an empty text gives an
// empty list. Blanks around a comma are kept as part of the name.
std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Lays the texts end to end, each closed by a zero byte, as NAMELookup takes its lists. The count
// is not in the buffer and has to be passed beside it.
std::string PackList(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    out += Lmbcs(t);
    out += '\0';
  }
  return out;
}

std::string ValueText(void* match, WORD item) {
  WORD type = 0, size = 0;
  const void* value = NAMELocateItem(match, item, &type, &size);
  if (value == nullptr) return "(absent)";
  // Values of other types are named by type number instead of being rendered, so an item that
  // exists is still told apart from an absent one.
  if (type != TYPE_TEXT && type != TYPE_TEXT_LIST) return "(type " + std::to_string(type) + ")";
  std::string out;
  char text[MAXUSERNAME * 4];
  // The number of values is not asked for: a list is read until the call refuses the next index. A
  // plain text has one value, so it stops after the first.
  for (WORD i = 0; NAMEGetTextItem(match, item, i, text, sizeof text) == NOERROR; ++i) {
    out += (i ? "; " : "") + nn::LmbcsToUtf8(text);
    if (type == TYPE_TEXT) break;
  }
  return out;
}

} // namespace

int DirectoryCommand(std::vector<std::string> args) {
  bool mailFiles = TakeFlag(&args, "--create-mail-files");
  if (args.size() != 2) throw InputError("usage: directory DB FILE.json [--create-mail-files]");
  CheckInputFile(args[1]);
  std::ifstream in(args[1]);
  if (!in) throw InputError("cannot read " + args[1]);
  ordered_json source = ordered_json::parse(in, nullptr, false);
  if (source.is_discarded()) throw InputError(args[1] + " is not valid JSON");
  Plan plan = PlanDirectory(source);
  // Refuse an existing database before writing anything.
  DBHANDLE probe;
  // ImportDocument adds to a database that opens, so without this test a second run would put the
  // directory's documents into an existing file.
  if (NSFDbOpen(args[0].c_str(), &probe) == NOERROR) {
    NSFDbClose(probe);
    throw InputError(args[0] + " exists");
  }
  std::size_t notes = ImportDocument(args[0], plan.doc, ".");
  std::vector<std::string> made;
  if (mailFiles) {
    for (const auto& [path, title] : plan.mailFiles) {
      STATUS s = NSFDbCreateExtended(path.c_str(), Lmbcs(title).c_str(), nullptr, FALSE);
      // Skipped files do not enter the list of files made, so the cleanup below cannot delete a
      // mail file that was there before.
      if (s == nnstatus::kFileExists) continue;  // a mail file already there is kept
      if (s != NOERROR) {
        // A failure undoes the whole command: the mail files made in this run go first, then the
        // directory. The error is raised last, since Check leaves the function.
        for (const std::string& m : made) NSFDbDelete(m.c_str());
        NSFDbDelete(args[0].c_str());
        Check(s, "create mail file " + path);
      }
      made.push_back(path);
    }
  }
  std::printf("directory %s: %zu documents and 2 views", args[0].c_str(), notes - 2);
  if (mailFiles) std::printf(", %zu mail files made", made.size());
  std::printf("\n");
  return 0;
}

int LookupCommand(std::vector<std::string> args) {
  std::string view = TakeOption(&args, "--view", "$Users");
  std::vector<std::string> items =
      SplitComma(TakeOption(&args, "--items", "Form,FullName,ListName,ShortName,InternetAddress,Members"));
  if (args.empty()) throw InputError("usage: lookup NAME... [--view V] [--items A,B]");
  // Both counts are passed on as WORDs, so a larger one would be cut off by the casts below and no
  // longer match the packed lists.
  if (args.size() > 0xFFFF || items.size() > 0xFFFF) throw InputError("too many names or items");
  std::string views = PackList({view}), names = PackList(args), itemList = PackList(items);
  DHANDLE result;
  Check(NAMELookup(nullptr, 0, 1, views.data(), static_cast<WORD>(args.size()), names.data(),
                   static_cast<WORD>(items.size()), itemList.data(), &result),
        "lookup in " + view);
  void* lookup = OSLockObject(result);
  void* name = nullptr;
  for (const std::string& wanted : args) {
    WORD matches = 0;
    // Results are walked in the order the names were packed, which is what pairs each one with its
    // argument. Passing the previous position moves on to the next name; null starts at the first.
    name = NAMELocateNextName(lookup, name, &matches);
    if (name == nullptr) break;
    std::printf("%s: %u match%s\n", wanted.c_str(), matches, matches == 1 ? "" : "es");
    for (void* match = NAMELocateNextMatch(lookup, name, nullptr); match != nullptr;
         match = NAMELocateNextMatch(lookup, name, match)) {
      std::printf("  match\n");
      // The index is the item's place in the list given to NAMELookup, so this loop must run over
      // the same unchanged vector that was packed.
      for (WORD i = 0; i < items.size(); ++i) {
        std::printf("    %s: %s\n", items[i].c_str(), ValueText(match, i).c_str());
      }
    }
  }
  OSUnlockObject(result);
  OSMemFree(result);
  return 0;
}

int ViewCommand(std::vector<std::string> args) {
  if (args.size() != 2) throw InputError("usage: view DB VIEW");
  DBHANDLE db;
  Check(NSFDbOpen(args[0].c_str(), &db), "open " + args[0]);
  // Closes on every way out, including an InputError or a failed Check further down. The
  // collection goes before the database it was opened from, and is skipped while still zero, as
  // when the view is not found.
  struct Closer {
    DBHANDLE db;
    HCOLLECTION collection = 0;
    ~Closer() {
      if (collection) NIFCloseCollection(collection);
      NSFDbClose(db);
    }
  } closer{db};
  NOTEID view = 0;
  Check(NIFFindDesignNoteExt(db, Lmbcs(args[1]).c_str(), NOTE_CLASS_VIEW, "-G40n^", &view, 0), "view " + args[1]);
  NOTEHANDLE viewNote = NULLHANDLE;
  Check(NIFOpenCollection(db, db, view, 0, NULLHANDLE, &closer.collection, &viewNote, nullptr, nullptr, nullptr),
        "open view " + args[1]);
  // Which columns are sorted: the flags before the first '|' of each column.
  std::vector<bool> sorted;
  WORD columns = NSFItemGetTextListEntries(viewNote, "$NNViewColumns");
  for (WORD i = 0; i < columns; ++i) {
    char entry[1024];
    WORD n = NSFItemGetTextListEntry(viewNote, "$NNViewColumns", i, entry, sizeof entry);
    std::string text(entry, n);
    // For "SM|Name|..." this takes "SM", which contains an S and marks the column as sorted. An
    // entry without '|' counts as flags in full.
    std::string flags = text.substr(0, text.find('|'));
    sorted.push_back(flags.find_first_of("Ss") != std::string::npos);
  }
  NSFNoteClose(viewNote);
  std::vector<nn::ViewEntryText> entries;
  Check(nn::ReadViewEntryTexts(closer.collection, &entries), "read view " + args[1]);
  std::printf("view %s: %zu entries\n", args[1].c_str(), entries.size());
  // Category rows show "category" for the note ID; every row is indented
  // two blanks per level.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const nn::ViewEntryText& e = entries[i];
    std::string values;
    // Entry values and column definitions are matched by position, and the loop stops at the
    // shorter of the two so that neither is read past its end.
    for (std::size_t c = 0; c < e.values.size() && c < sorted.size(); ++c) {
      if (!sorted[c]) continue;
      // A category row can have empty sorted columns; leaving them out avoids stray separators. In
      // a document row an empty value is kept, so its columns can still be counted.
      if (e.noteId == NOTEID_CATEGORY && e.values[c].empty()) continue;
      values += (values.empty() ? "" : " | ") + nn::LmbcsToUtf8(e.values[c]);
    }
    std::string indent(2u * e.indent, ' ');
    if (e.noteId == NOTEID_CATEGORY) {
      std::printf("%6zu  %-8s  %s%s\n", i + 1, "category", indent.c_str(), values.c_str());
    } else {
      std::printf("%6zu  0x%-6X  %s%s\n", i + 1, e.noteId, indent.c_str(), values.c_str());
    }
  }
  return 0;
}

} // namespace ndb
