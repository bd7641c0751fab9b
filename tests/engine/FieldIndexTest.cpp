// Field indexes against reading every record: random changes of a table with searches between
// them, and the memory an index holds for the shapes values come in.
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Database.h"
#include "engine/FieldIndex.h"
#include "engine/RecordStore.h"
#include "tests/support/Schemas.h"

using namespace velmora;

namespace {

// Few values, so that records share them; two pairs of texts share their hash tag, and one text
// is too long for a cell.
const std::vector<std::string> kTexts = {"",
                                         "a",
                                         "b",
                                         "k25278",
                                         "k37261",
                                         "k33937",
                                         "k136174",
                                         "a longer text, out of line",
                                         std::string("a\0b", 3)};
const std::vector<int> kNumbers = {0, 1, -1, 2, 7, INT32_MIN, INT32_MAX};

int scanText(const Table& table, int field, const std::string& value, int from) {
  for (int r = from; r < table.getRecordCount(); ++r) {
    if (table.recordExists(r) && table.getString(r, field) == value) return r;
  }
  return -1;
}

int scanNumber(const Table& table, int field, int value, int from) {
  for (int r = from; r < table.getRecordCount(); ++r) {
    if (table.recordExists(r) && table.getInt(r, field) == value) return r;
  }
  return -1;
}

}  // namespace

// Appends, replacements (of stored and of emptied slots), deletions and clears in random order;
// each field is first searched at a random moment, and from then on every value is searched
// from several places after every change, indexed answers against the scan's.
TEST(FieldIndexTest, AgreesWithReadingEveryRecordThroughRandomChanges) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    Database database("d", 1);
    Table& table = database.tableByIndex(
        addTestTable(database, "t", {{"s", FieldType::String, ""}, {"i", FieldType::Int, ""}}));
    bool searched[2] = {false, false};
    for (int step = 0; step < 400; ++step) {
      const int count = table.getRecordCount();
      const int pick = below(100);
      if (pick < 55 || count == 0) {
        table.createTemporaryRecord();
        table.setString(0, kTexts[static_cast<size_t>(below(static_cast<int>(kTexts.size())))]);
        table.setInt(1, kNumbers[static_cast<size_t>(below(static_cast<int>(kNumbers.size())))]);
        table.addRecord(pick < 40 ? -1 : below(count + 1));
      } else if (pick < 98) {
        const int record = below(count);
        if (table.recordExists(record)) table.deleteRecord(record);
      } else {
        table.clearRecords();
      }
      for (int field = 0; field < 2; ++field) {
        if (!searched[field]) searched[field] = below(60) == 0;
        if (!searched[field]) continue;
        const int n = table.getRecordCount();
        for (const int from : {0, below(n + 1), n, n + 3}) {
          if (field == 0) {
            for (const std::string& text : kTexts) {
              ASSERT_EQ(table.findString(0, text, from), scanText(table, 0, text, from))
                  << "seed " << seed << " step " << step << " from " << from;
            }
            ASSERT_EQ(table.findString(0, "absent", from), -1);
          } else {
            for (const int number : kNumbers) {
              ASSERT_EQ(table.findNumber(1, number, from), scanNumber(table, 1, number, from))
                  << "seed " << seed << " step " << step << " from " << from;
            }
            ASSERT_EQ(table.findNumber(1, 12345, from), -1);
          }
        }
      }
    }
  }
}

