// Encoding and decoding of typed item data (the bytes after the type word),
// canonical form: packed, little-endian.
//
//   TYPE_TEXT          text bytes
//   TYPE_TEXT_LIST     WORD count, WORD length[count], texts back to back
//   TYPE_NUMBER        NUMBER (8-byte IEEE double)
//   TYPE_NUMBER_RANGE  WORD singles, WORD pairs, NUMBER[singles], NUMBER_PAIR[pairs]
//   TYPE_TIME          TIMEDATE (DWORD Innards[0], DWORD Innards[1])
//   TYPE_TIME_RANGE    WORD singles, WORD pairs, TIMEDATE[singles], TIMEDATE_PAIR[pairs]
//   TYPE_RFC822_TEXT   RFC 822 item descriptor (WORD its own length, at least
//                      14; DWORD flags; WORD native, name, delimiter and body
//                      lengths), then the four texts back to back
// Decoders check every count and length against the bytes given and return
// false for data that does not hold what it declares.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"
#include "nnotes/timedate.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nn {

NN_EXPORT bool DecodeTextList(const BYTE* data, std::size_t length, std::vector<std::string>* out);
// False when the list does not fit the format (more than 65535 entries or
// an entry longer than 65535 bytes).
NN_EXPORT bool EncodeTextList(const std::vector<std::string>& entries, std::vector<BYTE>* out);

NN_EXPORT bool DecodeNumbers(const BYTE* data, std::size_t length, std::vector<NUMBER>* singles,
                             std::vector<NUMBER_PAIR>* pairs);
NN_EXPORT std::vector<BYTE> EncodeNumbers(const std::vector<NUMBER>& singles,
                                          const std::vector<NUMBER_PAIR>& pairs = {});

NN_EXPORT bool DecodeTimes(const BYTE* data, std::size_t length, std::vector<TIMEDATE>* singles,
                           std::vector<TIMEDATE_PAIR>* pairs);
NN_EXPORT std::vector<BYTE> EncodeTimes(const std::vector<TIMEDATE>& singles,
                                        const std::vector<TIMEDATE_PAIR>& pairs = {});

// The native value of an RFC 822 text item ("1.0" of a MIME-Version item):
// what the item means as text, not the header it was read from.
NN_EXPORT bool DecodeRfc822Text(const BYTE* data, std::size_t length, std::string* native);

// Single number / time (TYPE_NUMBER, TYPE_TIME data).
NN_EXPORT bool DecodeNumber(const BYTE* data, std::size_t length, NUMBER* out);
NN_EXPORT std::vector<BYTE> EncodeNumber(NUMBER value);
NN_EXPORT bool DecodeTime(const BYTE* data, std::size_t length, TIMEDATE* out);
NN_EXPORT std::vector<BYTE> EncodeTime(const TIMEDATE& value);

} // namespace nn
