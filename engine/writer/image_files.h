// Where the writer keeps pictures and image resources outside the page:
// the image directory of a rendering, the addresses of files saved there,
// the databases an image resource is looked for in, and image resources
// saved into the directory. Every file is made by CreateOutputFile
// (session/output_file.h) under a plain file name, so a stored name never
// reaches outside the directory.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

class LSXLsiSession;
struct ConversionContext;

// A database an image resource may live in (server empty: local). Open is
// a handle to it the rendering already holds (the rendered item's own), or 0.
struct ResourceDatabase {
  std::string Server;
  std::string Path;
  DBHANDLE Open = NULLHANDLE;
};

// The image directory of the rendering ("." when none is set: the files go
// beside the page), made once per rendering. False (logged) when it cannot
// be made; *directory is set either way.
bool ReadyImageDirectory(ConversionContext* c, std::string* directory);

// The address prefix of files in the image directory: "file://" when the
// image URL directory begins with a drive letter, the directory and "/";
// empty when no URL directory is set.
std::string ImageUrlPrefix(const ConversionContext* c);

// The database of the rendered item (its server and path, and its open
// handle when that is the local database of this path); false without one.
bool RenderedItemDatabase(const ConversionContext* c, ResourceDatabase* out);

// The database a resource link names by replica ID (replica[1] the high
// word): the special IDs 3584 (the user's mail file from notes.ini
// MailServer and MailFile), 3585 names.nsf, 3586 Headline.nsf, 3587
// bookmark.nsf; any other through the replica-ID search. False for the
// ID 0 (no database named).
bool NamedResourceDatabase(LSXLsiSession* session, const DWORD replica[2], ResourceDatabase* out);

// The databases of the collection the rendering is for, as resource
// databases: the document's own (the context's 1-based ImageIndex) first,
// then the others in slot order. Empty without a collection.
std::vector<ResourceDatabase> CollectionResourceDatabases(const ConversionContext* c);

// The source of an image resource in a collection's ePub page: the
// package's folder of the document's database, "imageres/db<n>/" with the
// name the package gives it; "imageres/" and the name without a database
// number; "" when the export's resource table says the package lacks it.
std::string CollectionEpubResource(const ConversionContext* c, const std::string& name);

// Appends to list each database of more not yet in it (same server and
// path).
void AddResourceDatabases(std::vector<ResourceDatabase>* list, const std::vector<ResourceDatabase>& more);

// Saves the image resource name into the image directory under its plain
// file name (SafeOutputFileName), trying each database in turn until one
// export succeeds. *fileName gets that plain name (the directory is not
// part of it). Traces "DBG: Saving '...' to '...'." (and "DBG: Trouble
// saving ...") at any non-zero debug level. Returns the status of the last
// try; 1028 when no directory could be made or no database was given. A
// rendering exports a resource from a database to a file once; later calls
// for it get that export's status.
STATUS SaveImageResourceFile(ConversionContext* c, const std::string& name,
                             const std::vector<ResourceDatabase>& databases, std::string* fileName);

