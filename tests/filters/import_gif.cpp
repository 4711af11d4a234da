// Test import filter for GIF images: writes the .CD form the engine expects
// of an image import filter (the data type word, a graphic record and a
// bitmap header carrying the GIF's logical screen size). No bitmap data
// follows: the engine replaces it by the GIF's own bytes.
#include "nnotes/oslibrary.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr STATUS kNotGif = 0x3F01;
constexpr STATUS kCannotWrite = 0x3F02;

void PutWord(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutDword(unsigned char* p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) STATUS LibraryEntryPoint(void* block, WORD command, HMODULE,
                                                                          const char*, const char* path) {
  auto* data = static_cast<EDITIMPORTDATA*>(block);
  if (data == nullptr || command != EDIT_CONVERT || path == nullptr) return kNotGif;
  unsigned char gif[10];
  std::FILE* in = std::fopen(path, "rb");
  bool ok = in != nullptr && std::fread(gif, 1, sizeof gif, in) == sizeof gif && std::memcmp(gif, "GIF8", 4) == 0;
  if (in != nullptr) std::fclose(in);
  if (!ok) return kNotGif;
  unsigned char out[2 + 28 + 38] = {};
  PutWord(out, 1);
  unsigned char* graphic = out + 2;
  PutWord(graphic, 0x0099);
  PutDword(graphic + 2, 28);
  graphic[24] = 1;  // version
  unsigned char* bitmap = graphic + 28;
  PutWord(bitmap, 0x0095);
  PutDword(bitmap + 2, 38);
  bitmap[22] = gif[6];  // width
  bitmap[23] = gif[7];
  bitmap[24] = gif[8];  // height
  bitmap[25] = gif[9];
  PutWord(bitmap + 26, 8);  // bits per pixel
  PutWord(bitmap + 28, 1);  // samples per pixel
  PutWord(bitmap + 30, 8);  // bits per sample
  std::FILE* file = std::fopen(data->OutputFileName, "wb");
  if (file == nullptr) return kCannotWrite;
  ok = std::fwrite(out, 1, sizeof out, file) == sizeof out;
  if (std::fclose(file) != 0) ok = false;
  return ok ? NOERROR : kCannotWrite;
}

extern "C" __attribute__((visibility("default"))) WORD LibraryStatusText(STATUS status, char* buffer,
                                                                         WORD capacity) {
  const char* text = status == kNotGif ? "Test GIF filter: not a GIF image"
                     : status == kCannotWrite ? "Test GIF filter: cannot write the CD file"
                                              : nullptr;
  if (text == nullptr || capacity == 0) return 0;
  std::snprintf(buffer, capacity, "%s", text);
  return static_cast<WORD>(std::strlen(buffer));
}
