// One document entry appended to a collection as every building method
// appends it.
#pragma once

#include "NurvoCollection.h"

// Appends a document entry (count 1, no title block); false without memory.
bool AppendDocumentEntry(NurvoCollection* collection, const TIMEDATE& replicaId, const UNID& viewUnid,
                         const UNID& noteUnid, WORD indentLevel);
