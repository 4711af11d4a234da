// Image record chains: finding the chain after an image header and walking
// its segment bytes.
//
// Host form, offsets from the start of each record (header included):
//   image header 125   WORD type @8, WORD width @10, WORD height @12,
//                      DWORD data size @16, DWORD segment count @20
//   size record 82     DWORD data size @4, DWORD segment count @8
//   segment 124        WORD data size @8, WORD segment size @10, data @12
#include "records/image_chain.h"

#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/image_types.h"

#include "nnotes/log.h"

#include <algorithm>
#include <cstring>

namespace {

// The length test covers the fixed part before the data, so subtracting kSegmentData from Length
// in Next cannot wrap below zero. A shorter segment ends the chain.
bool IsSegment(const RecordNode* node) {
  return node != nullptr && node->Signature == cdsig::kImageSegment &&
         node->Length >= cdoff::kSegmentData;
}

}  // namespace

bool OpenImageChain(const RecordNode* node, ImageChain* chain) {
  // Past this null check the chain is cleared before any other test, so each later false return
  // leaves zeros rather than a half-filled chain.
  if (chain == nullptr) return false;
  *chain = ImageChain{};
  if (node == nullptr || node->Signature != cdsig::kImageHeader) return false;
  if (node->Length < cdoff::kImageHeaderSize) {
    NN_CORRUPT_RECORD(node->Signature, node->Number, "image header shorter than its fields");
    return false;
  }
  const RecordNode* next = node->Next;
  const RecordNode* size = nullptr;
  // A size record that is present but too short rejects the whole chain; the header's own size is
  // not used instead.
  if (next != nullptr && next->Signature == cdsig::kImageData) {
    if (next->Length < cdoff::kImageSizeSize) {
      NN_CORRUPT_RECORD(next->Signature, next->Number, "image size record shorter than its fields");
      return false;
    }
    size = next;
    next = next->Next;
  }
  if (!IsSegment(next)) return false;
  chain->Header = node;
  chain->SizeRecord = size;
  chain->FirstSegment = next;
  chain->HeaderType = recfield::Word(node, cdoff::kImageHeaderType);
  chain->Width = recfield::Word(node, cdoff::kImageHeaderWidth);
  chain->Height = recfield::Word(node, cdoff::kImageHeaderHeight);
  chain->DeclaredSize = size != nullptr ? recfield::Dword(size, cdoff::kImageSizeDataSize)
                                        : recfield::Dword(node, cdoff::kImageHeaderDataSize);
  return true;
}

// The reader keeps a reference to the chain, not a copy, so the ImageChain must outlive it.
ImageChainReader::ImageChainReader(const ImageChain& chain)
    : chain_(chain), next_(chain.FirstSegment) {}

bool ImageChainReader::Next(const BYTE** bytes, DWORD* length) {
  while (!ended_) {
    const RecordNode* segment = next_;
    // Testing the declared size first keeps the subtraction below from wrapping, and ends a chain
    // that declares 0 bytes at once. Once ended_ is set, later calls return false without looking
    // at the list again.
    if (delivered_ >= chain_.DeclaredSize || !IsSegment(segment)) {
      ended_ = true;
      break;
    }
    // Step on before the empty-segment check: its continue would otherwise meet the same segment
    // forever.
    next_ = segment->Next;
    DWORD claimed = recfield::Word(segment, cdoff::kSegmentDataSize);
    DWORD room = segment->Length - cdoff::kSegmentData;
    // With data at offset 12, a 20-byte record has room for 8 bytes, so a claim of 10 is logged
    // and cut to 8.
    if (claimed > room) {
      NN_CORRUPT_RECORD(segment->Signature, segment->Number, "image segment data past its record");
      claimed = room;
    }
    // With 100 bytes declared and 90 delivered, a segment of 16 gives 10, and the next call ends
    // the walk.
    DWORD n = std::min(claimed, chain_.DeclaredSize - delivered_);
    if (n == 0) continue;  // empty segments add nothing
    *bytes = segment->Data + cdoff::kSegmentData;
    *length = n;
    delivered_ += n;
    return true;
  }
  return false;
}

DWORD ImageChainLength(const ImageChain& chain) {
  ImageChainReader reader(chain);
  const BYTE* bytes = nullptr;
  DWORD n = 0;
  // The runs are not used; walking to the end makes the reader add up the bytes the segments can
  // supply.
  while (reader.Next(&bytes, &n)) {
  }
  if (reader.Delivered() < chain.DeclaredSize) {
    AddInLogMessageText("Image record %lu declares %lu bytes, its segments hold %lu: using those",
                        0, static_cast<unsigned long>(chain.Header ? chain.Header->Number : 0),
                        static_cast<unsigned long>(chain.DeclaredSize),
                        static_cast<unsigned long>(reader.Delivered()));
  }
  return reader.Delivered();
}

DWORD ImageChainPeek(const ImageChain& chain, BYTE* out, DWORD n) {
  if (out == nullptr) return 0;
  ImageChainReader reader(chain);
  const BYTE* bytes = nullptr;
  DWORD length = 0;
  DWORD copied = 0;
  // The count is tested before Next, so a full buffer reads no further segment. For n = 8 and
  // segments of 5 and 6 bytes, the passes copy 5, then 3.
  while (copied < n && reader.Next(&bytes, &length)) {
    DWORD take = std::min(length, n - copied);
    std::memcpy(out + copied, bytes, take);
    copied += take;
  }
  return copied;
}

WORD ImageChainType(const ImageChain& chain) {
  BYTE head[kImageSignatureBytes];
  // A short chain fills only part of head, so n goes along to tell how many bytes are set.
  DWORD n = ImageChainPeek(chain, head, sizeof head);
  return EffectiveImageType(chain.HeaderType, head, n);
}
