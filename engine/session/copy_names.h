// Copy names: the one rule that keeps files of one name apart, in a note
// (its attachments) and beside an export's pages (files in a folder), and
// the set of names taken in one such place.
//
// A file keeps its name when that is free; otherwise it takes the first
// free copy name, counting from 2 with no upper bound: "<stem>_<n><ext>",
// or "att<n><ext>" for names of 24 bytes or more (ext: the name's own from
// its last '.'). Every file gets a name however many share one.
//
// CopyNameSet holds the names taken and, for each family of copy names
// (the names one counter runs through), the counter after the last one it
// found taken, so that n files of one name take time in proportion to n,
// not n squared.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The first counter of a copy name (name_2).
constexpr int kFirstCopyCounter = 2;

// The copy name of name for a counter (kFirstCopyCounter on):
// "<stem>_<n><ext>", or "att<n><ext>" for names of 24 bytes or more.
std::string CopyNameCandidate(const std::string& name, int counter);

// The name with ASCII letters in lower case: names of one key are one
// attachment name (AttachmentNameMatches).
std::string FoldedAttachmentName(const std::string& name);

class CopyNameSet {
 public:
  // With ignoreCase, names that differ only in the case of ASCII letters
  // are one name (attachments of a note); else bytes compare as given
  // (paths). fit (may be empty) makes a name fit its place (a cut to the
  // longest name); it must keep a name's start, which holds its counter in
  // the "att" form, the only one long enough to be cut.
  explicit CopyNameSet(bool ignoreCase, std::function<std::string(const std::string&)> fit = {});

  bool Taken(const std::string& name) const;
  void Take(const std::string& name);
  // The name is free again (its file went): a later claim of its family
  // may take it.
  void Release(const std::string& name);
  // The name, fitted, when it is free, else its first free copy name; a
  // name is free when the set does not hold it and elsewhere (may be
  // empty: nothing else to ask) does not say it is taken. The name given
  // is taken. "" only when the counter would pass the largest int.
  std::string Claim(const std::string& name, const std::function<bool(const std::string&)>& elsewhere = {});

 private:
  std::string Key(const std::string& name) const;
  // The family's next counter, when it has one, is counter at most.
  void LowerNext(const std::string& family, int counter);

  bool ignoreCase_;
  std::function<std::string(const std::string&)> fit_;
  std::unordered_set<std::string> taken_;
  // Family -> the first counter not known to be taken.
  std::unordered_map<std::string, int> next_;
};
