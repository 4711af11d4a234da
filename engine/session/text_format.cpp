// Plain printf conversions written directly (see text_format.h).
#include "session/text_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

enum class Length { kInt, kChar, kShort, kLong, kLongLong, kSize };

struct Directive {
  bool zero = false;
  bool left = false;
  std::size_t width = 0;
  Length length = Length::kInt;
  char conversion = 0;
};

// Reads the conversion after a '%' at *p (moved past it); false for one
// written by the C library only.
bool ReadDirective(const char** p, Directive* s) {
  const char* f = *p;
  for (;; ++f) {
    if (*f == '0') s->zero = true;
    else if (*f == '-') s->left = true;
    else break;
  }
  while (*f >= '0' && *f <= '9') {
    s->width = s->width * 10 + static_cast<std::size_t>(*f - '0');
    if (s->width > 4096) return false;
    ++f;
  }
  if (*f == 'h') {
    ++f;
    s->length = Length::kShort;
    if (*f == 'h') {
      ++f;
      s->length = Length::kChar;
    }
  } else if (*f == 'l') {
    ++f;
    s->length = Length::kLong;
    if (*f == 'l') {
      ++f;
      s->length = Length::kLongLong;
    }
  } else if (*f == 'z') {
    ++f;
    s->length = Length::kSize;
  }
  s->conversion = *f;
  switch (*f) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      break;
    case 'c':
    case 's':
      if (s->zero || s->length != Length::kInt) return false;
      break;
    case '%':
      if (s->zero || s->left || s->width != 0 || s->length != Length::kInt) return false;
      break;
    default:
      return false;
  }
  *p = f + 1;
  return true;
}

// Bytes put at out while they fit before its last byte; counts them all.
class Sink {
 public:
  Sink(char* out, std::size_t size) : out_(out), room_(out != nullptr && size > 0 ? size - 1 : 0) {}
  void Put(const char* text, std::size_t n) {
    if (used_ < room_) std::memcpy(out_ + used_, text, n < room_ - used_ ? n : room_ - used_);
    used_ += n;
  }
  void Repeat(char ch, std::size_t n) {
    if (used_ < room_) std::memset(out_ + used_, ch, n < room_ - used_ ? n : room_ - used_);
    used_ += n;
  }
  int Finish(std::size_t size) {
    if (out_ != nullptr && size > 0) out_[used_ < room_ ? used_ : room_] = '\0';
    return static_cast<int>(used_);
  }

 private:
  char* out_;
  std::size_t room_;
  std::size_t used_ = 0;
};

void PutPadded(Sink& sink, const Directive& s, const char* text, std::size_t n) {
  const std::size_t pad = s.width > n ? s.width - n : 0;
  if (!s.left) sink.Repeat(' ', pad);
  sink.Put(text, n);
  if (s.left) sink.Repeat(' ', pad);
}

void PutNumber(Sink& sink, const Directive& s, bool negative, std::uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  const unsigned base = s.conversion == 'x' || s.conversion == 'X' ? 16 : 10;
  const char* set = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    *--p = set[value % base];
    value /= base;
  } while (value != 0);
  const std::size_t n = static_cast<std::size_t>(end - p) + (negative ? 1 : 0);
  const std::size_t pad = s.width > n ? s.width - n : 0;
  if (s.left) {
    if (negative) sink.Put("-", 1);
    sink.Put(p, static_cast<std::size_t>(end - p));
    sink.Repeat(' ', pad);
  } else if (s.zero) {
    if (negative) sink.Put("-", 1);
    sink.Repeat('0', pad);
    sink.Put(p, static_cast<std::size_t>(end - p));
  } else {
    sink.Repeat(' ', pad);
    if (negative) sink.Put("-", 1);
    sink.Put(p, static_cast<std::size_t>(end - p));
  }
}

std::int64_t SignedArg(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<signed char>(va_arg(args, int));
    case Length::kShort: return static_cast<short>(va_arg(args, int));
    case Length::kLong: return va_arg(args, long);
    case Length::kLongLong: return va_arg(args, long long);
    case Length::kSize: return static_cast<std::int64_t>(va_arg(args, std::size_t));
    case Length::kInt: break;
  }
  return va_arg(args, int);
}

std::uint64_t UnsignedArg(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::kShort: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::kLong: return va_arg(args, unsigned long);
    case Length::kLongLong: return va_arg(args, unsigned long long);
    case Length::kSize: return va_arg(args, std::size_t);
    case Length::kInt: break;
  }
  return va_arg(args, unsigned);
}

}  // namespace

int FormatTextV(char* out, std::size_t size, const char* format, va_list args) {
  if (format == nullptr) {
    if (out != nullptr && size > 0) out[0] = '\0';
    return -1;
  }
  va_list list;
  va_copy(list, args);
  Sink sink(out, size);
  for (const char* f = format;;) {
    const char* mark = std::strchr(f, '%');
    const char* end = mark != nullptr ? mark : f + std::strlen(f);
    if (end != f) sink.Put(f, static_cast<std::size_t>(end - f));
    if (mark == nullptr) break;
    f = mark + 1;
    Directive s;
    if (!ReadDirective(&f, &s)) {
      // The library writes the whole text anew from the caller's list.
      va_end(list);
      return std::vsnprintf(out, size, format, args);
    }
    switch (s.conversion) {
      case '%':
        sink.Put("%", 1);
        break;
      case 'c': {
        const char ch = static_cast<char>(va_arg(list, int));
        PutPadded(sink, s, &ch, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(list, const char*);
        if (text == nullptr) text = "(null)";
        PutPadded(sink, s, text, std::strlen(text));
        break;
      }
      case 'd':
      case 'i': {
        const std::int64_t v = SignedArg(s.length, list);
        const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        PutNumber(sink, s, v < 0, magnitude);
        break;
      }
      default:
        PutNumber(sink, s, false, UnsignedArg(s.length, list));
        break;
    }
  }
  va_end(list);
  return sink.Finish(size);
}

int FormatText(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatTextV(out, size, format, args);
  va_end(args);
  return n;
}
