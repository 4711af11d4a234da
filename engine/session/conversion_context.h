// ConversionContext: the option-driven state of one HTML, XHTML, XML, MIME
// or ePub rendering.
//
// LSXLsiSession::PreprocessXMLProperties fills it from the caller's option
// string; the writer consults it for each record and its output leaves the
// engine through the output pipeline (writer/output_pipeline.h), whose
// targets and flags live here too.
//
// The context is pool memory, zero when new, and holds only plain data, so
// that it can be zeroed in parts. It has two parts:
//   - Render: what one rendering builds (work texts, output targets, part
//     files); ResetXMLProperties returns its work texts to the pool and
//     zeroes it before the next rendering.
//   - Options: what the parser sets. Switches the parser does not set on
//     every call keep their values in the session's cached context, which is
//     kept between renderings with "CacheContext=Yes".
// The texts in Options.Texts are pool copies owned by the context and
// released by CleanupXMLProperties.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/nls.h"
#include "session/writer_state.h"

#include <cstdio>
#include <string>

class LSXLsiSession;
class NurvoRTChunk;
class NurvoCollection;
class zipstorage;
struct CssRuleStore;
struct ImageExports;
struct MimePictureList;
class NoteFileIndexes;

// -- flag words read by the output pipeline ---------------------------------------------

// ConversionOptions::MainFlags
constexpr DWORD kMainBreakAsAttribute = 0x0008;  // break markup in attribute form
constexpr DWORD kMainKeepBlankRuns = 0x0040;     // keep runs of blanks
constexpr DWORD kMainCrLfLineEnds = 0x0400;      // AddNewlines=CRLF
constexpr DWORD kMainLfLineEnds = 0x0800;        // AddNewlines=Yes or NL
constexpr DWORD kMainTranslate = 0x1000;         // Translation=Yes
constexpr DWORD kMainToEvent = 0x2000;           // OutputToEvent=
// ConversionOptions::EventFlags
constexpr DWORD kEventAllToEvent = 0x0001;       // OutputAllToEvent=Yes: the final flush too
constexpr DWORD kEventAutoQuoteParams = 0x0002;  // AutoQuoteHTMLParams=Yes
constexpr DWORD kEventXmlEntities = 0x0800;      // UseXMLEntities=Yes
// ConversionOptions::RenderFlags
constexpr DWORD kRenderBegin = 0x0010;           // RenderBegin=Yes: no temporary part files
// ConversionOptions::EncodingFlags; the first set of 0x10, 0x01, 0x20, 0x08 wins
constexpr DWORD kEncodeQuotedPrintable = 0x0001;
constexpr DWORD kEncodeJson = 0x0008;
constexpr DWORD kEncodeBase64 = 0x0010;
constexpr DWORD kEncodeCsv = 0x0020;
constexpr DWORD kEncodeCsvCap = 0x0040;          // with kEncodeCsv: cells cut at 32666 bytes
constexpr DWORD kEncodeAny = kEncodeQuotedPrintable | kEncodeJson | kEncodeBase64 | kEncodeCsv;
// The CSV or JSON cell state (ConversionOptions::FieldOpen) besides 0, open.
constexpr DWORD kFieldNotOpened = 1;
constexpr DWORD kFieldClosed = 2;
// ConversionRenderState::ReplicaKnown: the replica ID is still to be read.
constexpr DWORD kReplicaToRead = 2;

// Output languages.
constexpr WORD kLanguagePlain = 0;  // plain text or passthrough
constexpr WORD kLanguageHtml = 2;   // HTML 4.01
constexpr WORD kLanguageXhtml = 4;  // XHTML 1.0
// The output language of a language name ("HTML", "XHTML", "Plain Text",
// ...); HTML for any other name.
WORD OutputLanguageOf(const char* name);

// Image handling modes.
constexpr WORD kImageIgnore = 0;
constexpr WORD kImageDefault = 1;
constexpr WORD kImageDisk = 2;
constexpr WORD kImageResource = 4;
// Attachment handling modes.
constexpr WORD kAttachmentIgnore = 0;
constexpr WORD kAttachmentUnnamed = 1;
constexpr WORD kAttachmentDisk = 2;
constexpr WORD kAttachmentName = 4;
constexpr WORD kAttachmentReference = 8;

// CSS3 feature bits.
constexpr WORD kCss3Rgba = 1;
constexpr WORD kCss3Text = 2;
constexpr WORD kCss3Box = 4;
constexpr WORD kCss3Radius = 8;
constexpr WORD kCss3All = 31;

