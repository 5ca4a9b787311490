/*
 * Checks the card-file parser, the field codec, the fuel requirement answer with one-shot faults
 * and the offline store's save and upload dialogue. Each test calls PinPadCard or
 * PinPadApplication directly, with no transport.
 */
#include "simulators/pinpad_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

TEST(PinPadCardTest, CardFileSetsNamedMembersAndRefusesOthers) {
  PinPadCard card;
  std::string error;
  // The input mixes a CRLF comment line, a value with blanks, a flag and an empty value, which
  // sets cvm to the empty string.
  ASSERT_TRUE(PinPadCard::Parse(
      "# a contactless card\r\nentry=C\nlabel=VISA CREDIT\naccept_start=false\ncvm=\n", &card,
      &error))
      << error;
  EXPECT_EQ(card.entry, "C");
  EXPECT_EQ(card.label, "VISA CREDIT") << "blanks are part of the value";
  EXPECT_FALSE(card.accept_start);
  EXPECT_EQ(card.cvm, "");

  EXPECT_FALSE(PinPadCard::Parse("colour=red\n", &card, &error));
  EXPECT_EQ(error, "line 1: unknown card field: colour=red");
  EXPECT_FALSE(PinPadCard::Parse("\nfallback_allowed=yes\n", &card, &error));
  EXPECT_EQ(error, "line 2: true or false: fallback_allowed=yes");
  // A line without '=' is refused as an unknown field.
  EXPECT_FALSE(PinPadCard::Parse("pan\n", &card, &error));
}

TEST(PinPadApplicationTest, FieldsWithCommasOrQuotesAreEnclosed) {
  EXPECT_EQ(PinPadApplication::Join({"A", "SMITH, J", "say \"hi\"", ""}),
            "A,\"SMITH, J\",\"say \"\"hi\"\"\",");
}

TEST(PinPadApplicationTest, FuelRequirementAnswersTheCardsSevenFields) {
  PinPadCard card;
  std::string error;
  ASSERT_TRUE(PinPadCard::Parse("fuel_type=S\nfuel_products=105\n", &card, &error)) << error;
  PinPadApplication app(card, "4.5");
  // Only the first case uses the error fault, so the cases below depend on their order.
  app.faults[kFuelRequirementCode] = {PinPadFault::kError, 4321};
  SwitchHeader request;
  request.code = kFuelRequirementCode;
  request.direction = 'Q';
  // The cases run in order against the same application: the queued fault, then the plain answer
  // with the card's own fuel_type and fuel_products, then the payload check.
  const struct {
    const char* why;
    std::string payload;
    std::string code;
    long error_code;
    std::string answer;
  } cases[] = {
      {"the scripted error, once", "", kErrorCode, 4321, "Unknown request"},
      {"the seven fields", "", kFuelRequirementCode, 0, "C088,S,AB12 CDE,D7,FEFFFFFF,105,40000"},
      {"a request with a payload", "x", kErrorCode, 2, "Unexpected request payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const SwitchOptions::Reply reply = app.Answer(request, c.payload);
    ASSERT_EQ(reply.packets.size(), 1u);
    SwitchHeader header;
    std::string payload;
    ASSERT_TRUE(ParsePacket(reply.packets[0], &header, &payload));
    EXPECT_EQ(header.code, c.code);
    EXPECT_EQ(header.error_code, c.error_code);
    EXPECT_EQ(payload, c.answer);
  }
  // kOtherType sends the fuel answer under another code, which is the add-amount code here.
  app.faults[kFuelRequirementCode] = {PinPadFault::kOtherType};
  SwitchHeader header;
  std::string payload;
  ASSERT_TRUE(ParsePacket(app.Answer(request, "").packets.at(0), &header, &payload));
  EXPECT_NE(header.code, kFuelRequirementCode);
}

// The store: a save request is kept and answered with the device's next
// reference; a batch request sends the stored packets one at a time, each
// after the switch's answer to the one before, and ends with the batch
// answer. An error answer leaves its packet stored.
TEST(PinPadApplicationTest, StoreKeepsSavesAndUploadsThemOneByOne) {
  PinPadApplication app(PinPadCard::Example(), "4.5");
  SwitchHeader save;
  save.code = kSaveCode;
  save.direction = 'Q';
  save.client_id = "C1";
  const std::string kept = EncodePacket(save, "first");
  // One packet is stored before the dialogue, so the save below becomes the second.
  app.SetStore({kept});
  const auto answer = [&](const std::string& code, char direction, const std::string& payload) {
    SwitchHeader request;
    request.code = code;
    request.direction = direction;
    const SwitchOptions::Reply reply = app.Answer(request, payload);
    EXPECT_EQ(reply.packets.size(), 1u);
    return reply.packets.empty() ? std::string() : reply.packets[0];
  };
  std::string saved_answer;
  SwitchHeader header;
  ASSERT_TRUE(ParsePacket(answer(kSaveCode, 'Q', "second"), &header, &saved_answer));
  EXPECT_EQ(header.code, kSaveCode);
  // References start at 1, and the save answer's other two fields are empty.
  EXPECT_EQ(saved_answer, "1,,");
  const std::vector<std::string> both = app.Store();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], kept);

  EXPECT_EQ(answer(kBatchCode, 'Q', "A,,*,0,0,0,,"), both[0]);
  // An error answer moves the upload on to the second packet without removing the first.
  EXPECT_EQ(answer(kErrorCode, 'P', "refused"), both[1]) << "the first stays stored";
  std::string payload;
  // A save answer to the second packet removes it. With nothing left to send, the upload ends with
  // the batch code.
  ASSERT_TRUE(ParsePacket(answer(kSaveCode, 'P', "7,,"), &header, &payload));
  EXPECT_EQ(header.code, kBatchCode);
  EXPECT_EQ(app.Store(), std::vector<std::string>{kept});
}

}  // namespace
}  // namespace sim
