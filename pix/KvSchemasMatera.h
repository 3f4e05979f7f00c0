/*
 * Models each JSON object as a class of plain fields, with nested objects and lists held by value
 * and built with the key they travel under. Each schema class overrides or inherits Membros, the
 * list of fields that travel, so a request goes from fields through that list into JSON and a
 * reply comes back the same way. Fixed code sets are enums with a pair of text converters. Because
 * members are held by value, small types stand before the messages that contain them. The paged
 * transactions array also carries one key beside its list.
 */
#pragma once
// Messages of the Matera account and instant-payment API: accounts and
// clients, Pix keys, QR-code charges and refunds, transactions, withdrawals,
// statement and balance, with their code lists.
#include "pix/KvPIXSchemaTabela.h"

// ---------------------------------------------------------------- code lists

using TMateraListaCodigos = TKvListaCodigos;
using TMateraEscrita = TKvEscrita;
using TMateraMembro = TKvMembro;
using TMateraMembros = TKvMembros;
using TMateraSchema = TKvPIXSchemaTabela;
// List of T objects. The field that declares a list passes the array's JSON key to it, so the key
// belongs to the field and not to the element type, and one element type can serve in several
// messages.
template <class T>
using TMateraArray = TKvPIXSchemaTabelaArray<T>;
// Forwards to the macro shared by the schema classes, so a change to KV_SCHEMA_CLASSE reaches
// every schema class below. It takes the class's own name, which must be kept in step when a class
// is renamed.
#define KV_MATERA_CLASSE(Nome) KV_SCHEMA_CLASSE(Nome)
// The second argument is the direct base, not the root: TMateraClient passes TMateraBasicClient.
// When a class moves to another parent, both this argument and the class heading have to change.
// Types that add no fields inherit their parent's constructors with a using declaration instead.
#define KV_MATERA_CONSTRUTOR(Nome, Base) KV_SCHEMA_CONSTRUTOR(Nome, Base)

// Declares one code list: the enum, the accessor of its table and the two converters. For example,
// (AliasType, malNone, malEVP) gives TMateraAliasType, MateraAliasTypeLista(),
// MateraAliasTypeToString() and StringToMateraAliasType(). The functions are only declared, so a
// new list also needs their definitions. The enums are unscoped, so their values share one
// namespace and need distinct prefixes, as with matNone for account types and matdNone for
// destination account types.
#define KV_MATERA_LISTA(Nome, ...)                                                                                     \
    enum TMatera##Nome : int { __VA_ARGS__ };                                                                          \
    const TMateraListaCodigos& Matera##Nome##Lista();                                                                  \
    QString Matera##Nome##ToString(TMatera##Nome v);                                                                   \
    TMatera##Nome StringToMatera##Nome(const QString& s);

// Values count up from 0 in the order written, so the None entry that opens each list is 0 and
// serves as the initial value of the fields. Here mdtIdentityFront is 1 and mdtUnknown is 10, a
// code of its own and different from "not set". Inserting a value in the middle renumbers those
// after it, which matters wherever the number itself is kept.
KV_MATERA_LISTA(DocumentType, mdtNone, mdtIdentityFront, mdtIdentityBack, mdtPicture, mdtCNH, mdtDriversLicense,
                mdtProofOfResidence, mdtTaxID, mdtLifeProof, mdtBiometry, mdtUnknown)
KV_MATERA_LISTA(ClientType, mctNone, mctPerson, mctCorporate, mctForeigner)
KV_MATERA_LISTA(AccountType, matNone, matOrdinary, matOverdraftProtected, matCommon, matUnlimitedOrdinary)
KV_MATERA_LISTA(AccountStatus, mcsNone, mcsRegular, mcsLocked, mcsClosed, mcsReserved, mcsCreating, mcsError)
KV_MATERA_LISTA(ActiveStatus, macNone, macActive, macInactive, macBlocked)
KV_MATERA_LISTA(AliasType, malNone, malEVP)
KV_MATERA_LISTA(AliasStatus, mastNone, mastIdentityValidationPending, mastClearingRegistrationPending, mastActive,
                mastExcluded, mastPendingDeletion, mastRejected, mastExpired, mastInvalidKey,
                mastPendingPortabilityConfirmation, mastPendingClaimConfirmation, mastDonatedForPortability,
                mastPortabilityRequested, mastUserConfirmationPendingPortability, mastPendingPortabilityDICT,
                mastAwaitingReturnPSPDonor, mastUnsuccessfulPortability, mastCancelPortabilityRequest,
                mastConfirmClaimingPortability, mastSuccessfulPortability, mastPendingClaimDICT,
                mastClaimAwaitingReturnPSPDonor, mastPendingValidationCompleteClaim, mastSuccessfulClaim,
                mastUnsuccessfulClaim, mastCancelClaimRequest, mastOwnershipRequested,
                mastUserKeyOwnershipValidationPending, mastDonorPSPKeyConfirmed, mastDonorPSPKeyUnconfirmed,
                mastClaimResolutionPeriodClosed, mastDonatedByClaim, mastCancelPSPDonorOwnershipClaimOrder,
                mastPendingUpdate, mastPendingCompleteClaimDICT, mastCancelDonorClaimRequest)
KV_MATERA_LISTA(DynamicQRCodeType, mqtNone, mqtImmediate, mqtBillingDueDate)
KV_MATERA_LISTA(TransactionStatus, mtsNone, mtsCreated, mtsApproved, mtsRejected, mtsCanceling, mtsCanceled, mtsPartial,
                mtsExpired, mtsTimeOut, mtsOverFilled, mtsUnfinished, mtsError, mtsFatalError, mtsAuthorized, mtsCaptured)
KV_MATERA_LISTA(ReturnType, mrtNone, mrtTransactionValue, mrtCashValue, mrtOperationFlaw, mrtFraud)
KV_MATERA_LISTA(AccountTypeDestination, matdNone, matdCC, matdPoupanca, matdSalario, matdIP)
KV_MATERA_LISTA(AntifraudCounter, mafcNone, mafcSettlements, mafcReported_Frauds, mafcReported_AML_CFT,
                mafcConfirmed_Frauds, mafcConfirmed_AML_CFT, mafcRejected)
KV_MATERA_LISTA(WithdrawType, mwtNone, mwtBankTransfer, mwtExternal, mwtBoleto, mwtReloadPrepaid, mwtUtilities,
                mwtInstantPayment)
KV_MATERA_LISTA(InitiationForm, mifNone, mifINIC, mifMANU, mifDICT, mifQRES, mifQRDN)
KV_MATERA_LISTA(InitiationProcedure, mipNone, mipManual, mipPre_Stored)
KV_MATERA_LISTA(QrcodeType, mqrtNone, mqrtStatic, mqrtDynamic)
KV_MATERA_LISTA(InstructionPriority, maipNone, maipHigh, maipNorm)
KV_MATERA_LISTA(TransactionPurpose, mtpNone, mtpIPAY, mtpGSCB, mtpOTHR)
KV_MATERA_LISTA(InstructionType, mitNone, mitPAGPRI, mitPAGFRD, mitPAGAGD)
KV_MATERA_LISTA(WithdrawAgentType, mwatNone, mwatAGPSS, mwatAGTEC, mwatAGTOT, mwatAGFSS)
KV_MATERA_LISTA(CashValueType, mcvNone, mcvChange, mcvWithdraw)
KV_MATERA_LISTA(statementEntryType, msetNone, msetC, msetD, msetS)
KV_MATERA_LISTA(StatementIPCashValueType, msipvtNone, msipvtPix_Purchase, msipvtPix_Change)

#undef KV_MATERA_LISTA

// ---------------------------------------------------------------- shared value objects

