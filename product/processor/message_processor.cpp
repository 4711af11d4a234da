// The message processor (see message_processor.h): RenderMessage and the
// custom-form lookup.
#include "processor/message_processor.h"

#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "processor/conversion_step.h"
#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/message_failure.h"
#include "processor/message_store.h"
#include "processor/process_semaphore.h"
#include "processor/running_product.h"
#include "processor/stored_form_notice.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/addin.h"
#include "nnotes/compound.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/mail.h"
#include "nnotes/names.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/timedate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

constexpr char kWorkItem[] = "$ZKBody";
constexpr char kRemoveStoredForm[] = "RemoveFields='Yes' Form='Memo'";
constexpr std::size_t kFormNameArea = 63;  // 62 characters
constexpr std::size_t kTextArea = 80;      // 79 characters
constexpr WORD kRichText = 1;
constexpr DWORD kStatusLinePeriod = 100;

// Writes the message rendered through its form (formNote, or the one the
// platform finds) into $ZKBody and binds the item there. True when bound.
bool RenderThroughForm(NurvoRTItem* item, NOTEHANDLE message, NOTEHANDLE formNote) {
  DHANDLE compound = NULLHANDLE;
  if (CompoundTextCreate(message, kWorkItem, &compound) != NOERROR) return false;
  if (CompoundTextAddRenderedNote(compound, message, formNote, 0) != NOERROR) {
    if (CompoundTextClose(compound, nullptr, nullptr, nullptr, 0) != NOERROR) CompoundTextDiscard(compound);
    return false;
  }
  if (CompoundTextClose(compound, nullptr, nullptr, nullptr, 0) != NOERROR) {
    CompoundTextDiscard(compound);
    return false;
  }
  item->ConnectBackend(message, kWorkItem, 1);
  return item->IsConnected != 0;
}

void CloseCustomForm(ZelkJobContext* job) {
  if (job->CustomFormNoteHandle != NULLHANDLE) NSFNoteClose(job->CustomFormNoteHandle);
  job->CustomFormNoteHandle = NULLHANDLE;
  if (job->CustomFormDbHandle != NULLHANDLE) NSFDbClose(job->CustomFormDbHandle);
  job->CustomFormDbHandle = NULLHANDLE;
}

// The name of the ID the process runs under, or the default.
void EffectiveUserName(char* name, std::size_t size, const char* fallback) {
  char user[MAXUSERNAME + 1] = {};
  if (SECKFMGetUserName(user) != NOERROR || user[0] == '\0') {
    CopyTextBounded(name, size, fallback);
  } else {
    CopyTextBounded(name, size, user);
  }
}

// The path of the per-message export file "<UNID>.eml" of ExportDirectory;
// false (logged) when it does not fit path.
bool MessageExportPath(const ZelkJobContext* job, char (&path)[MAXPATH]) {
  const std::size_t length = std::strlen(job->ExportDirectory);
  const char last = length > 0 ? job->ExportDirectory[length - 1] : '/';
  const int n = std::snprintf(path, sizeof path, "%s%s%.8X%.8X%.8X%.8X.eml", job->ExportDirectory,
                              last == '/' || last == '\\' ? "" : "/", job->ExportUnid[1], job->ExportUnid[0],
                              job->ExportUnid[3], job->ExportUnid[2]);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof path) return true;
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: Export path for the email in '%s' is too long; email not exported", nnstatus::kBadArgument,
                      ProductTitle(), LogSafeText(job->ExportDirectory, safe, sizeof safe));
  return false;
}

// The per-message export file, made afresh, never through a link. Null
// (logged) when the path does not fit or the file cannot be made.
std::FILE* OpenMessageExportFile(const ZelkJobContext* job) {
  char path[MAXPATH];
  if (!MessageExportPath(job, path)) return nullptr;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    char safe[kLogSafeTextSize];
    AddInLogMessageText("%s: Could not create export file '%s' (%s); email not exported", nnstatus::kGeneralFailure,
                        ProductTitle(), LogSafeText(path, safe, sizeof safe), std::strerror(error));
  }
  return file;
}

