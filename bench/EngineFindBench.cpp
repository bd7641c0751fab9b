// One scan of a field in the engine, as a search read the records before fields had an index:
// every stored record's value of the field compared with one no record holds. The baseline of
// the first FindInt and FindString (bench/FindBench.cpp), which build the field's index, run in
// the same process; beside it the index alone, built over the same records.
#include <memory>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "bench/EmployeeData.h"
#include "engine/Database.h"
#include "engine/FieldIndex.h"
#include "engine/RecordStore.h"

using namespace velmora;

namespace {

constexpr int kName = 0;
constexpr int kSurname = 1;
constexpr int kAge = 2;
// No employee holds these: an age is 0 to 99, a name 3 to 12 letters.
constexpr int kAbsentAge = -1;
constexpr std::string_view kAbsentName = "absentname";

// The employees of bench/EmployeeData.h in an engine table "employee" (String name, String
// surname, Int age), added one by one as the component adds them.
std::unique_ptr<Database> employeeDatabase(int n) {
  auto definition = std::make_unique<TableDefinition>();
  definition->addField("name", FieldType::String);
  definition->addField("surname", FieldType::String);
  definition->addField("age", FieldType::Int);
  auto database = std::make_unique<Database>("employees", 1);
  database->addTable("employee", std::make_unique<Table>(std::move(definition)));
  Table& table = database->tableByIndex(0);
  for (const Employee& row : employees(n)) {
    table.createTemporaryRecord();
    table.setString(kName, row.name);
    table.setString(kSurname, row.surname);
    table.setInt(kAge, row.age);
    table.addRecord(-1);
  }
  return database;
}

// One table of n employees for the scans, which only read; kept until another n is asked for.
const Table& keptTable(int n) {
  static std::unique_ptr<Database> kept;
  static int keptCount = -1;
  if (keptCount != n) {
    kept.reset();
    kept = employeeDatabase(n);
    keptCount = n;
  }
  return kept->tableByIndex(0);
}

// The loops of Table::findNumber and Table::findString when a search has no index: each slot's
// record, when stored, its value at the field's offset compared. Kept out of line so that a
// profiler can count them alone.
__attribute__((noinline)) int scanNumber(const Table& table, int field, int value) {
  const int offset = table.getLayout().offsetOf(field);
  for (int record = 0; record < table.getRecordCount(); ++record) {
    const Record* stored = table.recordAt(record);
    if (stored != nullptr && stored->getNumber(offset) == value) return record;
  }
  return -1;
}

__attribute__((noinline)) int scanText(const Table& table, int field, std::string_view value) {
  const int offset = table.getLayout().offsetOf(field);
  for (int record = 0; record < table.getRecordCount(); ++record) {
    const Record* stored = table.recordAt(record);
    if (stored != nullptr && stored->getText(offset) == value) return record;
  }
  return -1;
}

void BM_EngineScanAge(benchmark::State& state) {
  const Table& table = keptTable(static_cast<int>(state.range(0)));
  int found = 0;
  for (auto _ : state) {
    found |= scanNumber(table, kAge, kAbsentAge);
    benchmark::DoNotOptimize(found);
  }
  if (found != -1) state.SkipWithError("an absent age was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EngineScanAge)->Apply(recordSizes)->Unit(benchmark::kMillisecond);

void BM_EngineScanName(benchmark::State& state) {
  const Table& table = keptTable(static_cast<int>(state.range(0)));
  int found = 0;
  for (auto _ : state) {
    found |= scanText(table, kName, kAbsentName);
    benchmark::DoNotOptimize(found);
  }
  if (found != -1) state.SkipWithError("an absent name was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EngineScanName)->Apply(recordSizes)->Unit(benchmark::kMillisecond);

// The same employees in a bare record store, to index one field again and again.
struct KeptStore {
  TableDefinition definition;
  std::unique_ptr<RecordStore> store;
  int count = -1;
};

const RecordStore& keptStore(int n) {
  static KeptStore kept;
  if (kept.count != n) {
    kept.store.reset();
    if (kept.count < 0) {
      kept.definition.addField("name", FieldType::String);
      kept.definition.addField("surname", FieldType::String);
      kept.definition.addField("age", FieldType::Int);
    }
    kept.store = std::make_unique<RecordStore>(kept.definition, 16);
    const RecordLayout& layout = kept.store->getLayout();
    for (const Employee& row : employees(n)) {
      OwnedRecord record = kept.store->create();
      record->setText(layout.offsetOf(kName), row.name);
      record->setText(layout.offsetOf(kSurname), row.surname);
      record->setNumber(layout.offsetOf(kAge), row.age);
      kept.store->append(std::move(record));
    }
    kept.count = n;
  }
  return *kept.store;
}

// What the first search of a field costs beyond its one lookup: the field's index built over
// every record, as Table's first findNumber or findString builds it; freed untimed.
void buildIndex(benchmark::State& state, int field, bool text) {
  const RecordStore& store = keptStore(static_cast<int>(state.range(0)));
  const int offset = store.getLayout().offsetOf(field);
  for (auto _ : state) {
    state.PauseTiming();
    freshHeap();
    state.ResumeTiming();
    auto index = std::make_unique<FieldIndex>(store, field, offset, text);
    benchmark::DoNotOptimize(index.get());
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EngineIndexAge(benchmark::State& state) { buildIndex(state, kAge, false); }
BENCHMARK(BM_EngineIndexAge)->Apply(recordSizes)->Unit(benchmark::kMillisecond);

void BM_EngineIndexName(benchmark::State& state) { buildIndex(state, kName, true); }
BENCHMARK(BM_EngineIndexName)->Apply(recordSizes)->Unit(benchmark::kMillisecond);

}  // namespace
