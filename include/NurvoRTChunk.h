// NurvoRTChunk: the part of one rich-text item that a chunk definition
// selects ("Everything", "Table 2", "Inside Table 1; Row 3", ...).
//
// A chunk is made by NurvoRTItem::DefineChunk (or DefineSubChunk) and
// registers in its session's chunk list until it is deleted; the session
// destroys chunks still listed at its end, and an item destroys its own.
// Every method that reads or changes rich text does so in walks: one run of
// the record pass each, in the method frame (status word 0; the pass runs
// only when the item is in its note or in MIME mode; the single-target flag
// is kept across the pass; 1298 "nothing rewritten" becomes 0 and is never
// saved; AutoSave updates the note after a successful rewriting walk).
//
// Texts handed back point into the session's buffers and stay valid until
// the next call on the same session.
#pragma once

#include "LSXLsiSession.h"
#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class NurvoCollection;
class NurvoRTItem;
struct ChunkState;
struct chunkdef_info;

class NN_EXPORT NurvoRTChunk : public SessionObject {
 public:
  // Event return strings are numbered 1 to kEventRetStringCount.
  static constexpr int kEventRetStringCount = 6;

  NurvoRTChunk(LSXLsiSession* session, NurvoRTItem* item);
  ~NurvoRTChunk() override;

  // -- definition and navigation ----------------------------------------------------
  // A new chunk on the same item: this chunk's clauses (without their match
  // texts) narrowed by definition. The caller owns it; null when the text
  // does not parse.
  NurvoRTChunk* DefineSubChunk(const char* definition);
  // Narrows the chunk by definition; 1 on success, 0 when it does not parse.
  int ZoomIn(const char* definition);
  // Returns to the definition before the first ZoomIn.
  void ZoomOut();
  // Number of targets definition selects within the chunk (its last index
  // that finds one); -1 when it does not parse.
  LONG GetCount(const char* definition);
  // 1 when the chunk selects at least one target.
  int Exists();
  // Move every range of the last clause up or down by one, or to the last
  // index that finds a target; 1 when the moved chunk selects a target.
  int GetNextTarget(int unused);
  int GetPreviousTarget(int unused);
  int GetLastTarget(int unused);
  // Keeps, from one walk of the item, where the target of each index of
  // the chunk's one plain clause begins: the walks of the targets that
  // Exists and GetNextTarget step to (navigation, GraphicFormat,
  // GraphicOffset, AddImageToZip) then go on from there, with the same
  // outcome, instead of walking the whole item each. 1 when kept. Valid
  // while the item's records stay as they are: a rewriting walk of the
  // chunk or a new definition drops them; drop them before anything else
  // changes the item.
  int KeepTargetStarts();
  void DropTargetStarts();

  // Prints a clause list (null: "Everything") into buffer of capacity
  // bytes. 20017 when the text does not fit (buffer left empty), else 0.
  static STATUS CalculateDefinition(const chunkdef_info* first, char* buffer,
                                    std::size_t capacity = LSXLsiSession::kScratchBufferSize);

  // One walk of an operation through the method frame; a non-empty
  // extraDefinition narrows the chunk for this walk only. The outcome stays
  // in StatusWord and the session's buffers.
  void AlterRichText(WORD operation, WORD subCode, DWORD number1, DWORD number2, DWORD number3,
                     const char* text1, const char* text2, const char* extraDefinition,
                     NurvoRTChunk* secondChunk);

