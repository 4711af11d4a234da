// Message Store recipients and readers: the two decisions of a store copy
// that depend on the message's addresses, both answered from the
// directory's $Users view.
//
// MatchMessageStoreRecipients classifies every recipient as internal (a
// platform name "CN=...", an address in a platform domain, or an Internet
// address in one of the configured store domains), external (any other
// Internet address) or unresolved (a short name when group members are not
// used), and decides by the mix sensitivity whether the message is copied
// at all and whether its recipients are mixed. BuildReadersField gives a
// copy its $Readers item: the sender as the directory names it, the
// sender's departments when the sender holds the special job title, and
// every recipient, groups replaced by their members when the settings ask.
//
// Texts read from messages and from the directory are kept in areas of
// kStoreTextSize bytes (255 bytes and a terminator), cut on a character
// boundary. Nested groups are followed at most kMaxGroupDepth levels deep,
// and each top-level call expands a group at most once (names compared
// without regard to case): a group met again, or deeper, is logged and
// passed over, so a group that contains itself ends.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

struct ZelkJobContext;

// Capacity of every address, name and department text area here.
constexpr std::size_t kStoreTextSize = 256;
// Deepest group nesting followed below one top-level lookup.
constexpr int kMaxGroupDepth = 16;

// Mix classes set by MatchMessageStoreRecipients.
constexpr WORD kStoreMixMixed = 1;         // internal and external recipients
constexpr WORD kStoreMixInternalOnly = 2;  // internal recipients only

// Item flags of the copy's $Readers: summary and readers.
constexpr WORD kReadersItemFlags = 0x0404;

// The recipient test of a message (job->Settings must be set). Returns 1
// when the message is to be copied, 0 when not. With no store domains
// configured every message is copied and *mixClass is left as it was;
// otherwise *mixClass becomes kStoreMixMixed, kStoreMixInternalOnly, or 0
// with a result of 0. mixClass may be null (the class is then not kept).
int MatchMessageStoreRecipients(ZelkJobContext* job, NOTEHANDLE message, WORD* mixClass);

// Looks the short name up in $Users and raises *internalSeen and
// *externalSeen (set to 1) from the persons and group members found;
// nested groups are followed when AllowNestedGroups is exactly 1. Returns
// 0, or the lookup's status when the lookup fails (the flags unchanged).
STATUS LookupUsersEntry(ZelkJobContext* job, const char* name, WORD* internalSeen,
                        WORD* externalSeen);

// Writes the copy's $Readers (a text list, flags kReadersItemFlags) and
// $ZELKVersion from the message's From and recipient items. A reader that
// cannot be looked up or added is logged and left out, so the copy is then
// more restricted, never less. Returns 0, or the failing status when the
// list cannot be made or the $Readers item cannot be appended, or 1028
// when the readers would name nobody (no From and no recipient kept): the
// caller must then not save the copy, as it would be readable by everyone.
STATUS BuildReadersField(ZelkJobContext* job, NOTEHANDLE message, NOTEHANDLE copy);

// Looks an address up in $Users and adds what it finds to the copy's
// $Readers (created with kReadersItemFlags when absent): a person by the
// first value of its FullName, a group by its name or, with
// UseGroupMembers, by its members. address is an area of kStoreTextSize
// bytes; with senderFlag set nothing is added: a person found replaces
// the address text by its name, and, when departments (an area of
// kStoreTextSize bytes, or null) is given and SpecialJobTitle matches the
// person's JobTitle, departments receives the person's Department values
// joined by ",". Returns 0 when something was found (a reader added, or
// the sender's name resolved), 1028 when nothing was found, or the
// lookup's status when the lookup fails. A null or empty address gives 0.
STATUS AddReadersForAddress(ZelkJobContext* job, NOTEHANDLE copy, char* address, char* departments,
                            WORD senderFlag);
