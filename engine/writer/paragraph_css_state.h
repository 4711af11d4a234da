// State of the paragraph CSS and of the paragraph writer inside a
// ConversionContext (WriterState::Css and WriterState::Paragraph).
//
// The CSS tables (declaration texts, the style list and the hidden list)
// live in one pool block, made by the pre-scan of a document
// (BeginPabCssScan) and freed with the writer state; the paragraph state is
// plain data zeroed with the context.
#pragma once

#include "nnotes/global.h"

struct PoolBlock;
struct RecordNode;
struct CssRule;

// Distinct declaration texts a document keeps (one slot stays unused).
constexpr WORD kCssTextSlots = 1024;
constexpr WORD kMaxCssTexts = 1023;
// Paragraph style rules a document keeps.
constexpr WORD kMaxPabStyles = 2048;
// Paragraph ids a document can hide.
constexpr WORD kMaxHiddenPabs = 511;
// List levels the paragraph writer keeps (slot 0 stays empty).
constexpr WORD kListLevelSlots = 50;
constexpr WORD kMaxListDepth = kListLevelSlots - 1;

struct PabCssTables {
  const char* Texts[kCssTextSlots];      // pool copies, distinct
  WORD TextCount;
  const char* StyleTexts[kMaxPabStyles];  // declaration text of rule i (one of Texts, or "")
  WORD StyleIds[kMaxPabStyles];           // canonical paragraph id of rule i
  WORD StyleCount;
  WORD HiddenIds[kMaxHiddenPabs];         // canonical ids of hidden paragraphs
  WORD HiddenCount;
};

struct PabCssState {
  PoolBlock* Block;      // holds Tables; null before the first pre-scan
  PabCssTables* Tables;
  DWORD RightToLeftSeen;  // a right-to-left paragraph style has been written
  DWORD ListImageUsed;    // an earlier list style of this pre-scan named an image
};

// What the paragraph writer keeps from reference to reference.
struct ParagraphState {
  // Set by a paragraph record (129), cleared when a reference or a break
  // is written.
  DWORD PendingLineBreak;
  // Set and cleared by the paragraph-break switch record (0xFF68).
  WORD BreaksSuppressed;
  // Layer depth of the record loop (0 outside), kept by the renderer (the
  // table depth is the text writers' TextRunState::TableDepth).
  WORD LayerDepth;
  // 1 while the table at the current depth is a tabbed table.
  DWORD TabbedTable;
  WORD PreviousDefinition;  // style-map definition index of the paragraph before
  WORD LastPabId;           // canonical id of the last paragraph written
  WORD ListDepth;           // open list levels, 0..49
  RecordNode* ListLevels[kListLevelSlots];  // level n: the definition that opened it
  DWORD RightToLeft;        // the current paragraph's definition says right-to-left
  const CssRule* RestoredRule;  // rule restored for the current paragraph, or null
};
