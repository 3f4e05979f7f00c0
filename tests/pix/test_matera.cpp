/*
 * Exercises the Matera Pix adapter at two levels. The first works on the message classes alone:
 * JSON is read into a schema object, written back and compared, the code lists are converted both
 * ways, and the exact text of chosen messages is pinned. The second drives a TKvPSPMatera
 * component over HTTPS against a local stub that records the requests, so a test can check both
 * what was sent and what reached the caller. The fixture connects the component, the stub, a fake
 * clock and a client certificate issued by a test authority. Within a test the calls share the
 * component's request, reply and account state, so their order matters.
 */
#include "pix/KvJSON.h"
#include "pix/KvPIXPSPMatera.h"
#include "sim/psp/MateraStub.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using J = nlohmann::json;

// Every member of `esperado` is in `obtido` with the same value (numbers by
// value); `obtido` may carry more (members written always).
::testing::AssertionResult contido(const J& esperado, const J& obtido, const std::string& onde = "$")
{
    // Only the members of the expected object are walked, so {"a":1} is contained in {"a":1,"b":2}
    // but not the other way round. The type is checked first so that a mismatch is reported with
    // its path instead of failing inside the member access.
    if (esperado.is_object()) {
        if (!obtido.is_object())
            return ::testing::AssertionFailure() << onde << " is not an object in " << obtido.dump();
        for (const auto& [k, v] : esperado.items()) {
            if (!obtido.contains(k))
                return ::testing::AssertionFailure() << onde << "." << k << " missing";
            // obtido is const, and operator[] on a const object must not be given an absent key,
            // so the contains() test above has to stay in front of this line. The path grows with
            // the recursion, giving for instance "$.client.name" in the failure text.
            auto r = contido(v, obtido[k], onde + "." + k);
            if (!r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    // Arrays are stricter than objects: the length and order must match, while each element is
    // again compared by containment. [{"a":1}] accepts [{"a":1,"b":2}], but rejects an array with
    // a second element.
    if (esperado.is_array()) {
        if (!obtido.is_array() || obtido.size() != esperado.size())
            return ::testing::AssertionFailure() << onde << " array differs: " << obtido.dump();
        for (size_t i = 0; i < esperado.size(); ++i) {
            auto r = contido(esperado[i], obtido[i], onde + "[" + std::to_string(i) + "]");
            if (!r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    // Both sides go through double, so an example's 90000 matches a written 90000.0. Two different
    // integers beyond 2^53 could compare equal here, which makes this comparison unsuitable for
    // large numeric ids. Unequal numbers fall through to the general comparison and then to the
    // failure message.
    if (esperado.is_number() && obtido.is_number() && esperado.get<double>() == obtido.get<double>())
        return ::testing::AssertionSuccess();
    // Strings, booleans and nulls end up here and need exact equality; a number written as text
    // does not match the number itself.
    if (esperado == obtido)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << onde << ": expected " << esperado.dump() << ", got " << obtido.dump();
}

// Returns a factory instead of an object, so a table row can name its concrete type while the
// tests work through TKvPIXSchema. Each call builds a new object, which the copy check relies on
// to get a second, empty instance of the same type. T must be default constructible.
template <class T>
std::function<std::unique_ptr<TKvPIXSchema>()> fab()
{
    return [] { return std::make_unique<T>(); };
}

// One row of the round-trip table: a label for failures, the factory of the class under test and
// the JSON it must preserve.
struct Exemplo {
    const char* nome;
    std::function<std::unique_ptr<TKvPIXSchema>()> criar;
    // The source text is UTF-8 and contains accented names such as "Maringá", so it has to be
    // converted with fromUtf8 before it is handed to a schema. It must also be valid JSON, because
    // the test parses it a second time as the expected value.
    const char* json;
};

// Replies and requests as the provider documents them; reading one and
// writing it back keeps every member.
const Exemplo kExemplos[] = {
    {"account request", fab<TMateraCreateAccountTransactionRequest>(), R"({
        "accountInternalTypeId": 3, "externalIdentifier": "ext-1", "clientType": "PERSON", "accountType": "ORDINARY",
        "ibkPwdHash": "h", "sharedAccount": "N",
        "documents": [{"content": "aGVsbG8=", "type": "IDENTITY_FRONT"}, {"content": "x", "type": "UNKNOWN"}],
        "mobilePhone": {"country": "BRA", "phoneNumber": "44988887777"},
        "billingAddress": {"logradouro": "Rua A", "numero": "1", "complemento": "sala 2", "bairro": "Centro",
                           "cidade": "Maringá", "estado": "PR", "cep": "87000000", "pais": "BRA"},
        "additionalDetailsPerson": {"birthCity": "Maringá", "birthCountry": "BRA", "birthState": "PR", "businessLine": 7,
            "documentType": "RG", "father": "Pai", "financialStatistic": 1.5, "gender": "F", "maritalStatus": "S",
            "mother": "Mãe", "occupation": 12, "partner": "", "birthDate": "1990-05-06", "monthlyIncome": 3500.5,
            "rg": {"issuer": "SSP", "number": "123", "state": "PR", "issueDate": "2005-01-02"},
            "legalResponsible": {"name": "Resp", "mother": "Avó", "birthDate": "1960-01-01",
                                 "taxIdentifier": {"taxId": "52998224725", "country": "BRA"}},
            "otherDocument": {"issuer": "DETRAN", "number": "9", "type": "CNH", "issueDate": "2010-03-04"}},
        "additionalDetailsCorporate": {"companyName": "Loja", "businessLine": 1, "establishmentForm": "LTDA",
            "financialStatistic": 2, "monthlyIncome": 90000, "stateRegistration": "ISENTO",
            "establishmentDate": "2001-02-03",
            "representatives": [{"name": "Sócio", "email": "s@x.com", "accountHolderId": "AH-2",
                                 "documents": [{"content": "c", "type": "CNH"}]}]},
        "checkingAccountBranch": 1, "checkingAccountNumber": 2, "customData": "{}",
        "client": {"name": "Ana", "socialName": "Ana S", "email": "a@x.com",
                   "taxIdentifier": {"taxId": "52998224725", "country": "BRA", "taxIdMasked": "529.***"},
                   "mailAddress": {"logradouro": "Rua B", "numero": "2", "bairro": "B", "cidade": "C", "estado": "SP",
                                   "cep": "01000000", "pais": "BRA"}}})"},
    {"account reply", fab<TMateraAccountResponse>(), R"({
        "accountHolderId": "AH-1", "mediatorId": "M-1", "accountInternalTypeId": 2, "accountStatus": "REGULAR",
        "clientType": "CORPORATE", "dueDate": "2030-01-31",
        "rates": {"chargeDay": 5, "chargesPeriod": "MONTHLY", "effectiveCostMonthly": 1.1, "effectiveCostYearly": 13.2,
                  "monthly": 1, "yearly": 12},
        "client": {"name": "Ana", "mother": "Maria", "birthDate": "2001-02-03"},
        "account": {"accountId": "A1", "account": 12345, "branch": 1, "mobilePhone": {"country": "BRA", "phoneNumber": "1"}},
        "representative": {"name": "Rep"},
        "financialLimit": {"realBalanceLimit": 1, "monthlyFinancialInjectionLimit": 2, "realBalance": 3,
                           "maxCreditLimit": 4, "currentMonthlyFinancialInjection": 5},
        "additionalDetailsForeigner": {"gender": "M", "birthCountry": "ARG"}})"},
    {"key request", fab<TMateraAliasRequest>(), R"({"externalIdentifier": "e1", "alias": {"name": "k", "type": "EVP"}})"},
    {"key registration", fab<TMateraRegisterAliasResponse>(), R"({"protocolId": "P", "needsIdentifyConfirmation": true,
        "alias": {"name": "k", "type": "EVP", "status": "PENDING_CLAIM_DICT"}})"},
    {"key look-up", fab<TMateraAliasResponse>(), R"({"alias": "k@x.com", "aliasType": "EVP",
        "aliasAccountHolder": {"name": "Ana", "taxIdentifier": {"taxId": "1", "country": "BRA"}},
        "accountDestination": {"branch": "1", "account": "2", "accountType": "POUPANCA"},
        "psp": {"id": "123", "name": "Banco", "country": "BRA", "currencies": ["BRL", "USD"]},
        "endToEndId": "E1", "creationDate": "2024-04-12T10:20:30.000Z",
        "antiFraudClearingInfo": {"lastUpdated": "2024-04-13T01:02:03.000Z",
            "counters": [{"type": "REPORTED_AML_CFT", "by": "KEY", "d3": 1, "d30": 2, "m6": 3}]}})"},
    {"key look-up v2", fab<TMateraAliasResponseV2>(), R"({"alias": "k", "aliasType": "EVP", "status": "ACTIVE",
        "psp": {"id": "1", "name": "B"}, "endToEndId": "E2",
        "aliasHolderAddress": {"street": "R", "zipCode": "1", "city": "C", "uf": "PR"},
        "creationDate": "2024-04-12T10:20:30.000Z",
        "personStatistics": {"spi": {"watermark": "w", "settlements": {"d90": 1, "m12": 2, "m60": 3}},
            "fraudMarkers": {"watermark": "f", "applicationFrauds": {"d90": 4, "m12": 0, "m60": 0},
                             "totalFraudTransactionAmount": {"d90": 0, "m12": 9, "m60": 0}},
            "infractionReports": {"watermark": "i", "openReports": 2, "openReportsDistinctReporters": 1,
                                  "rejectedReports": {"d90": 1, "m12": 1, "m60": 1}},
            "entries": {"watermark": "e", "registeredAccounts": 3}},
        "aliasStatistics": {"entries": {"watermark": "e2", "registeredAccounts": 1}}})"},
    {"QR-code request", fab<TMateraQRCodeRequest>(), R"({"currency": "BRL", "totalAmount": 25.5, "callbackAddress": "https://cb",
        "externalIdentifier": "X1",
        "paymentInfo": {"transactionType": "InstantPayment", "instantPayment": {"dynamicQRCodeType": "BILLING_DUE_DATE",
            "expiration": 600, "alias": "k",
            "billingDueDate": {"dueDate": "2024-05-01", "daysAfterDueDate": 10,
                "fines": {"valuePerc": 2, "modality": 1}, "reduction": {"valuePerc": 1.5, "modality": 1},
                "discounts": {"fixedDateDiscountList": {"modality": 1,
                                  "fixedDateDiscounts": [{"valuePerc": 5, "date": "2024-04-20"}, {"valuePerc": 3, "date": "2024-04-25"}]},
                              "uniqueDiscount": {"uniqueValuePercDiscount": 1.25, "modality": 2}},
                "interests": {"valuePerc": 0.33, "modality": 2},
                "payerInformation": {"cpfCnpj": "52998224725", "name": "Ana", "email": "a@x.com",
                                     "addressing": {"street": "R", "city": "C", "uf": "PR", "cep": "87000000"}}},
            "additionalInformation": [{"name": "Pedido", "content": "42", "showToPayer": true}],
            "qrCodeImageGenerationSpecification": {"errorCorrectionLevel": "M", "imageWidth": 400, "generateImageRendering": false}}},
        "recipients": [{"account": {"accountId": "A1"}, "amount": 25.5, "currency": "BRL", "mediatorFee": 0.1,
                        "recipientComment": "obrigado"}]})"},
    {"QR-code reply", fab<TMateraQRCodeResponse>(), R"({"transactionId": "T1", "externalIdentifier": "X1", "senderAccountId": "S",
        "creditCardToken": "", "boletoUrl": "", "typeableLine": "", "transactionType": "InstantPayment",
        "totalAmount": 25.5, "paidAmount": 0, "discountAmount": 0, "recipientDescription": "Loja",
        "dueDate": "2024-05-01", "expirationDate": "2024-05-11", "transactionDate": "2024-04-12",
        "financialStatement": {"status": "CREATED", "AuthorizationDetails": {"number": "77"}},
        "couponDetails": {"couponId": "c", "seller": "s", "description": "d"},
        "instantPayment": {"textContent": "000201", "reference": "r", "qrcodeURL": "u", "dynamicQrCodeType": "IMMEDIATE",
                           "GeneratedImage": {"imageContent": "iVBOR", "mimeType": "image/png", "actualImageWidth": 400}}})"},
    {"refund reasons", fab<TMateraReturnCodesQueryResponse>(), R"({"returnCodes": [{"code": "MD06", "description": "Pedido"}, {"code": "BE08", "description": "Erro"}]})"},
    {"refund request", fab<TMateraDevolucaoRequest>(), R"({"additionalInformation": "a", "amount": 12.99, "externalIdentifier": "D1",
        "mediatorFee": 0.5, "returnReasonCode": "MD06", "returnReasonInformation": "b", "returnType": "CASHVALUE", "performDebit": false})"},
    {"refund reply", fab<TMateraDevolucaoResponse>(), R"({"transactionId": "T9"})"},
    {"withdrawal request", fab<TMateraRetiradaRequest>(), R"({"totalAmount": 100, "mediatorFee": 1, "currency": "BRL",
        "withdrawInfo": {"withdrawType": "InstantPayment", "senderComment": "saque", "futureDate": "2024-06-01",
            "bankTransfer": {"bankDestination": "001", "branchDestination": "1", "accountDestination": "2",
                "taxIdentifier": {"taxId": "1", "country": "BRA"}, "personType": "F", "name": "Ana",
                "accountTypeDestination": "CC", "historyCode": "h", "purposeCode": "p", "transferMethod": "TED",
                "accountDigitDestination": "0"},
            "boleto": {"barcode": "b", "interestAmount": 1, "paidAmount": 2, "fineAmount": 3, "documentNumber": "d",
                "historyCode": "h", "typeableLine": "t", "beneficiaryTaxIdentifier": "x", "dueDate": "2024-06-02",
                "discount": 4, "status": "APPROVED", "bankAuthentication": "ba", "authenticationCode": "ac"},
            "utilities": {"documentNumber": "d", "barcode": "b", "beneficiaryTaxIdentifier": "x", "typeableLine": "t",
                "dueDate": "2024-06-03", "paidAmount": 5, "historyCode": "h"},
            "external": {"historyCode": "ext"},
            "instantPayment": {"recipient": {"pspId": "12345678", "taxIdentifier": {"taxId": "52998224725", "country": "BRA"},
                    "alias": "k", "endToEndIdQuery": "E3",
                    "accountDestination": {"branch": "1", "account": "2", "accountType": "IP"}},
                "receiverReconciliationIdentifier": "r", "initiatingInstitution": "i", "initiationForm": "QRDN",
                "additionalInformation": "a", "qrcodeType": "DYNAMIC", "historyCode": "h", "initiationProcedure": "PRE_STORED",
                "instructionPriority": "HIGH", "transactionPurpose": "GSCB",
                "transactionValuesDetails": {"transactionValue": 90, "cashValue": 10}, "instructionType": "PAGAGD",
                "withdrawAgent": {"modality": "AGTEC", "serviceProvider": "sp"}, "performDebit": false}},
        "externalIdentifier": "W1"})"},
    {"withdrawal reply", fab<TMateraRetiradaResponse>(), R"({"transactionId": "W", "externalIdentifier": "E", "status": "TIMEOUT",
        "receipt": "r", "authenticationCode": "a"})"},
    {"transaction", fab<TMateraTransactionResponse>(), R"({"accountHolderId": "AH", "accountId": "A1", "cancelTransactionId": "C",
        "currentAmount": 1, "discountAmount": 2, "docUrl": "u", "otherInstallmentValues": 3, "paidAmount": 4,
        "recipientDescription": "r", "sideAccountId": "s", "email": "e", "endToEndId": "E", "firstInstallmentValue": 5,
        "installmentQuantity": 6, "totalAmount": 7.25, "transactionDate": "2024-04-12T10:20:30.000Z", "transactionId": "T",
        "transactionStatus": "CANCELING", "transactionType": "InstantPayment",
        "cancelPaymentTransaction": {"reason": "r", "sourceSystem": "s", "externalProtocolId": "p"},
        "counterPart": {"accountHolderId": "AH2", "email": "e", "name": "n", "representativeId": "", "socialName": "",
            "status": "BLOCKED", "callbackSecretKey": "cb", "billingAddress": {"logradouro": "R", "cidade": "C"},
            "mobilePhones": [{"country": "BRA", "phoneNumber": "1"}, {"country": "BRA", "phoneNumber": "2"}],
            "representatives": [{"name": "Rep"}], "taxIdentifier": {"taxId": "1", "country": "BRA"}},
        "coupon": {"accountHolderId": "a", "accountId": "b", "couponId": "c", "couponMerchantId": "d", "description": "e",
            "discount": 1.5, "maxUse": 2, "minExpenseValue": 3, "seller": "s", "status": "ACTIVE", "useCount": 1,
            "dueDate": "2024-12-31"},
        "drawee": {"name": "Dr", "taxIdentifier": {"taxId": "9", "country": "BRA"}},
        "instantPayment": {"endToEndId": "E", "additionalInformation": "a",
            "sender": {"alias": "k", "name": "Ana", "taxIdentifier": {"taxId": "1", "country": "BRA"},
                       "account": {"account": "2", "accountType": "CC"}, "psp": {"id": "p", "name": "P"}},
            "recipient": {"name": "Loja"},
            "returnInfo": {"originalEndToEndId": "E0", "originalInstantPaymentId": "I0",
                           "returnReasonInformation": {"reasonCode": "MD06", "reasonDescription": "d", "additionalInformation": "a"}},
            "paymentReceived": [{"sender": {"name": "Ana"}, "receivedAmount": 7.25, "transactionTimestamp": "1712917230000",
                                 "legacyTransactionId": "L", "endToEndId": "E", "additionalInformation": "x"}],
            "rejectionReason": {"code": "AB03", "description": "timeout"},
            "instantPaymentCashValue": {"cashValueType": "WITHDRAW", "value": "10.00", "allowValueChange": true,
                                        "withdrawProviders": {"agentModality": "AGTOT", "serviceProvider": "sp"}},
            "originDepositTransaction": {"transactionId": "O", "transactionDate": "2024-04-01", "totalAmount": 1,
                "additionalInformation": "", "originInstantPaymentTransaction": {"endToEndId": "E9", "sender": {"name": "B"}}}},
        "mobilePhone": {"country": "BRA", "phoneNumber": "3"},
        "utilities": {"documentNumber": "d", "barcode": "b", "beneficiaryTaxIdentifier": "x", "typeableLine": "t",
                      "dueDate": "2024-06-03", "paidAmount": 5, "historyCode": "h"},
        "boleto": {"barcode": "b", "status": "APPROVED", "dueDate": "2024-06-02"}})"},
    {"statement", fab<TMaterastatementResponse>(), R"({"statement": [{"additionalInfo": "i", "amount": 10.5, "comment": "c",
        "counterpart": {"accountDestination": "1", "bankDestination": "2", "branchDestination": "3", "clientType": "FOREIGNER",
                        "name": "n", "TaxIdentifier": {"taxId": "1", "country": "BRA"}},
        "creditDate": "2024-04-12", "description": "d", "entryDate": "2024-04-11", "historyCode": 101,
        "instantPaymentCashValue": {"values": [{"cashValueType": "PIX_CHANGE", "value": 2.5}]},
        "transactionId": "T", "transactionType": "Pix", "type": "D"}]})"},
    {"balance", fab<TMateraBalanceResponse>(), R"({"accountId": "A1", "autoInvest": 1, "available": 150.25,
        "availableBalanceForTransactions": 150, "blocked": 2, "date": "2024-04-12", "emergencyAidBalance": 3, "future": 4,
        "overdraft": 5, "real": 6})"},
    {"error", fab<TMateraError>(), R"({"code": "E1", "description": "falhou"})"},
};

} // namespace

