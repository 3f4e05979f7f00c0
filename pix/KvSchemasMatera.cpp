/*
 * Describes the JSON shape of the requests and replies exchanged with the provider. The schema
 * classes tie their fields to JSON names in Membros, and that one list serves both writing and
 * reading, so the two directions cannot drift apart. Enum values pass through text tables that
 * turn them into the provider's codes and back. Larger messages are composed of smaller schemas
 * through Objeto and Lista, and a derived schema runs its base's list before adding its own
 * members. The write mode given with a member decides when its pair may be left out.
 */
#include "pix/KvSchemasMatera.h"

#include "pix/KvJSON.h"

namespace {

using E = TMateraEscrita;
// Short names for two write modes: SEMPRE writes the pair even when the member holds nothing,
// SE_NAO_VAZIO leaves it out in that case. SeFalso and SeVerdadeiro are spelled out where booleans
// need them.
constexpr E SEMPRE = E::Sempre;
constexpr E SE_NAO_VAZIO = E::SeNaoVazio;

// Takes the enum value as a plain int so that one pair of functions serves all the tables; the
// typed wrappers cast back to the right enum.
QString textoLista(const TMateraListaCodigos& l, int v) { return KvTextoCodigo(l, v); }
int valorLista(const TMateraListaCodigos& l, const QString& s) { return KvValorCodigo(l, s); }

} // namespace

// Generates the text table of one enum and both of its conversions. The empty text at position 0
// stands for the unset value, and the listed texts must follow the order of the enumerators,
// because the enum value is passed on as a bare int. The tables are static, so they are built on
// the first call and shared by later ones. The empty third field means that the enum has no
// alternative spellings.
#define KV_MATERA_TEXTOS(Nome, ...)                                                                                    \
    const TMateraListaCodigos& Matera##Nome##Lista()                                                                   \
    {                                                                                                                  \
        static const char* const t[] = {"", __VA_ARGS__};                                                              \
        static const TMateraListaCodigos l{t, int(sizeof t / sizeof t[0]), {}};                                        \
        return l;                                                                                                      \
    }                                                                                                                  \
    QString Matera##Nome##ToString(TMatera##Nome v) { return textoLista(Matera##Nome##Lista(), v); }                  \
    TMatera##Nome StringToMatera##Nome(const QString& s)                                                               \
    {                                                                                                                  \
        return static_cast<TMatera##Nome>(valorLista(Matera##Nome##Lista(), s));                                       \
    }

// The provider also writes the unknown document type without its last letter.
const TMateraListaCodigos& MateraDocumentTypeLista()
{
    // Position 0 is the empty text here too, so IDENTITY_FRONT stands at 1 and UNKNOWN at 10.
    static const char* const t[] = {"", "IDENTITY_FRONT", "IDENTITY_BACK", "PICTURE", "CNH", "DRIVERSLICENSE",
                                    "PROOF_OF_RESIDENCE", "TAX_ID", "LIFE_PROOF", "BIOMETRY", "UNKNOWN"};
    // The extra pair serves reading only: both spellings give mdtUnknown, while writing takes the
    // text from the table and sends UNKNOWN. The macro has no place for such a pair, which is why
    // this enum has its functions written out.
    static const TMateraListaCodigos l{t, int(sizeof t / sizeof t[0]), {{"UNKNOW", mdtUnknown}}};
    return l;
}
QString MateraDocumentTypeToString(TMateraDocumentType v) { return textoLista(MateraDocumentTypeLista(), v); }
TMateraDocumentType StringToMateraDocumentType(const QString& s)
{
    return static_cast<TMateraDocumentType>(valorLista(MateraDocumentTypeLista(), s));
}

// ClientType gets a table of four entries, the empty text included, with PERSON at 1 and FOREIGNER
// at 3. A new code has to take the same place in the enum and in the list: a text inserted in the
// middle of the list alone would move the later texts onto the wrong values. The first argument is
// pasted into type and function names as it stands, so its letter case matters as well.
KV_MATERA_TEXTOS(ClientType, "PERSON", "CORPORATE", "FOREIGNER")
KV_MATERA_TEXTOS(AccountType, "ORDINARY", "OVERDRAFT_PROTECTED", "COMMON", "UNLIMITED_ORDINARY")
KV_MATERA_TEXTOS(AccountStatus, "REGULAR", "LOCKED", "CLOSED", "RESERVED", "CREATING", "ERROR")
KV_MATERA_TEXTOS(ActiveStatus, "ACTIVE", "INACTIVE", "BLOCKED")
KV_MATERA_TEXTOS(AliasType, "EVP")
KV_MATERA_TEXTOS(AliasStatus, "IDENTITY_VALIDATION_PENDING", "CLEARING_REGISTRATION_PENDING", "ACTIVE", "EXCLUDED",
                 "PENDING_DELETION", "REJECTED", "EXPIRED", "INVALID_KEY", "PENDING_PORTABILITY_CONFIRMATION",
                 "PENDING_CLAIM_CONFIRMATION", "DONATED_FOR_PORTABILITY", "PORTABILITY_REQUESTED",
                 "USER_CONFIRMATION_PENDING_PORTABILITY", "PENDING_PORTABILITY_DICT", "AWAITING_RETURN_PSP_DONOR",
                 "UNSUCCESSFUL_PORTABILITY", "CANCEL_PORTABILITY_REQUEST", "CONFIRM_CLAIMING_PORTABILITY",
                 "SUCCESSFUL_PORTABILITY", "PENDING_CLAIM_DICT", "CLAIM_AWAITING_RETURN_PSP_DONOR",
                 "PENDING_VALIDATION_COMPLETE_CLAIM", "SUCCESSFUL_CLAIM", "UNSUCCESSFUL_CLAIM", "CANCEL_CLAIM_REQUEST",
                 "OWNERSHIP_REQUESTED", "USER_KEY_OWNERSHIP_VALIDATION_PENDING", "DONOR_PSP_KEY_CONFIRMED",
                 "DONOR_PSP_KEY_UNCONFIRMED", "CLAIM_RESOLUTION_PERIOD_CLOSED", "DONATED_BY_CLAIM",
                 "CANCEL_PSP_DONOR_OWNERSHIP_CLAIM_ORDER", "PENDING_UPDATE", "PENDING_COMPLETE_CLAIM_DICT",
                 "CANCEL_DONOR_CLAIM_REQUEST")
