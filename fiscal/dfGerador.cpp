/*
 * Builds the XML text of fiscal documents piece by piece and gathers alerts about their values
 * along the way. wGrupo opens and closes groups and keeps the tag path and the indentation level;
 * wCampo formats one value, checks it and writes its tag; wAlerta turns a finding into a line of
 * ListaDeAlertas. Text accumulates in ArquivoFormatoXML in the order of the calls, so groups must
 * be opened and closed in matching pairs. TSignature uses a generator of its own in the same way
 * to write the signature group.
 */
#include "fiscal/dfGerador.h"

#include "fiscal/dfUtil.h"

#include "services/KvValidador.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace kv {

namespace {

// Form D splits an accented letter into its base letter and a combining mark, and the marks are
// dropped: "ção" becomes "cao". Characters with no such split, like "º", stay.
QString semAcentos(const QString& s)
{
    QString d = s.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (QChar c : d) {
        if (c.category() != QChar::Mark_NonSpacing)
            r.append(c);
    }
    return r;
}

// Works in one pass over the source, so the ampersands it inserts are not escaped again. The input
// must be raw text: an entity already present would have its ampersand escaped a second time.
QString escaparXML(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': r += QLatin1String("&amp;"); break;
        case '<': r += QLatin1String("&lt;"); break;
        case '>': r += QLatin1String("&gt;"); break;
        case '"': r += QLatin1String("&quot;"); break;
        case '\'': r += QLatin1String("&#39;"); break;
        default: r += c;
        }
    }
    return r;
}

int casasDe(TdfTipoCampo t)
{
    using T = TdfTipoCampo;
    switch (t) {
    case T::tcDe1: return 1;
    case T::tcDe2: return 2;
    case T::tcDe3: return 3;
    case T::tcDe4: return 4;
    case T::tcDe5: return 5;
    case T::tcDe6: return 6;
    case T::tcDe7: return 7;
    case T::tcDe8: return 8;
    case T::tcDe10: return 10;
    // Marks a type without decimals. wCampo sends every type it does not name to its decimal
    // branch, so a new decimal type needs a case here, or the -1 would be used there as a number
    // of places.
    default: return -1;
    }
}

} // namespace

bool TGerador::listada(const QString& lista, const QString& tag)
{
    // Splitting an empty list would give one empty entry, which would match an empty tag.
    if (lista.isEmpty())
        return false;
    // Whole entries are compared, case included: "Transform" in the list does not match the tag
    // "Transforms", nor a tag followed by attributes.
    return lista.split(QLatin1Char('|')).contains(tag);
}

QString TGerador::recuo() const
{
    // The level can drop below zero when more groups are closed than opened, hence the lower
    // bound. Level 2 with a size of 3 gives six spaces.
    return QString(qMax(0, Opcoes.NivelIdentacao * Opcoes.TamanhoIdentacao), QLatin1Char(' '));
}

// The order counts. Accents go first, then the markup characters are escaped, and only then is
// QuebraLinha inserted, so that a break written as markup or as an entity is not escaped itself.
QString TGerador::filtrarTexto(const QString& s) const
{
    QString r = Opcoes.RetirarAcentos ? semAcentos(s) : s;
    r = escaparXML(r);
    if (Opcoes.RetirarEspacos) {
        static const QRegularExpression brancos(QStringLiteral(" {2,}"));
        r.replace(brancos, QStringLiteral(" "));
    }
    // The pair is replaced before the single line feed; the other way round, a carriage return
    // would be left in front of each break.
    r.replace(QLatin1String("\r\n"), Opcoes.QuebraLinha);
    r.replace(QLatin1Char('\n'), Opcoes.QuebraLinha);
    return r.trimmed();
}

void TGerador::wAlerta(const QString& ID, const QString& TAG, const QString& Descricao, const QString& Alerta)
{
    // Lets wCampo call this for each field without testing first: an empty message adds nothing.
    if (Alerta.trimmed().isEmpty())
        return;
    QString s = Opcoes.FormatoAlerta;
    s.replace(QLatin1String("%TAGNIVEL%"), TagNivel);
    s.replace(QLatin1String("%TAG%"), TAG);
    s.replace(QLatin1String("%ID%"), ID);
    s.replace(QLatin1String("%MSG%"), Alerta);
    s.replace(QLatin1String("%DESCRICAO%"), Descricao.trimmed());
    ListaDeAlertas.append(s);
}

void TGerador::wTexto(const QString& Texto)
{
    // Appended as it is, without escaping, indentation or alerts; the caller answers for
    // well-formed XML.
    ArquivoFormatoXML += Texto;
}