// Each example is read, written and compared by containment, then copied and cleared. A member
// that a class reads but does not write, or writes under another name, shows up as a missing path.
// To cover a new message, add a row to the table; the loop needs no change.
TEST(MateraSchemas, ProviderExamplesReadAndWriteBack)
{
    for (const auto& e : kExemplos) {
        // The rows share the same assertion lines, so without this label a failure would not tell
        // which message broke.
        SCOPED_TRACE(e.nome);
        auto s = e.criar();
        s->SetAsJSON(QString::fromUtf8(e.json));
        EXPECT_FALSE(s->IsEmpty());
        const J escrito = J::parse(s->AsJSON().toStdString());
        // The example is the expected side and the written text the obtained one. Swapping them
        // would make the test fail on members that a class writes always, even when the example
        // leaves them out.
        EXPECT_TRUE(contido(J::parse(e.json), escrito));
        // A copy writes the same text.
        auto copia = e.criar();
        // The copy goes into a fresh object, and this time the whole text is compared, not just
        // containment. A field forgotten in the copy therefore shows even when it is one of the
        // extra members that the previous check tolerates.
        copia->AssignSchema(*s);
        EXPECT_EQ(copia->AsJSON(), s->AsJSON());
        // Clearing has to come last, since the copy comparison above still needs the original's
        // contents. IsEmpty() was false after reading, so a true result here shows that Clear()
        // reset what was read.
        s->Clear();
        EXPECT_TRUE(s->IsEmpty());
    }
}

