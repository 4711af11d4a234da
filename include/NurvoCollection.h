// NurvoCollection: an ordered set of document references gathered from up
// to four databases, each reference a nurvo_collection entry.
//
// A program makes a collection against its session, fills it with the
// building methods (by formula, full-text query, view, note ID or UNID, an
// open note, an ID table, or by following document links), may title,
// categorise and sort it, walks it with nurvo_collection::NextEntry and
// renders its documents with the collection as context. Nothing inside the
// engine creates a collection. The host calls LSXLsiSession::AddToCOLLList
// when it wants the session to destroy a collection it forgot; the
// destructor unlinks it again.
//
// The collection owns its entries, title blocks, view states, category
// nodes, form caches and slot copies. Entries that drop out of the sorted
// list (no category while categories are in use) are still owned and
// released by the destructor. One thread at a time; two collections of one
// session must not work at the same time (they share its buffers).
#pragma once

#include "LSXLsiSession.h"
#include "nnotes/formula.h"
#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/nif.h"
#include "nnotes/timedate.h"

#include <cstdio>
#include <memory>
#include <string>

class NurvoCollection;
class NurvoRTItem;
struct CollectionCategory;
struct CollectionIndex;

// -- the host's callbacks: the collection comes first ------------------------------
using CollectionActOnResult = void (*)(NurvoCollection* collection, NurvoRTItem* item);
// Result not used. Texts above 65535 bytes arrive in several calls.
using CollectionActOnText = WORD (*)(NurvoCollection* collection, const char* text, WORD length);
// Texts come with their lengths (0 for a null text); the host answers through
// LinkAnswer and SetEventRetString. Result not used.
using CollectionQueryLinkData = WORD (*)(NurvoCollection* collection, WORD linkKind, const char* replica,
                                         WORD replicaLength, TIMEDATE* replicaId, UNID* view, UNID* note,
                                         const char* text1, WORD length1, const char* text2, WORD length2,
                                         const char* text3, WORD length3);
// The host answers a file path in return string 1 and an address in 2.
using CollectionQueryExportNames = void (*)(NurvoCollection* collection, const char* a, const char* b,
                                            const char* c);

// Title block of an entry (flag kEntryTitled): made zero-filled (new
// CollectionTitleBlock{}) when titles are computed or when a linked
// document is added; nurvo_collection::Release deletes it. View states are
// made and deleted the same way.
struct CollectionTitleBlock {
  static constexpr int kTitleSize = 64;  // 62 characters after conversion, NUL
  char Title[kTitleSize];                // converted (charset or HTML text)
  CollectionCategory* Category;          // the node the entry is filed under, or null
  struct nurvo_collection* NextInCategory;  // next entry of the same node
  struct nurvo_collection* LinkingEntry;    // set by AddLinked only
};

// One category node: the two levels and the chain of entries filed under it.
struct CollectionCategory {
  static constexpr int kTextSize = 64;  // as a title
  char Category1[kTextSize];
  char Category2[kTextSize];            // "" when the second level is unused
  struct nurvo_collection* FirstEntry;
  struct nurvo_collection* LastEntry;
  CollectionCategory* Next;
};

// View state of a view-bound entry (flag kEntryViewBound): the view stays
// open until the entry is released.
struct CollectionViewState {
  static constexpr int kKeySize = 132;       // 131 characters
  static constexpr int kFormNameSize = 64;   // 63 characters (RestrictToForm=)
  HCOLLECTION View;                          // open view collection
  COLLECTIONPOSITION Position;               // the row last read
  NOTEID ThreadNoteId;                       // 0: not a thread
  char Key[kKeySize];                        // "" for no key; "<Thread>" for a thread
  char FormName[kFormNameSize];
  DWORD RowsRead;                            // rows read since the last restart
  // Where the key's rows start and how many there are (1-based position of
  // the first matching row; 0 when no key applies).
  DWORD KeyFirstRow;
  DWORD KeyRowCount;
};

