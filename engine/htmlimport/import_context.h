// HtmlImportContext: the whole state of one HTML import (parse results,
// options the drivers read, unit factors, the queued output records, the
// style-sheet rules and the working fields of the tree conversion), and
// ImportPass: what the import reads and writes of the operation pass that
// runs it.
//
// The import sits below the chunk operations, so it never sees a
// ChunkPassContext: the pass carries an ImportPass, filled from its own
// fields before it calls into the import.
//
// Text fields are NUL-terminated single-byte text in the platform
// character set; flags are 32-bit integers holding 0 or 1.
#pragma once

#include "compose/import_output_list.h"
#include "htmlparse/parse_entries.h"
#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "session/font_change_text.h"

#include <cstdint>

class LSXLsiSession;
class NurvoRTItem;
struct CssRuleStore;
struct HtmlAttribute;
struct HtmlNode;
struct ImportStyleParse;
struct ItemRecords;
struct MimeImageEntry;
struct RecordNode;
struct RecordWriterState;

// Bytes of a paragraph definition as the import keeps it (the extended
// form of the record).
constexpr DWORD kImportPabDefinitionSize = 92;
// Fonts of the open inline elements the text runs remember.
constexpr int kImportFontStackDepth = 10;
// Face names the text runs remember with their face ids.
constexpr int kImportFaceCacheSize = 10;

// Attachment-link pass modes (AttachmentMode below).
constexpr WORD kAttachmentModeLinks = 1;   // "((name))" markers become download links
constexpr WORD kAttachmentModeRename = 5;  // links to the old name move to the new name

// What the import uses of the operation pass that runs it. The pass fills
// the plain values before each call and reads back Item; the three
// paragraph pointers point into the pass (InitImportPass points them at
// this record's own copies, for an import run without a pass). Never copy
// an ImportPass: the pointers would still name the original.
struct ImportPass {
  LSXLsiSession* Session;
  NurvoRTItem* Item;  // the target item; the buffer entry fills it from the chunk's when null
  // Receives every record the import writes. Its Book says the rest of the
  // pass's record state: ImportList is the active import (the queue of the
  // context while one collects), LastPabId the highest paragraph-style id,
  // MarkExistingRecords the first-record flag.
  RecordWriterState* Writer;
  STATUS* ChunkStatus;      // the chunk's status word, or null
  STATUS* SecondaryStatus;  // the chunk's secondary status word (20029: no input), or null
  NOTEHANDLE NoteHandle;    // the note of the target item; 0 for none

  // Of the chunk's state: the style sheet an item conversion stored for
  // this import (not owned), and the MIME image parts handed over.
  const char* StyleSheetText;
  DWORD StyleSheetLength;
  MimeImageEntry* MimeParts;

  // Paragraph definitions: the base one the import starts from, the one
  // loaded last by LoadPabDefinition, and the two paragraph-style buffers.
  BYTE BasePabDefinition[kImportPabDefinitionSize];
  BYTE LoadedPabDefinition[kImportPabDefinitionSize];
  BYTE StyleBuffers[2][kImportPabDefinitionSize];
  WORD RequestedPabId;  // the paragraph-style id asked for; the highest is Writer->Book.LastPabId

  // The pass's current paragraph definition (kImportPabDefinitionSize
  // bytes), its repeated paragraph record {0x81, 2} and paragraph
  // reference {0x83, 4, id}.
  BYTE* ParagraphDefinition;
  BSIG* ParagraphRecord;
  CDPABREFERENCE* ParagraphReference;

  // Font-change scratch of the heading formats and the section writer.
  FontChangeSpec FontChange[2];
  FontChangeFlags FontGiven[2];

  const char* TextOperand;      // the operation's text (a section title, a file path)
  RecordNode* CurrentRecord;    // the record the pass stands on
  ItemRecords* Records;         // the list the pass walks
  // What RaiseNextPabId read of the item's list so far: the list, its last
  // node then and the highest paragraph-style id up to it. A walk composes
  // a table or layer at each of its ranges; each needs only the nodes added
  // since.
  const ItemRecords* PabIdList;
  const RecordNode* PabIdThrough;
  WORD PabIdHighest;

  // The attachment-link pass: its mode, the attachment list (in rename
  // mode the old file name) and the new file name.
  WORD AttachmentMode;
  const void* AttachmentList;
  const char* NewName;

  // Backing of the paragraph pointers when no pass provides them.
  BYTE OwnParagraphDefinition[kImportPabDefinitionSize];
  BSIG OwnParagraphRecord;
  CDPABREFERENCE OwnParagraphReference;
};

