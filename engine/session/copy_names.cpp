// The copy-name rule and the set of names taken in one place.
#include "session/copy_names.h"

#include <climits>
#include <utility>

namespace {

// Names of this many bytes or more take the "att" form of a copy name.
constexpr std::size_t kLongCopyName = 24;
// Digits of the largest int: a longer run is no counter of ours.
constexpr std::size_t kCounterDigitsMax = 10;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The family of a name's copy names: what its counter goes between. NUL
// parts them; no stored or file name holds one.
std::string Family(const std::string& name) {
  const std::string extension = Extension(name);
  if (name.size() >= kLongCopyName) return std::string("att", 3) + '\0' + extension;
  return name.substr(0, name.size() - extension.size()) + '\0' + extension;
}

// The counter that digits write as CopyNameCandidate writes it (no sign,
// no leading zero, kFirstCopyCounter at least); 0 when they do not.
int CounterOf(const std::string& digits) {
  if (digits.empty() || digits.size() > kCounterDigitsMax || digits[0] == '0') return 0;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= kFirstCopyCounter && value <= INT_MAX ? static_cast<int>(value) : 0;
}

}  // namespace

std::string CopyNameCandidate(const std::string& name, int counter) {
  const std::string extension = Extension(name);
  const std::string number = std::to_string(counter);
  if (name.size() >= kLongCopyName) return "att" + number + extension;
  return name.substr(0, name.size() - extension.size()) + "_" + number + extension;
}

std::string FoldedAttachmentName(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = LowerAscii(c);
  return key;
}

CopyNameSet::CopyNameSet(bool ignoreCase, std::function<std::string(const std::string&)> fit)
    : ignoreCase_(ignoreCase), fit_(std::move(fit)) {}

std::string CopyNameSet::Key(const std::string& name) const {
  return ignoreCase_ ? FoldedAttachmentName(name) : name;
}

bool CopyNameSet::Taken(const std::string& name) const { return taken_.count(Key(name)) != 0; }

void CopyNameSet::Take(const std::string& name) { taken_.insert(Key(name)); }

void CopyNameSet::LowerNext(const std::string& family, int counter) {
  const auto found = next_.find(family);
  if (found != next_.end() && found->second > counter) found->second = counter;
}

void CopyNameSet::Release(const std::string& name) {
  const std::string key = Key(name);
  if (taken_.erase(key) == 0) return;
  // The name may be a copy name of either form: its family's counter goes
  // back to it, so that the first free copy name is still the one given.
  const std::string extension = Extension(key);
  const std::string body = key.substr(0, key.size() - extension.size());
  if (body.compare(0, 3, "att") == 0) {
    if (const int counter = CounterOf(body.substr(3)); counter != 0) LowerNext(std::string("att", 3) + '\0' + extension, counter);
  }
  const std::size_t mark = body.rfind('_');
  if (mark == std::string::npos) return;
  const int counter = CounterOf(body.substr(mark + 1));
  if (counter != 0 && mark + extension.size() < kLongCopyName) LowerNext(body.substr(0, mark) + '\0' + extension, counter);
}

std::string CopyNameSet::Claim(const std::string& name, const std::function<bool(const std::string&)>& elsewhere) {
  const auto free = [&](const std::string& candidate) {
    return !Taken(candidate) && !(elsewhere && elsewhere(candidate));
  };
  const std::string wanted = fit_ ? fit_(name) : name;
  if (free(wanted)) {
    Take(wanted);
    return wanted;
  }
  int& next = next_.try_emplace(Family(Key(wanted)), kFirstCopyCounter).first->second;
  for (int counter = next;; ++counter) {
    std::string candidate = CopyNameCandidate(wanted, counter);
    if (fit_) candidate = fit_(candidate);
    if (free(candidate)) {
      next = counter == INT_MAX ? counter : counter + 1;
      Take(candidate);
      return candidate;
    }
    if (counter == INT_MAX) return {};
  }
}
