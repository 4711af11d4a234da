// NurvoRTItem: the engine's handle on one rich-text item of one note (a
// document's Body, a form's $Body, a file resource's $FileData, ...).
//
// An item is constructed against a session (it registers in the session's
// item list), bound by one binding call, used (chunks, saves) and deleted.
// Binding to a note the caller holds borrows the note and its database: the
// item never closes them. Binding by server, path and note ID, or to a
// design element by name, opens them: the item closes them when it is
// destroyed, detached (CleanupTraces) or bound again, after first detaching
// every other item of the session that borrowed that note.
//
// Results are 16-bit status words: 0 success, platform statuses unchanged,
// and the engine's own codes (257 general failure, 259 unsupported,
// 263 no memory, 551 not connected, 1028 missing database name). Binding
// calls also keep the last status and an error number (20012 a rejected
// name or path).
#pragma once

#include "LSXLsiSession.h"
#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

#include <cstdio>
#include <string>

class NurvoCollection;
class NurvoRTChunk;
struct ORIGINATORID;
struct CDPABDEFEXT;
struct ParagraphGivenFlags;
struct RTItemState;

class NN_EXPORT NurvoRTItem : public SessionObject {
 public:
  // Longest item name, database path and server a binding call takes.
  static constexpr std::size_t kMaxNameLength = 256;
  // Size of the platform's decryption key the item keeps for its note.
  static constexpr std::size_t kDecryptionKeySize = 24;

  explicit NurvoRTItem(LSXLsiSession* session);
  ~NurvoRTItem() override;

  // -- binding to a note the caller holds (borrowed) -------------------------------
  STATUS ConnectBackend(NOTEHANDLE note, const char* itemName, int create);
  STATUS ConnectMimeBackend(NOTEHANDLE note, const char* itemName, int flag, const char* options);
  STATUS CreateBackend(NOTEHANDLE note, const char* itemName, int replace);
  // To the note another item holds (or this item's own); outcome in
  // IsConnected and LastStatus.
  void ConnectBackendInternal(NurvoRTItem* other, const char* itemName);
  // mode 0: as ConnectBackendInternal; 3: a MIME part item bound unchanged.
  void ConnectBackendInternalExt(NurvoRTItem* other, const char* itemName, WORD mode);
  // Re-checks the binding after the item was rewritten.
  void ReconnectBackendInternal();

  // -- binding to a note the item opens (owned) ---------------------------------------
  STATUS Connect(const char* server, const char* dbPath, NOTEID noteId, const char* itemName,
                 int create, const char* options);
  STATUS Create(const char* server, const char* dbPath, NOTEID noteId, const char* itemName,
                int replace, const char* options);
  // Opens the note noteId of the database the item already names.
  STATUS CopyItem(const char* server, const char* dbPath, NOTEID noteId, const char* itemName,
                  int flag);
  // Design elements by name; with a copy name the item is bound to a new,
  // unsaved copy titled with the first free name copyName, copyName1, ...
  STATUS ConnectForm(const char* server, const char* dbPath, const char* name, const char* copyName);
  STATUS ConnectSubform(const char* server, const char* dbPath, const char* name, const char* copyName);
  STATUS ConnectPage(const char* server, const char* dbPath, const char* name, const char* copyName);
  STATUS ConnectSharedField(const char* server, const char* dbPath, const char* name,
                            const char* copyName);
  STATUS ConnectFrameSet(const char* server, const char* dbPath, const char* name, const char* copyName);
  STATUS ConnectImageResource(const char* server, const char* dbPath, const char* name,
                              const char* copyName);
  STATUS ConnectFileResource(const char* server, const char* dbPath, const char* name,
                             const char* copyName);
  STATUS ConnectXPage(const char* server, const char* dbPath, const char* name, const char* copyName);
  STATUS ConnectCustomControl(const char* server, const char* dbPath, const char* name,
                              const char* copyName);
  STATUS ConnectFormBody(const char* server, const char* dbPath, const char* name,
                         const char* copyName, const char* pattern, const char* itemName);

