// Link resolution, URL templates and link texts (see link_resolve.h).
#include "processor/link_resolve.h"

#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/link_records.h"
#include "processor/link_rewrite.h"
#include "processor/ndl_files.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>
#include <string_view>

namespace {

// Name compared for a link without server.
constexpr const char* kLocalServer = "Local";

// Used on the four words of a UNID, where all zeros mean that the link has no such part.
bool IsZero(const DWORD* words, int count) {
  for (int i = 0; i < count; ++i)
    if (words[i] != 0) return false;
  return true;
}

// Folds the ASCII letters only; other bytes must match exactly, whatever the locale. The unsigned
// copies keep bytes above 127 from turning negative in the range tests.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string ReplicaText(const LinkTargetId& target) {
  char text[kId64TextSize];
  FormatId64(Id64FromWords(target.Replica[0], target.Replica[1]), text);
  return text;
}

// 32 digits; empty for a zero UNID when skipEmpty.
std::string UnidText(const DWORD* unid, bool skipEmpty) {
  char text[kIdPairTextSize] = {};
  if (!FormatIdPair(unid, text, sizeof text, false, skipEmpty)) return {};
  return text;
}

bool EndsWith(const std::string& text, std::string_view tail) {
  // The size test must come first, as the subtraction would wrap for a text shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The caption for a URL: blanks, entities and '=' made safe.
std::string UrlCaption(const char* caption) {
  // The result is built in a second string, so the '&' of an entity just written is not escaped
  // again: "A & B" becomes "A%20&amp;%20B".
  std::string out;
  for (const char* p = caption; *p != '\0'; ++p) {
    switch (*p) {
    case '\\': out += '/'; break;
    case ' ': out += "%20"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '=': out += "&eq;"; break;
    default: out += *p; break;
    }
  }
  return out;
}

// One server rule entry against the link's server ("Local" without one).
bool ServerMatches(const char* entry, const char* serverName) {
  return EqualsNoCase(entry, serverName[0] != '\0' ? serverName : kLocalServer);
}

// Tells whether the replica is listed by ID, which lets a link through although its server is
// excluded or not on the include list. The loop stops at the array size even if the count is
// larger.
bool ReplicaOverride(const ZelkSettings& s, const std::string& replica, WORD debug) {
  for (int i = 0; i < s.IncludeReplicaIdCount && i < kIncludeReplicaIdMax; ++i) {
    if (debug > 2)
      AddInLogMessageText("Plenthorn: Comparing '%s' with replica_override[%d]='%s'", 0, replica.c_str(), i,
                          s.IncludeReplicaIds[i]);
    if (EqualsNoCase(replica, s.IncludeReplicaIds[i])) {
      if (debug > 1) AddInLogMessageText("Plenthorn: Including link to replica '%s'", 0, replica.c_str());
      return true;
    }
  }
  return false;
}

void LogCompare(const char* kind, const char* serverName, int i, const char* entry, WORD debug) {
  if (debug <= 2) return;
  char safe[kLogSafeTextSize];
  if (serverName[0] == '\0') {
    // The two lists are worded differently for a link without server: "Comparing Local doclink
    // with include[0]" but "Comparing Local with exclude[0]".
    AddInLogMessageText("Plenthorn: Comparing Local %swith %s[%d]='%s'", 0,
                        std::strcmp(kind, "include") == 0 ? "doclink " : "", kind, i, entry);
  } else {
    AddInLogMessageText("Plenthorn: Comparing '%s' with %s[%d]='%s'", 0, LogSafeText(serverName, safe, sizeof safe),
                        kind, i, entry);
  }
}

// The exclude and include rules; true when the link is converted.
bool IsIncluded(const ZelkSettings& s, const char* serverName, const std::string& replica, WORD debug) {
  for (int i = 0; i < s.ExcludeHintServerCount && i < kExcludeHintServerMax; ++i) {
    LogCompare("exclude", serverName, i, s.ExcludeHintServers[i], debug);
    // The first matching exclude entry decides at once: the include servers are no longer
    // consulted, and only a listed replica can still save the link.
    if (ServerMatches(s.ExcludeHintServers[i], serverName)) return ReplicaOverride(s, replica, debug);
  }
  // Without an include list, whatever was not excluded is converted.
  if (s.IncludeHintServerCount == 0) return true;
  for (int i = 0; i < s.IncludeHintServerCount && i < kIncludeHintServerMax; ++i) {
    LogCompare("include", serverName, i, s.IncludeHintServers[i], debug);
    if (ServerMatches(s.IncludeHintServers[i], serverName)) return true;
    // With an include list, a link needs either a matching server or a listed replica; one of them
    // is enough.
    if (ReplicaOverride(s, replica, debug)) return true;
  }
  return false;
}

// Runs the appends in order and keeps the first failure.
struct Writer {
  LinkRewriteState* state;
  STATUS status = NOERROR;
  void Text(std::string_view text, bool linkStyle) {
    // After a failure the remaining calls do nothing, so callers can write several pieces in a row
    // and look at the status once at the end.
    if (status == NOERROR) status = AppendTextRecord(text, state, 0, linkStyle, false);
  }
  void Hotspot(std::string_view caption, std::string_view url, WORD icon) {
    if (status == NOERROR) status = AppendUrlHotspot(caption, url, state, icon);
  }
};

WORD IconOf(LinkKind kind) {
  switch (kind) {
  case LinkKind::Database: return kLinkIconDatabase;
  case LinkKind::View: return kLinkIconView;
  case LinkKind::Document: return kLinkIconDocument;
  }
  // Reached only for a value outside the enumeration.
  return kLinkIconNone;
}

}  // namespace

