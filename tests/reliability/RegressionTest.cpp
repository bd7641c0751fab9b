// Regression tests for faults the reliability runs found (issue 6), each named for the
// behaviour it pins.
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "velmora/Identifiers.h"

#include "component/ComponentObject.h"
#include "tests/support/ServerLibrary.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

class RegressionTest : public TempDirTest {
 protected:
  void SetUp() override {
    void* out = nullptr;
    ASSERT_EQ((new ComponentObject())->QueryInterface(IID_IVelmoraDatabase, &out), S_OK);
    db = static_cast<IVelmoraDatabase*>(out);
  }
  void TearDown() override { db->Release(); }

  IVelmoraDatabase* db = nullptr;
};

}  // namespace

// Found by the random sequences: a refused CreateTable or AddRecord used to leave behind a
// table or record that no save could write. Refused calls now change nothing, so the same
// calls end in a database that saves and loads back.
TEST_F(RegressionTest, RefusedCallsLeaveNothingASaveCannotWrite) {
  int32_t out = 0;
  ASSERT_EQ(db->CreateTemporaryTable(), S_OK);
  ASSERT_EQ(db->CreateTable("parent", &out), S_OK);
  ASSERT_EQ(db->CreateTemporaryTable(), S_OK);
  ASSERT_EQ(db->AddRelationField("boss", "parent", &out), S_OK);
  ASSERT_EQ(db->AddRelationField("other", "missing", &out), S_OK);
  ASSERT_EQ(db->CreateTable("child", &out), engineCode(1));
  EXPECT_EQ(db->ChooseTable("child"), engineCode(1));
  ASSERT_EQ(db->GetTableCount(&out), S_OK);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(db->AddField("third", 0, &out), S_OK);  // the temporary table stayed
  EXPECT_EQ(out, 2);

  ASSERT_EQ(db->CreateTemporaryTable(), S_OK);
  ASSERT_EQ(db->AddRelationField("boss", "parent", &out), S_OK);
  ASSERT_EQ(db->CreateTable("child", &out), S_OK);
  ASSERT_EQ(db->ChooseTable("child"), S_OK);
  EXPECT_EQ(db->AddRecord(&out, -1), engineCode(14));  // parent has no record 0
  ASSERT_EQ(db->GetRecordCount("child", &out), S_OK);
  EXPECT_EQ(out, 0);
  uint8_t done = 0;
  const std::string file = dir.file("db.xml");
  EXPECT_EQ(db->Save(file.c_str(), &done), S_OK);
  EXPECT_EQ(db->Load(file.c_str(), &done), S_OK);
  EXPECT_EQ(done, 1);
}
