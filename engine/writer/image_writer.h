// The picture writer: one embedded picture of a rich-text item as an img
// element (with its image map before it), its source chosen by the image
// options of the conversion.
//
// Records of a picture, after the graphic record up to the next END, text,
// paragraph or hotspot end (host form, offsets in records/signatures.h):
//   153 graphic          destination size (twips, or pixels by flag)
//   125 image header     type, width, height, data size; 124 segments follow
//   149 bitmap header    a legacy bitmap (150-152 its data)
//   0xFF7A / 0xFF7B      HTML attributes: id, class, style, title, name, free text
//   0xFFCA               alternate text; 0xFF76 caption
//   0xFFC4               storage link: kind 1 an attachment, 4 an address
//   0xFFF6               resource link of kind 3, class 19: a named image resource
//   0xFFF4               image map (writer/image_map.h)
//   0xFFFC               border; 223 vertical alignment; 224 float
#pragma once

#include "nnotes/global.h"

#include <string>

struct ConversionContext;
struct RecordNode;

// Writes the picture whose graphic record is the context's current record.
// The current record is left on it, except with SuppressImages, where it
// moves to the picture's last record. 0; 263 when the output did not fit;
// else the status of the picture's source that failed.
STATUS PXMLGr(ConversionContext* context, WORD stopSignature, WORD depth);

// The name of the image resource a resource link (0xFFF6 and its kin) names:
// the stored text, or the value of its compiled formula (flag 0x0001)
// computed on the note the context renders; text after "|" is dropped.
// replica receives the replica ID the link names (0 0: none). Empty
// (logged) when the record is damaged or the name empty.
std::string ImageResourceName(ConversionContext* context, const RecordNode* resourceLink, DWORD replica[2]);
