/*
 * Google tests for both packet classes. Tables of records run through each examination and
 * substitution. They check the type codes, the last-contact flag, the defaults for short or
 * unsplittable records and the exact text after each rewrite. That text includes the trimming and
 * re-quoting the CSV join brings.
 */
#include "download_client/protocol/vfi_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace travoke {
namespace {

// A device's download request of 12 fields; `kind` and `type` in fields 2 and 3.
std::string Request(const std::string& kind = "XDL", const std::string& type = "F",
                    const std::string& titles = ",") {
  // The default titles "," give two empty fields, 10 and 11. For example, Request("XCDL") is
  // "VFI,VX520,XCDL,F,APP,T1,EP,1024,4096,PT,,", which has 12 fields.
  return "VFI,VX520," + kind + "," + type + ",APP,T1,EP,1024,4096,PT," + titles;
}

// Ten fields ending at the PTID, with no title fields, used to test the length limits of the title
// rewrite.
const std::string kSerialRequest = "VFI,VX520,XDL,F,APP,T1,EP,1024,4096,PT";

TEST(TVFIPacket, Examinations) {
  TVFIPacket vfi;
  const struct {
    std::string record;
    int32_t type;
    bool last;
    const char* why;
  } cases[] = {
      {Request("XDL", "P"), kVfiPartial, false, "P wins over XDL"},
      {Request("XDL"), kVfiDownload, false, "download"},
      {Request("XCDL"), kVfiTmsContact, false, "service contact"},
      {Request("XCDLF"), kVfiTmsContact, true, "last service contact"},
      {Request("xdl"), kVfiOther, false, "the kind is compared with its case"},
      {Request("XDL", "p"), kVfiDownload, false, "only a capital P is partial"},
      {"VFI,VX520,XDL", kVfiPartial, false, "fewer than four fields"},
      {"", kVfiPartial, false, "empty"},
      {"VFI,\"open,XDL,F", kVfiPartial, false, "does not split"},
      {"VFI , VX520 ,  XCDLF  , F", kVfiTmsContact, true, "fields trimmed"},
  };
  // The "does not split" record opens a quote that never closes. The last case shows that spaces
  // around a field are trimmed before the kind is compared.
  for (const auto& c : cases) {
    // The flag starts as the opposite of the expected value, so the check fails whether
    // GetPacketType forgets to clear it or forgets to set it.
    bool last = !c.last;
    EXPECT_EQ(vfi.GetPacketType(c.record, last), c.type) << c.why;
    EXPECT_EQ(last, c.last) << c.why;
  }

  EXPECT_TRUE(vfi.IsVfiPacket("xxVFIxx"));
  // The mark is searched with its case, so a lowercase "vfi" is not a VFI packet.
  EXPECT_FALSE(vfi.IsVfiPacket("vfi,VX520"));
  // Unlike the partial test in GetPacketType, full-download detection ignores case, so "f" counts
  // as full.
  EXPECT_TRUE(vfi.IsFullDownload(Request("XDL", "f")));
  EXPECT_FALSE(vfi.IsFullDownload(Request("XDL", "P")));
  EXPECT_FALSE(vfi.IsFullDownload("VFI,VX520,XDL")) << "no field 3";
  // The block size sits in field 7, so it needs a record of at least eight fields; seven fields
  // give 0.
  EXPECT_EQ(vfi.GetBlockSize("VFI,A,XDL,F,APP,T1,EP,1024"), 1024) << "8 fields";
  EXPECT_EQ(vfi.GetBlockSize("VFI,A,XDL,F,APP,T1,EP"), 0) << "7 fields";
  EXPECT_EQ(vfi.GetBlockSize("VFI,A,XDL,F,APP,T1,EP,big"), 0) << "not a number";
  EXPECT_EQ(vfi.GetPTid(kSerialRequest), "PT");
  // Nine fields stop before the PTID at field 9, so the result is empty text.
  EXPECT_EQ(vfi.GetPTid("VFI,A,XDL,F,APP,T1,EP,1,2"), "");
}

TEST(TVFIPacket, Substitutions) {
  TVFIPacket vfi;
  struct Case {
    std::string record;
    std::string expected;
    const char* why;
  };
  // Each case works on a copy of its record and compares the whole rewritten text, so trimming and
  // quoting show up as failures.
  auto check = [](const Case& c, auto&& substitute) {
    std::string record = c.record;
    substitute(record);
    EXPECT_EQ(record, c.expected) << c.why;
  };

  // In the re-quoted case the spaces around "A,B" are trimmed by the split, and the field is
  // quoted again on join because it holds a comma.
  for (const Case& c : {
           Case{Request(), "VFI,VX520,XDL,F,APP,NEWTID,EP,1024,4096,PT,,", "field 5"},
           Case{"VFI,A,XDL,F,APP", "VFI,A,XDL,F,APP", "too few fields: unchanged"},
           Case{"VFI, \"A,B\" ,XDL,F,APP,T1", "VFI,\"A,B\",XDL,F,APP,NEWTID", "re-quoted"},
       })
    check(c, [&](std::string& r) { vfi.SubstituteTerminalId("NEWTID", r); });

  for (const Case& c : {
           // A last contact takes the new application id but keeps its own kind; only
           // SubstituteDownloadType changes the kind.
           Case{Request("XDL"), "VFI,VX520,XDL,F,NEWAPP,T1,EP,1024,4096,PT,,", "download"},
           Case{Request("XCDLF"), "VFI,VX520,XCDLF,F,NEWAPP,T1,EP,1024,4096,PT,,", "contact"},
           Case{Request("XDL", "P"), Request("XDL", "P"), "a partial request unchanged"},
           Case{Request("OTHER"), Request("OTHER"), "another kind unchanged"},
       })
    check(c, [&](std::string& r) { vfi.SubstituteApplicationId("NEWAPP", r); });

  for (const Case& c : {
           // "Mine," gives a non-empty release title, which is kept, and an empty configuration
           // title, which is filled. An 11-field record gains REL but no twelfth field.
           Case{Request("XDL", "F", ","), "VFI,VX520,XDL,F,APP,T1,EP,1024,4096,PT,REL,CFG",
                "both empty"},
           Case{Request("XDL", "F", "Mine,"), "VFI,VX520,XDL,F,APP,T1,EP,1024,4096,PT,Mine,CFG",
                "a title of the device's own kept"},
           Case{kSerialRequest, kSerialRequest, "10 fields unchanged"},
           Case{kSerialRequest + ",", kSerialRequest + ",REL", "11 fields keep 11"},
       })
    check(c, [&](std::string& r) { vfi.SubsituteRelConfigTitle("REL", "CFG", r); });

  for (const Case& c : {
           // "VFI, A ,XDL" keeps its spaces because no rewrite took place. Any rewritten record
           // would have come back trimmed.
           Case{Request("XCDLF"), "VFI,VX520,XCDL,F,APP,T1,EP,1024,4096,PT,,", "last contact"},
           Case{"VFI, A ,XDL", "VFI, A ,XDL", "nothing to change: unchanged"},
           Case{"VFI", "VFI", "too few fields"},
       })
    check(c, [&](std::string& r) { vfi.SubstituteDownloadType(r); });
}

TEST(TTmsEnquiryPacket, SubstitutionsAndErrors) {
  TTmsEnquiryPacket enquiry;
  // Eleven fields: the old terminal id sits at field 8 and the old application id at field 10.
  std::string record = "VX,1,Q,a,b,c,d,e,OLDTID,f,OLDAPP";
  enquiry.SubstituteTerminalId("TID", record);
  // A value containing a comma is quoted by the join, as the expected text shows.
  enquiry.SubstituteApplicationId("APP,2", record);
  EXPECT_EQ(record, "VX,1,Q,a,b,c,d,e,TID,f,\"APP,2\"");

  std::string shorter = "VX,1,Q,a,b,c,d,e,OLDTID,f";
  enquiry.SubstituteApplicationId("APP", shorter);
  EXPECT_EQ(shorter, "VX,1,Q,a,b,c,d,e,OLDTID,f") << "no field 10";
  std::string shortest = "VX,1,Q";
  enquiry.SubstituteTerminalId("TID", shortest);
  EXPECT_EQ(shortest, "VX,1,Q") << "no field 8";

  EXPECT_TRUE(enquiry.IsErrorPacket("VX,1,E,a,b,c,d,e,Terminal not known"));
  EXPECT_EQ(enquiry.strErrorMessage, "Terminal not known");
  EXPECT_TRUE(enquiry.IsErrorPacket("VX,1,E"));
  EXPECT_EQ(enquiry.strErrorMessage, "") << "no field 8";
  // A marker value shows that the non-error records below leave the last message in place.
  enquiry.strErrorMessage = "kept";
  // Here "E" sits at field 1, not field 2, so the record is not an error answer.
  EXPECT_FALSE(enquiry.IsErrorPacket("VX,E"));
  EXPECT_FALSE(enquiry.IsErrorPacket("VX,1,e,a,b,c,d,e,x"));
  EXPECT_FALSE(enquiry.IsErrorPacket(""));
  EXPECT_EQ(enquiry.strErrorMessage, "kept");
}

}  // namespace
}  // namespace travoke