// Point sizes relative or absolute (RelativePtSize=).
constexpr WORD kPointSizeAbsolute = 0;
constexpr WORD kPointSizeEm = 1;
constexpr WORD kPointSizePercent = 2;

// The texts a context owns (pool copies), by index into Options.Texts.
enum ContextText : int {
  kTextTabNoSelBackground,
  kTextTabNoSelText,
  kTextTabSelBackground,
  kTextTabSelText,
  kTextExportStylesheet,
  kTextSeeAttachedMsg,
  kTextCollectionPrefix,
  kTextImageDirectory,
  kTextDefaultSubdirectory,
  kTextImageURLDirectory,
  kTextDBResource,
  kTextInPlaceImageURLDirectory,
  kTextAttachmentDirectory,
  kTextAttachmentURLDirectory,
  kTextInPlaceAttachmentURLDirectory,
  kTextLinkURLDirectory,
  kTextAttachmentGraphic,
  kTextCSSBulletGraphic,
  kTextCSSCircleBulletGraphic,
  kTextCSSSquareBulletGraphic,
  kTextCSSCheckBulletGraphic,
  kTextOpenDatabaseString,
  kTextOpenViewString,
  kTextOpenDocumentString,
  kTextOpenImageResourceString,
  kTextOpenElementString,
  kTextBlankAltString,
  kTextFileNamesFld,
  kTextSectionOpenTag,       // written in place of a plain section's opening
  kTextSectionCloseTag,      // and closing markup
  kTextSectionIncludeTitle,  // "YES": plain sections show their titles
  kContextTextCount
};

// Font-family slots 1 to 5 (index 0 to 4): sans-serif, serif, monospace,
// multilingual, user interface.
constexpr int kFontSlots = 5;
constexpr int kFontFaceSize = 32;     // face name, 31 characters
constexpr int kFontFamilySize = 64;   // CSS family list
constexpr int kIconFontSize = 64;     // 63 characters
constexpr int kBasePathSize = 256;    // 255 characters
constexpr int kExtensionSize = 64;    // 63 characters
constexpr int kFontSizeSteps = 6;     // Font1= .. Font6=
constexpr int kPartNameSize = 32;     // "$MIME_PART_" and two 8-digit numbers
constexpr int kPartPathSize = 512;    // the private folder and the short name
constexpr int kZipEntryNameSize = 256;

// What the host answered to an event the writer raised: the answer code
// (QueryLinkData: 2 or 4 a complete URL in Text[0], 0 a database path,
// view and document in Text[0..2]) and up to three texts, null when the
// host left none. The texts belong to the event's owner and stay valid
// until its next event.
constexpr int kHostAnswerTexts = 3;
struct HostEventAnswer {
  WORD Code;
  const char* Text[kHostAnswerTexts];
};

// The host's events as the rendering entry stores them: the writer raises
// them through these routines and never calls the chunk, which sits above
// it. A null routine: the host registered none (the answer stays empty).
struct HostEventRoutines {
  void* Owner;  // the chunk whose host callbacks the routines raise
  // QueryLinkData with link kind, the replica, view and note texts and
  // three more texts (comment, server hint, anchor; any may be null).
  void (*QueryLinkData)(void* owner, WORD linkKind, const char* replica, const char* view,
                        const char* note, const char* text1, const char* text2, const char* text3,
                        HostEventAnswer* answer);
  // QueryExportNames with the names text, a path and a URL; the host's
  // return strings 1 and 2 come back in Text[0] and Text[1].
  void (*QueryExportNames)(void* owner, const char* names, const char* path, const char* url,
                           HostEventAnswer* answer);
};

// Bytes of one line of base64 output (76 characters).
constexpr DWORD kBase64CarrySize = 57;

// What one rendering builds. Zeroed by ResetXMLProperties.
struct ConversionRenderState {
  // The four work texts of a rendering, pool blocks returned by
  // ResetXMLProperties: the output buffer and its side buffer, and two
  // scratch texts of the writer.
  char* OutputBuffer;   // NUL-terminated text; OutputCapacity bytes
  char* SideBuffer;
  char* ScratchText1;
  char* ScratchText2;
  DWORD OutputCapacity;  // bytes of OutputBuffer, terminator included (65406)
  // Bytes of text in OutputBuffer; 0: not known, count it.
  WORD TextLength;
  // Where the writers append next: the end of the text. The pipeline keeps
  // it at the end of what it leaves in the buffer.
  char* WritePosition;
  char* SideWritePosition;

