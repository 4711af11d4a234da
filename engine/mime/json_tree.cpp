// The objects of the MIME writer's JSON tree; see json_tree.h.
#include "mime/json_tree.h"

#include "mime/mime_output.h"
#include "session/json_text.h"

// Writes the objects of the content array to the output as they come. Multipart writes a whole
// object, while OpenPart stops after "content": for the caller to write the value and ClosePart to
// end it; both call Separate first, which writes nothing before the first object.
void JsonContentArray::Separate() {
  if (objects_++ > 0) out_->Write(std::string(",") + out_->LineEnd);
}

// With line end "\n" and boundary "b1" the object takes four lines: the brace, the content type,
// the boundary and the closing brace.
void JsonContentArray::Multipart(const std::string& contentType, const std::string& boundary) {
  Separate();
  const std::string L = out_->LineEnd;
  std::string members = "\"contentType\":" + JsonQuoted(contentType);
  if (!boundary.empty()) members += "," + L + " \"boundary\":" + JsonQuoted(boundary);
  out_->Write("{" + L + " " + members + L + "}");
}

void JsonContentArray::OpenPart(const std::string& contentType,
                                const std::vector<std::pair<const char*, std::string>>& names,
                                const char* encoding) {
  Separate();
  std::string head = "{\"contentType\":" + JsonQuoted(contentType);
  for (const auto& [key, value] : names) head += std::string(",\"") + key + "\":" + JsonQuoted(value);
  head += ",\"contentTransferEncoding\":" + JsonQuoted(encoding) + ",\"content\":";
  out_->Write(head);
}

void JsonContentArray::ClosePart() { out_->Write("}"); }