// One cached form note of a slot (RenderFormHandle).
struct CollectionFormCache {
  std::string FormName;
  NOTEID FormNoteId;
  char Color[8];           // "#rrggbb"
  NOTEHANDLE FormNote;     // open form note, 0 when not opened
  CollectionFormCache* Next;
};

// Entry flags.
constexpr WORD kEntryDocument = 1;    // one document
constexpr WORD kEntryViewBound = 2;   // the rows of a view, read one by one
constexpr WORD kEntryTitled = 16;     // a title block is present (with 1)

// One entry of a collection, owned by it.
struct NN_EXPORT nurvo_collection {
  void* Data;           // CollectionTitleBlock (kEntryTitled) or CollectionViewState (kEntryViewBound)
  WORD Flags;           // kEntry* bits
  TIMEDATE ReplicaId;   // the document's database
  UNID ViewUnid;        // view of a document link; zero otherwise
  UNID NoteUnid;        // the document; for a view-bound entry the current row's
  DWORD Count;          // 1 for a document; the rows of a view-bound entry
  WORD IndentLevel;     // response level of a view row; 0 otherwise
  nurvo_collection* Next;
  NurvoCollection* Owner;

  // The entry holding the next document, or null: a document entry itself
  // (restart) or its successor; a view-bound entry reads its next row (its
  // first with restart) and, without singleRead, passes category rows.
  nurvo_collection* NextEntry(int restart, int singleRead);
  // Frees the title block or closes the view and frees its state; clears
  // data, flags and count; deletes the entry when asked.
  void Release(int deleteEntry);

  // The title block, or null when there is none.
  CollectionTitleBlock* Title() const {
    return (Flags & kEntryTitled) != 0 && Data != nullptr ? static_cast<CollectionTitleBlock*>(Data) : nullptr;
  }
  CollectionViewState* View() const {
    return (Flags & kEntryViewBound) != 0 && Data != nullptr ? static_cast<CollectionViewState*>(Data) : nullptr;
  }

 private:
  bool ReadViewRow(int restart, int singleRead);
};

// -- the columns of a JSON or CSV export ---------------------------------------------------

// Column flags.
constexpr WORD kColumnTyped = 0x0001;        // item found, or chunk definition or property
constexpr WORD kColumnRichText = 0x0002;     // rich text or MIME part, or a chunk column
constexpr WORD kColumnWrittenAsFile = 0x0004;
constexpr WORD kColumnHasChunk = 0x0008;
constexpr WORD kColumnCountProperty = 0x0010;  // marker '#'
constexpr WORD kColumnHasProperty = 0x0020;
constexpr WORD kColumnNumericProperty = 0x0040;  // marker '%'
constexpr WORD kColumnSpecial = 0x0080;      // entry began with '!' or '#'
constexpr WORD kColumnNumber = 0x0100;       // option N
constexpr WORD kColumnLimited = 0x0200;      // option T or S
constexpr WORD kColumnBoolean = 0x0400;      // option B
constexpr WORD kColumnMime = 0x0800;         // option M

struct ExportColumn {
  std::string ItemName;         // "Formula<n>" for a formula; the whole entry for a special column
  HCOMPUTE Formula = 0;         // started formula of a formula column
  bool HasTitle = false;        // Title differs from ItemName
  std::string Title;
  std::string ChunkDefinition;
  std::string ChunkProperty;
  std::string FilterText;
  DWORD MaxLength = 0;          // option T/S, at most 65341
  WORD Flags = 0;
  std::string OutputName;       // the member name or title written (safe and unique)
  // The title when there is one, else the item name.
  const std::string& Name() const { return HasTitle ? Title : ItemName; }
};

// The columns of one export run; formulas are stopped when it goes.
struct NN_EXPORT ExportColumnTable {
  static constexpr WORD kMaxColumns = 1000;
  WORD Count = 0;
  ExportColumn Columns[kMaxColumns];
  int AllowDollarNames = 0;
  ExportColumnTable() = default;
  ExportColumnTable(const ExportColumnTable&) = delete;
  ExportColumnTable& operator=(const ExportColumnTable&) = delete;
  ~ExportColumnTable();
};