  // Replaces the bound item by a minimal rich-text item (one paragraph
  // definition, its reference and an empty text run).
  STATUS CreateBlankRichTextItem();
  // 0 rich text, 3 MIME mode; 0 without a state.
  WORD GetContainerType() const;
  // The note's Form into buffer (at least 64 bytes); usedDefault (may be
  // null) says whether the database's default form was taken.
  STATUS GetFormName(char* buffer, int* usedDefault);
  STATUS RenderNoteBackend(NOTEHANDLE noteToRender, NOTEHANDLE formNote, const char* text);
  STATUS UnstoreForm(const char* options);
  // Kept for callers; they do nothing and return 0.
  STATUS ConvertFromHTML(const char* a, const char* b, DWORD c, const char* d, const char* e, WORD f);
  STATUS RemoveFileImageFromMime(const char* name);
  STATUS ReplaceTextInFileResource(const char* a, const char* b);
  // Converts a MIME item of the note to rich text in place.
  STATUS ConvertFromMIMEBackend(NOTEHANDLE note, const char* itemName, const char* options,
                                WORD optionsLength, const char* htmlOptions, WORD htmlOptionsLength);
  // An item kept as MIME: the attachment links of its HTML body and the
  // note's attachments made to agree (links renamed to the attachment they
  // stand for, links added for attachments without one and their names
  // added to $AFSynchAtt, attachments $AFSynchAtt names whose link is gone
  // detached); the body is written back when it changed. charset: of the
  // attachment names. 263 no memory; the reader's status when the item has
  // no HTML body; else 0. *changed (may be null): 1 when a link changed.
  STATUS SynchronizeAttachments(NOTEHANDLE note, WORD charset, int* changed);
  // Replaces the item by the rich text of the HTML held as the text of
  // sourceItem (a MIME or text item is bound as rich text first). options:
  // the import's (the first optionLength characters; 0: all); a prefix
  // (prefixLength characters) becomes LocalResourcePrefix=. 257 when either
  // item cannot be bound or read (nothing changed), 1028 for a prefix that
  // holds every quote character, else the default chunk's extra status
  // after the import (0, 20014, 14409).
  STATUS ConvertFromHTMLBackend(NOTEHANDLE note, const char* sourceItem, const char* options, WORD optionLength,
                                const char* prefix, WORD prefixLength);
  // The picture that stands for a file attachment in HTML the import writes:
  // the icon address "/icons/fileatt.gif" whatever the name (may be null).
  const char* AddFileImageToMime(const char* name) const;
  // Detaches the item from its note; it stays alive, unbound.
  void CleanupTraces();
  // Kept for the callers that hand their arguments back; does nothing.
  void CleanupArgBuffer(WORD value);
  // Loads the note's $Fonts into the face table.
  STATUS InitialFontTable();
  // A new chunk of this bound item on definition; the caller owns it. Null
  // when the item is not bound or the definition does not parse.
  NurvoRTChunk* DefineChunk(const char* definition);
  // NurvoRTChunk::LinkMatching on the whole item (kind 2386 and 2801 to
  // 2806; another kind is 2386). Key values and keywords keep their
  // trailing blanks, the server is used as given and "WikiDelimiters=" is
  // not read; a MIME item builds the list and is left unchanged. Failures
  // of a pass stay in LastStatus.
  WORD LinkMatching(const char* server, const char* database, const char* view, const char* key,
                    const char* result, const char* options, WORD kind);
  // Whether the note holds an item of the bound name.
  bool ItemPresent() const;

  // -- properties (a fixed table of names, any case) -----------------------------------
  // 1 when a text property was set (also for an option string of key=value
  // pairs, which no property takes); 0 for an unknown name, a read-only or
  // numeric property, or a formula that does not compile (error number
  // 20017). length 0: the whole value.
  int SetPropertyText(const char* name, const char* value, WORD length);
  // The property's value as text into buffer (cut to size - 1 bytes on a
  // character boundary); its length, 0 for an unknown name.
  WORD GetPropertyText(const char* name, char* buffer, WORD size);
  // Sets a numeric property (flags: non-zero integer part sets them;
  // DefaultTableWidth in inches). Always 0.
  STATUS SetPropertyNumber(const char* name, double value);
  // A numeric property (DefaultTableWidth in inches); 0 for other names.
  double GetPropertyNumber(const char* name);
  // The text a style or file-name property takes for value: dflt itself
  // when value equals it (any case), current when it already says value,
  // else a new heap copy; a replaced text is freed unless it is a shared
  // constant. length 0: the whole value.
  static const char* SetPropertyTextWithDefault(const char* value, WORD length, const char* current,
                                                const char* dflt);

