// Attachment download links in a parsed HTML tree, as an item's attachment
// synchronisation reconciles its HTML with the note's file attachments:
// collecting the attachments the HTML names, turning plain-text attachment
// notes ("((name))", "(See attached file: 'name')", "(Attached file:
// 'name')") into links, appending a link for one attachment, and renaming
// the file a link names.
//
// A link is an a element whose href is
//   xsp/.ibmmodres/domino/OpenAttachment/PATH/UNID/ITEM/NAME
// (database path with "/" separators, the note's UNID as 32 hex digits,
// the item name, the file name), holding an img of the attachment icon.
// The parts are percent-encoded only where a character would break the
// link (quotes, "<", ">", blank, "#", "?", "%"); the printer writes "&" as
// "&amp;". Names read back from links are decoded, so a second run over
// links written here finds the same names and changes nothing.
#pragma once

#include "nnotes/global.h"

#include <string>

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// The mode that appends a link (kAttachmentModeLinks and
// kAttachmentModeRename are in import_context.h).
constexpr WORD kAttachmentModeAppend = 3;

// Bytes of each name of an entry, terminator included; longer names are
// cut on a character boundary.
constexpr DWORD kAttachmentLinkNameSize = 256;

// One attachment the HTML names (zero-filled when made, appended at the
// end of the caller's list; the caller frees the list).
struct AttachmentLinkEntry {
  char DisplayName[kAttachmentLinkNameSize];       // in the platform character set
  char FileName[kAttachmentLinkNameSize];          // in the platform character set
  char DisplayNameFound[kAttachmentLinkNameSize];  // as the HTML has it
  char FileNameFound[kAttachmentLinkNameSize];     // as the HTML has it
  DWORD Linked;  // 1 once a link for it was appended
  AttachmentLinkEntry* Next;
};

void FreeAttachmentLinkList(AttachmentLinkEntry* head);

// Walks node, its following siblings and their subtrees in document order,
// doing the pass's attachment mode:
// - kAttachmentModeLinks: every link to an attachment adds an entry to the
//   list whose head pointer (AttachmentLinkEntry**) is the pass's
//   attachment list; a text note becomes the text before it, a link after
//   that text, and a text node with the rest (scanned in turn); it adds an
//   entry too. A blank just before the note is dropped with it.
// - kAttachmentModeAppend: after the body element's children, an hr and a
//   link to the list's first entry (marked linked) are appended to it.
// - kAttachmentModeRename: links whose file is the old name (the pass's
//   attachment list, a text; compared without regard to case) name the
//   pass's new name instead.
// The item whose note is processed is the pass's item. Without memory for
// an entry the rest of that sibling chain is left as it is. depth is the
// level of node, for traces (debug level 5 and above).
void RecurseAlter(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, int depth);

// The text with the characters that break a link percent-encoded.
std::string EncodeLinkPart(const std::string& text);
// The text with every "%XX" of two hexadecimal digits decoded.
std::string DecodeLinkPart(const std::string& text);
