// The image directory, addresses of saved images, the databases of image
// resources and image resources saved as files.
#include "writer/image_files.h"

#include "NurvoRTItem.h"
#include "item/image_export.h"
#include "session/collection_services.h"
#include "session/conversion_context.h"
#include "session/database_helpers.h"
#include "session/epub_resources.h"
#include "session/image_exports.h"
#include "session/messages.h"
#include "session/output_file.h"
#include "session/replica_path.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <new>
#include <string>

namespace {

// Special replica IDs (low word, high word 0) of image-resource databases.
constexpr DWORD kMailFileReplica = 3584;
constexpr DWORD kAddressBookReplica = 3585;
constexpr DWORD kHeadlinesReplica = 3586;
constexpr DWORD kBookmarksReplica = 3587;

// A notes.ini text, empty when unset.
std::string IniText(const char* name) {
  char value[MAXPATH] = "";
  if (!OSGetEnvironmentString(name, value, sizeof value)) return "";
  return value;
}

// Exports the resource from one database to path, once per rendering: a
// later call for the same resource, database and file gets the first
// call's status without looking the resource up again.
STATUS ExportOnce(ConversionContext* c, const ResourceDatabase& db, const std::string& name,
                  const std::string& path) {
  ImageExports*& exports = c->Render.ImageResourceExports;
  if (exports == nullptr) exports = new (std::nothrow) ImageExports;
  std::string key = db.Server;
  for (const std::string* part : {&db.Path, &name, &path}) key.append(1, '\0').append(*part);
  if (exports != nullptr) {
    const auto known = exports->Outcomes.find(key);
    if (known != exports->Outcomes.end()) return known->second;
  }
  const STATUS status = ExportImageResourceToFile(c->Session, db.Server.c_str(), db.Path.c_str(), name.c_str(),
                                                  path.c_str(), db.Open);
  if (exports != nullptr) exports->Outcomes.emplace(std::move(key), status);
  return status;
}

} // namespace

bool ReadyImageDirectory(ConversionContext* c, std::string* directory) {
  const char* given = c->Options.Texts[kTextImageDirectory];
  *directory = given != nullptr && given[0] != '\0' ? given : ".";
  if (c->Render.ImageFolderReady != 0) return true;
  if (CreateDirectoryPath(directory->c_str()) == 0) {
    AddInLogMessageText("rtproc5: the image directory '%s' cannot be made; pictures are not saved", NOERROR,
                        directory->c_str());
    return false;
  }
  c->Render.ImageFolderReady = 1;
  return true;
}

std::string ImageUrlPrefix(const ConversionContext* c) {
  const char* given = c->Options.Texts[kTextImageURLDirectory];
  const std::string dir = given != nullptr ? given : "";
  if (dir.empty()) return "";
  const std::string scheme = dir.size() > 1 && dir[1] == ':' ? "file://" : "";
  return scheme + dir + (dir.back() == '/' ? "" : "/");
}

bool RenderedItemDatabase(const ConversionContext* c, ResourceDatabase* out) {
  const NurvoRTItem* item = c->Writer.Frame.Item;
  if (item == nullptr) return false;
  out->Server = item->Server;
  out->Path = item->DatabasePath;
  out->Open = NULLHANDLE;
  DBHANDLE db = NULLHANDLE;
  if (item->NoteHandle != NULLHANDLE) NSFNoteGetInfo(item->NoteHandle, _NOTE_DB, &db);
  char canonical[MAXPATH] = "";
  if (db == NULLHANDLE || NSFDbPathGet(db, canonical, nullptr) != NOERROR) return !out->Path.empty();
  if (out->Path.empty()) out->Path = canonical;
  // The note's handle stands for the database only where it is the local
  // one of this very path.
  if (out->Server.empty() && out->Path == canonical) out->Open = db;
  return true;
}

bool NamedResourceDatabase(LSXLsiSession* session, const DWORD replica[2], ResourceDatabase* out) {
  out->Server.clear();
  out->Path.clear();
  out->Open = NULLHANDLE;
  if (replica[0] == 0 && replica[1] == 0) return false;
  if (replica[1] == 0) {
    switch (replica[0]) {
      case kMailFileReplica:
        out->Server = IniText("MailServer");
        out->Path = IniText("MailFile");
        return true;
      case kAddressBookReplica: out->Path = "names.nsf"; return true;
      case kHeadlinesReplica: out->Path = "Headline.nsf"; return true;
      case kBookmarksReplica: out->Path = "bookmark.nsf"; return true;
      default: break;
    }
  }
  char path[kReplicaPathSize] = "";
  // Not found: the path names the database by its replica ID, which then
  // fails to open like any missing database.
  GetDbPathByReplicaID(session, replica, path);
  out->Path = path;
  return true;
}

std::vector<ResourceDatabase> CollectionResourceDatabases(const ConversionContext* c) {
  std::vector<ResourceDatabase> list;
  const CollectionServices* services = StoredCollectionServices();
  if (c->Render.Collection == nullptr || services == nullptr) return list;
  const WORD count = services->SlotCount(c->Render.Collection);
  const WORD own = c->Render.ImageIndex;
  auto add = [&](WORD number) {
    ResourceDatabase db;
    const char* server = "";
    const char* path = "";
    if (services->SlotDatabase(c->Render.Collection, number, &db.Open, &server, &path) == 0) return;
    db.Server = server;
    db.Path = path;
    if (!db.Path.empty() || db.Open != NULLHANDLE) list.push_back(db);
  };
  if (own >= 1 && own <= count) add(own);
  for (WORD number = 1; number <= count; ++number) {
    if (number != own) add(number);
  }
  return list;
}

std::string CollectionEpubResource(const ConversionContext* c, const std::string& name) {
  const WORD number = c->Render.ImageIndex;
  if (number == 0) return "imageres/" + name;
  const auto* table = static_cast<const EpubResourceEntry*>(c->Render.ImageTable);
  // Only what the export wrote into the package is named: a resource it
  // did not find (or never listed) would be a source that leads nowhere.
  const EpubResourceEntry* node = FindEpubResource(table, name.c_str(), number - 1);
  if (table != nullptr && (node == nullptr || node->Found == 0)) return "";
  return "imageres/db" + std::to_string(number) + "/" + EpubPackageName(table, name.c_str(), number - 1);
}

void AddResourceDatabases(std::vector<ResourceDatabase>* list, const std::vector<ResourceDatabase>& more) {
  for (const ResourceDatabase& db : more) {
    bool known = false;
    for (const ResourceDatabase& have : *list) {
      known = known || (have.Server == db.Server && have.Path == db.Path && !db.Path.empty());
    }
    if (!known) list->push_back(db);
  }
}

STATUS SaveImageResourceFile(ConversionContext* c, const std::string& name,
                             const std::vector<ResourceDatabase>& databases, std::string* fileName) {
  *fileName = SafeOutputFileName(name.c_str(), 0);
  std::string directory;
  if (!ReadyImageDirectory(c, &directory)) return nnstatus::kMissingArgument;
  const std::string path = directory + "/" + *fileName;
  if (JournalDebugLevel != 0) AddInLogMessageText("DBG: Saving '%s' to '%s'.", NOERROR, name.c_str(), path.c_str());
  STATUS status = nnstatus::kMissingArgument;
  for (const ResourceDatabase& db : databases) {
    status = ExportOnce(c, db, name, path);
    if (status == NOERROR) return NOERROR;
  }
  if (JournalDebugLevel != 0) {
    AddInLogMessageText("DBG: Trouble saving '%s' to '%s'.", NOERROR, name.c_str(), path.c_str());
  }
  return status;
}