class TMateraTaxIdentifierBasic : public TMateraSchema {
    // Shared layout for a tax identifier. The two types derived from it add no fields and inherit
    // this member list, so a field added here appears in their JSON too.
    KV_MATERA_CLASSE(TMateraTaxIdentifierBasic)
    KV_MATERA_CONSTRUTOR(TMateraTaxIdentifierBasic, TMateraSchema)
    QString taxId, country, taxIdMasked;

protected:
    // Names the fields that travel. A field declared in a class but missing from its list stays in
    // memory and is neither written nor read, so adding a field takes two edits: the declaration
    // and this list.
    void Membros(TMateraMembros& m) override;
};
// Same content as its base under a separate C++ type. The inherited constructors still accept the
// JSON key, which is how the fields below name it "taxIdentifier".
class TMateraTaxIdentifier : public TMateraTaxIdentifierBasic {
    KV_MATERA_CLASSE(TMateraTaxIdentifier)
    using TMateraTaxIdentifierBasic::TMateraTaxIdentifierBasic;
};
// Variant used for the recipient of an instant payment. It differs from the base only in offering
// a second spelling of the identifier.
class TMateraTaxIdentifierRequest : public TMateraTaxIdentifierBasic {
    KV_MATERA_CLASSE(TMateraTaxIdentifierRequest)
    using TMateraTaxIdentifierBasic::TMateraTaxIdentifierBasic;
    // Returns a reference to the inherited taxId, not a copy: assigning "123" through taxID()
    // changes taxId itself, and there is no second value to keep in step. The names differ only in
    // the case of the last letter, which C++ treats as distinct.
    QString& taxID() { return taxId; }
    const QString& taxID() const { return taxId; }
};

// Both parts are text, so leading zeros and a plus sign survive. The type serves as a single
// object and, through the array alias below, as an element of a list.
class TMateraMobilePhone : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraMobilePhone)
    KV_MATERA_CONSTRUTOR(TMateraMobilePhone, TMateraSchema)
    QString country, phoneNumber;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraMobilePhoneArray = TMateraArray<TMateraMobilePhone>;

// Branch and account are text here, so "0001" keeps its zeros, unlike the numeric fields of
// TMateraAccount. It is used by the key look-up reply, the recipient of a payment and the
// participants of a transaction.
class TMateraDestinationAccount : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraDestinationAccount)
    KV_MATERA_CONSTRUTOR(TMateraDestinationAccount, TMateraSchema)
    QString branch, account;
    // Takes its codes from the destination list (matd prefix), not from TMateraAccountType (mat
    // prefix). The two lists are different enums, although matdCC and matOrdinary are both 1.
    TMateraAccountTypeDestination accountType = matdNone;

protected:
    void Membros(TMateraMembros& m) override;
};

// Identifies an institution as an object. TMateraInstantPaymentRecipient instead carries just a
// pspid text, so moving data from a look-up reply into a payment means copying single fields and
// not the whole object.
class TMateraPSP : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraPSP)
    KV_MATERA_CONSTRUTOR(TMateraPSP, TMateraSchema)
    QString id, name, country;
    // A list of plain strings, not of schema objects, so it is not a TMateraArray and has no key
    // given at its declaration; the key has to come from the member list.
    QStringList currencies;

protected:
    void Membros(TMateraMembros& m) override;
};

// Has the same two fields as TMateraReturnCode and TMateraRejectionReasonInstantPayment, but the
// three are unrelated types, so a change to one does not reach the others.
class TMateraError : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraError)
    KV_MATERA_CONSTRUTOR(TMateraError, TMateraSchema)
    QString code, description;

protected:
    void Membros(TMateraMembros& m) override;
};

// ---------------------------------------------------------------- accounts and clients

class TMateraEndereco : public TMateraSchema {
    // One address layout for the mail and billing addresses of clients, accounts and holders. The
    // key comes from the containing field, while the names inside the object come from this
    // class's list. The addresses of payers and of key holders have their own, shorter types.
    KV_MATERA_CLASSE(TMateraEndereco)
    KV_MATERA_CONSTRUTOR(TMateraEndereco, TMateraSchema)
    QString logradouro, numero, complemento, bairro, cidade, estado, cep, pais;

protected:
    void Membros(TMateraMembros& m) override;
};

// The content is a QString, so binary data such as a picture has to be turned into text before it
// is stored here.
class TMateraDocument : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraDocument)
    KV_MATERA_CONSTRUTOR(TMateraDocument, TMateraSchema)
    QString content;
    // Starts at mdtNone, so the kind has to be set for each document added; nothing in the class
    // derives it from the content.
    TMateraDocumentType type_ = mdtNone;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraDocumentArray = TMateraArray<TMateraDocument>;

// The client data needed to open an account. Mother's name and birth date are absent here and come
// in with TMateraClient, which the replies use.
class TMateraBasicClient : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraBasicClient)
    KV_MATERA_CONSTRUTOR(TMateraBasicClient, TMateraSchema)
    QString name, socialName, email;
    TMateraDocumentArray documents{QStringLiteral("documents")};
    // The nested object is built with its own key, here "taxIdentifier". The initializer applies
    // whichever constructor of the client runs, so the key stays the same when the client itself
    // sits under "client", "representative" or another name.
    TMateraTaxIdentifier taxIdentifier{QStringLiteral("taxIdentifier")};
    TMateraMobilePhone mobilePhone{QStringLiteral("mobilePhone")};
    TMateraEndereco mailAddress{QStringLiteral("mailAddress")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Adds the two personal fields to the basic client. It appears as the client and the
// representative in an account reply, and as the legal responsible in the additional details.
class TMateraClient : public TMateraBasicClient {
    KV_MATERA_CLASSE(TMateraClient)
    KV_MATERA_CONSTRUTOR(TMateraClient, TMateraBasicClient)
    QString mother;
    // A QDate starts out null, not as today's date, so an unset birth date can be recognised with
    // isNull().
    QDate birthDate;

protected:
    // In C++ this version stands in for the base one when called virtually. The inherited name,
    // e-mail, documents and addresses are therefore part of the list only if this version calls
    // TMateraBasicClient::Membros or names them again.
    void Membros(TMateraMembros& m) override;
};

// Third level of the client chain: basic client, client, representative. It adds the holder
// identifier, so a person in a "representatives" list can be tied to an account holder of their
// own.
class TMateraClientRepresentative : public TMateraClient {
    KV_MATERA_CLASSE(TMateraClientRepresentative)
    KV_MATERA_CONSTRUTOR(TMateraClientRepresentative, TMateraClient)
    QString accountHolderId;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraClientRepresentativeArray = TMateraArray<TMateraClientRepresentative>;

class TMateraRG : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraRG)
    KV_MATERA_CONSTRUTOR(TMateraRG, TMateraSchema)
    QString issuer, number, state;
    QDate issueDate;

protected:
    void Membros(TMateraMembros& m) override;
};

// Separate from TMateraDocument: this one describes a document by issuer, number and date, while
// TMateraDocument carries its content. The type_ here is free text, not a TMateraDocumentType
// code.
class TMateraOtherDoc : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraOtherDoc)
    KV_MATERA_CONSTRUTOR(TMateraOtherDoc, TMateraSchema)
    QString issuer, number, type_;
    QDate issueDate;

protected:
    void Membros(TMateraMembros& m) override;
};

// Account as the replies and the charge recipients give it. The identifier is text, while the
// account and branch numbers are integers.
class TMateraAccount : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAccount)
    KV_MATERA_CONSTRUTOR(TMateraAccount, TMateraSchema)
    QString accountID;
    // As integers these hold the value and not its digits: branch 0001 is 1. Any padding has to be
    // added again when the number is shown or copied into the text fields of
    // TMateraDestinationAccount. Zero is also the initial value.
    int account = 0, branch = 0;
    TMateraMobilePhone mobilePhone{QStringLiteral("mobilePhone")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Personal details shared by natural persons and foreigners. The foreigner fields use this type
// directly, and the person fields use the derived one, so a field added here travels under both
// keys.
class TMateraAdditionalDetailsBasic : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAdditionalDetailsBasic)
    KV_MATERA_CONSTRUTOR(TMateraAdditionalDetailsBasic, TMateraSchema)
    QString birthCity, birthCountry, birthState;
    int businessLine = 0;
    QString documentType, father;
    double financialStatistic = 0;
    QString gender, maritalStatus, mother;
    int occupation = 0;
    QString partner;
    // Together with mother above, this repeats fields of TMateraClient. In an account request the
    // client is a TMateraBasicClient without them, so there these details are where both values
    // go.
    QDate birthDate;
    double monthlyIncome = 0;
    TMateraRG rg{QStringLiteral("rg")};
    // A whole client object, with its own tax identifier, phone and address. It exists in each
    // details object even when there is no legal responsible, as the member is held by value and
    // cannot be null.
    TMateraClient legalResponsible{QStringLiteral("legalResponsible")};
    TMateraOtherDoc otherDocument{QStringLiteral("otherDocument")};