  // -- writing the records back ---------------------------------------------------------
  // Replaces the item by the pending records. When writing them fails the
  // item's old values are put back, the failure is kept in the item state
  // and Save refuses to update the note until a later commit succeeds.
  void Commit();
  // Commits pending records (with CacheRecords on) and updates the note.
  STATUS Save();
  // Writes a file resource's data ($FileData) to file. Other items go
  // through the export filter found for filter (as given) or, without one,
  // for the extension of file; with no filter a filter text or file ending
  // in ".CD" gets the item as a .CD file. The filter's status; 1028 (logged)
  // with no filter and no .CD target.
  STATUS Export(const char* file, const char* filter);

  // Copies this item into an item of the name in note (an open note the
  // caller keeps; this item's own note names another item): records, font
  // faces, links made self-contained, and the files attachment hotspots and
  // embedded objects name (under a free name when the target holds the
  // name for another file). An existing item is replaced when replace is
  // set, else left as it is (260); files only its old value named are
  // detached once the copy is saved. The note is saved with the target's
  // AutoSave (or this item's, within one note). 1028 without a note or name
  // or onto this item itself.
  STATUS CopyBackend(NOTEHANDLE note, const char* itemName, int replace);

  // -- special items ---------------------------------------------------------------------
  // The item becomes a file resource holding length bytes (at most 64382)
  // with the file-name extension; $FileSize gets the length.
  STATUS CreateFileResourceRichTextItemFromBuffer(const char* extension, const void* data, DWORD length);
  STATUS CreateFileResourceRichTextItem(const char* extension, const char* path);
  // Replaces $Header (header non-zero) or $Footer by one header record.
  STATUS ResetHeaderFooter(int header, const char* text, DWORD fontId, const char* faceName);
  // Compiles formula (length 0: deletes the item) into a formula item.
  STATUS SetFormulaItem(const char* name, const char* formula, WORD length);
  // The formula text of a formula item into buffer, which must hold
  // MAXFORMULATEXT + 1 bytes; its length, 0 when there is none.
  WORD GetFormulaItem(const char* name, char* buffer);
  // The checksum text of the item's values (length, byte sum, weighted
  // sum) into buffer, which holds firstWidth + 2 x secondWidth + 1 bytes.
  STATUS CalculateRTItemCRC(char* buffer, WORD firstWidth, WORD secondWidth);

  // -- the paragraph-style language -------------------------------------------------------
  STATUS ParseParagraphString(const char* text, const char* secondText, CDPABDEFEXT definitions[2],
                              WORD* flagsAdd, WORD* flagsRemove, WORD* flags2Add, WORD* flags2Remove,
                              WORD* extendedAdd, WORD* extendedRemove, DWORD listSet[2],
                              DWORD listRemoved[2], LONG* shiftLeftOffset, LONG* shiftRightOffset,
                              LONG* shiftLeftPercent, LONG* shiftRightPercent,
                              ParagraphGivenFlags given[2]);

  // -- the alternate editor of a form (engine/item/alternate_editor.cpp) ------------
  // Prepares the bound form for a browser-side rich-text editor on the
  // field named by fieldNameLength bytes of fieldName: "$HTMLCode" gets the
  // form's onload and onsubmit events, "$HTMLHeadTag" the head formula that
  // loads the editor for that field with the toolbar set toolbar (null or
  // empty: "QuilvermarchDefault"). editor is not read. A formula that does
  // not compile is reported and logged, ErrorNumber 20017, and gives 0 with
  // "$HTMLCode" written. The note is not saved.
  STATUS SetupAlternateEditor(const char* editor, const char* fieldName, WORD fieldNameLength,
                              const char* toolbar);

  // -- record conversion (canonical form, as stored <-> host form) ------------------
  // Convert one record into the item's conversion result buffer, valid until
  // the next conversion on this item; *length (32-bit) becomes the record's
  // length in the new form. Null for a record above 64382 bytes, a corrupt
  // record, or no pool memory.
  BYTE* ConvertToCanonicalData(const void* record, WORD signature, DWORD* length);
  BYTE* ConvertFromCanonicalData(const void* record, WORD signature, DWORD* length);
  // Size of a signature's fixed part in host / canonical form; length for a
  // signature converted unchanged.
  WORD NonCanonicalLength(WORD signature, WORD length);
  WORD CanonicalLength(WORD signature, WORD length);

