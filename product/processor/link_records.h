// Rich-text records that replace a converted link: text runs, URL hotspots
// and the small link icons. Each record is built in host form, written in
// canonical form with ODSWriteMemory and appended to the rewritten body
// (AppendRecord, link_rewrite.h).
#pragma once

#include "nnotes/global.h"

#include <string_view>

struct LinkRewriteState;

// Icon kinds of AppendUrlHotspot.
constexpr WORD kLinkIconNone = 0;
constexpr WORD kLinkIconDatabase = 1;
constexpr WORD kLinkIconView = 2;
constexpr WORD kLinkIconDocument = 3;

// Font of the text runs: face 1 (sans-serif), 10 points; link style
// underlined (attribute 4) in blue (colour 4); monospace face 4. Monospace
// wins over link style.
DWORD LinkTextFont(bool linkStyle, bool monospace);

// One CDTEXT with the text and padCount zero bytes after it.
STATUS AppendTextRecord(std::string_view text, LinkRewriteState* state, WORD padCount, bool linkStyle,
                        bool monospace);

// A complete URL hotspot: an empty text, the hotspot begin (type 11, flags
// 0x1008) carrying the URL, the caption in link style, the icon of the kind
// when the caption is empty, the hotspot end and an empty text. The status
// of the last record is returned.
STATUS AppendUrlHotspot(std::string_view caption, std::string_view url, LinkRewriteState* state,
                        WORD iconKind);

// The 12 by 14 icon of a link kind: graphic, image header, one image
// segment with the GIF of the engine's icon table, and the kind's alternate
// text ("Notes dblink", "Notes viewlink", "Notes doclink"; altText is
// ignored).
STATUS AppendLinkIcon(LinkRewriteState* state, WORD imageType, const char* altText, WORD iconKind);
