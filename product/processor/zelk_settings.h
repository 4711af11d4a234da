// The settings block: the product layer's configuration, one block per
// process, filled once from notes.ini by LoadZelkSettings. The hook library
// loads it at initialisation and keeps it while loaded; the add-in loads its
// own at start-up. Settings that change per message are read where they are
// used, not kept here.
//
// Texts are terminated in fixed areas (text[m] holds at most m - 1 bytes),
// cut on a character boundary. Fields marked (store) are loaded only with
// the Message Store flag, and after StoreDbCount only when at least one
// store database opened.
#pragma once

#include "nnotes/global.h"

// Table sizes.
constexpr int kDbListMax = 6;            // store and custom-form databases
constexpr int kSeriesSize = 51;          // element 0 plus members 1 to 50
constexpr int kExcludeHintServerMax = 30;
constexpr int kIncludeHintServerMax = 10;
constexpr int kIncludeReplicaIdMax = 30;
constexpr int kExcludeFormMax = 9;
constexpr int kStoreDomainMax = 10;

// Longest database path kept (a longer entry is refused, never cut: a cut
// path could name another database).
constexpr int kDbPathMax = 127;

// DocLinkType when the setting is absent or 0.
constexpr WORD kDefaultDocLinkType = 8;

struct ZelkSettings {
  WORD StoreDbCount;                                 // store databases that opened, 0 to 6 (store)
  char StoreDbMarks[kDbListMax];                     // 'B' when the add-in cannot open one; not loaded
  char StoreDbReplicaIds[kDbListMax][18];            // 16 upper-case hex digits, high word first (store)
  char StoreDbPaths[kDbListMax][128];                // as written in ZELKMessageStoreDB (store)
  char StoreServer[64];                              // ZELKMessageStoreServer, else the first entry's server (store)
  WORD CustomFormDbCount;                            // custom-form databases that opened, 0 to 6
  char CustomFormDbs[kDbListMax][128];               // ZELKCustomFormDB entries that opened
  char JournalingDb[128];                            // ZELKJournalingDB (else RouterJournalDB) when it opens; else empty
  char StoreFlags[12];                               // ZELKMessageStoreFlags (store)
  char SpecialJobTitle[64];                          // ZELKSpecialJobTitle (store)
  char DocLinkText[128];                             // ZELKDocLinkText, default "Link", quotes removed
  char AttachmentText[32];                           // ZELKAttachmentText, default from DocLinkText
  char ExcludedLinkText[128];                        // ZELKExcludedLinkText (translated)
  WORD DocLinkType;                                  // ZELKDocLinkType; 0 or absent gives 8
  WORD DocLinkPreserve;                              // set per note by document-link conversion
  WORD ExcludedDocLinkPreserve;                      // likewise
  DWORD DocLinkLimit;                                // likewise
  WORD SkipNoLinksItem;                              // likewise
  WORD MessageStoreLinkOnly;                         // (store)
  WORD UseGroupMembers;                              // (store)
  WORD AllowNestedGroups;                            // (store)
  WORD RenderStoredForm;                             // ZELKRenderStoredForm (2 digits); default 1
  WORD MessageStoreMixSensitivity;                   // (store)
  DWORD MessageStoreMixedText;                       // 1 when ZELKMessageStoreMixedText1 exists (store)
  WORD SendToBitBucket;
  WORD SkipNotesBitmaps;
  WORD MultiProcess;
  WORD DetectPlainText;
  WORD IncludePlainText;
  WORD QuotedPrintable;
  WORD JournalingWithEnvelope;                       // the add-in overwrites it from "-jrn:"
  WORD ConflictMethod;
  WORD JournalingMode;                               // 0 at once, 1 defer with attachments, 2 defer all
  WORD RestrictToMail;
  WORD SupportExtendedCSS;
  char HintServers[kSeriesSize][80];                 // ZELKHintServer, ZELKHintServer1..50
  char ForceViews[kSeriesSize][40];                  // ZELKForceView, ZELKForceView1..50
  WORD MapCount;                                     // database mappings
  char MapFrom[kSeriesSize][18];                     // ZELKMapDBFrom1..50 (replica IDs); element 0 empty
  char MapTo[kSeriesSize][256];                      // ZELKMapDBTo, ZELKMapDBTo1..50
  char ExcludeHintServers[kExcludeHintServerMax][80];
  WORD ExcludeHintServerCount;
  char IncludeHintServers[kIncludeHintServerMax][80];
  WORD IncludeHintServerCount;
  char IncludeReplicaIds[kIncludeReplicaIdMax][18];
  WORD ExcludeFormCount;
  char ExcludeForms[kExcludeFormMax][64];
  WORD IncludeReplicaIdCount;
  char StoreDomains[kStoreDomainMax][32];            // ZELKMessageStoreDomains (store)
  WORD StoreDomainCount;                             // (store)
  WORD IncludeDraftMsgs;
  WORD IncludeCalendarMsgs;
  WORD IncludeSametimeMsgs;
  WORD JournalingOverride;
};

// Clears the block and fills it from notes.ini; with storeFlag the Message
// Store part too. Databases named by the settings are opened (and closed at
// once) to keep only those that open; the others are logged. Returns 1.
int LoadZelkSettings(ZelkSettings* settings, bool storeFlag);

// Reads a setting (up to 255 bytes) as ISO-8859-1 and translates it into
// LMBCS in output: at most limit bytes plus the terminator, cut on a
// character boundary (output must hold limit + 1 bytes). Returns the
// translated length; 0 and an empty output when the setting is absent (or
// the translation cannot be made, which is logged).
WORD ReadIniStringTranslated(const char* name, char* output, WORD limit);
