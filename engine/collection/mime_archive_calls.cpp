// The entry points of the collection's web-archive (.mht) and mail-archive
// (.eml) exports around SaveAsMIMEInternal (mime_export.cpp): to files,
// into a caller's buffer, or attached to a note. Each message is written
// by the item's MIME writer with the collection as its context.
#include "NurvoCollection.h"

#include "collection/mime_export.h"

#include <initializer_list>
#include <vector>

namespace {

// The source line the web archive's attachment failure line carries.
constexpr int kWebArchiveAttachFailLine = 1749;
// Each list names the extensions of the other export kinds and leaves out its own: .mht is missing
// here, .eml in the mail list. The rest of the two lists is the same, so an extension for a new
// export kind belongs in both.
constexpr std::initializer_list<const char*> kWebArchiveRefused = {".eml", ".htm", ".html", ".epub", ".json", ".csv"};
constexpr std::initializer_list<const char*> kMailArchiveRefused = {".mht", ".htm", ".html", ".epub", ".json", ".csv"};
constexpr char kWebArchiveFile[] = "Web Archive file. Should be '.mht'";
constexpr char kMailArchiveFile[] = "Mail Archive file. Should be '.eml'";

}  // namespace

// The name is checked before any rendering, and a refusal returns at once. The two null arguments
// are the buffer and its length, which a file export does not have; the 1 after them is 0 in the
// calls that fill a buffer.
void NurvoCollection::ExportToWebArchive(const char* fileName, const char* htmlHeader, const char* format,
                                         const char* mimeOptions, WORD mimeOptionLength, const char* options,
                                         WORD optionLength, CollectionQueryLinkData queryLinkData, NurvoRTItem* front,
                                         NurvoRTItem* end) {
  if (RefuseExportExtension(this, fileName, kWebArchiveRefused, kWebArchiveFile)) return;
  SaveAsMIMEInternal(fileName, kMimeExportWebArchive, htmlHeader, format, mimeOptions, mimeOptionLength, options,
                     optionLength, nullptr, nullptr, 1, queryLinkData, front, end);
}

// Differs from the web archive call only in the refused extensions, the message text and the kind
// constant, so the argument order of the two must stay in step.
void NurvoCollection::ExportToMailArchive(const char* fileName, const char* htmlHeader, const char* format,
                                          const char* mimeOptions, WORD mimeOptionLength, const char* options,
                                          WORD optionLength, CollectionQueryLinkData queryLinkData,
                                          NurvoRTItem* front, NurvoRTItem* end) {
  if (RefuseExportExtension(this, fileName, kMailArchiveRefused, kMailArchiveFile)) return;
  SaveAsMIMEInternal(fileName, kMimeExportMailArchive, htmlHeader, format, mimeOptions, mimeOptionLength, options,
                     optionLength, nullptr, nullptr, 1, queryLinkData, front, end);
}

// With a null file name there is no extension to check, and the caller's buffer and length pointer
// are handed on unchanged.
void NurvoCollection::GenerateWebArchive(const char* htmlHeader, const char* format, const char* mimeOptions,
                                         WORD mimeOptionLength, const char* options, WORD optionLength, char* buffer,
                                         DWORD* length, CollectionQueryLinkData queryLinkData,
                                         CollectionActOnText /*unused*/, NurvoRTItem* front, NurvoRTItem* end) {
  SaveAsMIMEInternal(nullptr, kMimeExportWebArchive, htmlHeader, format, mimeOptions, mimeOptionLength, options,
                     optionLength, buffer, length, 0, queryLinkData, front, end);
}

// Works in three steps: check the name, render into memory, attach. The file name goes to the
// check and to AttachMimeExport but not to the export.
void NurvoCollection::ExportToWebArchiveAttachment(const char* fileName, const char* htmlHeader, const char* format,
                                                   const char* mimeOptions, WORD mimeOptionLength,
                                                   const char* options, WORD optionLength,
                                                   CollectionQueryLinkData queryLinkData, NurvoRTItem* front,
                                                   NurvoRTItem* end) {
  if (RefuseExportExtension(this, fileName, kWebArchiveRefused, kWebArchiveFile)) return;
  // The vector owns the block and frees it on return or on an exception, so the pointer passed on
  // below is valid only within this call.
  std::vector<char> block(kMimeExportBufferSize, '\0');
  // Starts at zero so that the attach step never reads an unset length if the export leaves it
  // untouched.
  DWORD length = 0;
  // The text goes into the block only: no file is written.
  SaveAsMIMEInternal(nullptr, kMimeExportWebArchive, htmlHeader, format, mimeOptions, mimeOptionLength, options,
                     optionLength, block.data(), &length, 0, queryLinkData, front, end);
  AttachMimeExport(this, fileName, options, optionLength, block.data(), length, false, kWebArchiveAttachFailLine);
}
