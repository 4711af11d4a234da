// The MD5 digest of bytes in lower-case hexadecimal, as the MIME probe
// gives it for each part. Header only: it uses the engine's digest, which
// the test programs that include it link.
#pragma once

#include "codec/md5.h"

#include <string>

namespace nntest {

inline std::string Md5Hex(const std::string& bytes) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes.data(), static_cast<DWORD>(bytes.size()));
  char hex[kMd5HexSize] = {};
  Md5FinalHex(&context, hex);
  return hex;
}

} // namespace nntest
