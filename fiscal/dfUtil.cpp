/*
 * Builds, checks and takes apart the 44-digit access key of fiscal documents, and offers helpers
 * for XML text and printed numbers. The functions that read a key strip non-digits and then use
 * fixed positions, so the layout joined by MontarChaveAcesso, those positions and the tests in
 * ChaveAcessoValida have to change together. Building and checking share CalcularDigitoChave for
 * the last digit.
 */
#include "fiscal/dfUtil.h"

#include "platform/Texto.h"
#include "services/KvValidador.h"

#include <QRandomGenerator>

namespace kv {

namespace dfDocumentos {

QString ApenasDigitos(const QString& texto)
{
    return kv::soDigitos(texto);
}

} // namespace dfDocumentos

using dfDocumentos::ApenasDigitos;

QString FormatarChaveAcesso(const QString& chave)
{
    const QString d = ApenasDigitos(chave);
    QString r;
    r.reserve(d.size() + d.size() / 4);
    for (qsizetype i = 0; i < d.size(); i += 4) {
        if (i > 0)
            r.append(QLatin1Char(' '));
        r.append(QStringView(d).mid(i, 4));
    }
    return r;
}

QString FormatarNumeroDocumentoFiscal(const QString& numero)
{
    // "1234" becomes "000.001.234"; longer text is cut to its first nine characters.
    QString n = numero.trimmed();
    n = n.size() >= 9 ? n.left(9) : n.rightJustified(9, QLatin1Char('0'));
    return n.mid(0, 3) + QLatin1Char('.') + n.mid(3, 3) + QLatin1Char('.') + n.mid(6, 3);
}

namespace {

QString aparar(const QString& s) { return AparaBrancos(s).toString(); }

} // namespace

// Trims characters up to 0x20 at both ends, controls included but not the no-break space U+00A0.
// The result points into the source text, which must outlive it.
QStringView AparaBrancos(QStringView s)
{
    qsizetype ini = 0;
    qsizetype fim = s.size();
    while (ini < fim && s.at(ini).unicode() <= 0x20)
        ++ini;
    while (fim > ini && s.at(fim - 1).unicode() <= 0x20)
        --fim;
    return s.mid(ini, fim - ini);
}

namespace {

// A character reference's code point as text; U+FFFD for one no XML text may hold.
void anexarCodigo(QString& r, uint cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        r.append(QChar(QChar::ReplacementCharacter));
    else
        r.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1));
}

} // namespace

QString DesfazerEscapeXML(QStringView texto)
{
    static const QString cdataIni = QStringLiteral("<![CDATA[");
    static const QString cdataFim = QStringLiteral("]]>");
    // A content holds a "<" only inside a CDATA section.
    const qsizetype cdata = ProximoCaractere(texto, u'<') < 0 ? -1 : texto.indexOf(cdataIni);
    // Inside CDATA an ampersand is plain text, so this path returns without decoding references.
    // The end marker is searched in r after the opening one is removed, because positions have
    // shifted.
    if (cdata >= 0) {
        QString r = texto.toString();
        r.remove(cdata, cdataIni.size());
        const qsizetype f = r.indexOf(cdataFim);
        if (f >= 0)
            r.remove(f, cdataFim.size());
        return aparar(r);
    }
    if (ProximoCaractere(texto, u'&') < 0)
        return AparaBrancos(texto).toString();

    static const std::pair<QLatin1StringView, QChar> entidades[] = {
        {QLatin1StringView("&amp;"), QLatin1Char('&')},  {QLatin1StringView("&lt;"), QLatin1Char('<')},
        {QLatin1StringView("&gt;"), QLatin1Char('>')},   {QLatin1StringView("&quot;"), QLatin1Char('"')},
        {QLatin1StringView("&#39;"), QLatin1Char('\'')}};
    QString r;
    r.reserve(texto.size());
    const QStringView v = texto;
    qsizetype i = 0;
    // Each reference is decoded once and i moves past it, so "&amp;lt;" gives "&lt;" and not a
    // bracket.
    while (i < v.size()) {
        const qsizetype amp = v.indexOf(QLatin1Char('&'), i);
        if (amp < 0) {
            r.append(v.mid(i));
            break;
        }
        r.append(v.mid(i, amp - i));
        i = amp;
        bool feito = false;
        for (const auto& [ent, ch] : entidades) {
            if (v.mid(i).startsWith(ent)) {
                r.append(ch);
                i += ent.size();
                feito = true;
                break;
            }
        }
        if (feito)
            continue;
        // In "&#xE1;" the digits start at i + 3 and give "á"; an empty "&#x;" fails the length
        // test and stays as text.
        if (v.mid(i).startsWith(QLatin1StringView("&#x"))) {
            const qsizetype fim = v.indexOf(QLatin1Char(';'), i + 3);
            if (fim > i + 3) {
                const QStringView digitos = v.mid(i + 3, fim - i - 3);
                bool ok = false;
                const uint cp = digitos.toUInt(&ok, 16);
                if (!ok)
                    r.append(digitos);
                else
                    anexarCodigo(r, cp);
                i = fim + 1;
                continue;
            }
        } else if (v.mid(i).startsWith(QLatin1StringView("&#"))) {
            // Decimal reference: only digits up to the ';'.
            qsizetype fim = i + 2;
            // The limit admits ten digits, enough for a 32-bit value; a ten-digit number too large
            // for one fails to convert and becomes U+FFFD.
            while (fim < v.size() && fim - i < 12 && v.at(fim) >= QLatin1Char('0') && v.at(fim) <= QLatin1Char('9'))
                ++fim;
            if (fim > i + 2 && fim < v.size() && v.at(fim) == QLatin1Char(';')) {
                bool ok = false;
                const uint cp = v.mid(i + 2, fim - i - 2).toUInt(&ok, 10);
                anexarCodigo(r, ok ? cp : 0);
                i = fim + 1;
                continue;
            }
        }
        // An ampersand that starts no known reference is copied alone, so the loop still advances.
        r.append(v.at(i));
        ++i;
    }
    return aparar(r);
}