// Covers the conversions between code texts and enum values in both directions, including texts
// that belong to no list.
TEST(MateraSchemas, CodeTextsAreReadWhateverTheCaseAndBlanks)
{
    // Reading trims the text and ignores case: " person " gives mctPerson. Writing does not echo
    // the input, so "bAnKtRaNsFeR" comes back as the canonical "BankTransfer".
    EXPECT_EQ(StringToMateraClientType(" person "), mctPerson);
    EXPECT_EQ(StringToMateraWithdrawType("bAnKtRaNsFeR"), mwtBankTransfer);
    EXPECT_EQ(MateraWithdrawTypeToString(mwtBankTransfer), "BankTransfer");
    EXPECT_EQ(StringToMateraAliasStatus("CANCEL_DONOR_CLAIM_REQUEST"), mastCancelDonorClaimRequest);
    // A text outside the list is not an error; it becomes the none value, as an empty text does.
    // Since none writes "", an unrecognised status from the wire is lost if the message is written
    // again.
    EXPECT_EQ(StringToMateraTransactionStatus("paid"), mtsNone);
    EXPECT_EQ(StringToMateraTransactionStatus(""), mtsNone);
    EXPECT_EQ(MateraTransactionStatusToString(mtsNone), "");
    // Every value of every list reads back from its own text.
    const auto ida = [](const TMateraListaCodigos& l, const std::function<int(const QString&)>& ler) {
        // The enum value is used as the index into textos, and reading that text must return the
        // same index. Inserting or reordering a text without doing the same to the enum, or
        // leaving quantidade behind, fails at the value concerned. Two values sharing one text
        // would fail as well.
        for (int v = 0; v < l.quantidade; ++v)
            EXPECT_EQ(ler(QLatin1String(l.textos[v])), v) << l.textos[v];
    };
    // Every reader returns its own enum type, so a small lambda converts the result to int to fit
    // the one checking function.
    ida(MateraDocumentTypeLista(), [](const QString& s) { return int(StringToMateraDocumentType(s)); });
    ida(MateraAliasTypeLista(), [](const QString& s) { return int(StringToMateraAliasType(s)); });
    ida(MateraAliasStatusLista(), [](const QString& s) { return int(StringToMateraAliasStatus(s)); });
    ida(MateraWithdrawTypeLista(), [](const QString& s) { return int(StringToMateraWithdrawType(s)); });
    ida(MateraStatementIPCashValueTypeLista(), [](const QString& s) { return int(StringToMateraStatementIPCashValueType(s)); });
    // "UNKNOWN" (what we write) and the older "UNKNOW" both mean unknown; the
    // random-key alias is "EVP", and a tax-id text is not one.
    EXPECT_EQ(StringToMateraDocumentType("UNKNOWN"), mdtUnknown);
    EXPECT_EQ(StringToMateraDocumentType("UNKNOW"), mdtUnknown);
    EXPECT_EQ(StringToMateraAliasType("EVP"), malEVP);
    EXPECT_EQ(StringToMateraAliasType("TAX_ID"), malNone);
}