  // -- font faces (font_faces.cpp) ----------------------------------------------------
  // Loads the faces of a font-table record (canonical form, length bytes)
  // into the face table; null: the fixed faces only. A record whose
  // face count passes its length loads the faces that are there.
  STATUS RecordFontFaces(const void* record, DWORD length);
  // The face id of a face name, adding the face to the note's $Fonts when it
  // is not there (see font_faces.cpp for the cleaning of the name).
  BYTE DefineFont(const char* faceName);
  // As DefineFont, storing the low byte of family for a new face.
  BYTE AddToFontTable(const char* faceName, DWORD family);
  // 1 and the first face of that id in name (leading blanks dropped, cut to
  // capacity - 1 characters), or 0 when no face has the id.
  int FindFaceByID(BYTE face, char* name, DWORD capacity);
  // Merges a foreign font-table record (canonical form, length bytes) into
  // the note's $Fonts and records in the session how the foreign face ids
  // map to this note's (SessionGlobals::Faces).
  STATUS MergeWithCDFONTTABLE(const void* record, WORD unused, DWORD length);
  // The same with the $Fonts of another note.
  STATUS MergeFontTables(NOTEHANDLE sourceNote);
  // The face table as an RTF font table in buffer (capacity bytes, always
  // terminated); wingdings (may be null) receives the RTF font number of
  // Wingdings. 1, or 0 when the text was cut at the capacity.
  int ListFontFacesAsRTF(char* buffer, DWORD capacity, WORD* wingdings);

  // -- style mappings ------------------------------------------------------------------
  // which: 0 the user list, non-zero the internal list.
  struct _StyleMapping_Info* GetStyleMappingByFontID(DWORD fontKey, WORD which);
  void CreateInternalStyleMapping(const char* styleText, const char* className, DWORD fontKey);
  void ClearStyleMappings(WORD which);

  // Replaces a style text. The shared constant is kept (never freed) when
  // the value equals it; other values are owned copies.
  static void SetStyleText(const char** field, const char* sharedConstant, const char* value);

  // -- MIME output (engine/mime) --------------------------------------------------------
  // The bound note as one Internet message: the mbox separator line, the
  // header block from the header note's items, and the MIME body. Output
  // goes to stream when given; else with buffer and bufferLength to the
  // caller's buffer (fileOrPart: the part number, decimal; "\r\n" line
  // ends; full buffers are handed to actOnText), else with toFile to the
  // file fileOrPart ("export.mht" when empty; "<stdout>." and a suffix for
  // standard output), else into MIME items of the note. The outcome is in
  // LastStatus and ErrorNumber; *bufferLength receives the bytes left in
  // the buffer. Option keys: see mime_writer.cpp.
  void SaveAsMimeInternal(const char* fileOrPart, const char* htmlPartHeader, const char* plainPartHeader,
                          const char* htmlFormat, const char* options, WORD optionsLength,
                          const char* htmlOptions, WORD htmlOptionsLength, char* buffer, DWORD* bufferLength,
                          int convertFirst, int toFile, NurvoCollection* collection, void* actOnText,
                          void* queryLinkData, const ORIGINATORID* originatorId, WORD renderFlag,
                          WORD forceMixed, FILE* stream, WORD* attachmentCount, WORD* finishedWord);
  void SaveAsMimeInternal(const char* fileOrPart, const char* htmlPartHeader, const char* plainPartHeader,
                          const char* htmlFormat, const char* options, WORD optionsLength,
                          const char* htmlOptions, WORD htmlOptionsLength, char* buffer, DWORD* bufferLength,
                          int convertFirst, int toFile, NurvoCollection* collection, void* actOnText,
                          void* queryLinkData, const ORIGINATORID* originatorId, WORD renderFlag,
                          WORD* attachmentCount, WORD* finishedWord);
  void SaveAsMimeInternal(const char* fileOrPart, const char* htmlPartHeader, const char* plainPartHeader,
                          const char* htmlFormat, const char* options, WORD optionsLength,
                          const char* htmlOptions, WORD htmlOptionsLength, char* buffer, DWORD* bufferLength,
                          int convertFirst, int toFile, NurvoCollection* collection, void* actOnText,
                          void* queryLinkData, const ORIGINATORID* originatorId, WORD renderFlag);
  // To a file (or standard output).
  void ExportToMIME(const char* fileName, const char* htmlPartHeader, const char* plainPartHeader,
                    const char* htmlFormat, const char* options, WORD optionsLength, const char* htmlOptions,
                    WORD htmlOptionsLength, void* queryLinkData);
  // Into MIME items of the note; with a stream, to the stream.
  void ConvertToMIME(const char* itemName, const char* htmlPartHeader, const char* plainPartHeader,
                     const char* htmlFormat, const char* options, WORD optionsLength, const char* htmlOptions,
                     WORD htmlOptionsLength, void* queryLinkData);
  void ConvertToMIME(const char* itemName, const char* htmlPartHeader, const char* plainPartHeader,
                     const char* htmlFormat, const char* options, WORD optionsLength, const char* htmlOptions,
                     WORD htmlOptionsLength, void* queryLinkData, WORD forceMixed, FILE* stream);
  // Part partNumber (0: the whole message) into buffer, or to stream. Does
  // nothing without a stream or both buffer and bufferLength. Without
  // actOnText the text goes to the session cache "ActOnText" (emptied first
  // for part 0).
  void GenerateMIMEForRTItem(int partNumber, const char* htmlPartHeader, const char* plainPartHeader,
                             const char* htmlFormat, const char* options, WORD optionsLength,
                             const char* htmlOptions, WORD htmlOptionsLength, char* buffer, DWORD* bufferLength,
                             void* actOnText, void* queryLinkData, FILE* stream, WORD* attachmentCount,
                             WORD* finishedWord);
  void GenerateMIMEForRTItem(int partNumber, const char* htmlPartHeader, const char* plainPartHeader,
                             const char* htmlFormat, const char* options, WORD optionsLength,
                             const char* htmlOptions, WORD htmlOptionsLength, char* buffer, DWORD* bufferLength,
                             void* actOnText, void* queryLinkData, WORD* attachmentCount, WORD* finishedWord);

