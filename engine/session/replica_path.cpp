// GetDbPathByReplicaID: the local database of a replica ID, found by the
// platform's search of the data directory.
#include "session/replica_path.h"

#include "nnotes/ids.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>

STATUS GetDbPathByReplicaID(LSXLsiSession* session, const DWORD replicaId[2], char* path) {
  if (session == nullptr || replicaId == nullptr || path == nullptr) return nnstatus::kGeneralFailure;
  DBID id{};
  id.Innards[0] = replicaId[0];
  id.Innards[1] = replicaId[1];
  char found[kReplicaPathSize] = "";
  const STATUS status = NSFDbLocateByReplicaID(NULLHANDLE, &id, found, sizeof found);
  if (status == NOERROR && found[0] != '\0') {
    std::snprintf(path, kReplicaPathSize, "%s", found);
    return NOERROR;
  }
  // The platform opens "__<replica ID>.nsf" by searching itself, so the
  // name still serves where the search was not possible here.
  std::snprintf(path, kReplicaPathSize, "__%.8X%.8X.nsf", static_cast<unsigned>(replicaId[1]),
                static_cast<unsigned>(replicaId[0]));
  return status != NOERROR ? status : nnstatus::kNotFound;
}