KV_MATERA_TEXTOS(DynamicQRCodeType, "IMMEDIATE", "BILLING_DUE_DATE")
KV_MATERA_TEXTOS(TransactionStatus, "CREATED", "APPROVED", "REJECTED", "CANCELING", "CANCELED", "PARTIAL", "EXPIRED",
                 "TIMEOUT", "OVERFILLED", "UNFINISHED", "ERROR", "FATAL_ERROR", "AUTHORIZED", "CAPTURED")
KV_MATERA_TEXTOS(ReturnType, "TRANSACTIONVALUE", "CASHVALUE", "OPERATIONFLAW", "FRAUD")
KV_MATERA_TEXTOS(AccountTypeDestination, "CC", "POUPANCA", "SALARIO", "IP")
KV_MATERA_TEXTOS(AntifraudCounter, "SETTLEMENTS", "REPORTED_FRAUDS", "REPORTED_AML_CFT", "CONFIRMED_FRAUDS",
                 "CONFIRMED_AML_CFT", "REJECTED")
KV_MATERA_TEXTOS(WithdrawType, "BankTransfer", "External", "Boleto", "ReloadPrepaid", "Utilities", "InstantPayment")
KV_MATERA_TEXTOS(InitiationForm, "INIC", "MANU", "DICT", "QRES", "QRDN")
KV_MATERA_TEXTOS(InitiationProcedure, "MANUAL", "PRE_STORED")
KV_MATERA_TEXTOS(QrcodeType, "STATIC", "DYNAMIC")
KV_MATERA_TEXTOS(InstructionPriority, "HIGH", "NORM")
KV_MATERA_TEXTOS(TransactionPurpose, "IPAY", "GSCB", "OTHR")
KV_MATERA_TEXTOS(InstructionType, "PAGPRI", "PAGFRD", "PAGAGD")
KV_MATERA_TEXTOS(WithdrawAgentType, "AGPSS", "AGTEC", "AGTOT", "AGFSS")
KV_MATERA_TEXTOS(CashValueType, "CHANGE", "WITHDRAW")
KV_MATERA_TEXTOS(statementEntryType, "C", "D", "S")
KV_MATERA_TEXTOS(StatementIPCashValueType, "PIX_PURCHASE", "PIX_CHANGE")

#undef KV_MATERA_TEXTOS

// ---------------------------------------------------------------- members

void TMateraTaxIdentifierBasic::Membros(TMateraMembros& m)
{
    // The quoted text is the JSON name and the second argument is the field tied to it. Renaming
    // the field affects only this program; changing the text changes the message the provider
    // sees.
    m.Texto("taxId", taxId);
    m.Texto("country", country);
    // Optional, so an empty masked number leaves no pair behind, while taxId and country keep the
    // default mode.
    m.Texto("taxIdMasked", taxIdMasked, SE_NAO_VAZIO);
}

void TMateraMobilePhone::Membros(TMateraMembros& m)
{
    m.Texto("country", country);
    m.Texto("phoneNumber", phoneNumber);
}

void TMateraDestinationAccount::Membros(TMateraMembros& m)
{
    // Branch and account are texts in this schema, so leading zeros survive: 0012 stays 0012.
    // TMateraAccount declares members of the same names as integers, where such zeros would be
    // lost.
    m.Texto("branch", branch, SE_NAO_VAZIO);
    m.Texto("account", account);
    m.Codigo("accountType", accountType, MateraAccountTypeDestinationLista());
}

void TMateraPSP::Membros(TMateraMembros& m)
{
    m.Texto("id", id);
    m.Texto("name", name);
    m.Texto("country", country, SE_NAO_VAZIO);
    // The currencies do not count when the object is tested for emptiness, so id, name and country
    // decide it. The flag is set on the entry that ListaTexto returns.
    m.ListaTexto("currencies", currencies).contaVazio = false;
}

void TMateraError::Membros(TMateraMembros& m)
{
    m.Texto("code", code);
    m.Texto("description", description);
}

void TMateraEndereco::Membros(TMateraMembros& m)
{
    m.Texto("logradouro", logradouro);
    m.Texto("numero", numero);
    m.Texto("complemento", complemento, SE_NAO_VAZIO);
    m.Texto("bairro", bairro);
    m.Texto("cidade", cidade);
    m.Texto("estado", estado);
    m.Texto("cep", cep);
    m.Texto("pais", pais);
}

void TMateraDocument::Membros(TMateraMembros& m)
{
    m.Texto("content", content);
    // This table also accepts the shortened spelling of the unknown type, so such a reply is still
    // read as mdtUnknown.
    m.Codigo("type", type_, MateraDocumentTypeLista());
}

void TMateraBasicClient::Membros(TMateraMembros& m)
{
    m.Texto("name", name);
    m.Texto("socialName", socialName, SE_NAO_VAZIO);
    m.Texto("email", email, SE_NAO_VAZIO);
    // Lista and Objeto receive no JSON name: the nested list or object brings its own, so a name
    // is changed where the member is constructed and not here.
    m.Lista(documents);
    m.Objeto(taxIdentifier);
    m.Objeto(mobilePhone);
    m.Objeto(mailAddress);
}

void TMateraClient::Membros(TMateraMembros& m)
{
    // The qualified name runs the base version directly. A bare Membros(m) would call this same
    // method again without end. The basic members are therefore declared first, followed by the
    // two added here.
    TMateraBasicClient::Membros(m);
    m.Texto("mother", mother, SE_NAO_VAZIO);
    m.Data("birthDate", birthDate);
}

void TMateraClientRepresentative::Membros(TMateraMembros& m)
{
    // Goes through TMateraClient, which in turn lists the basic members. Calling
    // TMateraBasicClient here instead would silently drop mother and birthDate.
    TMateraClient::Membros(m);
    m.Texto("accountHolderId", accountHolderId, SE_NAO_VAZIO);
}

void TMateraRG::Membros(TMateraMembros& m)
{
    m.Texto("issuer", issuer);
    m.Texto("number", number);
    m.Texto("state", state);
    m.Data("issueDate", issueDate);
}

// Same shape as TMateraRG, except that a type takes the place of the state.
void TMateraOtherDoc::Membros(TMateraMembros& m)
{
    m.Texto("issuer", issuer);
    m.Texto("number", number);
    m.Texto("type", type_);
    m.Data("issueDate", issueDate);
}

