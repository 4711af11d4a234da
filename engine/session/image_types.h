// Image types of the rich-text image records and how the engine names them:
// the type stored in an image header, the type the image's own bytes show,
// the code of a MIME content ID, the MIME subtype and the file extension.
//
// The bytes decide where they show a type: stored images do not always hold
// what their header says (PNG bytes under a JPEG header occur).
#pragma once

#include "nnotes/global.h"

// Image types of an image header (WORD at its ImageType field).
constexpr WORD kImageTypeUnknown = 0;
constexpr WORD kImageTypeGif = 1;
constexpr WORD kImageTypeJpeg = 2;
constexpr WORD kImageTypePng = 3;

// Bytes ImageTypeFromBytes needs to tell every type apart (the PNG
// signature).
constexpr DWORD kImageSignatureBytes = 8;

// The type the leading bytes show: GIF ("GIF87a", "GIF89a"), PNG (its
// 8-byte signature), JPEG (0xFF 0xD8 0xFF); kImageTypeUnknown otherwise or
// for fewer bytes than the signature needs.
WORD ImageTypeFromBytes(const BYTE* bytes, DWORD length);

// The type of an image: the bytes' type when they show one, else the type
// the header stores.
WORD EffectiveImageType(WORD headerType, const BYTE* bytes, DWORD length);

// Code of a type in content IDs and image file names: 1 GIF, 3 PNG, 2 every
// other type.
int ImageTypeCode(WORD imageType);

// MIME subtype ("gif", "png", "jpeg") and file extension ("gif", "png",
// "jpg") of a type; every type but GIF and PNG is named as JPEG.
const char* ImageMimeSubtype(WORD imageType);
const char* ImageFileExtension(WORD imageType);
