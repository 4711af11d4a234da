// What the composers read of the pass that calls them. The composers sit
// below the chunk and the HTML import, so a caller (a chunk operation, the
// import) gathers these from its own state before each call. Pointers are
// the caller's and must outlive the call; null means none.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "session/font_change_text.h"

class NurvoRTItem;
struct LinkFields;
struct RecordNode;
struct RecordWriterState;

// Writes the import's current link-text node as a text run with its own
// styles (the import's text-run routine); the run's status.
using LinkTextRun = STATUS (*)(void* context, RecordWriterState* writer);

// A form field to compose, as the chunk holds it: the records of an
// existing field in host form, each with its length (0: absent). Field is
// 0xFF8A; Control, Ext2 and Ext are 0xFFF7, 0xFFFE and 0xFFB0; Identity an
// HTML identity record 0xFF7A.
struct FieldTemplate {
  const BYTE* Field = nullptr;
  DWORD FieldLength = 0;
  const BYTE* Control = nullptr;
  DWORD ControlLength = 0;
  const BYTE* Ext2 = nullptr;
  DWORD Ext2Length = 0;
  const BYTE* Ext = nullptr;
  DWORD ExtLength = 0;
  const BYTE* Identity = nullptr;
  DWORD IdentityLength = 0;
};

// Event strings a chunk holds (at most six are read).
constexpr WORD kComposeEventSlots = 6;

struct ComposeInputs {
  // The item written: its link fonts (URLFont, HyperlinkFont, PopUpFont),
  // face table, current text header and note.
  NurvoRTItem* Item = nullptr;
  // The running operation's option string.
  const char* Options = nullptr;
  // The font change the pass parsed at its start (note links).
  const FontChangeSpec* FontChange = nullptr;
  const FontChangeFlags* FontGiven = nullptr;
  // The link a link composer writes (the chunk's link fields); the
  // composers store measured lengths and a URL kind back into it.
  LinkFields* Link = nullptr;
  // The pass's second text ("WikiLink$3" classes).
  const char* SecondText = nullptr;
  // Link matching: the database whose notes are linked, its replica ID and
  // the UNID of the view that matched them.
  DBHANDLE MatchDb = NULLHANDLE;
  DBREPLICAID MatchReplica{};
  UNID MatchView{};
  // The action data of an action hotspot (a compiled formula, script
  // source or plain text) the operation prepared.
  const BYTE* ActionData = nullptr;
  WORD ActionLength = 0;
  // Image-map areas: the record the pass stands on outside an import (the
  // map is joined or opened around it) and the language of the pending
  // image-hotspot action (1 formula: ActionData is its compiled formula).
  // A joined map's records up to its END are written again; the composer
  // reports the last of them in *Rewritten, for the operation to consume.
  const RecordNode* SourceRecord = nullptr;
  DWORD ImageHotspotLanguage = 0;
  const RecordNode** Rewritten = nullptr;
  // The chunk's error number (its extra status word): a composer that
  // fails in a way the chunk reports sets it unless it holds one; null
  // for none.
  WORD* ErrorNumber = nullptr;
  // A form field: its template and the chunk's event strings
  // ("LotusScript:Entering:...", "LotusScript:Exiting:...",
  // "Javascript:OnClick:...").
  const FieldTemplate* Field = nullptr;
  const char* const* Events = nullptr;
  WORD EventCount = 0;
  // The HTML import: the link font from the anchor's CSS (up to 63
  // characters, empty for none) and the run of the link-text node (null
  // when the node is no text node or no import runs).
  const char* LinkFont = nullptr;
  LinkTextRun TextRun = nullptr;
  void* TextRunContext = nullptr;
};