// Takes the tag without its angle brackets: a leading slash closes a group, attributes may follow
// the name, and a trailing slash makes an empty element. Pass Identar as false for the last kind,
// since no closing call will bring the level down again.
void TGerador::wGrupo(const QString& TAG, const QString& ID, bool Identar)
{
    const bool fechando = TAG.startsWith(QLatin1Char('/'));
    // The prefix goes after the slash: with the prefix "ds:", "/Reference" becomes
    // "/ds:Reference".
    const QString texto = fechando ? QLatin1Char('/') + Prefixo + TAG.mid(1) : Prefixo + TAG;
    const QString nome = (fechando ? TAG.mid(1) : TAG).section(QLatin1Char(' '), 0, 0);
    // An empty ID, usual in closing calls, keeps the last one in IDNivel.
    if (!ID.isEmpty())
        IDNivel = ID.toUpper();

    if (!listada(IgnorarTagNivel, TAG)) {
        if (fechando) {
            // Cuts the path back to the most recent opening of this group. Whatever was added
            // after it goes too, including empty elements, which have no closing call of their
            // own.
            const qsizetype p = TagNivel.lastIndexOf(QLatin1Char('<') + nome);
            if (p >= 0)
                TagNivel.truncate(p);
        } else {
            TagNivel += QLatin1Char('<') + TAG + QLatin1Char('>');
        }
    }
    // Lowered before writing, so the closing tag lines up with its opening tag; the raise for an
    // opening tag comes after writing. A closing tag that is also listed drops one level, not two.
    if ((fechando && Identar) || listada(IgnorarTagIdentacao, TAG))
        --Opcoes.NivelIdentacao;
    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += recuo() + QLatin1Char('<') + texto + QLatin1String(">\n");
    else
        ArquivoFormatoXML += QLatin1Char('<') + texto + QLatin1Char('>');
    if (!fechando && Identar)
        ++Opcoes.NivelIdentacao;
}