protected:
    void Membros(TMateraMembros& m) override;
};
class TMateraAdditionalDetailsPerson : public TMateraAdditionalDetailsBasic {
    KV_MATERA_CLASSE(TMateraAdditionalDetailsPerson)
    using TMateraAdditionalDetailsBasic::TMateraAdditionalDetailsBasic;
};

// Company counterpart of the personal details. It shares no base with them, so fields of the same
// name, such as businessLine and monthlyIncome, are separate declarations that have to be changed
// in both places.
class TMateraAdditionalDetailsCorporate : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAdditionalDetailsCorporate)
    KV_MATERA_CONSTRUTOR(TMateraAdditionalDetailsCorporate, TMateraSchema)
    QString companyName;
    int businessLine = 0;
    QString establishmentForm;
    double financialStatistic = 0, monthlyIncome = 0;
    QString stateRegistration;
    QDate establishmentDate;
    // Elements are full representatives, each with the client fields as well as a holder
    // identifier, so one company can name several people.
    TMateraClientRepresentativeArray representatives{QStringLiteral("representatives")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Common part of an account request; TMateraCreateAccountTransactionRequest adds the client and
// the checking account to it.
class TMateraAccountTransactionRequestBasic : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAccountTransactionRequestBasic)
    KV_MATERA_CONSTRUTOR(TMateraAccountTransactionRequestBasic, TMateraSchema)
    int accountInternalTypeId = 0;
    QString externalIdentifier;
    // Has one code for each of the three details blocks below: person, corporate and foreigner. It
    // is a plain field, so setting it to mctCorporate neither fills additionalDetailsCorporate nor
    // clears the other two; the caller keeps them in agreement.
    TMateraClientType clientType = mctNone;
    TMateraAccountType accountType = matNone;
    QString ibkPwdHash, sharedAccount;
    // Travels under "documents", as the client's own documents do (a list
    // without a member name would be written as an empty key).
    TMateraDocumentArray documents{QStringLiteral("documents")};
    TMateraMobilePhone mobilePhone{QStringLiteral("mobilePhone")};
    TMateraEndereco billingAddress{QStringLiteral("billingAddress")};
    TMateraAdditionalDetailsPerson additionalDetailsPerson{QStringLiteral("additionalDetailsPerson")};
    TMateraAdditionalDetailsCorporate additionalDetailsCorporate{QStringLiteral("additionalDetailsCorporate")};
    TMateraAdditionalDetailsBasic additionalDetailsForeigner{QStringLiteral("additionalDetailsForeigner")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Adds what opening an account needs to the common part. Its documents exist at two levels, the
// inherited list and the one inside client, and both use the key "documents" in their own objects.
class TMateraCreateAccountTransactionRequest : public TMateraAccountTransactionRequestBasic {
    KV_MATERA_CLASSE(TMateraCreateAccountTransactionRequest)
    KV_MATERA_CONSTRUTOR(TMateraCreateAccountTransactionRequest, TMateraAccountTransactionRequestBasic)
    int checkingAccountBranch = 0, checkingAccountNumber = 0;
    QString customData;
    // Deliberately narrower than the client of TMateraAccountResponse, which is a TMateraClient. A
    // reply's client cannot be expected to fit back without dropping the mother's name and birth
    // date.
    TMateraBasicClient client{QStringLiteral("client")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Rates are doubles that start at 0, so a rate of zero and a rate that was not given look the same
// in these fields. The chargeDay is a plain number and not a date.
class TMateraRates : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraRates)
    KV_MATERA_CONSTRUTOR(TMateraRates, TMateraSchema)
    int chargeDay = 0;
    QString chargesPeriod;
    double effectiveCostMonthly = 0, effectiveCostYearly = 0, monthly = 0, yearly = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

// Limits and current figures side by side. They are independent values: the class does not work
// out how much of a limit is left, so code that needs it subtracts the figures itself.
class TMateraFinancialLimit : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraFinancialLimit)
    KV_MATERA_CONSTRUTOR(TMateraFinancialLimit, TMateraSchema)
    double realBalanceLimit = 0, monthlyFinancialInjectionLimit = 0, realBalance = 0, maxCreditLimit = 0,
           currentMonthlyFinancialInjection = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

// Account as returned by the API. It gathers the client, the account numbers, limits and details
// in one object. The three additional-details blocks are present as members whatever the client
// type, so clientType is what tells a reader which one to look at.
class TMateraAccountResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAccountResponse)
    KV_MATERA_CONSTRUTOR(TMateraAccountResponse, TMateraSchema)
    QString accountHolderId, mediatorId;
    int accountInternalTypeId = 0;
    // Stays at mcsNone until a reply is read, which keeps "not read yet" apart from mcsRegular (1)
    // and from the other states.
    TMateraAccountStatus accountStatus = mcsNone;
    TMateraClientType clientType = mctNone;
    QDate dueDate;
    TMateraRates rates{QStringLiteral("rates")};
    TMateraClient client{QStringLiteral("client")};
    TMateraAccount account{QStringLiteral("account")};
    // A single TMateraClient, without the holder identifier. The holder type below and the
    // corporate details use a list of TMateraClientRepresentative instead, so code written for one
    // form does not fit the other.
    TMateraClient representative{QStringLiteral("representative")};
    TMateraEndereco billingAddress{QStringLiteral("billingAddress")};
    TMateraFinancialLimit financialLimit{QStringLiteral("financialLimit")};
    TMateraAdditionalDetailsCorporate additionalDetailsCorporate{QStringLiteral("additionalDetailsCorporate")};
    TMateraAdditionalDetailsBasic additionalDetailsForeigner{QStringLiteral("additionalDetailsForeigner")};
    TMateraAdditionalDetailsPerson additionalDetailsPerson{QStringLiteral("additionalDetailsPerson")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Account holder with its contact data. It is separate from the client types: it repeats name,
// socialName and email but adds status and a list of representatives.
class TMateraAccountHolderBasic : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAccountHolderBasic)
    KV_MATERA_CONSTRUTOR(TMateraAccountHolderBasic, TMateraSchema)
    QString accountHolderId, email, name, representativeId, socialName;
    TMateraActiveStatus status = macNone;
    QString callbackSecretKey;
    TMateraEndereco billingAddress{QStringLiteral("billingAddress")};
    TMateraEndereco mailAddress{QStringLiteral("mailAddress")};
    TMateraMobilePhone mobilePhone{QStringLiteral("mobilePhone")};
    // Stored apart from the single mobilePhone above. Changing one leaves the other as it was, so
    // code that looks for a number may have to read both.
    TMateraMobilePhoneArray mobilePhones{QStringLiteral("mobilePhones")};
    TMateraClientRepresentativeArray representatives{QStringLiteral("representatives")};
    TMateraTaxIdentifierBasic taxIdentifier{QStringLiteral("taxIdentifier")};

protected:
    void Membros(TMateraMembros& m) override;
};
// The name has a lower-case m after the T, and C++ needs that exact spelling. It adds nothing to
// the holder and is used for the counterpart of a transaction.
class TmateraAccountHolderResponse : public TMateraAccountHolderBasic {
    KV_MATERA_CLASSE(TmateraAccountHolderResponse)
    using TMateraAccountHolderBasic::TMateraAccountHolderBasic;
};

// ---------------------------------------------------------------- Pix keys

class TMateraAliasBasic : public TMateraSchema {
    // A key as it is asked for: name and type without a state. The derived TMateraAlias adds the
    // state that replies carry.
    KV_MATERA_CLASSE(TMateraAliasBasic)
    KV_MATERA_CONSTRUTOR(TMateraAliasBasic, TMateraSchema)
    QString name;
    TMateraAliasType type_ = malNone;

protected:
    void Membros(TMateraMembros& m) override;
};