  // -- content at the target (before it when PositionFlag is 0) ------------------------
  // length bytes of text (a shorter text is read to its terminator) in the
  // item's current text font changed by fontSpec ("Plain DarkRed 12pt
  // Courier"; null: unchanged). The status of the walk.
  STATUS AppendText(const char* text, WORD length, const char* fontSpec);
  // count line breaks as text runs of at most 32; with newParagraph a
  // paragraph and the current paragraph reference after them.
  STATUS AppendNewLines(WORD count, int newParagraph);
  // As AppendText, before the target (PositionFlag becomes 0).
  STATUS InsertText(const char* text, WORD length, const char* fontSpec);
  // count tabs (runs of at most 32); a page break; an anchor of name
  // (length 0: measured).
  STATUS AppendTabs(WORD count);
  STATUS AppendPageBreak();
  STATUS AppendAnchor(const char* name, WORD length);
  // A new paragraph before (Insert), after (Append) or by position, styled
  // by a paragraph style text and a font text, hidden when the formula (bytes of
  // text; null or 0: none) is true. A formula that does not compile: 257,
  // a line, nothing written.
  STATUS InsertParagraph(const char* paragraphSpec, const char* fontSpec, const char* hideFormula,
                         WORD formulaLength);
  STATUS AppendParagraph(const char* paragraphSpec, const char* fontSpec, const char* hideFormula,
                         WORD formulaLength);
  STATUS AppendParagraphInternal(const char* paragraphSpec, const char* fontSpec, const char* hideFormula,
                                 WORD formulaLength, int position);
  // The text of what extraDefinition selects within the chunk (null or
  // empty: 0, nothing done). length counts characters (0: the whole text);
  // a definition that does not parse fails with its parse status.
  STATUS SetText(const char* extraDefinition, const char* text, WORD length, const char* fontSpec);
  // Rich text of elsewhere at the target (PositionFlag decides the side):
  // the records a chunk definition selects in an item of a note opened by
  // ID (nothing selected: 546; insertionFlag non-zero keeps PabIdBase and
  // the pass's current paragraph); the whole of a bound item (not bound:
  // 20017; Insert sets PositionFlag 0, Append 1, Internal position), or of
  // an item of a note opened by ID (no such item: 1028; a failed insertion
  // sets ExtraStatus 20014); the $Body of a subform, page or form of the
  // item's database (null name: 0, nothing done). Inserted paragraph
  // definitions are numbered above the target's; fonts, links and
  // attachments come along.
  STATUS AppendRTChunk(const char* server, const char* database, NOTEID noteId, const char* itemName,
                       const char* definition, int insertionFlag);
  STATUS InsertRTItem(NurvoRTItem* source);
  STATUS AppendRTItem(NurvoRTItem* source);
  STATUS AppendRTItemInternal(NurvoRTItem* source, int position);
  STATUS AppendRTItem(const char* server, const char* database, NOTEID noteId, const char* itemName);
  STATUS AppendSubformBody(const char* name);
  STATUS AppendPageBody(const char* name);
  STATUS AppendFormBody(const char* name);
  // Changes nothing; with AutoSave on the note is saved.
  void AlterMIME(WORD a, WORD b, WORD c, WORD d, WORD e, const char* text1, const char* text2,
                 const char* text3, NurvoRTChunk* secondChunk);
  // Appends nothing (fields are not built into rich text): a log line, 0.
  STATUS AppendField(const char* a, const char* b, const char* c, const char* d, WORD e, const char* f, WORD g,
                     const char* h, WORD i, const char* j, const char* k, WORD l, const char* m, const char* n);
  // A link to a database (replica ID of 16 hex digits), a view (and a
  // 32-digit view UNID) or a document (and a 32-digit note UNID), with its
  // comment, server hint (title) and anchor; lengths of 0 are measured.
  // 1028 when replicaOrUrl is empty; otherwise 0, and the walk's outcome
  // stays in StatusWord. The texts are copied into event return slots 1
  // to 6 for the walk and the slots emptied after it.
  STATUS AppendLink(const char* linkText, WORD textLength, const char* replicaOrUrl, const char* viewUnid,
                    const char* noteUnid, const char* comment, WORD commentLength, const char* title,
                    WORD titleLength, const char* anchor, WORD anchorLength);

