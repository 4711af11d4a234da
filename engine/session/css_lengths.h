// CSS lengths of property strings to the platform's length value, and CSS
// border widths to pixels.
#pragma once

#include "nnotes/global.h"

// Host form of the platform's length value inside layer and positioning
// records.
struct LengthValue {
  WORD Flags;    // kLengthAuto, kLengthInherit; the parser never clears them
  double Value;  // in Unit
  BYTE Unit;     // kLengthUnit*
};

constexpr WORD kLengthAuto = 0x0001;
constexpr WORD kLengthInherit = 0x0002;

constexpr BYTE kLengthUnitNone = 0;
constexpr BYTE kLengthUnitTwips = 1;
constexpr BYTE kLengthUnitPixels = 2;
constexpr BYTE kLengthUnitPercent = 3;
constexpr BYTE kLengthUnitEm = 4;
constexpr BYTE kLengthUnitEx = 5;
constexpr BYTE kLengthUnitCh = 6;

// Reads a CSS length ("auto", "inherit", "12px", "50%", "1.5in", ...) into
// value. newRecord is 1 for a freshly zeroed value, 0 for an update of an
// existing one (an update defaults to pixels). Inches become twips. Once a
// flag is set the unit is 0. Any text is accepted; null leaves value as is.
void ParseCssLength(LengthValue* value, const char* text, int newRecord);

// A CSS border width in pixels: thin 2, medium 4, thick 6; in, cm, mm, pt,
// px, em and ex converted at 96 pixels an inch (an em counts 0.15 inch),
// truncated and reduced to 16 bits; a bare positive integer as it stands;
// anything else gives def.
int ParseBorderWidth(const char* text, int def);
