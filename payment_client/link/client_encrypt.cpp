/*
 * Wraps a clear packet into an encrypted packet and opens one again, under the cipher level, key
 * and IV the caller gives. BuildPacket enciphers the whole clear packet, puts a cipher code and a
 * comma before it, and prefixes a new header whose length covers that payload. BreakOutPacket
 * takes such a payload, deciphers it and splits the clear text into its own header and payload.
 * Both run inside common::Guard and report failures through Fail, so the last code and message
 * stay on the object for lErrorCode and strErrorMessage.
 */
#include "payment_client/link/client_encrypt.h"

#include "common/encryption.h"
#include "common/failure.h"
#include "common/hex.h"
#include "common/trim_spaces.h"
#include "payment_client/link/header_pkt.h"

namespace qvclient {

namespace {

// Gives the code written before the comma; an unlisted level such as 7 gives an empty code, so its
// payload starts with the comma itself.
std::string_view CipherCode(int32_t level) {
  switch (level) {
    case TQVClientEncrypt::kPrintable:
      return TQVClientEncrypt::kPrintableCode;
    case TQVClientEncrypt::kAesCbc:
      return TQVClientEncrypt::kAesCbcCode;
    case TQVClientEncrypt::kAesOfb:
      return TQVClientEncrypt::kAesOfbCode;
    case TQVClientEncrypt::kPinPad:
      return TQVClientEncrypt::kPinPadCode;
    default:
      return {};
  }
}

}  // namespace

// Records the failure for the accessors and returns 1, the value every failing path hands back.
int32_t TQVClientEncrypt::Fail(int32_t code, std::string_view text) {
  error_code_ = code;
  error_message_ = text;
  return 1;
}

int32_t TQVClientEncrypt::BuildPacket(int32_t lEncryptionType, const std::string& strInPacket,
                                      std::string& strOutPacket, const std::string& strSessionKey,
                                      const std::string& strIV, bool bResponsePkt,
                                      const std::string& strMerchantID,
                                      const std::string& strClientID,
                                      bool bActivationPublicKeyRequest) {
  return common::Guard(kClassName, "BuildPacket", error_code_, error_message_, int32_t{1}, [&] {
    // Cleared first, so a failure at any later step leaves the output empty.
    strOutPacket.clear();
    common::TEncryption encryption;
    std::string cipher;
    int32_t result = 0;
    // The activation request is enciphered with AES-OFB for levels 2 and 3 alike, and the hex
    // result is turned into raw characters; BreakOutPacket undoes both steps when it sees code K.
    if (bActivationPublicKeyRequest && (lEncryptionType == kAesCbc || lEncryptionType == kAesOfb)) {
      std::string hex;
      result = encryption.EncryptAesOfb(strSessionKey, strIV, strInPacket, hex);
      if (result == 0) {
        common::THex converter;
        if (converter.ConvertHexStringToCharString(hex, cipher) != 0)
          return Fail(kCipherCode, converter.strErrorMessage());
      }
    } else if (lEncryptionType == kNone) {
      // Level 0 returns the clear packet with no wrapper header at all.
      strOutPacket = strInPacket;
      return int32_t{0};
    } else if (lEncryptionType == kPrintable) {
      result = encryption.EncryptVisibleChar(strInPacket, cipher);
    } else if (lEncryptionType == kAesCbc) {
      result = encryption.EncryptAesCbc(strSessionKey, strIV, strInPacket, cipher);
    } else {
      // Level 4 and every unlisted level end up here, so all of them use AES-OFB.
      result = encryption.EncryptAesOfb(strSessionKey, strIV, strInPacket, cipher);
    }
    if (result != 0) return Fail(kCipherCode, encryption.strErrorMessage());

    // For example level 2 gives "4," plus the cipher text, while an activation request gives "K,"
    // at any level.
    const std::string payload =
        std::string(bActivationPublicKeyRequest ? kActivationCode : CipherCode(lEncryptionType)) +
        "," + cipher;
    TQVHeaderPkt header;
    header.lPacketType = kEncryptedType;
    // The length counts the code and comma as well as the cipher text.
    header.lPayLoadLength = static_cast<int32_t>(payload.size());
    header.lPacketDirection = bResponsePkt ? 1 : 0;
    header.lAttempt = 1;
    header.lPktErrorCode = 0;
    // Only the activation request puts the merchant and client ids into the wrapper header.
    if (bActivationPublicKeyRequest) {
      header.strMerchantID = strMerchantID;
      header.strClientID = strClientID;
    }
    std::string head;
    if (header.BuildPacket(head) != 0) return Fail(header.lErrorCode, header.strErrorMessage());
    strOutPacket = head + payload;
    return int32_t{0};
  });
}

int32_t TQVClientEncrypt::BreakOutPacket(int32_t lEncryptionType, const std::string& strInPacket,
                                         std::string& strOutHeader, std::string& strOutPayload,
                                         const std::string& strSessionKey,
                                         const std::string& strIV) {
  return common::Guard(kClassName, "BreakOutPacket", error_code_, error_message_, int32_t{1}, [&] {
    std::string clear;
    if (lEncryptionType == kNone) {
      clear = strInPacket;
    } else {
      // The code is everything before the first comma; everything after it is cipher text, commas
      // included.
      const size_t comma = strInPacket.find(',');
      // A payload with no comma throws; Guard turns this into a return of 1 with the error code
      // and message set.
      if (comma == std::string::npos) throw common::RuntimeFailure(common::kRuntimeInvalidCall);
      const std::string_view code =
          common::TrimSpaces(std::string_view(strInPacket).substr(0, comma));
      const std::string cipher = strInPacket.substr(comma + 1);
      common::TEncryption encryption;
      int32_t result = 0;
      // The code is compared after trimming, so " K " counts too; any other code is ignored and
      // the cipher follows lEncryptionType.
      if (code == kActivationCode) {
        std::string hex;
        common::THex converter;
        if (converter.ConvertCharStringToHexString(cipher, hex) != 0)
          return Fail(kCipherCode, converter.strErrorMessage());
        result = encryption.DecryptAesOfb(strSessionKey, strIV, hex, clear);
      } else if (lEncryptionType == kPrintable) {
        result = encryption.DecryptVisibleChar(cipher, clear);
      } else if (lEncryptionType == kAesCbc) {
        result = encryption.DecryptAesCbc(strSessionKey, strIV, cipher, clear);
      } else {
        result = encryption.DecryptAesOfb(strSessionKey, strIV, cipher, clear);
      }
      if (result != 0) return Fail(kCipherCode, encryption.strErrorMessage());
    }
    std::string header, payload;
    int32_t length = 0;
    // The deciphered text must itself start with a CSV header; if it does not, the fixed break-out
    // code and text are reported.
    if (TQVHeaderPkt::CheckForCSVHeader(clear, header, payload, length) != 0)
      return Fail(kBreakOutCode, kBreakOutText);
    strOutHeader = header;
    strOutPayload = payload;
    return int32_t{0};
  });
}

// Case-sensitive and needs both characters: "S," and "S,0A1B" match, while "S" and "s,0A1B" do
// not.
bool TQVClientEncrypt::IsTallomaxEncryptedPacket(const std::string& payload) {
  return payload.compare(0, kPinPadPrefix.size(), kPinPadPrefix) == 0;
}

}  // namespace qvclient