  // -- targets of the output ------------------------------------------------------------
  FILE* OutputStream;   // the caller's stream, or null
  FILE* PartFile;       // the open temporary MIME part file (closed by the MIME writer)
  WORD PartNumber;      // first number of a part file's name
  WORD PartFileCounter;  // second number; counts the part files made
  char PartFileName[kPartNameSize];  // short name of the last part file
  char PartFilePath[kPartPathSize];  // its full path
  zipstorage* ZipPackage;
  char ZipEntryName[kZipEntryNameSize];
  DWORD ZipFirstWrite;  // 1 until the first write opened the entry
  // An ePub page gathers here whole (the rendering entry owns it) and goes
  // into its entry in its accepted forms once complete; null otherwise.
  std::string* EpubPage;
  // 1 once pass-through HTML (an HTML block or a bracketed run) was copied
  // into the output as it stands; an ePub page holding it is repaired whole.
  DWORD PassThroughCopied;
  // Whose RaiseActOnText receives event deliveries: the collection when
  // set, else the chunk.
  NurvoRTChunk* Chunk;
  NurvoCollection* Collection;
  // 1 once the CSV cell being written was cut at its cap; the rest of the
  // cell is dropped until the exporter opens the next cell (FieldOpen), and
  // the export reports it as 20034.
  DWORD CsvCellCut;
  // Bytes of the CSV cell that earlier pieces of its text delivered: the
  // cap counts the whole cell, not each piece.
  DWORD CsvCellBytes;
  // Base64 output runs on over every flush of a rendering: a partial flush
  // encodes whole lines only, and the bytes short of one wait here for the
  // next flush; only the final flush pads.
  BYTE Base64Carry[kBase64CarrySize];
  DWORD Base64CarryLength;

  // -- what the MIME and ePub entry points hand in and take back -------------------
  void* ImageTable;         // the caller's image table (_Image_Offset_Info), or null
  WORD ImageIndex;          // this document's entry in it; 0: none
  DWORD LinkIconFlags[4];   // set when the text refers to a link icon
  DWORD LinkIconExtra;      // copied in and back out unchanged
  ORIGINATORID Originator;  // of the source note, when OriginatorGiven
  DWORD OriginatorGiven;
  DWORD MimeRenderingMark;  // 1 for GenerateHTMLToMime
  // The MIME writer's built-in pictures and picture parts, which the HTML
  // names by their addresses; null outside a MIME writer's HTML part.
  MimePictureList* MimePictures;

  // -- what the rendering entry and the rendering operation store ----------------------
  HostEventRoutines Events;
  // The replica ID of the rendered item's database, for links into that
  // database: ReplicaKnown 1 once stored, kReplicaToRead while it is still
  // to be read from the database of ReplicaNote (by the first link that
  // asks), 0 when there is none.
  DBID ReplicaId;
  DWORD ReplicaKnown;
  NOTEHANDLE ReplicaNote;

  // -- what the link and attachment writers keep for one rendering ---------------------
  // Bit n: the link icon of kind n was saved; 0x100: the icons folder exists.
  DWORD LinkIconFiles;
  DWORD AttachmentFolderReady;  // the attachment folder exists
  DWORD ImageFolderReady;       // the image folder exists
  // The image resources exported to files so far (owned; null: none yet).
  ImageExports* ImageResourceExports;
  // The files of the notes the rendering's hotspots name, each note read at
  // its first hotspot (owned; null: none yet).
  NoteFileIndexes* FileIndexes;
  // Attachment hotspots of a MIME body linked to their parts so far; the
  // icons are numbered with it ("cid:ATTIMG_1" first).
  WORD MimeAttachmentCounter;
};