// Closes the per-message export file. A message that failed, or a file
// that could not be written whole, leaves no file behind: a cut .eml file
// reads as a shorter message. Returns status, or the write's failure.
STATUS CloseMessageExportFile(const ZelkJobContext* job, std::FILE* file, STATUS status) {
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error = flushed ? 0 : errno;
  const bool closed = std::fclose(file) == 0;
  if (flushed && closed && status == NOERROR) return NOERROR;
  char path[MAXPATH];
  if (!MessageExportPath(job, path)) return status != NOERROR ? status : nnstatus::kFileIo;
  ::unlink(path);
  if (status != NOERROR) return status;
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: Could not write export file '%s' (%s); it was removed", nnstatus::kFileIo, ProductTitle(),
                      LogSafeText(path, safe, sizeof safe), std::strerror(error != 0 ? error : errno));
  return nnstatus::kFileIo;
}

// A message written to standard output (one file per message without a
// directory) that did not reach it is a failure of that message.
STATUS FlushStandardOutput(STATUS status) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int error = errno;
  std::clearerr(stdout);
  if (status != NOERROR) return status;
  AddInLogMessageText("%s: Could not write the email to standard output (%s)", nnstatus::kFileIo, ProductTitle(),
                      std::strerror(error));
  return nnstatus::kFileIo;
}

// The rendering switch of ZELKOutboundRendering; true while rendering is on.
bool OutboundRenderingOn() {
  char value[3] = {};
  const bool off = OSGetEnvironmentString("ZELKOutboundRendering", value, sizeof value) != FALSE && value[0] == '0';
  const int was = OutboundRendering.exchange(off ? 0 : 1);
  if (!off && was == 0) AddInLogMessageText("%s: Outbound MIME rendering enabled", NOERROR, ProductTitle());
  if (off && was != 0) AddInLogMessageText("%s: Outbound MIME rendering disabled%s", NOERROR, ProductTitle(), "");
  if (off) {
    if (HookDebugLevel.load() != 0) {
      AddInLogMessageText("%s: Skipping because Outbound MIME rendering disabled", NOERROR, ProductTitle());
    }
    return false;
  }
  if (HookDebugLevel.load() > 2) {
    AddInLogMessageText("%s: Processing because Outbound MIME rendering enabled", NOERROR, ProductTitle());
  }
  return true;
}

// What the form handling of one message found.
struct FormOutcome {
  bool Skip = false;           // a non-delivery report that is not rendered
  bool Rendered = false;       // the item is bound to $ZKBody
  bool StoredPending = false;  // a stored form that was not rendered
};

FormOutcome HandleForms(ZelkJobContext* job, NurvoRTItem* item) {
  FormOutcome outcome;
  NOTEHANDLE message = job->SourceNote;
  char form[kFormNameArea] = {};
  NSFItemGetText(message, "Form", form, sizeof form);
  if (form[0] != '\0' && IsPlainMailForm(form)) return outcome;

  if (form[0] != '\0' && FindFormNote(job->Session, job->DbHandle, form, nullptr) != 0) {
    if (strcasecmp(form, "NonDelivery Report") == 0 && SkipNonDeliveryReport(message)) {
      outcome.Skip = true;
      return outcome;
    }
    outcome.Rendered = RenderThroughForm(item, message, NULLHANDLE);
    return outcome;
  }
  if (form[0] != '\0' && OpenCustomForm(job, form) != 0) {
    outcome.Rendered = RenderThroughForm(item, message, job->CustomFormNoteHandle);
    if (outcome.Rendered) {
      // The database stays open until the conversion is done: the image
      // resources the form shows are read from it.
      item->ResourceDatabaseHandle = job->CustomFormDbHandle;
      NSFNoteClose(job->CustomFormNoteHandle);
      job->CustomFormNoteHandle = NULLHANDLE;
    } else {
      CloseCustomForm(job);
    }
    return outcome;
  }
  const bool hasBody = NSFItemIsPresent(message, "$Body", MAXWORD) != FALSE;
  const bool hasStoredBody = NSFItemIsPresent(message, "$Body_StoredForm", MAXWORD) != FALSE;
  if (job->Settings->RenderStoredForm != 0 &&
      (hasBody || hasStoredBody || NSFItemIsPresent(message, "$TITLE", MAXWORD) != FALSE)) {
    outcome.StoredPending = true;
    if (hasBody) item->ConnectBackend(message, "$Body", 1);
    if (hasStoredBody) item->ConnectBackend(message, "$Body_StoredForm", 1);
    outcome.Rendered = RenderThroughForm(item, message, NULLHANDLE);
    if (outcome.Rendered) outcome.StoredPending = false;
  }
  return outcome;
}