void TMateraAccount::Membros(TMateraMembros& m)
{
    // The field ends in capital ID while the JSON name is accountId; the quoted form is the one
    // that has to match the provider.
    m.Texto("accountId", accountID);
    // Zero counts as empty for a number in this mode, so an account or branch left at 0 is not
    // written.
    m.Inteiro("account", account, SE_NAO_VAZIO);
    m.Inteiro("branch", branch, SE_NAO_VAZIO);
    m.Objeto(mobilePhone);
}

void TMateraAdditionalDetailsBasic::Membros(TMateraMembros& m)
{
    m.Texto("birthCity", birthCity);
    m.Texto("birthCountry", birthCountry);
    m.Texto("birthState", birthState);
    m.Inteiro("businessLine", businessLine);
    m.Texto("documentType", documentType);
    m.Texto("father", father);
    m.Numero("financialStatistic", financialStatistic);
    m.Texto("gender", gender);
    m.Texto("maritalStatus", maritalStatus);
    m.Texto("mother", mother);
    m.Inteiro("occupation", occupation);
    m.Texto("partner", partner);
    m.Data("birthDate", birthDate);
    // The only number of the person block that is left out at zero; businessLine, occupation and
    // financialStatistic keep the default mode.
    m.Numero("monthlyIncome", monthlyIncome, SE_NAO_VAZIO);
    m.Objeto(rg);
    m.Objeto(legalResponsible);
    m.Objeto(otherDocument);
}

void TMateraAdditionalDetailsCorporate::Membros(TMateraMembros& m)
{
    m.Texto("companyName", companyName);
    m.Inteiro("businessLine", businessLine);
    m.Texto("establishmentForm", establishmentForm);
    // In contrast to the person block, financialStatistic is optional for a company and a zero is
    // not written.
    m.Numero("financialStatistic", financialStatistic, SE_NAO_VAZIO);
    m.Numero("monthlyIncome", monthlyIncome, SE_NAO_VAZIO);
    m.Texto("stateRegistration", stateRegistration, SE_NAO_VAZIO);
    m.Data("establishmentDate", establishmentDate);
    m.Lista(representatives);
}

// The part shared by account requests. Person, corporate and foreigner details are all declared,
// and this list only maps them: keeping clientType in step with the block that is filled is up to
// the caller.
void TMateraAccountTransactionRequestBasic::Membros(TMateraMembros& m)
{
    m.Inteiro("accountInternalTypeId", accountInternalTypeId, SE_NAO_VAZIO);
    m.Texto("externalIdentifier", externalIdentifier);
    m.Codigo("clientType", clientType, MateraClientTypeLista());
    m.Codigo("accountType", accountType, MateraAccountTypeLista());
    m.Texto("ibkPwdHash", ibkPwdHash, SE_NAO_VAZIO);
    m.Texto("sharedAccount", sharedAccount, SE_NAO_VAZIO);
    m.Lista(documents);
    m.Objeto(mobilePhone);
    m.Objeto(billingAddress);
    m.Objeto(additionalDetailsPerson);
    m.Objeto(additionalDetailsCorporate);
    m.Objeto(additionalDetailsForeigner);
}

void TMateraCreateAccountTransactionRequest::Membros(TMateraMembros& m)
{
    TMateraAccountTransactionRequestBasic::Membros(m);
    // Branch and number are sent only when the caller chose them; left at 0, neither pair appears
    // in the request.
    m.Inteiro("checkingAccountBranch", checkingAccountBranch, SE_NAO_VAZIO);
    m.Inteiro("checkingAccountNumber", checkingAccountNumber, SE_NAO_VAZIO);
    m.Texto("customData", customData, SE_NAO_VAZIO);
    m.Objeto(client);
}

void TMateraRates::Membros(TMateraMembros& m)
{
    m.Inteiro("chargeDay", chargeDay);
    m.Texto("chargesPeriod", chargesPeriod);
    m.Numero("effectiveCostMonthly", effectiveCostMonthly);
    m.Numero("effectiveCostYearly", effectiveCostYearly);
    m.Numero("monthly", monthly);
    m.Numero("yearly", yearly);
}

void TMateraFinancialLimit::Membros(TMateraMembros& m)
{
    m.Numero("realBalanceLimit", realBalanceLimit);
    m.Numero("monthlyFinancialInjectionLimit", monthlyFinancialInjectionLimit);
    m.Numero("realBalance", realBalance);
    m.Numero("maxCreditLimit", maxCreditLimit);
    m.Numero("currentMonthlyFinancialInjection", currentMonthlyFinancialInjection);
}

// Repeats many names of the account request without deriving from it, so a JSON name that changes
// for both directions has to be changed in both lists.
void TMateraAccountResponse::Membros(TMateraMembros& m)
{
    m.Texto("accountHolderId", accountHolderId);
    m.Texto("mediatorId", mediatorId, SE_NAO_VAZIO);
    m.Inteiro("accountInternalTypeId", accountInternalTypeId, SE_NAO_VAZIO);
    m.Codigo("accountStatus", accountStatus, MateraAccountStatusLista());
    m.Codigo("clientType", clientType, MateraClientTypeLista());
    m.Data("dueDate", dueDate);
    m.Objeto(rates);
    m.Objeto(client);
    m.Objeto(account);
    m.Objeto(representative);
    m.Objeto(billingAddress);
    m.Objeto(financialLimit);
    m.Objeto(additionalDetailsCorporate);
    m.Objeto(additionalDetailsForeigner);
    m.Objeto(additionalDetailsPerson);
}

void TMateraAccountHolderBasic::Membros(TMateraMembros& m)
{
    m.Texto("accountHolderId", accountHolderId);
    m.Texto("email", email);
    m.Texto("name", name);
    m.Texto("representativeId", representativeId);
    m.Texto("socialName", socialName);
    m.Codigo("status", status, MateraActiveStatusLista());
    m.Texto("callbackSecretKey", callbackSecretKey, SE_NAO_VAZIO);
    m.Objeto(billingAddress);
    m.Objeto(mailAddress);
    m.Objeto(mobilePhone);
    // A member separate from mobilePhone just above: one is a single object, the other a list, and
    // filling one does not fill the other.
    m.Lista(mobilePhones);
    m.Lista(representatives);
    m.Objeto(taxIdentifier);
}

