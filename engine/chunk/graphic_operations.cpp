// Graphic operations of the record step. Converting legacy bitmaps
// (operation 2807): a bitmap header not behind a storage link becomes GIF
// image records and is dropped with its segments and tables; a bitmap that
// cannot be converted stays as it was, logged. Graphic storage (operation
// 68): chunk/graphic_storage.h.
#include "chunk/graphic_operations.h"

#include "chunk/graphic_storage.h"
#include "chunk/pass_context.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "records/signatures.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

namespace {

bool IsBitmapBody(WORD s) {
  return s == cdsig::kBitmapSegment || s == cdsig::kColorTable || s == cdsig::kPatternTable ||
         s == cdsig::kBitmapTransparency;
}

STATUS Keep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, signature, length, &x->Writer) : NOERROR;
}

STATUS ConvertBitmapStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  if (IsBitmapBody(signature)) {
    // The conversion consumed them; after a failure they stay with their header.
    return x->DropBitmapBody ? NOERROR : Keep(data, signature, length, x);
  }
  x->DropBitmapBody = 0;
  if (signature != cdsig::kBitmapHeader) return Keep(data, signature, length, x);
  const RecordNode* before = x->Cursor != nullptr ? x->Cursor->Prev : nullptr;
  if (before != nullptr && before->Signature == cdsig::kStorageLink) {
    return Keep(data, signature, length, x);
  }
  STATUS s = ConvertBitmapToGif(&x->Writer, x->Item, x->Cursor);
  if (s == NOERROR) {
    x->DropBitmapBody = 1;
    return NOERROR;
  }
  AddInLogMessageText("Unable to convert bitmap graphic", s);
  return Keep(data, signature, length, x);
}

}  // namespace

bool IsGraphicOperation(WORD op) { return op == kOpConvertBitmaps || op == kOpGraphicStorage; }

STATUS ApplyGraphicOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpConvertBitmaps:
      return ConvertBitmapStep(data, signature, length, x);
    case kOpGraphicStorage:
      return GraphicStorageStep(data, signature, length, x);
    default:
      return Keep(data, signature, length, x);
  }
}
