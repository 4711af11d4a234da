// The note a capsule's records speak for after a registered "$hNote" or
// "$hDB" marker (a collection export puts one before each document): the
// renderer gives the pictures after it that note's content IDs, and the
// MIME writer finds that note's attachments there. A note a "$hDB" marker
// opened is closed at the next marker or when the walk ends.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

class LSXLsiSession;
struct RecordNode;

class MarkedNote {
 public:
  explicit MarkedNote(LSXLsiSession* session) : session_(session) {}
  ~MarkedNote();
  MarkedNote(const MarkedNote&) = delete;
  MarkedNote& operator=(const MarkedNote&) = delete;

  // True when the text record is a registered marker (of either kind).
  bool IsMarker(const RecordNode* run) const;
  // Takes the note of a marker text record; any other record changes
  // nothing. A marked note that does not open leaves the previous one.
  void Follow(const RecordNode* run);
  bool Marked() const { return marked_; }
  const ORIGINATORID& Oid() const { return oid_; }
  // The marked note (valid while this lives, up to the next marker).
  NOTEHANDLE Note() const { return note_; }

 private:
  LSXLsiSession* session_;
  bool marked_ = false;
  ORIGINATORID oid_{};
  NOTEHANDLE note_ = NULLHANDLE;
  NOTEHANDLE opened_ = NULLHANDLE;
};