// Pins the exact JSON text, including member order and which members are dropped, which the
// containment check of the round-trip test cannot see. The provider receives these texts, so a
// change in an omission rule should be a deliberate edit of a row.
TEST(MateraSchemas, WhatEachMessageWrites)
{
    struct Caso {
        const char* nome;
        // Builds the message and returns its text in one step, so each row starts from a new
        // object and cannot inherit fields from the row before. It normally returns the full JSON;
        // the row about the QR reply's due date returns a marker word instead.
        std::function<QString()> escrever;
        const char* esperado;
    };
    // Emptiness is decided per message, not per field. Setting only gender writes the rest of the
    // person block with "" and 0 but without birthDate, while an alias with no externalIdentifier
    // writes just {}. A withdrawInfo holding nothing but its type counts as empty and is left out.
    // A flag is written only when it departs from its default in some messages: performDebit
    // appears when false and is absent when true, whereas needsIdentifyConfirmation is written
    // even when false.
    const Caso casos[] = {
        {"client with a name only", [] { TMateraBasicClient c; c.name = "Ana"; return c.AsJSON(); }, R"({"name":"Ana"})"},
        {"client birth date", [] { TMateraClient c; c.name = "A"; c.birthDate = QDate(2001, 2, 3); return c.AsJSON(); },
         R"({"name":"A","birthDate":"2001-02-03"})"},
        {"person details with gender only",
         [] { TMateraAccountTransactionRequestBasic r; r.additionalDetailsPerson.gender = "F"; return r.AsJSON(); },
         R"({"externalIdentifier":"","clientType":"","accountType":"","additionalDetailsPerson":{"birthCity":"","birthCountry":"","birthState":"","businessLine":0,"documentType":"","father":"","financialStatistic":0.0,"gender":"F","maritalStatus":"","mother":"","occupation":0,"partner":""}})"},
        {"account documents travel as documents",
         [] { TMateraAccountTransactionRequestBasic r; r.documents.New()->content = "c"; return r.AsJSON(); },
         R"({"externalIdentifier":"","clientType":"","accountType":"","documents":[{"content":"c","type":""}]})"},
        {"key request without id", [] { TMateraAliasRequest r; r.alias_.name = "k"; r.alias_.type_ = malEVP; return r.AsJSON(); }, "{}"},
        {"random key request", [] { TMateraAliasRequest r; r.externalIdentifier = "e"; r.alias_.type_ = malEVP; return r.AsJSON(); },
         R"({"externalIdentifier":"e","alias":{"type":"EVP"}})"},
        {"registration without confirmation", [] { TMateraRegisterAliasResponse r; r.protocolId = "P"; return r.AsJSON(); },
         R"({"protocolId":"P","needsIdentifyConfirmation":false})"},
        {"new refund request", [] { TMateraDevolucaoRequest r; r.returnReasonCode = "MD06"; return r.AsJSON(); },
         R"({"amount":0.0,"externalIdentifier":"","mediatorFee":0.0,"returnReasonCode":"MD06"})"},
        {"refund without debit", [] { TMateraDevolucaoRequest r; r.performDebit = false; r.amount = 12.5; return r.AsJSON(); },
         R"({"amount":12.5,"externalIdentifier":"","mediatorFee":0.0,"returnReasonCode":"","performDebit":false})"},
        {"new instant payment", [] { TMateraWithdrawInfo w; w.senderComment = "s"; w.instantPayment.historyCode = "h"; return w.AsJSON(); },
         R"({"withdrawType":"","senderComment":"s","instantPayment":{"historyCode":"h"}})"},
        {"withdraw type alone is empty", [] { TMateraRetiradaRequest r; r.externalIdentifier = "W"; r.withdrawInfo.withdrawType = mwtBankTransfer; return r.AsJSON(); },
         R"({"totalAmount":0.0,"currency":"","externalIdentifier":"W"})"},
        {"cash value without change", [] { TMateraCashValue c; c.value = "1"; return c.AsJSON(); }, R"({"cashValueType":"","value":"1"})"},
        {"transaction without date", [] { TMateraTransactionResponse t; t.transactionId = "T"; return t.AsJSON(); }, R"({"transactionId":"T"})"},
        {"QR reply without due date", [] { TMateraQRCodeResponse r; r.transactionId = "T"; return J::parse(r.AsJSON().toStdString()).contains("dueDate") ? QString("dueDate") : QString("none"); }, "none"},
        {"QR request with one recipient", [] { TMateraQRCodeRequest q; q.recipients.New()->currency = "BRL"; return q.AsJSON(); },
         R"({"currency":"","totalAmount":0.0,"callbackAddress":"","externalIdentifier":"","recipients":[{"amount":0.0,"currency":"BRL","mediatorFee":0.0,"recipientComment":""}]})"},
        {"expiration and code omitted while empty", [] { TMateraInstantPayment p; p.alias_ = "k"; return p.AsJSON(); }, R"({"alias":"k"})"},
        {"additional information shown flag alone", [] { TMateraAdditionalInformation a; a.showToPlayer = true; return a.AsJSON(); }, "{}"},
        {"tax id request", [] { TMateraTaxIdentifierRequest t; t.taxID() = "1"; return t.AsJSON(); }, R"({"taxId":"1","country":""})"},
        {"psp without currencies", [] { TMateraPSP p; p.id = "1"; return p.AsJSON(); }, R"({"id":"1","name":""})"},
        {"look-up created now", [] { TMateraAliasResponse a; a.alias_ = "k"; a.creationDate = QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30), Qt::UTC); return a.AsJSON(); },
         R"({"alias":"k","aliasType":"","endToEndId":"","creationDate":"2024-04-12T10:20:30.000Z"})"},
    };
    // The QString is converted to std::string so the comparison with the const char* is by content
    // and a failure prints both texts in full.
    for (const auto& c : casos)
        EXPECT_EQ(c.escrever().toStdString(), c.esperado) << c.nome;
}

