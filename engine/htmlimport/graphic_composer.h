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

// A record naming an image resource (kind 3, class 19) of a database: the
// border image of a table (0xFF5B), the background of a layer (0xFFF6).
// From offset 28: the server hint, the file-path hint, the replica ID (the
// 32-bit value of the last 8 of its 16 hexadecimal digits, then of the
// first 8; zero unless replica is exactly 16 such digits), the name. Even
// length, zero pad. flags at 4.
std::vector<BYTE> ImageResourceRecord(WORD signature, const std::string& name, const std::string& server,
                                      const std::string& path, const std::string& replica, DWORD flags);
