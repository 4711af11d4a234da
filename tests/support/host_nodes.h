// Test kit: the records of a CD builder as a chain of record-list nodes in
// host form, for code that walks nodes without a note behind them. The
// nodes are numbered from 1 and linked both ways, as a record list links
// them; the object owns their bytes.
#pragma once

#include "records/record_list.h"
#include "support/cd_builder.h"

#include <string>
#include <vector>

namespace nntest {

class HostNodes {
 public:
  explicit HostNodes(const CdBuilder& b) : data_(b.size()), nodes_(b.size()) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      data_[i] = b.Record(i, CdForm::kHost);
      data_[i].push_back('\0');  // the pad byte a list keeps after an odd record
      RecordNode& n = nodes_[i];
      n.Signature = b.Signature(i);
      n.Length = static_cast<DWORD>(data_[i].size() - 1);
      n.Number = static_cast<DWORD>(i + 1);
      n.Data = reinterpret_cast<BYTE*>(data_[i].data());
      n.Next = i + 1 < b.size() ? &nodes_[i + 1] : nullptr;
      n.Prev = i > 0 ? &nodes_[i - 1] : nullptr;
    }
  }
  HostNodes(const HostNodes&) = delete;
  HostNodes& operator=(const HostNodes&) = delete;

  RecordNode* at(std::size_t i) { return &nodes_.at(i); }
  std::size_t size() const { return nodes_.size(); }

 private:
  std::vector<std::string> data_;
  std::vector<RecordNode> nodes_;
};

}  // namespace nntest