  // -- HTML and ePub output of the item (engine/collection/item_html.cpp) -----------
  // None returns a status: LastStatus and ErrorNumber tell the outcome.
  // The common routine: a file (toFile), the caller's buffer (8 + 65394
  // bytes; the text starts 8 bytes in, *length is output only) or, with
  // neither, a new item of the name in the evaluation note.
  void SaveAsHTMLInternal(const char* name, const char* format, const char* options, WORD optionLength,
                          char* buffer, DWORD* length, int toFile, NurvoCollection* collection, void* actOnText,
                          void* queryLinkData, const ORIGINATORID* originator, WORD databaseNumber,
                          WORD* attachmentCount, WORD* graphicCount);
  // Buffer mode; without actOnText the text goes to the "ActOnText" cache
  // (id 0 clears it first). Nothing happens without buffer or length.
  void GenerateHTMLForRTItem(WORD id, const char* format, const char* options, WORD optionLength, char* buffer,
                             DWORD* length, void* actOnText, void* queryLinkData, WORD* attachmentCount,
                             WORD* graphicCount);
  // To a file ("" or null: export.htm).
  void ExportToHTML(const char* fileName, const char* format, const char* options, WORD optionLength,
                    void* queryLinkData);
  // Into a new rich-text (or, with CreateRTItem=No, text-record) item.
  void ConvertToHTML(const char* itemName, const char* format, const char* options, WORD optionLength,
                     void* queryLinkData);
  // Into an attachment of the evaluation note (IncludeAsField=Yes: the
  // text item "HTML").
  void ExportToHTMLAttachment(const char* fileName, const char* format, const char* options, WORD optionLength,
                              void* queryLinkData);
  // Image imageNumber (graphics counted from 1) as base64 lines in the
  // "ActOnText" cache; 1 when found, *length the characters produced.
  int RetrieveImageForHTML(WORD imageNumber, DWORD* length);
  // A one-document ePub 2 book ("" or null: export.epub in the engine's
  // temporary folder); the format name is not used.
  void ExportToEPub(const char* fileName, const char* format, const char* options, WORD optionLength,
                    void* queryLinkData);
  void SaveAsEPubInternal(const char* fileName, const char* format, const char* options, WORD optionLength,
                          void* queryLinkData);

