// A picture the rich text refers to rather than holds: one on the web (a
// URL) or a file attached to the note, with its alternate text, caption,
// wrap or alignment, HTML attributes and border from an option string.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

#include <string>
#include <vector>

struct FaceNameList;
struct RecordWriterState;

// Source kinds: a URL; anything else is an attached file.
constexpr WORD kGraphicSourceUrl = 2;

// Writes the graphic of link (a URL for kind kGraphicSourceUrl, else the
// attachment's stored name) with the options (may be null). currentText is
// the item's current text header (face 1 at 10 points when null); faces
// (may be null) names the faces of CaptionFont=. 1028 (logged, nothing
// written) for a null link or one too long for its record; else the status
// of the closing END record.
STATUS ComposeGraphic(WORD kind, const char* link, const char* options, RecordWriterState* writer,
                      const CDTEXT* currentText, const FaceNameList* faces);

// A caption record's font (at 8) changed by a CaptionFont= value, and its
// colour (at 12) set to the font's RGB colour, else for a colour index up to
// 15 that index's standard colour. A value that does not parse leaves the
// font as it was; its status is returned (0 when it parsed).
STATUS ApplyCaptionFont(BYTE* caption, const char* spec, const FaceNameList* faces);

// The caption record (0xFF76) of Caption= text with CaptionPosition= and
// CaptionFont= from options. The writer's status.
STATUS WriteCaptionRecord(const std::string& caption, const char* options, const FaceNameList* faces,
                          RecordWriterState* writer);

// The float (224) or vertical-alignment (223) record a wrap value or an
// HTML alignment word asks for; 0 and nothing written for neither.
STATUS WriteWrapRecord(const std::string& wrap, RecordWriterState* writer);

// A record naming an image resource (kind 3, class 19) of a database: the
// border image of a table (0xFF5B), the background of a layer (0xFFF6).
// From offset 28: the server hint, the file-path hint, the replica ID (the
// 32-bit value of the last 8 of its 16 hexadecimal digits, then of the
// first 8; zero unless replica is exactly 16 such digits; left out without
// withReplica), the name. Even length, zero pad. flags at 4, kind at 8,
// class at 10.
std::vector<BYTE> ImageResourceRecord(WORD signature, const std::string& name, const std::string& server,
                                      const std::string& path, const std::string& replica, DWORD flags,
                                      WORD kind = 3, WORD resourceClass = 19, bool withReplica = true);
