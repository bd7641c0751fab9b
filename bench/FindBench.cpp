// Finding a record by value through the component interface. The first FindInt or FindString on
// a field indexes it; later ones are answered from the index, here against the caller reading
// the field of every record by index to find the same one.
#include <stdint.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "velmora/IVelmoraDatabase2.h"
#include "velmora/Identifiers.h"

#include "bench/BenchSupport.h"
#include "bench/EmployeeData.h"

using namespace velmora;

namespace {

// No employee has this age: reading each record looks at every one.
constexpr int32_t kAbsentAge = -1;

// The second interface of an instance; the caller's reference stays the only one.
IVelmoraDatabase2* secondInterface(IVelmoraDatabase* database) {
  void* out = nullptr;
  if (database->QueryInterface(IID_IVelmoraDatabase2, &out) != S_OK) return nullptr;
  database->Release();
  return static_cast<IVelmoraDatabase2*>(out);
}

// What a run looks up, drawn once from a fixed seed: half values some record holds, each from a
// random record on, half values none holds (ages from 100 on; names longer than any).
struct Probe {
  int32_t age;
  std::string name;
  int32_t from;
};

std::vector<Probe> probes(int n) {
  const std::vector<Employee>& rows = employees(n);
  std::vector<Probe> drawn;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](int bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(bound));
  };
  for (int i = 0; i < 4096; ++i) {
    const Employee& row = rows[static_cast<size_t>(next(n))];
    if (i % 2 == 0) {
      drawn.push_back({row.age, row.name, next(n)});
    } else {
      drawn.push_back({100 + next(1 << 30), row.name + "-absent", next(n)});
    }
  }
  return drawn;
}

template <typename Find>
void repeatedLookups(benchmark::State& state, Find find) {
  const int n = static_cast<int>(state.range(0));
  IVelmoraDatabase2* second = secondInterface(keptInstance(n));
  if (second == nullptr) {
    state.SkipWithError("no second interface");
    return;
  }
  const std::vector<Probe> drawn = probes(n);
  int32_t found = 0;
  HRESULT failures = find(*second, drawn[0], &found);  // builds the index, untimed
  size_t at = 0;
  for (auto _ : state) {
    failures |= find(*second, drawn[at], &found);
    benchmark::DoNotOptimize(found);
    at = (at + 1) % drawn.size();
  }
  if (failures != S_OK) state.SkipWithError("a lookup failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_VelmoraFindInt(benchmark::State& state) {
  repeatedLookups(state, [](IVelmoraDatabase2& db, const Probe& probe, int32_t* found) {
    return db.FindInt("employee", "age", probe.age, probe.from, found);
  });
}
BENCHMARK(BM_VelmoraFindInt)->Apply(recordSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_VelmoraFindString(benchmark::State& state) {
  repeatedLookups(state, [](IVelmoraDatabase2& db, const Probe& probe, int32_t* found) {
    return db.FindString("employee", "name", probe.name.c_str(), probe.from, found);
  });
}
BENCHMARK(BM_VelmoraFindString)->Apply(recordSizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first lookup on a field of a fresh instance, which indexes it: its time, and the heap the
// index holds afterwards per record.
template <typename Find>
void firstLookup(benchmark::State& state, Find find) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Probe> drawn = probes(n);
  HRESULT failures = S_OK;
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ComponentInstance instance = filledInstance(n, false);
    IVelmoraDatabase2* second = secondInterface(instance.get());
    freshHeap();
    const size_t before = heapInUse();
    state.ResumeTiming();
    int32_t found = 0;
    failures |= find(*second, drawn[0], &found);
    state.PauseTiming();
    held = static_cast<double>(heapInUse() - before);
    benchmark::DoNotOptimize(found);
    instance.reset();
    state.ResumeTiming();
  }
  if (failures != S_OK) state.SkipWithError("a lookup failed");
  state.counters["index_bytes_per_record"] = held / n;
}

void BM_VelmoraFindIntFirst(benchmark::State& state) {
  firstLookup(state, [](IVelmoraDatabase2& db, const Probe& probe, int32_t* found) {
    return db.FindInt("employee", "age", probe.age, probe.from, found);
  });
}
BENCHMARK(BM_VelmoraFindIntFirst)
    ->Apply(recordSizes)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VelmoraFindStringFirst(benchmark::State& state) {
  firstLookup(state, [](IVelmoraDatabase2& db, const Probe& probe, int32_t* found) {
    return db.FindString("employee", "name", probe.name.c_str(), probe.from, found);
  });
}
BENCHMARK(BM_VelmoraFindStringFirst)
    ->Apply(recordSizes)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every record looked up by its own key: its name from record 0 (the first record with that
// name, at or before it) and its age from itself (itself). Checked as it goes.
void BM_VelmoraFindEveryRecordsKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Employee>& rows = employees(n);
  IVelmoraDatabase2* second = secondInterface(keptInstance(n));
  if (second == nullptr) {
    state.SkipWithError("no second interface");
    return;
  }
  HRESULT failures = S_OK;
  bool right = true;
  for (auto _ : state) {
    for (int32_t r = 0; r < n; ++r) {
      const Employee& row = rows[static_cast<size_t>(r)];
      int32_t byName = -1;
      int32_t byAge = -1;
      failures |= second->FindString("employee", "name", row.name.c_str(), 0, &byName);
      failures |= second->FindInt("employee", "age", row.age, r, &byAge);
      right = right && byName >= 0 && byName <= r && byAge == r;
    }
  }
  if (failures != S_OK) state.SkipWithError("a lookup failed");
  if (!right) state.SkipWithError("a lookup found another record");
  state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_VelmoraFindEveryRecordsKey)
    ->Apply(recordSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The caller's way without FindInt: every record's field by index, compared by the caller.
void BM_VelmoraFindByReadingEachRecord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  IVelmoraDatabase* database = keptInstance(n);
  HRESULT failures = S_OK;
  for (auto _ : state) {
    int32_t found = -1;
    for (int32_t r = 0; r < n && found < 0; ++r) {
      int32_t age = 0;
      failures |= database->GetIntAt(0, r, 2, &age);
      if (age == kAbsentAge) found = r;
    }
    benchmark::DoNotOptimize(found);
  }
  if (failures != S_OK) state.SkipWithError("a read failed");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VelmoraFindByReadingEachRecord)
    ->Apply(recordSizes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