// A key as it is reported, with its state. The long TMateraAliasStatus list follows a key through
// registration, portability and claim, so code that tests for mastActive alone treats all those
// intermediate states as not active.
class TMateraAlias : public TMateraAliasBasic {
    KV_MATERA_CLASSE(TMateraAlias)
    KV_MATERA_CONSTRUTOR(TMateraAlias, TMateraAliasBasic)
    TMateraAliasStatus status = mastNone;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraAliasArray = TMateraArray<TMateraAlias>;

class TMateraAliasRequest : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAliasRequest)
    KV_MATERA_CONSTRUTOR(TMateraAliasRequest, TMateraSchema)
    QString externalIdentifier;
    // The trailing underscore is only in the C++ name; the JSON key is "alias". The basic type is
    // used because a key being requested has no status yet.
    TMateraAliasBasic alias_{QStringLiteral("alias")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Reply to a registration. The key comes back as a full TMateraAlias, so its status can be read at
// once.
class TMateraRegisterAliasResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraRegisterAliasResponse)
    KV_MATERA_CONSTRUTOR(TMateraRegisterAliasResponse, TMateraSchema)
    QString protocolId;
    // Starts false, so a reply that has not been read looks the same as one that needs no
    // confirmation.
    bool needsIdentifyConfirmation = false;
    TMateraAlias alias_{QStringLiteral("alias")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraAliasAccountHolder : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAliasAccountHolder)
    KV_MATERA_CONSTRUTOR(TMateraAliasAccountHolder, TMateraSchema)
    QString name;
    TMateraTaxIdentifier taxIdentifier{QStringLiteral("taxIdentifier")};

protected:
    void Membros(TMateraMembros& m) override;
};

// One row of anti-fraud figures. The type_ code says what is counted, so the rows of a list are
// told apart by it and not by their position.
class TMateraCounter : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraCounter)
    KV_MATERA_CONSTRUTOR(TMateraCounter, TMateraSchema)
    TMateraAntifraudCounter type_ = mafcNone;
    QString by;
    int d3 = 0, d30 = 0, m6 = 0;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraCounterArray = TMateraArray<TMateraCounter>;

// Groups the counters with the moment they were updated. lastUpdated is a QDateTime and is invalid
// until set, so check isValid() before comparing ages.
class TMateraAntiFraudClearingInfo : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAntiFraudClearingInfo)
    KV_MATERA_CONSTRUTOR(TMateraAntiFraudClearingInfo, TMateraSchema)
    QDateTime lastUpdated;
    TMateraCounterArray counters{QStringLiteral("counters")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraaliasHolderAddress : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraaliasHolderAddress)
    KV_MATERA_CONSTRUTOR(TMateraaliasHolderAddress, TMateraSchema)
    QString street, zipCode, city, uf;

protected:
    void Membros(TMateraMembros& m) override;
};

// A triple of whole numbers used wherever the statistics repeat the same breakdown: seven times in
// TMateraFraudMarkers and once each in the infraction and settlement groups. Renaming a field here
// changes the JSON in all of those places.
class TMateraValues : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraValues)
    KV_MATERA_CONSTRUTOR(TMateraValues, TMateraSchema)
    int d90 = 0, m12 = 0, m60 = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

// One of the four statistics groups. Each group has its own watermark, so a value read from one
// says nothing about the others.
class TMateraentries : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraentries)
    KV_MATERA_CONSTRUTOR(TMateraentries, TMateraSchema)
    QString watermark;
    int registeredAccounts = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

// Each marker is a TMateraValues under its own key, so the nine-part path to a figure is short:
// the marker's key, then the field of the triple.
class TMateraFraudMarkers : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraFraudMarkers)
    KV_MATERA_CONSTRUTOR(TMateraFraudMarkers, TMateraSchema)
    QString watermark;
    TMateraValues applicationFrauds{QStringLiteral("applicationFrauds")};
    TMateraValues muleAccounts{QStringLiteral("muleAccounts")};
    TMateraValues scammerAccounts{QStringLiteral("scammerAccounts")};
    TMateraValues otherFrauds{QStringLiteral("otherFrauds")};
    // A figure received like the others and not a sum made here. Changing applicationFrauds or
    // muleAccounts leaves this total as it was.
    TMateraValues totalFrauds{QStringLiteral("totalFrauds")};
    TMateraValues totalFraudTransactionAmount{QStringLiteral("totalFraudTransactionAmount")};
    TMateraValues distinctFraudReporters{QStringLiteral("distinctFraudReporters")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Mixes plain counters, which are single numbers, with rejectedReports, which is a triple. The
// open reports therefore have no breakdown.
class TMaterainfractionReports : public TMateraSchema {
    KV_MATERA_CLASSE(TMaterainfractionReports)
    KV_MATERA_CONSTRUTOR(TMaterainfractionReports, TMateraSchema)
    QString watermark;
    int openReports = 0, openReportsDistinctReporters = 0;
    TMateraValues rejectedReports{QStringLiteral("rejectedReports")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraspi : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraspi)
    KV_MATERA_CONSTRUTOR(TMateraspi, TMateraSchema)
    QString watermark;
    TMateraValues settlements{QStringLiteral("settlements")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Puts the four statistics groups together. The same layout is used twice in the second look-up
// reply, once for the person and once for the key.
class TMateraaliasStatistics : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraaliasStatistics)
    KV_MATERA_CONSTRUTOR(TMateraaliasStatistics, TMateraSchema)
    TMateraspi spi{QStringLiteral("spi")};
    TMateraFraudMarkers fraudMarkers{QStringLiteral("fraudMarkers")};
    TMaterainfractionReports infractionReports{QStringLiteral("infractionReports")};
    TMateraentries entries{QStringLiteral("entries")};

protected:
    void Membros(TMateraMembros& m) override;
};
// Distinct type with the same fields, so a function can accept statistics of a person and refuse
// those of a key, while a new group added to the base appears in both.
class TMaterapersonStatistics : public TMateraaliasStatistics {
    KV_MATERA_CLASSE(TMaterapersonStatistics)
    using TMateraaliasStatistics::TMateraaliasStatistics;
};

// Reply to a key look-up: who holds the key, in which account and at which institution. The key is
// plain text in alias_ here, whereas registration uses an object under "alias".
class TMateraAliasResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAliasResponse)
    KV_MATERA_CONSTRUTOR(TMateraAliasResponse, TMateraSchema)
    QString alias_;
    TMateraAliasType aliasType = malNone;
    TMateraAliasAccountHolder aliasAccountHolder{QStringLiteral("aliasAccountHolder")};
    TMateraDestinationAccount accountDestination{QStringLiteral("accountDestination")};
    TMateraPSP psp{QStringLiteral("psp")};
    // Spelt with a small t after "end", unlike endToEndId in the transaction types, so searching
    // for one spelling with case matching misses the other.
    QString endtoEndId;
    QDateTime creationDate;
    TMateraAntiFraudClearingInfo antiFraudClearingInfo{QStringLiteral("antiFraudClearingInfo")};

protected:
    void Membros(TMateraMembros& m) override;
};

// The look-up reply's second form: its own member list replaces the base's
// (the inherited anti-fraud info is cleared but never travels).
class TMateraAliasResponseV2 : public TMateraAliasResponse {
    // Because the list is replaced and not extended, a field added to TMateraAliasResponse does
    // not travel in this form until it is also named in this class's list.
    KV_MATERA_CLASSE(TMateraAliasResponseV2)
    KV_MATERA_CONSTRUTOR(TMateraAliasResponseV2, TMateraAliasResponse)
    TMateraAliasStatus status = mastNone;
    TMateraaliasHolderAddress aliasHolderAddress{QStringLiteral("aliasHolderAddress")};
    TMaterapersonStatistics personStatistics{QStringLiteral("personStatistics")};
    TMateraaliasStatistics aliasStatistics{QStringLiteral("aliasStatistics")};
    // Needed because the member list leaves out antiFraudClearingInfo: clearing by that list alone
    // would leave the counters of an earlier reply in an object that is used again.
    void Clear() override;

protected:
    void Membros(TMateraMembros& m) override;
};

// ---------------------------------------------------------------- QR-code charges and refunds

class TMateraRecipient : public TMateraSchema {
    // One receiver of a charge. The account is a nested object, so the receiver is reached at
    // recipients, then account, then accountID.
    KV_MATERA_CLASSE(TMateraRecipient)
    KV_MATERA_CONSTRUTOR(TMateraRecipient, TMateraSchema)
    TMateraAccount account{QStringLiteral("account")};
    // A double cannot hold most decimal fractions exactly: 0.10 + 0.20 does not compare equal to
    // 0.30. Round to cents before comparing or adding up amounts.
    double amount = 0;
    QString currency;
    double mediatorfee = 0;
    QString recipientComment;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraRecipientsArray = TMateraArray<TMateraRecipient>;

// What is asked of the QR-code image. TMateraGeneratedImage is its counterpart in the reply, with
// actualImageWidth reported apart from the imageWidth requested here.
class TMateraQRCodeSpecification : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraQRCodeSpecification)
    KV_MATERA_CONSTRUTOR(TMateraQRCodeSpecification, TMateraSchema)
    QString errorCorrectionLevel;
    int imageWidth = 0;
    bool generateImageRendering = false;