LinkKind KindOfLink(const LinkTargetId& target) {
  // The note is tested before the view, so a link with a note but no view still counts as a
  // document link. The URL builders then have to fill the empty view position.
  if (!IsZero(target.Note, 4)) return LinkKind::Document;
  if (!IsZero(target.View, 4)) return LinkKind::View;
  return LinkKind::Database;
}

std::string ExpandUrlTemplate(const std::string& urlTemplate, const ZelkSettings& settings, int entry,
                              const char* serverName, const char* caption, const LinkTargetId& target) {
  // Records the deepest part written so far, and %ext% reads it. In a template %ext% therefore has
  // to follow %view% and %note% to name the right command.
  enum { kStart, kView, kDocument } kind = kStart;
  const bool hasView = !IsZero(target.View, 4);
  const bool hasNote = !IsZero(target.Note, 4);
  std::string out;
  std::string_view rest = urlTemplate;
  auto take = [&rest](std::string_view token) {
    if (rest.substr(0, token.size()) != token) return false;
    rest.remove_prefix(token.size());
    return true;
  };
  while (!rest.empty()) {
    if (take("%server%")) {
      const char* server = serverName;
      // The hint server of the map entry comes first, then the default one in slot 0, and only
      // then the server of the link itself.
      if (entry > 0 && entry < kSeriesSize && settings.HintServers[entry][0] != '\0') {
        server = settings.HintServers[entry];
      } else if (settings.HintServers[0][0] != '\0') {
        server = settings.HintServers[0];
      }
      if (server[0] == '\0' && EndsWith(out, "//")) out.resize(out.size() - 2);
      out += server;
    } else if (take("%db%")) {
      out += "__" + ReplicaText(target) + ".nsf";
    } else if (take("%dbid%")) {
      out += ReplicaText(target);
    } else if (take("%view%")) {
      if (!hasView && EndsWith(out, "/")) {
        if (hasNote) {
          // A document without a view gets "0" in the view position, so that the note UNID stays
          // in its own position after it.
          out += '0';
          kind = kView;
        } else {
          // For a database link the slash before the missing view goes too; the template's next
          // slash is then removed in the same way by %note%.
          out.pop_back();
        }
      } else {
        out += UnidText(target.View, true);
        kind = kView;
      }
    } else if (take("%note%")) {
      if (!hasNote && EndsWith(out, "/")) {
        out.pop_back();
      } else {
        out += UnidText(target.Note, true);
        kind = kDocument;
      }
    } else if (take("%ext%")) {
      out += kind == kStart ? "?OpenDatabase" : kind == kView ? "?OpenView" : "?OpenDocument";
    } else if (take("%text%")) {
      out += UrlCaption(caption);
    } else {
      // Ordinary text and unknown tokens are copied one character at a time, which also makes each
      // round of the loop use up some of the template.
      out += rest.front();
      rest.remove_prefix(1);
    }
  }
  return out;
}

