// The record catalogue: every rich-text record signature the engine knows
// by value, the predicates that group them, and the byte offsets of the
// record fields the engine reads. A signature is the whole word for word
// headers (0xFFxx) and the low byte for byte and long headers. Offsets are
// of the host form (natural alignment), header included.
//
// This is the one place a signature or a field offset is written as a
// number; the rest of the engine names them from here.
#pragma once

#include "nnotes/global.h"

namespace cdsig {

// Paragraphs and their styles.
constexpr WORD kParagraph = 0x0081;
constexpr WORD kPabReference = 0x0083;
constexpr WORD kPabDefinition = 0xFF82;
constexpr WORD kPabHide = 0xFFBB;           // a paragraph's hide-when formula
constexpr WORD kFormulaReference = 0x00BC;  // two paragraph-style ids after the header
constexpr WORD kStyleName = 0x00A6;
constexpr WORD kBorderInfo = 0xFFFC;
constexpr WORD kHideRegion = 0xFF68;        // flag word at 6: 1 hides from here, 2 shows again

// Text.
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;          // laid out as kText
constexpr WORD kBidiMarker = 0xFFE5;
constexpr WORD kTextEffect = 0xFFC3;
constexpr WORD kColor = 0x00D2;
constexpr WORD kBackgroundColor = 0x0072;  // laid out as kColor; a background colour
constexpr WORD kFontTable = 0xFF8B;
constexpr WORD kHeader = 0xFF8E;            // the header of a file-resource item

// Constructs spanning several records: BEGIN and END name the signature of
// the construct they enclose (word at cdoff::kBeginWrapped).
constexpr WORD kBegin = 0x00DD;
constexpr WORD kEnd = 0x00DE;

// Tables.
constexpr WORD kPreTableBegin = 0xFFFB;
constexpr WORD kTableBegin = 0x00A3;
constexpr WORD kTableCell = 0x00A4;
constexpr WORD kTableEnd = 0x00A5;
constexpr WORD kNestedTableBegin = 0x00CF;
constexpr WORD kNestedTableCell = 0x00D0;
constexpr WORD kNestedTableEnd = 0x00D1;
// Stored tables carry this 4-byte record between their begin and first
// cell; it belongs to the table begin.
constexpr WORD kTableBeginExtension = 0x00E2;
constexpr WORD kTableLabel = 0xFFE3;
constexpr WORD kTableAttributes = 0xFF7A;   // laid out as kIdName, before a table
constexpr WORD kCellDataFlags = 0x0057;     // stored as it stands (no conversion)
constexpr WORD kCellColors = 0x00D3;        // one or two colour values
constexpr WORD kBackgroundRepeat = 0xFFEE;
constexpr WORD kTabOptions = 0xFF5C;

// Hotspots, links and fields.
constexpr WORD kHotspotBegin = 0xFFA9;
constexpr WORD kHotspotEnd = 0x00AA;
constexpr WORD kV4HotspotBegin = 0xFFAD;
constexpr WORD kV4HotspotEnd = 0x00AE;
constexpr WORD kOldHotspotBegin = 0xFF74;
constexpr WORD kV5HotspotBegin = 0xFF7E;
constexpr WORD kV5HotspotEnd = 0x007F;
constexpr WORD kButton = 0xFFAB;
constexpr WORD kBar = 0xFFAC;               // a section's title bar
constexpr WORD kEmbeddedControl = 0xFFF7;
constexpr WORD kLink2 = 0xFF91;
constexpr WORD kLinkExport2 = 0xFF92;
constexpr WORD kTarget = 0xFFF2;
constexpr WORD kHref = 0xFFF6;              // laid out as a resource link
constexpr WORD kEvent = 0xFFF9;             // a script event of a hotspot or form
constexpr WORD kBlobPart = 0xFFDC;          // a piece of an event's script code
constexpr WORD kResourceLink = 0xFF5A;      // the other resource links:
constexpr WORD kResourceLink2 = 0xFF71;
constexpr WORD kResourceLink3 = 0xFF78;
constexpr WORD kResourceLinkEnd = 0xFF5B;
constexpr WORD kField = 0xFF8A;
constexpr WORD kKeyword = 0xFF8F;           // a keyword field's choices
constexpr WORD kFieldHint = 0xFFE9;         // the hint text of the field before it
constexpr WORD kControlStyle = 0xFFEA;      // size and colours of an embedded control
constexpr WORD kExtField = 0xFFB0;
constexpr WORD kExt2Field = 0xFFFE;
constexpr WORD kIdName = 0xFF7A;
constexpr WORD kHtmlAttributes = 0xFF7B;    // laid out as kIdName
constexpr WORD kHtmlBegin = 0xFFCC;
constexpr WORD kHtmlEnd = 0xFFCD;

// Graphics and objects.
constexpr WORD kGraphic = 0x0099;
constexpr WORD kImageData = 0x0052;
constexpr WORD kImageSegment = 0x007C;
constexpr WORD kImageHeader = 0x007D;
constexpr WORD kBitmapHeader = 0x0095;
constexpr WORD kBitmapSegment = 0x0096;
constexpr WORD kColorTable = 0x0097;        // a legacy bitmap's colours
constexpr WORD kPatternTable = 0x0098;      // a legacy bitmap's 8-pixel patterns
constexpr WORD kBitmapTransparency = 0x00C5;  // follows some bitmaps; no conversion reads it
constexpr WORD kStorageLink = 0xFFC4;       // graphic data kept elsewhere (an attachment, an address)
constexpr WORD kCaption = 0xFF76;
constexpr WORD kAltText = 0xFFCA;
constexpr WORD kHorizontalRule = 0xFFC9;
constexpr WORD kNamedAnchor = 0xFFCB;
constexpr WORD kMapElement = 0xFFF4;
constexpr WORD kAreaElement = 0xFFF5;
constexpr WORD kOleBegin = 0xFFA7;
constexpr WORD kAreaAltText = 0xFFF8;       // a map region's alternate text, laid out as kAltText
constexpr WORD kVerticalAlign = 0x00DF;     // a picture's vertical alignment
constexpr WORD kFloat = 0x00E0;             // a picture's float

// Layers and layout regions.
constexpr WORD kLayerBegin = 0x006A;
constexpr WORD kLayerEnd = 0x006B;
constexpr WORD kLayer = 0x006C;
constexpr WORD kLayoutBegin = 0x00B7;
// A layer's box records, between its CDLAYER record and its first
// paragraph: box size (106), positioning (107), background colour (114).
constexpr WORD kBoxSize = kLayerBegin;
constexpr WORD kPositioning = kLayerEnd;
constexpr WORD kBoxBackground = kBackgroundColor;
// A layout region's records after CDLAYOUT: its elements (absolutely
// placed; each starts with the same box, font, colour and flags) and the
// region's end.
constexpr WORD kLayoutText = 0x00B8;
constexpr WORD kLayoutEnd = 0x00B9;
constexpr WORD kLayoutField = 0x00BA;
constexpr WORD kLayoutGraphic = 0x00C0;
constexpr WORD kLayoutButton = 0x00C2;
inline bool IsLayoutElement(WORD s) {
  return s == kLayoutText || s == kLayoutField || s == kLayoutGraphic || s == kLayoutButton;
}
// Element data flags after a section bar (element type 128: the bar style).
constexpr WORD kElementDataFlags = 0x0062;

// Word headers (signature, length word) have 0xFF as their high byte.
inline bool HasWordHeader(WORD s) { return (s & 0xFF00) == 0xFF00; }
inline bool IsTextRecord(WORD s) { return s == kText || s == kBidiText; }
inline bool IsTableBegin(WORD s) { return s == kTableBegin || s == kNestedTableBegin; }
inline bool IsTableCell(WORD s) { return s == kTableCell || s == kNestedTableCell; }
inline bool IsTableEnd(WORD s) { return s == kTableEnd || s == kNestedTableEnd; }
inline bool IsBeginOrEnd(WORD s) { return s == kBegin || s == kEnd; }
inline bool IsHotspotBeginSig(WORD s) {
  return s == kOldHotspotBegin || s == kV5HotspotBegin || s == kHotspotBegin || s == kV4HotspotBegin;
}
// Every hotspot end, whichever begin it closes.
inline bool IsHotspotEndSig(WORD s) { return s == kV5HotspotEnd || s == kHotspotEnd || s == kV4HotspotEnd; }
inline bool IsHotspotSig(WORD s) { return IsHotspotBeginSig(s) || IsHotspotEndSig(s); }
// Records laid out as a resource link (flags, type, target length, hint
// lengths, then the hints and the target).
inline bool IsResourceLink(WORD s) {
  return s == kHref || s == kResourceLink || s == kResourceLink2 || s == kResourceLink3;
}

// Records that belong to a graphic's body, after the graphic record: image
// and bitmap data, captions, alternative text, image maps and their names.
inline bool IsGraphicBody(WORD s) {
  return s == kImageData || s == kImageSegment || s == kImageHeader ||
         (s >= kBitmapHeader && s <= 0x00A0) || s == kCaption || s == kIdName || s == 0xFFC4 ||
         s == kAltText || s == kMapElement || s == kAreaElement || s == 0xFFF9;
}

} // namespace cdsig

