// The engine's link icons: the small GIF89a pictures that stand beside a
// rendered link to a database, a view, a document or an anchor, the
// picture of a link whose target cannot be read, the twisty of a
// collapsible section, the bullets of check-box lists and the picture of a
// file-attachment hotspot. One table serves every
// writer that shows them (HTML and MIME renderings, link files, the link
// records of converted mail), so each picture exists once.
//
// The pictures are our own drawings (scripts/make_link_icons.py writes
// link_icon_data.cpp). Their byte sizes are fixed: pages and messages size
// their parts and records from them.
#pragma once

#include "nnotes/global.h"

enum class LinkIconKind : BYTE {
  kDatabase,
  kView,
  kDocument,
  kAnchor,
  kBroken,
  kTwisty,  // a section's twisty (16 by 16), not a link's
  // The bullets of check-box lists in a message (12 by 12), not a link's.
  kChecked,
  kUnchecked,
  // The picture of a file-attachment hotspot (23 by 32), not a link's.
  kAttachment,
};

constexpr int kLinkIconKinds = 9;

struct LinkIcon {
  LinkIconKind Kind;
  const char* FileName;       // file name when saved, e.g. "doclink.gif"
  const char* DefaultSource;  // image source on a server, e.g. "/icons/doclink.gif"
  // Content-ID of the image part of a message ("_a_doclink") and the source
  // that names it ("cid:_a_doclink"); null for the broken-link icon, which
  // messages do not carry.
  const char* ContentId;
  const char* ContentIdSource;
  WORD Width;   // pixels
  WORD Height;  // pixels
  const BYTE* Gif;
  DWORD GifSize;       // bytes
  DWORD Base64Length;  // characters of its base64 text without line ends
};

// The icon of a kind.
const LinkIcon& GetLinkIcon(LinkIconKind kind);

// The folder name of saved icons inside an image folder, and the prefix of
// relative sources ("icons/doclink.gif").
constexpr char kLinkIconFolder[] = "icons";
