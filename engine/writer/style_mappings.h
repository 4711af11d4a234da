// The item's user style mappings in the HTML output: markup written around
// every run of text (and button label) in a given font. A mapping starts at
// the first run of its font (its start markup written, its end markup owed
// on the open-tag stack) and ends at the first run of another font.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;

// Ends the active mappings of another font (newest first) and starts the
// item's text mappings of this font, at most kMaxActiveMappings at a time.
// A mapping opened before an open button element stays: ending it would
// close the button element too.
void ApplyStyleMappings(ConversionContext* context, DWORD font);

// Active mappings whose end markup is no longer owed are no longer active.
void PruneMappings(ConversionContext* context);