// Parses a field list (may be null or empty) into table, whose count must
// be 0. The caller's text is not changed. 0, or 263 when memory ran out.
NN_EXPORT STATUS ParseExportFieldList(const char* fieldList, bool json, ExportColumnTable* table);
// Gives every column its OutputName: the title (else the item name) made
// safe for the format, "_2", "_3"... appended when it equals an earlier
// column's or one of taken (null-terminated list of names the record
// writes itself, such as "UNID").
NN_EXPORT void AssignExportTitles(ExportColumnTable* table, bool json, const char* const* taken);
// Item-scan callback (context: the table): collects item names, sorted
// without regard to case. 0, or 263 when memory runs out.
NN_EXPORT STATUS CollectItemName(WORD spare, WORD itemFlags, char* name, WORD nameLength, void* value,
                                 DWORD valueLength, void* table);
// Types the columns not yet typed from the items of note. 0.
NN_EXPORT STATUS MarkRichTextItems(NOTEHANDLE note, ExportColumnTable* table);

class NN_EXPORT NurvoCollection : public SessionObject {
 public:
  // Slots declared; at most kMaxDatabases are ever used.
  static constexpr int kSlotCount = 5;
  static constexpr int kMaxDatabases = 4;
  // Event return strings are numbered 1 to kEventRetStringCount.
  static constexpr int kEventRetStringCount = 6;
  // Set when a CSV cell was cut at its cap.
  static constexpr WORD kErrorCsvCellCut = 20034;
  // AddDocBackend without a note.
  static constexpr WORD kErrorNullNote = 20024;
  // The document error marker of a failed rendering.
  static constexpr DWORD kDocumentFailed = 42;

  explicit NurvoCollection(LSXLsiSession* session);
  ~NurvoCollection() override;

  // -- building ------------------------------------------------------------------------
  // Each returns the number of documents added (0 also for refused
  // arguments, a fifth database, or a failure kept in StatusWord).
  DWORD AddByFormula(const char* server, const char* database, const char* formula, const char* options);
  DWORD AddByFTSearch(const char* server, const char* database, const char* query, const char* options);
  DWORD AddByView(const char* server, const char* database, const char* view, const char* key,
                  const char* options);
  // 1 when the document is (or already was) in the collection. note: 32
  // hex digits (a UNID) or a hex note ID ("NT"/"N" prefix allowed).
  DWORD AddDoc(const char* server, const char* database, const char* note);
  // 1 when added, 0 when already present or not added.
  DWORD AddDocBackend(NOTEHANDLE note);
  DWORD AddIDTable(DBHANDLE database, DHANDLE idTable);
  // Follows the $Links of every entry, and of the entries it adds.
  DWORD AddLinked(const char* unused);

  // -- entries and databases ----------------------------------------------------------
  // The first entry in list order whose note UNID equals unid, or null.
  nurvo_collection* ExistsInCollection(const UNID* unid);
  // As ExistsInCollection, comparing replica ID and note UNID (AddLinked).
  nurvo_collection* ExistsInCollection(const TIMEDATE* replicaId, const UNID* unid);
  // Appends an entry built by the caller (owner set here), counts its
  // documents (Count) and indexes it. The collection owns it afterwards.
  void AppendEntry(nurvo_collection* entry);
  // Slot registration of a database handle: 1 when its replica has a slot
  // (found or new; it becomes the current slot), 0 for a fifth database or
  // a handle whose replica cannot be read.
  int RegisterDatabase(DBHANDLE database);
  int MakeDatabaseAvailable(const TIMEDATE* replicaId);
  // 1 when a slot has the replica (it becomes current; opened when asked,
  // the handle staying 0 when that fails); 0 and current slot 0 otherwise.
  int GetAvailableDatabase(const TIMEDATE* replicaId, int open);
  void OpenAllDatabases();
  void CloseAllDatabases();
  // Opens slot index (0-based) by its path, or by locating its replica in
  // the data directory; record: copy a located path into the slot. 1 when
  // the slot has a handle afterwards.
  int OpenSlot(WORD slot, int record);
  // 1-based position of the document with that UNID in list order (a
  // view-bound entry counts its rows), 0 when it is not in the list.
  DWORD DocumentPosition(const UNID* unid);
  // Tells the lookups that the entry list was relinked (sorting).
  void EntryListReordered();

