// What becomes of each part of a message when its MIME body turns into
// rich text. One rule for the whole conversion: the text reader asks it
// which texts to append, and the detach step which parts to keep as files,
// so that no part falls between the two.
//
// Mail readers show a message as its body (text/html, else text/plain),
// then each further inline text part in turn, the pictures those texts
// name by cid:, and one of each set of alternatives; everything else is
// offered as a file. Each part a sender sent is therefore kept: as the
// body, as text appended to it, as a picture in the page, or as a file;
// only a text/plain or text/html part that is an alternative not shown is
// left out, the text shown saying what it says.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class MimePartRole {
  kBody,       // the chosen body text
  kText,       // a further inline text part, appended to the body in order
  kPicture,    // an image the HTML may show by cid:; a file when it does not
  kLeftOut,    // a text alternative of the one shown
  kFile,       // a file of the note with a hotspot
  kContainer,  // a multipart not split into parts (no boundary): neither
};

// One multipart around a part: which of its parts holds it.
struct MimeBranch {
  std::size_t Node;    // the multipart (any number unique in the message)
  bool Alternative;    // multipart/alternative
  std::size_t Branch;  // its part that holds the leaf (0-based)
};

// What the rule reads of one leaf part of a message.
struct MimeLeafFacts {
  std::string Type;                // media type, lower case
  bool Attachment = false;         // Content-Disposition: attachment
  bool NamesFile = false;          // a filename= or name= parameter
  std::vector<MimeBranch> Path;    // the multiparts around it, outermost first
};

// The role of every leaf (same order). body: the index of the chosen body
// text among leaves, or past the end when the message has none of its own
// (its text came from an enclosed message, or it is only files).
std::vector<MimePartRole> MimePartRoles(const std::vector<MimeLeafFacts>& leaves, std::size_t body);

// Whether the HTML import reads a part of this type (text/plain and
// text/html are the texts a mail reader shows inline).
bool IsShownTextType(const std::string& type);
