// The output pipeline: the single exit of every text the writers generate.
//
// Writers append LMBCS text at the write position of a ConversionContext's
// output buffer. The text then leaves through three steps, always in this
// order and always on the whole buffer:
//   1. TranslateOutputBuffer: LMBCS into the target character set (run when
//      the context asks for translation, kMainTranslate);
//   2. EncodeOutputBuffer: quoted-printable, base64, CSV cell or JSON string
//      (run when an encoding flag is set, kEncodeAny);
//   3. FlushOutputBuffer: cut into lines and delivered to the first target
//      that applies: a zip entry, the caller's stream, a temporary MIME part
//      file, the host's ActOnText event (raised on the rendering's chunk);
//      without one the text stays.
// The trio runs at the end of a rendering (final flush) and whenever the
// text passes the context's EventChunkSize (partial flush) and a target
// takes it (PartialFlushTakesText); text that stays in the buffer goes
// through the trio once, at the final flush.
//
// All state lives in the context. The steps work in the session's writer
// output area (65406 bytes); nothing is written past it or past the output
// buffer: a result that does not fit gives 263 and leaves the text as it
// was.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;

// Capacity of the output buffer and of the work area, terminator included.
constexpr DWORD kOutputAreaSize = 65406;
// Bytes a CSV cell may reach with kEncodeCsvCap before it is cut.
constexpr DWORD kCsvCellCap = 32666;

// Translates the text into the target character set. 0; 263 without a
// buffer or work area, and when the translated text does not fit (with a
// log line, the text then left untranslated). A set the platform cannot
// load leaves the text and the rest of the rendering untranslated
// (kMainTranslate cleared), with one log line, and gives 0.
STATUS TranslateOutputBuffer(ConversionContext* context, DWORD unused);
// Encodes the text for its transport (the first of base64,
// quoted-printable, CSV, JSON that is set). 0, or 263 when the encoded text
// does not fit (the text is then left as it was). final is 1 for the flush
// that ends a rendering: base64 carries the bytes short of a line from one
// partial flush to the next and pads only then.
STATUS EncodeOutputBuffer(ConversionContext* context, DWORD final);
// Cuts the text into lines (LineLength; 0: no cutting; base64 comes in
// lines from its encoder) and delivers it.
// final is 1 for the flush that ends a rendering, 0 for a partial flush.
// Returns 0 or the first failure: 263 when the wrapped text does not fit or
// no work block is to be had, 267 when a file or zip entry cannot be
// written, 257 (logged) when the event that should take the text has no
// routine or no chunk of the session; the text then stays in the buffer.
STATUS FlushOutputBuffer(ConversionContext* context, DWORD final);
// True when a partial flush now hands the text to a target: a zip entry,
// the caller's stream, a part file (opened here when part-file mode asks
// for one), the event. Without one a partial flush is left undone, so that
// the final flush translates and encodes every byte once.
bool PartialFlushTakesText(ConversionContext* context);
// How quoted-printable text is encoded and cut; each gives the same text.
enum class QuotedPrintablePath : BYTE {
  kBytewise,  // a byte at a time: what the others are held to
  kTables,    // sixteen bytes at a time from a table of each byte's escape
  kCompress,  // 64 bytes at a time by AVX-512 byte permutes and compress
};
// True when this CPU and build run the path.
bool QuotedPrintablePathAvailable(QuotedPrintablePath path);
// The path in use: the fastest available, unless a test or the bench chose
// another.
QuotedPrintablePath QuotedPrintableCurrentPath();
// For tests and the bench: uses path from now on. False, and no change, for
// a path this CPU or build does not run.
bool QuotedPrintableUsePath(QuotedPrintablePath path);
// How markup and text are scanned for the places where a line may end;
// each gives the same lines.
enum class LineScanPath : BYTE {
  kBytewise,  // a byte at a time: what the others are held to
  kMasks,     // the bytes the scan acts on found 64 at a time, 16 per compare
  kWideMasks, // the same, 32 per compare (AVX2)
};
// True when this CPU and build run the path (the first two run everywhere).
bool LineScanPathAvailable(LineScanPath path);
// The path in use: the fastest available, unless a test or the bench chose
// another.
LineScanPath LineScanCurrentPath();
// For tests and the bench: uses path from now on. False, and no change, for
// a path this CPU or build does not run.
bool LineScanUsePath(LineScanPath path);