  // Open form note through which the current slot's documents of form
  // formName render (suffix appended without a RenderWithForm pattern),
  // cached per slot; 0 when none. color (8 bytes) gets "#rrggbb".
  NOTEHANDLE RenderFormHandle(const char* formName, const char* suffix, char* color);

  // -- titles, categories and sort -------------------------------------------------------
  STATUS SetTitleAndCats(const char* title, const char* category1, const char* category2, const char* options);
  STATUS SortCollection(const char* title, const char* category1, const char* category2, const char* options);

  // -- JSON and CSV exports ----------------------------------------------------------------
  // The outcome is in StatusWord and ErrorNumber. fieldList null or empty:
  // the columns are the items of the first documents. unused is not read.
  static constexpr WORD kErrorBadExtension = 20017;
  static constexpr WORD kErrorBufferFull = 20035;
  // Size of a caller's output buffer of GenerateJSON and GenerateCSV.
  static constexpr DWORD kExportBufferSize = 65406;
  void ExportToJSON(const char* path, const char* unused, const char* fieldList, const char* options,
                    WORD optionLength, CollectionQueryLinkData queryLinkData);
  void ExportToCSV(const char* path, const char* unused, const char* fieldList, const char* options,
                   WORD optionLength, CollectionQueryLinkData queryLinkData);
  // The output, NUL-terminated, in buffer (kExportBufferSize bytes; null:
  // made and discarded).
  void GenerateJSON(const char* unused, const char* fieldList, const char* options, WORD optionLength,
                    char* buffer, CollectionQueryLinkData queryLinkData, CollectionActOnText actOnText);
  void GenerateCSV(const char* unused, const char* fieldList, const char* options, WORD optionLength,
                   char* buffer, CollectionQueryLinkData queryLinkData, CollectionActOnText actOnText);
  void SaveAsIterInternal(const char* path, const char* unused, const char* fieldList, WORD json,
                          const char* options, WORD optionLength, char* buffer, int toFile,
                          CollectionQueryLinkData queryLinkData, CollectionActOnText actOnText);

  // -- ePub export ------------------------------------------------------------------------
  // The collection as one ePub 2 book at path (null or empty: export.epub
  // in the engine's temporary folder). A path whose last component ends in
  // .mht, .eml, .json, .csv, .htm or .html is refused (1028, error 20017).
  // front and end (may be null) are the caller's items, rendered as the
  // first and last pages when connected. Outcome in StatusWord: unchanged
  // when every document was written; 257 when documents were left out (a
  // line with their count) or a write failed (the file removed); 1028 when
  // nothing could be written.
  void ExportToEPub(const char* path, const char* unused, const char* options, WORD optionLength,
                    CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);
  // The run behind ExportToEPub, without the extension check.
  void SaveAsEPubInternal(const char* path, const char* unused, const char* options, WORD optionLength,
                          CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);

