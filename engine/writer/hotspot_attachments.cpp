// Attachment hotspots: the file an attachment hotspot stands for, exposed
// as AttachmentHandling= says: not at all (IGNORE), as the server URL of
// the attachment (URL), as a file extracted into the attachment folder and
// linked (DISK), as a note naming the file (NAME), or, for MIME output, as
// a link to the message's attachment part (REF). The hotspot's icon and
// text render after the markup written here, inside the anchor when one was
// opened.
//
// Hotspot data: the attachment's stored name, NUL-terminated, then the
// display name (the file's name when attached; may be empty).
//
// Extracted files stay inside their folder: the file takes the plain last
// component of the stored name (session/output_file.h), the link the same
// name percent-encoded. In a collection export the name is claimed
// (session/export_file_names.h), so no file writes over another.
#include "writer/hotspot_call.h"
#include "writer/hotspot_writer.h"

#include "NurvoRTItem.h"
#include "codec/attachment_digest.h"
#include "item/item_attachments.h"
#include "records/record_list.h"
#include "session/attachment_services.h"
#include "session/conversion_context.h"
#include "session/database_helpers.h"
#include "session/export_file_names.h"
#include "session/messages.h"
#include "session/output_file.h"
#include "session/run_failures.h"
#include "session/temp_directory.h"
#include "writer/open_tags.h"
#include "writer/render_steps.h"

#include "nnotes/ids.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kAnchorCloser[] = "</a>";
constexpr std::size_t kDigestSize = 33;  // 32 hex digits and the terminator

void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

const char* Text(const ConversionContext* c, ContextText which) {
  const char* t = c->Options.Texts[which];
  return t != nullptr ? t : "";
}

struct Names {
  std::string stored;   // the attachment's stored name
  std::string display;  // the display name, else the stored name
};

Names ReadNames(std::string_view data) {
  Names n;
  const std::size_t end = data.find('\0');
  n.stored.assign(data.substr(0, end));
  if (end != std::string_view::npos) {
    std::string_view rest = data.substr(end + 1);
    n.display.assign(rest.substr(0, rest.find('\0')));
  }
  if (n.display.empty()) n.display = n.stored;
  return n;
}

NOTEHANDLE RenderedNote(const ConversionContext* c) {
  const NurvoRTItem* item = c->Writer.Frame.Item;
  return item != nullptr ? item->NoteHandle : NULLHANDLE;
}

std::string UnidText(const ORIGINATORID& oid) {
  UNID unid{oid.File, oid.Note};
  char text[UNID_TEXT_SIZE];
  UnidToText(&unid, text);
  return text;
}

// The document's UNID as 32 digits: the originator the MIME or ePub entry
// handed in, else the rendered note's.
std::string DocumentUnid(const ConversionContext* c) {
  ORIGINATORID oid{};
  if (c->Render.OriginatorGiven != 0) {
    oid = c->Render.Originator;
  } else if (RenderedNote(c) != NULLHANDLE) {
    NSFNoteGetInfo(RenderedNote(c), _NOTE_OID, &oid);
  }
  return UnidText(oid);
}

// A note's UNID as 32 digits.
std::string NoteUnidText(NOTEHANDLE note) {
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  return UnidText(oid);
}

// "Attached file: " or "See attached file: ", or SeeAttachedMsg=.
std::string Lead(const ConversionContext* c, const char* fixed) {
  const char* given = Text(c, kTextSeeAttachedMsg);
  return given[0] != '\0' ? given : fixed;
}

// "<i>(lead'name')</i>"; the lead's closing blanks stay blanks.
void WriteNote(ConversionContext* c, const char* fixed, const std::string& name) {
  std::string lead = Lead(c, fixed);
  std::size_t blanks = 0;
  while (blanks < lead.size() && lead[lead.size() - 1 - blanks] == ' ') ++blanks;
  lead.resize(lead.size() - blanks);
  Write(c, "<i>(" + AttributeText(c, lead) + std::string(blanks, ' ') + "'" + AttributeText(c, name) + "')</i>");
}

void CountImprovement(ConversionContext* c) {
  if (c->Options.LogImprovements) ++c->Writer.Frame.Improvements;
}

