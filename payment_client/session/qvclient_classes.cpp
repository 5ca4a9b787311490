/*
 * Builds, once per process, the table that maps each ProgID ("QVClient2." followed by a class
 * name) to a factory that makes a new instance of that class behind the late-bound Dispatch
 * interface. QvClientClasses keeps the table in a function-local static, which an immediately
 * invoked lambda fills. The first caller builds it and every later caller shares the same const
 * object. Callers resolve a ProgID and create through it: the tests show that lookup ignores
 * letter case and that an unknown ProgID yields kNotRegistered. ProgIds() reports the ids in the
 * order they are registered below.
 */
#include "payment_client/session/qvclient_classes.h"

#include "payment_client/cards/emv_force_online.h"
#include "payment_client/cards/petrol_product_info.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/key_file.h"
#include "payment_client/link/qvclient_hex.h"
#include "payment_client/offline/offline_status.h"
#include "payment_client/offline/submit_offline.h"
#include "payment_client/operations/client_batch.h"
#include "payment_client/operations/client_report.h"
#include "payment_client/operations/qvclient_activation.h"
#include "payment_client/operations/qvclient_archive.h"
#include "payment_client/operations/qvclient_card_token.h"
#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_dcc_prompt.h"
#include "payment_client/operations/qvclient_evoucher.h"
#include "payment_client/operations/qvclient_fuel_card_balance.h"
#include "payment_client/operations/qvclient_giftcard_admin.h"
#include "payment_client/operations/qvclient_gratuity.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_password_update.h"
#include "payment_client/operations/qvclient_petrol_product_enquiry.h"
#include "payment_client/operations/qvclient_pin_verification.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"
#include "payment_client/operations/qvclient_preauth_info.h"
#include "payment_client/operations/qvclient_receipt_info.h"
#include "payment_client/operations/qvclient_termination.h"
#include "payment_client/operations/qvclient_tfs.h"
#include "payment_client/operations/qvclient_topup.h"
#include "payment_client/operations/qvclient_transaction_limits.h"
#include "payment_client/record/payload/batch_packet.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/client_session.h"
#include "payment_client/session/qvclient_card_enquiry.h"
#include "payment_client/session/qvclient_confirm_transaction.h"
#include "payment_client/session/qvclient_start_transaction.h"
#include "payment_client/session/qvclient_transaction.h"
#include "platform/automation/member_table.h"