  // -- HTML, MHT and EML exports -------------------------------------------------------------
  // The collection as one capsule file (Capsule= absent or not No) or one
  // file per document with contents documents, named after fileName: HTML
  // or XHTML (kind 0, format names the output), .mht (1) or .eml (2, any
  // other kind is 1). With buffer and length the text goes into buffer
  // (65406 bytes, from *length on, NUL-terminated; *length receives the
  // length); a file that does not fit is left out with error 20035. No
  // buffer, noBuffer 0 and no file name: the text reaches the
  // collection's act-on-text only. front and end (may be null) open and
  // close the capsule or the plain contents document. Outcome in
  // StatusWord: unchanged when every document was written; 257 with a line
  // when documents were left out; 1028 when nothing was written; 546 and
  // error 20017 when a temporary note or item could not be made.
  void SaveAsMIMEInternal(const char* fileName, WORD kind, const char* htmlHeader, const char* format,
                          const char* mimeOptions, WORD mimeOptionLength, const char* options, WORD optionLength,
                          char* buffer, DWORD* length, int noBuffer, CollectionQueryLinkData queryLinkData,
                          NurvoRTItem* front, NurvoRTItem* end);
  // Kind 0 to fileName; a name whose extension starts .mht, .eml, .epub,
  // .json or .csv is refused (1028, error 20017).
  void ExportToHTML(const char* fileName, const char* format, const char* options, WORD optionLength,
                    CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);
  // Kind 0 into buffer (see SaveAsMIMEInternal).
  void GenerateHTML(const char* format, const char* options, WORD optionLength, char* buffer, DWORD* length,
                    CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);
  // Kind 0 into a 65406-byte block attached as fileName to the note that
  // AttachDBHandle= and AttachNoteHandle= name (handles registered with
  // the session's render handles only); a line in the server log either way.
  void ExportToHTMLAttachment(const char* fileName, const char* format, const char* options, WORD optionLength,
                              CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);
  // Kind 1 (.mht) to fileName; a name whose extension starts .eml, .htm,
  // .epub, .json or .csv is refused (1028, error 20017). htmlHeader and
  // mimeOptions (may be null) go to the MIME writer as they are.
  void ExportToWebArchive(const char* fileName, const char* htmlHeader, const char* format, const char* mimeOptions,
                          WORD mimeOptionLength, const char* options, WORD optionLength,
                          CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);
  // Kind 2 (.eml) to fileName; .mht, .htm, .epub, .json and .csv refused.
  void ExportToMailArchive(const char* fileName, const char* htmlHeader, const char* format, const char* mimeOptions,
                           WORD mimeOptionLength, const char* options, WORD optionLength,
                           CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end);
  // Kind 1 into buffer (see SaveAsMIMEInternal); actOnText is not read: text
  // events go to the collection's own ActOnText.
  void GenerateWebArchive(const char* htmlHeader, const char* format, const char* mimeOptions, WORD mimeOptionLength,
                          const char* options, WORD optionLength, char* buffer, DWORD* length,
                          CollectionQueryLinkData queryLinkData, CollectionActOnText actOnText, NurvoRTItem* front,
                          NurvoRTItem* end);
  // Kind 1 into a 65406-byte block attached as fileName, as
  // ExportToHTMLAttachment (a line in the server log on failure only).
  void ExportToWebArchiveAttachment(const char* fileName, const char* htmlHeader, const char* format,
                                    const char* mimeOptions, WORD mimeOptionLength, const char* options,
                                    WORD optionLength, CollectionQueryLinkData queryLinkData, NurvoRTItem* front,
                                    NurvoRTItem* end);

  // -- events ------------------------------------------------------------------------------
  // Calls ActOnText when set; deliveries above 65535 bytes go in pieces.
  void RaiseActOnText(const char* text, DWORD length);
  void RaiseActOnResult(NurvoRTItem* item);
  // Clears return strings 1 and 2 first: what the host leaves is its answer.
  void RaiseQueryExportNames(const char* a, const char* b, const char* c);
  // The first two arguments are not read. LinkAnswer and return strings 1
  // to 3 are cleared first.
  void RaiseQueryLinkData(const char* unusedText, WORD unusedValue, WORD linkKind, const char* replica,
                          const char* viewUnid, const char* noteUnid, const char* text1, const char* text2,
                          const char* text3);
  // Stores exactly length bytes of text and a terminator in return string
  // slot 1..6; a host calls it from its callbacks to answer.
  void SetEventRetString(WORD slot, const char* text, WORD length);
  void CleanupEventRetString(int slot);