protected:
    void Membros(TMateraMembros& m) override;
};

// A name and content pair shown with a charge; a list of these lets a charge carry several.
// showToPlayer starts false, so each entry has to be switched on by itself.
class TMateraAdditionalInformation : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAdditionalInformation)
    KV_MATERA_CONSTRUTOR(TMateraAdditionalInformation, TMateraSchema)
    QString name, content;
    bool showToPlayer = false;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraAdditionalInformationArray = TMateraArray<TMateraAdditionalInformation>;

// One step of a discount by date. Several steps go into the list below, for instance 5.0 up to one
// date and 2.0 up to a later one.
class TMateraFixedDateDiscount : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraFixedDateDiscount)
    KV_MATERA_CONSTRUTOR(TMateraFixedDateDiscount, TMateraSchema)
    double valuePerc = 0;
    QDate date;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraFixedDateDiscountArray = TMateraArray<TMateraFixedDateDiscount>;

// Object around the array, needed because modality sits beside it. The modality is given once and
// so applies to the whole list, not to each step.
class TMateraFixedDateDiscountList : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraFixedDateDiscountList)
    KV_MATERA_CONSTRUTOR(TMateraFixedDateDiscountList, TMateraSchema)
    int modality = 0;
    TMateraFixedDateDiscountArray fixedDateDiscounts{QStringLiteral("fixedDateDiscounts")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Discount without a date, with a modality of its own. Modality is a bare number in these types
// and has no code list here, so 0 is merely the starting value.
class TMateraUniqueDiscount : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraUniqueDiscount)
    KV_MATERA_CONSTRUTOR(TMateraUniqueDiscount, TMateraSchema)
    double uniqueValuePercDiscount = 0;
    int modality = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

// Holds both forms of discount, by date and unique. Both members exist in each object and there is
// no selector field, so the caller decides which one to fill.
class TMateraDiscountsCalculation : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraDiscountsCalculation)
    KV_MATERA_CONSTRUTOR(TMateraDiscountsCalculation, TMateraSchema)
    TMateraFixedDateDiscountList fixedDateDiscountList{QStringLiteral("fixedDateDiscountList")};
    TMateraUniqueDiscount uniqueDiscount{QStringLiteral("uniqueDiscount")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Value and modality pair used for fines, reduction and interests. The three share this type but
// not their data, so each needs its own modality.
class TMateraValueCalculation : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraValueCalculation)
    KV_MATERA_CONSTRUTOR(TMateraValueCalculation, TMateraSchema)
    double valuePerc = 0;
    int modality = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraPayerInformationAddressing : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraPayerInformationAddressing)
    KV_MATERA_CONSTRUTOR(TMateraPayerInformationAddressing, TMateraSchema)
    QString street, city, uf, cep;

protected:
    void Membros(TMateraMembros& m) override;
};

// Payer data for a charge with a due date. The tax number is a single text field, not the
// TMateraTaxIdentifier object used elsewhere.
class TMateraQRCodeDynamicPayerInformationComplete : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraQRCodeDynamicPayerInformationComplete)
    KV_MATERA_CONSTRUTOR(TMateraQRCodeDynamicPayerInformationComplete, TMateraSchema)
    QString cpfCnpj, name, email;
    TMateraPayerInformationAddressing addressing{QStringLiteral("addressing")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Terms of a charge that falls due: date, grace days and the calculations around them. The class
// stores the terms only; no amount is worked out from them here.
class TMateraBillingDueDate : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraBillingDueDate)
    KV_MATERA_CONSTRUTOR(TMateraBillingDueDate, TMateraSchema)
    QDate dueDate;
    // Counted in days from dueDate. With a due date of the 10th and a value of 5, the last day
    // covered is the 15th.
    int daysAfterDueDate = 0;
    TMateraValueCalculation fines{QStringLiteral("fines")};
    TMateraValueCalculation reduction{QStringLiteral("reduction")};
    TMateraDiscountsCalculation discounts{QStringLiteral("discounts")};
    TMateraValueCalculation interests{QStringLiteral("interests")};
    TMateraQRCodeDynamicPayerInformationComplete payerInformation{QStringLiteral("payerInformation")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Settings of the charge's QR code. The due-date block is a member even for an immediate charge,
// so dynamicQRCodeType is what tells the two kinds apart.
class TMateraInstantPayment : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPayment)
    KV_MATERA_CONSTRUTOR(TMateraInstantPayment, TMateraSchema)
    TMateraDynamicQRCodeType dynamicQRCodeType = mqtNone;
    // A plain number, while the reply gives expirationDate as a date, so the two cannot be
    // compared directly.
    int expiration = 0;
    QString alias_;
    TMateraBillingDueDate billingDueDate{QStringLiteral("billingDueDate")};
    TMateraAdditionalInformationArray additionalInformation{QStringLiteral("additionalInformation")};
    TMateraQRCodeSpecification qrCodeImageGenerationSpecification{QStringLiteral("qrCodeImageGenerationSpecification")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Layer between the request and the Pix settings. It pairs the free-text transactionType with the
// block for that kind of payment.
class TMateraPaymentInfo : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraPaymentInfo)
    KV_MATERA_CONSTRUTOR(TMateraPaymentInfo, TMateraSchema)
    QString transactionType;
    TMateraInstantPayment instantPayment{QStringLiteral("instantPayment")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Root of a charge request. The deepest data sits under paymentInfo, instantPayment,
// billingDueDate, discounts, fixedDateDiscountList and then fixedDateDiscounts, so a caller fills
// a dated discount by walking those members in that order.
class TMateraQRCodeRequest : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraQRCodeRequest)
    KV_MATERA_CONSTRUTOR(TMateraQRCodeRequest, TMateraSchema)
    QString currency;
    // A field independent of the recipients: it is not linked to their amounts. With recipients of
    // 60.00 and 40.00 the caller sets 100.00 here as well.
    double totalAmount = 0;
    QString callbackAddress, externalIdentifier;
    TMateraPaymentInfo paymentInfo{QStringLiteral("paymentInfo")};
    TMateraRecipientsArray recipients{QStringLiteral("recipients")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraAuthorizationDetails : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraAuthorizationDetails)
    KV_MATERA_CONSTRUTOR(TMateraAuthorizationDetails, TMateraSchema)
    QString number;

protected:
    void Membros(TMateraMembros& m) override;
};

// Wraps the transaction state of a charge, so in the charge reply the state is at
// financialStatement.status and not at the top level.
class TMateraFinancialStatement : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraFinancialStatement)
    KV_MATERA_CONSTRUTOR(TMateraFinancialStatement, TMateraSchema)
    TMateraTransactionStatus status = mtsNone;
    // The key starts with a capital A, unlike its neighbours. JSON keys are case-sensitive, so
    // bringing it into line with the others would stop the data from being found.
    TMateraAuthorizationDetails AuthorizationDetails{QStringLiteral("AuthorizationDetails")};

protected:
    void Membros(TMateraMembros& m) override;
};

// The image is text together with its MIME type, so a caller has to decode imageContent before it
// can be drawn.
class TMateraGeneratedImage : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraGeneratedImage)
    KV_MATERA_CONSTRUTOR(TMateraGeneratedImage, TMateraSchema)
    QString imageContent, mimeType;
    int actualImageWidth = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraInstantPaymentQRCodeResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPaymentQRCodeResponse)
    KV_MATERA_CONSTRUTOR(TMateraInstantPaymentQRCodeResponse, TMateraSchema)
    QString textContent, reference, qrcodeURL, dynamicQrCodeType;
    // Field and key differ: the member is generateImage, the JSON name is "GeneratedImage". Only
    // the string matters for reading the reply.
    TMateraGeneratedImage generateImage{QStringLiteral("GeneratedImage")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraCouponDetails : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraCouponDetails)
    KV_MATERA_CONSTRUTOR(TMateraCouponDetails, TMateraSchema)
    QString couponId, seller, description;

protected:
    void Membros(TMateraMembros& m) override;
};

