/*
 * Writes, reads and checks Pix BR Code text, a chain of fields made of a two-digit id, a two-digit
 * length and a value. TKvEMVList keeps one level of fields in a map, and TKvBRCode adds four
 * nested templates held as separate lists. Reading fills the templates from fields 26, 27, 62 and
 * 80; writing copies them back into those fields and then computes the CRC. The static and dynamic
 * classes supply the key or URL and their own checks. ValidarBRCode stands apart: it works on the
 * raw text with a stricter reader and reports the first problem as a message.
 */
#include "pix/KvPIXBRCode.h"

#include <QLocale>
#include <algorithm>
#include <vector>

namespace {
// Pads to two digits, so 5 gives "05". A number above 99 would pass through with three digits and
// shift every field after it, so callers must stay within 0 to 99.
QString dois(int n) { return QString::number(n).rightJustified(2, '0'); }

QString MensagemInfoLonga(int tamanho, int maximo)
{
    // The room left can come out negative when the other fields alone overflow the template; the
    // message then shows 0.
    return QStringLiteral("AdditionalInfo excede o limite do BR Code: %1 caracteres, no máximo %2 com esta chave")
        .arg(tamanho)
        .arg(std::max(0, maximo));
}
} // namespace

// CRC-16 with polynomial 0x1021, initial value 0xFFFF and no bit reflection. The text "123456789"
// gives "29B1", a handy check after any change here.
QString CalcularCRC16BRCode(const QString& texto)
{
    // The CRC runs over UTF-8 bytes, while the field lengths in this code count QString
    // characters. The two differ once a value holds an accent.
    const QByteArray bytes = texto.toUtf8();
    quint16 crc = 0xFFFF;
    for (const char ch : bytes) {
        // The byte enters at the high end because the loop shifts left and tests the top bit.
        crc ^= static_cast<quint16>(static_cast<quint8>(ch)) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    // Field 63 declares four characters, so a small CRC keeps its leading zeros: 0xA3 becomes
    // "00A3".
    return QString::number(crc, 16).toUpper().rightJustified(4, '0');
}

// The second trim removes a space left at the cut: "ANA MARIA" limited to 4 gives "ANA " and then
// "ANA".
QString KvPixTextoBRCode(const QString& v, int maximo)
{
    // Fold first: a decomposed accent is two characters until it is folded,
    // and the cut counts what the code will carry.
    return KvPixRemoverAcentos(v).trimmed().left(maximo).trimmed();
}

namespace {

// Two ASCII digits at the position, or -1.
int doisDigitos(const QString& t, int pos)
{
    // A position beyond the end also gives -1, which lets lerCampos ask for a length without first
    // checking that one is there.
    if (pos + 2 > t.size())
        return -1;
    const QChar a = t.at(pos), b = t.at(pos + 1);
    // Explicit ASCII bounds are used because QChar::isDigit also accepts digits of other scripts.
    if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
        return -1;
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

// Reads one level of fields exactly: every length must fit and nothing may be
// left over. Returns the problem, empty when the text is well formed.
QString lerCampos(const QString& t, std::map<int, QString>& campos, std::vector<int>* ordem = nullptr)
{
    int pos = 0;
    while (pos < t.size()) {
        const int id = doisDigitos(t, pos);
        const int len = doisDigitos(t, pos + 2);
        // A length of 00 is refused as well, so a field that is present has at least one
        // character. The position in the message counts from 1.
        if (id < 0 || len < 1)
            return QStringLiteral("campo mal formado na posição %1").arg(pos + 1);
        // For "5802B" the field needs 4 + 2 = 6 characters and the text has 5, so the message says
        // 2 declared and 1 left.
        if (pos + 4 + len > t.size())
            return QStringLiteral("campo %1 truncado: declara %2 caracteres, restam %3")
                .arg(dois(id))
                .arg(len)
                .arg(t.size() - pos - 4);
        // Tested before storing, since the assignment below would silently replace the first
        // value.
        if (campos.count(id))
            return QStringLiteral("campo %1 repetido").arg(dois(id));
        campos[id] = t.mid(pos + 4, len);
        // The map sorts by id, so the order of reading is kept separately. Both are filled as the
        // loop goes and still show what was read before a failure.
        if (ordem)
            ordem->push_back(id);
        pos += 4 + len;
    }
    return {};
}

bool ehGuiPix(const std::map<int, QString>& t)
{
    // Letter case is ignored here, in line with GerarTexto, which keeps the GUI as it was read.
    auto it = t.find(0);
    return it != t.end() && it->second.compare(QLatin1String("br.gov.bcb.pix"), Qt::CaseInsensitive) == 0;
}

bool temChaveOuUrl(const std::map<int, QString>& t) { return t.count(1) || t.count(25); }

} // namespace

// Returns an empty string for a valid code and otherwise the first problem found; it does not
// throw for a malformed code.
QString ValidarBRCode(const QString& payload)
{
    const auto erro = [](const QString& m) { return QStringLiteral("BR Code inválido: ") + m; };
    if (payload.isEmpty())
        return erro(QStringLiteral("texto vazio"));

    std::map<int, QString> campos;
    std::vector<int> ordem;
    const QString p = lerCampos(payload, campos, &ordem);
    // Worked out before the reader's own error is reported. With stray text after "6304ABCD" the
    // reader complains of a malformed field, but 63 has already been read, so the clearer message
    // about data after the CRC is given.
    const bool crcLido = std::find(ordem.begin(), ordem.end(), 63) != ordem.end();
    if (crcLido && ordem.back() != 63)
        return erro(QStringLiteral("dados após o CRC (campo 63)"));
    if (!p.isEmpty())
        return erro(crcLido ? QStringLiteral("dados após o CRC (campo 63)") : p);
    if (!crcLido)
        return erro(QStringLiteral("sem o CRC (campo 63)"));
    // Field 63 is known to be last at this point. Only with exactly four characters does dropping
    // the last four below leave the text the CRC covers.
    if (campos[63].size() != 4)
        return erro(QStringLiteral("o CRC (campo 63) deve ter 4 caracteres"));
    // The CRC covers its own id and length, "6304", so only the four digits are cut off.
    const QString crc = CalcularCRC16BRCode(payload.left(payload.size() - 4));
    if (crc.compare(campos[63], Qt::CaseInsensitive) != 0)
        return erro(QStringLiteral("CRC %1 não confere, o texto dá %2").arg(campos[63], crc));

    // The position is taken from the reading order, because the map would list 00 first wherever
    // it stood in the text.
    if (ordem.front() != 0 || campos[0] != QLatin1String("01"))
        return erro(QStringLiteral("o campo 00 deve abrir o texto com 01"));
    const std::pair<int, const char*> obrigatorios[] = {
        {26, "26 (conta do recebedor)"}, {52, "52 (categoria)"}, {53, "53 (moeda)"}, {58, "58 (país)"},
        {59, "59 (nome do recebedor)"}, {60, "60 (cidade)"}, {62, "62 (dados adicionais)"}};
    // Presence is tested with count because operator[] on the map would insert an empty entry for
    // a missing id. The uses of 59, 60, 26 and 62 below rely on this loop having passed.
    for (const auto& [id, nome] : obrigatorios)
        if (!campos.count(id))
            return erro(QStringLiteral("falta o campo %1").arg(QLatin1String(nome)));
    // Field 01 is optional, but if present it must hold one of these two values.
    if (campos.count(1) && campos[1] != QLatin1String("11") && campos[1] != QLatin1String("12"))
        return erro(QStringLiteral("campo 01 deve ser 11 ou 12"));
    if (campos[59].size() > 25)
        return erro(QStringLiteral("nome do recebedor (campo 59) excede 25 caracteres"));
    if (campos[60].size() > 15)
        return erro(QStringLiteral("cidade (campo 60) excede 15 caracteres"));

    // Template 80 is optional. When it is missing t80 stays empty, and ehGuiPix then answers false
    // for it.
    std::map<int, QString> t26, t62, t80;
    if (const QString q = lerCampos(campos[26], t26); !q.isEmpty())
        return erro(QStringLiteral("modelo 26: ") + q);
    if (const QString q = lerCampos(campos[62], t62); !q.isEmpty())
        return erro(QStringLiteral("modelo 62: ") + q);
    if (campos.count(80))
        if (const QString q = lerCampos(campos[80], t80); !q.isEmpty())
            return erro(QStringLiteral("modelo 80: ") + q);
    if (!ehGuiPix(t26))
        return erro(QStringLiteral("o modelo 26 não traz o GUI br.gov.bcb.pix"));
    // A composite code may carry its location in template 80 under the same GUI.
    if (!temChaveOuUrl(t26) && !(ehGuiPix(t80) && temChaveOuUrl(t80)))
        return erro(QStringLiteral("o modelo 26 não traz chave Pix nem URL"));
    if (!t62.count(5))
        return erro(QStringLiteral("o modelo 62 não traz o identificador (05)"));
    return {};
}

// ---------------------------------------------------------------- TLV

QString TKvTLV::AsString() const { return dois(T) + dois(L()) + fV; }

void TKvTLV::SetAsString(const QString& s)
{
    bool okT = false, okL = false;
    const int t = s.left(2).toInt(&okT);
    const int l = s.mid(2, 2).toInt(&okL);
    const QString v = s.mid(4);
    // The text must be exactly one field: "0002AB" is accepted, while "0002ABC" fails because it
    // declares 2 characters and carries 3.
    if (s.size() < 4 || !okT || !okL || l != v.size() || v.size() > 99) {
        // Cleared before throwing, so the previous value does not survive a failed assignment.
        Clear();
        throw EKvPixException(QStringLiteral("String TLV inválida"));
    }
    T = static_cast<quint8>(t);
    fV = v;
}

// ---------------------------------------------------------------- EMV list

QString TKvEMVList::GetValueID(int AId) const
{
    // An id out of range throws, but a valid id that is not set gives an empty string. Callers use
    // that emptiness to mean not informed.
    if (AId >= 100 || AId < 0)
        throw EKvPixException(QStringLiteral("O ID máximo para EMV é 99"));
    auto it = fCampos.find(AId);
    return it == fCampos.end() ? QString() : it->second;
}

// An empty value removes the field, so what this setter stores has 1 to 99 characters, the most a
// two-digit length can declare. These exceptions do not depend on IgnoreErrors.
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
    // Values go out as stored (the setters trim), so a code read and written
    // back keeps every byte.
    QString r;
    // The map yields ids in ascending order whatever the order of the setters, which puts 00
    // first.
    for (const auto& [id, valor] : fCampos) {
        const QString v = valor.left(99);
        // A value of spaces alone can be stored but is left out of the text.
        if (v.trimmed().isEmpty())
            continue;
        r += dois(id) + dois(v.size()) + v;
    }
    return r;
}

void TKvEMVList::SetAsString(const QString& s)
{
    // More lenient than lerCampos: the last value may be shorter than declared and a repeated id
    // takes the later value. After an exception the list holds the fields read before the bad one.
    fCampos.clear();
    const QString t = s.trimmed();
    int pos = 0;
    // Stopping one short of the size means a single leftover character at the end is ignored.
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

// With IgnoreErrors set this returns, and the caller carries on with the rejected or missing
// value. Code placed after a DoError call must therefore cope with bad data.
void TKvBRCode::DoError(const QString& msg) const
{
    if (!IgnoreErrors)
        throw EKvPixException(msg);
}

// Missing and unreadable fields both give 0, so a caller cannot tell them from a stored zero.
int TKvBRCode::NumeroCampo(int id) const
{
    bool ok = false;
    const int v = GetValueID(id).toInt(&ok);
    return ok ? v : 0;
}

// Runs from the constructor and from Clear. The "***" set last takes the path in SetTxId that
// skips VerificarTxId, whose derived versions cannot be reached while the base is still being
// built.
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
    // The lists are emptied before the defaults are set, because the default txid is written into
    // AdditionalDataField. IgnoreErrors keeps its value.
    TKvEMVList::Clear();
    MerchantAccountInformation.Clear();
    OtherMerchantAccountInformation.Clear();
    AdditionalDataField.Clear();
    UnreservedTemplate.Clear();
    AddDefaultValues();
}

void TKvBRCode::Assign(const TKvBRCode& o)
{
    // The templates are separate members, so each needs its own call. A new template must be added
    // here and also in Clear, SetAsString and GerarTexto.
    AssignList(o);
    IgnoreErrors = o.IgnoreErrors;
    MerchantAccountInformation.AssignList(o.MerchantAccountInformation);
    OtherMerchantAccountInformation.AssignList(o.OtherMerchantAccountInformation);
    AdditionalDataField.AssignList(o.AdditionalDataField);
    UnreservedTemplate.AssignList(o.UnreservedTemplate);
}

void TKvBRCode::SetMerchantCategoryCode(int v)
{
    // Zero is allowed and stored as "0000"; 1 to 99 and negatives are refused. A value such as 742
    // is stored as "0742".
    if ((v != 0 && v < 100) || v > 9999)
        throw EKvPixException(QStringLiteral("MCC fora da Faixa, 0100-9999"));
    SetValueID(52, QString::number(v).rightJustified(4, '0'));
}

double TKvBRCode::TransactionAmount() const
{
    QString s = GetValueID(54).trimmed();
    // A decimal comma is accepted, so "10,50" reads as 10.5 under any system locale. A missing or
    // unreadable amount gives 0.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    return ok ? v : 0;
}

void TKvBRCode::SetTransactionAmount(double v)
{
    // Zero or a negative amount removes field 54, which yields a code without an amount.
    if (v > 0)
        SetValueID(54, FormatarValorPIX(v));
    else
        SetValueID(54, QString());
}

void TKvBRCode::SetPostalCode(const QString& v)
{
    // Only ASCII digits are kept, so "01310-100" becomes "01310100". Text without digits removes
    // the field.
    QString d;
    for (const QChar c : v)
        if (c.isDigit() && c.unicode() < 128)
            d += c;
    SetValueID(61, d);
}

void TKvBRCode::SetTxId(const QString& v)
{
    QString t = v.trimmed();
    // Empty text and "***" both mean no identifier and bypass the check of the derived class.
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
    // Tested as text and not as a number, because the default category "0000" is valid and would
    // look missing as a zero.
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

    // A GUI that was read stays as it was (another letter case, another
    // arrangement's GUI in 27 or 80): the code must come back byte for byte.
    TKvEMVList& t26 = self->MerchantAccountInformation;
    // An empty template must also erase field 26, or a value left from an earlier read would be
    // written again.
    if (t26.Count() == 0) {
        self->SetValueID(26, QString());
    } else {
        if (t26.GetValueID(0).isEmpty())
            t26.SetValueID(0, QStringLiteral("br.gov.bcb.pix"));
        // The GUI field takes 18 characters and a 36-character key takes 40. An info of 40 adds
        // 44, giving 102, so the excess is 3 and the message allows 37. Without an info text,
        // SetValueID below raises its general length error.
        const int excesso = t26.AsString().size() - 99;
        const QString info = t26.GetValueID(2);
        if (excesso > 0 && !info.isEmpty())
            throw EKvPixException(MensagemInfoLonga(info.size(), info.size() - excesso));
        self->SetValueID(26, t26.AsString());
    }
    // Does the same for the other templates. A null gui means the template has no GUI to fill in,
    // as with 62.
    auto template_ = [self](TKvEMVList& t, int id, const char* gui) {
        if (t.Count() == 0) {
            self->SetValueID(id, QString());
            return;
        }
        if (gui && t.GetValueID(0).isEmpty())
            t.SetValueID(0, QLatin1String(gui));
        self->SetValueID(id, t.AsString());
    };
    template_(self->OtherMerchantAccountInformation, 27, "br.com.other");
    template_(self->AdditionalDataField, 62, nullptr);
    template_(self->UnreservedTemplate, 80, "br.com.other");

    // The old CRC is removed first so that it is not part of the new body. Field 63 is appended by
    // hand because the map order would place it before field 80.
    self->SetValueID(63, QString());
    const QString corpo = TKvEMVList::AsString() + QStringLiteral("6304");
    const QString crc = CalcularCRC16BRCode(corpo);
    // Stored for later reads of field 63; the returned text already has it.
    self->SetValueID(63, crc);
    return corpo + crc;
}

QString TKvBRCode::AsString() const
{
    // Required fields are checked when the text is asked for, not in the setters, so callers may
    // fill them in any order.
    VerificarObrigatorios();
    return GerarTexto();
}

void TKvBRCode::SetAsString(const QString& s)
{
    // The outer level is read first, since the templates are taken from its fields. A missing
    // field gives empty text, which empties its template. The CRC is not compared here;
    // ValidarBRCode does that.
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
    // With IgnoreErrors set, an unrecognised key is still stored.
    if (IdentificarTipoChavePix(v) == tchNenhuma)
        DoError(QStringLiteral("Chave Inválida: %1").arg(v));
    MerchantAccountInformation.SetValueID(1, v.trimmed());
}

void TKvPIXQRCodeEstatico::SetAdditionalInfo(const QString& v)
{
    const QString t = KvPixRemoverAcentos(v).trimmed();
    // Only text too long for any field is refused here. Shorter text may still overflow template
    // 26, but the key can be set later, so GerarTexto makes that check.
    if (t.size() > 99) {
        // What the rest of template 26 leaves: its GUI, the key and the ISPB.
        TKvEMVList resto;
        resto.AssignList(MerchantAccountInformation);
        resto.SetValueID(2, QString());
        if (resto.GetValueID(0).isEmpty())
            resto.SetValueID(0, QStringLiteral("br.gov.bcb.pix"));
        // The 4 is the id and length of the info field itself. With only the GUI present, 99 - 18
        // - 4 leaves 77 characters.
        throw EKvPixException(MensagemInfoLonga(t.size(), 99 - resto.AsString().size() - 4));
    }
    MerchantAccountInformation.SetValueID(2, t);
}

int TKvPIXQRCodeEstatico::pss() const
{
    bool ok = false;
    const int v = MerchantAccountInformation.GetValueID(3).toInt(&ok);
    return ok ? v : 0;
}

void TKvPIXQRCodeEstatico::Setpss(int v)
{
    // A positive value is padded to eight digits, so 1234567 is stored as "01234567". Zero or less
    // removes the field.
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

// The constructor sets 12 too, because the call made from TKvBRCode's constructor runs the base
// version and not this one.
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
    // These limits differ from the static class, so a txid has to be checked by the class that
    // will carry it.
    const QString msg = ValidarTxId(txid, 35, 26);
    if (!msg.isEmpty())
        DoError(msg);
}

void TKvPIXQRCodeDinamico::VerificarObrigatorios() const
{
    // The URL takes the place the key has in the static class, and AsString runs this check before
    // writing.
    if (URL().isEmpty())
        DoError(QStringLiteral("Campo obrigatório, não informado: %1").arg(QStringLiteral("URL")));
}