void TMateraAliasBasic::Membros(TMateraMembros& m)
{
    m.Texto("name", name, SE_NAO_VAZIO);
    m.Codigo("type", type_, MateraAliasTypeLista());
}

void TMateraAlias::Membros(TMateraMembros& m)
{
    // Name and type come from the base list, so only the status, with its own code table, is added
    // here.
    TMateraAliasBasic::Membros(m);
    m.Codigo("status", status, MateraAliasStatusLista());
}

void TMateraAliasRequest::Membros(TMateraMembros& m)
{
    m.Texto("externalIdentifier", externalIdentifier);
    // The alias does not count when the request is tested for emptiness, so externalIdentifier
    // alone decides whether there is anything to send.
    m.Objeto(alias_).contaVazio = false;
}

void TMateraRegisterAliasResponse::Membros(TMateraMembros& m)
{
    m.Texto("protocolId", protocolId, SE_NAO_VAZIO);
    m.Booleano("needsIdentifyConfirmation", needsIdentifyConfirmation);
    m.Objeto(alias_);
}

void TMateraAliasAccountHolder::Membros(TMateraMembros& m)
{
    m.Texto("name", name);
    m.Objeto(taxIdentifier);
}

void TMateraCounter::Membros(TMateraMembros& m)
{
    m.Codigo("type", type_, MateraAntifraudCounterLista());
    m.Texto("by", by);
    m.Inteiro("d3", d3);
    m.Inteiro("d30", d30);
    m.Inteiro("m6", m6);
}

void TMateraAntiFraudClearingInfo::Membros(TMateraMembros& m)
{
    // SEMPRE is given explicitly, so the pair is written even when no date is set.
    m.DataHora("lastUpdated", lastUpdated, SEMPRE);
    m.Lista(counters);
}

void TMateraaliasHolderAddress::Membros(TMateraMembros& m)
{
    m.Texto("street", street);
    m.Texto("zipCode", zipCode);
    m.Texto("city", city);
    m.Texto("uf", uf);
}

void TMateraValues::Membros(TMateraMembros& m)
{
    m.Inteiro("d90", d90);
    m.Inteiro("m12", m12);
    m.Inteiro("m60", m60);
}

void TMateraentries::Membros(TMateraMembros& m)
{
    m.Texto("watermark", watermark);
    m.Inteiro("registeredAccounts", registeredAccounts);
}

void TMateraFraudMarkers::Membros(TMateraMembros& m)
{
    m.Texto("watermark", watermark);
    // Seven counters of one type, taken by address so that a single loop can declare them in this
    // order. As Objeto takes no name, each counter has to be constructed with a JSON name of its
    // own, or the seven could not be told apart in the message.
    for (TMateraValues* v : {&applicationFrauds, &muleAccounts, &scammerAccounts, &otherFrauds, &totalFrauds,
                             &totalFraudTransactionAmount, &distinctFraudReporters})
        m.Objeto(*v);
}

void TMaterainfractionReports::Membros(TMateraMembros& m)
{
    m.Texto("watermark", watermark);
    m.Inteiro("openReports", openReports);
    m.Inteiro("openReportsDistinctReporters", openReportsDistinctReporters);
    m.Objeto(rejectedReports);
}

void TMateraspi::Membros(TMateraMembros& m)
{
    m.Texto("watermark", watermark);
    m.Objeto(settlements);
}

void TMateraaliasStatistics::Membros(TMateraMembros& m)
{
    // This schema has no values of its own; it only groups four blocks, each of which declares its
    // members in its own Membros.
    m.Objeto(spi);
    m.Objeto(fraudMarkers);
    m.Objeto(infractionReports);
    m.Objeto(entries);
}

void TMateraAliasResponse::Membros(TMateraMembros& m)
{
    // The alias is a plain text in this reply, whereas the alias request and the registration
    // reply hold it as an object.
    m.Texto("alias", alias_);
    m.Codigo("aliasType", aliasType, MateraAliasTypeLista());
    m.Objeto(aliasAccountHolder);
    m.Objeto(accountDestination);
    m.Objeto(psp);
    m.Texto("endToEndId", endtoEndId);
    m.DataHora("creationDate", creationDate, SEMPRE);
    m.Objeto(antiFraudClearingInfo);
}

// antiFraudClearingInfo is not in this class's member list, so the base Clear, which works through
// that list, does not reach it. Without the second call the object would keep the data of an
// earlier reply when used again.
void TMateraAliasResponseV2::Clear()
{
    TMateraSchema::Clear();
    antiFraudClearingInfo.Clear();
}

// Spelled out in full instead of calling TMateraAliasResponse::Membros, since the set differs: the
// status, the holder's address and two statistics blocks come in, and antiFraudClearingInfo is not
// declared.
void TMateraAliasResponseV2::Membros(TMateraMembros& m)
{
    m.Texto("alias", alias_);
    m.Codigo("aliasType", aliasType, MateraAliasTypeLista());
    m.Codigo("status", status, MateraAliasStatusLista());
    m.Objeto(aliasAccountHolder);
    m.Objeto(psp);
    m.Objeto(accountDestination);
    m.Texto("endToEndId", endtoEndId);
    m.Objeto(aliasHolderAddress);
    m.DataHora("creationDate", creationDate, SEMPRE);
    m.Objeto(personStatistics);
    m.Objeto(aliasStatistics);
}

void TMateraRecipient::Membros(TMateraMembros& m)
{
    m.Objeto(account);
    m.Dinheiro("amount", amount);
    m.Texto("currency", currency);
    // The field is written mediatorfee but the JSON name has a capital F, and JSON names are
    // case-sensitive.
    m.Dinheiro("mediatorFee", mediatorfee);
    m.Texto("recipientComment", recipientComment);
}

void TMateraQRCodeSpecification::Membros(TMateraMembros& m)
{
    m.Texto("errorCorrectionLevel", errorCorrectionLevel);
    m.Inteiro("imageWidth", imageWidth);
    m.Booleano("generateImageRendering", generateImageRendering);
}

void TMateraAdditionalInformation::Membros(TMateraMembros& m)
{
    m.Texto("name", name);
    m.Texto("content", content);
    // Exchanged as showToPayer, although the field reads showToPlayer. The boolean does not count
    // for emptiness, so an entry with no name and no content is empty whatever value it holds.
    m.Booleano("showToPayer", showToPlayer).contaVazio = false;
}

