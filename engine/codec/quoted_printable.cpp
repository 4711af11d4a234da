// Quoted-printable encoding of a body.
#include "codec/quoted_printable.h"

namespace {

// Characters of an encoded line before its soft break "=".
constexpr DWORD kLineMax = 76;

class QpOut {
 public:
  QpOut(char* out, DWORD capacity) : out_(out), capacity_(capacity) {}
  bool Put(const char* text, DWORD n) {
    if (capacity_ - used_ < n) return false;
    for (DWORD i = 0; i < n; ++i) out_[used_++] = text[i];
    return true;
  }
  DWORD Used() const { return used_; }

 private:
  char* out_;
  DWORD capacity_;
  DWORD used_ = 0;
};

}  // namespace

bool QuotedPrintableEncode(const BYTE* bytes, DWORD length, char* out, DWORD capacity, DWORD* written) {
  static const char kHex[] = "0123456789ABCDEF";
  QpOut q(out, capacity);
  DWORD column = 0;
  for (DWORD i = 0; i < length; ++i) {
    BYTE b = bytes[i];
    if (b == '\r' && i + 1 < length && bytes[i + 1] == '\n') continue;
    if (b == '\n') {
      if (!q.Put("\r\n", 2)) return false;
      column = 0;
      continue;
    }
    bool lineEndNext = i + 1 == length || bytes[i + 1] == '\n' || (bytes[i + 1] == '\r' && i + 2 < length && bytes[i + 2] == '\n');
    char piece[3];
    DWORD n;
    if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !lineEndNext)) {
      piece[0] = static_cast<char>(b);
      n = 1;
    } else {
      piece[0] = '=';
      piece[1] = kHex[b >> 4];
      piece[2] = kHex[b & 0xF];
      n = 3;
    }
    // A soft break keeps every line within 76 characters, "=" included.
    if (column + n > kLineMax - 1) {
      if (!q.Put("=\r\n", 3)) return false;
      column = 0;
    }
    if (!q.Put(piece, n)) return false;
    column += n;
  }
  *written = q.Used();
  return true;
}