// Looks at the reading side, where the result depends on more than the text itself: defaults that
// survive, older spellings, date handling, objects that are read into twice, and ownership after a
// copy.
TEST(MateraSchemas, ReadingKeepsWhatTheWireMeans)
{
    // A flag left out keeps its default: a request read back still debits.
    TMateraDevolucaoRequest d;
    d.SetAsJSON(R"({"amount": 1})");
    EXPECT_TRUE(d.performDebit);
    // The recipient's institution survives a round trip (also from the old spelling).
    TMateraInstantPaymentRecipient r;
    r.pspid = "12345678";
    TMateraInstantPaymentRecipient r2;
    r2.SetAsJSON(r.AsJSON());
    EXPECT_EQ(r2.pspid, "12345678");
    // r2 still holds "12345678" from the previous read, so getting "87654321" also proves that a
    // second read replaces the old value.
    r2.SetAsJSON(R"({"pspID": "87654321"})");
    EXPECT_EQ(r2.pspid, "87654321");
    // Dates written as ISO text come back as the same moment.
    TMateraAntiFraudClearingInfo a;
    a.lastUpdated = QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30), Qt::UTC);
    TMateraAntiFraudClearingInfo a2;
    a2.SetAsJSON(a.AsJSON());
    // Qt appends a Z to this format when the value is marked as UTC. The expected text has none,
    // so the value read back must carry local time with the clock figures 10:20:30, although it
    // was written from a UTC time.
    EXPECT_EQ(a2.lastUpdated.toString(Qt::ISODate), "2024-04-12T10:20:30");
    // The second look-up form never carries the anti-fraud block.
    TMateraAliasResponseV2 v2;
    v2.SetAsJSON(R"({"alias":"k","antiFraudClearingInfo":{"lastUpdated":"2024-04-12T10:20:30.000Z"}})");
    EXPECT_TRUE(v2.antiFraudClearingInfo.IsEmpty());
    // Transactions with the next page key beside them.
    TMateraTransactionResponseArray ts;
    ts.SetAsJSON(R"({"transactions":[{"transactionId":"A"},{"transactionId":"B"}],"hashNextPage":"pg"})");
    ASSERT_EQ(ts.Count(), 2);
    EXPECT_EQ(ts[1]->transactionId, "B");
    EXPECT_EQ(ts.hashNextPage, "pg");
    // With two elements the valid indexes are 0 and 1; an index equal to Count() is already
    // refused with an exception.
    EXPECT_THROW(ts.Items(2), std::out_of_range);
    // The same object is read again, this time without a page key. The earlier "pg" must be gone,
    // otherwise a caller paging until the key is empty would go on asking for a page after the
    // last one.
    ts.SetAsJSON(R"({"transactions":[]})");
    EXPECT_TRUE(ts.hashNextPage.isEmpty());
    // Copies own their elements.
    TMateraQRCodeRequest q;
    // New() appends an element to the list and hands it back to be filled in, so two calls leave
    // two recipients.
    q.recipients.New()->amount = 1;
    q.recipients.New()->amount = 2;
    TMateraQRCodeRequest c;
    c.AssignSchema(q);
    // The copy's first amount becomes 9 while the source must keep 1. If the copy shared its
    // elements with the source, editing a copied request would silently alter the original.
    c.recipients[0]->amount = 9;
    EXPECT_EQ(q.recipients[0]->amount, 1);
    EXPECT_EQ(c.recipients.Count(), 2);
    // Account reply codes in any case.
    TMateraAccountResponse ar(QStringLiteral("data"));
    // The name given to the constructor is the member under which the object looks for its own
    // data, hence the "data" wrapper in this text. The status and the client type arrive in
    // different letter case on purpose.
    ar.SetAsJSON(R"({"data":{"accountStatus":"LOCKED","clientType":"corporate"}})");
    EXPECT_EQ(ar.accountStatus, mcsLocked);
    EXPECT_EQ(ar.clientType, mctCorporate);
}

// ---------------------------------------------------------------- adapter

TEST(MateraHash, HmacSha256MatchesRfc4231)
{
    // The key and the data are byte arrays because some vectors use bytes that are not readable
    // text; hex is the expected digest in lower case.
    struct Caso {
        QByteArray chave;
        QByteArray dados;
        const char* hex;
    };
    // The last key has 131 bytes, more than the 64-byte block of SHA-256, so HMAC must hash the
    // key before using it. The shorter keys take the other path, where the key is padded to the
    // block size.
    const Caso casos[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    TKvPixCD cd;
    TKvPSPMatera mt;
    mt.SetKvPixCD(&cd);
    for (const auto& c : casos) {
        // Latin-1 maps each byte to the character with the same number, so a key byte such as 0xaa
        // passes through QString unchanged. Decoding as UTF-8 would damage it. The digests can
        // match only if CalcularHash turns the characters back into the same single bytes.
        mt.SetSecretKey(QString::fromLatin1(c.chave));
        EXPECT_EQ(mt.CalcularHash(QString::fromLatin1(c.dados)).toStdString(), c.hex);
    }
    // The data texts of the provider's calls, against an independent HMAC.
    mt.SetSecretKey("mt-hash-key");
    // The expected value comes from the stub's own HMAC, which is what the stub compares against
    // when it receives a signed call.
    EXPECT_EQ(mt.CalcularHash("12A1T1MD06").toStdString(), kvsim::MateraStub::hmac("mt-hash-key", "12A1T1MD06"));
    // No key: nothing is signed.
    mt.SetSecretKey("");
    // An empty key raises an exception instead of giving a digest made with an empty key, so a
    // component that was not configured stops before it sends a signature the provider would
    // refuse.
    EXPECT_THROW(mt.CalcularHash("x"), EKvPixException);
}

namespace {

// Prepares a component that can talk to a stub over mutual TLS. The temporary folder and the
// certificates are made once for the suite; the stub, the configuration object and the component
// are new for each test, so tokens, recorded requests and message contents do not leak from one
// test to the next. Members are destroyed in reverse order of declaration, so mt goes before cd
// and the stub.
class MateraFixture : public ::testing::Test {
protected:
    // Creates the client key and certificate with the openssl command, which therefore has to be
    // available where the tests run. The folder must exist first because it is the working
    // directory of both commands.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ca = new kvtest::TrustedCA;
        // Runs one openssl command and waits up to 30 seconds for it. ASSERT_EQ leaves only this
        // lambda, so after a failed command the next one is still attempted; the first failure
        // reported is the one to look at.
        auto run = [](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir->path());
            p.start("openssl", args);
            p.waitForFinished(30000);
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        };
        // Produces an unencrypted key and a signing request. It must run before the next command,
        // which reads cli.csr, and -nodes keeps openssl from asking for a passphrase.
        run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "cli.key", "-subj", "/CN=loja", "-out", "cli.csr"});
        // The certificate is signed by the same authority whose certificate is given to the stub
        // in SetUp, which lets the stub accept this client. It is valid for two days, enough for a
        // run because it is issued anew each time.
        run({"x509", "-req", "-in", "cli.csr", "-CA", ca->ca().caCertFile, "-CAkey", ca->ca().caKeyFile,
             "-CAcreateserial", "-days", "2", "-out", "cli.pem"});
    }
    static void TearDownTestSuite()
    {
        // Deleting the folder object removes the directory with the client key, the certificate
        // and the log, so this must wait until the tests of the suite are done with them.
        delete ca;
        delete dir;
    }
    void SetUp() override
    {
        stub = std::make_unique<kvsim::MateraStub>(ca->ca().serverCertFile, ca->ca().serverKeyFile, ca->ca().caCertFile);
        // A fatal failure in SetUp makes the framework skip the test body, so a stub that could
        // not be prepared is reported here and not as a string of connection errors.
        ASSERT_TRUE(stub->valid());
        stub->start();
        cd.NivelLog = 4;
        cd.ArqLOG = dir->filePath("pix.log");
        // The stub's address is known only once it exists, so this comes after its creation. Only
        // the homologation address is set and no environment is chosen, so these tests rely on
        // that environment being the component's default.
        mt.URLHomologacao = stub->url();
        mt.SetClientID("mt-client");
        mt.SetClientSecret("mt-secret");
        mt.SetSecretKey("mt-hash-key");
        mt.AccountId = "A1";
        mt.SetArquivoCertificado(dir->filePath("cli.pem"));
        mt.SetArquivoChavePrivada(dir->filePath("cli.key"));
        mt.SetKvPixCD(&cd);
    }
    // Creates a standard immediate charge of 25.99 with a lifetime of 600 seconds and returns the
    // component's own verdict. Empty arguments give a charge without a debtor. On false the reason
    // is in epCob().Problema; a reply that fails the code check raises an exception instead.
    bool criar(const QString& nome = "Ana", const QString& cpf = "52998224725")
    {
        auto& c = mt.epCob().CobSolicitada;
        // The request object belongs to the component and outlives the call, so it is emptied
        // before the fields are filled in.
        c.Clear();
        c.calendario.expiracao = 600;
        c.valor.original = 25.99;
        c.Setchave("loja@example.com");
        c.SetsolicitacaoPagador("Pedido 42");
        c.devedor.Setnome(nome);
        c.devedor.Setcpf(cpf);
        // The txid has 29 letters and digits, inside the 26 to 35 that Pix allows for an immediate
        // charge.
        return mt.epCob().CriarCobrancaImediata("ABCDEFGHIJKLMNOPQRSTUVWXYZ123");
    }
    // Returns copies of the recorded requests with this method and path prefix, in the order the
    // stub holds them. "/v1/accounts" also matches "/v1/accounts/A1/aliases", so a caller taking
    // element 0 depends on the wanted call being the first with that prefix.
    std::vector<kvsim::RecordedRequest> chamadas(const std::string& metodo, const std::string& prefixo) const
    {
        std::vector<kvsim::RecordedRequest> r;
        // rfind with position 0 can match only at the start of the path, which makes it a
        // starts-with test that does not scan the rest.
        for (const auto& q : stub->requests())
            if (q.method == metodo && q.path.rfind(prefixo, 0) == 0)
                r.push_back(q);
        return r;
    }

    // Shared by the tests of the suite and set by SetUpTestSuite, which is static and so can reach
    // only static members.
    static QTemporaryDir* dir;
    static kvtest::TrustedCA* ca;
    // Declared before the stub and the component, so the fake time is in place while they are
    // built and is still there when they are destroyed.
    kvtest::FakeClock clock;
    std::unique_ptr<kvsim::MateraStub> stub;
    TKvPixCD cd;
    TKvPSPMatera mt;
};
QTemporaryDir* MateraFixture::dir = nullptr;
kvtest::TrustedCA* MateraFixture::ca = nullptr;

} // namespace