  // -- tables, layers, graphics and files at the target ---------------------------------
  // A table of rows (1..255) by columns (1..64); relativeWidths fits it to
  // the window. Option text keys: the table's properties, PixelMultiplier=
  // (96), HideFormula=. Column texts (the first 20 read; null entries or a
  // null array for none): cell properties and Width= in inches, "px" or
  // "%"; 0 or below: that width, sized to fit. Out of range: 20017; a
  // hide formula that does not compile: 257 (extra status 20017).
  STATUS AppendTable(WORD rows, WORD columns, int relativeWidths, const char* options,
                     const char* const* columnTexts);
  // A row added to a table chunk (a copy of row rowNumber, 0 the first, at
  // the table's end) or to a row chunk (a copy of the row after it, or
  // before it with PositionFlag 0). With copyFlag the row is copied whole;
  // without it each cell keeps its structure and takes its text from
  // cellTexts (20 entries, null for none): Text=, TextFont=, CellColor=,
  // VertAlign=, RowHeight=, TabLabel=, RowName=, CellHTML keys. Another
  // chunk: 20016; a row with a cell spanning rows: 257 (extra status
  // 20017); no such row: 0, nothing added.
  STATUS AppendRow(int copyFlag, WORD rowNumber, const char* const* cellTexts);
  // A layer: sizes as CSS lengths (null or empty: auto, auto, 150px,
  // 250px; a blank or ';' in one: 20017 and a line), z-index layerNumber,
  // layer options, the first paragraph's style text and hide formula. The result
  // is the formula compiler's status; the walk's stays in StatusWord.
  STATUS AppendLayer(const char* top, const char* left, const char* height, const char* width, WORD layerNumber,
                     const char* options, const char* paragraphSpec, const char* hideFormula, WORD formulaLength);
  // A graphic: kind "FILE" (null or empty too) imports the file, or with
  // Attach=Yes attaches it (a name the note holds becomes Att0.ext ..
  // Att999.ext; none free: 269) and links to it; "URL" links to the URL;
  // "ATTACHMENT" and "BUFFER" add nothing (0); any other kind: 1028.
  STATUS AppendGraphic(const char* kind, const char* source, const char* options);
  // The file imported: GIF, JPEG and PNG as images (ImportNativeImages on);
  // a type "Nurvo...txt" (LineLength=, 132) as lines, "Nurvo...htm" as
  // HTML; else through the import filter of the type or the file's
  // extension, or a .CD file as it stands (none of these: 1028). A failed
  // import puts 20014 in the extra status.
  STATUS AppendImportFile(const char* path, const char* importType);
  // The file attached under name (its file-name part; null: the path's)
  // with an attachment hotspot.
  STATUS AppendFileAttachment(const char* path, const char* name, int flag, const char* options);
  // The chunk's first attachment hotspot's file renamed to newName (its
  // file-name part), with every hotspot that names it. A name the note
  // holds becomes Att%d.ext; none free: 269; no attachment hotspot: 1028.
  STATUS RenameAttachment(const char* newName, int flag, const char* options);
  // HTML at the target: kind "FILE" (or null or empty: a file path, or
  // with a package open the name of one of its entries), "INLINE" (any
  // word beginning "IN": the source is the HTML), "BodyContext" (the HTML
  // an item conversion handed over), "URL" and "NONE" (nothing appended).
  // "Package=" in the options opens that zip file as the session's
  // package (kept while the next calls name it; a call without it closes
  // it). 1028 for another kind; else the walk's status. A failed import
  // puts 20014 into ExtraStatus (unless one is set), a skipped inline one
  // 14409.
  STATUS AppendHTML(const char* kind, const char* source, const char* options);

