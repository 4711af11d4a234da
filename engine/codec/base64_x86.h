// Base64 with byte shuffles: the blocks of the encoder and decoder that
// x86 CPUs with SSSE3, AVX2 or AVX-512 byte permutes do sixteen, thirty-two
// or sixty-four characters at a time, and the choice of path, made once
// from what the CPU has.
//
// The table code in base64.cpp stays the path of every other CPU and of
// whatever a block does not cover (line ends, padding, strays, the last
// bytes); a block gives the very characters and bytes the tables give.
#pragma once

#include "nnotes/global.h"

enum class Base64Path : BYTE {
  kTable,  // the lookup tables alone
  kSsse3,  // 12 bytes to 16 characters and back per shuffle
  kAvx2,   // 24 bytes to 32 characters and back
  kAvx512,  // 48 bytes to 64 characters and back with byte permutes
};

// True when this CPU and this build run the path; always for kTable.
bool Base64PathAvailable(Base64Path path);

// The path the encoder and decoder use: the widest one available, chosen at
// the first call.
Base64Path Base64CurrentPath();

// Makes the encoder and decoder use path from now on, so that tests run
// each one (the table code included) on one machine. False, and no change,
// for a path this CPU does not run.
bool Base64UsePath(Base64Path path);

// Encodes blocks of 12 bytes at in into 16 characters each at out. Every
// block reads 16 bytes: the caller makes sure 4 more bytes after the last
// block may be read. Nothing happens on the table path.
void Base64EncodeBlocks(Base64Path path, const BYTE* in, DWORD blocks, char* out);

// Encodes `lines` whole lines of 57 bytes at in into 76 characters each,
// every line followed by the first lineEndLength (0 to 2) bytes of lineEnd,
// which holds two bytes. Each line is written as 80 characters, the last
// four overwritten by its line end and the next line: the caller makes
// sure 7 more bytes after the last line may be read (then at least 4 more
// bytes follow the text in out). Nothing happens on the table path.
void Base64EncodeLines(Base64Path path, const BYTE* in, DWORD lines, const char* lineEnd,
                       DWORD lineEndLength, char* out);

// Decodes text at in (length bytes) into out (room bytes) while it stays
// on group boundaries, as the table code would: whole groups of alphabet
// characters, three bytes each, and line ends (CR, LF) between groups
// skipped. Stops before anything else (a pad, a stray, a group broken by a
// line end) and where fewer than 16 bytes of text or 12 of room are left;
// the AVX-512 path skips every byte outside the alphabet between groups
// (there a pad changes nothing either) and goes on to the text's end and
// to the last whole group the room holds.
// Returns the text bytes taken and sets *stored to the bytes stored (no
// other byte of out is touched); 0 on the table path.
DWORD Base64DecodeRun(Base64Path path, const BYTE* in, DWORD length, BYTE* out, DWORD room,
                      DWORD* stored);