// Reply to a charge request. It covers several kinds of payment at once, so fields such as
// boletoUrl and creditCardToken stand beside the instantPayment block, which holds the text of the
// QR code.
class TMateraQRCodeResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraQRCodeResponse)
    KV_MATERA_CONSTRUTOR(TMateraQRCodeResponse, TMateraSchema)
    QString transactionId, externalIdentifier, senderAccountId, creditCardToken, boletoUrl, typeableLine, transactionType;
    double totalAmount = 0, paidAmount = 0, discountAmount = 0;
    QString recipientDescription;
    // Dates without a time of day. The transactionDate of TMateraTransactionResponse is a
    // QDateTime, so the two need converting before they are compared.
    QDate dueDate, expirationDate, transactionDate;
    TMateraFinancialStatement financialStatement{QStringLiteral("financialStatement")};
    TMateraCouponDetails couponDetails{QStringLiteral("couponDetails")};
    TMateraInstantPaymentQRCodeResponse instantPayment{QStringLiteral("instantPayment")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraReturnCode : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraReturnCode)
    KV_MATERA_CONSTRUTOR(TMateraReturnCode, TMateraSchema)
    QString code, description;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMateraReturnCodeArray = TMateraArray<TMateraReturnCode>;

// Object around a single array, because the reply is an object with the list under "returnCodes"
// and not a bare array. An empty list leaves the wrapper in place.
class TMateraReturnCodesQueryResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraReturnCodesQueryResponse)
    KV_MATERA_CONSTRUTOR(TMateraReturnCodesQueryResponse, TMateraSchema)
    TMateraReturnCodeArray returnCodes{QStringLiteral("returnCodes")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Request to return money. The reason is given in two ways: a text code with its information, and
// the returnType code, which are separate fields to be filled separately.
class TMateraDevolucaoRequest : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraDevolucaoRequest)
    KV_MATERA_CONSTRUTOR(TMateraDevolucaoRequest, TMateraSchema)
    QString additionalInformation;
    double amount = 0;
    QString externalIdentifier;
    double mediatorFee = 0;
    QString returnReasonCode, returnReasonInformation;
    TMateraReturnType returnType = mrtNone;
    // Starts true, unlike the flags that default to false, such as showToPlayer. A caller who does
    // not want the debit has to set it to false explicitly.
    bool performDebit = true;

protected:
    void Membros(TMateraMembros& m) override;
};

// Carries just the identifier and no state, so this reply alone does not tell whether the refund
// was completed.
class TMateraDevolucaoResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraDevolucaoResponse)
    KV_MATERA_CONSTRUTOR(TMateraDevolucaoResponse, TMateraSchema)
    QString transactionId;

protected:
    void Membros(TMateraMembros& m) override;
};

// ---------------------------------------------------------------- withdrawals

class TMateraUtilitiesBasic : public TMateraSchema {
    // Bill data shared by the request side (TMateraUtilitiesTO) and the reply side
    // (TMateraUtilitiesPayment). Both use this list, so a change made for one also alters the JSON
    // of the other.
    KV_MATERA_CLASSE(TMateraUtilitiesBasic)
    KV_MATERA_CONSTRUTOR(TMateraUtilitiesBasic, TMateraSchema)
    QString documentNumber, barcode, beneficiaryTaxIdentifier, typeableLine;
    QDate dueDate;
    double paidAmount = 0;
    QString historyCode;

protected:
    void Membros(TMateraMembros& m) override;
};
class TMateraUtilitiesTO : public TMateraUtilitiesBasic {
    KV_MATERA_CLASSE(TMateraUtilitiesTO)
    using TMateraUtilitiesBasic::TMateraUtilitiesBasic;
};
class TMateraUtilitiesPayment : public TMateraUtilitiesBasic {
    KV_MATERA_CLASSE(TMateraUtilitiesPayment)
    using TMateraUtilitiesBasic::TMateraUtilitiesBasic;
};

// Shared by the boleto of a withdrawal and that of a transaction reply. As a result the request
// type also has status and the two authentication fields, which start empty or at mtsNone.
class TMateraBoletoBasic : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraBoletoBasic)
    KV_MATERA_CONSTRUTOR(TMateraBoletoBasic, TMateraSchema)
    QString barcode;
    // Interest, fine, discount and paid amount are separate inputs. No total is derived here, so
    // paidAmount is not adjusted when one of the others changes.
    double interestAmount = 0, paidAmount = 0, fineAmount = 0;
    QString documentNumber, historyCode, typeableLine, beneficiaryTaxIdentifier;
    QDate dueDate;
    double discount = 0;
    TMateraTransactionStatus status = mtsNone;
    QString bankAuthentication, authenticationCode;

protected:
    void Membros(TMateraMembros& m) override;
};
class TMateraBoletoTO : public TMateraBoletoBasic {
    KV_MATERA_CLASSE(TMateraBoletoTO)
    using TMateraBoletoBasic::TMateraBoletoBasic;
};
class TMateraBoletoPayment : public TMateraBoletoBasic {
    KV_MATERA_CLASSE(TMateraBoletoPayment)
    using TMateraBoletoBasic::TMateraBoletoBasic;
};

// Destination of a transfer, used both in a withdrawal request and in a transaction reply. Bank,
// branch and account are text, and the check digit has its own field, accountDigitDestination,
// apart from the account number.
class TMateraBankTransfer : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraBankTransfer)
    KV_MATERA_CONSTRUTOR(TMateraBankTransfer, TMateraSchema)
    QString bankDestination, branchDestination, accountDestination;
    TMateraTaxIdentifier taxIdentifier{QStringLiteral("taxIdentifier")};
    QString personType, name;
    TMateraAccountTypeDestination accountTypeDestination = matdNone;
    QString historyCode, purposeCode, transferMethod, accountDigitDestination;

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraExternal : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraExternal)
    KV_MATERA_CONSTRUTOR(TMateraExternal, TMateraSchema)
    QString historyCode;

protected:
    void Membros(TMateraMembros& m) override;
};

// Receiver of an outgoing payment. It can name the receiver by key or by account, and as both
// members always exist the class does not force a choice between them.
class TMateraInstantPaymentRecipient : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPaymentRecipient)
    KV_MATERA_CONSTRUTOR(TMateraInstantPaymentRecipient, TMateraSchema)
    QString pspid;
    // The member is named after its type, but the key is "taxIdentifier", as in the other
    // messages. Its value can be set through taxID() or taxId alike.
    TMateraTaxIdentifierRequest TaxIdentifierRequest{QStringLiteral("taxIdentifier")};
    QString alias_, endToEndIdQuery;
    TMateraDestinationAccount accountDestination{QStringLiteral("accountDestination")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Splits a payment into the transaction part and the cash part, for example 80.00 and 20.00.
// Neither is checked here against the total of the request.
class TMateraTransactionValuesDetails : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraTransactionValuesDetails)
    KV_MATERA_CONSTRUTOR(TMateraTransactionValuesDetails, TMateraSchema)
    double transactionValue = 0, cashValue = 0;

protected:
    void Membros(TMateraMembros& m) override;
};

// Uses the same code list as TMateraWithdrawProviders, but the field is modality here and
// agentModality there.
class TMateraWithdrawAgent : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraWithdrawAgent)
    KV_MATERA_CONSTRUTOR(TMateraWithdrawAgent, TMateraSchema)
    TMateraWithdrawAgentType modality = mwatNone;
    QString serviceProvider;

protected:
    void Membros(TMateraMembros& m) override;
};

// Pix block of a withdrawal. Its code fields start at their None value, so a field left alone is
// distinguishable from each real code, such as mifMANU or maipHigh.
class TMateraInstantPaymentRequest : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPaymentRequest)
    KV_MATERA_CONSTRUTOR(TMateraInstantPaymentRequest, TMateraSchema)
    TMateraInstantPaymentRecipient recipient{QStringLiteral("recipient")};
    QString receiverReconciliationIdentifier, initiatingInstitution;
    TMateraInitiationForm initiationForm = mifNone;
    QString additionalInformation;
    TMateraQrcodeType qrcodeType = mqrtNone;
    QString historyCode;
    TMateraInitiationProcedure initiationProcedure = mipNone;
    TMateraInstructionPriority instructionPriority = maipNone;
    TMateraTransactionPurpose transactionPurpose = mtpNone;
    TMateraTransactionValuesDetails transactionValuesDetails{QStringLiteral("transactionValuesDetails")};
    TMateraInstructionType instructionType = mitNone;
    TMateraWithdrawAgent withdrawAgent{QStringLiteral("withdrawAgent")};
    // True from the start, as in the refund request: a new payment asks for the debit unless the
    // caller turns it off.
    bool performDebit = true;