std::string BuildNotesUrl(const char* serverName, const LinkTargetId& target) {
  std::string url = "notes://";
  url += serverName;
  url += "/" + ReplicaText(target);
  const LinkKind kind = KindOfLink(target);
  if (kind == LinkKind::Database) return url;
  if (IsZero(target.View, 4)) {
    url += "/0";
  } else {
    url += "/" + UnidText(target.View, true);
  }
  if (kind == LinkKind::Document) url += "/" + UnidText(target.Note, true);
  return url;
}

// Server name and anchor are not used. Unlike BuildNotesUrl, a missing view is written as a full
// UNID of zeros, not as "0". The blank at the end separates the text from whatever follows the
// link.
std::string FormatNotesUrlLinkText(const char*, const char* comment, const char*, const LinkTargetId& target) {
  const std::string replica = ReplicaText(target);
  switch (KindOfLink(target)) {
  case LinkKind::Database:
    return "DB-Link (" + std::string(comment) + ") notes:///" + replica + " ";
  case LinkKind::View:
    return "View-Link (" + std::string(comment) + ") notes:///" + replica + "/" + UnidText(target.View, false) + " ";
  case LinkKind::Document:
    break;
  }
  return "Doc-Link (" + std::string(comment) + ") notes:///" + replica + "/" + UnidText(target.View, false) + "/" +
         UnidText(target.Note, false) + " ";
}

