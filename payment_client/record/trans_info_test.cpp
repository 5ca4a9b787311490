/*
 * Checks QVClientTransInfo against its property list: the table's size, and its order and types at
 * fixed positions. It also checks that a new record is all zero, that InitFields restores the
 * reset column after every property is filled, and that enumerations take any number. Access by
 * name must ignore letter case but not type, and CopyTo must carry every property. Filled, Zero
 * and ResetValue give a value for each row from its type and name alone, so the loops cover all
 * 130 rows without naming them.
 */
#include "payment_client/record/trans_info.h"

#include <gtest/gtest.h>

#include <string>

namespace qvclient {
namespace {

// A value of the property's type that no reset gives.
PropertyValue Filled(const TransInfoProperty& p) {
  // Every Long and every enumeration falls to the default branch, since enumerations travel as
  // Long. None of these values equals a reset, and the name in each text makes the texts distinct,
  // so a skipped or misrouted property shows.
  switch (p.type) {
    case PropertyType::Text:
      return std::string("v-") + std::string(p.name);
    case PropertyType::Integer:
      return int16_t{7};
    case PropertyType::Boolean:
      return true;
    default:
      return int32_t{99};
  }
}

PropertyValue Zero(const TransInfoProperty& p) {
  switch (p.type) {
    case PropertyType::Text:
      return std::string();
    case PropertyType::Integer:
      return int16_t{0};
    case PropertyType::Boolean:
      return false;
    default:
      return int32_t{0};
  }
}

// Must list each row whose reset column is not 0, "" or false; a row added to the list with such a
// reset needs a line here.
PropertyValue ResetValue(const TransInfoProperty& p) {
  if (p.name == "lDataEntry") return int32_t{QVTRANSINFO_DE_SWIPED};
  if (p.name == "lCV2ResponseCode") return int32_t{QVTRANSINFO_CV2RESP_NOTCHECKED};
  if (p.name == "lAVSResponseCode") return int32_t{QVTRANSINFO_AVSRESP_NOTCHECKED};
  return Zero(p);
}

TEST(TransInfoTest, TableKeepsInterfaceOrder) {
  const auto props = QVClientTransInfo::Properties();
  ASSERT_EQ(props.size(), 130u);
  EXPECT_EQ(props[0].name, "lDataEntry");
  EXPECT_EQ(props[0].type_name, "QVTRANSINFO_DATAENTRY");
  EXPECT_EQ(props[32].name, "iCCPANChars");
  EXPECT_EQ(props[32].type, PropertyType::Integer);
  EXPECT_EQ(props[113].name, "lTfsStatus");
  EXPECT_EQ(props[114].name, "strApacs30MessageNumber");
  EXPECT_EQ(props[125].name, "bCCPrintCvm");
  EXPECT_EQ(props[129].name, "strFuelValidationResults");
}

TEST(TransInfoTest, NewRecordIsAllZero) {
  const QVClientTransInfo rec;
  // Not the swiped value that InitFields gives: value-initialization leaves lDataEntry at 0, which
  // equals the keyed value.
  EXPECT_EQ(rec.lDataEntry, QVTRANSINFO_DE_KEYED);
  EXPECT_EQ(rec.lCV2ResponseCode, 0);
  for (const auto& p : QVClientTransInfo::Properties()) EXPECT_EQ(p.get(rec), Zero(p)) << p.name;
}

TEST(TransInfoTest, InitFieldsResetsEveryProperty) {
  QVClientTransInfo rec;
  for (const auto& p : QVClientTransInfo::Properties()) ASSERT_TRUE(p.set(rec, Filled(p)));
  ASSERT_EQ(rec.strToken, "v-strToken");
  ASSERT_EQ(rec.strPanHash, "v-strPanHash");
  ASSERT_TRUE(rec.bCCPrintCvm);

  rec.InitFields();
  for (const auto& p : QVClientTransInfo::Properties())
    EXPECT_EQ(p.get(rec), ResetValue(p)) << p.name;
}

TEST(TransInfoTest, EnumerationHoldsAnyValue) {
  QVClientTransInfo rec;
  rec.lTransactionType = static_cast<QVTRANSINFO_TRANSTYPES>(99);
  EXPECT_EQ(rec.lTransactionType, 99);
  ASSERT_TRUE(rec.SetProperty("lresponsecode", int32_t{-5}));
  EXPECT_EQ(rec.lResponseCode, -5);
  EXPECT_EQ(rec.GetProperty("LRESPONSECODE"), PropertyValue(int32_t{-5}));
}

TEST(TransInfoTest, AccessByName) {
  QVClientTransInfo rec;
  EXPECT_TRUE(rec.SetProperty("strPAN", std::string("4111")));
  EXPECT_EQ(rec.strPAN, "4111");
  EXPECT_TRUE(rec.SetProperty("iMCPANChars", int16_t{4}));
  EXPECT_EQ(rec.iMCPANChars, 4);
  EXPECT_FALSE(rec.SetProperty("iMCPANChars", int32_t{4})) << "Long given for an Integer";
  EXPECT_FALSE(rec.SetProperty("strNoSuch", std::string("x")));
  EXPECT_EQ(rec.GetProperty("strNoSuch"), std::nullopt);
  EXPECT_EQ(rec.GetProperty("bmcprintcvm"), PropertyValue(false));
}

TEST(TransInfoTest, CopyToCopiesEveryProperty) {
  QVClientTransInfo source;
  for (const auto& p : QVClientTransInfo::Properties()) ASSERT_TRUE(p.set(source, Filled(p)));
  QVClientTransInfo target;
  source.CopyTo(target);
  for (const auto& p : QVClientTransInfo::Properties())
    EXPECT_EQ(p.get(target), Filled(p)) << p.name;
}

}  // namespace
}  // namespace qvclient