// Binds the item to what is converted: the form rendering, the message's
// body, or (a stored form that could not be rendered) a new body holding
// the failure notice. Returns the status of the notice.
STATUS BindBody(ZelkJobContext* job, NurvoRTItem* item, const FormOutcome& forms, const MessageStoreCall& store) {
  NOTEHANDLE message = job->SourceNote;
  if (job->DebugLevel > 1) AddInLogMessageText("About to enter Try", NOERROR);
  if (GetItemDataType(message, "Body") == kRichText) {
    if (forms.StoredPending && job->JobMode == kJobModeJournalMemo) {
      // A journal keeps what was sent, not the notice.
      AddInLogMessageText("%s: Stored form in email could not be rendered; journaling its Body", NOERROR,
                          ProductTitle());
      item->ConnectBackend(message, "Body", 1);
    } else if (forms.StoredPending) {
      if (job->DebugLevel > 2) AddInLogMessageText("Inside temp_linkonly", NOERROR);
      return WriteStoredFormNotice(job, item);
    } else if (forms.Rendered) {
      if (job->DebugLevel > 2) AddInLogMessageText("Inside rendered_form", NOERROR);
    } else if (BindEmptyBodyForCopy(job, &store, item)) {
      // A copied message that is encrypted, or a link-only store: the body
      // holds only the trailer.
    } else {
      if (job->DebugLevel > 2) AddInLogMessageText("Inside else to msg_store and sealed_flag", NOERROR);
      item->ConnectBackend(message, "Body", 1);
    }
    return NOERROR;
  }
  if (forms.Rendered) {
    if (job->DebugLevel > 2) AddInLogMessageText("Inside rendered_form (with MIME)", NOERROR);
  } else {
    item->ConnectMimeBackend(message, "Body", 0, nullptr);
  }
  return NOERROR;
}

// The conversion of a bound item, with the Message Store's content copy
// and trailer first. *ended when the processor must stop without saving.
STATUS ConvertBoundItem(ZelkJobContext* job, NurvoRTItem** item, bool* converted, MessageStoreCall* store,
                        bool storedFormPending, bool* ended) {
  if ((*item)->IsConnected == 0) {
    if (job->DebugLevel > 2) AddInLogMessageText("RTItem object not connected at %d", NOERROR, 4102);
    return NOERROR;
  }
  if (HookDebugLevel.load() > 1) {
    char subject[kTextArea] = {};
    NSFItemGetText(job->SourceNote, "Subject", subject, sizeof subject);
    char safe[kLogSafeTextSize];
    char line[kLogSafeTextSize + 64];
    if (subject[0] != '\0') {
      std::snprintf(line, sizeof line, "Plenthorn: Converting email '%s'", LogSafeNoteText(subject, safe, sizeof safe));
      AddInLogMessageText("%s", NOERROR, line);
    } else {
      CopyFixedText(line, "Plenthorn: Converting email");
    }
    ReportMessage(line);
  }
  if (!CopyContentAndAddTrailer(job, store, item, storedFormPending)) {
    *ended = true;
    return NOERROR;
  }
  if (HookDebugLevel.load() > 2) AddInLogMessageText("DBG: about to convert", NOERROR);
  STATUS status = NOERROR;
  if ((*item)->IsConnected == 0) {
    // Only a body made anew for a link-only copy can be unbound here; the
    // message is still stamped and saved.
    if (job->DebugLevel > 0) AddInLogMessageText("%s: RTItem object not connected", NOERROR, ProductTitle());
    if (HookDebugLevel.load() > 1) ReportMessage("Not converted to MIME by Plenthorn");
    if (HookDebugLevel.load() > 2) AddInLogMessageText("Not converted to MIME by Plenthorn", NOERROR);
  } else {
    status = RunConversionStep(job, item);
  }
  if (job->CustomFormDbHandle != NULLHANDLE) {
    if (*item != nullptr) (*item)->ResourceDatabaseHandle = NULLHANDLE;
    CloseCustomForm(job);
  }
  *converted = status == NOERROR;
  if (status == NOERROR && job->JobMode == kJobModeMonitor) NSFItemSetText(job->SourceNote, "$ZELKVersion", "4.01", MAXWORD);
  return status;
}