void TMateraFixedDateDiscount::Membros(TMateraMembros& m)
{
    m.Dinheiro("valuePerc", valuePerc);
    m.Data("date", date);
}

void TMateraFixedDateDiscountList::Membros(TMateraMembros& m)
{
    // Given once for the whole list; the entries carry only a value and a date.
    m.Inteiro("modality", modality);
    m.Lista(fixedDateDiscounts);
}

void TMateraUniqueDiscount::Membros(TMateraMembros& m)
{
    // Both members are optional, so an unused discount leaves no zeros in the message.
    // TMateraValueCalculation has a similar pair of members but declares them in the default mode.
    m.Dinheiro("uniqueValuePercDiscount", uniqueValuePercDiscount, SE_NAO_VAZIO);
    m.Inteiro("modality", modality, SE_NAO_VAZIO);
}

void TMateraDiscountsCalculation::Membros(TMateraMembros& m)
{
    m.Objeto(fixedDateDiscountList);
    m.Objeto(uniqueDiscount);
}

void TMateraValueCalculation::Membros(TMateraMembros& m)
{
    m.Dinheiro("valuePerc", valuePerc);
    m.Inteiro("modality", modality);
}

void TMateraPayerInformationAddressing::Membros(TMateraMembros& m)
{
    m.Texto("street", street);
    m.Texto("city", city);
    m.Texto("uf", uf);
    m.Texto("cep", cep);
}

void TMateraQRCodeDynamicPayerInformationComplete::Membros(TMateraMembros& m)
{
    m.Texto("cpfCnpj", cpfCnpj);
    m.Texto("name", name);
    m.Texto("email", email, SE_NAO_VAZIO);
    m.Objeto(addressing);
}

void TMateraBillingDueDate::Membros(TMateraMembros& m)
{
    m.Data("dueDate", dueDate);
    m.Inteiro("daysAfterDueDate", daysAfterDueDate);
    m.Objeto(fines);
    m.Objeto(reduction);
    m.Objeto(discounts);
    m.Objeto(interests);
    m.Objeto(payerInformation);
}

void TMateraInstantPayment::Membros(TMateraMembros& m)
{
    m.Codigo("dynamicQRCodeType", dynamicQRCodeType, MateraDynamicQRCodeTypeLista(), SE_NAO_VAZIO);
    // An expiration of 0 is not written, so 0 means "not given" and cannot be used to ask for an
    // immediate expiry.
    m.Inteiro("expiration", expiration, SE_NAO_VAZIO);
    m.Texto("alias", alias_);
    m.Objeto(billingDueDate);
    // A list in this schema, while the refund and withdrawal requests carry additionalInformation
    // as a single text.
    m.Lista(additionalInformation);
    m.Objeto(qrCodeImageGenerationSpecification);
}

void TMateraPaymentInfo::Membros(TMateraMembros& m)
{
    m.Texto("transactionType", transactionType);
    m.Objeto(instantPayment);
}

// Outermost object of the charge request: paymentInfo holds the instant payment, which in turn
// holds the due-date block. The list only maps values, so making the recipients' amounts agree
// with totalAmount is the caller's task.
void TMateraQRCodeRequest::Membros(TMateraMembros& m)
{
    m.Texto("currency", currency);
    m.Dinheiro("totalAmount", totalAmount);
    m.Texto("callbackAddress", callbackAddress);
    m.Texto("externalIdentifier", externalIdentifier);
    m.Objeto(paymentInfo);
    m.Lista(recipients);
}

void TMateraAuthorizationDetails::Membros(TMateraMembros& m) { m.Texto("number", number); }

void TMateraFinancialStatement::Membros(TMateraMembros& m)
{
    m.Codigo("status", status, MateraTransactionStatusLista());
    m.Objeto(AuthorizationDetails);
}

void TMateraGeneratedImage::Membros(TMateraMembros& m)
{
    m.Texto("imageContent", imageContent);
    m.Texto("mimeType", mimeType);
    m.Inteiro("actualImageWidth", actualImageWidth);
}

void TMateraInstantPaymentQRCodeResponse::Membros(TMateraMembros& m)
{
    m.Texto("textContent", textContent);
    m.Texto("reference", reference);
    m.Texto("qrcodeURL", qrcodeURL);
    // Kept as text, so no code table is involved. The name has a small r, unlike dynamicQRCodeType
    // in the request, and the two spellings must not be exchanged.
    m.Texto("dynamicQrCodeType", dynamicQrCodeType);
    m.Objeto(generateImage);
}

void TMateraCouponDetails::Membros(TMateraMembros& m)
{
    m.Texto("couponId", couponId);
    m.Texto("seller", seller);
    m.Texto("description", description);
}

void TMateraQRCodeResponse::Membros(TMateraMembros& m)
{
    m.Texto("transactionId", transactionId);
    m.Texto("externalIdentifier", externalIdentifier);
    m.Texto("senderAccountId", senderAccountId);
    m.Texto("creditCardToken", creditCardToken);
    m.Texto("boletoUrl", boletoUrl);
    m.Texto("typeableLine", typeableLine);
    m.Texto("transactionType", transactionType);
    m.Dinheiro("totalAmount", totalAmount);
    m.Dinheiro("paidAmount", paidAmount);
    m.Dinheiro("discountAmount", discountAmount);
    m.Texto("recipientDescription", recipientDescription);
    // These three are declared as plain dates. TMateraTransactionResponse declares its
    // transactionDate with DataHora instead, so the two fields are not interchangeable.
    m.Data("dueDate", dueDate);
    m.Data("expirationDate", expirationDate);
    m.Data("transactionDate", transactionDate);
    m.Objeto(financialStatement);
    m.Objeto(couponDetails);
    m.Objeto(instantPayment);
}

void TMateraReturnCode::Membros(TMateraMembros& m)
{
    m.Texto("code", code);
    m.Texto("description", description);
}

void TMateraReturnCodesQueryResponse::Membros(TMateraMembros& m) { m.Lista(returnCodes); }

