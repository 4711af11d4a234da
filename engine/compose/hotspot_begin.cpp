// The hotspot begin record of the composers (see hotspot_begin.h).
#include "compose/hotspot_begin.h"

#include "compose/record_writer.h"
#include "records/host_bytes.h"

#include "nnotes/hotspot_sign.h"
#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <vector>

using hostbytes::Put16;
using hostbytes::Put32;

// Builds a hotspot begin record in memory, signs its data when asked and passes it to the writer
// in one call. The header words are filled in last, because a signature changes both the size and
// the flags.
STATUS WriteHotspotBegin(WORD signature, WORD type, DWORD flags, const BYTE* data, DWORD count, DWORD extra,
                         bool sign, RecordWriterState* writer) {
  std::vector<BYTE> r(kHotspotBeginFixed + count + extra, 0);
  if (count != 0) std::memcpy(r.data() + kHotspotBeginFixed, data, count);
  if (sign && count != 0) {
    DHANDLE h = NULLHANDLE;
    WORD length = 0;
    if (NSFHotspotSign(data, static_cast<WORD>(count), &h, &length) == NOERROR) {
      // The 2 is the signature's length word. With 10 data and 2 extra bytes the record has 28
      // bytes; a 100-byte signature then starts at 30 and ends the record at 130.
      if (r.size() + 2 + length <= kMaxWriterRecord) {
        const std::size_t at = r.size();
        r.resize(at + 2 + length, 0);
        Put16(r.data() + at, length);
        std::memcpy(r.data() + at + 2, OSLockObject(h), length);
        OSUnlockObject(h);
        flags |= kHotspotSigned;
      } else {
        AddInLogMessageText("Hotspot: the signature does not fit the hotspot's record; it is left unsigned",
                            nnstatus::kGeneralFailure);
      }
      // A successful signing leaves the handle to this function, which frees it whether or not the
      // signature was used.
      OSMemFree(h);
    } else {
      AddInLogMessageText("Hotspot: the hotspot's data could not be signed; it is left unsigned",
                          nnstatus::kGeneralFailure);
    }
  }
  Put16(r.data(), signature);
  Put16(r.data() + 2, static_cast<WORD>(r.size()));
  Put16(r.data() + 4, type);
  Put32(r.data() + 8, flags);
  Put16(r.data() + 12, static_cast<WORD>(count + extra));
  return WriteCDRecord(r.data(), signature, static_cast<DWORD>(r.size()), writer);
}