// Frees an item after a caught failure, without letting a second one out.
void ReleaseAfterFailure(NurvoRTItem* item) {
  if (item == nullptr) return;
  try {
    item->SuppressMessages = 1;
    delete item;
  } catch (...) {
    AddInLogMessageText("[INF]Unable to clean up rich text item", NOERROR);
  }
}

// The message after its conversion, by mode.
STATUS FinishByMode(ZelkJobContext* job, STATUS status) {
  NOTEHANDLE message = job->SourceNote;
  switch (job->JobMode) {
    case kJobModeMonitor:
    case kJobModeConvert: {
      if (job->JobMode == kJobModeMonitor && job->Settings->JournalingOverride > 0) return status;
      if (job->DebugLevel > 2) AddInLogMessageText("Inside from_addin at %d", NOERROR, 4208);
      if (job->Settings->SendToBitBucket == 1) {
        if (HookDebugLevel.load() != 0) {
          AddInLogMessageText("%s: Not saving email in Message Processor because destined for bit bucket", status,
                              ProductTitle());
        }
        return status;
      }
      // A converted document is saved only as it was read: forced over an
      // edit another program saved meanwhile, the save would undo that edit
      // unseen. The store refuses it then, and the run counts the document
      // as an error (the next run converts it from the edited note).
      const WORD force = job->JobMode == kJobModeConvert ? 0 : UPDATE_FORCE;
      const STATUS saved = NSFNoteUpdate(message, force);
      if (job->DebugLevel > 2) AddInLogMessageText("After NSFNoteUpdate at %d", saved, 4214);
      if (saved != NOERROR) {
        char subject[kTextArea] = {};
        if (NSFItemGetText(message, "Subject", subject, sizeof subject) == 0) CopyFixedText(subject, "<No Subject Found>");
        char safe[kLogSafeTextSize];
        AddInLogMessageText("%s: Unable to update in %s: %s", saved, ProductTitle(), CurrentProduct().ShortName,
                            LogSafeNoteText(subject, safe, sizeof safe));
        return saved;
      }
      return status;
    }
    case kJobModeForward: {
      NSFItemDelete(message, "Recipients", MAXWORD);
      NSFItemAppendTextList(message, "Recipients", job->JournalRecipient, MAXWORD, TRUE);
      NSFItemSetText(message, "SendTo", job->JournalRecipient, MAXWORD);
      char user[MAXUSERNAME + 1];
      EffectiveUserName(user, sizeof user, "");
      NSFItemSetText(message, "From", user, MAXWORD);
      NSFItemSetText(message, "ForwardedFrom", user, MAXWORD);
      const STATUS sent = MailTransferMessageLocal(message);
      if (sent != NOERROR) AddInLogMessageText("%s: Error transfering email to mail.box", sent, ProductTitle());
      return sent;
    }
    case kJobModeArchive: {
      NOTEHANDLE copy = NULLHANDLE;
      STATUS s = NSFNoteCopy(message, &copy);
      if (s != NOERROR) {
        AddInLogMessageText("%s: Could not copy email for the archive", s, ProductTitle());
        return s;
      }
      // The copy names what it copies: a run into the same database again
      // (after a stop, a kill or a full disk) passes it over.
      ORIGINATORID source = {};
      NSFNoteGetInfo(message, _NOTE_OID, &source);
      char sourceText[kIdPairTextSize];
      s = FormatIdPair(&source, sourceText, sizeof sourceText, false, false) != 0
              ? NSFItemSetText(copy, kArchiveSourceItem, sourceText, MAXWORD)
              : nnstatus::kGeneralFailure;
      ORIGINATORID oid = {};
      if (s == NOERROR) s = NSFDbGenerateOID(job->TargetDbHandle, &oid);
      if (s == NOERROR) {
        DBHANDLE target = job->TargetDbHandle;
        NOTEID none = 0;
        NSFNoteSetInfo(copy, _NOTE_DB, &target);
        NSFNoteSetInfo(copy, _NOTE_ID, &none);
        NSFNoteSetInfo(copy, _NOTE_OID, &oid);
        s = NSFNoteUpdate(copy, UPDATE_NOCOMMIT);
      }
      if (s != NOERROR) AddInLogMessageText("%s: Could not archive email", s, ProductTitle());
      const STATUS closed = NSFNoteClose(copy);
      return s != NOERROR ? s : closed;
    }
    default:
      return status;
  }
}

} // namespace