protected:
    void Membros(TMateraMembros& m) override;
};

// Chooses the kind of withdrawal and holds the data for it. All the blocks exist in each object,
// so the caller sets withdrawType and fills the matching one.
class TMateraWithdrawInfo : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraWithdrawInfo)
    KV_MATERA_CONSTRUTOR(TMateraWithdrawInfo, TMateraSchema)
    TMateraWithdrawType withdrawType = mwtNone;
    QString senderComment;
    QDate futureDate;
    TMateraBankTransfer bankTransfer{QStringLiteral("bankTransfer")};
    TMateraBoletoTO boleto{QStringLiteral("boleto")};
    TMateraUtilitiesTO utilities{QStringLiteral("utilities")};
    // The underscore is part of the C++ name only; the key is "external".
    TMateraExternal external_{QStringLiteral("external")};
    TMateraInstantPaymentRequest instantPayment{QStringLiteral("instantPayment")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Root of a withdrawal request. For a Pix payment the receiver is at withdrawInfo, instantPayment,
// recipient, while the amount stays at this level in totalAmount.
class TMateraRetiradaRequest : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraRetiradaRequest)
    KV_MATERA_CONSTRUTOR(TMateraRetiradaRequest, TMateraSchema)
    double totalAmount = 0, mediatorFee = 0;
    QString currency;
    TMateraWithdrawInfo withdrawInfo{QStringLiteral("withdrawInfo")};
    QString externalIdentifier;

protected:
    void Membros(TMateraMembros& m) override;
};

// First answer to a withdrawal. It returns the externalIdentifier alongside the transactionId,
// which lets a caller match the answer to its own request.
class TMateraRetiradaResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraRetiradaResponse)
    KV_MATERA_CONSTRUTOR(TMateraRetiradaResponse, TMateraSchema)
    QString transactionId, externalIdentifier;
    TMateraTransactionStatus status = mtsNone;
    QString receipt, authenticationCode;

protected:
    void Membros(TMateraMembros& m) override;
};

// ---------------------------------------------------------------- transactions

class TMateraCoupon : public TMateraSchema {
    // Discount coupon attached to a transaction. useCount and maxUse are plain numbers, and the
    // class does not compare them or change status when the limit is reached.
    KV_MATERA_CLASSE(TMateraCoupon)
    KV_MATERA_CONSTRUTOR(TMateraCoupon, TMateraSchema)
    QString accountHolderId, accountId, couponId, couponMerchantId, description;
    double discount = 0;
    int maxUse = 0;
    double minExpenseValue = 0;
    QString seller;
    TMateraActiveStatus status = macNone;
    int useCount = 0;
    QDate dueDate;

protected:
    void Membros(TMateraMembros& m) override;
};

// Short form of a person, with name and tax identifier only. TMateraAliasAccountHolder has the
// same shape but is a separate type.
class TMateraDrawee : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraDrawee)
    KV_MATERA_CONSTRUTOR(TMateraDrawee, TMateraSchema)
    QString name;
    TMateraTaxIdentifierBasic taxIdentifier{QStringLiteral("taxIdentifier")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraWithdrawProviders : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraWithdrawProviders)
    KV_MATERA_CONSTRUTOR(TMateraWithdrawProviders, TMateraSchema)
    TMateraWithdrawAgentType agentModality = mwatNone;
    QString serviceProvider;

protected:
    void Membros(TMateraMembros& m) override;
};

// Cash part of a received instant payment, with the agent that provides it.
class TMateraCashValue : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraCashValue)
    KV_MATERA_CONSTRUTOR(TMateraCashValue, TMateraSchema)
    TMateraCashValueType cashValueType = mcvNone;
    // Text here, while the statement's cash value data holds value as a double. Moving a value
    // from one to the other needs a conversion.
    QString value;
    bool allowValueChange = false;
    TMateraWithdrawProviders withdrawProviders{QStringLiteral("withdrawProviders")};

protected:
    void Membros(TMateraMembros& m) override;
};

// One side of a payment, used for both sender and recipient. It holds the institution as an
// object, whereas a payment request names it by pspid.
class TMateraParticipantInstantPayment : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraParticipantInstantPayment)
    KV_MATERA_CONSTRUTOR(TMateraParticipantInstantPayment, TMateraSchema)
    QString alias_, name;
    TMateraTaxIdentifierBasic taxIdentifier{QStringLiteral("taxIdentifier")};
    TMateraDestinationAccount account{QStringLiteral("account")};
    TMateraPSP psp{QStringLiteral("psp")};

protected:
    void Membros(TMateraMembros& m) override;
};

// One incoming payment. The two types derived from it keep its layout: one is the element of the
// paymentReceived list and the other the origin of a returned deposit.
class TMateraPaymentReceivedBasic : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraPaymentReceivedBasic)
    KV_MATERA_CONSTRUTOR(TMateraPaymentReceivedBasic, TMateraSchema)
    TMateraParticipantInstantPayment sender{QStringLiteral("sender")};
    double receivedAmount = 0;
    // The timestamp is kept as text and not parsed, so sorting or comparing by time needs a
    // conversion first.
    QString transactionTimestamp, legacyTransactionId, endToEndId, additionalInformation;

protected:
    void Membros(TMateraMembros& m) override;
};
class TMateraPaymentReceived : public TMateraPaymentReceivedBasic {
    KV_MATERA_CLASSE(TMateraPaymentReceived)
    using TMateraPaymentReceivedBasic::TMateraPaymentReceivedBasic;
};
using TMateraPaymentReceivedArray = TMateraArray<TMateraPaymentReceived>;
class TMateraOriginInstantPaymentTransactionResponse : public TMateraPaymentReceivedBasic {
    KV_MATERA_CLASSE(TMateraOriginInstantPaymentTransactionResponse)
    using TMateraPaymentReceivedBasic::TMateraPaymentReceivedBasic;
};

class TMateraRejectionReasonInstantPayment : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraRejectionReasonInstantPayment)
    KV_MATERA_CONSTRUTOR(TMateraRejectionReasonInstantPayment, TMateraSchema)
    QString code, description;

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraInstantPaymentTransactionReturnReasonInformation : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPaymentTransactionReturnReasonInformation)
    KV_MATERA_CONSTRUTOR(TMateraInstantPaymentTransactionReturnReasonInformation, TMateraSchema)
    QString reasonCode, reasonDescription, additionalInformation;

protected:
    void Membros(TMateraMembros& m) override;
};

// Links a return to the payment it gives back: the original identifiers point to the earlier
// payment, and the nested block says why.
class TMateraInstantPaymentTransactionReturnInfo : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPaymentTransactionReturnInfo)
    KV_MATERA_CONSTRUTOR(TMateraInstantPaymentTransactionReturnInfo, TMateraSchema)
    QString originalEndToEndId, originalInstantPaymentId;
    TMateraInstantPaymentTransactionReturnReasonInformation returnReasonInformation{QStringLiteral("returnReasonInformation")};

protected:
    void Membros(TMateraMembros& m) override;
};

// The deposit that a later transaction refers back to. Its date is text, unlike the QDateTime of
// the main transaction reply.
class TMateraOriginDepositTransactionResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraOriginDepositTransactionResponse)
    KV_MATERA_CONSTRUTOR(TMateraOriginDepositTransactionResponse, TMateraSchema)
    QString transactionId, transactionDate;
    double totalAmount = 0;
    QString additionalInformation;
    // Uses the simple payment layout and not TMateraInstantPaymentTransactionResponse. That ends
    // the chain after one step back; a type cannot contain itself by value.
    TMateraOriginInstantPaymentTransactionResponse originInstantPaymentTransaction{QStringLiteral("originInstantPaymentTransaction")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraInstantPaymentTransactionResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraInstantPaymentTransactionResponse)
    KV_MATERA_CONSTRUTOR(TMateraInstantPaymentTransactionResponse, TMateraSchema)
    QString endToEndId, additionalInformation;
    TMateraParticipantInstantPayment sender{QStringLiteral("sender")};
    TMateraParticipantInstantPayment recipient{QStringLiteral("recipient")};
    TMateraInstantPaymentTransactionReturnInfo returnInfo{QStringLiteral("returnInfo")};
    // A list and not a single object, so a reader has to loop over it and allow for no entries.
    TMateraPaymentReceivedArray paymentReceived{QStringLiteral("paymentReceived")};
    TMateraRejectionReasonInstantPayment rejectionReason{QStringLiteral("rejectionReason")};
    TMateraCashValue instantPaymentCashValue{QStringLiteral("instantPaymentCashValue")};
    TMateraOriginDepositTransactionResponse originDepositTransaction{QStringLiteral("originDepositTransaction")};

