// The chunk methods that add text, new lines, tabs, paragraphs, page breaks,
// anchors and links at the chunk's target,
// before it or after it by PositionFlag (content_operations.h).
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/content_operations.h"
#include "chunk/formula_slot.h"
#include "chunk/rewriting_pass.h"
#include "compose/link_composer.h"
#include "item/item_state.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>

// Turns each request for new content into one RunWalk call, packing counts, lengths and texts into
// its generic arguments. For text, new lines, tabs and links, the content operations read these
// back as SubCode, Number1 to Number3, Text1 and Text2, so their order matters. PositionFlag
// decides whether those operations write before or after the target, so it must be set before the
// walk. Most methods report through StatusWord, which the walk leaves behind.
STATUS NurvoRTChunk::AppendText(const char* text, WORD length, const char* fontSpec) {
  RunWalk(kOpAppendText, 0, length, 0, 0, text != nullptr ? text : "", fontSpec);
  // An empty text record the writer left inside a group that holds text
  // is merged away by a second walk, whose status then counts.
  RTItemState* state = Item != nullptr ? Item->State : nullptr;
  // A zero length skips the merge, since an empty record is then all the call asked for.
  if (state != nullptr && state->TextMergePending != 0 && length != 0) {
    RunWalk(kOpMergeText, 0, 0, 0, 0, nullptr, nullptr);
  }
  // Cleared even when no merge ran, so a later call on the same item doesn't act on this one's
  // flag.
  if (state != nullptr) state->TextMergePending = 0;
  return StatusWord;
}

STATUS NurvoRTChunk::AppendNewLines(WORD count, int newParagraph) {
  // The count travels as SubCode and is written in runs of at most 32: 70 breaks become 32, 32 and
  // 6. A nonzero Number1 adds a paragraph and its reference after them.
  RunWalk(kOpNewLines, count, newParagraph != 0 ? 1 : 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::AppendLink(const char* linkText, WORD textLength, const char* replicaOrUrl,
                                const char* viewUnid, const char* noteUnid, const char* comment,
                                WORD commentLength, const char* title, WORD titleLength, const char* anchor,
                                WORD anchorLength) {
  // Slots are emptied first because null arguments are not stored below; an earlier text would
  // otherwise show up in this link.
  for (int slot = 1; slot <= kEventRetStringCount; ++slot) CleanupEventRetString(slot);
  LinkKind = linkText != nullptr && linkText[0] != '\0' ? kLinkKindWithText : kLinkKindIconOnly;
  if (replicaOrUrl == nullptr || replicaOrUrl[0] == '\0') return nnstatus::kMissingArgument;
  // A colon anywhere in the target overrides the kind just chosen from the link text.
  if (std::strchr(replicaOrUrl, ':') != nullptr) LinkKind = kLinkKindUrl;
  // The slots hold copies, so a caller's texts need not outlive the call.
  const char* texts[kEventRetStringCount] = {replicaOrUrl, viewUnid, noteUnid, comment, title, anchor};
  // Slots count from 1 and the array from 0. WriteLink reads the slots by position, so the order
  // in texts must match its own list.
  for (int slot = 1; slot <= kEventRetStringCount; ++slot) {
    const char* text = texts[slot - 1];
    if (text != nullptr) SetEventRetString(static_cast<WORD>(slot), text, static_cast<WORD>(strnlen(text, 0xFFFE)));
  }
  RunWalk(kOpAppendLink, textLength, commentLength, titleLength, anchorLength, linkText, nullptr);
  for (int slot = 1; slot <= kEventRetStringCount; ++slot) CleanupEventRetString(slot);
  return NOERROR;
}

STATUS NurvoRTChunk::InsertText(const char* text, WORD length, const char* fontSpec) {
  // Zero makes PlacesAfter false, so InsertContentBefore does the writing and AppendContentAfter
  // returns at once.
  PositionFlag = 0;
  return AppendText(text, length, fontSpec);
}

STATUS NurvoRTChunk::AppendTabs(WORD count) {
  // Shares the run splitting of new lines, so 40 tabs become 32 and 8; the zero Number1 means no
  // paragraph follows.
  RunWalk(kOpTabs, count, 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::AppendPageBreak() {
  RunWalk(kOpPageBreak, 0, 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::AppendAnchor(const char* name, WORD length) {
  RunWalk(kOpAnchor, 0, length, 0, 0, name, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::InsertParagraph(const char* paragraphSpec, const char* fontSpec, const char* hideFormula,
                                     WORD formulaLength) {
  return AppendParagraphInternal(paragraphSpec, fontSpec, hideFormula, formulaLength, 0);
}

STATUS NurvoRTChunk::AppendParagraph(const char* paragraphSpec, const char* fontSpec, const char* hideFormula,
                                     WORD formulaLength) {
  return AppendParagraphInternal(paragraphSpec, fontSpec, hideFormula, formulaLength, 1);
}

STATUS NurvoRTChunk::AppendParagraphInternal(const char* paragraphSpec, const char* fontSpec,
                                             const char* hideFormula, WORD formulaLength, int position) {
  // No formula of an earlier call reaches this paragraph.
  StatusWord = NOERROR;
  PositionFlag = position;
  // Compiled before the walk, so a formula that fails leaves the content untouched.
  if (CompileIntoFormulaSlot(Session, hideFormula, formulaLength, "a new paragraph") != NOERROR) {
    StatusWord = nnstatus::kGeneralFailure;
    return StatusWord;
  }
  RunWalk(kOpNewParagraph, 0, 0, 0, 0, paragraphSpec, fontSpec);
  return StatusWord;
}

void NurvoRTChunk::AlterMIME(WORD, WORD, WORD, WORD, WORD, const char*, const char*, const char*,
                             NurvoRTChunk*) {
  // Nothing of the item changes; only the frame's save step remains.
  StatusWord = NOERROR;
  if (Item != nullptr && Item->AutoSave != 0 && Item->NoteHandle != NULLHANDLE)
    NSFNoteUpdate(Item->NoteHandle, 0);
}

STATUS NurvoRTChunk::AppendField(const char*, const char*, const char*, const char*, WORD, const char*, WORD,
                                 const char*, WORD, const char*, const char*, WORD, const char*, const char*) {
  AddInLogMessageText("%s: AppendField adds no field to rich text; nothing was appended", NOERROR,
                      Session->ProductLabel);
  return NOERROR;
}