int OpenCustomForm(ZelkJobContext* job, const char* formName) {
  if (job == nullptr || job->Settings == nullptr || formName == nullptr) return 0;
  ZelkSettings& settings = *job->Settings;
  char safeForm[kLogSafeTextSize];
  char safePath[kLogSafeTextSize];
  LogSafeText(formName, safeForm, sizeof safeForm);
  const int count = settings.CustomFormDbCount < kDbListMax ? settings.CustomFormDbCount : kDbListMax;
  for (int i = 0; i < count; ++i) {
    char* path = settings.CustomFormDbs[i];
    if (path[0] == '\0') continue;
    LogSafeText(path, safePath, sizeof safePath);
    job->CustomFormDbHandle = NULLHANDLE;
    if (NSFDbOpen(path, &job->CustomFormDbHandle) != NOERROR) {
      // Not tried again by this process.
      path[0] = '\0';
      if (job->CustomFormDbHandle == NULLHANDLE) continue;
      NSFDbClose(job->CustomFormDbHandle);
      job->CustomFormDbHandle = NULLHANDLE;
      continue;
    }
    NOTEID formId = 0;
    if (FindFormNote(job->Session, job->CustomFormDbHandle, formName, &formId) == 0) {
      if (job->DebugLevel > 1) {
        AddInLogMessageText("%s: No form '%s' exists in Custom Form db '%s'", NOERROR, ProductTitle(), safeForm,
                            safePath);
      }
      CloseCustomForm(job);
      continue;
    }
    if (NSFNoteOpenExt(job->CustomFormDbHandle, formId, 0, &job->CustomFormNoteHandle) == NOERROR) {
      if (job->DebugLevel > 2) {
        AddInLogMessageText("%s: Opened form '%s' in Custom Form db '%s'", NOERROR, ProductTitle(), safeForm,
                            safePath);
      }
      return 1;
    }
    if (job->DebugLevel > 1) {
      AddInLogMessageText("%s: Could not open form '%s' which exists in Custom Form db '%s'", NOERROR, ProductTitle(),
                          safeForm, safePath);
    }
    job->CustomFormNoteHandle = NULLHANDLE;
    CloseCustomForm(job);
  }
  if (job->DebugLevel > 2 && settings.CustomFormDbCount != 0) {
    AddInLogMessageText("%s: No form '%s' found in Custom Form dbs", NOERROR, ProductTitle(), safeForm);
  }
  return 0;
}

// What a message leaves in the export when it fails, by a status or by an
// exception passing through (memory that ran out): nothing. The mbox stream
// is cut back to where the message began, since a message one of whose
// parts could not be written reads as a whole, shorter one; the message's
// own file is removed.
class MessageExport {
 public:
  explicit MessageExport(ZelkJobContext* job) : job_(job) {
    std::FILE* stream = job->ExportFile;
    if (job->JobMode == kJobModeExport && job->ExportFormat == 0 && stream != nullptr && stream != stdout) {
      start_ = std::ftell(stream);
    }
  }
  ~MessageExport() {
    if (job_->JobMode != kJobModeExport || job_->ExportFile == nullptr || finished_) return;
    try {
      Finish(nnstatus::kGeneralFailure);
    } catch (...) {
      AddInLogMessageText("%s: The export of a failed message could not be taken back", nnstatus::kGeneralFailure,
                          ProductTitle());
    }
  }
  MessageExport(const MessageExport&) = delete;
  MessageExport& operator=(const MessageExport&) = delete;

