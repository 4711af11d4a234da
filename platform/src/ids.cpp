// Identifier text forms and fresh UNIDs.
#include "nnotes/ids.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Converts UNIDs and replica IDs to and from fixed-length hex text, and makes fresh UNIDs. Both
// directions put Innards[1] before Innards[0], and File before Note, so a round trip restores the
// same value. Parsing takes digits of either case and fills the caller's structure only once the
// whole text has passed; a short text fails at its terminator, which is no digit.
bool ParseHexWords(const char* text, DWORD* words, int count) {
  if (text == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    DWORD v = 0;
    for (int j = 0; j < 8; ++j) {
      char c = text[i * 8 + j];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = (v << 4) | static_cast<DWORD>(d);
    }
    words[i] = v;
  }
  return text[count * 8] == '\0';
}

} // namespace

void UnidToText(const UNID* unid, char* buffer) {
  if (buffer == nullptr) return;
  if (unid == nullptr) {
    buffer[0] = '\0';
    return;
  }
  // The buffer must have room for UNID_TEXT_SIZE bytes; the full text is 32 digits and a zero.
  std::snprintf(buffer, UNID_TEXT_SIZE, "%.8X%.8X%.8X%.8X", unid->File.Innards[1], unid->File.Innards[0],
                unid->Note.Innards[1], unid->Note.Innards[0]);
}

BOOL TextToUnid(const char* text, UNID* unid) {
  DWORD w[4];
  if (unid == nullptr || !ParseHexWords(text, w, 4)) return FALSE;
  unid->File.Innards[1] = w[0];
  unid->File.Innards[0] = w[1];
  unid->Note.Innards[1] = w[2];
  unid->Note.Innards[0] = w[3];
  return TRUE;
}

void ReplicaIdToText(const DBREPLICAID* id, char* buffer) {
  if (buffer == nullptr) return;
  if (id == nullptr) {
    buffer[0] = '\0';
    return;
  }
  std::snprintf(buffer, REPLICAID_TEXT_SIZE, "%.8X%.8X", id->Innards[1], id->Innards[0]);
}

BOOL TextToReplicaId(const char* text, DBREPLICAID* id) {
  DWORD w[2];
  if (id == nullptr || !ParseHexWords(text, w, 2)) return FALSE;
  id->Innards[1] = w[0];
  id->Innards[0] = w[1];
  return TRUE;
}

void NewUnid(UNID* unid) {
  if (unid == nullptr) return;
  // Random bits from the system, a per-process counter and the process id:
  // unique across processes without a shared store.
  static std::atomic<DWORD>* counter = new std::atomic<DWORD>(0);
  std::random_device rd;
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  unid->File.Innards[0] = rd();
  unid->File.Innards[1] = rd() ^ static_cast<DWORD>(::getpid());
  // The mask limits the random bits to the upper half, so the lower 16 bits come from the time and
  // the counter alone.
  unid->Note.Innards[0] = now.Innards[0] ^ (rd() & 0xFFFF0000u) ^ counter->fetch_add(1);
  unid->Note.Innards[1] = now.Innards[1];
}