int PosicaoAPartir(const QString& procurado, const QString& texto, int inicio)
{
    // Positions count from 1 and 0 means not found: "b" in "abcb" from 3 gives 4.
    if (procurado.isEmpty())
        return 0;
    if (inicio < 1)
        inicio = 1;
    const qsizetype p = texto.indexOf(procurado, inicio - 1);
    return p < 0 ? 0 : int(p + 1);
}

bool TemAssinaturaXML(const QString& xml)
{
    // "<signature" in the lower-cased text, without lower-casing all of it.
    static const char16_t procurado[] = u"signature";
    constexpr qsizetype tam = 9;
    const QStringView v(xml);
    // The bound keeps the nine characters after the bracket inside the text. Longer names that
    // begin the same way, such as SignatureValue, match too.
    for (qsizetype p = v.indexOf(QLatin1Char('<')); p >= 0 && p + tam < v.size();
         p = v.indexOf(QLatin1Char('<'), p + 1)) {
        qsizetype i = 0;
        while (i < tam && v.at(p + 1 + i).toLower().unicode() == procurado[i])
            ++i;
        if (i == tam)
            return true;
    }
    return false;
}

bool CalcularDigitoChave(const QString& chave43, int& digito)
{
    const QString d = ApenasDigitos(chave43);
    if (d.size() != 43)
        return false;
    // The weights run from 2 to 9 starting at the right and repeat. A remainder of 3 gives digit
    // 8; remainders 0 and 1 would give 11 and 10, which do not fit one digit, so they give 0.
    static const char pesos[] = "4329876543298765432987654329876543298765432";
    int soma = 0;
    for (int i = 0; i < 43; ++i)
        soma += d.at(i).digitValue() * (pesos[i] - '0');
    const int r = soma % 11;
    digito = r <= 1 ? 0 : 11 - r;
    return true;
}

bool CodigoUFValido(int codigo)
{
    static const int codigos[] = {12, 27, 16, 13, 29, 23, 53, 32, 52, 21, 51, 50, 31, 15, 25,
                                  41, 26, 22, 33, 24, 43, 11, 14, 42, 35, 28, 17, 90, 91};
    for (int c : codigos) {
        if (c == codigo)
            return true;
    }
    return false;
}

bool AnoMesValido(const QString& anoMes)
{
    // Comparing the length before and after stripping refuses mixed text such as "24a1"; "2413"
    // passes here and fails on month 13.
    if (anoMes.size() != 4 || ApenasDigitos(anoMes).size() != 4)
        return false;
    const int mes = anoMes.mid(2, 2).toInt();
    return mes >= 1 && mes <= 12;
}

namespace {
int inteiro(const QString& s)
{
    // An empty slice gives 0, so a field past the end of a short key reads as 0.
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : 0;
}
} // namespace

QString ModeloDaChave(const QString& chave)
{
    return ApenasDigitos(chave).mid(20, 2);
}

int UFDaChave(const QString& chave)
{
    return inteiro(ApenasDigitos(chave).left(2));
}

int DigitoDaChave(const QString& chave)
{
    return inteiro(ApenasDigitos(chave).right(1));
}

int SerieDaChave(const QString& chave)
{
    const QString d = ApenasDigitos(chave);
    return d.mid(20, 2) == QLatin1String("59") ? inteiro(d.mid(22, 9)) : inteiro(d.mid(22, 3));
}

int CodigoNumericoDaChave(const QString& chave)
{
    // The code ends just before the check digit at index 43 in each layout: 37 + 6, 36 + 7 and 35
    // + 8.
    const QString d = ApenasDigitos(chave);
    const QString modelo = d.mid(20, 2);
    if (modelo == QLatin1String("59"))
        return inteiro(d.mid(37, 6));
    if (modelo == QLatin1String("62") || modelo == QLatin1String("66") || modelo == QLatin1String("99"))
        return inteiro(d.mid(36, 7));
    return inteiro(d.mid(35, 8));
}