  // The message is over with status; the status of its export.
  STATUS Finish(STATUS status) {
    finished_ = true;
    std::FILE* file = job_->ExportFile;
    if (job_->ExportFormat == 0) {
      // A failed write to the one mbox stream stays on the stream; the job
      // runner tests it after each message.
      if (status == NOERROR || start_ < 0) {
        std::fputs("\n", file);
        return status;
      }
      const bool cut = std::fflush(file) == 0 && ::ftruncate(::fileno(file), start_) == 0 &&
                       std::fseek(file, start_, SEEK_SET) == 0;
      if (!cut) {
        char safe[kLogSafeTextSize];
        AddInLogMessageText("%s: The failed message could not be taken out of '%s' again", nnstatus::kFileIo,
                            ProductTitle(), LogSafeText(job_->ExportPath, safe, sizeof safe));
      }
      return status;
    }
    if (job_->ExportFormat != 1) return status;
    status = job_->ExportDirectory[0] != '\0' ? CloseMessageExportFile(job_, file, status) : FlushStandardOutput(status);
    job_->ExportFile = nullptr;
    return status;
  }

 private:
  ZelkJobContext* job_;
  long start_ = -1;  // the mbox stream's offset before the message; -1 when it cannot be cut back
  bool finished_ = false;
};

namespace {

// An allocation that failed while the message was converted fails it in
// every mode: the engine passes over a part or a range it had no memory
// for (with a log line at most), and the message would be saved, sent,
// archived, journaled or exported without it. 263 when the engine's count
// moved since failuresAtStart.
STATUS MemoryRanOutDuring(const ZelkJobContext* job, DWORD failuresAtStart) {
  if (AllocationFailures() == failuresAtStart) return NOERROR;
  if (job->JobMode == kJobModeExport) {
    AddInLogMessageText("%s: Memory ran out while the message was exported; it is left out of the export",
                        nnstatus::kNoMemory, ProductTitle());
  } else {
    AddInLogMessageText("%s: Memory ran out while the email was converted; it is left as it was",
                        nnstatus::kNoMemory, ProductTitle());
  }
  return nnstatus::kNoMemory;
}

} // namespace