// Runs in stages: server rules, choice of template, URL form, link text, then the NDL file with
// its reference. One link can pass through several of them and leave several texts. The job, its
// settings and the strings must not be null, as they are used without a test.
STATUS ResolveDocLink(LinkRewriteState* state, const char* serverName, const char* comment, const char* anchor,
                      const LinkTargetId& target) {
  ZelkJobContext* job = state->Job;
  const ZelkSettings& s = *job->Settings;
  const WORD debug = job->DebugLevel;
  const WORD type = state->DocLinkType;
  const char* caption = job->LinkCaption;
  Writer write{state};
  // Reset for each link, so the flag describes this link and not an earlier one.
  job->LinkExcluded = 0;
  const std::string replica = ReplicaText(target);

  if (!IsIncluded(s, serverName, replica, debug)) {
    job->LinkExcluded = 1;
    if (debug > 1) {
      char safe[kLogSafeTextSize];
      if (serverName[0] != '\0') {
        AddInLogMessageText("Plenthorn: Excluding link to server '%s'", 0, LogSafeText(serverName, safe, sizeof safe));
      } else {
        AddInLogMessageText("Plenthorn: Excluding link to Local doclink", 0);
      }
    }
    // An excluded link keeps its caption as text, unless a preserve setting is on and the original
    // link is to be kept anyway. The configured replacement text serves only links without a
    // caption.
    if (caption[0] != '\0') {
      if (!state->Settings.DocLinkPreserve && !state->Settings.ExcludedDocLinkPreserve) write.Text(caption, true);
    } else if (s.ExcludedLinkText[0] != '\0') {
      write.Text(s.ExcludedLinkText, false);
    }
    return write.status;
  }
  // Counted after the rules, so excluded links take no number; the broken-link text below shows
  // this count.
  state->ConvertedLinks += 1;

  // The map entry, else the default or the built-in template.
  int entry = -1;
  std::string urlTemplate;
  // Slot 0 holds the default, so the map entries start at 1 and the first match wins. The
  // comparison is case-sensitive and covers at most 16 characters. An entry with an empty template
  // matches too and then keeps the default from being used.
  for (int n = 1; n <= s.MapCount && n < kSeriesSize; ++n) {
    if (s.MapFrom[n][0] != '\0' && std::strncmp(s.MapFrom[n], replica.c_str(), 16) == 0) {
      entry = n;
      urlTemplate = s.MapTo[n];
      break;
    }
  }
  if (entry < 0 && s.MapTo[0][0] != '\0' && (type & kLinkTypeUrlMask)) {
    entry = 0;
    urlTemplate = s.MapTo[0];
  } else if (entry < 0 && (type & kLinkTypeWebHotspot)) {
    entry = 0;
    urlTemplate = kBuiltInUrlTemplate;
  }
  // From here on "mapped" covers the default and built-in templates too, not just a matching map
  // entry.
  const bool mapped = entry >= 0;
  const LinkKind kind = KindOfLink(target);

  std::string url;
  if ((mapped && !urlTemplate.empty()) || (type & kLinkTypeUrlMask)) {
    url = mapped ? ExpandUrlTemplate(urlTemplate, s, entry, serverName, caption, target)
                 : BuildNotesUrl(serverName, target);
  }
  // A map entry brings about a URL form by itself, even when the type has none of the URL bits.
  const bool wantsUrlForm = (type & kLinkTypeUrlText) || (type & (kLinkTypeHotspot | kLinkTypeWebHotspot)) || mapped;
  if (url.size() > kUrlLimit) {
    AddInLogMessageText("Plenthorn: A link URL of %lu bytes is too long; the caption is kept instead", 0,
                        static_cast<unsigned long>(url.size()));
    // Nothing is cut off an overlong URL, since a shortened one would lead elsewhere.
    if (wantsUrlForm) write.Text(caption, true);
  } else if (wantsUrlForm && url.empty()) {
    // A map entry without a template gives no URL; the caption stays when
    // no NDL reference will carry it.
    if (!(type & kLinkTypeNdl) && caption[0] != '\0') write.Text(caption, true);
  } else if (type & kLinkTypeUrlText) {
    // Plain text wins over the hotspot when both bits are set: type 0x0c writes the URL once, as
    // text.
    write.Text(url, false);
  } else if (wantsUrlForm) {
    write.Hotspot(caption, url, IconOf(kind));
  }

  // Comes in addition to the URL form, but only for unmapped links: type 0x09 without a template
  // writes hotspot and link text, while type 0x21 uses a template and writes the hotspot alone.
  if ((type & kLinkTypeLinkText) && !mapped) write.Text(FormatNotesUrlLinkText(serverName, comment, anchor, target), true);

  if (!(type & kLinkTypeNdl)) return write.status;
  // A map entry without a template but with a forced view is the one mapped case that still gets
  // an NDL file.
  const bool forcedOnly = entry > 0 && urlTemplate.empty() && s.ForceViews[entry][0] != '\0';
  if (mapped && !forcedOnly) return write.status;
  // An unmapped link takes the forced view after the map entries, while
  // there is one.
  const char* forcedView = "";
  if (forcedOnly) {
    forcedView = s.ForceViews[entry];
  } else if (s.MapCount + 1 < kSeriesSize) {
    // With three map entries this is slot 4, the first one after them.
    forcedView = s.ForceViews[s.MapCount + 1];
  }
  WORD index = 0;
  // A failed NDL file does not fail the link: the index goes back to 0, which selects the
  // broken-link text below. After an earlier record failure no file is written at all.
  if (write.status == NOERROR && WriteNdlText(job, serverName, comment, anchor, target, forcedView, &index) != NOERROR)
    index = 0;
  // The NDL file has been written by now; these settings leave out only the caption and reference
  // in the body.
  if ((type & kLinkTypeNoReference) || s.DocLinkText[0] == '\0') return write.status;
  const bool captionWritten = caption[0] != '\0';
  if (captionWritten) write.Text(caption, true);
  // The base shifts the numbers of this message: with index 2, base 3 and the text "Link", the
  // reference reads "[Link5]".
  const unsigned number = static_cast<unsigned>(index) + job->NdlNumberBase;
  if (index != 0 && OSGetEnvironmentLong("ZELKMakeLinkToNDL") == 1) {
    const std::string name = std::string(s.DocLinkText) + std::to_string(number);
    // The name is never empty here, so no icon is needed; the example links to "file:Link5.ndl".
    write.Hotspot(name, "file:" + name + ".ndl", kLinkIconNone);
    return write.status;
  }
  // The blank only separates the reference from a caption just written.
  std::string reference = captionWritten ? " " : "";
  if (index != 0) {
    reference += "[" + std::string(s.DocLinkText) + std::to_string(number) + "]";
  } else {
    // Without an NDL index the running count of converted links is shown instead, so the third one
    // reads "[Broken Link (3)]".
    reference += "[Broken Link (" + std::to_string(state->ConvertedLinks) + ")]";
  }
  write.Text(reference, false);
  return write.status;
}