  // -- data, in the order of the object ----------------------------------------------------
  STATUS StatusWord = NOERROR;   // last status (building failures, 20024)
  WORD ErrorNumber = 0;          // engine error number: 20024, 20017, 20034
  LSXLsiSession* const Session;
  // The link in the session's collection list is SessionObject's.
  std::unique_ptr<char[]> SlotServers[kSlotCount];  // null: none recorded
  std::unique_ptr<char[]> SlotPaths[kSlotCount];
  DWORD EntryCount = 0;      // documents: 1 per document entry plus each view-bound entry's rows
  DWORD SkipCount = 0;       // documents passed over at the start of each building call
  DWORD ProcessedCount = 0;  // documents seen by the last building call
  WORD CurrentSlot = 0;      // slot chosen by the last lookup (0-based); 0 when none matched
  CollectionCategory* FirstCategory = nullptr;
  CollectionCategory* LastCategory = nullptr;
  // The set SetTitleAndCats wrote titles and categories in (Charset=); 0:
  // HTML text.
  WORD TitleCharset = 0;
  DBHANDLE SlotHandles[kSlotCount] = {};   // 0 when closed
  TIMEDATE SlotReplicaIds[kSlotCount] = {};
  WORD SlotCount = 0;                      // 0..kMaxDatabases
  CollectionFormCache* FormCaches[kSlotCount] = {};
  std::string RenderWithForm;              // the exports' RenderWithForm= pattern; "" none
  // The answer code of the last QueryLinkData event (0, 2 or 4).
  WORD LinkAnswer = 0;
  // Answers a host leaves for events, slots 1..6 at [0..5]; null when empty.
  std::unique_ptr<char[]> EventRetStrings[kEventRetStringCount];
  nurvo_collection* FirstEntry = nullptr;
  nurvo_collection* LastEntry = nullptr;
  CollectionActOnResult ActOnResult = nullptr;
  CollectionActOnText ActOnText = nullptr;
  CollectionQueryLinkData QueryLinkData = nullptr;
  CollectionQueryExportNames QueryExportNames = nullptr;
  DWORD DocumentErrorMarker = 0;  // 0, or kDocumentFailed
  FILE* ExportLogFile = nullptr;
  WORD ExportLogLevel = 0;        // 1 documents with errors, 2 every document
  // UNID hashes, category hash and position map (engine/collection/).
  std::unique_ptr<CollectionIndex> Index;

 private:
  void ReleaseAll();
  // Copies the server and file parts of a network path into the slot.
  void RecordSlotPath(WORD slot, const char* networkPath);
  // Titles cleared, category nodes freed, chains emptied.
  void ClearTitlesAndCategories();
  // Appends entry to the node of the two texts (made when missing).
  void FileUnderCategory(nurvo_collection* entry, const char* category1, const char* category2);
  // The path a slot opens by: its own, else its replica located in the data
  // directory (MAXPATH bytes). false when neither gives one.
  bool SlotOpenPath(WORD slot, char* path) const;
};

// -- building, for the methods above and the engine ----------------------------------------

// State of one BuildCollection call, handed to the search callbacks and to
// AddViewEntry. Zero-filled by BuildCollection.
struct CollectionSearchContext {
  NurvoCollection* Collection;
  DBHANDLE Database;
  nurvo_collection Template;  // replica ID, view UNID (zero), note UNID per document
  DWORD StartCount;           // the collection's entry count when the call began
  DWORD SkipCount;            // decremented per skipped document
  DWORD ReportInterval;       // ReportInterval=; 0 no progress lines
  DWORD AllowDuplicates;      // set by nothing: always 0
};

// Adds the documents a formula ("SELECT ..."), a full-text query (fullText
// set) or a view (whole, under key, or the thread of *threadNoteId) selects.
// 0 for success and for a key that matches nothing.
NN_EXPORT STATUS BuildCollection(LSXLsiSession* session, NurvoCollection* collection, DBHANDLE database,
                                 const char* selection, const char* key, NOTEID* threadNoteId, int fullText,
                                 const char* options);
// The formula search's per-note callback (context: CollectionSearchContext).
NN_EXPORT STATUS AddSearchMatch(void* context, SEARCH_MATCH* match, ITEM_TABLE* summary);
// Adds one view row whose UNID is in the template (noteId 0; another note
// ID is opened through the context's database to read its UNID).
NN_EXPORT STATUS AddViewEntry(CollectionSearchContext* context, NOTEID noteId, WORD indentLevel);