void TMateraDevolucaoRequest::Membros(TMateraMembros& m)
{
    m.Texto("additionalInformation", additionalInformation, SE_NAO_VAZIO);
    m.Dinheiro("amount", amount);
    m.Texto("externalIdentifier", externalIdentifier);
    m.Dinheiro("mediatorFee", mediatorFee);
    m.Texto("returnReasonCode", returnReasonCode);
    m.Texto("returnReasonInformation", returnReasonInformation, SE_NAO_VAZIO);
    m.Codigo("returnType", returnType, MateraReturnTypeLista(), SE_NAO_VAZIO);
    // The default is true, so false is the value worth sending and SeFalso writes only that. The
    // reference matters: with plain auto the entry would be copied and the two settings below
    // would be lost.
    auto& pd = m.Booleano("performDebit", performDebit, E::SeFalso);
    pd.padrao = true;
    // The boolean holds a value even in an untouched request, so it must not count as content.
    pd.contaVazio = false;
}

void TMateraDevolucaoResponse::Membros(TMateraMembros& m) { m.Texto("transactionId", transactionId); }

void TMateraUtilitiesBasic::Membros(TMateraMembros& m)
{
    m.Texto("documentNumber", documentNumber);
    m.Texto("barcode", barcode);
    m.Texto("beneficiaryTaxIdentifier", beneficiaryTaxIdentifier);
    m.Texto("typeableLine", typeableLine);
    // SEMPRE replaces the default mode of dates: a payment without a due date still carries the
    // pair.
    m.Data("dueDate", dueDate, SEMPRE);
    m.Dinheiro("paidAmount", paidAmount);
    m.Texto("historyCode", historyCode);
}

void TMateraBoletoBasic::Membros(TMateraMembros& m)
{
    m.Texto("barcode", barcode);
    m.Dinheiro("interestAmount", interestAmount);
    m.Dinheiro("paidAmount", paidAmount);
    m.Dinheiro("fineAmount", fineAmount);
    m.Texto("documentNumber", documentNumber);
    m.Texto("historyCode", historyCode);
    m.Texto("typeableLine", typeableLine);
    m.Texto("beneficiaryTaxIdentifier", beneficiaryTaxIdentifier);
    m.Data("dueDate", dueDate, SEMPRE);
    m.Dinheiro("discount", discount);
    // Shares its table with the status of whole transactions, so a code added there becomes valid
    // here as well.
    m.Codigo("status", status, MateraTransactionStatusLista());
    m.Texto("bankAuthentication", bankAuthentication);
    m.Texto("authenticationCode", authenticationCode);
}

void TMateraBankTransfer::Membros(TMateraMembros& m)
{
    m.Texto("bankDestination", bankDestination);
    m.Texto("branchDestination", branchDestination);
    // A text in this schema; the instant payment's recipient declares accountDestination as a
    // nested object.
    m.Texto("accountDestination", accountDestination);
    m.Objeto(taxIdentifier);
    m.Texto("personType", personType);
    m.Texto("name", name);
    m.Codigo("accountTypeDestination", accountTypeDestination, MateraAccountTypeDestinationLista());
    m.Texto("historyCode", historyCode);
    m.Texto("purposeCode", purposeCode);
    m.Texto("transferMethod", transferMethod);
    m.Texto("accountDigitDestination", accountDigitDestination);
}

void TMateraExternal::Membros(TMateraMembros& m) { m.Texto("historyCode", historyCode); }

void TMateraInstantPaymentRecipient::Membros(TMateraMembros& m)
{
    // Written and read as "pspId"; "pspID" is still taken when a reply uses it.
    m.Texto("pspId", pspid).jsonLeitura = QStringLiteral("pspID");
    m.Objeto(TaxIdentifierRequest);
    m.Texto("alias", alias_, SE_NAO_VAZIO);
    m.Texto("endToEndIdQuery", endToEndIdQuery, SE_NAO_VAZIO);
    m.Objeto(accountDestination);
}

void TMateraTransactionValuesDetails::Membros(TMateraMembros& m)
{
    m.Dinheiro("transactionValue", transactionValue, SE_NAO_VAZIO);
    m.Dinheiro("cashValue", cashValue, SE_NAO_VAZIO);
}

void TMateraWithdrawAgent::Membros(TMateraMembros& m)
{
    m.Codigo("modality", modality, MateraWithdrawAgentTypeLista(), SE_NAO_VAZIO);
    m.Texto("serviceProvider", serviceProvider, SE_NAO_VAZIO);
}

void TMateraInstantPaymentRequest::Membros(TMateraMembros& m)
{
    m.Objeto(recipient);
    m.Texto("receiverReconciliationIdentifier", receiverReconciliationIdentifier, SE_NAO_VAZIO);
    m.Texto("initiatingInstitution", initiatingInstitution, SE_NAO_VAZIO);
    // The codes of this request are optional. An enum left at its unset value corresponds to the
    // empty text at position 0 of its table, and SE_NAO_VAZIO then writes no pair.
    m.Codigo("initiationForm", initiationForm, MateraInitiationFormLista(), SE_NAO_VAZIO);
    m.Texto("additionalInformation", additionalInformation, SE_NAO_VAZIO);
    m.Codigo("qrcodeType", qrcodeType, MateraQrcodeTypeLista(), SE_NAO_VAZIO);
    m.Texto("historyCode", historyCode, SE_NAO_VAZIO);
    m.Codigo("initiationProcedure", initiationProcedure, MateraInitiationProcedureLista(), SE_NAO_VAZIO);
    m.Codigo("instructionPriority", instructionPriority, MateraInstructionPriorityLista(), SE_NAO_VAZIO);
    m.Codigo("transactionPurpose", transactionPurpose, MateraTransactionPurposeLista(), SE_NAO_VAZIO);
    m.Objeto(transactionValuesDetails);
    m.Codigo("instructionType", instructionType, MateraInstructionTypeLista(), SE_NAO_VAZIO);
    m.Objeto(withdrawAgent);
    // Same treatment as in TMateraDevolucaoRequest: true is the default, only false is written and
    // the member does not count as content. The two places have to change together.
    auto& pd = m.Booleano("performDebit", performDebit, E::SeFalso);
    pd.padrao = true;
    pd.contaVazio = false;
}

