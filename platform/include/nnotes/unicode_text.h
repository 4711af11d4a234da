// Unicode text of files and mail parts: the encoding a byte-order mark
// names, strict decoding of UTF-8, UTF-16 and UTF-32 into UTF-8, and the
// decoding of text in a named set (the loaded sets of nls.h put '?' in
// place of what they cannot read; these say where the text stops being
// what it claims to be).
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace nn {
// The encoding a byte-order mark at the start of bytes names ("UTF-8",
// "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"), with *markLength its
// bytes; null (and 0) without a mark. FF FE 00 00 is UTF-32LE.
NN_EXPORT const char* UnicodeMarkEncoding(std::string_view bytes, std::size_t* markLength);
// True for the encodings UnicodeToUtf8 reads: UTF-8, UTF-16, UTF-16LE,
// UTF-16BE, UTF-32, UTF-32LE, UTF-32BE (case, '-' and '_' do not matter).
NN_EXPORT bool IsUnicodeEncodingName(const char* name);
// Text in one of those encodings as UTF-8. UTF-16 and UTF-32 read a
// leading mark, else are big-endian; a leading mark is never part of the
// result. Strict: false, *utf8 empty and *badOffset at the first byte that
// is not valid (an unpaired surrogate, a code above U+10FFFF, a malformed or
// cut sequence), or for an encoding that is none of these.
NN_EXPORT bool UnicodeToUtf8(std::string_view bytes, const char* encoding, std::string* utf8,
                             std::size_t* badOffset);
// Text in the platform character set csid (nls.h) as UTF-8, for files and
// parts that name their set. Not strict: a byte sequence the set does not
// define becomes U+FFFD, *badOffset (may be null) being the first such
// byte, or npos when every byte decoded. False, *utf8 empty, when the
// platform has no converter for the set.
NN_EXPORT bool CharsetToUtf8(std::string_view bytes, WORD csid, std::string* utf8, std::size_t* badOffset);
}  // namespace nn