// Works in three steps: the value becomes text according to Tipo, the text is checked against min
// and max, and the tag is written. An ocorrencias of 0 leaves out an empty field, 1 writes it as
// an empty tag, and a negative value skips the field without any check.
void TGerador::wCampo(TdfTipoCampo Tipo, const QString& ID, const QString& TAG, int min, int max,
                      int ocorrencias, const QVariant& valor, const QString& Descricao, const QString& Atributo)
{
    if (ocorrencias < 0)
        return;
    using T = TdfTipoCampo;
    QString texto;
    bool vazio = false;
    bool ehTexto = false;
    QString alerta;
    const int casas = casasDe(Tipo);
    switch (Tipo) {
    case T::tcStr:
    case T::tcEsp:
        texto = valor.toString().trimmed();
        // tcEsp is trimmed like tcStr but is not marked as text, so it skips filtrarTexto and is
        // written unescaped; its content must already be fit for XML.
        ehTexto = Tipo == T::tcStr;
        vazio = texto.isEmpty();
        break;
    case T::tcStrOrig:
        texto = valor.toString();
        ehTexto = true;
        vazio = texto.isEmpty();
        break;
    case T::tcInt:
    case T::tcInt64: {
        bool ok = false;
        const qlonglong n = valor.toLongLong(&ok);
        // Padded with zeros up to min: 7 with min 3 gives "007". A value that is not a number
        // counts as 0.
        texto = QString::number(ok ? n : 0).rightJustified(min, QLatin1Char('0'));
        // Zero is empty only for an optional field; a mandatory one writes it.
        vazio = ocorrencias == 0 && (!ok || n == 0);
        break;
    }
    case T::tcDat:
    case T::tcDatCFe:
    case T::tcDatVcto:
    case T::tcDatBol:
    case T::tcDatHor:
    case T::tcDatHorCFe: {
        const QDateTime d = valor.toDateTime();
        vazio = !d.isValid();
        const char* fmt = Tipo == T::tcDat ? "yyyy-MM-dd"
                        : Tipo == T::tcDatCFe ? "yyyyMMdd"
                        : Tipo == T::tcDatVcto ? "dd/MM/yyyy"
                        : Tipo == T::tcDatBol ? "ddMMyyyy"
                        : Tipo == T::tcDatHor ? "yyyy-MM-ddThh:mm:ss"
                                               : "yyyyMMddhhmmss";
        if (!vazio)
            texto = d.toString(QLatin1String(fmt));
        break;
    }
    case T::tcHor:
    case T::tcHorCFe: {
        const QTime t = valor.toTime();
        vazio = !t.isValid();
        if (!vazio)
            texto = t.toString(QLatin1String(Tipo == T::tcHor ? "hh:mm:ss" : "hhmmss"));
        break;
    }
    case T::tcBoolStr:
        // vazio stays false, so an optional boolean is written even when it is false.
        texto = valor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case T::tcNumStr: {
        texto = valor.toString().trimmed();
        // Decided before the padding below, which would otherwise turn a missing value into a row
        // of zeros that looks filled.
        vazio = texto.isEmpty();
        if (!vazio && dfDocumentos::ApenasDigitos(texto) != texto)
            alerta = QString::fromUtf8("Conteúdo inválido");
        texto = texto.rightJustified(min, QLatin1Char('0'));
        break;
    }
    default: {  // decimals
        bool ok = false;
        double n = valor.toDouble(&ok);
        if (!ok)
            n = 0;
        vazio = ocorrencias == 0 && n == 0;
        if (!Opcoes.SuprimirDecimais) {
            // The limits count digits, so one place is added for the separator: with max 5 and two
            // decimals, "123.45" has six characters and passes.
            ++min;
            ++max;
        }
        const double escala = std::pow(10.0, casas);
        // Looks for digits beyond the allowed places. With two places, 1.234 scales to 123.4,
        // which is 0.4 off a whole number, and raises the alert; 0.29 scales to 28.999999999999996
        // and passes, thanks to the tolerance for binary fractions.
        if (std::abs(n * escala - std::round(n * escala)) > 1e-6 * std::max(1.0, std::abs(n * escala)))
            alerta = QString::fromUtf8("Numero máximo de casas decimais permitidas ") + QString::number(casas);
        if (Opcoes.SuprimirDecimais && n == std::trunc(n))
            texto = QString::number(qlonglong(n));
        else
            texto = QString::number(n, 'f', casas).replace(QLatin1Char('.'), Opcoes.DecimalChar);
        break;
    }
    }

    const qsizetype tamanho = texto.size();
    // A finding from the type check takes precedence, and the size is then not judged.
    if (alerta.isEmpty()) {
        // Needs min above 0, so a mandatory field called with min 0 may be empty without an alert.
        if (ocorrencias == 1 && vazio && min > 0)
            alerta = QStringLiteral("Nenhum valor informado");
        else if (tamanho > 0 && tamanho < min)
            alerta = QString::fromUtf8("Tamanho menor que o mínimo permitido");
        // The size is that of the text before escaping, so an "&" counts as one character.
        if (tamanho > max)
            alerta = QString::fromUtf8("Tamanho maior que o máximo permitido");
    }
    if (!alerta.isEmpty() && alerta != QLatin1String("Nenhum valor informado") && !vazio)
        alerta += QLatin1String(" [") + texto + QLatin1Char(']');
    wAlerta(ID, TAG, Descricao, alerta);

    // In this mode the alerts above are the only outcome of the call.
    if (Opcoes.SomenteValidar)
        return;
    const QString nome = Prefixo + TAG;
    const QString abre = Atributo.isEmpty() ? nome : nome + QLatin1Char(' ') + Atributo;
    QString linha;
    if (vazio) {
        // An empty field is written only when it is mandatory, which keeps its tag in the document
        // even though the alert has been raised.
        if (ocorrencias != 1)
            return;
        linha = Opcoes.TagVaziaNoFormatoResumido ? QLatin1Char('<') + abre + QLatin1String("/>")
                                                  : QLatin1Char('<') + abre + QLatin1String("></") + nome +
                                                        QLatin1Char('>');
    } else {
        linha = QLatin1Char('<') + abre + QLatin1Char('>') + (ehTexto ? filtrarTexto(texto) : texto) +
                QLatin1String("</") + nome + QLatin1Char('>');
    }
    if (Opcoes.IdentarXML)
        linha = recuo() + linha + QLatin1Char('\n');
    ArquivoFormatoXML += linha;
}

// Chooses between the CNPJ and CPF tags by the number of digits, punctuation ignored. Up to 11
// digits is a CPF; 12 or more, or none at all, is a CNPJ. Nine digits with PreencheZeros are thus
// taken for a CPF that lost its leading zeros and are padded to 11.
void TGerador::wCampoCNPJCPF(const QString& ID1, const QString& ID2, const QString& CNPJCPF, bool PreencheZeros,
                             bool obrigatorio)
{
    QString d = dfDocumentos::ApenasDigitos(CNPJCPF);
    const int ocorrencias = obrigatorio ? 1 : 0;
    if (d.size() >= 12 || d.isEmpty()) {
        // An empty mandatory value becomes fourteen zeros. An empty optional one is left empty, so
        // that wCampo omits the tag.
        if (PreencheZeros && (obrigatorio || !d.isEmpty()))
            d = d.rightJustified(14, QLatin1Char('0'));
        // min is 0, so wCampo does not complain of a missing or short number; the checks here do
        // that.
        wCampo(TdfTipoCampo::tcStr, ID1, QStringLiteral("CNPJ"), 0, 14, ocorrencias, d);
        if (!d.isEmpty() && !ValidarCNPJ(d).isEmpty())
            wAlerta(ID1, QStringLiteral("CNPJ"), QStringLiteral("CNPJ"), QString::fromUtf8("Conteúdo inválido"));
    } else {
        if (PreencheZeros)
            d = d.rightJustified(11, QLatin1Char('0'));
        wCampo(TdfTipoCampo::tcStr, ID2, QStringLiteral("CPF"), 0, 11, ocorrencias, d);
        if (!ValidarCPF(d).isEmpty())
            wAlerta(ID2, QStringLiteral("CPF"), QStringLiteral("CPF"), QString::fromUtf8("Conteúdo inválido"));
    }
    // Counts the digits as given, before padding: a number of 12 digits raises this alert even if
    // the padded form was accepted above.
    const qsizetype n = dfDocumentos::ApenasDigitos(CNPJCPF).size();
    if (n != 0 && n != 11 && n != 14)
        wAlerta(ID1 + QLatin1Char('-') + ID2, QStringLiteral("CNPJ/CPF"), QStringLiteral("CNPJ/CPF"),
                QString::fromUtf8("Conteúdo inválido"));
}

