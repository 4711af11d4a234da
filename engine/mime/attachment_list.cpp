// The attachment list of a note.
#include "mime/attachment_list.h"
#include "session/option_string.h"

#include "session/attachment_services.h"
#include "session/lmbcs_output.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks a note's attachment items and builds a linked list of their names as stored, as converted
// for output and, on request, without numbering. Each entry is allocated with calloc and belongs
// to the caller, who releases the chain with FreeAttachmentList. Listing can also change the note:
// names of certain empty attachments are set aside during the walk and detached after it.
constexpr WORD kNameBytes = 256;

void Copy(char (&field)[kNameBytes], const std::string& text) {
  std::size_t n = std::min<std::size_t>(text.size(), kNameBytes - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The length goes out as a WORD, so it is held at 0xFFFF; a plain cast of a longer size would wrap
// to a small number.
void Convert(LSXLsiSession* session, char (&field)[kNameBytes], const std::string& text, WORD charset) {
  TranslateLmbcsForOutput(session, text.data(), static_cast<WORD>(std::min<std::size_t>(text.size(), 0xFFFF)),
                          field, kNameBytes, charset, 1);
}

// "report.001.pdf" -> "report.pdf"; "" when the name has no such numbering.
std::string WithoutNumbering(const std::string& name) {
  std::size_t last = name.rfind('.');
  // A dot at position 0 must leave here, because last - 1 would wrap and the second search would
  // cover the whole name.
  if (last == std::string::npos || last == 0) return {};
  std::size_t before = name.rfind('.', last - 1);
  // The distance 4 is one dot and three digits. In "report.001.pdf" the dots stand at 6 and 10, so
  // the result joins "report" and ".pdf".
  if (before == std::string::npos || last - before != 4) return {};
  for (std::size_t i = before + 1; i < last; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return {};
  }
  return name.substr(0, before) + name.substr(last);
}

} // namespace

STATUS ListAttachments(LSXLsiSession* session, NOTEHANDLE note, WORD charset, AttachmentListEntry** head,
                       int variant) {
  if (head == nullptr) {
    AddInLogMessageText("ListAttachments: no place for the list", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  *head = nullptr;
  // tail is the link to fill next, first the caller's head and then the last entry's Next, so
  // entries keep item order without a special first case.
  AttachmentListEntry** tail = head;
  std::vector<std::string> emptyOnes;
  BLOCKID item;
  WORD type = 0;
  STATUS status = NSFItemInfo(note, ITEM_NAME_ATTACHMENT, MAXWORD, &item, &type, nullptr, nullptr);
  // Kept apart from status, which is nonzero whenever the walk ends; a note without attachments
  // thus returns NOERROR.
  STATUS result = NOERROR;
  for (; status == NOERROR;
       status = NSFItemInfoNext(note, item, ITEM_NAME_ATTACHMENT, MAXWORD, &item, &type, nullptr, nullptr)) {
    if (type != TYPE_OBJECT) continue;
    FILEOBJECT object{};
    std::string stored;
    if (nn::ReadAttachmentInfo(note, item, &object, &stored) != NOERROR) continue;
    if (stored.size() > 7 && StartsNoCase(stored, "mime.htm")) continue;
    if (stored.size() > 9 && EndsNoCase(stored, ".icon.gif")) continue;
    // With size 0, "data.001" is set aside for detaching, while "notes.txt" ends with a letter and
    // is listed.
    if (object.FileSize == 0 && (stored.empty() || !std::isalpha(static_cast<unsigned char>(stored.back())))) {
      emptyOnes.push_back(stored);
      continue;
    }
    // Zeroed memory gives a null Next, which ends the list, and empty base names when variant is
    // 0.
    auto* entry = static_cast<AttachmentListEntry*>(std::calloc(1, sizeof(AttachmentListEntry)));
    if (entry == nullptr) {
      AddInLogMessageText("ListAttachments: no memory for an entry", nnstatus::kNoMemory);
      result = nnstatus::kNoMemory;
      break;
    }
    Copy(entry->StoredName, stored);
    Convert(session, entry->ConvertedStoredName, stored, charset);
    if (variant != 0) {
      // Names of at most five converted bytes are not examined for numbering; their base name is
      // the stored name.
      std::string base = std::strlen(entry->ConvertedStoredName) > 5 ? WithoutNumbering(stored) : std::string();
      if (base.empty()) {
        Copy(entry->BaseName, stored);
        std::memcpy(entry->ConvertedBaseName, entry->ConvertedStoredName, kNameBytes);
      } else {
        Copy(entry->BaseName, base);
        Convert(session, entry->ConvertedBaseName, base, charset);
      }
    }
    *tail = entry;
    tail = &entry->Next;
  }
  // Detached only now: the walk's item handles stay valid while it runs.
  for (std::string& name : emptyOnes) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    DetachAttachment(note, buffer.data(), static_cast<WORD>(buffer.size()), 0);
  }
  return result;
}

void FreeAttachmentList(AttachmentListEntry* head) {
  while (head != nullptr) {
    // Next must be read before the entry is freed.
    AttachmentListEntry* next = head->Next;
    std::free(head);
    head = next;
  }
}
