/*
 * Reads the XML of an NF-e/NFC-e into the NFe object by text search, without building a tree.
 * LerXml first brings the tags into one fixed form and notes where the items begin and end, then
 * checks Id and versao and runs the group readers in document order. They all share one Leitor,
 * whose current group is changed by each cut, so a method must read the fields of a group before
 * it cuts a deeper one. The version read from the header decides which fields are looked for. The
 * header must be read before the items, because the IPI default depends on it. The reader's own
 * text is put back at the end, also after an exception.
 */
#include "fiscal/dfNFeR.h"

#include "fiscal/dfExcecoes.h"
#include "fiscal/dfUtil.h"

#include <cmath>

namespace kv {

namespace {

using T = TdfTipoCampo;

// Currency keeps four decimals.
double cur(double v)
{
    // std::round takes halves away from zero. For example 1.23456 becomes 12345.6, then 12346, and
    // so 1.2346.
    return std::round(v * 10000.0) / 10000.0;
}

// Calls a converter of the form conv(ok, text) and drops its success flag. For a text the
// converter does not know, the field receives whatever value the converter returns in that case.
template <class Conv>
auto cod(Conv conv, const QString& s)
{
    bool ok = false;
    return conv(ok, s);
}

// Field shorthands over the reader's current group.
struct Campos {
    // A reference, so every Campos object sees the same current group. After a cut made through
    // one of them, or by a called method, the shorthands read from the new group.
    TLeitor& L;
    QString s(const QString& tag) const { return L.rStr(tag); }
    QString esp(const QString& tag) const { return L.rCampo(T::tcEsp, tag).toString(); }
    int i(const QString& tag) const { return L.rInt(tag); }
    // The d2, d3 and d4 shorthands differ in the field type they pass to the reader; cur then
    // brings all three results to the same four decimals.
    double d2(const QString& tag) const { return cur(L.rDbl(T::tcDe2, tag)); }
    double d3(const QString& tag) const { return cur(L.rDbl(T::tcDe3, tag)); }
    double d4(const QString& tag) const { return cur(L.rDbl(T::tcDe4, tag)); }
    // Not passed through cur: a unit price such as 1.2345678901 would otherwise shrink to 1.2346
    // and no longer agree with the line total.
    double d10(const QString& tag) const { return L.rDbl(T::tcDe10, tag); }
    QDateTime dat(const QString& tag) const { return L.rDataHora(T::tcDat, tag); }
    QDateTime dh(const QString& tag) const { return L.rDataHora(T::tcDatHor, tag); }
    // Integer codes convert through the text of the number read.
    QString ic(const QString& tag) const { return QString::number(L.rInt(tag)); }
    // Cuts the occurrence number item of a group, counted from 1, and makes it the current one.
    // The loops below count upwards and end at the first number for which this gives false. Level
    // numbers grow with the nesting.
    bool extrai(int nivel, const QString& tag, int item = 1) const
    {
        return L.rExtraiGrupo(nivel, tag, {}, item);
    }
};

// Serves as the presence test for Id, which counts as missing when it holds no digit at all. An
// empty string gives false.
bool temDigito(const QString& s)
{
    for (QChar c : s) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// Just the four characters that XML treats as white space. QChar::isSpace would also accept
// others, such as the no-break space, which are ordinary content in XML.
bool brancoXml(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Inside every start and end tag, any run of XML white space becomes one
// blank, and none is left before ">", "/>" or around "=", so that a tag is
// found whatever line breaks or indentation the writer put into it.
// Attribute values, comments, CDATA sections and the declaration are kept as
// written. The text is returned as it is when nothing changes.
QString normalizarMarcas(const QString& texto)
{
    const QStringView v(texto);
    const qsizetype n = v.size();
    QString r;
    bool mudou = false;
    qsizetype copiado = 0;  // v[0, copiado) is already in r
    // Replaces v[de, ate) by por: it first appends the untouched stretch since the last change,
    // then the replacement, and moves copiado to ate. Calls must come in ascending order without
    // overlap. The result is allocated at the first change only, and n characters are enough
    // because a replacement is no longer than the run it stands for.
    auto trocar = [&](qsizetype de, qsizetype ate, QStringView por) {
        if (!mudou) {
            r.reserve(n);
            mudou = true;
        }
        r.append(v.mid(copiado, de - copiado));
        r.append(por);
        copiado = ate;
    };
    qsizetype i = ProximoCaractere(v, u'<');
    while (i >= 0 && i < n) {
        // Gives the position just after the next fim, or n when there is none. In that case the
        // scan ends and the rest of the text stays as written.
        auto pularAte = [&](QLatin1StringView fim) {
            const qsizetype f = v.indexOf(fim, i);
            return f < 0 ? n : f + fim.size();
        };
        qsizetype prox;
        const bool exclamacao = i + 1 < n && v.at(i + 1) == QLatin1Char('!');
        // Comments and CDATA sections are tested before the general "<!" case because they may
        // contain ">" and "<". Ending one at its first ">" would let the scan take a "<" in its
        // content for a tag and change text that must stay.
        if (exclamacao && v.mid(i).startsWith(QLatin1StringView("<!--"))) {
            prox = pularAte(QLatin1StringView("-->"));
        } else if (exclamacao && v.mid(i).startsWith(QLatin1StringView("<![CDATA["))) {
            prox = pularAte(QLatin1StringView("]]>"));
        } else if (i + 1 < n && (v.at(i + 1) == QLatin1Char('?') || v.at(i + 1) == QLatin1Char('!'))) {
            prox = pularAte(QLatin1StringView(">"));
        } else {
            qsizetype j = i + 1;
            // Walks one tag from the character after "<". A further "<" also ends the walk: the
            // tag was left open, and the scan starts afresh from there.
            while (j < n && v.at(j) != QLatin1Char('>') && v.at(j) != QLatin1Char('<')) {
                const QChar ch = v.at(j);
                if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
                    // A quoted value is jumped over up to the matching quote, so blanks, "=" or
                    // ">" inside it have no effect. Without a closing quote the walk goes to the
                    // end of the text.
                    const qsizetype f = v.indexOf(ch, j + 1);
                    j = f < 0 ? n : f + 1;
                    continue;
                }
                if (!brancoXml(ch)) {
                    ++j;
                    continue;
                }
                // The run of white space is v[j, k); k may reach n when the text ends inside the
                // tag.
                qsizetype k = j;
                while (k < n && brancoXml(v.at(k)))
                    ++k;
                // j starts at i + 1, so j - 1 is at least the position of "<" and the index is
                // valid.
                const QChar antes = v.at(j - 1);
                const QChar depois = k < n ? v.at(k) : QChar();
                // Decides between one blank and none. In <det  nItem = "1" > the double blank
                // after det becomes single, the runs on both sides of "=" go, and so does the one
                // before ">", which leaves <det nItem="1">. The last condition does the same for
                // "/>", while a "/" elsewhere keeps its blank.
                const bool nenhum = antes == QLatin1Char('=') || depois == QLatin1Char('=') ||
                                    depois == QLatin1Char('>') ||
                                    (depois == QLatin1Char('/') && k + 1 < n && v.at(k + 1) == QLatin1Char('>'));
                const QStringView por = nenhum ? QStringView() : QStringView(u" ");
                // Leaves a run alone when it already has the wanted form. The second half catches
                // a single tab or line break, which has the right length but is not a blank.
                if (k - j != por.size() || (por.size() == 1 && ch != QLatin1Char(' ')))
                    trocar(j, k, por);
                j = k;
            }
            // A closed tag is passed including its ">". Otherwise j stands on the next "<" or at n
            // and is kept, so that this "<" gets examined. Either way prox is greater than i, and
            // the loop advances.
            prox = j < n && v.at(j) == QLatin1Char('>') ? j + 1 : j;
        }
        i = prox < n ? ProximoCaractere(v, u'<', prox) : -1;
    }
    // Returning texto itself keeps the shared data pointer, by which LerXml sees that nothing
    // changed.
    if (!mudou)
        return texto;
    // Adds what follows the last replacement.
    r.append(v.mid(copiado));
    return r;
}

// Ends before the quote, so that it fits items written with either kind. It counts on
// normalizarMarcas for the single blank and for the absence of blanks around "=".
const QString kAbreDet = QStringLiteral("<det nItem=");

const QString kFechaDet = QStringLiteral("</det>");

// The items are read without the line breaks (CR LF pairs) of the text from
// the first "<det nItem=" to the first "<total". fimItens: where that text
// ends afterwards. The text is returned as it is when every pair stands in a
// run of blanks between two items (or after the last), since then removing
// them changes no item.
QString semQuebrasNosItens(const QString& texto, qsizetype& inicioItens, qsizetype& fimItens)
{
    const QStringView v(texto);
    // Both positions are set before any return, and -1 says that the mark was not found. lerItens
    // relies on this to recognise a document without readable items.
    inicioItens = v.indexOf(kAbreDet);
    const qsizetype total = v.indexOf(QLatin1String("<total"));
    fimItens = total;
    if (inicioItens < 0 || total < 0 || total <= inicioItens)
        return texto;
    const QStringView regiao = v.mid(inicioItens, total - inicioItens);
    // One look around each run of blanks that holds a pair, instead of a
    // walk through every item.
    bool soEntreItens = true;
    qsizetype i = regiao.indexOf(u'\r');
    while (i >= 0 && soEntreItens) {
        // A carriage return without a line feed is no pair and is kept, so the search goes on
        // behind it.
        if (i + 1 >= regiao.size() || regiao.at(i + 1) != QLatin1Char('\n')) {
            i = regiao.indexOf(u'\r', i + 1);
            continue;
        }
        // Widens the pair to the whole run of blanks around it: antes is its first position,
        // depois the first one after it.
        qsizetype antes = i;
        while (antes > 0 && brancoXml(regiao.at(antes - 1)))
            --antes;
        qsizetype depois = i + 2;
        while (depois < regiao.size() && brancoXml(regiao.at(depois)))
            ++depois;
        // With "</det>", a pair, two blanks and "<det nItem=" both neighbours fit and the search
        // continues. With a pair between <prod> and <cProd> the left side is not "</det>", so the
        // loop ends and the pairs are taken out below. A run that reaches the end of the region is
        // the one before "<total".
        soEntreItens = regiao.left(antes).endsWith(kFechaDet) &&
                       (depois == regiao.size() || regiao.mid(depois).startsWith(kAbreDet));
        // The other pairs of this run have the same neighbours.
        i = regiao.indexOf(u'\r', depois);
    }
    if (soEntreItens)
        return texto;

    // Sized for the unchanged text and left uninitialised, since the copies below write every
    // character that is kept. Removing pairs can only make the text shorter.
    QString r(texto.size(), Qt::Uninitialized);
    QChar* out = r.data();
    const QChar* in = texto.constData();
    // What precedes the first item is copied unchanged, so inicioItens is valid for the new text
    // too.
    std::copy(in, in + inicioItens, out);
    qsizetype o = inicioItens;
    for (qsizetype i = inicioItens; i < total; ++i) {
        // The test against total keeps the look-ahead inside the region. Together with the loop's
        // own step, ++i skips both characters of the pair; a lone one of either kind is copied.
        if (in[i] == QLatin1Char('\r') && i + 1 < total && in[i + 1] == QLatin1Char('\n')) {
            ++i;
            continue;
        }
        out[o++] = in[i];
    }
    // The new position of "<total". With items from 200 to 800 in a text of 1000 characters and 30
    // pairs among them, o ends at 740 and the final length is 740 + 200 = 940.
    fimItens = o;
    std::copy(in + total, in + texto.size(), out + o);
    r.resize(o + (texto.size() - total));
    return r;
}

// Restores the reader's document when the reading ends, also on failure.
struct RestaurarArquivo {
    TLeitor& leitor;
    // Held by value, so that the text outlives its replacement in the reader.
    QString original;
    ~RestaurarArquivo() { leitor.setArquivo(original); }
};

} // namespace

// Returns true when the reading reaches its end; a namespace prefix, a missing Id or versao and an
// invalid item number are reported by exceptions. The order of the calls matters: the version has
// to be known before the group readers, and lerIde must come before lerItens because lerImposto
// looks at Ide.tpNF.
bool TNFeR::LerXml()
{
    Campos c{Leitor};
    // Must be created before the first setArquivo, since it remembers the text as it was handed
    // in.
    const RestaurarArquivo restaurar{Leitor, Leitor.Arquivo()};
    {
        // Tags are put into fixed form first, because the item marks are searched for literally.
        // FInicioItens and FFimItens count characters in the text returned here, so that text must
        // be the one the reader holds while the items are read.
        const QString lido = semQuebrasNosItens(normalizarMarcas(Leitor.Arquivo()), FInicioItens, FFimItens);
        // Equal data pointers mean that both steps returned the shared original, and setting the
        // text again can be left out.
        if (lido.constData() != Leitor.Arquivo().constData())
            Leitor.setArquivo(lido);
    }
    const QString& texto = Leitor.Arquivo();
    // Elements written with a namespace prefix are not read: say so rather
    // than hand back an empty document.
    if (!texto.contains(QLatin1String("<infNFe ")) && !texto.contains(QLatin1String("<infNFe>"))) {
        // Looks back from ":infNFe" to its "<". The colon belongs to a tag name only if fewer than
        // 32 characters lie between them and none is ">". For <nfe:infNFe the distance is 4 and
        // the name becomes nfe; removing "/" covers the case where an end tag is found first.
        const qsizetype p = texto.indexOf(QLatin1String(":infNFe"));
        const qsizetype a = p < 0 ? -1 : texto.lastIndexOf(QLatin1Char('<'), p);
        if (a >= 0 && p - a < 32 && !texto.mid(a, p - a).contains(QLatin1Char('>'))) {
            const QString nome = texto.mid(a + 1, p - a - 1).remove(QLatin1Char('/'));
            throw EKvNFeException(
                QString::fromUtf8("Elementos com prefixo de namespace (%1:) não são lidos: remova o prefixo do XML")
                    .arg(nome));
        }
    }
    // Makes the whole document the current group, so that the header attributes can be looked up
    // before any cut.
    Leitor.setGrupo(texto);
    // The kind of quote found at versao is taken for the whole document. lerItens builds its
    // search texts for nItem with it.
    FAspas = texto.contains(QLatin1String("versao=\"")) ? QLatin1Char('"') : QLatin1Char('\'');

    NFe.infNFe.ID = Leitor.rAtributo(QStringLiteral("Id="), QStringLiteral("infNFe"));
    if (!temDigito(NFe.infNFe.ID))
        throw EKvNFeException(QString::fromUtf8("Não encontrei o atributo: Id"));

    QString versaoTexto = Leitor.rAtributo(QStringLiteral("versao="), QStringLiteral("infNFe"));
    versaoTexto.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double versaoLida = versaoTexto.toDouble(&ok);
    if (!ok)
        throw EKvNFeException(QString::fromUtf8("Não encontrei o atributo: versao"));
    NFe.infNFe.setVersao(versaoLida);
    // Read back after setVersao, so that the version tests below work with the value the object
    // keeps.
    const double versao = NFe.infNFe.Versao();

    lerIde(versao);
    lerEmitDest(versao);
    lerItens(versao);
    lerTotais(versao);
    lerTransporte();
    lerCobranca();
    lerPagamentos(versao);
    lerInfAdic();
    lerDiversos();

    // Signature: the first occurrences in the whole document. The reference
    // is looked for in the signature first: a search of the whole text from
    // its start reads every item again.
    QString uri;
    if (c.extrai(1, QStringLiteral("Signature")))
        uri = Leitor.rAtributo(QStringLiteral("Reference URI="));
    // Back to the whole document, since the signature fields are looked for there and not only in
    // the last cut.
    Leitor.setGrupo(Leitor.Arquivo());
    // The reference found inside the Signature group wins; the search through the whole text runs
    // only when that gave nothing.
    NFe.signature.URI = uri.isEmpty() ? Leitor.rAtributo(QStringLiteral("Reference URI=")) : uri;
    NFe.signature.DigestValue = c.s(QStringLiteral("DigestValue"));
    NFe.signature.SignatureValue = c.s(QStringLiteral("SignatureValue"));
    NFe.signature.X509Certificate = c.s(QStringLiteral("X509Certificate"));

    if (c.extrai(1, QStringLiteral("infNFeSupl"))) {
        QString qr = c.s(QStringLiteral("qrCode"));
        // Takes the CDATA wrapper off: 9 and 3 are the lengths of its two marks. The end mark is
        // searched for after the first removal, so its position fits the shortened text. A code
        // without a wrapper passes unchanged.
        const qsizetype a = qr.indexOf(QLatin1String("<![CDATA["));
        if (a >= 0)
            qr.remove(a, 9);
        const qsizetype f = qr.indexOf(QLatin1String("]]>"));
        if (f >= 0)
            qr.remove(f, 3);
        NFe.infNFeSupl.qrCode = qr;
        NFe.infNFeSupl.urlChave = c.s(QStringLiteral("urlChave"));
    }

    // The protocol is a group beside the signed document and may be absent; procNFe is then left
    // as it was.
    if (c.extrai(1, QStringLiteral("protNFe"))) {
        TProcNFe& p = NFe.procNFe;
        p.tpAmb = cod(StrToTipoAmbiente, c.s(QStringLiteral("tpAmb")));
        p.verAplic = c.s(QStringLiteral("verAplic"));
        p.chNFe = c.s(QStringLiteral("chNFe"));
        p.dhRecbto = c.dh(QStringLiteral("dhRecbto"));
        p.nProt = c.s(QStringLiteral("nProt"));
        p.digVal = c.s(QStringLiteral("digVal"));
        p.cStat = c.i(QStringLiteral("cStat"));
        p.xMotivo = c.s(QStringLiteral("xMotivo"));
        p.cMsg = c.i(QStringLiteral("cMsg"));
        p.xMsg = c.s(QStringLiteral("xMsg"));
    }
    return true;
}

// Needs the version for the names and the presence of fields. Without an ide group it returns at
// once and leaves Ide alone.
void TNFeR::lerIde(double versao)
{
    Campos c{Leitor};
    if (!c.extrai(1, QStringLiteral("ide")))
        return;
    TIde& ide = NFe.Ide;
    ide.cUF = c.i(QStringLiteral("cUF"));
    ide.cNF = c.i(QStringLiteral("cNF"));
    // A number read as 0 is stored as -2, so cNF does not hold 0 once the group has been read.
    if (ide.cNF == 0)
        ide.cNF = -2;
    ide.natOp = c.s(QStringLiteral("natOp"));
    ide.indPag = cod(StrToIndicadorPagamento, c.s(QStringLiteral("indPag")));
    ide.modelo = c.i(QStringLiteral("mod"));
    ide.serie = c.i(QStringLiteral("serie"));
    ide.nNF = c.i(QStringLiteral("nNF"));
    // Before version 3 the dates are plain and the time of departure has its own tag. From 3 on,
    // dhEmi and dhSaiEnt carry date and time together, and hSaiEnt is not touched.
    if (versao < 3) {
        ide.dEmi = c.dat(QStringLiteral("dEmi"));
        ide.dSaiEnt = c.dat(QStringLiteral("dSaiEnt"));
        ide.hSaiEnt = Leitor.rCampo(T::tcHor, QStringLiteral("hSaiEnt")).toTime();
    } else {
        ide.dEmi = c.dh(QStringLiteral("dhEmi"));
        ide.dSaiEnt = c.dh(QStringLiteral("dhSaiEnt"));
    }
    ide.tpNF = cod(StrToTipoNFe, c.s(QStringLiteral("tpNF")));
    if (versao >= 3)
        ide.idDest = cod(StrToDestinoOperacao, c.s(QStringLiteral("idDest")));
    ide.cMunFG = c.i(QStringLiteral("cMunFG"));
    ide.tpImp = cod(StrToTipoImpressao, c.s(QStringLiteral("tpImp")));
    ide.tpEmis = cod(StrToTipoEmissao, c.s(QStringLiteral("tpEmis")));
    ide.cDV = c.i(QStringLiteral("cDV"));
    ide.tpAmb = cod(StrToTipoAmbiente, c.s(QStringLiteral("tpAmb")));
    ide.finNFe = cod(StrToFinalidadeNFe, c.s(QStringLiteral("finNFe")));
    // Versions are compared as numbers: 2.00 skips these fields, 3.10 reads them but not
    // indIntermed below, and 4.00 reads all three.
    if (versao >= 3) {
        ide.indFinal = cod(StrToConsumidorFinal, c.s(QStringLiteral("indFinal")));
        ide.indPres = cod(StrToPresencaComprador, c.s(QStringLiteral("indPres")));
    }
    if (versao >= 4)
        ide.indIntermed = cod(StrToindIntermed, c.s(QStringLiteral("indIntermed")));
    ide.procEmi = cod(StrToProcessoEmissao, c.s(QStringLiteral("procEmi")));
    ide.verProc = c.s(QStringLiteral("verProc"));
    ide.dhCont = c.dh(QStringLiteral("dhCont"));
    ide.xJust = c.s(QStringLiteral("xJust"));

    // Referenced documents; the sub-groups are not cut.
    c.extrai(1, QStringLiteral("ide"));
    // Emptied first, so that a second reading into the same object replaces the references instead
    // of adding to them.
    ide.NFref.Clear();
    for (int k = 1; c.extrai(2, QStringLiteral("NFref"), k); ++k) {
        TNFrefCollectionItem& r = ide.NFref.New();
        r.refNFe = c.esp(QStringLiteral("refNFe"));
        r.refNFeSig = c.esp(QStringLiteral("refNFeSig"));
        // Tests whether refNF has any content before reading its fields. The fields are taken from
        // the uncut NFref, and refNFP uses the same names cUF, AAMM, mod, serie and nNF, so
        // without the test the data of one kind would also land in the other.
        if (!c.esp(QStringLiteral("refNF")).trimmed().isEmpty()) {
            r.RefNF.cUF = c.i(QStringLiteral("cUF"));
            r.RefNF.AAMM = c.esp(QStringLiteral("AAMM"));
            r.RefNF.CNPJ = c.esp(QStringLiteral("CNPJ"));
            r.RefNF.modelo = c.i(QStringLiteral("mod"));
            r.RefNF.serie = c.i(QStringLiteral("serie"));
            r.RefNF.nNF = c.i(QStringLiteral("nNF"));
        }
        if (!c.esp(QStringLiteral("refNFP")).trimmed().isEmpty()) {
            r.RefNFP.cUF = c.i(QStringLiteral("cUF"));
            r.RefNFP.AAMM = c.esp(QStringLiteral("AAMM"));
            r.RefNFP.CNPJCPF = Leitor.rCampoCNPJCPF();
            r.RefNFP.IE = c.esp(QStringLiteral("IE"));
            // Passes through an integer, so a model written as 04 is stored as the text 4.
            r.RefNFP.modelo = c.ic(QStringLiteral("mod"));
            r.RefNFP.serie = c.i(QStringLiteral("serie"));
            r.RefNFP.nNF = c.i(QStringLiteral("nNF"));
        }
        r.refCTe = c.esp(QStringLiteral("refCTe"));
        r.RefECF.modelo = cod(StrToECFModRef, c.s(QStringLiteral("mod")));
        r.RefECF.nECF = c.s(QStringLiteral("nECF"));
        r.RefECF.nCOO = c.s(QStringLiteral("nCOO"));
    }
}

// Reads from whatever group is current, so the caller must have cut the address element just
// before.
void TNFeR::lerEndereco(TEndereco& e)
{
    Campos c{Leitor};
    e.xLgr = c.s(QStringLiteral("xLgr"));
    e.nro = c.s(QStringLiteral("nro"));
    e.xCpl = c.s(QStringLiteral("xCpl"));
    e.xBairro = c.s(QStringLiteral("xBairro"));
    e.cMun = c.i(QStringLiteral("cMun"));
    e.xMun = c.s(QStringLiteral("xMun"));
    e.UF = c.s(QStringLiteral("UF"));
    e.CEP = c.i(QStringLiteral("CEP"));
    e.cPais = c.i(QStringLiteral("cPais"));
    // A country code read as 0 becomes 1058 and an empty country name becomes BRASIL. The two
    // defaults are applied independently of each other.
    if (e.cPais == 0)
        e.cPais = 1058;
    e.xPais = c.s(QStringLiteral("xPais"));
    if (e.xPais.isEmpty())
        e.xPais = QStringLiteral("BRASIL");
    e.fone = c.s(QStringLiteral("fone"));
}

// Like lerEndereco it works on the current group, but it applies no country default: cPais and
// xPais stay as they were read.
void TNFeR::lerLocal(TLocal& l)
{
    Campos c{Leitor};
    l.CNPJCPF = Leitor.rCampoCNPJCPF();
    l.xNome = c.s(QStringLiteral("xNome"));
    l.xLgr = c.s(QStringLiteral("xLgr"));
    l.nro = c.s(QStringLiteral("nro"));
    l.xCpl = c.s(QStringLiteral("xCpl"));
    l.xBairro = c.s(QStringLiteral("xBairro"));
    l.cMun = c.i(QStringLiteral("cMun"));
    l.xMun = c.s(QStringLiteral("xMun"));
    l.UF = c.s(QStringLiteral("UF"));
    l.CEP = c.i(QStringLiteral("CEP"));
    l.cPais = c.i(QStringLiteral("cPais"));
    l.xPais = c.s(QStringLiteral("xPais"));
    l.fone = c.s(QStringLiteral("fone"));
    l.Email = c.s(QStringLiteral("email"));
    l.IE = c.s(QStringLiteral("IE"));
}

void TNFeR::lerEmitDest(double versao)
{
    Campos c{Leitor};
    if (c.extrai(1, QStringLiteral("emit"))) {
        TEmit& e = NFe.Emit;
        e.CNPJCPF = Leitor.rCampoCNPJCPF();
        e.xNome = c.s(QStringLiteral("xNome"));
        e.xFant = c.s(QStringLiteral("xFant"));
        e.IE = c.s(QStringLiteral("IE"));
        e.IEST = c.s(QStringLiteral("IEST"));
        e.IM = c.s(QStringLiteral("IM"));
        e.CNAE = c.s(QStringLiteral("CNAE"));
        e.CRT = cod(StrToCRT, c.s(QStringLiteral("CRT")));
        c.extrai(1, QStringLiteral("emit"));
        // Cut last, because after it the current group is the address, and the issuer's own fields
        // would be searched for in there.
        if (c.extrai(2, QStringLiteral("enderEmit")))
            lerEndereco(e.EnderEmit);
    }

    if (c.extrai(1, QStringLiteral("avulsa"))) {
        TAvulsa& a = NFe.Avulsa;
        a.CNPJ = c.s(QStringLiteral("CNPJ"));
        a.xOrgao = c.s(QStringLiteral("xOrgao"));
        a.matr = c.s(QStringLiteral("matr"));
        a.xAgente = c.s(QStringLiteral("xAgente"));
        a.fone = c.s(QStringLiteral("fone"));
        a.UF = c.s(QStringLiteral("UF"));
        a.nDAR = c.s(QStringLiteral("nDAR"));
        a.dEmi = c.dat(QStringLiteral("dEmi"));
        a.vDAR = c.d2(QStringLiteral("vDAR"));
        a.repEmi = c.s(QStringLiteral("repEmi"));
        a.dPag = c.dat(QStringLiteral("dPag"));
    }

    if (c.extrai(1, QStringLiteral("dest"))) {
        TDest& d = NFe.Dest;
        d.CNPJCPF = Leitor.rCampoCNPJCPF();
        // The fields guarded by the version in this block are not looked for below version 3,
        // where they keep the values of NFe.Dest.
        if (versao >= 3)
            d.idEstrangeiro = c.s(QStringLiteral("idEstrangeiro"));
        d.xNome = c.s(QStringLiteral("xNome"));
        if (versao >= 3)
            d.indIEDest = cod(StrToindIEDest, c.s(QStringLiteral("indIEDest")));
        d.IE = c.s(QStringLiteral("IE"));
        d.ISUF = c.s(QStringLiteral("ISUF"));
        if (versao >= 3)
            d.IM = c.s(QStringLiteral("IM"));
        d.Email = c.s(QStringLiteral("email"));
        c.extrai(1, QStringLiteral("dest"));
        if (c.extrai(2, QStringLiteral("enderDest")))
            lerEndereco(d.EnderDest);
    } else {
        // Without a dest group there is no indIEDest to read, so the recipient is set to
        // non-contributor explicitly.
        NFe.Dest.indIEDest = TdfindIEDest::inNaoContribuinte;
    }

    if (c.extrai(1, QStringLiteral("retirada")))
        lerLocal(NFe.Retirada);
    if (c.extrai(1, QStringLiteral("entrega")))
        lerLocal(NFe.Entrega);

    // Each autXML element gives one entry with a CNPJ or CPF; the list is emptied first and ends
    // up empty when there is none.
    NFe.autXML.Clear();
    for (int k = 1; c.extrai(1, QStringLiteral("autXML"), k); ++k)
        NFe.autXML.New().CNPJCPF = Leitor.rCampoCNPJCPF();
}

// Walks the items once, from FInicioItens to FFimItens. For each it narrows the reader to that
// single element, so that the searches of lerItem stay short and cannot reach a neighbouring item.
void TNFeR::lerItens(double versao)
{
    NFe.Det.Clear();
    // The shared copy keeps the characters alive to which the views itens and elemento point.
    const QString documento = Leitor.Arquivo();
    // Covers both marks missing and a "<total" that stands before the first item. Det has been
    // emptied by then, so the result is an empty list.
    if (FInicioItens < 0 || FFimItens < 0 || FFimItens <= FInicioItens)
        return;
    // The reader keeps the one text and gives each item's part of it as level 0.
    const QStringView itens = QStringView(documento).left(FFimItens);

    // Each item is cut from the text still to read, in document order.
    qsizetype cursor = FInicioItens;
    // For a document with double quotes this is nItem=" and its length of 7 is used below to find
    // where the number starts.
    const QString prefixoNumero = QStringLiteral("nItem=") + FAspas;
    while (true) {
        // Positions count from the start of the document, also in itens, because that view begins
        // at 0. The limit stops the search at "<total", so a later mark is not taken for an item.
        const qsizetype a = Leitor.ProximaMarca(kAbreDet, cursor, itens.size());
        if (a < 0)
            break;
        const qsizetype f = Leitor.ProximaMarca(kFechaDet, a, itens.size());
        if (f < 0)
            break;  // an item cut short is not read
        const qsizetype fim = f + kFechaDet.size();
        const QStringView elemento = itens.mid(a, fim - a);
        // Moved on before the item is read, so the next round starts behind its end tag.
        cursor = fim;

        Leitor.LimitarArquivo(a, fim);
        // In <det nItem="12"> p is 5, the value starts at 5 + 7 = 12 and q is 14, so the number is
        // the 14 - 5 - 7 = 2 characters "12".
        const qsizetype p = elemento.indexOf(prefixoNumero);
        const qsizetype q = p < 0 ? -1 : elemento.indexOf(FAspas, p + prefixoNumero.size());
        bool ok = false;
        const int numero =
            q < 0 ? 0 : elemento.mid(p + prefixoNumero.size(), q - p - prefixoNumero.size()).toInt(&ok);
        // ok stays false when the attribute or its closing quote is missing, and also when the
        // value is no integer. The message shows the first 40 characters of the element.
        if (!ok)
            throw EConvertError(
                QString::fromUtf8("Número de item inválido: %1").arg(elemento.left(40).toString()));

        if (!Leitor.rExtraiGrupo(1, QString(QStringLiteral("det nItem=") + FAspas + QString::number(numero) + FAspas),
                                 u"det")) {
            // A number written with leading zeros: the element is this item all the same.
            Leitor.rExtraiGrupo(1, u"det");
        }
        TDetCollectionItem& item = NFe.Det.New();
        item.Prod.nItem = numero;
        // Read while det is still the current group; lerItem starts by cutting prod, which does
        // not contain this field.
        item.infAdProd = Leitor.rStr(QStringLiteral("infAdProd"));
        lerItem(item, versao);
    }
    // Gives the reader its full range again. Without this, lerTotais and the methods after it
    // would search in the last item only.
    Leitor.LimitarArquivo(0, documento.size());
}

// Expects det as the current cut at level 1. Level 2 holds prod, imposto, impostoDevol and
// obsItem, level 3 the groups inside them, and level 4 what is nested deeper. The simple product
// fields come first, because the first cut at level 3 takes prod away as the current group.
void TNFeR::lerItem(TDetCollectionItem& item, double versao)
{
    Campos c{Leitor};
    TProd& p = item.Prod;
    c.extrai(2, QStringLiteral("prod"));
    p.cProd = c.s(QStringLiteral("cProd"));
    p.cEAN = c.s(QStringLiteral("cEAN"));
    p.cBarra = c.s(QStringLiteral("cBarra"));
    p.xProd = c.s(QStringLiteral("xProd"));
    p.NCM = c.s(QStringLiteral("NCM"));
    p.CEST = c.s(QStringLiteral("CEST"));
    if (versao >= 4) {
        p.indEscala = cod(StrToIndEscala, c.s(QStringLiteral("indEscala")));
        p.CNPJFab = c.s(QStringLiteral("CNPJFab"));
        p.cBenef = c.s(QStringLiteral("cBenef"));
    }
    p.EXTIPI = c.s(QStringLiteral("EXTIPI"));
    p.CFOP = c.esp(QStringLiteral("CFOP"));
    p.uCom = c.s(QStringLiteral("uCom"));
    p.qCom = c.d4(QStringLiteral("qCom"));
    p.vUnCom = c.d10(QStringLiteral("vUnCom"));
    p.vProd = c.d2(QStringLiteral("vProd"));
    p.cEANTrib = c.s(QStringLiteral("cEANTrib"));
    p.cBarraTrib = c.s(QStringLiteral("cBarraTrib"));
    p.uTrib = c.s(QStringLiteral("uTrib"));
    p.qTrib = c.d4(QStringLiteral("qTrib"));
    p.vUnTrib = c.d10(QStringLiteral("vUnTrib"));
    p.vFrete = c.d2(QStringLiteral("vFrete"));
    p.vSeg = c.d2(QStringLiteral("vSeg"));
    p.vDesc = c.d2(QStringLiteral("vDesc"));
    p.vOutro = c.d2(QStringLiteral("vOutro"));
    // Read as a number and printed again, so that "1" and "1.00" both reach the converter as "1".
    p.IndTot = cod(StrToIndicadorTotal, QString::number(Leitor.rDbl(T::tcDe2, QStringLiteral("indTot"))));
    p.xPed = c.s(QStringLiteral("xPed"));
    p.nItemPed = c.s(QStringLiteral("nItemPed"));
    p.nRECOPI = c.s(QStringLiteral("nRECOPI"));
    p.nFCI = c.s(QStringLiteral("nFCI"));

    p.NVE.Clear();
    // NVE is a plain element that may repeat. Cutting it as if it were a group gives access to the
    // occurrence k, whose text is then read under the same name.
    for (int k = 1; c.extrai(3, QStringLiteral("NVE"), k); ++k)
        p.NVE.New().NVE = c.s(QStringLiteral("NVE"));

    p.DI.Clear();
    for (int k = 1; c.extrai(3, QStringLiteral("DI"), k); ++k) {
        TDICollectionItem& di = p.DI.New();
        di.nDi = c.s(QStringLiteral("nDI"));
        di.dDi = c.dat(QStringLiteral("dDI"));
        di.xLocDesemb = c.s(QStringLiteral("xLocDesemb"));
        di.UFDesemb = c.s(QStringLiteral("UFDesemb"));
        di.dDesemb = c.dat(QStringLiteral("dDesemb"));
        // ic drops leading zeros before the conversion, so 01 and 1 select the same member.
        // tpIntermedio is handled alike.
        di.tpViaTransp = cod(StrToTipoViaTransp, c.ic(QStringLiteral("tpViaTransp")));
        di.vAFRMM = c.d2(QStringLiteral("vAFRMM"));
        di.tpIntermedio = cod(StrToTipoIntermedio, c.ic(QStringLiteral("tpIntermedio")));
        di.CNPJ = Leitor.rCampoCNPJCPF();
        di.UFTerceiro = c.s(QStringLiteral("UFTerceiro"));
        di.cExportador = c.s(QStringLiteral("cExportador"));
        di.adi.Clear();
        // Reads the additions of this DI only. The outer loop goes on to the next DI afterwards,
        // which counts on the level 2 cut of prod staying in place while levels 3 and 4 change.
        for (int j = 1; c.extrai(4, QStringLiteral("adi"), j); ++j) {
            TAdiCollectionItem& adi = di.adi.New();
            adi.nAdicao = c.i(QStringLiteral("nAdicao"));
            adi.nSeqAdi = c.i(QStringLiteral("nSeqAdic"));
            adi.cFabricante = c.s(QStringLiteral("cFabricante"));
            adi.vDescDI = c.d2(QStringLiteral("vDescDI"));
            adi.nDraw = c.s(QStringLiteral("nDraw"));
        }
    }

    p.detExport.Clear();
    for (int k = 1; c.extrai(3, QStringLiteral("detExport"), k); ++k) {
        TdetExportCollectionItem& ex = p.detExport.New();
        ex.nDraw = c.s(QStringLiteral("nDraw"));
        // nDraw belongs to detExport itself and is read before this cut; the three fields after it
        // belong to exportInd.
        c.extrai(4, QStringLiteral("exportInd"));
        ex.nRE = c.s(QStringLiteral("nRE"));
        ex.chNFe = c.s(QStringLiteral("chNFe"));
        ex.qExport = c.d4(QStringLiteral("qExport"));
    }

    p.rastro.Clear();
    for (int k = 1; c.extrai(3, QStringLiteral("rastro"), k); ++k) {
        TRastroCollectionItem& r = p.rastro.New();
        r.nLote = c.s(QStringLiteral("nLote"));
        r.qLote = c.d3(QStringLiteral("qLote"));
        r.dFab = c.dat(QStringLiteral("dFab"));
        r.dVal = c.dat(QStringLiteral("dVal"));
        r.cAgreg = c.s(QStringLiteral("cAgreg"));
    }

    // Occurs at most once, so there is no list to empty; without the group the fields keep the
    // initial values of the new item.
    if (c.extrai(3, QStringLiteral("veicProd"))) {
        TveicProd& v = p.veicProd;
        v.tpOP = cod(StrToTipoOperacao, c.s(QStringLiteral("tpOp")));
        v.chassi = c.s(QStringLiteral("chassi"));
        v.cCor = c.s(QStringLiteral("cCor"));
        v.xCor = c.s(QStringLiteral("xCor"));
        v.pot = c.s(QStringLiteral("pot"));
        v.Cilin = c.s(QStringLiteral("cilin"));
        v.pesoL = c.s(QStringLiteral("pesoL"));
        v.pesoB = c.s(QStringLiteral("pesoB"));
        v.nSerie = c.s(QStringLiteral("nSerie"));
        v.tpComb = c.s(QStringLiteral("tpComb"));
        v.nMotor = c.s(QStringLiteral("nMotor"));
        v.CMT = c.s(QStringLiteral("CMT"));
        v.dist = c.s(QStringLiteral("dist"));
        v.anoMod = c.i(QStringLiteral("anoMod"));
        v.anoFab = c.i(QStringLiteral("anoFab"));
        v.tpPint = c.s(QStringLiteral("tpPint"));
        v.tpVeic = c.i(QStringLiteral("tpVeic"));
        v.espVeic = c.i(QStringLiteral("espVeic"));
        v.VIN = c.s(QStringLiteral("VIN"));
        v.condVeic = cod(StrToCondicaoVeiculo, c.s(QStringLiteral("condVeic")));
        v.cMod = c.s(QStringLiteral("cMod"));
        v.cCorDENATRAN = c.s(QStringLiteral("cCorDENATRAN"));
        v.lota = c.i(QStringLiteral("lota"));
        v.tpRest = c.i(QStringLiteral("tpRest"));
    }

    p.med.Clear();
    for (int k = 1; c.extrai(3, QStringLiteral("med"), k); ++k) {
        TmedCollectionItem& m = p.med.New();
        m.cProdANVISA = c.s(QStringLiteral("cProdANVISA"));
        m.xMotivoIsencao = c.s(QStringLiteral("xMotivoIsencao"));
        m.nLote = c.s(QStringLiteral("nLote"));
        m.qLote = c.d3(QStringLiteral("qLote"));
        m.dFab = c.dat(QStringLiteral("dFab"));
        m.dVal = c.dat(QStringLiteral("dVal"));
        m.vPMC = c.d2(QStringLiteral("vPMC"));
    }

    p.arma.Clear();
    for (int k = 1; c.extrai(3, QStringLiteral("arma"), k); ++k) {
        TarmaCollectionItem& a = p.arma.New();
        a.tpArma = cod(StrToTipoArma, c.s(QStringLiteral("tpArma")));
        a.nSerie = c.s(QStringLiteral("nSerie"));
        a.nCano = c.s(QStringLiteral("nCano"));
        a.descr = c.s(QStringLiteral("descr"));
    }

    // lerCombustivel needs comb as the current group at level 3, since its own cuts start at level
    // 4.
    if (c.extrai(3, QStringLiteral("comb")))
        lerCombustivel(p.comb);

    // Comes after all groups of prod, because its cut at level 2 replaces prod and a later search
    // at level 3 would look inside the taxes.
    lerImposto(item);

    if (c.extrai(2, QStringLiteral("impostoDevol"))) {
        item.pDevol = c.d2(QStringLiteral("pDevol"));
        // This IPI is the one inside impostoDevol; the level 2 cut above separates it from the IPI
        // group of imposto.
        if (c.extrai(3, QStringLiteral("IPI")))
            item.vIPIDevol = c.d2(QStringLiteral("vIPIDevol"));
    }

    if (c.extrai(2, QStringLiteral("obsItem"))) {
        if (c.extrai(3, QStringLiteral("obsCont"))) {
            // xCampo is an attribute of the element that was just cut, while xTexto is a child of
            // it.
            item.obsCont.xCampo = Leitor.rAtributo(QStringLiteral("xCampo"));
            item.obsCont.xTexto = c.s(QStringLiteral("xTexto"));
        }
        if (c.extrai(3, QStringLiteral("obsFisco"))) {
            item.obsFisco.xCampo = Leitor.rAtributo(QStringLiteral("xCampo"));
            item.obsFisco.xTexto = c.s(QStringLiteral("xTexto"));
        }
    }
}

void TNFeR::lerCombustivel(TComb& cb)
{
    Campos c{Leitor};
    cb.cProdANP = c.i(QStringLiteral("cProdANP"));
    // The tag is named qMixGN although the field is pMixGN; the search text must keep the name
    // used in the XML.
    cb.pMixGN = c.d4(QStringLiteral("qMixGN"));
    cb.descANP = c.s(QStringLiteral("descANP"));
    cb.pGLP = c.d4(QStringLiteral("pGLP"));
    cb.pGNn = c.d4(QStringLiteral("pGNn"));
    cb.pGNi = c.d4(QStringLiteral("pGNi"));
    cb.vPart = c.d2(QStringLiteral("vPart"));
    cb.CODIF = c.esp(QStringLiteral("CODIF"));
    cb.qTemp = c.d4(QStringLiteral("qTemp"));
    // Two spellings, UFCons and UFcons, each fill a field of their own. When an ICMSCons group
    // exists, its UFCons replaces the second value at the end of this method.
    cb.UFcons = c.s(QStringLiteral("UFCons"));
    cb.ICMSCons.UFcons = c.s(QStringLiteral("UFcons"));
    cb.pBio = c.d4(QStringLiteral("pBio"));

    cb.origComb.Clear();
    for (int k = 1; c.extrai(4, QStringLiteral("origComb"), k); ++k) {
        TorigCombCollectionItem& o = cb.origComb.New();
        o.indImport = cod(StrToindImport, c.s(QStringLiteral("indImport")));
        o.cUFOrig = c.i(QStringLiteral("cUFOrig"));
        o.pOrig = c.d4(QStringLiteral("pOrig"));
    }
    if (c.extrai(4, QStringLiteral("CIDE"))) {
        cb.CIDE.qBCProd = c.d4(QStringLiteral("qBCProd"));
        cb.CIDE.vAliqProd = c.d4(QStringLiteral("vAliqProd"));
        cb.CIDE.vCIDE = c.d2(QStringLiteral("vCIDE"));
    }
    if (c.extrai(4, QStringLiteral("encerrante"))) {
        cb.encerrante.nBico = c.i(QStringLiteral("nBico"));
        cb.encerrante.nBomba = c.i(QStringLiteral("nBomba"));
        cb.encerrante.nTanque = c.i(QStringLiteral("nTanque"));
        // The two meter readings are read as fields with three decimals, unlike the amounts around
        // them.
        cb.encerrante.vEncIni = c.d3(QStringLiteral("vEncIni"));
        cb.encerrante.vEncFin = c.d3(QStringLiteral("vEncFin"));
    }
    if (c.extrai(4, QStringLiteral("ICMSComb"))) {
        cb.ICMS.vBCICMS = c.d2(QStringLiteral("vBCICMS"));
        cb.ICMS.vICMS = c.d2(QStringLiteral("vICMS"));
        cb.ICMS.vBCICMSST = c.d2(QStringLiteral("vBCICMSST"));
        cb.ICMS.vICMSST = c.d2(QStringLiteral("vICMSST"));
    }
    if (c.extrai(4, QStringLiteral("ICMSInter"))) {
        cb.ICMSInter.vBCICMSSTDest = c.d2(QStringLiteral("vBCICMSSTDest"));
        cb.ICMSInter.vICMSSTDest = c.d2(QStringLiteral("vICMSSTDest"));
    }
    if (c.extrai(4, QStringLiteral("ICMSCons"))) {
        cb.ICMSCons.vBCICMSSTCons = c.d2(QStringLiteral("vBCICMSSTCons"));
        cb.ICMSCons.vICMSSTCons = c.d2(QStringLiteral("vICMSSTCons"));
        cb.ICMSCons.UFcons = c.s(QStringLiteral("UFCons"));
    }
}

// Cuts imposto at level 2 and each tax at level 3. A tax that is missing leaves its record at the
// initial values, and so does a missing imposto, which ends the method at once.
void TNFeR::lerImposto(TDetCollectionItem& item)
{
    Campos c{Leitor};
    TImposto& im = item.Imposto;
    if (!c.extrai(2, QStringLiteral("imposto")))
        return;
    im.vTotTrib = c.d2(QStringLiteral("vTotTrib"));

    // The XML puts these fields into a group named after the tax situation. That inner group is
    // not cut here: its fields are searched for from ICMS, so one list of reads serves every
    // situation.
    if (c.extrai(3, QStringLiteral("ICMS"))) {
        TICMS& i = im.ICMS;
        i.orig = cod(StrToOrigemMercadoria, c.s(QStringLiteral("orig")));
        i.CST = cod(StrToCSTIcms, c.s(QStringLiteral("CST")));
        i.CSOSN = cod(StrToCSOSNIcms, c.ic(QStringLiteral("CSOSN")));
        i.modBC = cod(StrToDeterminacaoBaseIcms, c.s(QStringLiteral("modBC")));
        i.pRedBC = c.d2(QStringLiteral("pRedBC"));
        i.vBC = c.d2(QStringLiteral("vBC"));
        i.pICMS = c.d2(QStringLiteral("pICMS"));
        i.vICMSOp = c.d2(QStringLiteral("vICMSOp"));
        i.pDif = c.d4(QStringLiteral("pDif"));
        i.vICMSDif = c.d2(QStringLiteral("vICMSDif"));
        i.vICMS = c.d2(QStringLiteral("vICMS"));
        i.vBCFCP = c.d2(QStringLiteral("vBCFCP"));
        i.pFCP = c.d4(QStringLiteral("pFCP"));
        i.vFCP = c.d2(QStringLiteral("vFCP"));
        i.modBCST = cod(StrToDeterminacaoBaseIcmsST, c.s(QStringLiteral("modBCST")));
        i.pMVAST = c.d2(QStringLiteral("pMVAST"));
        i.pRedBCST = c.d2(QStringLiteral("pRedBCST"));
        i.vBCST = c.d2(QStringLiteral("vBCST"));
        i.pICMSST = c.d2(QStringLiteral("pICMSST"));
        i.vICMSST = c.d2(QStringLiteral("vICMSST"));
        i.vBCFCPST = c.d2(QStringLiteral("vBCFCPST"));
        i.pFCPST = c.d4(QStringLiteral("pFCPST"));
        i.vFCPST = c.d2(QStringLiteral("vFCPST"));
        i.UFST = c.s(QStringLiteral("UFST"));
        i.pBCOp = c.d2(QStringLiteral("pBCOp"));
        i.vBCSTRet = c.d2(QStringLiteral("vBCSTRet"));
        i.vICMSSTRet = c.d2(QStringLiteral("vICMSSTRet"));
        i.vICMSDeson = c.d2(QStringLiteral("vICMSDeson"));
        i.vBCFCPSTRet = c.d2(QStringLiteral("vBCFCPSTRet"));
        i.pFCPSTRet = c.d4(QStringLiteral("pFCPSTRet"));
        i.vFCPSTRet = c.d2(QStringLiteral("vFCPSTRet"));
        i.pST = c.d4(QStringLiteral("pST"));
        i.motDesICMS = cod(StrToMotivoDesoneracaoICMS, c.s(QStringLiteral("motDesICMS")));
        i.pCredSN = c.d2(QStringLiteral("pCredSN"));
        i.vCredICMSSN = c.d2(QStringLiteral("vCredICMSSN"));
        i.vBCSTDest = c.d2(QStringLiteral("vBCSTDest"));
        i.vICMSSTDest = c.d2(QStringLiteral("vICMSSTDest"));
        i.pRedBCEfet = c.d4(QStringLiteral("pRedBCEfet"));
        i.vBCEfet = c.d2(QStringLiteral("vBCEfet"));
        i.pICMSEfet = c.d4(QStringLiteral("pICMSEfet"));
        i.vICMSEfet = c.d2(QStringLiteral("vICMSEfet"));
        i.vICMSSTDeson = c.d2(QStringLiteral("vICMSSTDeson"));
        i.motDesICMSST = cod(StrToMotivoDesoneracaoICMS, c.s(QStringLiteral("motDesICMSST")));
        i.pFCPDif = c.d4(QStringLiteral("pFCPDif"));
        i.vFCPDif = c.d2(QStringLiteral("vFCPDif"));
        i.vFCPEfet = c.d2(QStringLiteral("vFCPEfet"));
        i.adRemICMS = c.d4(QStringLiteral("adRemICMS"));
        i.vICMSMono = c.d2(QStringLiteral("vICMSMono"));
        i.adRemICMSReten = c.d4(QStringLiteral("adRemICMSReten"));
        i.vICMSMonoReten = c.d2(QStringLiteral("vICMSMonoReten"));
        i.vICMSMonoDif = c.d2(QStringLiteral("vICMSMonoDif"));
        i.adRemICMSRet = c.d4(QStringLiteral("adRemICMSRet"));
        i.vICMSMonoRet = c.d2(QStringLiteral("vICMSMonoRet"));
        i.qBCMono = c.d4(QStringLiteral("qBCMono"));
        i.qBCMonoReten = c.d4(QStringLiteral("qBCMonoReten"));
        i.pRedAdRem = c.d4(QStringLiteral("pRedAdRem"));
        i.motRedAdRem = cod(StrTomotRedAdRem, c.s(QStringLiteral("motRedAdRem")));
        i.qBCMonoRet = c.d4(QStringLiteral("qBCMonoRet"));
        i.vICMSMonoOp = c.d2(QStringLiteral("vICMSMonoOp"));
        i.vICMSSubstituto = c.d2(QStringLiteral("vICMSSubstituto"));
        i.indDeduzDeson = cod(StrToIndicador, c.s(QStringLiteral("indDeduzDeson")));

        // Partition between states and ICMS-ST transfer have groups of their own.
        if (c.extrai(4, QStringLiteral("ICMSPart"))) {
            // Inside ICMSPart the CST is written with the same code as in the ordinary groups, so
            // only the group name tells them apart. A CST 10 read above becomes cstPart10 and 90
            // becomes cstPart90; another value stays.
            if (i.CST == TdfCSTIcms::cst10)
                i.CST = TdfCSTIcms::cstPart10;
            else if (i.CST == TdfCSTIcms::cst90)
                i.CST = TdfCSTIcms::cstPart90;
        } else if (c.extrai(4, QStringLiteral("ICMSST"))) {
            // The same step for the transfer group, where 41 becomes cstRep41 and 60 becomes
            // cstRep60. It is tried only when there is no ICMSPart.
            if (i.CST == TdfCSTIcms::cst41)
                i.CST = TdfCSTIcms::cstRep41;
            else if (i.CST == TdfCSTIcms::cst60)
                i.CST = TdfCSTIcms::cstRep60;
        }
    }

    if (c.extrai(3, QStringLiteral("ICMSUFDest"))) {
        TICMSUFDest& u = im.ICMSUFDest;
        u.vBCUFDest = c.d2(QStringLiteral("vBCUFDest"));
        u.vBCFCPUFDest = c.d2(QStringLiteral("vBCFCPUFDest"));
        u.pFCPUFDest = c.d2(QStringLiteral("pFCPUFDest"));
        u.pICMSUFDest = c.d2(QStringLiteral("pICMSUFDest"));
        u.pICMSInter = c.d2(QStringLiteral("pICMSInter"));
        u.pICMSInterPart = c.d2(QStringLiteral("pICMSInterPart"));
        u.vFCPUFDest = c.d2(QStringLiteral("vFCPUFDest"));
        u.vICMSUFDest = c.d2(QStringLiteral("vICMSUFDest"));
        u.vICMSUFRemet = c.d2(QStringLiteral("vICMSUFRemet"));
    }

    if (c.extrai(3, QStringLiteral("IPI"))) {
        TIPI& ipi = im.IPI;
        ipi.clEnq = c.s(QStringLiteral("clEnq"));
        ipi.CNPJProd = c.s(QStringLiteral("CNPJProd"));
        ipi.cSelo = c.s(QStringLiteral("cSelo"));
        ipi.qSelo = c.i(QStringLiteral("qSelo"));
        ipi.cEnq = c.s(QStringLiteral("cEnq"));
        // Starting value for an IPI group that gives no CST: ipi03 for an incoming document, ipi53
        // for others. IPITrib or IPINT replaces it below. This is where the method depends on
        // lerIde having run.
        ipi.CST = NFe.Ide.tpNF == TdfTipoNFe::tnEntrada ? TdfCstIpi::ipi03 : TdfCstIpi::ipi53;
        // Cut at level 3 and not 4, so it is searched for in imposto and takes the place of IPI.
        // The fields of IPI itself therefore have to be read before this point, and IPINT can
        // still be found afterwards.
        if (c.extrai(3, QStringLiteral("IPITrib"))) {
            ipi.CST = cod(StrToCstIpi, c.s(QStringLiteral("CST")));
            ipi.vBC = c.d2(QStringLiteral("vBC"));
            ipi.qUnid = c.d4(QStringLiteral("qUnid"));
            ipi.vUnid = c.d4(QStringLiteral("vUnid"));
            ipi.pIPI = c.d2(QStringLiteral("pIPI"));
            ipi.vIPI = c.d2(QStringLiteral("vIPI"));
        }
        if (c.extrai(3, QStringLiteral("IPINT")))
            ipi.CST = cod(StrToCstIpi, c.s(QStringLiteral("CST")));
    }

    if (c.extrai(3, QStringLiteral("II"))) {
        im.II.vBc = c.d2(QStringLiteral("vBC"));
        im.II.vDespAdu = c.d2(QStringLiteral("vDespAdu"));
        im.II.vII = c.d2(QStringLiteral("vII"));
        im.II.vIOF = c.d2(QStringLiteral("vIOF"));
    }
    // As with ICMS, the inner group that depends on the CST is not cut. Fields that the chosen way
    // of charging does not use are looked up all the same.
    if (c.extrai(3, QStringLiteral("PIS"))) {
        im.PIS.CST = cod(StrToCstPis, c.s(QStringLiteral("CST")));
        im.PIS.vBC = c.d2(QStringLiteral("vBC"));
        im.PIS.pPIS = c.d2(QStringLiteral("pPIS"));
        im.PIS.vPIS = c.d2(QStringLiteral("vPIS"));
        im.PIS.qBCProd = c.d4(QStringLiteral("qBCProd"));
        im.PIS.vAliqProd = c.d4(QStringLiteral("vAliqProd"));
    }
    // Has the same tag names as PIS for its base, rate and value, so it needs a cut of its own
    // before they are read.
    if (c.extrai(3, QStringLiteral("PISST"))) {
        im.PISST.vBc = c.d2(QStringLiteral("vBC"));
        im.PISST.pPis = c.d2(QStringLiteral("pPIS"));
        im.PISST.qBCProd = c.d4(QStringLiteral("qBCProd"));
        im.PISST.vAliqProd = c.d4(QStringLiteral("vAliqProd"));
        im.PISST.vPIS = c.d2(QStringLiteral("vPIS"));
        im.PISST.indSomaPISST = cod(StrToIndSomaPISST, c.s(QStringLiteral("indSomaPISST")));
    }
    if (c.extrai(3, QStringLiteral("COFINS"))) {
        im.COFINS.CST = cod(StrToCstCofins, c.s(QStringLiteral("CST")));
        im.COFINS.vBC = c.d2(QStringLiteral("vBC"));
        im.COFINS.pCOFINS = c.d2(QStringLiteral("pCOFINS"));
        im.COFINS.qBCProd = c.d4(QStringLiteral("qBCProd"));
        im.COFINS.vAliqProd = c.d4(QStringLiteral("vAliqProd"));
        im.COFINS.vCOFINS = c.d2(QStringLiteral("vCOFINS"));
    }
    if (c.extrai(3, QStringLiteral("COFINSST"))) {
        im.COFINSST.vBC = c.d2(QStringLiteral("vBC"));
        im.COFINSST.pCOFINS = c.d2(QStringLiteral("pCOFINS"));
        im.COFINSST.qBCProd = c.d4(QStringLiteral("qBCProd"));
        im.COFINSST.vAliqProd = c.d4(QStringLiteral("vAliqProd"));
        im.COFINSST.vCOFINS = c.d2(QStringLiteral("vCOFINS"));
        im.COFINSST.indSomaCOFINSST = cod(StrToIndSomaCOFINSST, c.s(QStringLiteral("indSomaCOFINSST")));
    }
    // indISSRet is not among the fields assigned here and keeps its initial value.
    if (c.extrai(3, QStringLiteral("ISSQN"))) {
        TISSQN& s = im.ISSQN;
        s.vBC = c.d2(QStringLiteral("vBC"));
        s.vAliq = c.d2(QStringLiteral("vAliq"));
        s.vISSQN = c.d2(QStringLiteral("vISSQN"));
        s.cMunFG = c.i(QStringLiteral("cMunFG"));
        s.cListServ = c.s(QStringLiteral("cListServ"));
        s.cSitTrib = cod(StrToISSQNcSitTrib, c.s(QStringLiteral("cSitTrib")));
        s.vDeducao = c.d2(QStringLiteral("vDeducao"));
        s.vOutro = c.d2(QStringLiteral("vOutro"));
        s.vDescIncond = c.d2(QStringLiteral("vDescIncond"));
        s.vDescCond = c.d2(QStringLiteral("vDescCond"));
        s.vISSRet = c.d2(QStringLiteral("vISSRet"));
        s.indISS = cod(StrToindISS, c.s(QStringLiteral("indISS")));
        s.cServico = c.s(QStringLiteral("cServico"));
        s.cMun = c.i(QStringLiteral("cMun"));
        s.cPais = c.i(QStringLiteral("cPais"));
        s.nProcesso = c.s(QStringLiteral("nProcesso"));
        s.indIncentivo = cod(StrToindIncentivo, c.s(QStringLiteral("indIncentivo")));
    }
}

// Both ICMSTot and ISSQNtot contain vBC, vPIS, vCOFINS and others, so each is cut at level 2
// before its fields are read.
void TNFeR::lerTotais(double versao)
{
    Campos c{Leitor};
    if (!c.extrai(1, QStringLiteral("total")))
        return;
    if (c.extrai(2, QStringLiteral("ICMSTot"))) {
        TICMSTot& t = NFe.Total.ICMSTot;
        t.vBC = c.d2(QStringLiteral("vBC"));
        t.vICMS = c.d2(QStringLiteral("vICMS"));
        t.vICMSDeson = c.d2(QStringLiteral("vICMSDeson"));
        t.vFCPUFDest = c.d2(QStringLiteral("vFCPUFDest"));
        t.vICMSUFDest = c.d2(QStringLiteral("vICMSUFDest"));
        t.vICMSUFRemet = c.d2(QStringLiteral("vICMSUFRemet"));
        t.vFCP = c.d2(QStringLiteral("vFCP"));
        t.vBCST = c.d2(QStringLiteral("vBCST"));
        t.vST = c.d2(QStringLiteral("vST"));
        t.vFCPST = c.d2(QStringLiteral("vFCPST"));
        t.vFCPSTRet = c.d2(QStringLiteral("vFCPSTRet"));
        t.qBCMono = c.d2(QStringLiteral("qBCMono"));
        t.vICMSMono = c.d2(QStringLiteral("vICMSMono"));
        t.qBCMonoReten = c.d2(QStringLiteral("qBCMonoReten"));
        t.vICMSMonoReten = c.d2(QStringLiteral("vICMSMonoReten"));
        t.qBCMonoRet = c.d2(QStringLiteral("qBCMonoRet"));
        t.vICMSMonoRet = c.d2(QStringLiteral("vICMSMonoRet"));
        t.vProd = c.d2(QStringLiteral("vProd"));
        t.vFrete = c.d2(QStringLiteral("vFrete"));
        t.vSeg = c.d2(QStringLiteral("vSeg"));
        t.vDesc = c.d2(QStringLiteral("vDesc"));
        t.vII = c.d2(QStringLiteral("vII"));
        t.vIPI = c.d2(QStringLiteral("vIPI"));
        t.vIPIDevol = c.d2(QStringLiteral("vIPIDevol"));
        t.vPIS = c.d2(QStringLiteral("vPIS"));
        t.vCOFINS = c.d2(QStringLiteral("vCOFINS"));
        t.vOutro = c.d2(QStringLiteral("vOutro"));
        t.vNF = c.d2(QStringLiteral("vNF"));
        t.vTotTrib = c.d2(QStringLiteral("vTotTrib"));
    }
    if (c.extrai(2, QStringLiteral("ISSQNtot"))) {
        TISSQNtot& t = NFe.Total.ISSQNtot;
        t.vServ = c.d2(QStringLiteral("vServ"));
        t.vBC = c.d2(QStringLiteral("vBC"));
        t.vISS = c.d2(QStringLiteral("vISS"));
        t.vPIS = c.d2(QStringLiteral("vPIS"));
        t.vCOFINS = c.d2(QStringLiteral("vCOFINS"));
        // These fields are looked for from version 3 on; for an older document they keep the
        // values they had.
        if (versao >= 3) {
            t.dCompet = c.dat(QStringLiteral("dCompet"));
            t.vDeducao = c.d2(QStringLiteral("vDeducao"));
            t.vOutro = c.d2(QStringLiteral("vOutro"));
            t.vDescIncond = c.d2(QStringLiteral("vDescIncond"));
            t.vDescCond = c.d2(QStringLiteral("vDescCond"));
            t.vISSRet = c.d2(QStringLiteral("vISSRet"));
            t.cRegTrib = cod(StrToRegTribISSQN, c.s(QStringLiteral("cRegTrib")));
        }
    }
    if (c.extrai(2, QStringLiteral("retTrib"))) {
        TretTrib& t = NFe.Total.retTrib;
        t.vRetPIS = c.d2(QStringLiteral("vRetPIS"));
        t.vRetCOFINS = c.d2(QStringLiteral("vRetCOFINS"));
        t.vRetCSLL = c.d2(QStringLiteral("vRetCSLL"));
        t.vBCIRRF = c.d2(QStringLiteral("vBCIRRF"));
        t.vIRRF = c.d2(QStringLiteral("vIRRF"));
        t.vBCRetPrev = c.d2(QStringLiteral("vBCRetPrev"));
        t.vRetPrev = c.d2(QStringLiteral("vRetPrev"));
    }
}

void TNFeR::lerTransporte()
{
    Campos c{Leitor};
    if (!c.extrai(1, QStringLiteral("transp")))
        return;
    TTransp& t = NFe.Transp;
    t.modFrete = cod(StrToModalidadeFrete, c.s(QStringLiteral("modFrete")));
    // vagao and balsa are direct children of transp and must be read before the cuts at level 2.
    t.vagao = c.s(QStringLiteral("vagao"));
    t.balsa = c.s(QStringLiteral("balsa"));
    if (c.extrai(2, QStringLiteral("transporta"))) {
        t.Transporta.CNPJCPF = Leitor.rCampoCNPJCPF();
        t.Transporta.xNome = c.s(QStringLiteral("xNome"));
        t.Transporta.IE = c.s(QStringLiteral("IE"));
        t.Transporta.xEnder = c.s(QStringLiteral("xEnder"));
        t.Transporta.xMun = c.s(QStringLiteral("xMun"));
        t.Transporta.UF = c.s(QStringLiteral("UF"));
    }
    if (c.extrai(2, QStringLiteral("retTransp"))) {
        t.retTransp.vServ = c.d2(QStringLiteral("vServ"));
        t.retTransp.vBCRet = c.d2(QStringLiteral("vBCRet"));
        t.retTransp.pICMSRet = c.d2(QStringLiteral("pICMSRet"));
        t.retTransp.vICMSRet = c.d2(QStringLiteral("vICMSRet"));
        t.retTransp.CFOP = c.esp(QStringLiteral("CFOP"));
        // Goes through text and QString::toInt, which gives 0 for an empty or non-numeric value.
        t.retTransp.cMunFG = c.s(QStringLiteral("cMunFG")).toInt();
    }
    if (c.extrai(2, QStringLiteral("veicTransp"))) {
        t.veicTransp.placa = c.s(QStringLiteral("placa"));
        t.veicTransp.UF = c.s(QStringLiteral("UF"));
        t.veicTransp.RNTC = c.s(QStringLiteral("RNTC"));
    }
    // The trailers and the volumes below are lists emptied before reading. Once transp is known to
    // exist, a list without elements thus ends up empty.
    t.Reboque.Clear();
    for (int k = 1; c.extrai(2, QStringLiteral("reboque"), k); ++k) {
        TreboqueCollectionItem& r = t.Reboque.New();
        r.placa = c.s(QStringLiteral("placa"));
        r.UF = c.s(QStringLiteral("UF"));
        r.RNTC = c.s(QStringLiteral("RNTC"));
    }
    t.Vol.Clear();
    for (int k = 1; c.extrai(2, QStringLiteral("vol"), k); ++k) {
        TVolCollectionItem& v = t.Vol.New();
        v.qVol = c.i(QStringLiteral("qVol"));
        v.esp = c.s(QStringLiteral("esp"));
        v.marca = c.s(QStringLiteral("marca"));
        v.nVol = c.s(QStringLiteral("nVol"));
        v.pesoL = c.d3(QStringLiteral("pesoL"));
        v.pesoB = c.d3(QStringLiteral("pesoB"));
        v.Lacres.Clear();
        // The seals are searched for inside the current volume, so each volume keeps only its own.
        // The fields of the volume are read before, while it is still the current group.
        for (int j = 1; c.extrai(3, QStringLiteral("lacres"), j); ++j)
            v.Lacres.New().nLacre = c.s(QStringLiteral("nLacre"));
    }
}

void TNFeR::lerCobranca()
{
    Campos c{Leitor};
    // The cobr group only decides whether billing is read at all. fat and dup are afterwards cut
    // at level 1 as well, and not at level 2 inside cobr.
    if (!c.extrai(1, QStringLiteral("cobr")))
        return;
    if (c.extrai(1, QStringLiteral("fat"))) {
        NFe.Cobr.Fat.nFat = c.s(QStringLiteral("nFat"));
        NFe.Cobr.Fat.vOrig = c.d2(QStringLiteral("vOrig"));
        NFe.Cobr.Fat.vDesc = c.d2(QStringLiteral("vDesc"));
        NFe.Cobr.Fat.vLiq = c.d2(QStringLiteral("vLiq"));
    }
    NFe.Cobr.Dup.Clear();
    for (int k = 1; c.extrai(1, QStringLiteral("dup"), k); ++k) {
        TDupCollectionItem& d = NFe.Cobr.Dup.New();
        d.nDup = c.s(QStringLiteral("nDup"));
        d.dVenc = c.dat(QStringLiteral("dVenc"));
        d.vDup = c.d2(QStringLiteral("vDup"));
    }
}

// Reads one payment from the current group. lerPagamentos calls it with either a pag or a detPag
// element cut, as both use the same field names.
void TNFeR::lerPagamento(TpagCollectionItem& pg)
{
    Campos c{Leitor};
    pg.indPag = cod(StrToIndicadorPagamento, c.s(QStringLiteral("indPag")));
    pg.tPag = cod(StrToFormaPagamento, c.s(QStringLiteral("tPag")));
    pg.xPag = c.s(QStringLiteral("xPag"));
    pg.vPag = c.d2(QStringLiteral("vPag"));
    pg.dPag = c.dat(QStringLiteral("dPag"));
    pg.CNPJPag = c.s(QStringLiteral("CNPJPag"));
    pg.UFPag = c.s(QStringLiteral("UFPag"));
    // Last, because the card data replaces the payment as the current group. For a payment without
    // card data these fields stay at their initial values.
    if (c.extrai(2, QStringLiteral("card"))) {
        pg.tpIntegra = cod(StrTotpIntegra, c.s(QStringLiteral("tpIntegra")));
        pg.CNPJ = c.s(QStringLiteral("CNPJ"));
        pg.tBand = cod(StrToBandeiraCartao, c.s(QStringLiteral("tBand")));
        pg.cAut = c.s(QStringLiteral("cAut"));
        pg.CNPJReceb = c.s(QStringLiteral("CNPJReceb"));
        pg.idTermPag = c.s(QStringLiteral("idTermPag"));
    }
}

void TNFeR::lerPagamentos(double versao)
{
    Campos c{Leitor};
    if (versao < 3)
        return;
    NFe.pag.Clear();
    // A 3.10 document may carry the 4.00 payment groups: read every detPag.
    const bool gruposDetPag = Leitor.Arquivo().contains(QLatin1String("<detPag>"));
    // In the older layout every pag element is a payment: two pag groups give two entries. In the
    // newer one a single pag holds vTroco and several detPag, and each detPag gives an entry. The
    // test for "<detPag>" is literal and relies on the normalised tags.
    if (versao < 4 && !gruposDetPag) {
        for (int k = 1; c.extrai(1, QStringLiteral("pag"), k); ++k)
            lerPagamento(NFe.pag.New());
        return;
    }
    // The change is a field of the whole pag group, so it is read once and before the single
    // payments are cut.
    if (c.extrai(1, QStringLiteral("pag")))
        NFe.pag.vTroco = c.d2(QStringLiteral("vTroco"));
    for (int k = 1; c.extrai(1, QStringLiteral("detPag"), k); ++k)
        lerPagamento(NFe.pag.New());
}

void TNFeR::lerInfAdic()
{
    Campos c{Leitor};
    // Stands before the test for infAdic, which ends the method when that group is missing; placed
    // after it, the intermediary would be lost for such documents.
    if (c.extrai(1, QStringLiteral("infIntermed"))) {
        NFe.infIntermed.CNPJ = c.s(QStringLiteral("CNPJ"));
        NFe.infIntermed.idCadIntTran = c.s(QStringLiteral("idCadIntTran"));
    }
    if (!c.extrai(1, QStringLiteral("infAdic")))
        return;
    TInfAdic& a = NFe.InfAdic;
    a.infAdFisco = c.s(QStringLiteral("infAdFisco"));
    a.infCpl = c.s(QStringLiteral("infCpl"));
    a.obsCont.Clear();
    for (int k = 1; c.extrai(2, QStringLiteral("obsCont"), k); ++k) {
        TobsContCollectionItem& o = a.obsCont.New();
        // Read from the opening tag of the obsCont just cut; each entry pairs this name with its
        // text.
        o.xCampo = Leitor.rAtributo(QStringLiteral("xCampo"));
        o.xTexto = c.s(QStringLiteral("xTexto"));
    }
    a.obsFisco.Clear();
    for (int k = 1; c.extrai(2, QStringLiteral("obsFisco"), k); ++k) {
        TobsFiscoCollectionItem& o = a.obsFisco.New();
        o.xCampo = Leitor.rAtributo(QStringLiteral("xCampo"));
        o.xTexto = c.s(QStringLiteral("xTexto"));
    }
    a.procRef.Clear();
    for (int k = 1; c.extrai(2, QStringLiteral("procRef"), k); ++k) {
        TprocRefCollectionItem& p = a.procRef.New();
        p.nProc = c.s(QStringLiteral("nProc"));
        p.indProc = cod(StrToIndicadorProcesso, c.s(QStringLiteral("indProc")));
        p.tpAto = cod(StrTotpAto, c.s(QStringLiteral("tpAto")));
    }
}

// Reads groups that do not depend on each other. Each is tested on its own, and a missing one
// leaves its record unchanged.
void TNFeR::lerDiversos()
{
    Campos c{Leitor};
    if (c.extrai(1, QStringLiteral("exporta"))) {
        NFe.exporta.UFembarq = c.s(QStringLiteral("UFEmbarq"));
        NFe.exporta.xLocEmbarq = c.s(QStringLiteral("xLocEmbarq"));
        NFe.exporta.UFSaidaPais = c.s(QStringLiteral("UFSaidaPais"));
        NFe.exporta.xLocExporta = c.s(QStringLiteral("xLocExporta"));
        NFe.exporta.xLocDespacho = c.s(QStringLiteral("xLocDespacho"));
    }
    if (c.extrai(1, QStringLiteral("compra"))) {
        NFe.compra.xNEmp = c.s(QStringLiteral("xNEmp"));
        NFe.compra.xPed = c.s(QStringLiteral("xPed"));
        NFe.compra.xCont = c.s(QStringLiteral("xCont"));
    }
    if (c.extrai(1, QStringLiteral("cana"))) {
        TCana& k = NFe.cana;
        k.safra = c.s(QStringLiteral("safra"));
        k.ref = c.s(QStringLiteral("ref"));
        // The three quantity totals keep all decimals that were read, unlike the daily quantity
        // below, which is rounded to four.
        k.qTotMes = c.d10(QStringLiteral("qTotMes"));
        k.qTotAnt = c.d10(QStringLiteral("qTotAnt"));
        k.qTotGer = c.d10(QStringLiteral("qTotGer"));
        k.vFor = c.d2(QStringLiteral("vFor"));
        k.vTotDed = c.d2(QStringLiteral("vTotDed"));
        k.vLiqFor = c.d2(QStringLiteral("vLiqFor"));
        k.fordia.Clear();
        // Each forDia element gives one day of supply. The fields of cana are read before this
        // loop, because its cuts at level 2 replace cana as the current group.
        for (int j = 1; c.extrai(2, QStringLiteral("forDia"), j); ++j) {
            TForDiaCollectionItem& f = k.fordia.New();
            // The day is an attribute and arrives as text; toInt gives 0 when it is empty or not a
            // number.
            f.dia = Leitor.rAtributo(QStringLiteral("dia")).toInt();
            // Read with the ten-decimal type and then rounded by cur, so 12.345678 is stored as
            // 12.3457.
            f.qtde = cur(c.d10(QStringLiteral("qtde")));
        }
        k.deduc.Clear();
        // Searched for again at level 2, hence inside cana and not inside the last forDia.
        for (int j = 1; c.extrai(2, QStringLiteral("deduc"), j); ++j) {
            TDeducCollectionItem& d = k.deduc.New();
            d.xDed = c.s(QStringLiteral("xDed"));
            d.vDed = c.d2(QStringLiteral("vDed"));
        }
    }
    if (c.extrai(1, QStringLiteral("infRespTec"))) {
        TinfRespTec& r = NFe.infRespTec;
        r.CNPJ = c.s(QStringLiteral("CNPJ"));
        r.xContato = c.s(QStringLiteral("xContato"));
        r.email = c.s(QStringLiteral("email"));
        r.fone = c.s(QStringLiteral("fone"));
        r.idCSRT = c.i(QStringLiteral("idCSRT"));
        r.hashCSRT = c.s(QStringLiteral("hashCSRT"));
    }
}

} // namespace kv
