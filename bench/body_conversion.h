// The MIME conversion of a scratch note's Body as binding does it
// (NurvoRTItem::ConnectBackend), timed once per iteration; the message is
// stored anew before each, untimed.
#pragma once

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <memory>

// store(note) puts the message into the note's Body (false: it could not).
template <class Store>
void TimeBodyConversions(benchmark::State& state, Store store) {
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  LSXLsiSession session;
  for (auto _ : state) {
    state.PauseTiming();
    if (!store(scratch.note())) {
      state.SkipWithError("the MIME parts could not be stored");
      break;
    }
    auto item = std::make_unique<NurvoRTItem>(&session);
    state.ResumeTiming();
    if (item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR || item->IsConnected == 0) {
      state.SkipWithError("the body was not converted");
      break;
    }
    state.PauseTiming();
    item.reset();
    state.ResumeTiming();
  }
}
