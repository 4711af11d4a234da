// The message tree: a message stored as MIME part items read into its body
// parts, each with its media type and the multiparts around it, and each
// enclosed message (message/rfc822) read into a tree of its own, as a mail
// reader shows the message (engine/item only).
//
// Parts come from the part items of one field (layout in
// mime_part_readers.h): prolog parts open a multipart, epilog parts close
// one, and the delimiter stored before a part says which multipart it
// belongs to. A multipart body kept whole in one part and an enclosed
// message are read from their bytes (an enclosed message from the
// attachment that keeps it, transfer-decoded when a sender encoded it),
// to bounded depth and part count.
#pragma once

#include "item/mime_part_roles.h"
#include "item/mime_part_view.h"
#include "nnotes/global.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mimepart {

// One body part and its media type (the default of its place applied),
// and the multiparts around it.
struct TypedPart {
  PartView Part;
  std::string Type;
  std::vector<MimeBranch> Path;
};

// The body parts of one message: its own in order (enclosed messages among
// them), and each enclosed message (message/rfc822) read into a tree of
// its own, in the same order.
struct MessageTree {
  std::vector<TypedPart> Parts;
  std::vector<MessageTree> Enclosed;
};

// Owns the bytes enclosed messages are read from (bodies read from
// attachments, bodies a sender transfer-encoded), so that the views into
// them stay valid while the tree is used.
struct TreeBytes {
  std::deque<std::string> Held;
  std::size_t Parts = 0;
  std::size_t Multiparts = 0;  // numbers given to the multiparts read
  std::string_view Hold(std::string bytes) {
    Held.push_back(std::move(bytes));
    return Held.back();
  }
};

// The tree of a message stored as part items (values: the field's items,
// the first a MIME part). A part without a type of its own in a
// multipart/digest, known by the delimiter stored before it, is an
// enclosed message.
void ReadStoredTree(NOTEHANDLE note, const std::vector<ItemValue>& values, TreeBytes* held, MessageTree* tree);

}  // namespace mimepart