bool AnchorOwed(const ConversionContext* c) { return IsTagOpen(c, kMainStack, kAnchorCloser, 0) != 0; }

void OpenAnchor(ConversionContext* c, HotspotCall* call, const std::string& href) {
  Write(c, "<a href=\"" + href + "\">");
  PushCloseTag(c, kAnchorCloser);
  call->AnchorOpen = true;
}

// URL mode: the attachment's URL on the server.
STATUS WriteServerUrl(ConversionContext* c, HotspotCall* call, const Names& n) {
  c->Writer.Frame.AttachmentLinkOpen = 1;
  std::string base = Text(c, kTextInPlaceAttachmentURLDirectory);
  if (base.empty()) {
    const NurvoRTItem* item = c->Writer.Frame.Item;
    char path[MAXPATH] = "";
    DBHANDLE db = NULLHANDLE;
    if (item != nullptr && item->NoteHandle != NULLHANDLE) NSFNoteGetInfo(item->NoteHandle, _NOTE_DB, &db);
    if (db != NULLHANDLE) NSFDbPathGet(db, nullptr, path);
    std::string p = path;
    char data[MAXPATH] = "";
    const WORD n = OSGetDataDirectory(data);
    if (n > 0 && p.size() > n && strncasecmp(p.c_str(), data, n) == 0 && (p[n] == '/' || p[n] == '\\')) p = p.substr(n + 1);
    for (char& ch : p) {
      if (ch == '\\') ch = '/';
    }
    base = "/" + p;
  }
  STATUS status = NOERROR;
  const char* field = Text(c, kTextFileNamesFld);
  if (field[0] != '\0' && RenderedNote(c) != NULLHANDLE) {
    status = NSFItemAppendTextList(RenderedNote(c), field, n.stored.data(), static_cast<WORD>(n.stored.size()), TRUE);
  }
  if (!AnchorOwed(c)) {
    const std::string url = base + "/0/" + DocumentUnid(c) + "/$FILE/" + PathSegment(n.stored);
    OpenAnchor(c, call, UrlAttributeText(c, url, false));
  }
  return status;
}

// Makes a folder once per rendering (flag: the context's ready bit).
bool FolderReady(const std::string& folder, DWORD* ready) {
  if (*ready != 0) return true;
  if (CreateDirectoryPath(folder.c_str()) == 0) return false;
  *ready = 1;
  return true;
}

// The names text of the export-names event: "File", the extension, and
// the display name when it differs from the stored one.
std::string NamesText(const std::string& file, const Names& n) {
  std::string text = "File";
  const std::size_t dot = file.rfind('.');
  if (dot != std::string::npos && file.find('/', dot) == std::string::npos) text += "," + file.substr(dot + 1);
  if (n.display != n.stored) text += "," + n.display;
  return text;
}

