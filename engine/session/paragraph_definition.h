// The paragraph definition in host form with its extension (CDPABDEFEXT),
// the given-flags of a parsed paragraph-style text, the list-type bits, and
// the two services on definitions the engine shares: comparing two
// definitions and applying parsed paragraph attributes to one.
//
// A stored definition (signature 0xFF82, word header) comes in three sizes:
// the fixed part alone (72 bytes in host form), with the six margin words
// (84) and with the two double words of the extension (92). Every holder of
// a definition in the engine is the 92-byte structure below: a shorter
// record is copied with its own length and the rest of the holder cleared;
// Header.Length always says how much of the holder the record uses.
//
// The fields up to Flags2 are those of CDPABDEFINITION (nnotes/cdrecords.h),
// at the same offsets, and the extension follows the host form's 72 bytes
// (its two bytes of alignment padding included), where the record list's
// conversion puts it.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

#include <cstddef>

// Signature of the paragraph definition record (word header).
constexpr WORD kPabDefinitionSignature = SIG_CD_PABDEFINITION;
// Host lengths of the three forms of the record.
constexpr WORD kPabDefinitionBaseLength = 72;
constexpr WORD kPabDefinitionMarginLength = 84;
constexpr WORD kPabDefinitionFullLength = 92;
// Tab positions a definition holds.
constexpr WORD kPabMaxTabs = 20;
// Twips in an inch; the paragraph width a left-margin percent refers to
// (twips of a full line).
constexpr int kTwipsPerInch = 1440;
constexpr int kPercentLineTwips = 12024;

struct CDPABDEFEXT {
  WORD Signature;               // 0xFF82
  WORD Length;                  // bytes of the record in host form: 72, 84 or 92
  WORD PABID;                   // paragraph id, 1-based
  WORD JustifyMode;             // 0 left, 1 right, 2 full, 3 center, 4 none
  WORD LineSpacing;             // 0 single, 1 one and a half, 2 double
  WORD ParagraphSpacingBefore;  // as LineSpacing
  WORD ParagraphSpacingAfter;   // as LineSpacing
  WORD LeftMargin;              // twips
  WORD RightMargin;             // twips; 0 is the page's right edge
  WORD FirstLineLeftMargin;     // twips
  WORD Tabs;                    // tab positions in use, 0..20
  SWORD Tab[kPabMaxTabs];       // twips
  WORD Flags;                   // kPab* flag bits
  DWORD TabTypes;               // two bits per tab j at bit 2j: 0 left, 1 right, 2 decimal, 3 center
  WORD Flags2;                  // kPab2* flag bits
  WORD HostPadding;             // alignment padding of the host form; always 0
  // -- from 84 bytes on ---------------------------------------------------------
  WORD LeftMarginOffset;            // twips
  WORD LeftMarginPercent;           // percent of the line
  WORD FirstLineLeftMarginOffset;   // twips
  WORD FirstLineLeftMarginPercent;  // percent of the line
  WORD RightMarginOffset;           // twips
  WORD RightMarginPercent;          // percent of the line
  // -- from 92 bytes on ---------------------------------------------------------
  DWORD ExtensionFlags;  // bit 0x0001: ExtendedFlags is in use
  DWORD ExtendedFlags;   // kPabExt* bits
};
static_assert(sizeof(CDPABDEFEXT) == kPabDefinitionFullLength);
static_assert(offsetof(CDPABDEFEXT, TabTypes) == 64);
static_assert(offsetof(CDPABDEFEXT, LeftMarginOffset) == kPabDefinitionBaseLength);
static_assert(offsetof(CDPABDEFEXT, ExtensionFlags) == kPabDefinitionMarginLength);
static_assert(offsetof(CDPABDEFEXT, Tab) == offsetof(CDPABDEFINITION, Tab));
static_assert(offsetof(CDPABDEFEXT, Flags2) == offsetof(CDPABDEFINITION, Flags2));
static_assert(sizeof(CDPABDEFINITION) == kPabDefinitionBaseLength);

// The plain definition content from outside starts from: the id given,
// left and first-line margins one inch, right margin 0, no tabs (tab
// interval half an inch), everything else 0, the fixed part's length.
inline CDPABDEFEXT DefaultPabDefinition(WORD id) {
  CDPABDEFEXT def{};
  def.Signature = kPabDefinitionSignature;
  def.Length = kPabDefinitionBaseLength;
  def.PABID = id;
  def.LeftMargin = kTwipsPerInch;
  def.FirstLineLeftMargin = kTwipsPerInch;
  def.Tab[0] = kTwipsPerInch / 2;
  return def;
}

