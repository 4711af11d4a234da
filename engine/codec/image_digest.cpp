// MD5 digest of an image record chain.
#include "codec/image_digest.h"

#include "codec/md5.h"
#include "records/image_chain.h"

#include "nnotes/status.h"

STATUS ImageRecordsMd5(const RecordNode* header, char* destination) {
  ImageChain chain;
  if (destination == nullptr || !OpenImageChain(header, &chain)) return nnstatus::kGeneralFailure;
  ImageChainLength(chain);  // logs a short chain once
  Md5Context context;
  Md5Init(&context);
  ImageChainReader reader(chain);
  const BYTE* bytes = nullptr;
  DWORD n = 0;
  while (reader.Next(&bytes, &n)) Md5Update(&context, bytes, n);
  return Md5FinalHex(&context, destination);
}
