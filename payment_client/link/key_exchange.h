// The exchange that the key requests share: the packet goes to the process's
// connection controller, and the answer must be of the type asked for; an
// error packet, a closed connection or any other packet is a failure with
// its code and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvclient::key_exchange {

inline constexpr int32_t kNoControllerCode = 30003;
inline constexpr std::string_view kNoControllerText =
    "Communications object not created. Must start client";
inline constexpr int32_t kNotLoggedInCode = 30006;
inline constexpr std::string_view kNotLoggedInText = "Client not currently logged into Quorvane";
inline constexpr int32_t kClosedCode = 30001;
inline constexpr std::string_view kClosedText = "Connection to Quorvane closed";
inline constexpr int32_t kUnexpectedCode = 30002;
inline constexpr std::string_view kUnexpectedText = "Got unexpected packet from Quorvane";

inline constexpr int32_t kErrorPacketType = 7;
inline constexpr int32_t kClosedPacketType = 18;

// Builds the request header of `packet_type` (request, attempt 1) and
// appends `payload`. 0, or 1 with the header's code and text.
int32_t BuildRequest(int32_t packet_type, const std::string& client_id,
                     const std::string& merchant_id, const std::string& payload,
                     std::string& packet, int32_t& code, std::string& text);

// Sends `packet` through SendAndReceive (`send_type` decides its encryption)
// and reads the answer. 0 with the answer's payload when its type is
// `answer_type` (or `other_answer_type`, when one is given); otherwise 1
// with the code and text of the failure: the controller's, the header's,
// the switch's error (filtered), 30001 or 30002.
int32_t Exchange(int32_t send_type, int32_t timeout_kind, const std::string& packet, bool tallomax,
                 int32_t answer_type, std::string& answer_payload, int32_t& code, std::string& text,
                 int32_t other_answer_type = -1);

}  // namespace qvclient::key_exchange
