// TextRunState: what the text, entity and font writers keep in a
// ConversionContext across records (WriterState::Text): the document's base
// font and the font written last, the pending automatic link, the count of
// font closers just pushed, and the flags other writers set for them
// (hotspot captions, sections, the pending note). Open links, the table
// depth and the rendered item are the renderer's (RendererState).
#pragma once

#include "nnotes/global.h"
#include "session/renderer_state.h"

// Characters of the pending note ("(disabled button)"), terminator included.
constexpr int kPendingNoteSize = 132;
// Bytes of an automatic link's address the writer keeps to repeat it as the
// link's text; an address that reaches it ends there.
constexpr int kAutoLinkSize = 1024;

// A font as the writers compare it: the platform's font word of a text run
// (FONTID, cdrecords.h), byte by byte from the low end.
constexpr BYTE FontFace(DWORD font) { return static_cast<BYTE>(font & 0xFF); }
constexpr BYTE FontAttributes(DWORD font) { return static_cast<BYTE>((font >> 8) & 0xFF); }
constexpr BYTE FontColor(DWORD font) { return static_cast<BYTE>((font >> 16) & 0xFF); }
constexpr BYTE FontPoints(DWORD font) { return static_cast<BYTE>((font >> 24) & 0xFF); }

// Attribute bits of a font word.
constexpr BYTE kFontBold = 0x01;
constexpr BYTE kFontItalic = 0x02;
constexpr BYTE kFontUnderline = 0x04;
constexpr BYTE kFontStrike = 0x08;
constexpr BYTE kFontSuper = 0x10;   // with kFontEffect: shadow
constexpr BYTE kFontSub = 0x20;     // with kFontEffect: emboss
constexpr BYTE kFontEffect = 0x80;  // alone: extrude
// The monospace face id.
constexpr BYTE kFaceMonospace = 4;

// Style mappings active at a time (their start markup written, their end
// markup owed).
constexpr int kMaxActiveMappings = 10;
// Characters of a mapping's end markup, terminator included.
constexpr int kMappingEndSize = 32;

// One active style mapping: the item's mapping node and the open-tag node
// of its end markup with that node's push number (compared, never read
// through: the item may free its list, a close may pop the tag), its font
// and a copy of its end markup.
struct ActiveMapping {
  const void* Node;
  const void* Owed;
  DWORD OwedSerial;
  DWORD Font;
  char End[kMappingEndSize];
};

// Bytes of the face text the font writer keeps for the face it wrote last,
// terminator included.
constexpr int kKeptFaceTextSize = 128;

// The font writer's span texts kept for the last few fonts it wrote (runs
// repeat a few fonts): the key the text depends on, and the text.
constexpr int kKeptSpans = 4;
constexpr int kKeptSpanSize = 256;
struct KeptSpanKey {
  DWORD Font;
  DWORD Base;
  const void* Item;
  unsigned long long Options;  // the option words the text follows
  const char* BraceOpen;
  const char* BraceClose;
  WORD ColorFlags;
  BYTE Red, Green, Blue;
  BYTE Switches;  // 0 while nothing is kept
};
struct KeptSpan {
  KeptSpanKey Key;
  WORD Length;
  char Text[kKeptSpanSize];
};

struct TextRunState {
  // The document's initial font (set by the renderer before the first
  // record); only what differs from it is written.
  DWORD BaseFont;
  // The font written last; 0 at the start of a conversion.
  DWORD LastFont;
  // 1 once a right-to-left run was written (or ForceDirection=): later runs
  // state their direction.
  DWORD DirectionSet;
  // 1 while the hotspot writer has a caption written: the run's text is the
  // session's result buffer.
  DWORD HotspotForce;
  // 1 while a section title or body is written.
  DWORD InSection;
  // Font word of the current paragraph's restored CSS rule; 0: none.
  DWORD RestoredRuleFont;
  // Written after the next run in italics, then cleared.
  char PendingNote[kPendingNoteSize];

  // The automatic link whose start tag "<a href=\"" is written: its address
  // so far. Closed before any character that is not part of an address.
  DWORD AutoLinkPending;
  WORD AutoLinkLength;
  char AutoLink[kAutoLinkSize];

  // Closing tags the last WriteFontStartTags pushed (they are the top of
  // the main stack when it returns): the run closes just these.
  WORD FontTagPushes;

  // The item's style mappings now active, oldest first.
  ActiveMapping ActiveMappings[kMaxActiveMappings];
  WORD ActiveMappingCount;

  // Per table depth (RendererState::TableDepth): 1 while the current cell
  // has had no text (the table writer fills empty cells).
  BYTE EmptyCell[kRenderTableSlots];

  // The font writer's text of the face it wrote last (most runs of a
  // rendering name the face the run before named): face KeptFace - 1 of
  // item KeptFaceItem; KeptFace 0 while none is kept.
  const void* KeptFaceItem;
  WORD KeptFace;
  char KeptFaceText[kKeptFaceTextSize];

  // The span texts of the fonts written last; KeptSpanNext is the one to
  // be replaced next.
  KeptSpan KeptSpans[kKeptSpans];
  WORD KeptSpanNext;
};
