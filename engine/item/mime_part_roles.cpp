// The rule of which part of a message becomes what (see mime_part_roles.h).
#include "item/mime_part_roles.h"

#include <algorithm>
#include <map>

namespace {

// The image types the HTML import shows from a part.
bool IsShownImageType(const std::string& type) {
  return type == "image/gif" || type == "image/jpeg" || type == "image/pjpeg" || type == "image/png" ||
         type == "image/x-png";
}

// A text part the sender did not mark or name as a file: a reader shows it.
bool IsInlineText(const MimeLeafFacts& leaf) {
  return IsShownTextType(leaf.Type) && !leaf.Attachment && !leaf.NamesFile;
}

// The branch leaf takes of the multipart node; false when it is not inside.
bool BranchOf(const MimeLeafFacts& leaf, std::size_t node, std::size_t* branch) {
  for (const MimeBranch& b : leaf.Path) {
    if (b.Node == node) {
      *branch = b.Branch;
      return true;
    }
  }
  return false;
}

// The part a reader shows of each multipart/alternative: the one that holds
// the body; else the one that holds the first inline HTML text; else the
// first inline plain text. Alternatives without a text are not in the map.
std::map<std::size_t, std::size_t> ShownBranches(const std::vector<MimeLeafFacts>& leaves, std::size_t body) {
  std::map<std::size_t, std::size_t> shown;
  for (const MimeLeafFacts& leaf : leaves) {
    for (const MimeBranch& b : leaf.Path) {
      if (!b.Alternative || shown.count(b.Node) != 0) continue;
      std::size_t branch = 0;
      if (body < leaves.size() && BranchOf(leaves[body], b.Node, &branch)) {
        shown[b.Node] = branch;
        continue;
      }
      for (const char* type : {"text/html", "text/plain"}) {
        const auto first = std::find_if(leaves.begin(), leaves.end(), [&](const MimeLeafFacts& l) {
          return l.Type == type && IsInlineText(l) && BranchOf(l, b.Node, &branch);
        });
        if (first != leaves.end()) {
          shown[b.Node] = branch;
          break;
        }
      }
    }
  }
  return shown;
}

}  // namespace

bool IsShownTextType(const std::string& type) { return type == "text/plain" || type == "text/html"; }

std::vector<MimePartRole> MimePartRoles(const std::vector<MimeLeafFacts>& leaves, std::size_t body) {
  const std::map<std::size_t, std::size_t> shown = ShownBranches(leaves, body);
  const auto leftOut = [&](const MimeLeafFacts& leaf) {
    return std::any_of(leaf.Path.begin(), leaf.Path.end(), [&](const MimeBranch& b) {
      const auto s = shown.find(b.Node);
      return b.Alternative && s != shown.end() && s->second != b.Branch;
    });
  };
  std::vector<MimePartRole> roles(leaves.size(), MimePartRole::kFile);
  bool html = body < leaves.size() && leaves[body].Type == "text/html";
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const MimeLeafFacts& leaf = leaves[i];
    if (i == body) {
      roles[i] = MimePartRole::kBody;
    } else if (leaf.Type.compare(0, 10, "multipart/") == 0) {
      roles[i] = MimePartRole::kContainer;
    } else if (IsInlineText(leaf)) {
      roles[i] = leftOut(leaf) ? MimePartRole::kLeftOut : MimePartRole::kText;
      html = html || (roles[i] == MimePartRole::kText && leaf.Type == "text/html");
    }
  }
  // A picture is shown only by HTML that is imported; without any, every
  // image is a file.
  for (std::size_t i = 0; html && i < leaves.size(); ++i) {
    if (roles[i] == MimePartRole::kFile && IsShownImageType(leaves[i].Type)) roles[i] = MimePartRole::kPicture;
  }
  return roles;
}