int TipoEmissaoDaChave(const QString& chave)
{
    const QString d = ApenasDigitos(chave);
    // Index 34 exists only from 35 digits on.
    if (d.mid(20, 2) == QLatin1String("59") || d.size() < 35)
        return 0;
    return d.at(34).digitValue();
}

QString CNPJCPFDaChave(const QString& chave)
{
    const QString d = ApenasDigitos(chave);
    // Both slices end at index 19, a CPF taking the last 11 of the 14 places. The length of the
    // result tells ChaveAcessoValida which was chosen: for model 55 with emission digit 1, series
    // 915 gives 11 digits and series 1 gives 14.
    const QString cnpj = d.mid(6, 14);
    const QString cpf = d.mid(9, 11);
    const QString modelo = d.mid(20, 2);
    const QString tpEmis = d.mid(34, 1);
    const int serie = inteiro(d.mid(22, 3));
    if (modelo == QLatin1String("55") || modelo == QLatin1String("65")) {
        if (tpEmis == QLatin1String("3"))
            return d.mid(29, 1) == QLatin1String("2") ? cpf : cnpj;
        return serie >= 910 && serie <= 969 ? cpf : cnpj;
    }
    if (modelo == QLatin1String("57"))
        return tpEmis == QLatin1String("3") ? cpf : cnpj;
    if (modelo == QLatin1String("58"))
        return serie >= 920 && serie <= 969 ? cpf : cnpj;
    return cnpj;
}

bool ChaveAcessoValida(const QString& chave)
{
    const QString d = ApenasDigitos(chave);
    if (d.size() != 44)
        return false;
    int digito = 0;
    if (!CalcularDigitoChave(d.left(43), digito) || digito != d.at(43).digitValue())
        return false;
    if (!CodigoUFValido(d.left(2).toInt()))
        return false;
    if (!AnoMesValido(d.mid(2, 4)))
        return false;
    const QString doc = CNPJCPFDaChave(d);
    // The validators' result is empty when the number passes.
    return (doc.size() == 11 ? ValidarCPF(doc) : ValidarCNPJ(doc)).isEmpty();
}

QString NumeroComZeros(qint64 numero, int largura)
{
    // Fields keep their width whatever the value: in width 3, 7 gives "007" and 1234 gives "234".
    const QString s = QString::number(numero).rightJustified(largura, QLatin1Char('0'));
    return s.right(largura);
}

bool CodigoNumericoPermitido(int codigo, int numeroDocumento, int digitos)
{
    if (codigo == numeroDocumento || codigo == 0)
        return false;
    for (int d = 1; d <= 9; ++d) {
        if (codigo == QString(digitos, QChar(u'0' + d)).toInt())
            return false;
    }
    // Refuses ascending runs, also across the turn from 9 to 0: with eight digits, inicio 5 builds
    // 56789012.
    for (int inicio = 0; inicio <= 9; ++inicio) {
        QString ciclo;
        for (int k = 0; k < digitos; ++k)
            ciclo.append(QChar(u'0' + (inicio + k) % 10));
        if (codigo == ciclo.toInt())
            return false;
    }
    return true;
}

int GerarCodigoNumerico(int numeroDocumento, int digitos)
{
    const int limite = QString(digitos, QLatin1Char('9')).toInt();
    int codigo = 0;
    do {
        // bounded excludes its limit, so eight digits draw from 0 to 99999998, again and again
        // until a code is permitted.
        codigo = int(QRandomGenerator::global()->bounded(limite));
    } while (!CodigoNumericoPermitido(codigo, numeroDocumento, digitos));
    return codigo;
}

QString MontarChaveAcesso(int codigoUF, int ano, int mes, const QString& cnpjCpf, int modelo, int serie,
                          int numero, int tipoEmissao, int codigoNumerico, int digitoExtra)
{
    const bool extra = digitoExtra >= 0 && digitoExtra <= 9;
    // The extra digit takes one place from the numeric code, so the key has 43 digits before its
    // check digit in both forms.
    const int largura = extra ? 7 : 8;
    if (codigoNumerico == 0 || codigoNumerico == -1)
        codigoNumerico = GerarCodigoNumerico(numero, largura);
    else if (codigoNumerico < -1)
        codigoNumerico = 0;
    // These fields add up to 35 digits. An 11-digit CPF gets three zeros in front, which
    // CNPJCPFDaChave skips again; longer numbers are not cut, so cnpjCpf must hold at most 14
    // digits.
    QString chave = NumeroComZeros(codigoUF, 2) + NumeroComZeros(ano % 100, 2) + NumeroComZeros(mes, 2) +
                    ApenasDigitos(cnpjCpf).rightJustified(14, QLatin1Char('0')) + NumeroComZeros(modelo, 2) +
                    NumeroComZeros(serie, 3) + NumeroComZeros(numero, 9) + NumeroComZeros(tipoEmissao, 1);
    if (extra)
        chave += QString::number(digitoExtra);
    chave += NumeroComZeros(codigoNumerico, largura);
    int digito = 0;
    CalcularDigitoChave(chave, digito);
    return chave + QString::number(digito);
}

} // namespace kv