void TMateraWithdrawInfo::Membros(TMateraMembros& m)
{
    // Tells which of the blocks below is meant, but does not count as content: with the type
    // chosen and the comment, the date and the blocks all blank, the object is still empty.
    m.Codigo("withdrawType", withdrawType, MateraWithdrawTypeLista()).contaVazio = false;
    m.Texto("senderComment", senderComment, SE_NAO_VAZIO);
    m.Data("futureDate", futureDate);
    m.Objeto(bankTransfer);
    m.Objeto(boleto);
    m.Objeto(utilities);
    m.Objeto(external_);
    m.Objeto(instantPayment);
}

void TMateraRetiradaRequest::Membros(TMateraMembros& m)
{
    m.Dinheiro("totalAmount", totalAmount);
    // A zero fee is not written here, while the charge recipient and the refund request declare
    // theirs in the default mode.
    m.Dinheiro("mediatorFee", mediatorFee, SE_NAO_VAZIO);
    m.Texto("currency", currency);
    m.Objeto(withdrawInfo);
    m.Texto("externalIdentifier", externalIdentifier);
}

// All five members are optional, so writing a partly filled reply gives only the pairs that hold
// something.
void TMateraRetiradaResponse::Membros(TMateraMembros& m)
{
    m.Texto("transactionId", transactionId, SE_NAO_VAZIO);
    m.Texto("externalIdentifier", externalIdentifier, SE_NAO_VAZIO);
    m.Codigo("status", status, MateraTransactionStatusLista(), SE_NAO_VAZIO);
    m.Texto("receipt", receipt, SE_NAO_VAZIO);
    m.Texto("authenticationCode", authenticationCode, SE_NAO_VAZIO);
}

void TMateraCoupon::Membros(TMateraMembros& m)
{
    m.Texto("accountHolderId", accountHolderId);
    m.Texto("accountId", accountId);
    m.Texto("couponId", couponId);
    m.Texto("couponMerchantId", couponMerchantId);
    m.Texto("description", description);
    m.Numero("discount", discount);
    m.Inteiro("maxUse", maxUse);
    m.Numero("minExpenseValue", minExpenseValue);
    m.Texto("seller", seller);
    m.Codigo("status", status, MateraActiveStatusLista());
    m.Inteiro("useCount", useCount);
    m.Data("dueDate", dueDate);
}

void TMateraDrawee::Membros(TMateraMembros& m)
{
    m.Texto("name", name);
    m.Objeto(taxIdentifier);
}

void TMateraWithdrawProviders::Membros(TMateraMembros& m)
{
    m.Codigo("agentModality", agentModality, MateraWithdrawAgentTypeLista());
    m.Texto("serviceProvider", serviceProvider);
}

void TMateraCashValue::Membros(TMateraMembros& m)
{
    m.Codigo("cashValueType", cashValueType, MateraCashValueTypeLista());
    // Declared as text and not as money, so no numeric conversion takes place here; code that
    // calculates with it has to convert it first.
    m.Texto("value", value);
    // The reverse of performDebit: true is the value worth sending, and false leaves no pair.
    m.Booleano("allowValueChange", allowValueChange, E::SeVerdadeiro);
    m.Objeto(withdrawProviders);
}

void TMateraParticipantInstantPayment::Membros(TMateraMembros& m)
{
    m.Texto("alias", alias_, SE_NAO_VAZIO);
    m.Texto("name", name, SE_NAO_VAZIO);
    m.Objeto(taxIdentifier);
    m.Objeto(account);
    m.Objeto(psp);
}

void TMateraPaymentReceivedBasic::Membros(TMateraMembros& m)
{
    m.Objeto(sender);
    m.Dinheiro("receivedAmount", receivedAmount, SE_NAO_VAZIO);
    // Kept as the text received and not parsed into a date, so its format and time zone are those
    // of the provider.
    m.Texto("transactionTimestamp", transactionTimestamp, SE_NAO_VAZIO);
    m.Texto("legacyTransactionId", legacyTransactionId, SE_NAO_VAZIO);
    m.Texto("endToEndId", endToEndId, SE_NAO_VAZIO);
    m.Texto("additionalInformation", additionalInformation, SE_NAO_VAZIO);
}

void TMateraRejectionReasonInstantPayment::Membros(TMateraMembros& m)
{
    m.Texto("code", code, SE_NAO_VAZIO);
    m.Texto("description", description, SE_NAO_VAZIO);
}

void TMateraInstantPaymentTransactionReturnReasonInformation::Membros(TMateraMembros& m)
{
    m.Texto("reasonCode", reasonCode, SE_NAO_VAZIO);
    m.Texto("reasonDescription", reasonDescription, SE_NAO_VAZIO);
    m.Texto("additionalInformation", additionalInformation, SE_NAO_VAZIO);
}

void TMateraInstantPaymentTransactionReturnInfo::Membros(TMateraMembros& m)
{
    m.Texto("originalEndToEndId", originalEndToEndId, SE_NAO_VAZIO);
    m.Texto("originalInstantPaymentId", originalInstantPaymentId, SE_NAO_VAZIO);
    m.Objeto(returnReasonInformation);
}

void TMateraOriginDepositTransactionResponse::Membros(TMateraMembros& m)
{
    m.Texto("transactionId", transactionId);
    // A text here, although TMateraTransactionResponse and TMateraQRCodeResponse declare a
    // transactionDate as a date.
    m.Texto("transactionDate", transactionDate);
    m.Numero("totalAmount", totalAmount);
    m.Texto("additionalInformation", additionalInformation);
    m.Objeto(originInstantPaymentTransaction);
}

void TMateraInstantPaymentTransactionResponse::Membros(TMateraMembros& m)
{
    m.Texto("endToEndId", endToEndId, SE_NAO_VAZIO);
    m.Texto("additionalInformation", additionalInformation, SE_NAO_VAZIO);
    m.Objeto(sender);
    m.Objeto(recipient);
    m.Objeto(returnInfo);
    // A list, since one transaction may gather more than one payment; sender and recipient above
    // are single objects.
    m.Lista(paymentReceived);
    m.Objeto(rejectionReason);
    m.Objeto(instantPaymentCashValue);
    m.Objeto(originDepositTransaction);
}

void TMateraCancelPaymentTransactionResponse::Membros(TMateraMembros& m)
{
    m.Texto("reason", reason);
    m.Texto("sourceSystem", sourceSystem);
    m.Texto("externalProtocolId", externalProtocolId);
}

