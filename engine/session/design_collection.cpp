// The design collection of a database brought up to date after design
// notes were saved, so that lookups by name see them at once.
#include "EngineServices.h"
#include "nnotes/nif.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfdata.h"

STATUS RefreshDesignCollection(DBHANDLE db) {
  HCOLLECTION design = 0;
  STATUS s = NIFOpenCollection(db, db, NOTE_ID_SPECIAL + NOTE_CLASS_DESIGN, 0, NULLHANDLE, &design, nullptr,
                               nullptr, nullptr, nullptr);
  if (s != NOERROR) return s;
  s = NIFUpdateCollection(design);
  NIFCloseCollection(design);
  return s;
}
