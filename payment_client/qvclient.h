// The public classes of libQvClient.so, for the code above the payment
// client: include this header rather than the folders' own. qvclient.map
// lists the same classes as the library's exports.
#pragma once

#include "payment_client/cards/emv_force_online.h"
#include "payment_client/cards/petrol_product_info.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/operations/client_batch.h"
#include "payment_client/operations/client_report.h"
#include "payment_client/operations/qvclient_dcc_enquiry.h"
#include "payment_client/operations/qvclient_fuel_card_balance.h"
#include "payment_client/operations/qvclient_login.h"
#include "payment_client/operations/qvclient_petrol_product_enquiry.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"
#include "payment_client/operations/qvclient_receipt_info.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/session/client_session.h"
#include "payment_client/session/qvclient_card_enquiry.h"
#include "payment_client/session/qvclient_confirm_transaction.h"
#include "payment_client/session/qvclient_start_transaction.h"
#include "payment_client/session/qvclient_transaction.h"