// One shape for different kinds of transaction: the blocks at the end belong to particular kinds,
// such as a transfer or a boleto, and those that do not apply stay empty. The texts, numbers and
// codes are optional for the same reason.
void TMateraTransactionResponse::Membros(TMateraMembros& m)
{
    m.Texto("accountHolderId", accountHolderId, SE_NAO_VAZIO);
    m.Texto("accountId", accountId, SE_NAO_VAZIO);
    m.Texto("cancelTransactionId", cancelTransactionId, SE_NAO_VAZIO);
    m.Numero("currentAmount", currentAmount, SE_NAO_VAZIO);
    m.Numero("discountAmount", discountAmount, SE_NAO_VAZIO);
    m.Texto("docUrl", docUrl, SE_NAO_VAZIO);
    m.Numero("otherInstallmentValues", otherInstallmentValues, SE_NAO_VAZIO);
    m.Numero("paidAmount", paidAmount, SE_NAO_VAZIO);
    m.Texto("recipientDescription", recipientDescription, SE_NAO_VAZIO);
    m.Texto("sideAccountId", sideAccountId, SE_NAO_VAZIO);
    m.Texto("email", email, SE_NAO_VAZIO);
    m.Texto("endToEndId", endToEndId, SE_NAO_VAZIO);
    m.Numero("firstInstallmentValue", firstInstallmentValue, SE_NAO_VAZIO);
    m.Numero("installmentQuantity", installmentQuantity, SE_NAO_VAZIO);
    m.Dinheiro("totalAmount", totalAmount, SE_NAO_VAZIO);
    m.DataHora("transactionDate", transactionDate);
    m.Texto("transactionId", transactionId, SE_NAO_VAZIO);
    m.Codigo("transactionStatus", transactionStatus, MateraTransactionStatusLista(), SE_NAO_VAZIO);
    m.Texto("transactionType", transactionType, SE_NAO_VAZIO);
    m.Objeto(bankTransfer);
    m.Objeto(cancelPaymentTransaction);
    m.Objeto(counterPart);
    m.Objeto(coupon);
    m.Objeto(boleto);
    m.Objeto(drawee);
    m.Objeto(instantPayment);
    m.Objeto(mobilePhone);
    m.Objeto(utilities);
}

void TMateraTransactionResponseArray::WriteToJSon(TKvJSONObject& AJSon) const
{
    // The base writes the elements, and hashNextPage then goes beside the list in the same JSON
    // object. Without this override the text would be lost on writing.
    TMateraArray<TMateraTransactionResponse>::WriteToJSon(AJSon);
    AJSon.AddPair("hashNextPage", hashNextPage, false);
}

void TMateraTransactionResponseArray::ReadFromJSon(TKvJSONObject& AJSon)
{
    // Mirrors WriteToJSon: the elements are read first, then the text that stands beside them in
    // the same object.
    TMateraArray<TMateraTransactionResponse>::ReadFromJSon(AJSon);
    hashNextPage = AJSon.GetAsString("hashNextPage");
}

void TMateraTransactionResponseArray::Assign(const TKvPIXSchemaArray& ASource)
{
    TMateraArray<TMateraTransactionResponse>::Assign(ASource);
    // The parameter is the general array type, which has no hashNextPage, hence the cast. With a
    // source of another class only the base assignment takes place and the current text stays.
    if (auto* o = dynamic_cast<const TMateraTransactionResponseArray*>(&ASource))
        hashNextPage = o->hashNextPage;
}

void TMateraCounterpart::Membros(TMateraMembros& m)
{
    m.Texto("accountDestination", accountDestination);
    m.Texto("bankDestination", bankDestination);
    m.Texto("branchDestination", branchDestination);
    m.Codigo("clientType", clientType, MateraClientTypeLista());
    m.Texto("name", name);
    m.Objeto(TaxIdentifier);
}

void TMateraStatementInstantPaymentCashValueData::Membros(TMateraMembros& m)
{
    // Same JSON name as in TMateraCashValue but another table: statement entries use PIX_PURCHASE
    // and PIX_CHANGE, not CHANGE and WITHDRAW.
    m.Codigo("cashValueType", cashValueType, MateraStatementIPCashValueTypeLista());
    m.Dinheiro("value", value);
}

void TMateraStatementInstantPaymentCashValue::Membros(TMateraMembros& m) { m.Lista(values); }

void TMaterastatementEntry::Membros(TMateraMembros& m)
{
    m.Texto("additionalInfo", additionalInfo, SE_NAO_VAZIO);
    m.Dinheiro("amount", amount, SE_NAO_VAZIO);
    m.Texto("comment", comment, SE_NAO_VAZIO);
    m.Objeto(counterpart);
    m.Data("creditDate", creditDate);
    m.Texto("description", description, SE_NAO_VAZIO);
    m.Data("entryDate", entryDate);
    m.Dinheiro("historyCode", historyCode, SE_NAO_VAZIO);
    m.Objeto(instantPaymentCashValue);
    m.Texto("transactionId", transactionId, SE_NAO_VAZIO);
    m.Texto("transactionType", transactionType, SE_NAO_VAZIO);
    // The codes are the single letters C, D and S, at positions 1, 2 and 3. The small s in the
    // function name comes from the macro, which pastes the enum name exactly as given.
    m.Codigo("type", type_, MaterastatementEntryTypeLista());
}

void TMaterastatementResponse::Membros(TMateraMembros& m) { m.Lista(statement); }

void TMateraBalanceResponse::Membros(TMateraMembros& m)
{
    m.Texto("accountId", accountId, SE_NAO_VAZIO);
    // The balances are optional, so one that is exactly zero leaves no pair when written; a
    // missing pair is therefore not a sign that the balance is unknown.
    m.Dinheiro("autoInvest", autoInvest, SE_NAO_VAZIO);
    m.Dinheiro("available", available, SE_NAO_VAZIO);
    m.Dinheiro("availableBalanceForTransactions", availableBalanceForTransactions, SE_NAO_VAZIO);
    m.Dinheiro("blocked", blocked, SE_NAO_VAZIO);
    m.Data("date", date);
    m.Dinheiro("emergencyAidBalance", emergencyAidBalance, SE_NAO_VAZIO);
    m.Dinheiro("future", future, SE_NAO_VAZIO);
    m.Dinheiro("overdraft", overdraft, SE_NAO_VAZIO);
    m.Dinheiro("real", real, SE_NAO_VAZIO);
}