  // -- changes in place ------------------------------------------------------------------
  // Removes the chunk's records, and the note's attachments and OLE objects
  // that attachment hotspots and OLE records among them name, unless a
  // record left in the note still names them. The walk's status.
  STATUS Remove();
  // The sections, links (flag: the pass's sub-code), hotspots or fields of
  // the chunk; with a name (length 0: its own) only the fields of that
  // whole name. The walk's status.
  STATUS RemoveSections();
  STATUS RemoveLinks(int flag);
  STATUS RemoveHotspots();
  STATUS RemoveFields(const char* name, WORD length);
  // Table properties ("RowCycleMilliseconds=500 TableName=x"). The text is
  // cut in place at length (a NUL written there) when it is longer; a
  // shorter text is taken whole. Null or length 0: 0, nothing done.
  STATUS ChangeTable(char* properties, WORD length);
  // Paragraph definitions of the target by a paragraph style text (font text
  // beside it); the fonts of its text by a font text. Null text: 0.
  STATUS ChangeParagraph(const char* paragraphSpec, const char* fontSpec, int number);
  STATUS ChangeFont(const char* fontSpec, const char* secondFontSpec, int number);
  // Restyles every occurrence of text (its first length characters; 0: the
  // whole text) in the chunk with the item's HighlightFont; "*" stands for
  // any run of characters while TextWildcards is on. 20017 without a text;
  // else the status word after the walk.
  WORD HighlightText(const char* text, WORD length);
  // The chunk's text runs in the item's HighlightFont (flag non-zero:
  // section bars and buttons too); the status word after the walk.
  WORD Highlight(int flag);
  // The chunk's text (narrowed by extraDefinition, may be null), each run
  // separated by options (null: none), into buffer: at most maxLength - 1
  // bytes cut on a character boundary, and a terminator. The bytes
  // delivered; 0 for maxLength 0. The session's result buffer holds it too.
  DWORD GetText(const char* extraDefinition, char* buffer, DWORD maxLength, int flag, const char* options);
  // The number of the first text run (or named element of the type
  // typeText begins) within the chunk's target (within non-zero) or after
  // it that matches under the mode text: EXACT or ENTIRE, STARTS, ENDS,
  // SUBSTR, EVENT, FONT, NOTFONT; FindTextChunk takes the font filter of
  // fontSpec. 0 when none. A definition that is not one place (a clause
  // with a scope other than Inside or After, or several ranges) sets the
  // status word to 20017 and gives 0.
  DWORD FindTextChunk(int within, const char* text, WORD length, const char* modeText, const char* fontSpec);
  DWORD FindNamedChunk(int within, const char* typeText, const char* name, WORD length, const char* modeText,
                       const char* unused);
  // Replaces find by replacement inside the chunk. Mode words: "TEXT",
  // "NONTEXT", "FORMULA", "HIDEWHEN", "URL", "EVERYTHING" (null or empty:
  // text runs only). A null find or replacement: 20017.
  STATUS ReplaceTextQuick(const char* find, WORD findLength, const char* replacement, WORD replacementLength,
                          const char* modeWords);
  // Sorts a table chunk's rows by column (from 1), title rows kept on top;
  // options "SortBy=TabLabel", "TitleRows=n", "SecondaryColN=" (N 1..5)
  // with "SecondaryReverseN=Yes" and "SecondaryNumericN=Yes". 20020 on a
  // chunk that is not a table; fewer than two rows: 0.
  STATUS SortByRow(WORD column, int titleRows, int numeric, int reverse, const char* options);

  // A hotspot at the target (PositionFlag decides the side) of the kind the
  // words name ("ACTION", "BUTTON", "POPUP", "MOUSEOVER", "COMPUTEDTEXT",
  // "SUBFORM", "FILE UPLOAD"; with "FORMULA", "LOTUSSCRIPT", "JAVASCRIPT"
  // or "TEXT" for its code), its code (length 0: measured; LotusScript goes
  // into a button's Click event; null: none), hotspot properties and label
  // (length 0: "Action Hotspot"). 1028 for unknown words, a refused kind,
  // a formula that does not compile or code too long (ExtraStatus 20017
  // and a message for the last three).
  STATUS AppendHotspot(const char* kindWords, const char* code, WORD codeLength, const char* properties,
                       const char* label, WORD labelLength);
  // A hotspot over each graphic of the target: an image-map area (shape and
  // coordinate keys in text: "Default", "rect left=0 ...") with the code of
  // codeKind "FORMULA", "LOTUSSCRIPT" or "JAVASCRIPT" (any case; else 257),
  // added to the graphic's map when it has one. A formula that does not
  // compile: 20017 and a message; one that compiles to nothing: 0, no walk.
  STATUS SetImageHotspot(const char* codeKind, const char* code, WORD codeLength, const char* properties,
                         const char* text, WORD textLength);

