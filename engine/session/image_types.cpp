// Image types from image bytes, and their names in MIME and file names.
#include "session/image_types.h"

#include <cstring>

namespace {

// Recognizes GIF, PNG and JPEG data by its leading bytes and turns a type into its code, MIME
// subtype or extension. The naming functions test only for GIF and PNG, so an unknown type falls
// through to the JPEG names.
constexpr BYTE kPngSignature[kImageSignatureBytes] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool StartsWith(const BYTE* bytes, DWORD length, const void* prefix, DWORD n) {
  // The length test comes first, so memcmp never reads past a short buffer: five bytes "GIF89"
  // match nothing.
  return length >= n && std::memcmp(bytes, prefix, n) == 0;
}

}  // namespace

WORD ImageTypeFromBytes(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr) return kImageTypeUnknown;
  if (StartsWith(bytes, length, "GIF87a", 6) || StartsWith(bytes, length, "GIF89a", 6)) {
    return kImageTypeGif;
  }
  if (StartsWith(bytes, length, kPngSignature, sizeof kPngSignature)) return kImageTypePng;
  static constexpr BYTE kJpegStart[] = {0xFF, 0xD8, 0xFF};
  // Three bytes are enough; the fourth already varies between JPEG files.
  if (StartsWith(bytes, length, kJpegStart, sizeof kJpegStart)) return kImageTypeJpeg;
  return kImageTypeUnknown;
}

WORD EffectiveImageType(WORD headerType, const BYTE* bytes, DWORD length) {
  WORD shown = ImageTypeFromBytes(bytes, length);
  // Null bytes show no type, so headerType comes back unchecked, even when it is none of the known
  // values.
  return shown != kImageTypeUnknown ? shown : headerType;
}

int ImageTypeCode(WORD imageType) {
  if (imageType == kImageTypeGif) return 1;
  if (imageType == kImageTypePng) return 3;
  return 2;
}

const char* ImageMimeSubtype(WORD imageType) {
  if (imageType == kImageTypeGif) return "gif";
  if (imageType == kImageTypePng) return "png";
  return "jpeg";
}

const char* ImageFileExtension(WORD imageType) {
  if (imageType == kImageTypeGif) return "gif";
  if (imageType == kImageTypePng) return "png";
  return "jpg";
}
