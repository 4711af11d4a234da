// Link resolution: whether a link is converted (the server exclude and
// include rules with their replica overrides), the URL it gets (a notes://
// URL or a configured web template) and which of the forms ZELKDocLinkType
// selects are written into the body: URL hotspot, URL text, "Doc-Link"
// text, and a reference to an NDL link file (ndl_files.h).
#pragma once

#include "nnotes/global.h"

#include <string>

struct LinkRewriteState;
struct LinkTargetId;
struct ZelkSettings;

// ZELKDocLinkType bits.
constexpr WORD kLinkTypeLinkText = 0x01;   // "Doc-Link (...) notes:..." in link style
constexpr WORD kLinkTypeNdl = 0x02;        // an NDL file and a reference text
constexpr WORD kLinkTypeUrlText = 0x04;    // the URL as plain text
constexpr WORD kLinkTypeHotspot = 0x08;    // a URL hotspot
constexpr WORD kLinkTypeNoReference = 0x10;  // with 0x02: no reference text
constexpr WORD kLinkTypeWebHotspot = 0x20;   // a hotspot with the built-in web template
constexpr WORD kLinkTypeUrlMask = 0x2c;      // the bits that want a URL

// The template used for 0x20 when no other applies.
constexpr const char* kBuiltInUrlTemplate = "http://%server%/%db%/%view%/%note%%ext%";
// A longer URL is written neither as hotspot nor as text.
constexpr std::size_t kUrlLimit = 4000;

// Link kind, from the target: document when the note UNID is set, else
// view when the view UNID is set, else database.
enum class LinkKind { Database, View, Document };
LinkKind KindOfLink(const LinkTargetId& target);

// Applies the rules to one link and appends its replacement records. The
// status of the records is returned (0 for an excluded link written).
STATUS ResolveDocLink(LinkRewriteState* state, const char* serverName, const char* comment,
                      const char* anchor, const LinkTargetId& target);

// Expands a URL template for a link (entry: the map entry whose hint
// server applies, 0 for the default and built-in templates).
std::string ExpandUrlTemplate(const std::string& urlTemplate, const ZelkSettings& settings, int entry,
                              const char* serverName, const char* caption, const LinkTargetId& target);
// notes://server/replica[/view[/note]].
std::string BuildNotesUrl(const char* serverName, const LinkTargetId& target);
// "Doc-Link (comment) notes:///R/V/N " and its database and view forms.
std::string FormatNotesUrlLinkText(const char* serverName, const char* comment, const char* anchor,
                                   const LinkTargetId& target);
