// Reading an image record chain of a record list: an image header (125),
// optionally one image size record (82, written for PNG images), then one
// or more image segments (124). The chain's bytes are the segments' data in
// order, each segment bounded by its own record and the whole by the
// declared size (the size record's when present, else the header's).
//
// A chain shorter than it declares is used as far as it goes, with one log
// line; a segment that claims more data than its record holds gives what
// the record holds, with a corrupt-record line.
#pragma once

#include "nnotes/global.h"

struct RecordNode;

struct ImageChain {
  const RecordNode* Header;        // 125
  const RecordNode* SizeRecord;    // 82, or null
  const RecordNode* FirstSegment;  // 124
  WORD HeaderType;                 // the header's image type (1 GIF, 2 JPEG, 3 PNG, 0 unknown)
  WORD Width;                      // pixels as the header says; 0 means not given
  WORD Height;
  DWORD DeclaredSize;  // bytes the chain declares
};

// Fills chain when node is an image header long enough for its fields,
// followed by an optional size record and an image segment; false (chain
// zeroed) otherwise.
bool OpenImageChain(const RecordNode* node, ImageChain* chain);

// Walks the chain's bytes run by run, one run per segment.
class ImageChainReader {
 public:
  explicit ImageChainReader(const ImageChain& chain);
  // The next run: false at the end of the chain.
  bool Next(const BYTE** bytes, DWORD* length);
  // Bytes handed out so far.
  DWORD Delivered() const { return delivered_; }

 private:
  const ImageChain& chain_;
  const RecordNode* next_;
  DWORD delivered_ = 0;
  bool ended_ = false;
};

// Bytes the chain really holds: at most the declared size, less when its
// segments end first (logged once per call).
DWORD ImageChainLength(const ImageChain& chain);

// Copies up to n of the chain's first bytes into out; returns the count.
DWORD ImageChainPeek(const ImageChain& chain, BYTE* out, DWORD n);

// The chain's image type: what its first bytes show, else the header's.
WORD ImageChainType(const ImageChain& chain);