// Follows one charge through its life: created, paid, queried, listed and partly refunded. The
// txid taken from the creation reply is the input of the later steps, so the steps cannot be
// reordered.
TEST_F(MateraFixture, ChargeCreatedQueriedListedAndRefunded)
{
    ASSERT_TRUE(criar()) << mt.epCob().Problema.AsJSON().toStdString();
    // One token, asked with the client's credentials as a form.
    const auto tok = chamadas("POST", "/auth/");
    ASSERT_EQ(tok.size(), 1u);
    EXPECT_EQ(tok[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(tok[0].body, "grant_type=client_credentials&client_id=mt-client&client_secret=mt-secret");
    // The charge became a QR-code request, without the txid, signed (the
    // stand-in refuses a wrong hash).
    const auto pay = chamadas("POST", "/v1/payments");
    ASSERT_EQ(pay.size(), 1u);
    EXPECT_EQ(pay[0].target, "/v1/payments");
    EXPECT_EQ(pay[0].header("Authorization"), "Bearer mt-tok-1");
    const J q = J::parse(pay[0].body);
    EXPECT_EQ(q["currency"], "BRL");
    EXPECT_EQ(q["totalAmount"].get<double>(), 25.99);
    // The identifier has 32 characters while the caller's txid has 29, so the adapter sends one of
    // its own. The txid to keep for later calls is therefore the one in the reply, not the one
    // passed in.
    EXPECT_EQ(q["externalIdentifier"].get<std::string>().size(), 32u);
    EXPECT_TRUE(contido(J::parse(R"({"transactionType":"InstantPayment","instantPayment":{"expiration":600,"alias":"loja@example.com",
        "additionalInformation":[{"name":"Ana","content":"52998224725","showToPayer":true}],
        "qrCodeImageGenerationSpecification":{"errorCorrectionLevel":"M","imageWidth":400,"generateImageRendering":false}}})"),
                        q["paymentInfo"]));
    EXPECT_TRUE(contido(J::parse(R"([{"account":{"accountId":"A1"},"amount":25.99,"currency":"BRL","mediatorFee":0,"recipientComment":"Pedido 42"}])"),
                        q["recipients"]));
    // The signed text is the key, then 25, the account A1, and 25 again. The amount 25.99 enters
    // as its whole part, cut and not rounded to 26. Signing "25.99" would give another hash, which
    // the stub refuses.
    EXPECT_EQ(pay[0].header("Transaction-Hash"), kvsim::MateraStub::hmac("mt-hash-key", "loja@example.com25A125"));
    // 200 reached the caller as a created charge with the provider's id.
    const auto& g = mt.epCob().CobGerada;
    // Copied as a value because the component's result objects are filled again by later calls,
    // while this id is needed until the refund.
    const QString txid = g.txId();
    // The provider's GUID 00000001-89ab-cdef-0123-456789abcdef without its hyphens has 32
    // characters, which fits the Pix txid. The adapter has to put the hyphens back, in groups of
    // 8, 4, 4, 4 and 12, whenever it calls the provider.
    EXPECT_EQ(txid, "0000000189abcdef0123456789abcdef");
    EXPECT_EQ(g.status, stcATIVA);
    EXPECT_EQ(g.valor.original, 25.99);
    EXPECT_EQ(g.pixCopiaECola.toStdString(), kvsim::brcodeDinamico("mt.example.com/qr/00000001-89ab-cdef-0123-456789abcdef"));
    EXPECT_EQ(g.devedor.nome(), "Ana");
    EXPECT_EQ(g.devedor.cpf(), "52998224725");
    EXPECT_EQ(g.chave(), "loja@example.com");

    // Queried by the txid in GUID form; paid by one Pix.
    stub->pagar("00000001-89ab-cdef-0123-456789abcdef", 25.99, "Ana Payer", 1712917230123);
    ASSERT_TRUE(mt.epCob().ConsultarCobrancaImediata(txid)) << mt.epCob().Problema.AsJSON().toStdString();
    EXPECT_EQ(stub->last().target, "/v2/accounts/A1/transactions/00000001-89ab-cdef-0123-456789abcdef");
    const auto& c = mt.epCob().CobCompleta;
    EXPECT_EQ(c.status, stcCONCLUIDA);
    // The charge was created with 600, so after a query this field must not be taken as the
    // lifetime that was requested.
    EXPECT_EQ(c.calendario.expiracao, 3600);
    EXPECT_EQ(c.infoAdicionais().Find("accountHolderId")->valor(), "AH-1");
    ASSERT_EQ(c.pix.Count(), 1);
    EXPECT_EQ(c.pix[0]->infoPagador(), "Ana Payer");
    EXPECT_EQ(c.pix[0]->valor, 25.99);
    // 1712917230123 milliseconds is 10:20:30.123 UTC on 12 April 2024. The expected value has
    // whole seconds, so the 123 milliseconds are dropped on the way.
    EXPECT_EQ(c.pix[0]->horario, QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30)));

    // A list: query renamed, cpf and paging position dropped.
    ASSERT_TRUE(mt.epCob().ConsultarCobrancas(QDateTime(QDate(2024, 4, 1), QTime(8, 0)), QDateTime(QDate(2024, 4, 30), QTime(8, 0)),
                                              "52998224725", false, stcATIVA, 1, 50))
        << mt.epCob().Problema.AsJSON().toStdString();
    // The 8:00 in both limits disappears because only dates are sent, stcATIVA is translated to
    // the provider's CREATED, and the page size of 50 becomes pageLimit.
    EXPECT_EQ(stub->last().target, "/v2/accounts/A1/transactions?begin=2024-04-01&end=2024-04-30&status=CREATED&pageLimit=50");
    ASSERT_EQ(mt.epCob().CobsConsultadas.cobs.Count(), 1);
    EXPECT_EQ(mt.epCob().CobsConsultadas.cobs[0]->txId(), txid);

    // Refund of 12.99: 202 reaches the caller as 201.
    mt.SetMediatorFee(0.5);
    mt.epPix().DevolucaoSolicitada.valor = 12.99;
    ASSERT_TRUE(mt.epPix().SolicitarDevolucaoPix(txid, "DEV1")) << mt.epPix().Problema.AsJSON().toStdString();
    const auto ret = stub->last();
    EXPECT_EQ(ret.target, "/v1/accounts/A1/instant-payments/00000001-89ab-cdef-0123-456789abcdef/returns");
    EXPECT_TRUE(contido(J::parse(R"({"amount":12.99,"externalIdentifier":"DEV1","mediatorFee":0.5,"returnReasonCode":"MD06"})"),
                        J::parse(ret.body)));
    // Built like the charge's signature but from other fields: the whole part of 12.99, the
    // account, the transaction in GUID form and the reason code. The test sets no reason, so MD06
    // is supplied by the adapter and must be the same in the body and in the hash.
    EXPECT_EQ(ret.header("Transaction-Hash"),
              kvsim::MateraStub::hmac("mt-hash-key", "12A100000001-89ab-cdef-0123-456789abcdefMD06"));
    EXPECT_EQ(mt.epPix().Devolucao.id().toStdString(), "ffffffff000011112222333333333333");
    // Creation, query, listing and refund share a single token, so the component reuses it while
    // it is valid.
    EXPECT_EQ(stub->tokensEmitidos(), 1);
}