// Entries of the list-definition table of the walk (entry 0: the
// definition in force before the outermost list); deeper lists share the
// last entry.
constexpr int kImportListLevels = 10;

// One remembered face name of the text runs.
struct ImportFaceEntry {
  char name[33];
  BYTE faceId;
};

// What the walk and the table conversion keep for one table level.
struct ImportTableLevel {
  WORD savedPabId;            // the paragraph-style id in force when the level began
  WORD cellPabId;             // the copy of its definition made cell-relative for paragraphs after a p; 0: none
  DWORD tabbed;               // the level's table is a tabbed table
  RecordNode* restoreCursor;  // the last record of the table's records: what follows the table goes after it
  DWORD cursorWasSet;         // the insertion cursor was set when the level began
  RecordNode* tableEnd;       // the last table-end record written for the level
  WORD tableWidth;            // twips
  WORD columnWidths[64];      // twips
  DWORD cutLogged;            // the level's table said once that columns past the 64th were merged
};

// One import. Allocated zero-filled, whole (NewHtmlImportContext) or by a
// caller that supplies its own record (InitHtmlImportContext).
//
// Fields the import's documents name elsewhere live in the two landed
// records: parse.lexer, parse.root, parse.officeMarkup, parse.optionCopy,
// parse.passthruStart/End and parse.doclinkText are the parse results and
// the parse entries' copies; queue.Cursor is the insertion point,
// queue.Tail and queue.First the last and first queued records,
// queue.LastWritten the record queued last, queue.TextCount the text size
// counter, queue.RightToLeft the right-to-left flag and
// queue.BasePointSize the base point size.
// Table nesting levels with a span grid (level 0 is outside tables).
constexpr LONG kSpanGridLevels = 16;
class TableSpanGrid;
class TableCellIndex;
// Collapsible sections the walk keeps open at once; deeper ones stay blocks.
constexpr int kImportSectionLevels = 16;

struct HtmlImportContext {
  LSXLsiSession* session;
  HtmlParseTarget parse;
  ImportOutputList queue;

  HtmlAttribute* metaAttribute;  // scratch of the head pass
  WORD sourceCharset;            // character-set id of the source text; 171
  WORD editorFlags;              // bit 0: the named editor is CKeditor or FCKeditor
  DWORD linkIsAttachment;
  DWORD resolveLocalResources;
  DWORD resolveDoclinks;
  DWORD autoAttachFiles;  // 1
  DWORD suppressBlackBackground;
  DWORD allowZeroSize;
  LONG tableDepth;
  DWORD editorMode;
  FONTID headingFont[6];  // h1 to h6
  char iconFontName[64];
  DWORD iconPointSize;
  const char* blankAltString;  // null reads as "*"
  DWORD inStyleElement;
  DWORD bodyBlockSeen;
  STATUS conversionStatus;
  char basePathname[512];
  char imageView[540];
  DWORD preserveImageNotes;
  DWORD skipChildren;
  DWORD nodeFinished;  // the pre-visit took the whole element: no post-visit
  DWORD stopSiblings;  // with nodeFinished: the rest of the sibling chain is not converted
  DWORD inHead;
  DWORD hotspotOpen;
  DWORD anchorTextWritten;
  const char* localResourcePrefix;  // "/images/"
  const char* resourceDbPath;
  char resourceReplicaText[28];
  DBHANDLE resourceDb;
  CssRuleStore* styleRules;  // every style sheet of this import; null until the first
  WORD paragraphStyleId;     // 1
  BYTE htmlFontSizes[7];     // sizes 1 to 7: 8, 10, 12, 14, 18, 24, 32
  FONTID fontStack[kImportFontStackDepth];
  DWORD colorStack[kImportFontStackDepth];
  WORD fontDepth;  // top entry of fontStack and colorStack, 0 to 9
  float twipsPerPixel;   // 15
  float inchesPerEm;     // 0.15
  float inchesPerCm;     // 1/2.54
  float inchesPerMm;     // 1/25.4
  float inchesPerPoint;  // 1/72
  ItemRecords* sourceRecords;
  ItemRecords* otherRecords;

  // Working fields of the text runs, kept up by the body walker.
  WORD headingPointSize;  // set while a heading is converted; 0 otherwise
  DWORD preformatted;     // inside a pre element
  ImportFaceEntry faceCache[kImportFaceCacheSize];
  WORD faceCacheCount;
  char fontColorText[64];  // the colour of the nearest font element, as text
  DWORD forcedFont;        // the walker fixed the font of the text that follows
  FONTID forcedFontId;
  DWORD forcedColor;       // 0x00BBGGRR; 0 for none

