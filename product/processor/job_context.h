// The job context: everything the product layer carries while it works on
// messages. The hook makes one per journal event on the handler's stack;
// the add-in makes one at start-up and keeps it for the whole run. Every
// product routine that handles a message takes it first. It is a plain
// record without behaviour, used by one thread.
//
// Every field starts at zero, so `ZelkJobContext job;` is a fresh job.
// Texts are terminated in fixed areas (text[m] holds at most m - 1 bytes)
// and are written only through CopyFixedText (text_helpers.h), which cuts
// on a character boundary. Handles are the platform's 32-bit database and
// note handles; 0 is none.
//
// The fields after TrackedBlocks are the add-in's own (its batch runs);
// the hook leaves them zero.
#pragma once

#include "nnotes/global.h"

#include <cstdio>

class LSXLsiSession;
struct ZelkSettings;
struct TrackedBlock;

// StopCode values.
constexpr WORD kStopRenderingFailed = 42;  // catastrophic rendering error; the add-in ends its run
constexpr WORD kStopOutputBufferFull = 43;  // an output buffer is full

// JobMode values: the add-in's modes, and the journal memo.
constexpr WORD kJobModeMonitor = 0;
constexpr WORD kJobModeJournal = 1;
constexpr WORD kJobModeLoad = 2;
constexpr WORD kJobModeConvert = 3;
constexpr WORD kJobModeReport = 4;
constexpr WORD kJobModeExport = 5;
constexpr WORD kJobModeArchive = 6;
constexpr WORD kJobModeForward = 7;
constexpr WORD kJobModeJournalMemo = 11;

// Sizes of the context's tables.
constexpr int kStoreDbSlots = 6;       // Message Store databases
constexpr int kLinkTableSize = 200;    // NDL texts of one message
constexpr int kJobCounterCount = 8;    // statistics of an add-in run

// Counters, by position.
constexpr int kCounterDocuments = 0;
constexpr int kCounterSkipped = 1;
constexpr int kCounterDrafts = 2;
constexpr int kCounterCalendar = 3;
constexpr int kCounterSametime = 4;
constexpr int kCounterAlreadyMime = 5;
constexpr int kCounterErrors = 6;
constexpr int kCounterConverted = 7;

// One NDL text collected for the current message.
struct LinkTableEntry {
  char* Text = nullptr;
  WORD Length = 0;
};

