// Recognisers the HTML walk asks before converting an element literally:
// is it a collapsible section (as this system's own HTML writer renders one,
// with "sctnh-" and "sctnc" classes, or as the mail platform's web pages
// show one, with a twisty image), is it positioned so that it becomes a
// layer, and what style does a section's content part carry.
#pragma once

#include "nnotes/global.h"

struct HtmlImportContext;
struct HtmlNode;

// Buffer sizes of the section texts, terminator included.
constexpr DWORD kSectionLabelSize = 64;
constexpr DWORD kSectionTitleSize = 100;

// 1 when element starts a collapsible section, else 0. Each output may be
// null: label (kSectionLabelSize), title (kSectionTitleSize), secondLabel
// (kSectionLabelSize), flags (the number after the colour of an "sctnh-"
// class: the title bar's font id), colour (0x00BBGGRR from that class).
// A table whose div parent starts with it stands for that div. The texts
// are in the platform character set; the title is "No subject" when the
// header shows none. Outputs not found are left empty (0).
int RecognizeCollapsibleSection(HtmlImportContext* context, HtmlNode* element, char* label, char* title,
                                char* secondLabel, DWORD* flags, DWORD* colour);

// 1 when element is positioned and becomes a layer. useRules 0: only its
// inline style counts (a z-index other than 999; for anything but a
// section-content div, position, left, top, bottom or right); 1: the
// style-sheet rules count too.
int IsPositionedElement(HtmlImportContext* context, HtmlNode* element, int useRules);

// The property from the inline style of a section's content div: element
// itself when its class begins "sctnc", or, for an "RTSection" div, its
// last div child with a class, which must begin "sctnc". Null otherwise.
// *owned set: the caller releases the text with ParserFree.
char* SectionContentStyle(HtmlNode* element, const char* property, int* owned);