// What PreprocessXMLProperties sets.
struct ConversionOptions {
  WORD OutputLanguage;  // kLanguage*
  LONG MimeFlag;        // non-zero: the HTML is for a MIME message
  LONG ToFile;          // the to-file flag: partial flushes go to part files
  WORD ImageHandling;   // kImage*
  WORD AttachmentHandling;  // kAttachment*
  WORD LineLength;      // wrap width in bytes; 0: no wrapping
  LONG NewlineOnParagraph;
  WORD Charset;         // platform character-set id of the output (default 32)
  // Bytes after which the writers run a partial flush, and the size of the
  // pieces delivered to the ActOnText event; 0: none.
  DWORD EventChunkSize;
  WORD TabWidth;        // PreserveTabs=: 0 to 80 blanks per TAB
  LONG ForceFontSize, ForceFontFace, ForceFontColor, ForceDirection;
  WORD FontSizeSteps[kFontSizeSteps];  // points of Font1= .. Font6=
  WORD Css3Mask;        // kCss3* bits
  LONG DataImageLimit;  // 0 none, -1 no limit, else bytes (at least 256)
  LONG CsvOrJson, LocalSymbols, IncludeToc, Capsule;
  LONG AttachmentTextInLink, AttachmentImageOmitted;
  char IconFont[kIconFontSize];
  LONG IconPtSize;      // 8..72
  char FontFaces[kFontSlots][kFontFaceSize];
  char FontFamilies[kFontSlots][kFontFamilySize];
  char BasePath[kBasePathSize];
  char Extension[kExtensionSize];  // ".html"; "none": no extension
  char PageColor[8];       // an ePub page's bgcolor= ("#rrggbb"), "" none
  const char* BraceOpen;   // "{" with UseCurlyBracesInline=YES, else ""
  const char* BraceClose;
  DBHANDLE ImageDb;        // image database of resource mode
  WORD PointSizes;         // kPointSize*

  // -- flag words --------------------------------------------------------------------
  DWORD MainFlags;      // kMain*
  DWORD EventFlags;     // kEvent*
  DWORD RenderFlags;    // kRender*
  DWORD EncodingFlags;  // kEncode*
  // A CSV or JSON cell: kFieldNotOpened until its opening quote, 0 while
  // open, kFieldClosed after its closing quote.
  DWORD FieldOpen;

  // -- switches ----------------------------------------------------------------------
  bool Fragment, ForceParagraphs, PreserveSpaces, WAICompliant, CSSBorders;
  bool MoveStylesInline, RespectHiddenFormulas, AllowEmptyDivs, FillEmptyTableCells;
  bool PlenthornSections, PlenthornTabs, StandardFontTags, HybridFontTags;
  bool RelativeIndents, RelativeDocLinks, LogImprovements, HttpProcess;
  bool MimeRendering, MakeURLHotspots, AttachedFileNewline;
  bool HideFullPercent, TabbedTablesInCSS;
  bool NoExtendedSpecialCharacters;  // ExtendedSpecialCharacters=No
  bool AutoTagTable, AutoTagRow, AutoTagCell;
  bool AutoClassTable, AutoClassRow, AutoClassColumn, AutoClassSection;
  bool UsePTags, CheckParaIDs, SectionsInCSS, ImageRelativeToPage, EncapsulateTable;
  bool PreviewMode, WebMode, SuppressSectionLines, UseFileReference, UseImageResourceRef;
  bool DocLinkEvent, URLLinkEvent, ImageNamesEvent, AttachmentNamesEvent;
  bool SuppressFontFace, SuppressFontAttr, SuppressFontColor, SuppressFontSize;
  bool SuppressImages, SuppressAttachments, SuppressLinks, SuppressDivInfo;
  bool SparseTable, SparseWidth;
  bool XPage, SupportRico, SupportOutlook, OpenFormData, RestoreCSSRefs, AttachmentLinks;
  bool ImageNoOverwrite, ImageUseName, ImageResourceToDisk;
  bool ImageMD5Name, AttachmentMD5Name;
  bool ImageUNIDFolder, AttachmentUNIDFolder, ImageUNIDPrefix, AttachmentUNIDPrefix;
  bool NoImageDatabase, URLEncodeFilenames;
  bool EPubRendering;    // set by the ePub entry point before parsing
  bool AlwaysTitleAlt;   // set by every parse: title and alt always written

  // Pool copies owned by the context (null: none), by ContextText.
  char* Texts[kContextTextCount];
  // The CSS rules collected with RestoreCSSRefs=; owned.
  CssRuleStore* CssRules;
};

struct ConversionContext {
  LSXLsiSession* Session;
  ConversionRenderState Render;
  ConversionOptions Options;
  // The writers' shared state; released with the rendering.
  WriterState Writer;
};

// Closes the context's temporary MIME part file (when open) and, with
// remove set, deletes it. The MIME entry points call it after attaching the
// file, with remove on every path; ResetXMLProperties removes one that is
// still open.
void CloseMimePartFile(ConversionContext* context, int remove);
