// The path of a local database named by its replica ID, as the image writer
// and the collection exports need it for image resources kept in another
// database.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// Bytes of the path buffer GetDbPathByReplicaID fills, terminator included.
constexpr DWORD kReplicaPathSize = 256;

// The path (relative to the data directory) of the local database whose
// replica ID is the two words, high word replicaId[1], searched from the
// data directory, into path (kReplicaPathSize bytes). 0 when found; else
// path holds "__<high><low>.nsf" (16 hex digits, the platform's name for a
// database by replica ID) and the search's status is returned. 257 for a
// null argument.
STATUS GetDbPathByReplicaID(LSXLsiSession* session, const DWORD replicaId[2], char* path);
