// Data types, item flags, note classes and value blocks of the note store.
//
// An item value, as NSFItemInfo hands it out and NSFItemScan passes it, is
// the data-type WORD followed by the data, in canonical form (packed,
// little-endian); its length counts the type word. Values given to
// NSFItemAppend are the data alone, with the type passed beside them.
#pragma once

#include "nnotes/global.h"
#include "nnotes/timedate.h"

// -- data types (the WORD that starts every stored value) --------------------
constexpr WORD TYPE_ERROR = 0x0000;
constexpr WORD TYPE_COMPOSITE = 1;       // rich text: CD records
constexpr WORD TYPE_OBJECT = 3;          // $FILE: FILEOBJECT + name
constexpr WORD TYPE_NOTEREF_LIST = 4;    // $REF: LIST + UNIDs
constexpr WORD TYPE_MIME_PART = 25;      // MIME_PART + boundary + headers + body
constexpr WORD TYPE_NUMBER = 768;        // one NUMBER (IEEE double)
constexpr WORD TYPE_NUMBER_RANGE = 769;  // RANGE + NUMBER[] + NUMBER_PAIR[]
constexpr WORD TYPE_TIME = 1024;         // one TIMEDATE
constexpr WORD TYPE_TIME_RANGE = 1025;   // RANGE + TIMEDATE[] + TIMEDATE_PAIR[]
constexpr WORD TYPE_TEXT = 1280;         // text bytes (LMBCS), no terminator
constexpr WORD TYPE_TEXT_LIST = 1281;    // LIST + WORD lengths[] + texts
constexpr WORD TYPE_RFC822_TEXT = 1282;  // RFC 822 header text kept as received
constexpr WORD TYPE_FORMULA = 1536;      // compiled formula

// -- item flags ---------------------------------------------------------------
constexpr WORD ITEM_SIGN = 0x0001;
constexpr WORD ITEM_SEAL = 0x0002;
constexpr WORD ITEM_SUMMARY = 0x0004;
constexpr WORD ITEM_READWRITERS = 0x0020;  // authors
constexpr WORD ITEM_NAMES = 0x0040;
constexpr WORD ITEM_PLACEHOLDER = 0x0100;
constexpr WORD ITEM_PROTECTED = 0x0200;
constexpr WORD ITEM_READERS = 0x0400;
constexpr WORD ITEM_UNCHANGED = 0x1000;

// -- note classes ---------------------------------------------------------------
constexpr WORD NOTE_CLASS_DOCUMENT = 0x0001;
constexpr WORD NOTE_CLASS_INFO = 0x0002;
constexpr WORD NOTE_CLASS_FORM = 0x0004;
constexpr WORD NOTE_CLASS_VIEW = 0x0008;
constexpr WORD NOTE_CLASS_ICON = 0x0010;
constexpr WORD NOTE_CLASS_DESIGN = 0x0020;
constexpr WORD NOTE_CLASS_ACL = 0x0040;
constexpr WORD NOTE_CLASS_HELP_INDEX = 0x0080;
constexpr WORD NOTE_CLASS_HELP = 0x0100;
constexpr WORD NOTE_CLASS_FILTER = 0x0200;
constexpr WORD NOTE_CLASS_FIELD = 0x0400;  // shared field
constexpr WORD NOTE_CLASS_REPLFORMULA = 0x0800;
constexpr WORD NOTE_CLASS_PRIVATE = 0x1000;
// Set on a design note's class to make it the database's default of that
// class (the default form, the default view).
constexpr WORD NOTE_CLASS_DEFAULT = 0x8000;
constexpr WORD NOTE_CLASS_ALL = 0x7FFF;
constexpr WORD NOTE_CLASS_ALLNONDATA = 0x7FFE;

// -- value blocks ---------------------------------------------------------------
// A block inside a pool: for item values the pool is the note handle and the
// block names the item; for a memory block from OSMemAlloc the pool is the
// memory handle and the block is NULLBLOCK.
using BLOCK = DWORD;
constexpr BLOCK NULLBLOCK = 0;

struct BLOCKID {
  DHANDLE pool;
  BLOCK block;
};

constexpr BLOCKID NULLBLOCKID = {NULLHANDLE, NULLBLOCK};

inline bool ISNULLBLOCKID(BLOCKID b) { return b.pool == NULLHANDLE; }

// Lists and ranges inside values (canonical form).
struct LIST {
  WORD ListEntries;  // count of entries that follow
};

struct RANGE {
  WORD ListEntries;   // single values that follow
  WORD RangeEntries;  // pairs after them
};

struct NUMBER_PAIR {
  NUMBER Lower;
  NUMBER Upper;
};

extern "C" {
// Address of a value block (an item value or a memory block), or null for a
// stale block. Locks of item values need no unlock but accept one.
NN_EXPORT void* OSLockBlock(BLOCKID block);
NN_EXPORT void OSUnlockBlock(BLOCKID block);
}