STATUS RenderMessage(ZelkJobContext* job) {
  if (job == nullptr || job->Settings == nullptr || job->OptionBuffer == nullptr || job->SourceNote == NULLHANDLE) {
    AddInLogMessageText("%s: The message processor has no job, settings, option buffer or message",
                        nnstatus::kGeneralFailure, ProductTitle());
    return nnstatus::kGeneralFailure;
  }
  job->PassedOver = 0;
  STATUS status = NOERROR;
  const bool exporting = job->JobMode == kJobModeExport;
  const bool filePerMessage = exporting && job->ExportFormat == 1;
  bool exportRefused = false;
  if (exporting) job->StartTicks = OSGetCurrentTicks();
  MessageExport exported(job);
  const DWORD failuresAtStart = AllocationFailures();

  DHANDLE lockSlot = NULLHANDLE;
  int lockHeld = 0;
  if (static_cast<long>(OSGetEnvironmentLong("ZELKLockAddin")) > 0) lockHeld = LockProcessSemaphore(&lockSlot);
  if (job->DebugLevel > 2) {
    char user[MAXUSERNAME + 1];
    EffectiveUserName(user, sizeof user, "Not available");
    char safe[kLogSafeTextSize];
    AddInLogMessageText("DBG: Inside %s as effective user '%s'", NOERROR, "MsgProc", LogSafeText(user, safe, sizeof safe));
  }

  do {
    if (job->DebugLevel > 1) AddInLogMessageText("About to ProcessPlenthornLogic", NOERROR);
    if (ProcessPlenthornLogic(job, job->SourceNote) == 0) {
      if (job->DebugLevel > 1) AddInLogMessageText("Returned 'False' from ProcessPlenthornLogic", NOERROR);
      status = nnstatus::kGeneralFailure;
      break;
    }
    if (!OutboundRenderingOn()) break;

    if (job->Session == nullptr) {
      job->Session = new (std::nothrow) LSXLsiSession();
      if (job->Session == nullptr || job->Session->Globals == nullptr) {
        AddInLogMessageText("%s: Aborting because NurvoSession could not be created", NOERROR, ProductTitle());
        delete job->Session;
        job->Session = nullptr;
        break;
      }
      job->Session->SetProductLabel(ProductTitle());
    }
    HookSession = job->Session;
    job->Session->SetZKNameSpace(nullptr);

    if (filePerMessage) {
      if (job->ExportDirectory[0] == '\0') {
        job->ExportFile = stdout;
      } else {
        job->ExportFile = OpenMessageExportFile(job);
        exportRefused = job->ExportFile == nullptr;
      }
    }
    if (exportRefused) {
      status = nnstatus::kGeneralFailure;
      break;
    }

    MessageStoreCall store;
    if (MessageStoreActive(job) && RunMessageStoreGate(job, &store)) break;

    NurvoRTItem* item = new (std::nothrow) NurvoRTItem(job->Session);
    if (item == nullptr) break;
    job->CustomFormDbHandle = NULLHANDLE;
    const FormOutcome forms = HandleForms(job, item);
    if (forms.Skip) {
      delete item;
      break;
    }

    bool caught = false;
    bool converted = false;
    bool ended = false;
    try {
      status = BindBody(job, item, forms, store);
      if (status == NOERROR) status = ConvertBoundItem(job, &item, &converted, &store, forms.StoredPending, &ended);
      delete item;
      item = nullptr;
      if (job->DebugLevel > 2) AddInLogMessageText("Exiting Try at %d", NOERROR, 4121);
    } catch (...) {
      caught = true;
      job->StopCode = kStopRenderingFailed;
      // Memory that ran out keeps its status to the log line and the
      // caller: the job's exit and the journal's stop depend on it.
      status = CaughtFailureStatus();
      LogMessageFailure(job, job->SourceNote,
                        "%s: Catastrophic error while rendering email. Process handling %s aborted.", status);
      ReleaseAfterFailure(item);
      item = nullptr;
    }

    if (NSFItemIsPresent(job->SourceNote, kWorkItem, MAXWORD) != FALSE) {
      if (job->DebugLevel > 2) AddInLogMessageText("Cleaning up $ZKBody at %d", NOERROR, 4190);
      NSFItemDelete(job->SourceNote, kWorkItem, MAXWORD);
      RemoveStoredFormFields(job->Session, job->SourceNote, kRemoveStoredForm, 1);
    }
    if (job->CustomFormDbHandle != NULLHANDLE || job->CustomFormNoteHandle != NULLHANDLE) CloseCustomForm(job);
    // A body that could not be made again for a link-only copy ends here,
    // unsaved.
    if (ended) break;
    // Nothing is saved, copied or sent after a caught failure or a failed
    // conversion: the message would go out half converted.
    if (!caught && status == NOERROR) status = MemoryRanOutDuring(job, failuresAtStart);
    if (!caught && status == NOERROR) status = FinishByMode(job, status);
    RotateStoreDatabases(job, &store);
    (void)converted;
  } while (false);

  if (exporting && job->ExportFile != nullptr) status = exported.Finish(status);
  if (job->DebugLevel > 2) AddInLogMessageText("At close: %d", NOERROR, 4346);
  if (lockHeld != 0 || lockSlot != NULLHANDLE) ReleaseProcessSemaphore(&lockSlot, lockHeld);
  if (job->DocCount % kStatusLinePeriod == 0) {
    if (AddInShouldTerminate() != FALSE) return nnstatus::kStopRequested;
    AddInSetStatusText("%s: Loading %s at doc#%ld", CurrentProduct().ShortName, job->ModeName,
                       static_cast<long>(job->DocCount));
  }
  return status;
}