// Operations that the provider lacks must fail in the component with a clear message and must not
// reach the provider as a request.
TEST_F(MateraFixture, CallsTheProviderDoesNotServe)
{
    const size_t antes = stub->count();
    mt.epCob().CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    try {
        mt.epCob().RevisarCobrancaImediata("0000000189abcdef0123456789abcdef");
        FAIL() << "revision went out";
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "Endpoint não implementado pelo PSP");
    }
    // Looking a Pix up by its end-to-end id is refused as well, although the provider's
    // transactions can be queried by their own id.
    EXPECT_THROW(mt.epPix().ConsultarPix("E1234567820240412102030abcdefghij"), EKvPixException);
    // Only the token went out.
    EXPECT_EQ(stub->count() - antes, chamadas("POST", "/auth/").size());
    // The prefix "/" matches any path, so these two checks cover every GET and PATCH recorded
    // during the test.
    EXPECT_TRUE(chamadas("GET", "/").empty());
    EXPECT_TRUE(chamadas("PATCH", "/").empty());
}

// The status code decides whether a refund counts as accepted. The 202 of the earlier test gives
// true, while a 200 with the same kind of call gives false.
TEST_F(MateraFixture, RefundAnsweredWithOkIsNotDone)
{
    ASSERT_TRUE(criar("", ""));
    // Without a debtor name the charge carries a type marker shown to nobody.
    const J q = J::parse(chamadas("POST", "/v1/payments")[0].body);
    // Compared for equality, not containment: the marker must be the only entry, with no empty
    // debtor entry beside it.
    EXPECT_EQ(q["paymentInfo"]["instantPayment"]["additionalInformation"],
              J::parse(R"([{"name":"Type","content":"InstantPayment","showToPayer":false}])"));
    // The debtor of the generated charge is read back from that same additional information, so
    // the marker's name appears there. A caller that sent no debtor should expect "Type" in this
    // field.
    EXPECT_EQ(mt.epCob().CobGerada.devedor.nome(), "Type");
    stub->statusDevolucao = 200;
    mt.epPix().DevolucaoSolicitada.valor = 1;
    EXPECT_FALSE(mt.epPix().SolicitarDevolucaoPix(mt.epCob().CobGerada.txId(), "D2"));
}

// Walks through the adapter's own operations outside the standard Pix endpoints. They read from
// and write to message objects held by the component, so each check looks at the reply of the call
// just before it, and a reply is replaced when the same kind of call is made again.
TEST_F(MateraFixture, AccountOperations)
{
    // Account opening with the type defaults.
    mt.ContaSolicitacao().externalIdentifier = "EXT-1";
    mt.ContaSolicitacao().client.name = "Loja";
    mt.ContaSolicitacao().client.taxIdentifier.taxId = "11222333000181";
    ASSERT_TRUE(mt.ContaIncluir());
    // The test sets no client or account type, so the two values checked below come from the
    // component. Element 0 is the account opening because no other POST has gone out under this
    // prefix yet.
    const J conta = J::parse(chamadas("POST", "/v1/accounts")[0].body);
    EXPECT_EQ(conta["clientType"], "CORPORATE");
    EXPECT_EQ(conta["accountType"], "UNLIMITED_ORDINARY");
    EXPECT_EQ(mt.ContaResposta().account.accountID, "A9");
    EXPECT_EQ(mt.ContaResposta().accountStatus, mcsRegular);

    // Fills the same reply object that the opening filled: the status goes from regular to locked,
    // which shows that the older reply is not kept.
    mt.ContaConsultar("A9");
    EXPECT_EQ(mt.ContaResposta().accountStatus, mcsLocked);
    EXPECT_EQ(mt.ContaResposta().clientType, mctCorporate);
    EXPECT_TRUE(mt.ContaSolicitacao().IsEmpty()); // the query empties every message
    EXPECT_TRUE(mt.ContaInativar("A9"));

    // Keys: registration answered 202 or 200 both register.
    mt.ChavePIXSolicitacao().externalIdentifier = "K-1";
    // The key request is filled only now because the account query above empties the request
    // messages; values set before it would have been lost.
    mt.ChavePIXSolicitacao().alias_.type_ = malEVP;
    // The request is not filled again between the two rounds. The registration must therefore
    // leave it intact, since an empty one is refused with an exception before anything is sent.
    for (int status : {202, 200}) {
        stub->statusChave = status;
        ASSERT_TRUE(mt.ChavePIXIncluir("A1")) << status;
        EXPECT_EQ(mt.ChavePIXResposta().alias_.status, mastClearingRegistrationPending);
        EXPECT_EQ(mt.ChavePIXResposta().alias_.type_, malEVP);
    }
    // For a random key the provider chooses the name, so the alias carries only its type. Both
    // rounds send a request, and this looks at the first.
    EXPECT_EQ(chamadas("POST", "/v1/accounts/A1/aliases")[0].body, R"({"externalIdentifier":"K-1","alias":{"type":"EVP"}})");
    EXPECT_TRUE(mt.ChavePIXExcluir("A1", "k-1"));
    mt.ChavesPIXConsultar("A1");
    ASSERT_EQ(mt.ChavesPIXResposta().Count(), 1);
    EXPECT_EQ(mt.ChavesPIXResposta()[0]->status, mastActive);

    // An empty account falls back to the component's AccountId, which is why A1 appears in the
    // target. The statement names its period start and ending, unlike the begin and end of the
    // transaction listing, and takes dates without time.
    mt.ConsultarExtratoEC("", QDateTime(QDate(2024, 4, 1), QTime(0, 0)), QDateTime(QDate(2024, 4, 30), QTime(0, 0)));
    EXPECT_EQ(stub->last().target, "/v1/accounts/A1/statement?start=2024-04-01&ending=2024-04-30");
    ASSERT_EQ(mt.ExtratoECResposta().statement.Count(), 1);
    EXPECT_EQ(mt.ExtratoECResposta().statement[0]->creditDate, QDate(2024, 4, 12));
    mt.ConsultarSaldoEC("");
    EXPECT_EQ(mt.SaldoECResposta().available, 150.25);
    mt.ConsultarAliasRetirada("A1", "k@x.com");
    EXPECT_EQ(mt.AliasRetiradaResposta().status, mastActive);
    EXPECT_EQ(mt.AliasRetiradaResposta().psp.name, "Banco X");
    mt.DevolucaoConsultarMotivos();
    ASSERT_EQ(mt.DevolucaoMotivos().returnCodes.Count(), 1);

    // This is a reference to the component's own request object, so filling it here is all
    // RetiradaSolicitar needs; only the account is passed as an argument.
    auto& r = mt.RetiradaSolicitacao();
    r.totalAmount = 100.75;
    r.currency = "BRL";
    r.withdrawInfo.withdrawType = mwtInstantPayment;
    r.withdrawInfo.instantPayment.recipient.pspid = "12345678";
    r.withdrawInfo.instantPayment.recipient.TaxIdentifierRequest.taxID() = "52998224725";
    ASSERT_TRUE(mt.RetiradaSolicitar("A1"));
    EXPECT_EQ(mt.RetiradaResposta().status, mtsApproved);

    // A listing of another account is signed for that account; nothing set, no query.
    mt.ConsultarTransacoes("B7");
    // With no filter set the target ends without a question mark. The account in the argument is
    // used here, not the configured A1.
    EXPECT_EQ(stub->last().target, "/v2/accounts/B7/transactions");
    EXPECT_EQ(mt.TransacoesResposta().hashNextPage, "pg-2");
    // A transaction query adopts the account it was given.
    EXPECT_THROW(mt.ConsultarTransacao("B7", "nope"), EKvPixHttpException);
    // The account was adopted even though the call ended in an exception. As an empty account
    // argument falls back to AccountId, later calls without an account would go to B7; code that
    // switches accounts has to set it back.
    EXPECT_EQ(mt.AccountId, "B7");
    // The provider's error body is parsed before the exception leaves the call, so the details can
    // be read in the catch block.
    EXPECT_EQ(mt.ErroResposta().code, "NOT_FOUND");
}

