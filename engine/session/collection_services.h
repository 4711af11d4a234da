// A collection sits above the chunk and the writer that render its
// documents, so they reach it only through routines the collection stores
// here once, when the first one is made (as the chunk's text event in
// text_event.h). Every routine takes the collection as an opaque pointer;
// when no collection was ever made, StoredCollectionServices is null and a
// rendering has no collection to ask.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

class NurvoCollection;
struct HostEventAnswer;

struct CollectionServices {
  // The host's QueryLinkData and QueryExportNames through the collection,
  // shaped as HostEventRoutines takes them (owner: the collection); the
  // answer points at the collection's LinkAnswer and return strings.
  void (*QueryLinkData)(void* owner, WORD linkKind, const char* replica, const char* view,
                        const char* note, const char* text1, const char* text2, const char* text3,
                        HostEventAnswer* answer);
  void (*QueryExportNames)(void* owner, const char* names, const char* path, const char* url,
                           HostEventAnswer* answer);
  // 1 when the collection has an act-on-text callback: only then is it the
  // target of text deliveries.
  int (*HasActOnText)(NurvoCollection* collection);
  // Delivers text through the callback (in pieces of at most 65535 bytes).
  void (*ActOnText)(NurvoCollection* collection, const char* text, DWORD length);
  // Stores the caller's act-on-text routine in the collection.
  void (*SetActOnText)(NurvoCollection* collection, void* routine);
  // 1-based position of the document with that UNID in the collection's
  // list, 0 when it is not there.
  DWORD (*DocumentPosition)(NurvoCollection* collection, const UNID* unid);
  // Slots in use (0 to 4).
  WORD (*SlotCount)(NurvoCollection* collection);
  // The database of slot number (1-based): its open handle (0 when closed),
  // server and path (never null; "" when not recorded). 0 for a number out
  // of range, else 1.
  int (*SlotDatabase)(NurvoCollection* collection, WORD number, DBHANDLE* handle, const char** server,
                      const char** path);
  // Records that a CSV cell was cut at its cap (error number 20034).
  void (*MarkCsvCellCut)(NurvoCollection* collection);
  // The act-on-text routine stored in the collection (null: none), so that
  // a writer that stores its own can put the caller's back.
  void* (*GetActOnText)(NurvoCollection* collection);
};

// Stores the routines for the whole process (the same table each time).
void StoreCollectionServices(const CollectionServices* services);
// The stored table, or null when no collection was ever made.
const CollectionServices* StoredCollectionServices();
