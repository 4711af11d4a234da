// The measuring rules of the HTML import: CSS and attribute lengths in
// inches, the size keywords of CSS and the 1 to 7 sizes of the font
// element in points, CSS font-size values in points, and face names as
// face ids.
//
// Point sizes are the font id's size byte: every size computed here from
// outside text is clamped to kMinPointSize..kMaxPointSize.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

struct HtmlImportContext;
struct ImportPass;

constexpr BYTE kMinPointSize = 2;
constexpr BYTE kMaxPointSize = 255;
// CSS pixels to points.
constexpr double kPointsPerCssPixel = 0.77;

// The decimal number at the start of text (after blanks): a sign, digits
// and one decimal point, no exponent. False (value 0) when there are no
// digits. Very long digit runs saturate near 1e300.
bool ReadCssNumber(const char* text, double* value);
// The integer part of that number, saturated far inside the 64-bit range.
long long ReadSaturatedInteger(const char* text);

// The length text as inches with the context's unit factors (in, cm, mm,
// pt, pc, px, em, ex; a bare integer counts pixels), or dflt when the text
// is no length: null, no number where one is needed, a percentage, "auto",
// a bare integer of 0 or less (unless the context allows zero sizes), or a
// result that is no finite float. A unit counts only inside the first
// token or when the text has only one ("12px solid" is 12 pixels). Pixels
// and bare numbers count whole pixels. A word holding "in" ("thin",
// "inherit") gives 0.
float LengthToInches(const HtmlImportContext* context, const char* text, float dflt);

// The point size of a CSS size keyword (xx-small .. xx-large, smaller,
// larger; any case) from the context's seven HTML font sizes; current for
// null, empty or unknown keywords.
BYTE FontSizeKeyword(const HtmlImportContext* context, const char* keyword, BYTE current);

// The point size of a font element's size: with sign '+' or '-' relative
// to the step of current, else the size number itself (1 to 7); any other
// index gives the base point size. Saturates: no number overflows.
BYTE RelativeFontSize(const HtmlImportContext* context, long long number, char sign, BYTE current);

// A CSS font-size value in points: px (x 0.77), pt, pc (x 12), em (x the
// base size, at least 2), a keyword (FontSizeKeyword against runSize), a
// percentage of percentBase, else a bare integer. Rounded half up where
// the rule multiplies; clamped to kMinPointSize..kMaxPointSize.
BYTE CssFontSizePoints(const HtmlImportContext* context, const char* value, BYTE runSize, BYTE percentBase);

// The face id of a face or family name: the part before the first comma
// without surrounding blanks and quotes; the standard names ("serif",
// "Roman", "sans-serif", "Swiss", "monospace", "Courier", "Default ...",
// any case, and families beginning "monotype") by their fixed ids, any
// other from the context's face cache or the pass item's font table
// (NurvoRTItem::DefineFont, then cached). face when the name is empty.
BYTE FaceFromName(ImportPass* pass, HtmlImportContext* context, const char* name, BYTE face);

// A CSS text-decoration value applied to the font: "none" clears
// underline and strike-through; otherwise "underline" and "line-through"
// set them (substrings, any case). Null changes nothing.
void ApplyTextDecoration(const char* value, FONTID* font);