  // -- keyword and wiki matching ------------------------------------------------------
  // The words of the chunk equal to keywords of a view (name, or selection
  // formula) of another database become links to their documents (kind
  // 2386; with a result formula, URL links or popups of its value), or the
  // keyword and the value (2801), the value highlighted (2802), the value
  // and the keyword (2803), a popup (2805), the value or the result item's
  // rich text (2806); 2804 only collects them into the session's result
  // buffer. key: an item name, or a formula beginning with '"', '(' or
  // '@'. options: "MinLength=", "MatchText=" (Starts, Ends, Substr),
  // "ReplaceExtra=Yes", "SingleMatch=Yes", "MatchFont=", "WikiDelimiters=",
  // "Separator=", "Hotspot="; or a properties formula. The keyword list
  // stays in the session for the same arguments within the hour while the
  // item's CacheLinkMatching is on. 0 once the passes ran (a failing pass
  // stays in StatusWord); 20017 for a missing argument or a key formula
  // that does not compile, 20014 for a result or properties formula that
  // does not compile, else the failing platform status.
  WORD LinkMatching(const char* server, const char* database, const char* view, const char* key,
                    const char* result, const char* options, WORD kind);
  WORD AppendMatching(const char* server, const char* database, const char* view, const char* key,
                      const char* result, const char* options);
  WORD HighlightMatching(const char* server, const char* database, const char* view, const char* key,
                         const char* result, const char* options);
  WORD InsertMatching(const char* server, const char* database, const char* view, const char* key,
                      const char* result, const char* options);
  WORD KeywordMatching(const char* server, const char* database, const char* view, const char* key,
                       const char* result, const char* options);
  WORD PopupMatching(const char* server, const char* database, const char* view, const char* key,
                     const char* result, const char* options);
  WORD ReplaceMatching(const char* server, const char* database, const char* view, const char* key,
                       const char* result, const char* options);

  // Wiki names between delimiters ("((" and "))"; "WikiDelimiters=" of
  // four characters) become links to the documents the view (of the
  // database; server "@..." the local one) finds for them, URL, mail and
  // attachment ("attach:" an attachment of the note) hotspots, or action
  // hotspots that compose the page (class "WikiLink" and the tag, the
  // target as title). Hotspots an earlier run made are turned back into
  // wiki text first. Options: "Tag=", "WikiDelimiters=", "OneWayOnly=yes",
  // "ResolveTags=", "Form=". reference must be given (not read); without a
  // result the view's identity is read for the links. 0 once it ran;
  // 20017 for a missing argument, else the failing database status.
  WORD WikiMatching(const char* server, const char* database, const char* view, const char* reference,
                    const char* result, const char* options);
  // -- properties ---------------------------------------------------------------------
  // Named properties of what the chunk selects (names in any case; see the
  // chunk property table). Each read walks once (the chunk's own options
  // and definitions excepted). Unknown names: 0, buffer empty, no walk.
  //
  // mode 0 wants the text, 1 the number. Text values: at most maxLength
  // bytes into buffer (which holds one byte more) and their count returned.
  // Numbers: into *number, and in mode 0 their text into buffer; 0 returned.
  // buffer may be the session's result buffer.
  WORD GetPropertyInternal(const char* name, char* buffer, WORD maxLength, double* number, WORD mode,
                           const char* options);
  WORD GetPropertyText(const char* name, char* buffer, WORD maxLength);
  // The fourth and fifth arguments are accepted and not used.
  WORD GetPropertyText(const char* name, char* buffer, WORD maxLength, const char* extraDefinition,
                       const char* options);
  // 0 for unknown names and text-valued properties.
  double GetPropertyNumber(const char* name);
  // 1 set, 0 not. With value null, name is an option text "Name=value" and
  // the first property with a setter that it names is set (read-only or
  // not). length 0: the value's own length. Setting a read-only property or
  // one without a setter reports a message.
  int SetPropertyText(const char* name, const char* value, WORD length);
  // 1 set, 0 not; the value is truncated to its low 16 bits. Text-valued
  // properties are refused with a message.
  int SetPropertyNumber(const char* name, double value);
  // 1 bytes of text, 2 characters, 3 words, 4 forbidden content.
  LONG GetRichTextStat(WORD code);
  // The value of attribute (NAME, ID, CLASS, STYLE, TITLE or OTHER) of the
  // selected element, or of its "Table" or "Cell"; the session's result
  // buffer (empty for another attribute, without a walk).
  char* GetHTMLValue(const char* attribute, const char* element);
  // Key=value pairs describing the selected element of the type typeText
  // begins; with a property name only that value. The result buffer.
  char* GetTargetProperties(const char* typeText, const char* property);
  // As GetTargetProperties for the selected table, the whole list as the
  // walk leaves it.
  char* GetTableProperties(const char* property);
  // Base64 text of the target's attachment (sourceFlag 1) or image, lines
  // ended by LF (lineFlag 1) or CR LF, at most maxSize bytes (0: 4096;
  // capped at 65341). Null below 128 or when nothing (or too much) came.
  char* GetEncodedValue(WORD maxSize, WORD lineFlag, WORD sourceFlag);
  // Border widths of the selected cell on the side side begins with (L, R,
  // T, B; anything else all four "l,r,t,b"); the result buffer.
  char* GetCellBorder(const char* side);
  // 1 when a text run of the chunk uses a font matching fontSpec.
  int FontInUse(const char* fontSpec);

