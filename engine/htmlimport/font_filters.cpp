// FontIdMatchesFilter.
#include "htmlimport/font_filters.h"

// Each given part can only reject, so their order does not affect the result. A font ID of
// 0x0A020104 splits into face 4, attributes 1, colour 2 and size 10.
int FontIdMatchesFilter(DWORD fontId, const FontChangeSpec& spec, const FontChangeFlags& given) {
  BYTE face = static_cast<BYTE>(fontId & 0xFF);
  BYTE attributes = static_cast<BYTE>((fontId >> 8) & 0xFF);
  BYTE color = static_cast<BYTE>((fontId >> 16) & 0xFF);
  BYTE size = static_cast<BYTE>((fontId >> 24) & 0xFF);
  if (given.Face && face != spec.Face) return 0;
  if (given.Size && size != spec.PointSize) return 0;
  if (given.Color && color != spec.ColorIndex) return 0;
  if (given.AttributesSet && attributes != spec.Attributes) return 0;
  // One shared bit is enough: attributes 0x01 pass for additions of 0x03, while 0x04 fails.
  if (given.AttributesAdded && (attributes & spec.AttributesToAdd) == 0) return 0;
  if (given.AttributesRemoved && (attributes & spec.AttributesToRemove) != 0) return 0;
  return 1;
}
