// Text runs of composed records (see font_runs.h).
#include "compose/font_runs.h"

#include "compose/record_writer.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "records/signatures.h"
#include "session/font_change_apply.h"

#include "NurvoRTItem.h"

#include <cstring>

// Writes text in the item's current font or in a changed one, without altering the item.
// CurrentTextHeader builds the 8-byte header, falling back to a default font when the item, its
// state or its font is missing. WriteFontTextRun parses a font text and hands the result to
// WriteFontChangeRun, which applies it to that header and writes the record.
void CurrentTextHeader(const NurvoRTItem* item, BYTE header[8]) {
  CDTEXT text{};
  if (item != nullptr && item->State != nullptr) text = item->State->CurrentText;
  const WORD signature = cdsig::kText;
  const WORD length = 8;
  std::memcpy(header, &signature, 2);
  std::memcpy(header + 2, &length, 2);
  FONTID font = text.FontID;
  if (font == 0) font = FONTID{10} << 24 | 1;  // face 1, 10 points
  std::memcpy(header + 4, &font, 4);
}

STATUS WriteFontChangeRun(const char* text, WORD count, const FontChangeSpec* spec,
                          const FontChangeFlags* given, bool bracket, const NurvoRTItem* item,
                          RecordWriterState* writer) {
  BYTE header[8];
  CurrentTextHeader(item, header);
  FONTID font;
  std::memcpy(&font, header + 4, 4);
  DWORD colour = 0;
  WORD colourFlags = 0;
  if (spec != nullptr && given != nullptr) ApplyFontChange(&font, &colour, &colourFlags, *spec, *given);
  std::memcpy(header + 4, &font, 4);
  // A colour of 0 counts as no colour, so the text goes out as a single record even when a bracket
  // is asked for.
  if (!bracket || colour == 0) return WriteTextRecord(text, count, header, writer);
  WriteBeginRecord(cdsig::kText, 0, writer);
  WriteTextRecord(text, count, header, writer);
  WriteColorRecord(cdsig::kColor, colour & 0xFFFFFF, static_cast<WORD>(colourFlags | 0x0001), writer);
  return WriteEndRecord(cdsig::kText, 0, writer);
}

STATUS WriteFontTextRun(const char* text, WORD count, const char* fontText, bool bracket,
                        const NurvoRTItem* item, RecordWriterState* writer) {
  FontChangeSpec specs[2];
  FontChangeFlags flags[2];
  const FaceNameList faces = FacesOf(item);
  // A missing or unreadable font text is no failure: the text is still written, in the current
  // font.
  if (fontText == nullptr || ParseFontSpec(fontText, nullptr, &faces, specs, flags) != NOERROR) {
    return WriteFontChangeRun(text, count, nullptr, nullptr, bracket, item, writer);
  }
  return WriteFontChangeRun(text, count, &specs[0], &flags[0], bracket, item, writer);
}
