#include "pix/KvPIXBRCode.h"

#include <QLocale>

namespace {
QString dois(int n) { return QString::number(n).rightJustified(2, '0'); }
} // namespace

QString CalcularCRC16BRCode(const QString& texto)
{
    // CRC-16/CCITT-FALSE over the 8-bit (Latin-1) bytes of the text.
    const QByteArray bytes = texto.toLatin1();
    quint16 crc = 0xFFFF;
    for (const char ch : bytes) {
        crc ^= static_cast<quint16>(static_cast<quint8>(ch)) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return QString::number(crc, 16).toUpper().rightJustified(4, '0');
}

// ---------------------------------------------------------------- TLV

QString TKvTLV::AsString() const { return dois(T) + dois(L()) + fV; }

void TKvTLV::SetAsString(const QString& s)
{
    bool okT = false, okL = false;
    const int t = s.left(2).toInt(&okT);
    const int l = s.mid(2, 2).toInt(&okL);
    const QString v = s.mid(4);
    if (s.size() < 4 || !okT || !okL || l != v.size() || v.size() > 99) {
        Clear();
        throw EKvPixException(QStringLiteral("String TLV inválida"));
    }
    T = static_cast<quint8>(t);
    fV = v;
}

// ---------------------------------------------------------------- EMV list

QString TKvEMVList::GetValueID(int AId) const
{
    if (AId >= 100 || AId < 0)
        throw EKvPixException(QStringLiteral("O ID máximo para EMV é 99"));
    auto it = fCampos.find(AId);
    return it == fCampos.end() ? QString() : it->second;
}

void TKvEMVList::SetValueID(int AId, const QString& AValue)
{
    if (AId >= 100 || AId < 0)
        throw EKvPixException(QStringLiteral("O ID máximo para EMV é 99"));
    if (AValue.size() >= 100)
        throw EKvPixException(QStringLiteral("O tamanho máximo para conteúdo EMV é 99"));
    if (AValue.isEmpty())
        fCampos.erase(AId);
    else
        fCampos[AId] = AValue;
}

QString TKvEMVList::AsString() const
{
    QString r;
    for (const auto& [id, valor] : fCampos) {
        const QString v = valor.trimmed().left(99);
        if (v.isEmpty())
            continue;
        r += dois(id) + dois(v.size()) + v;
    }
    return r;
}

void TKvEMVList::SetAsString(const QString& s)
{
    fCampos.clear();
    const QString t = s.trimmed();
    int pos = 0;
    while (pos < t.size() - 1) {
        bool ok = false;
        const int id = t.mid(pos, 2).toInt(&ok);
        if (!ok || t.mid(pos, 2).size() != 2)
            throw EKvPixException(QStringLiteral("String EMV inválida"));
        bool okL = false;
        const QString lTxt = t.mid(pos + 2, 2);
        const int len = lTxt.toInt(&okL);
        if (!okL || lTxt.size() != 2 || len < 1 || len > 99)
            throw EKvPixException(QStringLiteral("String EMV inválida"));
        SetValueID(id, t.mid(pos + 4, len));
        pos += len + 4;
    }
}

// ---------------------------------------------------------------- BR Code

TKvBRCode::TKvBRCode() { AddDefaultValues(); }

void TKvBRCode::DoError(const QString& msg) const
{
    if (!IgnoreErrors)
        throw EKvPixException(msg);
}

int TKvBRCode::NumeroCampo(int id) const
{
    bool ok = false;
    const int v = GetValueID(id).toInt(&ok);
    return ok ? v : 0;
}

void TKvBRCode::AddDefaultValues()
{
    SetPayloadFormatIndicator(1);
    SetMerchantCategoryCode(0);
    SetTransactionCurrency(986);
    SetCountryCode(QStringLiteral("BR"));
    SetTxId(QStringLiteral("***"));
}

void TKvBRCode::Clear()
{
    TKvEMVList::Clear();
    MerchantAccountInformation.Clear();
    OtherMerchantAccountInformation.Clear();
    AdditionalDataField.Clear();
    UnreservedTemplate.Clear();
    AddDefaultValues();
}

void TKvBRCode::Assign(const TKvBRCode& o)
{
    AssignList(o);
    IgnoreErrors = o.IgnoreErrors;
    MerchantAccountInformation.AssignList(o.MerchantAccountInformation);
    OtherMerchantAccountInformation.AssignList(o.OtherMerchantAccountInformation);
    AdditionalDataField.AssignList(o.AdditionalDataField);
    UnreservedTemplate.AssignList(o.UnreservedTemplate);
}

void TKvBRCode::SetMerchantCategoryCode(int v)
{
    if ((v != 0 && v < 100) || v > 9999)
        throw EKvPixException(QStringLiteral("MCC fora da Faixa, 0100-9999"));
    SetValueID(52, QString::number(v).rightJustified(4, '0'));
}

double TKvBRCode::TransactionAmount() const
{
    QString s = GetValueID(54).trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    return ok ? v : 0;
}

void TKvBRCode::SetTransactionAmount(double v)
{
    if (v > 0)
        SetValueID(54, FormatarValorPIX(v));
    else
        SetValueID(54, QString());
}

void TKvBRCode::SetPostalCode(const QString& v)
{
    QString d;
    for (const QChar c : v)
        if (c.isDigit() && c.unicode() < 128)
            d += c;
    SetValueID(61, d);
}

void TKvBRCode::SetTxId(const QString& v)
{
    QString t = v.trimmed();
    if (t.isEmpty() || t == QLatin1String("***"))
        t = QStringLiteral("***");
    else
        VerificarTxId(t);
    AdditionalDataField.SetValueID(5, t);
}

QString TKvBRCode::GerarTexto() const
{
    // The read of the payload rewrites templates and the CRC, as the text is
    // always produced from the current fields.
    auto* self = const_cast<TKvBRCode*>(this);
    if (PayloadFormatIndicator() == 0)
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("PayloadFormatIndicator")));
    if (GetValueID(52).isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("MerchantCategoryCode")));
    if (TransactionCurrency() == 0)
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("TransactionCurrency")));
    if (CountryCode().isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("CountryCode")));
    if (MerchantName().isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("MerchantName")));
    if (MerchantCity().isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("MerchantCity")));

    TKvEMVList& t26 = self->MerchantAccountInformation;
    if (t26.Count() == 0) {
        self->SetValueID(26, QString());
    } else {
        t26.SetValueID(0, QStringLiteral("br.gov.bcb.pix"));
        const int excesso = t26.AsString().size() - 99;
        if (excesso > 0) {
            const QString info = t26.GetValueID(2);
            if (!info.isEmpty())
                t26.SetValueID(2, info.left(std::max<int>(0, info.size() - excesso)));
        }
        self->SetValueID(26, t26.AsString());
    }
    auto template_ = [self](TKvEMVList& t, int id, const char* gui) {
        if (t.Count() == 0) {
            self->SetValueID(id, QString());
            return;
        }
        if (gui)
            t.SetValueID(0, QLatin1String(gui));
        self->SetValueID(id, t.AsString());
    };
    template_(self->OtherMerchantAccountInformation, 27, "br.com.other");
    template_(self->AdditionalDataField, 62, nullptr);
    template_(self->UnreservedTemplate, 80, "br.com.other");

    self->SetValueID(63, QString());
    const QString corpo = TKvEMVList::AsString() + QStringLiteral("6304");
    const QString crc = CalcularCRC16BRCode(corpo);
    self->SetValueID(63, crc);
    return corpo + crc;
}