  // -- rendering --------------------------------------------------------------------
  // The chunk's records as HTML, XHTML ("XHTML" as the language name), XML
  // or plain text. Callbacks are the host's ActOnText, QueryLinkData and
  // QueryExportNames routines (host_callbacks.h), null for none. A non-empty
  // extraDefinition narrows the chunk for this rendering; its ranges then go
  // into one document.
  //
  // For a MIME body part: the text goes to buffer (capacity bytes; null: a
  // buffer of the engine's) and *capacity receives its length; with a file
  // the rendering is written there. A temporary part file the writer made is
  // attached to the item's note and its name copied to nameBuffer (256
  // bytes) and to the "ActOnText" cache.
  void GenerateHTMLToMime(int unused, int mimeFlag, const char* language, const char* options,
                          WORD optionLength, char* buffer, DWORD* capacity, WORD partNumber,
                          char* nameBuffer, FILE* file, const char* fileName, NurvoCollection* collection,
                          void* actOnText, void* queryLinkData, DWORD* linkIconFlags, DWORD* linkIconExtra,
                          void* imageTable, const ORIGINATORID* originator, WORD imageIndex);
  // Renders into the conversion context the chunk already holds (left by an
  // earlier rendering with "CacheContext=Yes"); StatusWord 1028 without one.
  void GenerateXML(int unused, int mimeFlag, const char* extraDefinition, const char* language,
                   const char* options, WORD optionLength, char* buffer, DWORD* capacity, WORD partNumber,
                   FILE* file, void* unused2, const char* fileName, NurvoCollection* collection,
                   void* actOnText, void* queryLinkData, void* queryExportNames = nullptr);
  // The rendered text as a session pool block the caller releases; null when
  // nothing was rendered. With a file the rendering is written there too.
  char* GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                     WORD optionLength, NurvoCollection* collection, void* actOnText, void* queryLinkData);
  char* GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                     WORD optionLength, NurvoCollection* collection, void* actOnText, void* queryLinkData,
                     void* queryExportNames);
  char* GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                     WORD optionLength, NurvoCollection* collection, FILE* file, void* actOnText,
                     void* queryLinkData);
  char* GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                     WORD optionLength, NurvoCollection* collection, FILE* file, void* actOnText,
                     void* queryLinkData, void* queryExportNames);
  // One XHTML page into the zip package's entry; always "".
  const char* GenerateHTMLToEPub(void* zipPackage, const char* entryName, const char* options,
                                 WORD optionLength, const char* unused, DWORD* unused2,
                                 NurvoCollection* collection, void* queryLinkData, DWORD* linkIconFlags,
                                 DWORD* linkIconExtra, void* imageTable, const ORIGINATORID* originator,
                                 WORD imageIndex);
  // MD5 of the chunk's records or of its plain text: 32 lower-case hex
  // digits in the session's result buffer (and in buffer, when given, of at
  // least 33 bytes). 0 or the walk's failure.
  // Brings attachment-stored graphics inline ('S') and converts legacy
  // bitmaps to GIF images ('B'); no letters: both. Outcome in StatusWord.
  void ConvertBitmaps(const char* letters);
  // The chunk's faulty graphics counted (level 0: stop at a graphic's first
  // fault; 2 and up: each fault listed and logged), or repaired where they
  // can be. The count; the walk's failure stays in StatusWord.
  WORD VerifyGraphics(WORD level);
  WORD FixupGraphics(WORD level, const char* text);
  // The chunk's first embedded object written to path (null: 1028).
  STATUS ExtractOLEFile(const char* path, const char* text);
  // The chunk's first graphic written to path (null: 1028; without an image
  // extension the image's own is added; empty: the item's import and export
  // file name with it), after graphics kept in attachments are brought
  // inline and legacy bitmaps converted.
  STATUS ExportGraphic(const char* path, const char* text);
  // Paragraph definitions of the chunk written again at their full length.
  void ExpandPabDefs(const char* text);
  // The form's MIME-part field of that name (any case) made a rich-text
  // field; null or empty: 1028.
  STATUS SwitchRTFieldToNotSaveAsMIME(const char* fieldName);
  // The form's rich-text fields set up for the alternate HTML editor (with
  // flag, renamed with "_EF"); the last field's name copied into result
  // (null: not copied).
  STATUS SwitchRTFieldsToHTMLEditor(int flag, const char* options, char* result);
  // Each graphic of the chunk back at its image's natural size.
  STATUS ResetGraphicDimensions(int flag, const char* options);
  // The pictures of the chunk's attachment hotspots drawn anew.
  STATUS RefreshAttachmentIcon(int flag, const char* options);
  STATUS GetRichTextMD5(char* buffer);
  STATUS GetTextMD5(char* buffer);
  // The chunk's file attachments or images as entries of a zip package.
  STATUS AddAttachmentsToZip(void* zipPackage, const char* pathPrefix);
  STATUS AddImageToZip(void* zipPackage, const char* pathPrefix);

  // Stores exactly length bytes of text (terminators included) and a
  // terminator in event return slot 1..6, replacing what it held; a host
  // calls it from its callbacks to answer. Another slot number stores
  // nothing.
  void SetEventRetString(WORD slot, const char* text, WORD length);
  // Frees event return string slot (1..6); other slots are ignored.
  void CleanupEventRetString(int slot);

  // -- host callbacks: each calls the routine the rendering registered, if any --------
  void RaiseActOnText(const char* text, DWORD length);
  void RaiseQueryExportNames(const char* a, const char* b, const char* c);
  // The first two arguments are not read; the replica and UNID texts are
  // turned into values (host_callbacks.h) for the routine. LinkAnswer and
  // return slots 1 to 3 are cleared first: what the routine leaves there is
  // its answer.
  void RaiseQueryLinkData(const char* unusedText, WORD unusedValue, WORD linkKind,
                          const char* replica, const char* viewUnid, const char* noteUnid,
                          const char* text1, const char* text2, const char* text3);

  // -- kept for callers; they do nothing and return 0 ---------------------------------
  int RaiseReplaceHTMLScripting(const char* a, const char* b, const char* c, const char* d, const char* e);
  STATUS RegexHighlight(const char* a, const char* b, const char* c);
  STATUS RegexKeywords(const char* a, const char* b, const char* c);
  STATUS RegexPopup(const char* a, const char* b, const char* c);
  STATUS RegexReplace(const char* a, const char* b, const char* c);
  STATUS RegexLink(const char* a, const char* b, const char* c, WORD d);

  // -- the method frame, for the chunk methods of the engine --------------------------
  // One walk: runs the record pass with the chunk's clauses (and extra, for
  // this walk only) and applies the frame's status rules. Returns the walk's
  // result: 0 on success (also for "nothing rewritten"), else the failure.
  STATUS RunWalk(WORD operation, WORD subCode, DWORD number1, DWORD number2, DWORD number3,
                 const char* text1, const char* text2, chunkdef_info* extra = nullptr,
                 NurvoRTChunk* secondChunk = nullptr);
  // As RunWalk, with an extra definition text parsed relative to the last
  // clause; a text that does not parse fails the walk with its parse status.
  STATUS RunWalkWithExtra(WORD operation, WORD subCode, DWORD number1, DWORD number2, DWORD number3,
                          const char* text1, const char* text2, const char* extraDefinition,
                          NurvoRTChunk* secondChunk = nullptr);
  // Replaces the clause list by a parse of definition (no preceding clause)
  // and prints the definition anew. On failure nothing changes and the
  // parse or print status is returned (and logged).
  STATUS SetDefinition(const char* definition);

  // -- data --------------------------------------------------------------------------
  LSXLsiSession* const Session;
  NurvoRTItem* Item;  // null once detached from its item
  // The printed clause list; the chunk property Definition.
  std::string Definition;
  // Definition before the first ZoomIn; present only while zoomed.
  std::optional<std::string> UnzoomedDefinition;
  WORD TargetType = 0;   // element type of the last clause
  STATUS StatusWord = NOERROR;   // status of the last walk
  STATUS ExtraStatus = NOERROR;  // engine error number (20000 range) of the last walk
  SWORD AccentSensitive = 1;
  SWORD CaseSensitive = 0;
  SWORD RegularExpression = 0;
  SWORD SearchWordBoundaries = 0;
  SWORD SetImpliedProperties = 0;
  SWORD TextWildcards = 0;
  // Where content operations put new content: 1 after the target, 0 before.
  LONG PositionFlag = 1;
  WORD LinkKind = 0;  // set by the link builders, counted by the pass
  SWORD PassWord = 0;  // the record pass's own, cleared by every pass
  // Answers a host leaves for events, slots 1..6 at [0..5]; null when empty.
  std::unique_ptr<char[]> EventRetStrings[kEventRetStringCount];
  // The answer code of the last QueryLinkData event, set by the host's
  // routine: 2 or 4 a complete URL in slot 1, 0 a database path, view and
  // document in slots 1 to 3; any other code, no link.
  WORD LinkAnswer = 0;
  std::unique_ptr<ChunkState> State;

 private:
  // Prints the clause list into Definition (and the session's first scratch
  // buffer) and takes the last clause's type; a printout that does not fit
  // is refused (20017, logged) and nothing changes.
  STATUS Reprint();
  // Parses definition relative to the last clause of the list.
  chunkdef_info* ParseRelative(const char* definition, DWORD* plain, STATUS* status);
  // Links parsed after the last clause and reprints; unlinks it again when
  // the printout is refused.
  STATUS AppendClauses(chunkdef_info* parsed);
  void ClearTargets();
  // One navigation walk; 1 when the first target counter is set afterwards.
  int NavigationWalk();
  LONG CountIndices(chunkdef_info* counting);
  LONG CountInOneWalk(chunkdef_info* counting, bool parted);
  int MoveAndWalk(int direction);
  const char* Label() const;
  // The priming walk, then the insertion of a design body by operation.
  STATUS InsertDesignBody(WORD operation, const char* name);
  // Prints a setter's message (format with the label and rowName) into the
  // result buffer and reports it.
  void ReportSetterMessage(const char* format, const char* rowName);
  // One setting walk: 1 when it succeeded and changed the item.
  int RunSetWalk(WORD operation, WORD subCode, DWORD number1, const char* text1);
  WORD GetActionFormula(char* buffer, WORD maxLength, const char* options);
  int SetActionFormula(const char* value, WORD length);
  int SetLocalText(const struct ChunkPropertyRow* row, const char* value, WORD length);
};