struct ZelkJobContext {
  LSXLsiSession* Session = nullptr;  // engine session; when set at the end of an event, tracked blocks are freed
  WORD StopCode = 0;                 // 0 while running, else kStopRenderingFailed / kStopOutputBufferFull
  char ModeName[34] = {};            // mode as a word for status lines (the add-in's process title, 31 bytes)
  DHANDLE StoreDbHandle = 0;         // Message Store database in use
  char StoreDbReplicaId[18] = {};    // its replica ID, 16 hex digits
  SWORD StoreDbIndex = 0;            // round-robin position in the settings' store databases
  DHANDLE StoreDbHandles[kStoreDbSlots] = {};  // store databases the add-in opened, in settings order
  DHANDLE CustomFormDbHandle = 0;    // custom-form database opened for the current message
  DHANDLE CustomFormNoteHandle = 0;  // the custom form note open in it
  std::FILE* ExportFile = nullptr;   // export output (a file or standard output)
  std::FILE* ErrorLogFile = nullptr; // the error log of an export run
  WORD ErrorLogCount = 0;            // lines written to it
  bool ErrorLogMade = false;         // the job made the error log (no such file was there)
  char JournalingItem[134] = {};     // directory item naming the journal recipient
  ZelkSettings* Settings = nullptr;  // the process's settings block
  WORD DebugLevel = 0;               // ZELKJournalDebug as read for this job
  char LinkCaption[128] = {};        // caption of the document link being converted
  WORD LinkExcluded = 0;             // 1 while that link is excluded by the server and replica rules
  LinkTableEntry LinkTable[kLinkTableSize] = {};
  WORD LinkCount = 0;                // entries used in LinkTable
  WORD NdlNumberBase = 0;            // highest number in the names of the message's NDL attachments
  DWORD DocLinkCount = 0;            // document links counted by the checking pass
  DWORD SkipNote = 0;                // set when the message is to be skipped
  DWORD HasObjectLinks = 0;          // the message holds object storage links
  DWORD HasBitmaps = 0;              // the message holds bitmaps outside file hotspots
  DWORD Counters[kJobCounterCount] = {};  // by kCounter* position
  DWORD DocCount = 0;                // documents handled in this run
  DWORD StartTicks = 0;              // tick count when an export started
  DHANDLE DbHandle = 0;              // database of the message being processed
  DHANDLE TargetDbHandle = 0;        // database a copy of the message goes to
  DHANDLE SourceNote = 0;            // the message being processed
  DHANDLE JournalNote = 0;           // the journal memo being built
  void* UpdateFlagsPtr = nullptr;    // handed to the per-process gate; none on the journal path
  LONG ByProcessor = 0;              // 1 when the message processor handles a whole message (from the add-in)
  WORD JobMode = 0;                  // kJobMode*
  WORD Journaling = 0;               // ZELKJournaling as read by the journal event
  char JobLabel[255] = {};           // process tag: "AddIn" in the add-in; empty on the hook's path
  char ExportDirectory[132] = {};    // directory of an export run (130 bytes from the command line)
  char UserName[132] = {};           // name of the ID the process runs under
  char JournalRecipient[132] = {};   // the journal recipient, or the add-in's forward address
  char SametimeRecipient[132] = {};  // ZELKSametimeRecipient
  char DefaultBcc[132] = {};         // blind-copy address given to the add-in
  SWORD ExportFormat = 0;            // 0 one mbox stream, 1 one .eml file per message
  DWORD ExportUnid[4] = {};          // UNID of the message being exported
  char* OptionBuffer = nullptr;      // option text area for the engine call (2048 bytes of a tracked block)
  const char* BaseOptions = nullptr; // option text copied to the start of OptionBuffer before each message
  TrackedBlock* TrackedBlocks = nullptr;  // head of the job's tracked blocks, ascending by size
  // The add-in's batch runs.
  char ViewName[132] = {};           // view that selects the documents
  char ScopeName[132] = {};          // name the scope kind refers to
  DWORD DocLimit = 0;                // documents to handle at most (0: no limit)
  DWORD ReportInterval = 0;          // documents between progress lines
  WORD ScopeKind = 0;                // how the documents are selected
  LONG SecondOrigin = 0;             // the second origin flag (the add-in sets 0)
  LONG PassedOver = 0;               // the processor left the message alone on purpose (limits, a skip): no failure
  DWORD ArchivedBefore = 0;          // documents an archive run found copied by an earlier run
  LONG StopPending = 0;              // a stop request came with a document; the run ends before the next one
  char ExportPath[260] = {};         // the export stream's file; empty for standard output
};

// The sizes other code and stored texts rely on.
static_assert(sizeof(ZelkJobContext::ModeName) == 34);
static_assert(sizeof(ZelkJobContext::StoreDbReplicaId) == 18);
static_assert(sizeof(ZelkJobContext::StoreDbHandles) / sizeof(DHANDLE) == 6);
static_assert(sizeof(ZelkJobContext::JournalingItem) == 134);
static_assert(sizeof(ZelkJobContext::LinkCaption) == 128);
static_assert(sizeof(ZelkJobContext::LinkTable) / sizeof(LinkTableEntry) == 200);
static_assert(sizeof(ZelkJobContext::Counters) / sizeof(DWORD) == 8);
static_assert(sizeof(ZelkJobContext::JobLabel) == 255);
static_assert(sizeof(ZelkJobContext::ExportDirectory) == 132);
static_assert(sizeof(ZelkJobContext::UserName) == 132);
static_assert(sizeof(ZelkJobContext::JournalRecipient) == 132);
static_assert(sizeof(ZelkJobContext::SametimeRecipient) == 132);
static_assert(sizeof(ZelkJobContext::DefaultBcc) == 132);
static_assert(sizeof(ZelkJobContext::ExportUnid) == 16);
static_assert(sizeof(ZelkJobContext::ViewName) == 132);
static_assert(sizeof(ZelkJobContext::ScopeName) == 132);
static_assert(sizeof(DHANDLE) == 4 && sizeof(LONG) == 4 && sizeof(SWORD) == 2);
