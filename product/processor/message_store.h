// The Message Store steps of the message processor: in a mail-box
// monitoring job (mode 0) whose job holds a store database and whose
// ZELKMessageStoreFlags is set, an unchanged copy of an encrypted, signed,
// stored-form message, or of one whose body holds an element of a kind the
// flags name, goes into the store database (when its recipients pass); the
// message then gets a trailer (configured text lines, a document link to
// the copy and a notice), and the store databases are used in turn.
//
// RenderMessage calls the steps in this order: the gate (which also runs
// the monitor job's form filters), the body binding, the content copy and
// the trailer once the body is bound, and the rotation at the end.
#pragma once

#include "EngineServices.h"
#include "nnotes/global.h"
#include "nnotes/nsfdata.h"

#include <cstddef>

#include <vector>

class NurvoRTItem;
struct ZelkJobContext;

// Room of a copy's UNID text: 32 hexadecimal digits and a terminator.
constexpr std::size_t kCopyUnidSize = 33;

// The Message Store state of one RenderMessage call.
struct MessageStoreCall {
  // 32 zeros at the start; "-" after an attempt that made no copy; the
  // copy's UNID after a copy.
  char CopyUnid[kCopyUnidSize] = "00000000000000000000000000000000";
  bool Stored = false;  // copied during this call
  WORD MixClass = 0;    // 1 mixed recipients, 2 internal only (recipient test)
  bool Encrypted = false;
  bool Signed = false;
  char Reason[kElementKindNameSize] = {};  // element kind of a content copy
};

// True when the job runs the Message Store steps at all: from the add-in,
// mode 0, a store database and ZELKMessageStoreFlags set.
bool MessageStoreActive(const ZelkJobContext* job);

// The gate: copies an encrypted or signed message and a message with a
// stored form, and applies the form filters (RestrictToMail, non-delivery
// reports, ZELKExcludeForm). True when the filters skip the message.
bool RunMessageStoreGate(ZelkJobContext* job, MessageStoreCall* call);

// The binding of a rich-text body: true when the message was copied and is
// encrypted or MessageStoreLinkOnly is set; the item has then been bound to
// a new, empty Body instead of the message's own.
bool BindEmptyBodyForCopy(ZelkJobContext* job, const MessageStoreCall* call, NurvoRTItem* item);

// The content copy and the trailer, once the item is bound and reported.
// storedFormPending: a stored form that was not rendered. False when the
// processor must end here (the item could not be made again for link only);
// *item may have been replaced (and may then be unbound).
bool CopyContentAndAddTrailer(ZelkJobContext* job, MessageStoreCall* call, NurvoRTItem** item,
                              bool storedFormPending);

// After the message is finished: the next usable store database takes the
// next copy (more than one store database, this message copied).
void RotateStoreDatabases(ZelkJobContext* job, const MessageStoreCall* call);

// Makes the copy of message in storeDb and writes its UNID (or "-") into
// unid (kCopyUnidSize bytes). The save's status, or that of the step that
// failed; 0 with "-" when the recipients refuse the copy.
STATUS CopyToMessageStore(ZelkJobContext* job, NOTEHANDLE message, DBHANDLE storeDb, char* unid,
                          const char* reason, WORD* mixClass);

// Copies every item of message into newNote of storeDb: $FILE items with
// their attachment objects (the objects made are added to objects), others
// as they are; $Readers is left out. Failures are logged and passed over.
STATUS CopyItemsToStoreNote(ZelkJobContext* job, NOTEHANDLE message, DBHANDLE storeDb, NOTEHANDLE newNote,
                            std::vector<DWORD>* objects);

// Copies the attachment object a $FILE value (type word first) names from
// sourceDb into a new object of storeDb, then appends the value, naming the
// new object, to newNote as $FILE. A value too short for its descriptor or
// name, or an object that cannot be copied whole, leaves no item and no
// object (logged). The new object's ID is added to objects.
STATUS CopyFileObject(DBHANDLE sourceDb, DBHANDLE storeDb, NOTEHANDLE newNote, BLOCKID value,
                      DWORD valueLength, std::vector<DWORD>* objects);

// The form filters shared with the form handling.
// The mail forms: "Memo", "Reply", "SimplifiedReply", "Appointment" (any case).
bool IsPlainMailForm(const char* form);
// A non-delivery report is rendered only when it was meant for someone
// other than the journaling recipient.
bool SkipNonDeliveryReport(NOTEHANDLE message);