// DISK mode: the file extracted into the attachment folder and linked.
STATUS WriteExtracted(ConversionContext* c, HotspotCall* call, const Names& n) {
  ConversionRenderState& r = c->Render;
  const ConversionOptions& o = c->Options;
  c->Writer.Frame.AttachmentLinkOpen = 1;
  const std::string unid = DocumentUnid(c);
  std::string folder = Text(c, kTextAttachmentDirectory);
  if (folder.empty()) folder.assign(EngineTempDirectory, EngineTempDirectoryLength);
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::string urlFolder = Text(c, kTextAttachmentURLDirectory);
  if (urlFolder.empty()) urlFolder = ".";
  const bool ready = o.Texts[kTextAttachmentDirectory] == nullptr || FolderReady(folder, &r.AttachmentFolderReady);
  const std::string plain = SafeOutputFileName(n.stored.c_str(), 0);
  STATUS status = NOERROR;
  bool anchor = false;
  if (ready) {
    auto prefixOf = [](const std::string& dir) { return dir.size() > 1 && dir[1] == ':' ? std::string("file://") : ""; };
    auto joined = [&](const std::string& dir) { return prefixOf(dir) + dir + (dir.empty() ? "" : "/"); };
    std::string fileFolder = folder;
    std::string fileName = plain;
    std::string urlBase = joined(urlFolder);
    char digest[kDigestSize] = "";
    const bool digestNamed =
        o.AttachmentMD5Name && AttachmentMd5(RenderedNote(c), digest, n.stored.c_str(), nullptr) == NOERROR;
    if (digestNamed) {
      const std::string images = Text(c, kTextImageDirectory);
      if (!images.empty()) FolderReady(images, &r.ImageFolderReady);
      const std::string extension = SafeFileExtension(plain);
      const std::string tail = extension.empty() ? "_" + plain : "." + extension;
      fileName = digest + tail;
      urlBase = joined(Text(c, kTextImageURLDirectory));
    } else if (o.AttachmentUNIDFolder) {
      fileFolder = folder + "/" + unid;
      CreateDirectoryPath(fileFolder.c_str());
      urlBase += unid + "/";
    } else if (o.AttachmentUNIDPrefix) {
      fileName = unid + "_" + plain;
    }
    // A prefix or a long extension may pass the longest file name: the name
    // is cut to fit, its extension kept.
    fileName = FitOutputFileName(fileName);
    AttachmentRef ref;
    NOTEHANDLE holder = NULLHANDLE;
    if (r.FileIndexes == nullptr) r.FileIndexes = new NoteFileIndexes();
    const STATUS found = FindItemAttachment(c->Writer.Frame.Item, n.stored, &ref, &holder, r.FileIndexes);
    // A collection export's documents share the folder: a file takes a
    // free name rather than write over another document's file or one
    // that was there before; the file is the holding document's (its
    // renderings share it). A name made from the content is that content's.
    bool named = true;
    if (!digestNamed && found == NOERROR && c->Render.Collection != nullptr) {
      fileName = ClaimExportFileName(fileFolder, fileName, NoteUnidText(holder) + "/" + n.stored);
      named = !fileName.empty();
    }
    std::string url = urlBase + PathSegment(fileName);
    if (o.AttachmentNamesEvent && r.Events.QueryExportNames != nullptr) {
      HostEventAnswer answer{};
      const std::string path = fileFolder + "/" + fileName;
      r.Events.QueryExportNames(r.Events.Owner, NamesText(fileName, n).c_str(), path.c_str(), url.c_str(), &answer);
      // The host's path and URL are its own choice, used as given.
      if (answer.Text[0] != nullptr && answer.Text[0][0] != '\0') {
        const std::string given = answer.Text[0];
        const std::size_t slash = given.find_last_of("/\\");
        fileFolder = slash == std::string::npos ? folder : given.substr(0, slash);
        fileName = slash == std::string::npos ? given : given.substr(slash + 1);
        if (!fileFolder.empty()) CreateDirectoryPath(fileFolder.c_str());
      }
      if (answer.Text[1] != nullptr) url = answer.Text[1];
    }
    if (found != NOERROR) {
      AddInLogMessageText("rtproc5: attachment %s is not in the document: its name is written without a link",
                          NOERROR, n.stored.c_str());
    } else if (!named) {
      // A file of the document left out fails the run that writes it.
      NoteOutputWriteFailure();
      AddInLogMessageText("rtproc5: attachment %s not saved (no free file name): its name is written without a link",
                          NOERROR, n.stored.c_str());
    } else {
      std::string path;
      if (JournalDebugLevel != 0) AddInLogMessageText("DBG: Saving attachment to '%s'", NOERROR, (fileFolder + "/" + fileName).c_str());
      status = ExtractAttachmentToFolder(holder, ref.Item, nullptr, fileFolder.c_str(), fileName, &path);
      // A file that cannot be made (a path too long, a name or entry the
      // folder refuses) gets no link; the rest of the document renders,
      // and the run is told it left a file out.
      anchor = status == NOERROR;
      if (status != NOERROR) {
        NoteOutputWriteFailure();
        AddInLogMessageText("rtproc5: attachment %s not saved (status %u): its name is written without a link", NOERROR,
                            n.stored.c_str(), static_cast<unsigned>(status));
        status = NOERROR;
      }
    }
    if (o.UseFileReference) {
      WriteNote(c, "Attached file: ", n.display);
      return status;
    }
    if (anchor && !AnchorOwed(c)) {
      Write(c, "<a href=\"" + UrlAttributeText(c, url, o.URLEncodeFilenames) + "\">");
    } else {
      anchor = false;
    }
  } else {
    NoteOutputWriteFailure();
    AddInLogMessageText("rtproc5: attachment %s not saved (the folder %s cannot be made): its name is written without a link",
                        NOERROR, n.stored.c_str(), folder.c_str());
  }
  const std::string text = AttributeText(c, n.display);
  const char* graphic = Text(c, kTextAttachmentGraphic);
  if (graphic[0] != '\0') {
    const bool xhtml = o.OutputLanguage == kLanguageXhtml;
    Write(c, "<img src=\"" + UrlAttributeText(c, graphic, false) + "\" alt=\" " + text + " \" border=\"0\"" +
                 (xhtml ? " />" : ">"));
  }
  if (o.AttachmentTextInLink != 0) Write(c, text);
  if (anchor) {
    PushCloseTag(c, kAnchorCloser);
    call->AnchorOpen = true;
  }
  return status;
}

