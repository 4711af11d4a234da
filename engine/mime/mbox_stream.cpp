// mboxrd quoting of a message's lines, as a filter and as a stream.
#include "mime/mbox_stream.h"

#include <new>

namespace {

constexpr std::string_view kFrom = "From ";

// Gives back held characters from two counts alone, which suffices because they can only be '>'
// signs followed by the start of "From ".
void Release(std::string* out, std::size_t quotes, std::size_t matched) {
  out->append(quotes, '>');
  out->append(kFrom.substr(0, matched));
}

struct Cookie {
  FILE* target;
  MboxQuoter quoter;
};

// Returns the size taken in, not the size written: quoting adds bytes and held-back ones come
// later, so the written count would mislead stdio.
ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
  auto* c = static_cast<Cookie*>(cookie);
  std::string out = c->quoter.Put(std::string_view(data, size));
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), c->target) != out.size()) return -1;
  return static_cast<ssize_t>(size);
}

int CookieClose(void* cookie) {
  auto* c = static_cast<Cookie*>(cookie);
  std::string rest = c->quoter.Finish();
  int result = 0;
  if (!rest.empty() && std::fwrite(rest.data(), 1, rest.size(), c->target) != rest.size()) result = EOF;
  if (std::fflush(c->target) != 0) result = EOF;
  delete c;
  return result;
}

} // namespace

// At a line start characters are held until the line is decided. ">From " comes out as ">>From ",
// while ">Frog" is released unchanged at the 'g'. The state lives in members, so "Fr" and "om " in
// two calls still match.
std::string MboxQuoter::Put(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (!atLineStart_) {
      out += c;
      atLineStart_ = c == '\n';
      continue;
    }
    if (matched_ == 0 && c == '>') {
      ++quotes_;
      continue;
    }
    if (c == kFrom[matched_]) {
      if (++matched_ == kFrom.size()) {
        out += '>';
        Release(&out, quotes_, matched_);
        quotes_ = matched_ = 0;
        atLineStart_ = false;
      }
      continue;
    }
    Release(&out, quotes_, matched_);
    quotes_ = matched_ = 0;
    out += c;
    atLineStart_ = c == '\n';
  }
  return out;
}

std::string MboxQuoter::Finish() {
  std::string out;
  Release(&out, quotes_, matched_);
  quotes_ = matched_ = 0;
  return out;
}

FILE* OpenMboxStream(FILE* target) {
  if (target == nullptr) return nullptr;
  auto* cookie = new (std::nothrow) Cookie{target, {}};
  if (cookie == nullptr) return nullptr;
  cookie_io_functions_t functions{};
  functions.write = CookieWrite;
  functions.close = CookieClose;
  FILE* stream = fopencookie(cookie, "w", functions);
  // Once the stream exists, CookieClose frees the cookie; only a failed open leaves that to this
  // function.
  if (stream == nullptr) delete cookie;
  return stream;
}