  // -- design copies (engine/chunk/design_elements.cpp) ------------------------------
  // Copies the design element the item is bound to into the database
  // (server, path) and replaces a same-named element of its kind there; then
  // the design elements its XPage source ($FileData) names, and the style
  // sheets of the source database's theme. name "" takes the element's
  // $TITLE. Options: Overwrite=Yes (dependencies the target holds are
  // replaced), Exclude=NAMES. Every step is logged. 257 for an item that
  // is no design element's body or no target path; 1283 for the same
  // database or a replica; else the status of the last platform step (a
  // failed copy of the element itself ends the call with its status).
  STATUS CopyWithDependencies(const char* server, const char* database, const char* name, const char* options);
  // Reports (ReportMessage) the dependencies of the element's XPage source
  // and the style sheets of the database's theme, one line each.
  STATUS FindDependencies(const char* options);

  // -- data -------------------------------------------------------------------------
  LSXLsiSession* const Session;
  NurvoRTChunk* DefaultChunk = nullptr;  // on "Everything"; owned
  std::string Server;        // "" for a local database
  std::string DatabasePath;  // as the platform reports it or the caller gave it
  std::string ItemName;      // 1..256 characters; "" when none is kept
  DBHANDLE DatabaseHandle = NULLHANDLE;
  NOTEID NoteId = 0;
  NOTEHANDLE NoteHandle = NULLHANDLE;
  // Note against which computed text is evaluated; 0 by default.
  NOTEHANDLE EvalNoteHandle = NULLHANDLE;
  // Where the MIME writer reads the image resources that name no database
  // (a rendering through a form of another database takes that database's
  // resources); 0 by default. Borrowed: the item never closes it.
  DBHANDLE ResourceDatabaseHandle = NULLHANDLE;

  // Style texts: shared constants until set (see SetStyleText).
  const char* ActionHotspotFont;
  const char* URLFont;
  const char* HyperlinkFont;
  const char* HighlightFont;
  const char* PermanentPenFont;
  const char* PopUpFont;
  const char* ImportExportFile;

  WORD AutoDecrypt = 1;
  WORD AutoMergeText = 0;
  WORD AutoSave = 0;
  WORD CacheRecords = 0;
  WORD CacheLinkMatching = 1;
  WORD ImportNativeImages = 1;
  WORD PermanentPen = 0;
  WORD SuppressMessages = 1;
  // Point size 10, colour index 0, attributes 0, face 1.
  FONTID DefaultFont = MakeFontId(1, 0, 0, 10);
  WORD DefaultTableWidth = 8640;  // twips (6 inches)
  WORD IsConnected = 0;
  WORD Modified = 0;
  STATUS LastStatus = NOERROR;
  STATUS ErrorNumber = NOERROR;
  BYTE DecryptionKey[kDecryptionKeySize] = {};
  RTItemState* State = nullptr;  // owned

  // The shared constants of the style texts.
  static const char kDefaultActionHotspotFont[];
  static const char kDefaultURLFont[];
  static const char kDefaultHyperlinkFont[];
  static const char kDefaultHighlightFont[];
  static const char kDefaultPermanentPenFont[];
  static const char kDefaultPopUpFont[];
  static const char kDefaultImportExportFile[];

 private:
  // Kept for callers; does nothing and returns 0.
  STATUS MapFontTable(const char* a, WORD b, DWORD c, void* d);
  // The pending records for an output call; false (263, 20014) when none.
  bool PrepareRecordsForOutput();
  STATUS ConnectDesignElement(const char* server, const char* dbPath, const char* name,
                              const char* copyName, const char* pattern, const char* itemName);
  // First steps of the borrowed bindings; false when the name is refused.
  bool BorrowNote(NOTEHANDLE note, const char* itemName, WORD containerType);
  void BorrowHandles(NOTEHANDLE note, WORD containerType);
  // Takes the note and database of a binding, closing what the previous
  // binding owned unless it is the same note.
  void TakeHandles(DBHANDLE db, NOTEHANDLE note, bool borrowed);
  void ReleaseOwnedHandles();
  void DetachBorrowers();
  bool TakeText(std::string* field, const char* text, bool limited);
  void TakeServer(const char* server);
  STATUS BindingResult() const;
  void EnsureDefaultChunk();
  void AttachDefaultChunk();
  void DestroyDefaultChunk();
  void FreeWorkState();
  void FreeStyleTexts();
  void FreeFontState();
  BYTE AddFace(const char* faceName, BYTE family);
  STATUS MergeFaces(const BYTE* foreign, DWORD length);
  STATUS OpenOwnedNote(const char* designName, const char* pattern, const char* copyName);
};
