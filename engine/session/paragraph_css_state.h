// What the paragraph CSS pre-scan and the paragraph writer keep in a
// ConversionContext (WriterState::Paragraph) beside the renderer's state
// (WriterState::Frame: pending line breaks, depths, list levels, the style
// rules and the hidden list). Plain data, zeroed with the context.
#pragma once

#include "nnotes/global.h"

struct CssRule;

struct ParagraphState {
  WORD PreviousDefinition;  // style-map definition index of the paragraph before
  WORD LastPabId;           // canonical id of the last paragraph written
  DWORD RightToLeft;        // the current paragraph's definition says right-to-left
  const CssRule* RestoredRule;  // rule restored for the current paragraph, or null
  // Set once a right-to-left paragraph style was composed in this
  // document: later styles state "direction: ltr;".
  DWORD RightToLeftSeen;
  // An earlier list style of this pre-scan named a bullet image: later
  // list styles clear it.
  DWORD ListImageUsed;
  // Whether the record list holds formula references, for the hide-when
  // searches of one document pre-scan (kFormulaReferences*): the pre-scan
  // walk opens it as unknown and closes it; outside it every search walks.
  DWORD FormulaReferences;
};

constexpr DWORD kFormulaReferencesUnused = 0;   // outside a pre-scan walk
constexpr DWORD kFormulaReferencesUnknown = 1;  // not looked for yet
constexpr DWORD kFormulaReferencesSome = 2;
constexpr DWORD kFormulaReferencesNone = 3;
