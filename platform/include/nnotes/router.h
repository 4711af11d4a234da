// The mail router: one routing pass over the server's mail boxes, as the
// nrouter tool runs it (platform/tools/README.md).
//
// Stand-in rules, for each routable message (RoutingState absent or empty):
// - Journaling (notes.ini RouterJournaling 1, the message's
//   $JournalResponsibility not "0"): EM_ROUTERJOURNALMESSAGE is raised with
//   no transaction open and no handle of the message held. A result of 0
//   means the hook journaled it: no copy. Any other result (725, or a status,
//   which is logged) makes the router write its own copy into RouterJournalDB
//   (default mailjrn.nsf): the message's items and attachments under its own
//   UNID (so never twice) with $JournalResponsibility "3". Then the message
//   is marked $JournalResponsibility "0".
// - Delivery: each Recipients entry is looked up in the directory's $Users
//   view (an entry "Name <address>" by its address when the whole is no
//   key): a Person or Database gives its MailFile on the local server, a
//   Group its Members (each group once, 16 levels at most). Each mail file
//   gets one copy under the message's UNID with DeliveredDate (and
//   PostedDate, the same time, when the message had none); a copy already
//   there is not made again, so a retry repeats nothing.
// - Transient failures (I/O, lock time-out) leave the message for the next
//   pass. Permanent ones (unknown name, no MailFile, a mail file missing or
//   outside the data directory, a foreign MailServer, a group nested past
//   16 levels), once every other recipient has its copy, make the message
//   dead: RoutingState "DEAD", FailureReason naming them.
// - The message leaves the mail box in one transaction, only while its
//   sequence number is the one delivered; otherwise a later pass retries.
#pragma once

#include "nnotes/global.h"

#include <atomic>
#include <string>
#include <vector>

namespace nn {

// Test switches of a routing run (nrouter run --kill-after-... etc.).
struct RouterTestSwitches {
  DWORD killAfterDeliveries = 0;  // SIGKILL the process after the Nth delivery
  DWORD killAfterEvent = 0;       // SIGKILL the process after the Nth journal event returned
  std::string failDeliveryTo;     // deliveries to this mail file fail as transient
  DWORD failJournalCopy = 0;      // the next N journal copies fail as transient
};

struct RouteCounts {
  DWORD delivered = 0;  // messages that left the mail box delivered
  DWORD copies = 0;     // copies written into mail files
  DWORD journaled = 0;  // journal copies written by the router
  DWORD events = 0;     // journal events raised
  DWORD dead = 0;       // messages made dead in this pass
  DWORD waiting = 0;    // messages left for a later pass
};

// One pass over every mail box: the messages found at its start are routed
// by `threads` threads at once (each with its own handles). Returns the
// first platform failure that stopped the pass (a failure of one message
// is not one). stop (may be null) ends the pass early between messages.
NN_EXPORT STATUS RouteMailBoxes(const RouterTestSwitches& switches, int threads, RouteCounts* counts,
                                const std::atomic<bool>* stop);

// Counts of the messages in each mail box: all, held ("HOLD") and dead.
struct MailBoxStatus {
  std::string name;
  DWORD messages = 0;
  DWORD held = 0;
  DWORD dead = 0;
};
NN_EXPORT STATUS MailBoxStatuses(std::vector<MailBoxStatus>* out);

} // namespace nn
