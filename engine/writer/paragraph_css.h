// Paragraph CSS and hide-when: before a document is rendered its pre-scan
// hands every paragraph definition whose id is canonical to
// PrescanParagraphDefinition (record_renderer.h), which decides whether the paragraph is hidden (by its
// hide bits or its hide-when formula) and otherwise composes its CSS
// declarations (margins, indents, width, spacing, alignment, direction,
// list style), stored once per distinct text and listed per id. The style
// block prints them as rules ("div.pabid3 {...}"), or the paragraph writer
// puts them inline. Also the small CSS writers of the paragraph, image and
// table writers: list indentation, borders, plain cell paragraphs, and the
// tag-stack unwinder.
//
// Records read (host form, offsets from the record's start; lengths in
// twips, 1440 to the inch; fields past a record's length read as 0):
//   paragraph definition 0xFF82: see paragraph_style_map.h; the extension
//       words start at 72 (left offset, left percent, first-line offset,
//       first-line percent, right offset, right percent)
//   paragraph reference 0x83: WORD paragraph id at 2
//   formula reference 188 (0xBC): WORD source id at 2, WORD destination id at 4
//   hide formula 0xFFBB: WORD paragraph id at 4, 8 reserved bytes, the
//       compiled formula from 14 to the record's end
//   table cell 164 / 208: WORD left margin at 4, WORD right margin at 6,
//       BYTE flags at 11 (0x04, 0x08: the cell has no paragraph style)
//   border info 0xFFFC: WORD style at 8; WORD widths top, left, bottom,
//       right at 10..16 (pixels); WORD flags at 24 (0x0001 drop shadow);
//       WORD padding top, left, bottom, right at 28..34; WORD margins top,
//       left, bottom, right at 36..42; WORD colour flags at 44 (0x0001
//       colour given), red, green, blue bytes at 46..48
#pragma once

#include "nnotes/global.h"
#include "records/signatures.h"

#include <cstddef>
#include <cstring>

class LSXLsiSession;
struct ConversionContext;
struct OpenTagMark;
struct RecordNode;

// A bounded text of CSS declarations or of a tag being composed: appends
// that do not fit are cut at the capacity (the texts are ASCII).
class CssText {
 public:
  static constexpr DWORD kCapacity = 2048;  // bytes, terminator included

  // Only the text's terminator is set: every change ends the text again.
  CssText() { text_[0] = '\0'; }
  // Inline: the length of a literal text is known when compiling.
  void Add(const char* text) {
    if (text != nullptr) AddBytes(text, std::strlen(text));
  }
  // Appends the n bytes at text (no NUL among them).
  void AddBytes(const char* text, std::size_t n) {
    const std::size_t room = kCapacity - 1 - length_;
    if (n > room) n = room;
    std::memcpy(text_ + length_, text, n);
    length_ += static_cast<DWORD>(n);
    text_[length_] = '\0';
  }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // format holds one %4.2f: filled with twips / 1440 in single precision.
  void Inches(const char* format, long twips);
  void Assign(const char* text);
  void Clear();
  // Removes one trailing blank.
  void DropTrailingBlank();
  bool Contains(const char* part) const;
  bool Empty() const { return length_ == 0; }
  const char* Text() const { return text_; }
  DWORD Length() const { return length_; }

 private:
  char text_[kCapacity];
  DWORD length_ = 0;
};

// The style rules one document pre-scan made, by what they were made from:
// a definition's fields apart from its id, where it stands (in a table or
// layer, the cell margins) and the notes earlier rules left (right-to-left
// met, a bullet image named). Documents have few looks but many
// definitions, and the same look gives the same text, so the pre-scan
// formats each look once. A pre-scan without one formats every rule.
class PabDeclarationCache {
 public:
  static constexpr WORD kSlots = 256;  // a power of two; a full table stops caching
  struct Key {
    WORD Words[18];
  };
  struct Entry {
    Key K;
    const char* Text;            // the interned declarations
    BYTE RightToLeftSeen;        // the notes after the rule was made
    BYTE ListImageUsed;
    bool Used;
  };
  // The entry of key, or null when it is not kept.
  const Entry* Find(const Key& key) const;
  // Keeps a rule's text and the notes after it (once per key; not when full).
  void Keep(const Key& key, const char* text, DWORD rightToLeftSeen, DWORD listImageUsed);

 private:
  static DWORD Slot(const Key& key);
  Entry entries_[kSlots] = {};
  WORD count_ = 0;
};

// Starts the pre-scan of a document: empties the hidden list and forgets
// the right-to-left and bullet-image notes of the document before. (The
// renderer's release frees the style rules and texts at its end; the
// pre-scan itself is the renderer's, which hands each canonical definition
// to PrescanParagraphDefinition, record_renderer.h.)
void BeginParagraphPrescan(ConversionContext* context);

// 1 when the canonical id is listed as hidden.
int IsHiddenPabId(const ConversionContext* context, WORD id);
// The stored copy of an equal text, else a new pool copy appended to the
// table; the shared empty text when the table is full or the copy fails.
const char* InternCssText(ConversionContext* context, const char* text);
// The declaration text of the id's style rule; the first rule's when the id
// has none; "" without rules.
const char* PabDeclarations(const ConversionContext* context, WORD id);

// While the opening tag of a list is composed in tag: adds the list's
// padding and margin from its nesting by left margin (declarations, the
// paragraph's style text, may be null). An empty tag gets a whole style
// attribute. 0 when it wrote (or nothing needed writing), 1028 when the
// reference's definition is not found or is not a list.
STATUS WriteListIndentCss(const ConversionContext* context, const RecordNode* reference, const char* declarations,
                          CssText* tag);
// The declarations of a border-info record (null: nothing) into out,
// which starts with a blank: 0.
STATUS BorderInfoToCss(const RecordNode* border, ConversionContext* context, CssText* out);
// 1 when the paragraph that begins a table cell (164, 208) is plain: left
// aligned and without an indent of its own.
int IsPlainCellParagraph(const ConversionContext* context, const RecordNode* cell);
// Pops every node above the marked one (all nodes when it is no longer on
// the stack), appending each closing tag to destination (capacity bytes,
// terminator included; a tag that does not fit is dropped) in pop order.
void UnwindTagStack(ConversionContext* context, WORD selector, const OpenTagMark& stop, char* destination,
                    DWORD capacity);

// The note hide-when formulas run on: the item's evaluation note, else its
// own note; NULLHANDLE without an item.
NOTEHANDLE PabFormulaNote(const ConversionContext* context);

// The nearest paragraph definition with the id at or before from, or null.
const RecordNode* FindDefinitionBefore(const RecordNode* from, WORD id);