namespace qvclient {

// Returns a reference to the static registry, which lives until program exit, so callers may keep
// the reference rather than copy the table.
const platform::automation::ClassRegistry& QvClientClasses() {
  // The language initialises a function-local static exactly once, even when several threads make
  // the first call together. Being const, the table cannot gain or lose classes afterwards.
  static const platform::automation::ClassRegistry registry = [] {
    using platform::automation::Create;
    // Filled as a local and only then handed to the static, so no caller ever sees a partly
    // registered table.
    platform::automation::ClassRegistry classes;
    // One line a class.
    classes.Register("QVClient2.QVClientParms", &Create<QVClientParms>);
    classes.Register("QVClient2.QVClientTransInfo", &Create<QVClientTransInfo>);
    classes.Register("QVClient2.QVClientEmvForceOnline", &Create<QVClientEmvForceOnline>);
    classes.Register("QVClient2.TQVOfflineStatus", &Create<TQVOfflineStatus>);
    classes.Register("QVClient2.TQVSubmitOfflineTransactions",
                     &Create<TQVSubmitOfflineTransactions>);
    classes.Register("QVClient2.QVClientPetrolProductInfo", &Create<QVClientPetrolProductInfo>);
    classes.Register("QVClient2.QVClientLogin", &Create<QVClientLogin>);
    classes.Register("QVClient2.QVClientPasswordUpdate", &Create<QVClientPasswordUpdate>);
    classes.Register("QVClient2.QVClientReceiptInfo", &Create<QVClientReceiptInfo>);
    classes.Register("QVClient2.QVClientDccEnquiry", &Create<QVClientDccEnquiry>);
    // Spelled "QvClient" with a lower-case v, unlike its neighbours. Lookup ignores case, so
    // callers may use either spelling, but ProgIds() returns it as written here and the test
    // expects this spelling.
    classes.Register("QVClient2.QvClientDccPrompt", &Create<QvClientDccPrompt>);
    classes.Register("QVClient2.TQvBatchPacket", &Create<TQvBatchPacket>);
    classes.Register("QVClient2.QVClientBatch", &Create<QVClientBatch>);
    classes.Register("QVClient2.QVClientReport", &Create<QVClientReport>);
    classes.Register("QVClient2.QVClientPetrolProductEnquiry",
                     &Create<QVClientPetrolProductEnquiry>);
    classes.Register("QVClient2.QVClientFuelCardBalance", &Create<QVClientFuelCardBalance>);
    classes.Register("QVClient2.QVClientPinVerification", &Create<QVClientPinVerification>);
    classes.Register("QVClient2.QVClientActivation", &Create<QVClientActivation>);
    classes.Register("QVClient2.QVClientTerminateClient", &Create<QVClientTerminateClient>);
    classes.Register("QVClient2.QVClientTerminateServer", &Create<QVClientTerminateServer>);
    classes.Register("QVClient2.QVClientStartQuorvane", &Create<QVClientStartQuorvane>);
    classes.Register("QVClient2.QVClientRemoveCard", &Create<QVClientRemoveCard>);
    classes.Register("QVClient2.QVClientClearFallback", &Create<QVClientClearFallback>);
    classes.Register("QVClient2.QVClientCardReaderStatus", &Create<QVClientCardReaderStatus>);
    classes.Register("QVClient2.QVClientArchive", &Create<QVClientArchive>);
    classes.Register("QVClient2.QVClientFetchFile", &Create<QVClientFetchFile>);
    classes.Register("QVClient2.QVClientEVoucher", &Create<QVClientEVoucher>);
    classes.Register("QVClient2.QVClientSchemeInfo", &Create<QVClientSchemeInfo>);
    classes.Register("QVClient2.QVClientCardEnquiry", &Create<QVClientCardEnquiry>);
    classes.Register("QVClient2.QVClientStartTransaction", &Create<QVClientStartTransaction>);
    classes.Register("QVClient2.QVClientTransaction", &Create<QVClientTransaction>);
    classes.Register("QVClient2.QVClientPreAuthInfo", &Create<QVClientPreAuthInfo>);
    classes.Register("QVClient2.QVClientGratuity", &Create<QVClientGratuity>);
    classes.Register("QVClient2.QVClientTransactionLimits", &Create<QVClientTransactionLimits>);
    classes.Register("QVClient2.QVClientCardToken", &Create<QVClientCardToken>);
    classes.Register("QVClient2.QVClientTfsSave", &Create<QVClientTfsSave>);
    classes.Register("QVClient2.QVClientTfsReceiptInfo", &Create<QVClientTfsReceiptInfo>);
    classes.Register("QVClient2.QVClientTfsConfirm", &Create<QVClientTfsConfirm>);
    classes.Register("QVClient2.QVClientTfsRefundData", &Create<QVClientTfsRefundData>);
    classes.Register("QVClient2.QVClientGiftCardAdmin", &Create<QVClientGiftCardAdmin>);
    classes.Register("QVClient2.QVClientTopUpEnquiry", &Create<QVClientTopUpEnquiry>);
    // "Topup" here and "TopUp" in the line above follow the class names as they stand; both
    // resolve in any letter case.
    classes.Register("QVClient2.QVClientTopupAuthorisation", &Create<QVClientTopupAuthorisation>);
    classes.Register("QVClient2.QVClientConfirmTransaction", &Create<QVClientConfirmTransaction>);
    // The last three entries (the session, THex and the key file) are created by ProgID in the
    // same way; the test drives each through the built library.
    classes.Register("QVClient2.QVClientSession", &Create<QVClientSession>);
    classes.Register("QVClient2.THex", &Create<THex>);
    // With this line the table holds 46 ProgIDs, the count that TheLibraryCreatesEveryPublicClass
    // checks.
    classes.Register("QVClient2.TQvEncryptionKeyFile", &Create<TQvEncryptionKeyFile>);
    // Returning the named local moves or elides it into the static, so the table is built only
    // once.
    return classes;
  }();
  return registry;
}

}  // namespace qvclient