// Field offsets by record.
namespace cdoff {

constexpr DWORD kBeginWrapped = 4;      // BEGIN, END: WORD signature enclosed
constexpr DWORD kPabReferenceId = 2;    // WORD paragraph-style id
constexpr DWORD kPabDefinitionId = 4;      // CDPABDEFINITION: WORD paragraph-style id
constexpr DWORD kPabDefinitionFlags = 62;  // CDPABDEFINITION: WORD flags
constexpr DWORD kTextFont = 4;          // CDTEXT: FONTID
constexpr DWORD kTextStart = 8;         // CDTEXT: the characters; 8 bytes is an empty text
constexpr DWORD kHotspotType = 4;       // hotspot begins: WORD type
constexpr DWORD kHotspotFlags = 8;      // DWORD flags
constexpr DWORD kHotspotDataLength = 12;  // WORD bytes of data
constexpr DWORD kHotspotData = 16;      // the data (text, formula, names)
constexpr DWORD kTargetLength = 4;      // CDTARGET 0xFFF2: WORD bytes of the frame name
constexpr DWORD kTargetText = 12;       // the frame name, not terminated
constexpr DWORD kEventType = 8;         // event 0xFFF9: WORD event (1 click .. 21 select)
constexpr DWORD kEventActionType = 10;  // WORD: 3 LotusScript, 4 JavaScript
constexpr DWORD kEventActionLength = 12;  // DWORD bytes of code, in the data parts after it
constexpr DWORD kBlobLength = 6;        // data part 0xFFDC: WORD bytes of data
constexpr DWORD kBlobData = 18;         // the data
constexpr DWORD kLink2Number = 4;       // CDLINK2 0xFF91: WORD index into $Links
constexpr DWORD kLink2Texts = 6;        // comment, server hint, anchor, each NUL-terminated
constexpr DWORD kLinkExport2Target = 4; // CDLINKEXPORT2 0xFF92: NOTELINK (40 bytes)
constexpr DWORD kLinkExport2Texts = 44; // the three texts as for CDLINK2
constexpr DWORD kTableInnerMargin = 8;  // table begins: WORD horizontal inner margin
constexpr DWORD kCellRow = 2;           // table cells: BYTE row, 0-based
constexpr DWORD kCellColumn = 3;        // BYTE column, 0-based
constexpr DWORD kCellBorderByte = 10;
constexpr DWORD kCellBorderWord = 12;   // the extended border word
constexpr DWORD kHideRegionFlags = 6;   // 0xFF68: WORD flags
constexpr DWORD kIdNameLengths = 4;     // CDIDNAME, 0xFF7B: six WORD lengths (identifier,
                                        // class, style, title, other, name)
constexpr DWORD kIdNameTexts = 26;      // the texts, back to back
constexpr DWORD kResourceType = 8;      // resource links: WORD type
constexpr DWORD kAltTextStart = 12;     // CDALTTEXT: the fixed part before the text

// Pre-table record 0xFFFB.
constexpr DWORD kPreTableFlags = 4;         // DWORD: 0x01, 0x40 width options; 0x80 tabs shown
constexpr DWORD kPreTableRows = 8;          // BYTE
constexpr DWORD kPreTableColumns = 9;       // BYTE
constexpr DWORD kPreTableSizing1 = 12;      // DWORD: bit n, column n (0-31) has a fixed width
constexpr DWORD kPreTableSizing2 = 16;      // DWORD: columns 32-63
constexpr DWORD kPreTableDisplayKind = 20;  // BYTE: 1-3, 6 animated; 4 tabbed; 5 programmable; 8 captions
constexpr DWORD kPreTableMinRowHeight = 22; // WORD, twips
constexpr DWORD kPreTableStyleColor1 = 28;  // DWORD, red in the low byte
constexpr DWORD kPreTableStyleColor2 = 32;
constexpr DWORD kPreTableInnerBorder = 36;  // colour value: WORD flags (0x0001 set), red, green, blue
// Table begin 163, 207.
constexpr DWORD kTableV4Horizontal = 8;     // WORD, twips
constexpr DWORD kTableV4Vertical = 10;
constexpr DWORD kTableFlags = 12;           // WORD
// Table cell 164, 208 (row, column and borders above).
constexpr DWORD kCellLeft = 4;              // WORD, twips from the table's left edge
constexpr DWORD kCellRight = 6;
constexpr DWORD kCellFraction = 8;          // WORD, 28800 = 100 per cent
constexpr DWORD kCellFlags = 11;            // BYTE
constexpr DWORD kCellRowSpan = 14;          // BYTE, 0 counts as 1
constexpr DWORD kCellColumnSpan = 15;
constexpr DWORD kCellBackground = 16;       // WORD palette index, 0 none
// Label 0xFFE3.
constexpr DWORD kLabelText = 4;             // 128 bytes, NUL-terminated
constexpr DWORD kLabelFlags = 138;          // WORD: 0x0002 a tab label
// Cell colours 211: colour values at 2 and 8.
constexpr DWORD kCellColor1 = 2;
constexpr DWORD kCellColor2 = 8;
// Resource links (kResourceType above).
constexpr DWORD kResourceFlags = 4;         // DWORD: 0x1 the name is a stored formula
constexpr DWORD kResourceClass = 10;        // WORD: 19 image
constexpr DWORD kResourceNameLength = 12;
constexpr DWORD kResourceServerHint = 14;   // WORD lengths of the hints
constexpr DWORD kResourceFileHint = 16;
constexpr DWORD kResourceFixed = 28;        // the hints follow, for type 3 a TIMEDATE, then the name
// Image header 125 (long header).
constexpr DWORD kImageHeaderType = 8;       // WORD: 1 GIF, 2 JPEG, 3 PNG
constexpr DWORD kImageHeaderWidth = 10;     // WORD, pixels
constexpr DWORD kImageHeaderHeight = 12;    // WORD, pixels
constexpr DWORD kImageHeaderDataSize = 16;  // DWORD, bytes of the image
constexpr DWORD kImageHeaderSegments = 20;  // DWORD
constexpr DWORD kImageHeaderSize = 32;      // host size of the fixed part
// Image size record 82 (byte header), written for PNG images.
constexpr DWORD kImageSizeDataSize = 4;     // DWORD, bytes of the image
constexpr DWORD kImageSizeSegments = 8;     // DWORD
constexpr DWORD kImageSizeSize = 20;
// Image segment 124 (long header).
constexpr DWORD kSegmentDataSize = 8;       // WORD, bytes of image data in this segment
constexpr DWORD kSegmentSegSize = 10;       // WORD, the data size rounded up to even
constexpr DWORD kSegmentData = 12;          // the data
// Background repeat 0xFFEE.
constexpr DWORD kRepeatMode = 4;            // BYTE
// Tab options 0xFF5C.
constexpr DWORD kTabFontPartSize = 40;      // WORD, 14 when the font part is present
constexpr DWORD kTabFont = 48;              // FONTID
constexpr DWORD kTabColor = 56;             // colour value, in records of 62 bytes or more
// Border info 0xFFFC.
constexpr DWORD kBorderStyle = 8;           // WORD, 0 none
constexpr DWORD kBorderOuter = 36;          // WORDs top, left, bottom, right (pixels)
constexpr DWORD kBorderWidths = 10;         // WORDs top, left, bottom, right (pixels)
constexpr DWORD kBorderShadow = 24;         // WORD: 1 a drop shadow
// Graphic 153 (long header).
constexpr DWORD kGraphicDestWidth = 8;      // WORD, twips, or pixels with kGraphicPixels
constexpr DWORD kGraphicDestHeight = 10;
constexpr DWORD kGraphicVersion = 26;       // BYTE: non-zero, the destination size is given
constexpr DWORD kGraphicFlags = 27;         // BYTE
constexpr BYTE kGraphicPixels = 0x01;       // the destination size is in pixels
// Bitmap header 149 (long header).
constexpr DWORD kBitmapDestWidth = 8;       // WORD, twips
constexpr DWORD kBitmapDestHeight = 10;
constexpr DWORD kBitmapWidth = 24;          // WORD, pixels
constexpr DWORD kBitmapHeight = 26;
// Alternate text 0xFFCA, 0xFFF8, and target 0xFFF2: WORD length at 4, the
// text from kAltTextStart.
constexpr DWORD kAltTextLength = 4;
// Caption 0xFF76: WORD length at 4, the text after the fixed part.
constexpr DWORD kCaptionLength = 4;
constexpr DWORD kCaptionText = 32;
// Storage link 0xFFC4: WORD kind (1 an attachment, 4 an address), WORD
// load type, WORD 0, WORD length of the text, the text after the fixed part.
constexpr DWORD kStorageKind = 4;
constexpr DWORD kStorageLength = 10;
constexpr DWORD kStorageText = 24;
// Vertical alignment 223 and float 224: WORD at 2.
constexpr DWORD kAlignValue = 2;
// Image map 0xFFF4: WORD name length, the name after the fixed part.
constexpr DWORD kMapNameLength = 4;
constexpr DWORD kMapName = 36;
// Map region 0xFFF5: WORD shape (1 rectangle, 2 circle, 3 polygon, 4
// default); after the fixed part the bounding box (four DWORDs left, top,
// right, bottom) or, for polygons, a WORD point count and the points (two
// DWORDs x, y each).
constexpr DWORD kAreaShape = 8;
constexpr DWORD kAreaData = 32;

// Colour 210 and background colour 114: a colour value (WORD flags,
// red, green, blue, a spare byte).
constexpr DWORD kColorValue = 2;
// Keyword 0xFF8F: n = the entry count; the states, lengths and texts follow
// the fixed part, their places computed from n.
constexpr DWORD kKeywordFont = 4;           // FONTID of the entries
constexpr DWORD kKeywordCount = 8;          // WORD entries n
constexpr DWORD kKeywordFlags = 10;         // WORD: 0x0001 radio buttons
constexpr DWORD kKeywordStates = 12;        // n BYTEs, '1' chosen
constexpr DWORD kKeywordLengths = 14;       // + n: n WORD text lengths; texts at 14 + 3n
// Field 0xFF8A: the default, translation and validation formulas, then the
// name, follow the fixed part.
constexpr DWORD kFieldDataType = 6;         // WORD: 1 rich text, 1280 text, 1281 text list
constexpr DWORD kFieldDefaultLength = 24;   // WORD bytes of the default-value formula
constexpr DWORD kFieldTranslationLength = 26;
constexpr DWORD kFieldValidationLength = 30;
constexpr DWORD kFieldNameLength = 32;
constexpr DWORD kFieldTexts = 40;
// Field hint 0xFFE9.
constexpr DWORD kFieldHintLength = 4;       // WORD bytes of the hint text
constexpr DWORD kFieldHintText = 16;
// Button 0xFFAB.
constexpr DWORD kButtonFont = 12;           // FONTID
constexpr DWORD kButtonLabel = 16;          // the label (LMBCS) to the record's end
// Embedded control 0xFFF7.
constexpr DWORD kControlFlags = 4;          // DWORD: 0x1 multi-line, or all choices shown
constexpr DWORD kControlType = 16;          // WORD: 0 edit box, 1 and 2 choices, 3 single-line edit
// Control style 0xFFEA (a FONTID at 16 pushes the colours to 38 and 44).
constexpr DWORD kControlStyleType = 4;      // WORD: the hotspot type of the control
constexpr DWORD kControlStyleFlags = 8;     // DWORD: 0x1 width in percent, 0x8 vertical
                                            // scroll bar, 0x4000 height given
constexpr DWORD kControlStyleWidth = 12;    // WORD, twips or percent
constexpr DWORD kControlStyleHeight = 14;   // WORD, twips
constexpr DWORD kControlStyleBackground = 38;  // WORD flags, red, green, blue
constexpr DWORD kControlStyleText = 44;

} // namespace cdoff
