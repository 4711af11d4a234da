// The file-attachment hotspot composer: a disk file attached to the note
// (unless it is already there) and the hotspot that shows it, a picture
// (the built-in icon, a converted picture file, or none) and texts that
// open the file when clicked.
//
// Records, host form:
//   BEGIN naming 0xFFAD; hotspot begin 0xFFA9 {type 4 at 4, flags 0x8 at
//   8, data length at 12, from 16 the stored name, NUL, the display text,
//   NUL; signed: a WORD signature length and the signature, flag 0x10000};
//   the picture: the built-in icon as a graphic record 153 (version 2), an
//   image header 125 (GIF, 23 by 32, 180 bytes, one segment) and a segment
//   124, then a text " - display text"; or the records of the converted
//   picture; a text with the UseText= value; hotspot end 170; END naming
//   174.
//
// Option keys: AlreadyAttached=Yes (do not attach), Sign=Yes (sign the
// data), UseGraphic= (a picture file converted by the import filters; an
// empty value: no picture; at most 255 characters), UseText= (a text after
// the picture).
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

struct ComposeInputs;
struct RecordWriterState;

// Hotspot type of a file attachment.
constexpr WORD kHotspotFile = 4;
// Engine error number of a picture that cannot be converted.
constexpr WORD kFileHotspotPictureFailed = 20014;

// Attaches path to in.Item's note as "$FILE" under storedName and writes
// the hotspot. displayName (null or empty: the part of path after its last
// backslash, or all of it) is shown. Returns the END's status. Before any
// file is attached or record written: 1028 (logged) without a path, a
// stored name or an item, or for names too long for the record; a
// UseGraphic= picture whose filter fails (its status; *in.ErrorNumber
// 20014) or whose CD file is damaged (20029 and that number); an attach
// that fails (its status, logged "Failed to attach '%s'").
STATUS ComposeFileHotspot(const char* path, const char* storedName, const char* displayName,
                          const char* options, const ComposeInputs& in, RecordWriterState* writer);

// The picture of a file hotspot, as the options ask for it: UseGraphic=
// absent, the built-in icon (Given false); else the records of that
// picture file converted (none for an empty value or a file no filter
// takes).
struct FileHotspotPicture {
  bool Given = false;
  std::vector<BYTE> Converted;
};

// Converts the UseGraphic= picture of options. Its failure as
// ComposeFileHotspot gives it, nothing written.
STATUS ConvertFileHotspotPicture(const char* options, const ComposeInputs& in, FileHotspotPicture* picture);

// Writes what stands between a file hotspot's begin and end records: the
// picture (the icon followed by " - " and display), then the UseText= text.
STATUS WriteFileHotspotPicture(const FileHotspotPicture& picture, const std::string& display, const char* options,
                               const ComposeInputs& in, RecordWriterState* writer);
