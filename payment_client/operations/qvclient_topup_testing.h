// The switch's answers to the top-up requests, built from a few named
// fields, for tests of the top-up classes and of whole sessions.
#pragma once

#include <string>
#include <vector>

#include "common/csv_record.h"

namespace qvclient::testing {

// One CSV record of the fields, quoted where the record quotes.
inline std::string TopupRecord(std::vector<std::string> fields) {
  std::string record;
  common::CSVRecord().BuildPacket(fields, static_cast<int16_t>(fields.size()), record);
  return record;
}

// The 13 fields of a top-up enquiry answer.
struct TopupEnquiryAnswer {
  std::string allowed = "33";
  std::string data_fields = "2";
  std::string card_number;
  std::string track_data;
  std::string expiry = "2512";
  std::string phone_company = "Ringo";
  std::string scheme = "TOPUP";
  std::string balance1 = "Bal 1";
  std::string balance2 = "Bal 2";
  std::string values = "10:20:50";
  std::string currencies = "GBP";
  std::string ids = "1:2:3";
  std::string texts = "Ten:Twenty:Fifty";

  std::vector<std::string> Fields() const {
    return {allowed,  data_fields, card_number, track_data, expiry, phone_company, scheme,
            balance1, balance2,    values,      currencies, ids,    texts};
  }
  std::string Payload() const { return TopupRecord(Fields()); }
};

// The 21 fields of a top-up authorisation answer.
struct TopupAuthAnswer {
  std::string reference = "9001";
  std::string acquirer_reference = "ACQ42";
  std::string card_number;
  std::string expiry = "2512";
  std::string auth_code = "AB12";
  std::string message1 = "TOP-UP OK";
  std::string message2 = "THANK YOU";
  std::string auth_source = "1";
  std::string response = "A";
  std::string phone_number = "07700900123";
  std::string merchant_no = "M55";
  std::string terminal_id = "T66";
  std::string phone_company = "Ringo";
  std::string scheme = "TOPUP";
  std::string option = "2";
  std::string option_description = "Twenty";
  std::string success_trailer = "Keep this receipt";
  std::string pan_printing = "PRINT";
  std::string balance1 = "1500";
  std::string balance2 = "-20";
  std::string paypoint_reference = "100";

  std::vector<std::string> Fields() const {
    return {reference,          acquirer_reference, card_number,   expiry,   auth_code,
            message1,           message2,           auth_source,   response, phone_number,
            merchant_no,        terminal_id,        phone_company, scheme,   option,
            option_description, success_trailer,    pan_printing,  balance1, balance2,
            paypoint_reference};
  }
  std::string Payload() const { return TopupRecord(Fields()); }
};

}  // namespace qvclient::testing