// REF mode: a note, or in MIME output the link to the attachment's part.
void WriteReference(ConversionContext* c, const Names& n) {
  ConversionRenderState& r = c->Render;
  const ConversionOptions& o = c->Options;
  c->Writer.Frame.AttachmentLinkOpen = 1;
  CountImprovement(c);
  if (o.ToFile == 0) {
    WriteNote(c, "Attached file: ", n.display);
    return;
  }
  if (o.AttachmentLinks && !o.XPage) {
    WriteNote(c, "Attached file: ", n.display);
    return;
  }
  ++r.MimeAttachmentCounter;
  if (!o.AttachmentLinks) {
    WriteNote(c, "Attached file: ", n.display);
    return;
  }
  const std::string display = AttributeText(c, n.display);
  char source[32];
  std::snprintf(source, sizeof source, "cid:ATTIMG_%u", static_cast<unsigned>(r.MimeAttachmentCounter));
  const bool xhtml = o.OutputLanguage == kLanguageXhtml;
  Write(c, "<a href=\"" + UrlAttributeText(c, n.stored, false) + "\" title=\"" + display + "\"><img border=\"0\" alt=\"" +
               display + "\" src=\"" + source + "\"" + (xhtml ? " />" : ">") + "</a>");
}

} // namespace

STATUS WriteAttachment(ConversionContext* c, HotspotCall* call, bool* done) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const ConversionOptions& o = c->Options;
  if (o.SuppressAttachments) {
    if (JournalDebugLevel != 0) AddInLogMessageText("Attachment suppressed due to SuppressAttachments setting", NOERROR);
    if (call->AnchorOpen) CloseOwedAnchor(c, call);
    SkipToOwnEnd(c, *call);
    return NOERROR;
  }
  const WORD mode = o.AttachmentHandling;
  // A body part the MIME writer renders into its stream: the message
  // carries the document's attachments as parts of their own. Any other
  // rendering to a file shows the hotspot as the mode says.
  if (o.ToFile != 0 && c->Render.OutputStream != nullptr && o.MimeFlag != 0 && mode != kAttachmentDisk &&
      mode != kAttachmentName) {
    SkipToOwnEnd(c, *call);
    return NOERROR;
  }
  const std::string_view data = HotspotData(begin);
  if (data.empty()) {
    Advance(c);
    return NOERROR;
  }
  const Names n = ReadNames(data);
  STATUS status = NOERROR;
  switch (mode) {
    case kAttachmentIgnore:
      break;
    case kAttachmentName:
      c->Writer.Frame.AttachmentLinkOpen = 1;
      CountImprovement(c);
      WriteNote(c, "See attached file: ", n.display);
      break;
    case kAttachmentReference:
      WriteReference(c, n);
      break;
    case kAttachmentDisk:
      status = WriteExtracted(c, call, n);
      break;
    default:
      status = WriteServerUrl(c, call, n);
      break;
  }
  Advance(c);
  if (status != NOERROR) *done = true;
  return status;
}
