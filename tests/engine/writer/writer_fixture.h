// Fixture of the writer tests: a session and one conversion context with
// its output, side and scratch buffers, and record nodes built by hand.
#pragma once

#include "engine/session/session_fixture.h"

#include "session/conversion_context.h"
#include "session/css_rule_store.h"
#include "records/record_list.h"
#include "writer/output_buffer.h"
#include "session/writer_state.h"
#include "support/cd_builder.h"

#include "nnotes/status.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace nntest {

class WriterTest : public SessionTest {
 protected:
  static constexpr DWORD kOutputSize = 65406;

  void SetUp() override {
    SessionTest::SetUp();
    context_.Session = Session();
    output_.assign(kOutputSize, '\0');
    side_.assign(kOutputSize, '\0');
    scratch1_.assign(kScratchTextSize, '\0');
    scratch2_.assign(kScratchTextSize, '\0');
    context_.Render.OutputBuffer = output_.data();
    context_.Render.OutputCapacity = kOutputSize;
    context_.Render.WritePosition = output_.data();
    context_.Render.SideBuffer = side_.data();
    context_.Render.SideWritePosition = side_.data();
    context_.Render.ScratchText1 = scratch1_.data();
    context_.Render.ScratchText2 = scratch2_.data();
    context_.Options.OutputLanguage = kLanguageXhtml;
    const WORD steps[kFontSizeSteps] = {8, 10, 12, 14, 18, 24};
    std::memcpy(context_.Options.FontSizeSteps, steps, sizeof steps);
  }
  void TearDown() override {
    ReleaseWriterState(Session(), &context_.Writer);
    delete context_.Options.CssRules;
    context_.Options.CssRules = nullptr;
    SessionTest::TearDown();
  }

  ConversionContext* Context() { return &context_; }
  std::string Output() const { return output_.data(); }
  std::string Side() const { return side_.data(); }
  std::string Scratch(int which) const { return which == 1 ? scratch1_.data() : scratch2_.data(); }

  // A record node over host bytes kept by the fixture, linked after the
  // last one made.
  RecordNode* AddRecord(const std::vector<BYTE>& bytes) {
    data_.push_back(bytes);
    nodes_.push_back(RecordNode{});
    RecordNode* node = &nodes_.back();
    std::memcpy(&node->Signature, bytes.data(), sizeof(WORD));
    if ((node->Signature & 0xFF00) != 0xFF00) node->Signature &= 0xFF;
    node->Length = static_cast<DWORD>(bytes.size());
    node->Number = static_cast<DWORD>(nodes_.size());
    node->Data = data_.back().data();
    if (nodes_.size() > 1) {
      RecordNode* prev = &nodes_[nodes_.size() - 2];
      prev->Next = node;
      node->Prev = prev;
    } else {
      records_.FirstNode = node;
    }
    return node;
  }
  // Empties the output and the writer state and makes the builder's records
  // (host form) the range, record `current` the current one (null when
  // there is no such record).
  RecordNode* LoadBuilt(const CdBuilder& b, WORD language, std::size_t current = 0) {
    ReleaseWriterState(Session(), &context_.Writer);
    context_.Writer = WriterState{};
    OutReset(&context_, kSelectOutput, kOutputSize);
    ResetRecords();
    context_.Options.OutputLanguage = language;
    RecordNode* at = nullptr;
    for (std::size_t i = 0; i < b.size(); ++i) {
      const std::string host = b.Record(i, CdForm::kHost);
      RecordNode* node = AddRecord(std::vector<BYTE>(host.begin(), host.end()));
      if (i == current) at = node;
    }
    context_.Writer.CurrentRecord = at;
    return at;
  }
  ItemRecords* Records() { return &records_; }
  void ResetRecords() {
    nodes_.clear();
    data_.clear();
    records_ = ItemRecords{};
  }

 private:
  ConversionContext context_{};
  std::vector<char> output_, side_, scratch1_, scratch2_;
  std::deque<std::vector<BYTE>> data_;
  std::deque<RecordNode> nodes_;
  ItemRecords records_{};
};

// Host-form pieces of records.
inline void Put16(std::vector<BYTE>* b, std::size_t at, WORD w) { std::memcpy(b->data() + at, &w, sizeof w); }
inline void Put32(std::vector<BYTE>* b, std::size_t at, DWORD d) { std::memcpy(b->data() + at, &d, sizeof d); }

// A zero-filled record: a word header for signatures 0xFFxx, else a byte
// header.
inline std::vector<BYTE> HostRecord(WORD signature, std::size_t length) {
  std::vector<BYTE> b(length, 0);
  if ((signature & 0xFF00) == 0xFF00) {
    Put16(&b, 0, signature);
    Put16(&b, 2, static_cast<WORD>(length));
  } else {
    b[0] = static_cast<BYTE>(signature);
    b[1] = static_cast<BYTE>(length);
  }
  return b;
}

// A BEGIN (221) or END (222) record framing a signature.
inline std::vector<BYTE> FramingRecord(WORD signature, WORD framed) {
  std::vector<BYTE> b = HostRecord(signature, 8);
  Put16(&b, 4, framed);
  return b;
}

} // namespace nntest
