// CSS class references restored from named paragraph styles
// (RestoreCSSRefs=). Rich text made from HTML keeps an element's class as
// the name of a named style ("p.Intro", ".warn", "h1"); at the start of a
// rendering the renderer turns every named-style record into a one-step
// selector rule in the context's CSS rule store (element list, sorted by
// element name), and the paragraph writer writes the rule's element and
// class for the paragraphs that use the style.
//
// Record read (host form, offsets from the record's start):
//   named style 0xA6   4 DWORD flags (bit 0: a font word follows the name)
//                      8 WORD number of the paragraph definition
//                      10 the style name, NUL-terminated (before offset 48)
//                      48 DWORD font word (FONTID) when flag bit 0 is set
#pragma once

#include "nnotes/global.h"

struct ConversionContext;
struct CssRule;

// Adds a rule for each usable named-style record from the writer's current
// record to the end of the record list, after dropping the rules an earlier
// call made (the store keeps no rules of another item). Style-sheet rules
// in the store stay as they are; the named-style rules keep their own order
// among them. A name beginning
// with "[", an empty name, "." and names whose element part is not a plain
// element name give no rule; a record whose name is not terminated is
// logged and passed over. Always 0.
STATUS CollectCssClasses(ConversionContext* context);

// The first rule of the store made from the named style of paragraph
// definition pabId, or null.
const CssRule* FindRestoredRule(const ConversionContext* context, WORD pabId);

// The rule's element name ("" when none) and the value of its class
// condition ("" when none); a null rule gives "" for both.
const char* RestoredRuleElement(const CssRule* rule);
const char* RestoredRuleClass(const CssRule* rule);
