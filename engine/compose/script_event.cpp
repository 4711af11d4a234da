// Script events of hotspots and form fields (see script_event.h).
#include "compose/script_event.h"

#include "compose/record_writer.h"
#include "records/host_bytes.h"

#include <cstring>
#include <vector>

using hostbytes::Put16;
using hostbytes::Put32;

// Both records are built in zeroed buffers, so header fields not set here go out as 0.
STATUS WriteScriptEvent(WORD eventSignature, WORD blobSignature, WORD eventCode, WORD blobKind,
                        const BYTE* script, WORD count, RecordWriterState* writer) {
  BYTE event[32] = {};
  Put16(event, eventSignature);
  Put16(event + 2, sizeof event);
  Put16(event + 8, eventCode);
  Put16(event + 10, 4);
  // This is the unpadded count, while the blob is padded: a count of 5 gives 5 here, 6 data bytes
  // and a blob of 24.
  Put32(event + 12, count);
  WriteCDRecord(event, eventSignature, sizeof event, writer);
  const DWORD even = count + (count & 1u);
  std::vector<BYTE> blob(18 + even, 0);
  Put16(blob.data(), blobSignature);
  Put16(blob.data() + 2, static_cast<WORD>(blob.size()));
  Put16(blob.data() + 4, eventSignature);
  Put16(blob.data() + 6, static_cast<WORD>(even));
  Put16(blob.data() + 8, blobKind);
  // With a count of 0 script is not read, and the blob is its 18-byte header alone.
  if (count != 0) std::memcpy(blob.data() + 18, script, count);
  return WriteCDRecord(blob.data(), blobSignature, static_cast<DWORD>(blob.size()), writer);
}