  // Working fields of the tree walk (ConvertNodes).
  DWORD ignoreText;     // text outside style elements is dropped (the head pass)
  DWORD suppressText;   // the link converter wrote the link's text already
  DWORD skipNextImage;  // the link converter used the next image as its content
  DWORD passthrough;    // inside a span of class NotesPassthruHTML
  char linkFontText[64];  // the font words of the open link, from the anchor's CSS
  long debugLevel;      // read afresh at each ConvertNodes call
  BYTE* pageColorRecord;  // canonical colour record of body bgcolor (owned)
  DWORD pageColorLength;
  double pageColorIndex;
  DWORD onceLogged;  // bits of the conditions already logged in this import (walk::OnceLogged)
  ImportStyleParse* styleParse;  // the paragraph-style parse block (owned; made by the walk)
  // Headings.
  DWORD headingNoSheet;   // no rule store: the heading's end puts back font and colour
  DWORD headingFontSet;   // cleared with headingNoSheet
  FONTID headingSavedFont;
  DWORD headingSavedColor;
  WORD headingSavedPabId;  // the id before a run of headings
  // Lists.
  WORD listLevel;
  RecordNode* listDefinitions[kImportListLevels];
  DWORD firstItem;  // the next li uses the paragraph just opened
  // The span grid of each table nesting level (table_scans.h), made on
  // first use and owned.
  TableSpanGrid* spanGrids[kSpanGridLevels];
  // Beside each grid, the records of the level's table by grid place
  // (table_cells.h), made on first use and owned.
  TableCellIndex* cellIndexes[kSpanGridLevels];
  ImportTableLevel tableLevels[kSpanGridLevels];
  DWORD fullWidth;  // the table being converted is 100% wide
  // The cell the walk fills: its cell record and paragraph definition, the
  // border width a cell takes by default, whether a side got a width, and
  // the width settled last (kept across cells).
  RecordNode* currentCell;
  RecordNode* cellDefinition;
  WORD defaultCellBorder;
  DWORD cellBordersGiven;
  WORD lastBorderWidth;
  // Sections the walk opened, innermost last: the div that opened each (its
  // end closes the section) and the paragraph-style id in force before it.
  HtmlNode* sectionDivs[kImportSectionLevels];
  WORD sectionSavedPabIds[kImportSectionLevels];
  WORD sectionDepth;
};

// Zero-fills the context and sets the defaults above (source character set
// 171, automatic attachments, base point size 10, the HTML font sizes,
// paragraph-style id 1, the unit factors, the local-resource prefix, font
// stack entry 0 face 1 at the base size); parse and queue take the session.
void InitHtmlImportContext(HtmlImportContext* context, LSXLsiSession* session);
// A context from the heap, initialised; null (logged) when memory runs out.
HtmlImportContext* NewHtmlImportContext(LSXLsiSession* session);
// Frees what the context holds (tree, lexer, doclink text, queued records,
// rule store) and clears those fields; the record itself stays.
void ReleaseHtmlImportContext(HtmlImportContext* context);
// ReleaseHtmlImportContext, then the record of NewHtmlImportContext.
void FreeHtmlImportContext(HtmlImportContext* context);

// Zero-fills the pass record and points the paragraph pointers at its own
// copies (a reference record {0x83, 4, 1}, a paragraph record {0x81, 2}).
void InitImportPass(ImportPass* pass, LSXLsiSession* session, RecordWriterState* writer);
// Clears the pass's active import; the pass owns nothing else.
void FreeImportPass(ImportPass* pass);

// Names the context as the pass's active import (records written through
// the pass's writer are queued on the context), or none for null.
void SetActiveImport(ImportPass* pass, HtmlImportContext* context);

// The parse entries of an import: as those of the parser (statuses and
// all), with the tree and lexer left in context->parse. Each starts from
// the parser's default settings, so nothing an earlier parse set leaks
// into this one. The buffer entry marks remote images on the note of the
// pass's item (none without a pass or item).
std::uint16_t ParseHTMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                  HtmlImportContext* context, ImportPass* pass);
std::uint16_t ParseHTMLFromRichText(ItemRecords* records, ItemRecords* secondRecords, const char* options,
                                    HtmlImportContext* context);
std::uint16_t ParseHTMLFromFile(const char* path, const char* options, HtmlImportContext* context);
std::uint16_t ParseXMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                 HtmlImportContext* context);
