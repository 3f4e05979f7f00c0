#pragma once
// BR Code: the EMV merchant-presented payload behind a Pix QR code (TLV
// fields, nested templates, CRC-16 at the end).
#include "pix/KvPIXBase.h"

#include <QString>
#include <map>

QString KvPixTextoBRCode(const QString& v, int maximo);

class TKvTLV {
public:
    quint8 T = 0;
    QString V() const { return fV; }
    void SetV(const QString& v) { fV = v.left(99); }
    quint8 L() const { return static_cast<quint8>(fV.size()); }
    QString AsString() const;
    void SetAsString(const QString& s);
    void Clear() { T = 0; fV.clear(); }
    void Assign(const TKvTLV& o) { T = o.T; fV = o.fV; }

private:
    QString fV;
};

class TKvEMVList {
public:
    virtual ~TKvEMVList() = default;
    virtual QString AsString() const;
    virtual void SetAsString(const QString& s);
    virtual void Clear() { fCampos.clear(); }

    QString GetValueID(int AId) const;
    void SetValueID(int AId, const QString& AValue);
    int Count() const { return static_cast<int>(fCampos.size()); }
    void AssignList(const TKvEMVList& o) { fCampos = o.fCampos; }

protected:
    std::map<int, QString> fCampos;
};

class TKvBRCode : public TKvEMVList {
public:
    TKvBRCode();
    ~TKvBRCode() override = default;

    bool IgnoreErrors = false;
    TKvEMVList MerchantAccountInformation;      // 26
    TKvEMVList OtherMerchantAccountInformation; // 27
    TKvEMVList AdditionalDataField;             // 62
    TKvEMVList UnreservedTemplate;              // 80

    QString AsString() const override;
    void SetAsString(const QString& s) override;
    void Clear() override;
    virtual void VerificarTxId(const QString&) {}
    virtual void AddDefaultValues();
    void Assign(const TKvBRCode& o);

    int PayloadFormatIndicator() const { return NumeroCampo(0); }
    void SetPayloadFormatIndicator(int v) { SetValueID(0, QString::number(v).rightJustified(2, '0')); }
    int PointOfInformationMethod() const { return NumeroCampo(1); }
    void SetPointOfInformationMethod(int v) { SetValueID(1, QString::number(v).rightJustified(2, '0')); }
    QString MerchantAccountInformationCards() const { return GetValueID(14); }
    void SetMerchantAccountInformationCards(const QString& v) { SetValueID(14, v.left(14)); }
    int MerchantCategoryCode() const { return NumeroCampo(52); }
    void SetMerchantCategoryCode(int v);
    int TransactionCurrency() const { return NumeroCampo(53); }
    void SetTransactionCurrency(int v) { SetValueID(53, QString::number(v).rightJustified(3, '0')); }
    double TransactionAmount() const;
    void SetTransactionAmount(double v);
    QString CountryCode() const { return GetValueID(58); }
    void SetCountryCode(const QString& v) { SetValueID(58, v.leftJustified(2, ' ', true).toUpper()); }
    QString MerchantName() const { return GetValueID(59); }
    void SetMerchantName(const QString& v) { SetValueID(59, KvPixTextoBRCode(v, 25)); }
    QString MerchantCity() const { return GetValueID(60); }
    void SetMerchantCity(const QString& v) { SetValueID(60, KvPixTextoBRCode(v, 15)); }
    QString PostalCode() const { return GetValueID(61); }
    void SetPostalCode(const QString& v);
    QString TxId() const { return AdditionalDataField.GetValueID(5); }
    void SetTxId(const QString& v);
    QString CRC16() const { return GetValueID(63); }
    void SetCRC16(const QString& v) { SetValueID(63, v.rightJustified(4, '0', true)); }

protected:
    void DoError(const QString& msg) const;
    virtual void VerificarObrigatorios() const {}
    int NumeroCampo(int id) const;
    QString GerarTexto() const;
};

class TKvPIXQRCodeEstatico : public TKvBRCode {
public:
    TKvPIXQRCodeEstatico();
    QString PixKey() const { return MerchantAccountInformation.GetValueID(1); }
    void SetPixKey(const QString& v);
    TKvPIXTipoChave PixKeyType() const { return IdentificarTipoChavePix(PixKey()); }
    QString AdditionalInfo() const { return MerchantAccountInformation.GetValueID(2); }
    // Folded like the names: the code carries plain ASCII, so every reader
    // agrees on its lengths and its CRC. Never cut: a text longer than
    // template 26 can hold is refused.
    void SetAdditionalInfo(const QString& v);
    int pss() const;
    void Setpss(int v);
    void VerificarTxId(const QString& txid) override;

protected:
    void VerificarObrigatorios() const override;
};

class TKvPIXQRCodeDinamico : public TKvBRCode {
public:
    TKvPIXQRCodeDinamico();
    QString URL() const { return MerchantAccountInformation.GetValueID(25); }
    void SetURL(const QString& v);
    // Point of initiation 11 (the location may be paid more than once) or 12
    // (single use, the default).
    bool Reutilizavel() const { return PointOfInformationMethod() == 11; }
    void SetReutilizavel(bool v) { SetPointOfInformationMethod(v ? 11 : 12); }
    void VerificarTxId(const QString& txid) override;
    void AddDefaultValues() override;

protected:
    void VerificarObrigatorios() const override;
};

// CRC-16/CCITT-FALSE of the UTF-8 bytes of the text, the bytes a QR code of
// the payload carries.
QString CalcularCRC16BRCode(const QString& texto);

// Folds a name, city or message to what a BR Code carries (plain ASCII,
// accents dropped also when they come decomposed), then trims and cuts it.
QString KvPixTextoBRCode(const QString& v, int maximo);

// Checks a payload text as a payer's app would read it: well-formed fields,
// the required fields, the Pix GUI with a key or a location URL, and a CRC
// that matches, closing the text. Empty when good, otherwise the problem.
QString ValidarBRCode(const QString& payload);
