// The objects of the MIME writer's JSON tree (JSON=Yes). The tree's content
// array holds one object per multipart part, giving its content type and,
// for a part inside another, the boundary of the part it sits in, and one
// object per body part: its content type, the members that name it
// (contentId, filename), its transfer encoding and its content as one JSON
// string. Objects are separated by a comma and the output's line end.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct MimeOutput;

class JsonContentArray {
 public:
  explicit JsonContentArray(MimeOutput* out) : out_(out) {}

  // A multipart object; an empty boundary writes no "boundary" member.
  void Multipart(const std::string& contentType, const std::string& boundary);
  // A body part's object up to its "content" member, whose value the
  // caller writes before ClosePart. names: member names and values, in
  // order, written between the content type and the transfer encoding.
  void OpenPart(const std::string& contentType, const std::vector<std::pair<const char*, std::string>>& names,
                const char* encoding);
  void ClosePart();

 private:
  void Separate();

  MimeOutput* out_;
  int objects_ = 0;  // objects written so far
};