// Flags.
constexpr WORD kPabPaginateBefore = 0x0001;
constexpr WORD kPabKeepWithNext = 0x0002;
constexpr WORD kPabKeepTogether = 0x0004;
constexpr WORD kPabPropagate = 0x0008;
constexpr WORD kPabHideRead = 0x0010;
constexpr WORD kPabHideEdit = 0x0020;
constexpr WORD kPabHidePrint = 0x0040;
constexpr WORD kPabDisplayRight = 0x0080;
constexpr WORD kPabEngineMark = 0x0100;  // set on every definition the engine changes
constexpr WORD kPabHideCopy = 0x0200;
constexpr WORD kPabBullet = 0x0400;
constexpr WORD kPabHideIf = 0x0800;
constexpr WORD kPabNumberedList = 0x1000;
constexpr WORD kPabHidePreviewRead = 0x2000;
constexpr WORD kPabHidePreviewEdit = 0x4000;
constexpr WORD kPabHideNotes = 0x8000;
// Flags2.
constexpr WORD kPab2HideWeb = 0x0001;
constexpr WORD kPab2LeftMarginOffset = 0x0004;
constexpr WORD kPab2LeftMarginPercent = 0x0008;
constexpr WORD kPab2FirstLineOffset = 0x0010;
constexpr WORD kPab2FirstLinePercent = 0x0020;
constexpr WORD kPab2RightMarginOffset = 0x0040;
constexpr WORD kPab2RightMarginPercent = 0x0080;
constexpr WORD kPab2Rtl = 0x4000;
constexpr WORD kPab2MoreFlags = 0x8000;  // the extension is in use
// ExtensionFlags.
constexpr DWORD kPabExtensionInUse = 0x0001;
// ExtendedFlags.
constexpr DWORD kPabExtHideEmbedded = 0x0001;
constexpr DWORD kPabExtHideMobile = 0x0002;
constexpr DWORD kPabExtLayerUsesRightMargin = 0x0004;

// List bits of the paragraph-style language (list masks).
constexpr DWORD kListType = 0x001;
constexpr DWORD kListBullet = 0x002;
constexpr DWORD kListNumbered = 0x004;
constexpr DWORD kListChecked = 0x008;
constexpr DWORD kListCircle = 0x010;
constexpr DWORD kListSquare = 0x020;
constexpr DWORD kListUnchecked = 0x040;
constexpr DWORD kListLowerAlpha = 0x080;
constexpr DWORD kListLowerRoman = 0x100;
constexpr DWORD kListUpperAlpha = 0x200;
constexpr DWORD kListUpperRoman = 0x400;

// Which attributes a paragraph-style text gave: one flag (1 = given) each.
enum ParagraphGiven : int {
  kGivenLeftMargin = 0,
  kGivenRightMargin = 1,
  kGivenFirstLineMargin = 2,
  kGivenSpacingAbove = 3,
  kGivenSpacingBelow = 4,
  kGivenLineSpacing = 5,
  kGivenTabs = 6,
  kGivenTabInterval = 7,
  kGivenJustify = 8,
  kGivenFlagsSet = 9,
  kGivenFlagsAdded = 10,
  kGivenFlagsRemoved = 11,
  kGivenLeftOffsetOrPercent = 12,
  kGivenRightOffsetOrPercent = 13,
  kGivenFirstLineOffsetOrPercent = 14,
  kGivenShiftLeftOffset = 15,
  kGivenShiftRightOffset = 16,
  kGivenShiftLeftPercent = 17,
  kGivenShiftRightPercent = 18,
  kGivenListSet = 19,
  kGivenListRemoved = 20,
  kParagraphGivenCount = 21,
};

struct ParagraphGivenFlags {
  DWORD Given[kParagraphGivenCount];
};

// Copies a definition record (host form, its header first) into a holder:
// min(its length, 92) bytes, the rest of the holder cleared. A record
// shorter than its header, or a null one, leaves an empty holder.
void CopyPabDefinition(CDPABDEFEXT* holder, const void* record);

// 1 when the definitions a and b (host form, header first) are the same
// paragraph apart from their paragraph ids, their lengths and tab positions
// beyond their tab counts; 0 otherwise. With lengthFlag set, records of
// different lengths are different. At most 92 bytes of either are read, and
// of b never more than its own length.
int SamePABDefinition(const void* a, const void* b, int lengthFlag);

// Applies the attributes a paragraph-style text gave (parsed, the masks,
// list bits and shifts of ParseParagraphString, given) to target. adjust
// set: margins move as the rest of the paragraph's list and margin kinds
// need (the chunk methods' mode); extended set: the extension is switched
// on. parsed and given are updated as the rules need; the target's length
// grows to 84 or 92 bytes when it uses fields past its length.
void ApplyParagraphAttributes(CDPABDEFEXT* target, CDPABDEFEXT* parsed, WORD flagsAdd,
                              WORD flagsRemove, WORD flags2Add, WORD flags2Remove,
                              WORD extendedAdd, WORD extendedRemove, DWORD listSet,
                              DWORD listRemoved, LONG shiftLeftOffset, LONG shiftRightOffset,
                              LONG shiftLeftPercent, LONG shiftRightPercent,
                              ParagraphGivenFlags* given, int adjust, int extended);