QString TKvBRCode::AsString() const
{
    VerificarObrigatorios();
    return GerarTexto();
}

void TKvBRCode::SetAsString(const QString& s)
{
    TKvEMVList::SetAsString(s);
    MerchantAccountInformation.SetAsString(GetValueID(26));
    OtherMerchantAccountInformation.SetAsString(GetValueID(27));
    AdditionalDataField.SetAsString(GetValueID(62));
    UnreservedTemplate.SetAsString(GetValueID(80));
}

// ---------------------------------------------------------------- static

TKvPIXQRCodeEstatico::TKvPIXQRCodeEstatico() = default;

void TKvPIXQRCodeEstatico::SetPixKey(const QString& v)
{
    if (IdentificarTipoChavePix(v) == tchNenhuma)
        DoError(QStringLiteral("Chave Inválida: %1").arg(v));
    MerchantAccountInformation.SetValueID(1, v.trimmed());
}

int TKvPIXQRCodeEstatico::pss() const
{
    bool ok = false;
    const int v = MerchantAccountInformation.GetValueID(3).toInt(&ok);
    return ok ? v : 0;
}

void TKvPIXQRCodeEstatico::Setpss(int v)
{
    if (v > 0) {
        const QString msg = ValidarISPB(v);
        if (!msg.isEmpty())
            DoError(msg);
        MerchantAccountInformation.SetValueID(3, QString::number(v).rightJustified(8, '0'));
    } else {
        MerchantAccountInformation.SetValueID(3, QString());
    }
}

void TKvPIXQRCodeEstatico::VerificarTxId(const QString& txid)
{
    const QString msg = ValidarTxId(txid, 25, 0);
    if (!msg.isEmpty())
        DoError(msg);
}

void TKvPIXQRCodeEstatico::VerificarObrigatorios() const
{
    if (PixKey().isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("PixKey")));
}

// ---------------------------------------------------------------- dynamic

TKvPIXQRCodeDinamico::TKvPIXQRCodeDinamico() { SetPointOfInformationMethod(12); }

void TKvPIXQRCodeDinamico::AddDefaultValues()
{
    TKvBRCode::AddDefaultValues();
    SetPointOfInformationMethod(12);
}

void TKvPIXQRCodeDinamico::SetURL(const QString& v)
{
    QString u = v.trimmed();
    if (u.startsWith(QLatin1String("https://")))
        u = u.mid(8);
    MerchantAccountInformation.SetValueID(25, u);
}

void TKvPIXQRCodeDinamico::VerificarTxId(const QString& txid)
{
    const QString msg = ValidarTxId(txid, 35, 26);
    if (!msg.isEmpty())
        DoError(msg);
}

void TKvPIXQRCodeDinamico::VerificarObrigatorios() const
{
    if (URL().isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("URL")));
}