bool TGerador::SalvarArquivo(const QString& CaminhoArquivo, TdfFormatoGravacao formato) const
{
    // Both branches are members, so the reference binds without a copy. Any format other than
    // fgXML selects the TXT text.
    const QString& texto = formato == TdfFormatoGravacao::fgXML ? ArquivoFormatoXML : ArquivoFormatoTXT;
    return kv::writeFileAtomic(CaminhoArquivo, texto.toUtf8());
}

// Empties the four values and leaves Gerador with its options; Assign copies the same four.
void TSignature::Clear()
{
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature& outra)
{
    URI = outra.URI;
    DigestValue = outra.DigestValue;
    SignatureValue = outra.SignatureValue;
    X509Certificate = outra.X509Certificate;
}

// Writes the signature group from values set beforehand; nothing is signed or calculated here. The
// algorithms are fixed, so DigestValue and SignatureValue must have been made with RSA and SHA-1
// over this same structure. The result is false if a mandatory value is empty, but the XML is
// written all the same.
bool TSignature::GerarXML()
{
    TGerador& g = Gerador;
    // Starting from empty text and alerts makes the method repeatable and ties the result to this
    // run alone.
    g.ArquivoFormatoXML.clear();
    g.ListaDeAlertas.clear();
    g.Opcoes.TagVaziaNoFormatoResumido = false;
    g.IgnorarTagIdentacao = QStringLiteral("Reference URI|/Reference|DigestMethod|/Transforms|Transform");
    g.wGrupo(QStringLiteral("Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\""), QStringLiteral("XS01"));
    g.wGrupo(QStringLiteral("SignedInfo"), QStringLiteral("XS02"));
    // The final slash makes an empty element, and false keeps the indentation level, as no closing
    // call follows.
    g.wGrupo(QStringLiteral("CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /"),
             QStringLiteral("XS03"), false);
    g.wGrupo(QStringLiteral("SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" /"),
             QStringLiteral("XS05"), false);
    g.wGrupo(QStringLiteral("Reference URI=\"") + URI + QLatin1Char('"'), QStringLiteral("XS07"));
    g.wGrupo(QStringLiteral("Transforms"), QStringLiteral("XS10"));
    g.wGrupo(QStringLiteral("Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" /"),
             QStringLiteral("XS12"), false);
    g.wGrupo(QStringLiteral("Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /"),
             QStringLiteral("XS13"), false);
    g.wGrupo(QStringLiteral("/Transforms"));
    g.wGrupo(QStringLiteral("DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" /"),
             QStringLiteral("XS15"), false);
    // The elements follow the sequence that XML-DSig prescribes, with DigestValue after
    // DigestMethod and still inside Reference; moving a call would make the signature invalid
    // against the schema.
    g.wCampo(TdfTipoCampo::tcStr, QStringLiteral("XS17"), QStringLiteral("DigestValue"), 1, 999, 1, DigestValue);
    g.wGrupo(QStringLiteral("/Reference"));
    g.wGrupo(QStringLiteral("/SignedInfo"));
    g.wCampo(TdfTipoCampo::tcStr, QStringLiteral("XS18"), QStringLiteral("SignatureValue"), 1, 999, 1,
             SignatureValue);
    g.wGrupo(QStringLiteral("KeyInfo"), QStringLiteral("XS19"));
    g.wGrupo(QStringLiteral("X509Data"), QStringLiteral("XS20"));
    g.wCampo(TdfTipoCampo::tcStr, QStringLiteral("XS21"), QStringLiteral("X509Certificate"), 1, 999, 1,
             X509Certificate);
    g.wGrupo(QStringLiteral("/X509Data"));
    g.wGrupo(QStringLiteral("/KeyInfo"));
    g.wGrupo(QStringLiteral("/Signature"));
    return g.ListaDeAlertas.isEmpty();
}

} // namespace kv