// The code Matera answers is checked like a bank's: a truncated one fails the
// charge with its reason.
TEST_F(MateraFixture, TruncatedCodeFailsTheCharge)
{
    // Cuts the last 20 characters of the code in the stub's reply. A BR Code ends with its
    // checksum field of 8 characters, so the cut removes that field and part of the data before
    // it.
    stub->alterarCodigo = [](const std::string& c) { return c.substr(0, c.size() - 20); };
    try {
        // The returned bool is of no interest here: a damaged code must arrive as an exception,
        // not as false.
        criar();
        ADD_FAILURE() << "a truncated code was accepted";
    } catch (const EKvPSPException& e) {
        EXPECT_TRUE(e.Message().startsWith("BR Code inválido: ")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("truncado")) << e.Message().toStdString();
    }
    // One request did go out, so the failure comes from checking the reply, and the charge is not
    // asked for a second time.
    EXPECT_EQ(chamadas("POST", "/v1/payments").size(), 1u);
}

// Covers two kinds of failure: arguments and messages rejected locally, before any traffic, and
// refusals that come back from the provider. The first kind raises a general exception with a
// fixed text, the second carries the HTTP details.
TEST_F(MateraFixture, FailuresAreReportedWithTheirText)
{
    struct Caso {
        const char* nome;
        std::function<void()> acao;
        const char* mensagem;
    };
    // The rows run on one component whose request messages start empty, so a row that fills one
    // can affect the rows after it. The recipient row sets a currency so that the request is no
    // longer empty and the check of its recipients is reached. A key made of a blank counts as not
    // given.
    const Caso casos[] = {
        {"no account", [this] { mt.ContaConsultar(""); }, "Parâmetros accountId inválido ou não informado"},
        {"no key", [this] { mt.ChavePIXExcluir("A1", " "); }, "Parâmetros aChavePIX inválido ou não informado"},
        {"empty account request", [this] { mt.ContaIncluir(); }, "Objeto ContaSolicitada não preenchido"},
        {"empty key request", [this] { mt.ChavePIXIncluir("A1"); }, "Objeto ChavePIXSolicitacao não preenchido"},
        {"no recipient", [this] { mt.QRCodeSolicitacao().currency = "BRL"; mt.GerarQRCode(); }, "Objeto recipients não preenchido"},
        {"no transaction", [this] { mt.ConsultarTransacao("A1", ""); }, "Parâmetros aAccountId/aTransactionID inválido ou não informado"},
        {"no alias", [this] { mt.ConsultarAliasRetirada("A1", ""); }, "Parâmetros aAccountId/aAlias inválido ou não informado"},
    };
    // The message is compared only when an exception arrives; a row that raises none is reported
    // by its label and the loop carries on with the rest.
    for (const auto& c : casos) {
        try {
            c.acao();
            ADD_FAILURE() << c.nome << ": no error";
        } catch (const EKvPixException& e) {
            EXPECT_EQ(e.Message(), c.mensagem) << c.nome;
        }
    }
    // Not even a token was asked for, so the arguments are checked before authentication.
    EXPECT_EQ(stub->count(), 0u);

    // A refused call names the code, method and full URL; the error body is kept.
    try {
        // The blank in the id shows that path parts are percent-encoded: the address in the
        // message carries x%20y, where a raw blank would break the request line.
        mt.ConsultarTransacao("A1", "x y");
        ADD_FAILURE() << "no error";
    } catch (const EKvPixHttpException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro HTTP: 404, Metodo: GET, URL: %1/v2/accounts/A1/transactions/x%20y").arg(stub->url()));
    }
    EXPECT_EQ(mt.ErroResposta().description, "Transação não encontrada");

    // The standard query reads the provider's error into the problem.
    EXPECT_FALSE(mt.epCob().ConsultarCobrancaImediata("00000000000000000000000000000099"));
    // Unlike the adapter's own query above, the standard one returns false and leaves the cause in
    // Problema. The title is made from the provider's code and the detail from its description, so
    // callers of the standard interface need not know the provider's error format.
    EXPECT_EQ(mt.epCob().Problema.title, "Error: NOT_FOUND");
    EXPECT_EQ(mt.epCob().Problema.detail, "Transação não encontrada");
}

// Checks the conditions a call needs before it can succeed: a hash key, a usable token that has
// not expired, and a client certificate.
TEST_F(MateraFixture, TokenAndSignatureRefusals)
{
    // No hash key: the signed call does not go out.
    mt.SetSecretKey("");
    EXPECT_THROW(mt.ConsultarSaldoEC("A1"), EKvPixException);
    EXPECT_TRUE(chamadas("GET", "/v2/").empty());

    // A separate component with its own configuration, so it starts without a token and must
    // authenticate on its first call.
    TKvPSPMatera outro;
    TKvPixCD cd2;
    outro.URLHomologacao = stub->url();
    outro.SetClientID("mt-client");
    outro.SetClientSecret("mt-secret");
    outro.SetSecretKey("mt-hash-key");
    outro.SetArquivoCertificado(dir->filePath("cli.pem"));
    outro.SetArquivoChavePrivada(dir->filePath("cli.key"));
    outro.SetKvPixCD(&cd2);
    // The stub now answers the token request without a token. That must be reported as an
    // authentication error and not lead to a call with an empty bearer.
    stub->tokenVazio = true;
    try {
        outro.ConsultarSaldoEC("A1");
        ADD_FAILURE() << "no error";
    } catch (const EKvPixHttpException& e) {
        EXPECT_EQ(e.Message(), "Erro de Autenticação");
    }
    EXPECT_FALSE(outro.Autenticado());
    // The same component is used again after the failure, so a failed authentication must not
    // block later attempts.
    stub->tokenVazio = false;

    // The token lasts what the provider says; past it a new one is asked.
    outro.ConsultarSaldoEC("A1");
    // Read after a successful call, so the count already includes the token in use and the next
    // difference measures only the renewal.
    const int antes = stub->tokensEmitidos();
    // The clock is given milliseconds, so this is 301 seconds. No real time passes, and the step
    // has to stay longer than the token life the stub announces.
    clock.advance(301 * 1000);
    outro.ConsultarSaldoEC("A1");
    EXPECT_EQ(stub->tokensEmitidos(), antes + 1);

    // Without the client certificate the provider does not talk at all.
    TKvPSPMatera semCertificado;
    TKvPixCD cd3;
    semCertificado.URLHomologacao = stub->url();
    semCertificado.SetKvPixCD(&cd3);
    // No credentials or hash key are set on this component either, yet the expected type is the
    // HTTP one: the connection is refused before the lack of a key comes into play.
    EXPECT_THROW(semCertificado.ConsultarSaldoEC("A1"), EKvPixHttpException);
}
