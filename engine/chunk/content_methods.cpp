// The chunk methods that add text and new lines at the chunk's target,
// before it or after it by PositionFlag (content_operations.h).
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/content_operations.h"
#include "chunk/rewriting_pass.h"
#include "item/item_state.h"

STATUS NurvoRTChunk::AppendText(const char* text, WORD length, const char* fontSpec) {
  RunWalk(kOpAppendText, 0, length, 0, 0, text != nullptr ? text : "", fontSpec);
  // An empty text record the writer left inside a group that holds text
  // is merged away by a second walk, whose status then counts.
  RTItemState* state = Item != nullptr ? Item->State : nullptr;
  if (state != nullptr && state->TextMergePending != 0 && length != 0) {
    RunWalk(kOpMergeText, 0, 0, 0, 0, nullptr, nullptr);
  }
  if (state != nullptr) state->TextMergePending = 0;
  return StatusWord;
}

STATUS NurvoRTChunk::AppendNewLines(WORD count, int newParagraph) {
  RunWalk(kOpNewLines, count, newParagraph != 0 ? 1 : 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}
