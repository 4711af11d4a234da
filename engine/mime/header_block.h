// The mbox separator line and the RFC 822 header block of a message, built
// from the items of the header note, the writer's option keys (which
// replace single headers, used as the caller gives them) and fixed texts.
#pragma once

#include "nnotes/global.h"

#include <cstdio>
#include <string>

class LSXLsiSession;
class NurvoRTItem;
struct MimeOutput;

struct HeaderBlockInput {
  LSXLsiSession* Session = nullptr;
  NurvoRTItem* Item = nullptr;
  NOTEHANDLE HeaderNote = NULLHANDLE;  // the note whose items feed the headers
  MimeOutput* Out = nullptr;
  const char* Options = "";            // the writer's option string
  FILE* Stream = nullptr;              // file or stream mode: its stream
  int ResolveInet = 1;                 // ZELKResolveINET
  int JournalGroups = 1;               // ZELKJournalGroups
  int IncludeDrafts = 0;               // ZELKIncludeDraftMsgs
  int JournalHeaderLevel = 0;          // above 0: no Bcc field but the pending recipients
  int Envelope = 0;                    // above 0: the header block of a journal report
  // Sender name the journal header left for the separator line; "" for none.
  std::string JournalSender;
};

// "From sender date", the line that starts a message in an mbox file.
void WriteSeparatorLine(const HeaderBlockInput& in);
// The header lines, From to Precedence.
void WriteHeaderBlock(const HeaderBlockInput& in);
// The values of the From and Date lines the block would write (a JSON tree
// carries only these two); "" for a line it leaves out.
void ReadJsonHeaderFields(const HeaderBlockInput& in, std::string* from, std::string* date);

// The envelope recipient named by the first Received value that holds
// "for " (any case) after a character that is not a letter or digit: the
// address in angle brackets, or up to ';' (a leading double quote dropped).
// "" when no value has one.
std::string EnvelopeRecipientFromReceived(NOTEHANDLE note);

// Fills the session's Internet domain when it is empty or "xxx": notes.ini
// ZELKInternetDomain, else the mail server's domain from the directory,
// else "xxx".
void SettleInternetDomain(LSXLsiSession* session);