protected:
    void Membros(TMateraMembros& m) override;
};

class TMateraCancelPaymentTransactionResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraCancelPaymentTransactionResponse)
    KV_MATERA_CONSTRUTOR(TMateraCancelPaymentTransactionResponse, TMateraSchema)
    QString reason, sourceSystem, externalProtocolId;

protected:
    void Membros(TMateraMembros& m) override;
};

// Full view of one transaction, whatever its kind. The blocks for transfer, boleto, utilities and
// Pix stand side by side, and transactionType is text, so choosing a block means comparing strings
// and not enum values.
class TMateraTransactionResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraTransactionResponse)
    KV_MATERA_CONSTRUTOR(TMateraTransactionResponse, TMateraSchema)
    QString accountHolderId, accountId, cancelTransactionId;
    double currentAmount = 0, discountAmount = 0;
    QString docUrl;
    double otherInstallmentValues = 0, paidAmount = 0;
    QString recipientDescription, sideAccountId, email, endToEndId;
    double firstInstallmentValue = 0, installmentQuantity = 0, totalAmount = 0;
    QDateTime transactionDate;
    QString transactionId;
    TMateraTransactionStatus transactionStatus = mtsNone;
    QString transactionType;
    TMateraBankTransfer bankTransfer{QStringLiteral("bankTransfer")};
    TMateraCancelPaymentTransactionResponse cancelPaymentTransaction{QStringLiteral("cancelPaymentTransaction")};
    // The other party as a full account holder, with addresses and representatives. Statement
    // entries use the smaller TMateraCounterpart instead.
    TmateraAccountHolderResponse counterPart{QStringLiteral("counterPart")};
    TMateraCoupon coupon{QStringLiteral("coupon")};
    TMateraBoletoPayment boleto{QStringLiteral("boleto")};
    TMateraDrawee drawee{QStringLiteral("drawee")};
    TMateraInstantPaymentTransactionResponse instantPayment{QStringLiteral("instantPayment")};
    TMateraMobilePhone mobilePhone{QStringLiteral("mobilePhone")};
    TMateraUtilitiesPayment utilities{QStringLiteral("utilities")};

protected:
    void Membros(TMateraMembros& m) override;
};

// The transactions list with the key of the next page beside the array.
class TMateraTransactionResponseArray : public TMateraArray<TMateraTransactionResponse> {
public:
    // The default key is "transactions", so a plain declaration is enough for the usual reply.
    // Being explicit, it keeps a QString from turning into an empty list by an implicit
    // conversion.
    explicit TMateraTransactionResponseArray(const QString& ArrayName = QStringLiteral("transactions"))
        : TMateraArray<TMateraTransactionResponse>(ArrayName)
    {
    }
    // Belongs to the page and not to any transaction, so it is kept in the list object. The
    // generic array does not know of it, which is why clearing, reading, writing and assigning are
    // overridden here.
    QString hashNextPage;
    void Clear() override
    {
        // The base call empties the elements. Without it this override would reset the page key
        // and leave the old transactions in the list.
        TMateraArray<TMateraTransactionResponse>::Clear();
        // Without this, the page key of the previous search would remain in a list that is empty
        // and could be used to continue the wrong search.
        hashNextPage.clear();
    }
    // Both JSON methods receive the object that holds the array and not the array itself, which
    // gives them access to the page key stored next to it.
    void WriteToJSon(TKvJSONObject& AJSon) const override;
    void ReadFromJSon(TKvJSONObject& AJSon) override;
    // The source arrives as the general array type, through which hashNextPage is not visible, so
    // the page key can be taken over only when the source is known to be this class.
    void Assign(const TKvPIXSchemaArray& ASource) override;
    // Written by hand because this class does not use the class macro; the text has to follow if
    // the class is renamed.
    const char* ClassName() const override { return "TMateraTransactionResponseArray"; }
};

// ---------------------------------------------------------------- statement and balance

class TMateraCounterpart : public TMateraSchema {
    // Other party of a statement entry, with bank, branch and account as text in the object itself
    // and not in a nested account.
    KV_MATERA_CLASSE(TMateraCounterpart)
    KV_MATERA_CONSTRUTOR(TMateraCounterpart, TMateraSchema)
    QString accountDestination, bankDestination, branchDestination;
    TMateraClientType clientType = mctNone;
    QString name;
    // This key begins with a capital T, while the other messages use "taxIdentifier". The
    // difference is part of the JSON and must be kept.
    TMateraTaxIdentifier TaxIdentifier{QStringLiteral("TaxIdentifier")};

protected:
    void Membros(TMateraMembros& m) override;
};

// One cash component of a statement entry, such as a purchase of 80.00 or a change of 20.00, told
// apart by cashValueType.
class TMateraStatementInstantPaymentCashValueData : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraStatementInstantPaymentCashValueData)
    KV_MATERA_CONSTRUTOR(TMateraStatementInstantPaymentCashValueData, TMateraSchema)
    TMateraStatementIPCashValueType cashValueType = msipvtNone;
    double value = 0;

protected:
    void Membros(TMateraMembros& m) override;
};
using TStatementInstantPaymentCashValueDataArray = TMateraArray<TMateraStatementInstantPaymentCashValueData>;

// Adds one level around the list: the components of an entry are at instantPaymentCashValue, then
// values.
class TMateraStatementInstantPaymentCashValue : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraStatementInstantPaymentCashValue)
    KV_MATERA_CONSTRUTOR(TMateraStatementInstantPaymentCashValue, TMateraSchema)
    TStatementInstantPaymentCashValueDataArray values{QStringLiteral("values")};

protected:
    void Membros(TMateraMembros& m) override;
};

// One line of the statement. creditDate and entryDate are separate dates, and either can be null
// without affecting the other.
class TMaterastatementEntry : public TMateraSchema {
    KV_MATERA_CLASSE(TMaterastatementEntry)
    KV_MATERA_CONSTRUTOR(TMaterastatementEntry, TMateraSchema)
    QString additionalInfo;
    double amount = 0;
    QString comment;
    TMateraCounterpart counterpart{QStringLiteral("counterpart")};
    QDate creditDate;
    QString description;
    QDate entryDate;
    // Numeric here, while the withdrawal and boleto types keep historyCode as text. Comparing them
    // needs a conversion, and leading zeros do not exist in this form.
    double historyCode = 0;
    TMateraStatementInstantPaymentCashValue instantPaymentCashValue{QStringLiteral("instantPaymentCashValue")};
    QString transactionId, transactionType;
    // Stored apart from amount. The class does not join the two into a signed value, so code that
    // totals a statement has to look at both.
    TMaterastatementEntryType type_ = msetNone;

protected:
    void Membros(TMateraMembros& m) override;
};
using TMaterastatementEntryArray = TMateraArray<TMaterastatementEntry>;

// Object around the entries, which arrive under "statement". It has no page key, unlike the
// transactions list.
class TMaterastatementResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMaterastatementResponse)
    KV_MATERA_CONSTRUTOR(TMaterastatementResponse, TMateraSchema)
    TMaterastatementEntryArray statement{QStringLiteral("statement")};

protected:
    void Membros(TMateraMembros& m) override;
};

// Balance of one account on one date. The amounts are separate figures taken as given: available
// is not worked out from real, blocked or overdraft, so changing one does not update the rest.
class TMateraBalanceResponse : public TMateraSchema {
    KV_MATERA_CLASSE(TMateraBalanceResponse)
    KV_MATERA_CONSTRUTOR(TMateraBalanceResponse, TMateraSchema)
    QString accountId;
    double autoInvest = 0, available = 0, availableBalanceForTransactions = 0, blocked = 0;
    QDate date;
    double emergencyAidBalance = 0, future = 0, overdraft = 0, real = 0;

protected:
    void Membros(TMateraMembros& m) override;
};
