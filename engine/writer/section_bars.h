// Collapsible sections: the section bar record (0xFFAC) becomes either a
// styled bar (a container div, a title box in the section's colour and
// style, and a content div that stays open for the section's body) or,
// with PlenthornSections=No, the caller's tags, a plain rule with the
// title, or expand and collapse blocks for the page's script. The hotspot
// that wraps the section closes what the bar opened.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;

// Who meets the bar: the record-list renderer, or the hotspot writer's
// walk over a section hotspot. The two write the title box in their own
// markup (colour form and default, title cells, the style 7 box).
enum class SectionBarPath { kRenderer, kHotspot };

// Writes the bar at the current record and makes the record after it
// current. A styled bar records itself in the open-section slot of the
// current section level, counts the section and raises the collapse flag
// the rendering hands back (not in a MIME rendering: the flag asks the MIME
// writer for the twisty part, which only expand and collapse blocks refer
// to, as "cid:_a_collapse"). stopSignature: the hotspot walk's stop (a bar
// inside a version-4 hotspot closes an open anchor first). A bar shorter
// than its fixed part writes nothing (log line). Returns 0.
STATUS WriteSectionBar(ConversionContext* context, SectionBarPath path, WORD stopSignature);

// At a hotspot's end, before the hotspot level is lowered: closes what the
// section of the current level opened, once. Expand and collapse blocks
// owed at this level are closed; a styled section closes the blocks and
// lists still open in its body within the current cell, then its content
// and container divs, and its slot is cleared.
void CloseSectionContainers(ConversionContext* context);
