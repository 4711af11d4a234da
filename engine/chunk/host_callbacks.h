// The host's callbacks on a chunk, as the rendering methods register them
// in its state and the writer raises them through the chunk: a text to act
// on, the names of an export, the data of a link. What a host answers it
// leaves in the chunk's event return strings.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "session/conversion_context.h"

class NurvoRTChunk;
struct ConversionContext;

using ActOnTextRoutine = void (*)(NurvoRTChunk* chunk, const char* text, DWORD length);
using QueryExportNamesRoutine = void (*)(NurvoRTChunk* chunk, const char* a, const char* b,
                                         const char* c);
// Texts come with their lengths (0 for a null text).
using QueryLinkDataRoutine = void (*)(NurvoRTChunk* chunk, WORD linkKind, const char* replica,
                                      WORD replicaLength, DBID replicaId, UNID view, UNID note,
                                      const char* text1, WORD length1, const char* text2,
                                      WORD length2, const char* text3, WORD length3);

// The ActOnText routine a rendering uses when its caller gives none: appends
// the text to the session cache "ActOnText" (as text, flag 0). A null chunk,
// text or a chunk without a session appends nothing.
void AppendToActOnTextCache(NurvoRTChunk* chunk, const char* text, DWORD length);
// The ActOnText routine of HTML into a new item: appends the text to the
// session's HTML target chunk as a run in the current font and, when that
// worked, one new line. Nothing without chunk, session, target or text.
void AppendToCollectionChunk(NurvoRTChunk* chunk, const char* text, DWORD length);

// A replica ID from its text: 16 hex digits (the first word from the last
// eight), eight digits, ':' and eight digits, or a text of at least 18
// characters beginning with '_' (the first word from characters 11-18, the
// second from 3-10). Each word is read up to its first non-hex character.
// Any other text gives zero.
DBID ReplicaIdFromText(const char* text);
// A UNID from its 32-character text: characters 1-8 and 9-16 give the second
// and first word of the file part, 17-24 and 25-32 those of the note part.
// Any other length gives zero.
UNID UnidFromText(const char* text);

// The writer's link-data and export-names events raised on an owner that
// keeps host answers as the chunk does (RaiseQueryLinkData,
// RaiseQueryExportNames, LinkAnswer, EventRetStrings): the chunk and the
// collection. The answer's texts point into the owner's return strings.
template <class Owner>
void RaiseLinkDataOn(void* owner, WORD linkKind, const char* replica, const char* view, const char* note,
                     const char* text1, const char* text2, const char* text3, HostEventAnswer* answer) {
  auto* o = static_cast<Owner*>(owner);
  o->RaiseQueryLinkData("", 0, linkKind, replica, view, note, text1, text2, text3);
  answer->Code = o->LinkAnswer;
  for (int i = 0; i < kHostAnswerTexts; ++i) answer->Text[i] = o->EventRetStrings[i].get();
}
template <class Owner>
void RaiseExportNamesOn(void* owner, const char* names, const char* path, const char* url,
                        HostEventAnswer* answer) {
  auto* o = static_cast<Owner*>(owner);
  o->RaiseQueryExportNames(names, path, url);
  answer->Code = 0;
  answer->Text[0] = o->EventRetStrings[0].get();
  answer->Text[1] = o->EventRetStrings[1].get();
  answer->Text[2] = nullptr;
}

// Stores in the rendering's context the routines through which the writer
// raises the chunk's QueryLinkData and QueryExportNames events and reads
// the host's answers (LinkAnswer and the event return strings); those of
// the collection when the context renders for one (set Render.Collection
// first).
void StoreHostEvents(NurvoRTChunk* chunk, ConversionContext* context);