// Built whole over stored records and emptied slots, for values few (counted in a small table),
// just past that table (it changes size partway through), shared enough that the large table
// shrinks, and all distinct: each value's first record from several places, as the records say.
TEST(FieldIndexTest, BuiltWholeFindsWhatTheRecordsHold) {
  constexpr int kRecords = 60000;
  TableDefinition definition;
  definition.addField("s", FieldType::String);
  definition.addField("i", FieldType::Int);
  for (const int values : {100, 20000, 40000, kRecords}) {
    RecordStore store(definition, 16);
    const int textOffset = store.getLayout().offsetOf(0);
    const int numberOffset = store.getLayout().offsetOf(1);
    std::mt19937 random(static_cast<uint32_t>(values));
    std::vector<int> held(kRecords);  // the value of each slot, -1 when emptied
    for (int r = 0; r < kRecords; ++r) {
      held[static_cast<size_t>(r)] = static_cast<int>(random() % static_cast<uint32_t>(values));
      OwnedRecord record = store.create();
      record->setText(textOffset, "v" + std::to_string(held[static_cast<size_t>(r)]));
      record->setNumber(numberOffset, held[static_cast<size_t>(r)] * 7919);
      store.append(std::move(record));
    }
    for (int r = 3; r < kRecords; r += 5) {
      store.set(r, nullptr);
      held[static_cast<size_t>(r)] = -1;
    }
    std::vector<std::vector<int>> slotsOf(static_cast<size_t>(values));
    for (int r = 0; r < kRecords; ++r) {
      if (held[static_cast<size_t>(r)] >= 0)
        slotsOf[static_cast<size_t>(held[static_cast<size_t>(r)])].push_back(r);
    }
    const FieldIndex texts(store, 0, textOffset, true);
    const FieldIndex numbers(store, 1, numberOffset, false);
    for (int value = 0; value < values; ++value) {
      const std::vector<int>& slots = slotsOf[static_cast<size_t>(value)];
      for (const int from :
           {0, slots.empty() ? 0 : slots.back(), slots.empty() ? 0 : slots.back() + 1,
            static_cast<int>(random() % kRecords)}) {
        const auto first = std::lower_bound(slots.begin(), slots.end(), from);
        const int expected = first == slots.end() ? -1 : *first;
        ASSERT_EQ(texts.findText("v" + std::to_string(value), from), expected)
            << values << " values, value " << value << " from " << from;
        ASSERT_EQ(numbers.findNumber(value * 7919, from), expected)
            << values << " values, value " << value << " from " << from;
      }
    }
    EXPECT_EQ(texts.findText("v" + std::to_string(values), 0), -1);
    EXPECT_EQ(numbers.findNumber(-7919, 0), -1);
  }
}

// Built over 100 000 records, whatever the values' shape, and grown record by record from an
// empty table, an index holds at most 16 bytes a record.
TEST(FieldIndexTest, HoldsAtMostSixteenBytesARecord) {
  constexpr int kRecords = 100000;
  struct Shape {
    const char* name;
    int values;  // distinct values the records cycle through
  };
  const Shape shapes[] = {{"distinct", kRecords},
                          {"pairs", kRecords / 2},
                          {"triples", kRecords / 3},
                          {"ten", 10},
                          {"one", 1}};
  TableDefinition definition;
  definition.addField("s", FieldType::String);
  definition.addField("i", FieldType::Int);
  double most = 0;
  for (const Shape& shape : shapes) {
    for (const bool grown : {false, true}) {
      RecordStore store(definition, 16);
      const int textOffset = store.getLayout().offsetOf(0);
      const int numberOffset = store.getLayout().offsetOf(1);
      std::unique_ptr<FieldIndex> texts;
      std::unique_ptr<FieldIndex> numbers;
      if (grown) {
        texts = std::make_unique<FieldIndex>(store, 0, textOffset, true);
        numbers = std::make_unique<FieldIndex>(store, 1, numberOffset, false);
      }
      for (int r = 0; r < kRecords; ++r) {
        OwnedRecord record = store.create();
        record->setText(textOffset, "value " + std::to_string(r % shape.values));
        record->setNumber(numberOffset, (r % shape.values) * 7919);
        const Record& stored = *record;
        if (grown) {
          texts->reserve(stored);
          numbers->reserve(stored);
        }
        store.append(std::move(record));
        if (grown) {
          texts->insert(stored, r);
          numbers->insert(stored, r);
        }
      }
      if (!grown) {
        texts = std::make_unique<FieldIndex>(store, 0, textOffset, true);
        numbers = std::make_unique<FieldIndex>(store, 1, numberOffset, false);
      }
      for (const FieldIndex* index : {texts.get(), numbers.get()}) {
        const double perRecord = static_cast<double>(index->getMemoryBytes()) / kRecords;
        EXPECT_LE(perRecord, 16.0) << shape.name << (grown ? " grown" : " built");
        most = std::max(most, perRecord);
      }
      const int last = kRecords - 1;
      EXPECT_EQ(texts->findText("value " + std::to_string(last % shape.values), last), last);
      EXPECT_EQ(numbers->findNumber((last % shape.values) * 7919, 0), last % shape.values);
    }
  }
  printf("[ index ] at most %.2f bytes a record\n", most);
}
