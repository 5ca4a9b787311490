/*
 * Turns a transaction record into one comma-separated line and back, through a table of 102 Field
 * entries, one per position, each holding a writer and a reader as captureless lambdas.
 * SerialiseObject runs every writer in table order and hands the texts to
 * common::CSVRecord::BuildPacket; DeSerialiseObject splits a line with BreakOutFields and runs the
 * readers in the same order, so an entry's index in kFields is its position in the line. Two slots
 * carry the owner ids, written from and read into a RecordOwner rather than the transaction. Both
 * methods turn any exception into an empty line or false.
 */
#include "addin/hooks/serialise_trans_info.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "addin/settings/text_operations.h"
#include "common/csv_record.h"
#include "common/mervasco_string.h"

namespace ccaddin {
namespace {

using qvclient::QVClientTransInfo;
using T = QVClientTransInfo;

// One field of the line: how it is written and how it is read back. A
// reader answers false to stop the reading at its field.
struct Field {
  // Gives the field's text from the record, or for the owner slots from the owner; it must not
  // return CR or LF, or the line would break in two.
  std::string (*write)(const T&, const RecordOwner&);
  // Assigns the field's text to the record, or to the owner when the pointer is not null; false
  // stops DeSerialiseObject at this field, with the earlier fields already assigned.
  bool (*read)(T&, const std::string&, RecordOwner*);
};

// A text as it goes into the line: line breaks become blanks.
std::string OneLine(std::string text) {
  // Each CR and each LF becomes one blank, so the length never changes: "two\r\nlines" is written
  // as "two  lines", with two blanks, and is read back that way.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  // The text was taken by value, so the record's own member is never altered by writing.
  return text;
}

// A reserved slot: it writes an empty field, and its reader accepts any text and assigns nothing,
// so whatever a read line holds there is ignored.
constexpr Field Empty() {
  return {[](const T&, const RecordOwner&) { return std::string(); },
          [](T&, const std::string&, RecordOwner*) { return true; }};
}

// M is a pointer to a std::string member of the record; its text is written on one line and read
// back exactly as the split returns it, so blanks that CSVRecord drops around a field are lost, as
// the tests show for "  padded  ".
template <auto M>
constexpr Field Text() {
  return {[](const T& t, const RecordOwner&) { return OneLine(t.*M); },
          [](T& t, const std::string& v, RecordOwner*) {
            // Any blank that stood for a CR or LF on writing stays a blank here.
            t.*M = v;
            return true;
          }};
}

// The card number, masked on writing; read back as text.
constexpr Field Masked() {
  // The number is masked before OneLine; the tests show "4761739001010010" written as
  // "************0010", and "0010" or an empty number as "****".
  return {[](const T& t, const RecordOwner&) {
            return OneLine(CreditCardCommon::MaskCardNumber(t.strPAN));
          },
          [](T& t, const std::string& v, RecordOwner*) {
            // The masked text becomes strPAN, so a round trip gives back the masked number, never
            // the original one.
            t.strPAN = v;
            return true;
          }};
}

// A Long or one of the record's enumerations; 0 when not a number.
template <auto M>
constexpr Field Lenient() {
  // The cast to int32_t writes enumeration members as their plain numbers, for instance 2 as "2".
  return {[](const T& t, const RecordOwner&) { return std::to_string(static_cast<int32_t>(t.*M)); },
          [](T& t, const std::string& v, RecordOwner*) {
            using Member = std::remove_reference_t<decltype(t.*M)>;
            // A text that is not a number gives 0, which is cast to the member's own type,
            // enumeration or integer, and the reading always goes on.
            t.*M = static_cast<Member>(common::MervascoString::SafeCLng(v));
            return true;
          }};
}

// As Lenient, but a text that is not a number stops the reading.
template <auto M>
constexpr Field Strict() {
  return {[](const T& t, const RecordOwner&) { return std::to_string(static_cast<int32_t>(t.*M)); },
          [](T& t, const std::string& v, RecordOwner*) {
            // An empty result means the text did not convert; the tests show "X", "" and "1X" all
            // rejected.
            const auto number = common::MervascoString::CheckedCLng(v);
            // Returning false ends DeSerialiseObject here, so this member and every member after
            // it keep the values they had before the call.
            if (!number) return false;
            using Member = std::remove_reference_t<decltype(t.*M)>;
            t.*M = static_cast<Member>(*number);
            return true;
          }};
}

// An Integer count in decimal; 0 when not a number.
template <auto M>
constexpr Field Count() {
  // An Integer member, written in decimal without a cast.
  return {[](const T& t, const RecordOwner&) { return std::to_string(t.*M); },
          [](T& t, const std::string& v, RecordOwner*) {
            // As with Lenient, text that is not a number gives 0 and the reading goes on.
            t.*M = common::MervascoString::SafeCInt(v);
            return true;
          }};
}

// A bool written as "1" or "0"; only the exact text "1" reads back as true, so "TRUE", "-1" and an
// empty field all read as false.
template <auto M>
constexpr Field Flag() {
  return {[](const T& t, const RecordOwner&) { return std::string(t.*M ? "1" : "0"); },
          [](T& t, const std::string& v, RecordOwner*) {
            t.*M = v == "1";
            return true;
          }};
}

// M is a pointer to a RecordOwner member: the transaction is not touched either way, and with no
// owner given on reading the value is dropped.
template <auto M>
constexpr Field Owner() {
  return {[](const T&, const RecordOwner& o) { return OneLine(o.*M); },
          [](T&, const std::string& v, RecordOwner* o) {
            if (o != nullptr) o->*M = v;
            return true;
          }};
}

// The line, field by field.
constexpr std::array<Field, TSerialiseTransInfo::kFieldCount> kFields = {
    Lenient<&T::lDataEntry>(),                    // 0
    Lenient<&T::lTransactionMode>(),              // 1
    Empty(),                                      // 2
    Masked(),                                     // 3
    Empty(),                                      // 4
    Empty(),                                      // 5
    Text<&T::strStartDate>(),                     // 6
    Text<&T::strIssueNo>(),                       // 7
    Strict<&T::lTransactionType>(),               // 8
    Text<&T::strSaleAmount>(),                    // 9
    Text<&T::strCashAmount>(),                    // 10
    Lenient<&T::lResponseCode>(),                 // 11
    Text<&T::strAuthCode>(),                      // 12
    Text<&T::strMessage>(),                       // 13
    Lenient<&T::lTransRefNo>(),                   // 14
    Text<&T::strRefTelNo>(),                      // 15
    Lenient<&T::lAuthSource>(),                   // 16
    Text<&T::strTerminalID>(),                    // 17
    Text<&T::strMerchantNo>(),                    // 18
    Text<&T::strScheme>(),                        // 19
    Text<&T::strISOCode>(),                       // 20
    Owner<&RecordOwner::strMerchantId>(),         // 21
    Owner<&RecordOwner::strClientId>(),           // 22
    Empty(),                                      // 23
    Empty(),                                      // 24
    Text<&T::strDccCurrCode>(),                   // 25
    Text<&T::strDccAmount>(),                     // 26
    Text<&T::strExchangeRate>(),                  // 27
    Text<&T::strUserRef1>(),                      // 28
    Text<&T::strUserRef2>(),                      // 29
    Empty(),                                      // 30
    Flag<&T::bPrintMerchantReceipt>(),            // 31
    Flag<&T::bPrintCustomerReceipt>(),            // 32
    Flag<&T::bCCRJustify>(),                      // 33
    Count<&T::iCCPANChars>(),                     // 34
    Flag<&T::bCCPrintExpDate>(),                  // 35
    Flag<&T::bCCPrintStartDate>(),                // 36
    Flag<&T::bCCPrintIssueNo>(),                  // 37
    Flag<&T::bCCPrintSignatureLine>(),            // 38
    Flag<&T::bCCPrintGratuityLine>(),             // 39
    Flag<&T::bCCPrintCustomerName>(),             // 40
    Flag<&T::bCCPrintAuthSource>(),               // 41
    Flag<&T::bMCRJustify>(),                      // 42
    Count<&T::iMCPANChars>(),                     // 43
    Flag<&T::bMCPrintExpDate>(),                  // 44
    Flag<&T::bMCPrintStartDate>(),                // 45
    Flag<&T::bMCPrintIssueNo>(),                  // 46
    Flag<&T::bMCPrintSignatureLine>(),            // 47
    Flag<&T::bMCPrintGratuityLine>(),             // 48
    Flag<&T::bMCPrintCustomerName>(),             // 49
    Flag<&T::bMCPrintAuthSource>(),               // 50
    Empty(),                                      // 51
    Empty(),                                      // 52
    Empty(),                                      // 53
    Text<&T::strUserRef3>(),                      // 54
    Text<&T::strUserRef4>(),                      // 55
    Empty(),                                      // 56
    Strict<&T::lCustomerVerification>(),          // 57
    Flag<&T::bExternalEmvTransaction>(),          // 58
    Text<&T::strEmvApplicationIdentifier>(),      // 59
    Text<&T::strEmvApplicationLabel>(),           // 60
    Text<&T::strEmvPreferredApplicationLabel>(),  // 61
    Text<&T::strEmvTransCryptogram>(),            // 62
    Text<&T::strEmvTvr>(),                        // 63
    Text<&T::strEmvResponseCode>(),               // 64
    Text<&T::strEmvCryptogramAmount>(),           // 65
    Text<&T::strEmvCryptogramTransType>(),        // 66
    Text<&T::strEmvTerminalTransDate>(),          // 67
    Text<&T::strEmvAip>(),                        // 68
    Text<&T::strEmvAtc>(),                        // 69
    Text<&T::strEmvUnpredictableNumber>(),        // 70
    Text<&T::strEmvIad>(),                        // 71
    Text<&T::strEmvAuc>(),                        // 72
    Text<&T::strEmvCid>(),                        // 73
    Text<&T::strEmvCvmr>(),                       // 74
    Text<&T::strEmvAppVersion>(),                 // 75
    Text<&T::strEmvTsi>(),                        // 76
    Text<&T::strEmvTerminalType>(),               // 77
    Text<&T::strEmvTerminalCapabilities>(),       // 78
    Text<&T::strEmvIacDenial>(),                  // 79
    Text<&T::strEmvIacOnline>(),                  // 80
    Text<&T::strEmvIacDefault>(),                 // 81
    Text<&T::strEmvDfName>(),                     // 82
    Text<&T::strEmvPanSequenceNo>(),              // 83
    Lenient<&T::lDccStatus>(),                    // 84
    Empty(),                                      // 85
    Empty(),                                      // 86
    Empty(),                                      // 87
    Lenient<&T::lCurrencyExponent>(),             // 88
    Lenient<&T::lDccCurrencyExponent>(),          // 89
    Flag<&T::bTransactionCancelled>(),            // 90
    Lenient<&T::lOdometerReading>(),              // 91
    Text<&T::strRegistrationNo>(),                // 92
    Text<&T::strCardIdentityText>(),              // 93
    Text<&T::strProductRestriction>(),            // 94
    Empty(),                                      // 95
    Strict<&T::lInternationalCard>(),             // 96
    Lenient<&T::lPinEncryptionMethod>(),          // 97
    Lenient<&T::lPinValidation>(),                // 98
    Flag<&T::bUnattendedDevice>(),                // 99
    Text<&T::strPetrolProductInfo>(),             // 100
    Strict<&T::lCardClass>(),                     // 101
};

}  // namespace

// Collects one text per kFields entry and hands all 102 to BuildPacket, which quotes a field only
// where it needs it.
std::string TSerialiseTransInfo::SerialiseObject(const QVClientTransInfo& oTransInfo,
                                                 const RecordOwner& owner) const {
  // Any exception from a writer or from CSVRecord gives an empty line instead of reaching the
  // caller.
  try {
    std::vector<std::string> fields;
    // One slot per field is reserved, so the pushes below never reallocate.
    fields.reserve(kFields.size());
    for (const Field& field : kFields) fields.push_back(field.write(oTransInfo, owner));
    std::string line;
    common::CSVRecord record;
    // A non-zero status from BuildPacket means the line was not built; an empty line reports that.
    if (record.BuildPacket(fields, static_cast<int16_t>(kFieldCount), line) != 0) return {};
    return line;
  } catch (...) {
    return {};
  }
}

// Reading assigns in table order, so a failure part way leaves a record that is only partly
// overwritten; the caller must go by the return value.
bool TSerialiseTransInfo::DeSerialiseObject(std::string_view strRecord,
                                            QVClientTransInfo& oTransInfo,
                                            RecordOwner* owner) const {
  try {
    std::vector<std::string> fields;
    int16_t count = 0;
    common::CSVRecord record;
    // A line that does not split returns false before any field is assigned.
    if (record.BreakOutFields(fields, count, strRecord) != 0) return false;
    // Both the count BreakOutFields reports and the vector's own size must reach 102, so indexing
    // fields[i] below stays in range; fields beyond 101 are accepted and never read.
    if (count < kFieldCount || fields.size() < kFields.size()) return false;
    // The first reader that answers false ends the loop; the readers before it have already
    // assigned their members.
    for (size_t i = 0; i < kFields.size(); ++i)
      if (!kFields[i].read(oTransInfo, fields[i], owner)) return false;
    return true;
  } catch (...) {
    // An exception ends the reading too, keeping whatever was assigned before it.
    return false;
  }
}

}  // namespace ccaddin
