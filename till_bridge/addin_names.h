// What the bridge knows of the add-in's classes: their programmatic
// identifiers, the dispatch ids of the members it calls and the values it
// passes. The bridge neither links nor includes the add-in; these are its
// own constants, to equal the add-in's type library.
#pragma once

#include <cstdint>

namespace halcyra {

inline constexpr char kProgIdReceiptProvider[] = "MervascoCcAddin.TReceiptProvider";
inline constexpr char kProgIdTransactionHook[] = "MervascoCcAddin.TTransactionHook";
inline constexpr char kProgIdTransactionInfo[] = "MervascoCcAddin.TTransactionInfo";
inline constexpr char kProgIdTillInformation[] = "MervascoCcAddin.TTillInformation";
inline constexpr char kProgIdReportHook[] = "MervascoCcAddin.TReportHook";
inline constexpr char kProgIdReceiptHook[] = "MervascoCcAddin.TReceiptHook";
inline constexpr char kProgIdRunTaskHook[] = "MervascoCcAddin.TRunTaskHook";

// TReceiptProvider
inline constexpr int32_t kDispInitialiseReceipts = 0x60030004;
inline constexpr int32_t kDispGetReceiptCount = 0x60030000;
inline constexpr int32_t kDispGetReceiptText = 0x60030001;
// TTransactionHook
inline constexpr int32_t kDispTransactionHookProcess = 0x60030003;
// TTransactionInfo
inline constexpr int32_t kDispCashbackAmount = 0x68030012;
// TTillInformation
inline constexpr int32_t kDispMerchantName = 0x6803000F;
inline constexpr int32_t kDispAddressLine1 = 0x6803000E;
inline constexpr int32_t kDispAddressLine2 = 0x6803000D;
inline constexpr int32_t kDispAddressLine3 = 0x6803000C;
inline constexpr int32_t kDispSitePhoneNumber = 0x6803000B;
inline constexpr int32_t kDispTillNumber = 0x6803000A;
inline constexpr int32_t kDispStoreNumber = 0x68030009;
inline constexpr int32_t kDispReceiptNumber = 0x68030008;
// TReportHook, TReceiptHook, TRunTaskHook
inline constexpr int32_t kDispReportHookProcess = 0x60030001;
inline constexpr int32_t kDispReceiptHookProcess = 0x60030000;
inline constexpr int32_t kDispRunTaskHookRun = 0x60030000;

inline constexpr int32_t MRV_TT_SALE = 0;
inline constexpr int32_t MRV_TT_REFUND = 1;
inline constexpr int32_t REPORTHOOK_RT_ZREPORT = 0;
inline constexpr int32_t REPORTHOOK_RT_XREPORT = 1;
inline constexpr int32_t TASK_UPLOADOFFLINETRANSACTIONS = 0;
inline constexpr int32_t TASK_DOTIMSCALL = 1;
// TReceiptHook.Process: the last transaction.
inline constexpr int32_t kLastTransaction = -1;

}  // namespace halcyra
