/*
 * Turns a coupon into signed NFC-e XML, checks such XML by the arithmetic rules of the tax
 * authority, and wraps it in the answers a service would give. montarNFCe computes the access key
 * and totals, writes infNFe, signs it, then slips in the QR code supplement. validarNFCe works on
 * the XML text alone, so it needs nothing from the builder. extrairNFe recovers the note from a
 * larger document, and protocolarNFCe joins a note with its protocol. Cancellation and voiding
 * documents are built separately. The functions share no mutable state apart from cached regexes,
 * the message table and whatever certificadoEmissor keeps.
 */
#include "sim/emissor/MontarNFCe.h"
#include "sim/emissor/CertificadoEmissor.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfAssinaturaXml.h"
#include "fiscal/dfConversao.h"
#include "fiscal/dfNotasFiscais.h"
#include "fiscal/dfUtil.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <cmath>
#include <stdexcept>

namespace kvsim {

namespace {

// The fragments for infNFe, infNFeSupl and protNFe are written without a namespace and inherit
// this one from the element they are pasted into.
const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Rounds halves away from zero before formatting, so 0.125 becomes 13 cents and prints 0.13. The
// totals in montarNFCe use the same rounding, which keeps the printed sums equal to the printed
// items.
QString v2(double v) { return QString::number(std::round(v * 100) / 100, 'f', 2); }
QString v4(double v) { return QString::number(v, 'f', 4); }
QString digitos(const QString& s) { return kv::dfDocumentos::ApenasDigitos(s); }

// The layout's text fields hold no control characters and no blanks at
// either end; a line break is written as ";", where the DANFE breaks the line.
QString textoLayout(const QString& valor)
{
    // The two-character break comes first in the alternation so that it yields one ";" and not
    // two. Breaks are replaced before the trim, so one at either end survives as ";", while tabs
    // turn into blanks and are trimmed there: " a\\r\\nb\\t" ends as "a;b".
    static const QRegularExpression quebra(QStringLiteral("\\r\\n|\\r|\\n"));
    QString t = valor;
    t.replace(quebra, QStringLiteral(";"));
    t.replace(u'\t', u' ');
    return t.trimmed();
}

void campo(QXmlStreamWriter& w, const QString& tag, const QString& valor)
{
    w.writeTextElement(tag, textoLayout(valor));
}

// The test runs on the cleaned text, so a value of blanks alone writes no element instead of an
// empty one.
void campoSe(QXmlStreamWriter& w, const QString& tag, const QString& valor)
{
    if (!textoLayout(valor).isEmpty())
        w.writeTextElement(tag, textoLayout(valor));
}

} // namespace

// Takes the first DigestValue in the text, and gives an empty string when there is none. The XML
// must therefore hold the wanted signature first.
QString digestAssinatura(const QString& xml)
{
    static const QRegularExpression re(QStringLiteral("<DigestValue>([^<]*)</DigestValue>"));
    return re.match(xml).captured(1).trimmed();
}

// The offset is fixed text and t is not converted, so t must already hold the local time at
// -03:00.
QString dataHoraNFe(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("-03:00");
}

// Searches the codes 11 to 53 for one whose state abbreviation matches, ignoring case and outer
// blanks, and which also counts as valid. No match gives 0, which montarNFCe turns into a
// rejection.
int codigoUF(const QString& uf)
{
    for (int c = 11; c <= 53; ++c)
        if (kv::CodigoUFToUF(c).compare(uf.trimmed(), Qt::CaseInsensitive) == 0 && kv::CodigoUFValido(c))
            return c;
    return 0;
}

// tipoCartao matters only for index 3, where it picks from the table: 2 gives "04", and a value
// outside 0 to 6 falls back to "03". Indexes 2 and 6 share "05", so the index cannot be recovered
// from the code. An unknown index gives "99".
QString meioPagamento(int indice, int tipoCartao)
{
    switch (indice) {
    case 1: return QStringLiteral("01");
    case 2: return QStringLiteral("05");
    case 3: {
        static const char* const cartoes[] = {"03", "03", "04", "10", "11", "12", "13"};
        return QString::fromLatin1(tipoCartao >= 0 && tipoCartao <= 6 ? cartoes[tipoCartao] : "03");
    }
    case 4: return QStringLiteral("02");
    case 5: return QStringLiteral("17");
    case 6: return QStringLiteral("05");
    default: return QStringLiteral("99");
    }
}

// Throws std::runtime_error with a rejection text when the state, the CNPJ or the item list is
// unusable, before anything is built. Otherwise it returns the signed XML with the key, total,
// digest and addresses that went into it. It does not run validarNFCe on the result.
NFCeMontada montarNFCe(const CupomNFCe& c, const ConfigNFCe& cfg)
{
    const EmitenteNFCe& e = c.emitente;
    const int cUF = codigoUF(e.uf);
    const QString cnpj = digitos(e.cnpj);
    if (cUF == 0)
        throw std::runtime_error("Rejeicao: UF do emitente invalida");
    if (cnpj.size() != 14)
        throw std::runtime_error("Rejeicao: CNPJ do emitente invalido");
    if (c.itens.empty())
        throw std::runtime_error("Rejeicao: NFC-e sem itens");
    // The emission type is part of the access key, so the same number issued offline and online
    // gets two different keys.
    const int tpEmis = c.contingencia ? 9 : 1;
    // A fixed numeric code per number keeps the key reproducible.
    int cNF = int((qint64(c.numero) * 7919 + 104729) % 100000000);
    // Number 1 gives 7919 + 104729 = 112648, written in the XML as 00112648. The product is taken
    // in 64 bits because it passes the 32-bit range from number 271182 on. A code refused for this
    // number moves on by one, wrapping to stay within eight digits.
    if (!kv::CodigoNumericoPermitido(cNF, c.numero))
        cNF = (cNF + 1) % 100000000;
    const QString chave = kv::MontarChaveAcesso(cUF, c.emissao.date().year(), c.emissao.date().month(), cnpj, 65,
                                                c.serie, c.numero, tpEmis, cNF);

    // Each item is rounded to cents before it is added, because validarNFCe compares the total
    // with the sum of the printed items. Two items of 1.004 print as 1.00 each and must total
    // 2.00; rounding only the raw sum, 2.008, would give 2.01 and rejection 564.
    double vProd = 0, vDesc = 0, vOutro = 0;
    for (const ItemNFCe& i : c.itens) {
        vProd += std::round(i.vProd * 100) / 100;
        vDesc += std::round(i.vDesc * 100) / 100;
        vOutro += std::round(i.vOutro * 100) / 100;
    }
    // The last rounding removes the binary residue of the additions. The same value goes into vNF,
    // the default payment and the QR code, so these must not be computed apart.
    const double vNF = std::round((vProd - vDesc + vOutro) * 100) / 100;

    QString inf;
    {
        QXmlStreamWriter w(&inf);
        w.writeStartElement(QStringLiteral("infNFe"));
        w.writeAttribute(QStringLiteral("Id"), QStringLiteral("NFe") + chave);
        w.writeAttribute(QStringLiteral("versao"), QStringLiteral("4.00"));
        w.writeStartElement(QStringLiteral("ide"));
        campo(w, QStringLiteral("cUF"), QString::number(cUF));
        campo(w, QStringLiteral("cNF"), kv::NumeroComZeros(cNF, 8));
        campo(w, QStringLiteral("natOp"), QStringLiteral("VENDA"));
        campo(w, QStringLiteral("mod"), QStringLiteral("65"));
        campo(w, QStringLiteral("serie"), QString::number(c.serie));
        campo(w, QStringLiteral("nNF"), QString::number(c.numero));
        campo(w, QStringLiteral("dhEmi"), dataHoraNFe(c.emissao));
        campo(w, QStringLiteral("tpNF"), QStringLiteral("1"));
        campo(w, QStringLiteral("idDest"), QStringLiteral("1"));
        campo(w, QStringLiteral("cMunFG"), QString::number(e.codMun));
        campo(w, QStringLiteral("tpImp"), QStringLiteral("4"));
        campo(w, QStringLiteral("tpEmis"), QString::number(tpEmis));
        // Copied from the end of the key, since validarNFCe rejects the note with 253 when the two
        // differ.
        campo(w, QStringLiteral("cDV"), chave.right(1));
        campo(w, QStringLiteral("tpAmb"), QString::number(cfg.ambiente));
        campo(w, QStringLiteral("finNFe"), QStringLiteral("1"));
        campo(w, QStringLiteral("indFinal"), QStringLiteral("1"));
        campo(w, QStringLiteral("indPres"), QStringLiteral("1"));
        campo(w, QStringLiteral("procEmi"), QStringLiteral("0"));
        campo(w, QStringLiteral("verProc"), QStringLiteral("kv-emissor 1.0"));
        // These two fields go with tpEmis 9. The contingency is dated with the moment of emission
        // itself.
        if (c.contingencia) {
            campo(w, QStringLiteral("dhCont"), dataHoraNFe(c.emissao));
            campo(w, QStringLiteral("xJust"), QStringLiteral("SEM COMUNICACAO COM A SEFAZ AUTORIZADORA"));
        }
        w.writeEndElement();

        w.writeStartElement(QStringLiteral("emit"));
        campo(w, QStringLiteral("CNPJ"), cnpj);
        campo(w, QStringLiteral("xNome"), e.razao.trimmed());
        campoSe(w, QStringLiteral("xFant"), e.fantasia);
        w.writeStartElement(QStringLiteral("enderEmit"));
        campo(w, QStringLiteral("xLgr"), e.endereco.trimmed());
        campo(w, QStringLiteral("nro"), e.numero.trimmed().isEmpty() ? QStringLiteral("SN") : e.numero.trimmed());
        campoSe(w, QStringLiteral("xCpl"), e.complemento);
        campo(w, QStringLiteral("xBairro"), e.bairro.trimmed());
        campo(w, QStringLiteral("cMun"), QString::number(e.codMun));
        campo(w, QStringLiteral("xMun"), e.cidade.trimmed());
        campo(w, QStringLiteral("UF"), e.uf.trimmed().toUpper());
        campoSe(w, QStringLiteral("CEP"), digitos(e.cep));
        campo(w, QStringLiteral("cPais"), QStringLiteral("1058"));
        campo(w, QStringLiteral("xPais"), QStringLiteral("BRASIL"));
        campoSe(w, QStringLiteral("fone"), digitos(e.fone));
        w.writeEndElement();
        campo(w, QStringLiteral("IE"), digitos(e.ie));
        // Only regime 1 is written as such; every other value becomes 3.
        campo(w, QStringLiteral("CRT"), e.regime == 1 ? QStringLiteral("1") : QStringLiteral("3"));
        w.writeEndElement();

        const QString doc = digitos(c.cpfCnpjDest);
        // A document that has neither 11 nor 14 digits drops the whole dest group, and the
        // customer's name with it.
        if (doc.size() == 11 || doc.size() == 14) {
            w.writeStartElement(QStringLiteral("dest"));
            campo(w, doc.size() == 11 ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), doc);
            campoSe(w, QStringLiteral("xNome"), c.nomeDest);
            campo(w, QStringLiteral("indIEDest"), QStringLiteral("9"));
            w.writeEndElement();
        }

        int n = 0;
        for (const ItemNFCe& i : c.itens) {
            w.writeStartElement(QStringLiteral("det"));
            w.writeAttribute(QStringLiteral("nItem"), QString::number(++n));
            w.writeStartElement(QStringLiteral("prod"));
            const QString ean = i.ean.trimmed().isEmpty() ? QStringLiteral("SEM GTIN") : i.ean.trimmed();
            campo(w, QStringLiteral("cProd"), i.codigo);
            campo(w, QStringLiteral("cEAN"), ean);
            campo(w, QStringLiteral("xProd"), i.descricao.trimmed());
            campo(w, QStringLiteral("NCM"), i.ncm.trimmed().isEmpty() ? QStringLiteral("00000000") : i.ncm.trimmed());
            campo(w, QStringLiteral("CFOP"), QStringLiteral("5102"));
            campo(w, QStringLiteral("uCom"), i.unidade.trimmed().isEmpty() ? QStringLiteral("UN") : i.unidade.trimmed());
            campo(w, QStringLiteral("qCom"), v4(i.qtd));
            // validarNFCe multiplies the quantity and price as written here, so vProd has to agree
            // with the price at three decimals. For 100 units at 1.2344, vProd is 123.44 but the
            // written price 1.234 gives 123.40, which is more than the allowed cent away.
            campo(w, QStringLiteral("vUnCom"), QString::number(i.valor, 'f', 3));
            campo(w, QStringLiteral("vProd"), v2(i.vProd));
            campo(w, QStringLiteral("cEANTrib"), ean);
            campo(w, QStringLiteral("uTrib"), i.unidade.trimmed().isEmpty() ? QStringLiteral("UN") : i.unidade.trimmed());
            campo(w, QStringLiteral("qTrib"), v4(i.qtd));
            campo(w, QStringLiteral("vUnTrib"), QString::number(i.valor, 'f', 3));
            // The limit lies below one cent, so zero and floating point residue write no element,
            // while 0.01 does. The same limit serves vOutro and the change.
            if (i.vDesc > 0.004)
                campo(w, QStringLiteral("vDesc"), v2(i.vDesc));
            if (i.vOutro > 0.004)
                campo(w, QStringLiteral("vOutro"), v2(i.vOutro));
            campo(w, QStringLiteral("indTot"), QStringLiteral("1"));
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("imposto"));
            w.writeStartElement(QStringLiteral("ICMS"));
            w.writeStartElement(QStringLiteral("ICMSSN102"));
            campo(w, QStringLiteral("orig"), QStringLiteral("0"));
            campo(w, QStringLiteral("CSOSN"), QStringLiteral("102"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("PIS"));
            w.writeStartElement(QStringLiteral("PISNT"));
            campo(w, QStringLiteral("CST"), QStringLiteral("07"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeStartElement(QStringLiteral("COFINS"));
            w.writeStartElement(QStringLiteral("COFINSNT"));
            campo(w, QStringLiteral("CST"), QStringLiteral("07"));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement(); // imposto
            w.writeEndElement(); // det
        }

        w.writeStartElement(QStringLiteral("total"));
        w.writeStartElement(QStringLiteral("ICMSTot"));
        for (const char* zero : {"vBC", "vICMS", "vICMSDeson", "vFCP", "vBCST", "vST", "vFCPST", "vFCPSTRet"})
            campo(w, QString::fromLatin1(zero), QStringLiteral("0.00"));
        // The totals are written even when zero, unlike the item fields vDesc and vOutro, which
        // are left out.
        campo(w, QStringLiteral("vProd"), v2(vProd));
        campo(w, QStringLiteral("vFrete"), QStringLiteral("0.00"));
        campo(w, QStringLiteral("vSeg"), QStringLiteral("0.00"));
        campo(w, QStringLiteral("vDesc"), v2(vDesc));
        for (const char* zero : {"vII", "vIPI", "vIPIDevol", "vPIS", "vCOFINS"})
            campo(w, QString::fromLatin1(zero), QStringLiteral("0.00"));
        campo(w, QStringLiteral("vOutro"), v2(vOutro));
        campo(w, QStringLiteral("vNF"), v2(vNF));
        w.writeEndElement();
        w.writeEndElement();

        w.writeStartElement(QStringLiteral("transp"));
        campo(w, QStringLiteral("modFrete"), QStringLiteral("9"));
        w.writeEndElement();

        w.writeStartElement(QStringLiteral("pag"));
        std::vector<PagamentoNFCe> pags = c.pagamentos;
        // Without recorded payments, one of type 01 covers the note plus the change. With vNF
        // 10.00 and change 5.00 it pays 15.00, and 15.00 - 5.00 = 10.00 satisfies the payment
        // rules in validarNFCe. The list is a copy because the coupon is const.
        if (pags.empty())
            pags.push_back({QStringLiteral("01"), vNF + c.troco});
        for (const PagamentoNFCe& p : pags) {
            w.writeStartElement(QStringLiteral("detPag"));
            campo(w, QStringLiteral("tPag"), p.tPag);
            campo(w, QStringLiteral("vPag"), v2(p.valor));
            if (p.tPag == QLatin1String("03") || p.tPag == QLatin1String("04")) {
                w.writeStartElement(QStringLiteral("card"));
                campo(w, QStringLiteral("tpIntegra"), QStringLiteral("2"));
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        if (c.troco > 0.004)
            campo(w, QStringLiteral("vTroco"), v2(c.troco));
        w.writeEndElement();

        // Tested on the cleaned text so that blank information does not leave an empty infAdic
        // group behind.
        if (!textoLayout(c.infCpl).isEmpty()) {
            w.writeStartElement(QStringLiteral("infAdic"));
            campo(w, QStringLiteral("infCpl"), c.infCpl);
            w.writeEndElement();
        }
        w.writeEndElement(); // infNFe
    }

    NFCeMontada r;
    r.chave = chave;
    r.vNF = vNF;
    // Signed as the layout asks (RSA with SHA-1 over the canonical infNFe);
    // the QR code of an offline note carries the digest, so the supplement
    // goes in after the signing, between infNFe and the signature, outside
    // what is signed.
    const CertificadoEmissor& cert = certificadoEmissor(cfg.pastaCertificado);
    // The namespace is declared on NFe before signing because the canonical form of infNFe
    // includes it; adding it afterwards would change the digest. The reference passed here must
    // equal the Id attribute of infNFe, "NFe" followed by the key.
    const QString assinado = kv::AssinarXml(QStringLiteral("<NFe xmlns=\"") + kNs + QStringLiteral("\">") + inf +
                                                QStringLiteral("</NFe>"),
                                            QStringLiteral("NFe") + chave, cert.chavePem, cert.certificadoPem);
    r.digest = digestAssinatura(assinado);

    // This object reads no note here; it only carries the settings for the two address calls, so
    // the CSC and QR code version are set before them.
    kv::TKvNFe nfe;
    kv::TGeralConfNFe& g = nfe.Configuracoes().Geral();
    g.setModeloDF(kv::TdfModeloDF::moNFCe);
    g.VersaoQRCode = kv::TdfVersaoQrCode::veqr200;
    g.setIdCSC(cfg.idCSC);
    g.setCSC(cfg.csc);
    // Only ambiente 1 selects production; all other values use the homologation addresses.
    const auto amb = cfg.ambiente == 1 ? kv::TdfTipoAmbiente::taProducao : kv::TdfTipoAmbiente::taHomologacao;
    // Key, total and digest must be the ones in the signed XML, since the QR code repeats them for
    // whoever checks the note.
    r.qrCode = nfe.GetURLQRCode(cUF, amb, chave, digitos(c.cpfCnpjDest), c.emissao, vNF, 0, r.digest, 4.00);
    r.urlChave = nfe.GetURLConsultaNFCe(cUF, amb, 4.00);

    QString supl;
    {
        QXmlStreamWriter w(&supl);
        w.writeStartElement(QStringLiteral("infNFeSupl"));
        w.writeStartElement(QStringLiteral("qrCode"));
        // CDATA lets the address keep characters such as "&" without escaping.
        w.writeCDATA(r.qrCode);
        w.writeEndElement();
        campo(w, QStringLiteral("urlChave"), r.urlChave);
        w.writeEndElement();
    }
    // Inserting by position leaves the signed text as it was, where parsing and writing it again
    // might not. The first match is the Signature element itself: SignatureMethod and
    // SignatureValue lie inside it, and a "<" in a field's text is escaped.
    const qsizetype grupo = assinado.indexOf(QLatin1String("<Signature"));
    r.xml = assinado.left(grupo) + supl + assinado.mid(grupo);
    return r;
}

// A code missing from the table gives an empty text, so a new rule in validarNFCe needs its entry
// here.
QString motivoRejeicao(int cStat)
{
    // The authority's texts, written without accents as the services answer them.
    static const QHash<int, QString> textos = {
        {225, QStringLiteral("Rejeicao: Falha no Schema XML da NFe")},
        {236, QStringLiteral("Rejeicao: Chave de Acesso com digito verificador invalido")},
        {241, QStringLiteral("Rejeicao: Um numero da faixa ja foi utilizado")},
        {253, QStringLiteral("Rejeicao: Digito Verificador da chave de acesso composta invalida")},
        {564, QStringLiteral("Rejeicao: Total do Produto / Servico difere do somatorio dos itens")},
        {610, QStringLiteral("Rejeicao: Total da NF difere do somatorio dos Valores compoe o valor Total da NF.")},
        {629, QStringLiteral("Rejeicao: Valor do Produto difere do produto Valor Unitario de Comercializacao e "
                             "Quantidade Comercial")},
        {865, QStringLiteral("Rejeicao: Total dos pagamentos menor que o total da nota")},
        {866, QStringLiteral("Rejeicao: Ausencia de troco quando o valor dos pagamentos informados for maior que o "
                             "total da nota")},
        {869, QStringLiteral("Rejeicao: Valor do troco incorreto")},
    };
    return textos.value(cStat);
}

// Requires 44 digits and then recomputes the last one from the first 43. dv is compared only after
// the calculation succeeds, and its starting value of -1 equals no digit.
bool chaveValida(const QString& chave)
{
    static const QRegularExpression digitos44(QStringLiteral("^[0-9]{44}$"));
    int dv = -1;
    return digitos44.match(chave).hasMatch() && kv::CalcularDigitoChave(chave.left(43), dv) &&
           dv == chave.right(1).toInt();
}

// Returns the first rule broken, or nullopt when all hold. The order decides the answer for a note
// with several faults: structure, key, items, totals, then payments. Text that cannot be loaded,
// whether by a false result or an exception, is answered with 225.
std::optional<Rejeicao> validarNFCe(const QString& xml)
{
    const auto rejeicao = [](int cStat) { return Rejeicao{cStat, motivoRejeicao(cStat)}; };
    kv::TKvNFe leitor;
    try {
        if (!leitor.NotasFiscais().LoadFromString(xml))
            return rejeicao(225);
    } catch (const std::exception&) {
        return rejeicao(225);
    }
    // The loader may accept a document without a note or with several; index 0 below is used only
    // when there is exactly one.
    if (leitor.NotasFiscais().Count() != 1)
        return rejeicao(225);
    const kv::TNFe& n = leitor.NotasFiscais()[0].NFe();
    const QString id = n.infNFe.ID;
    if (id.isEmpty())
        return rejeicao(225);
    // The key is accepted with or without the "NFe" prefix of the Id.
    const QString chave = id.startsWith(QLatin1String("NFe")) ? id.mid(3) : id;
    if (!chaveValida(chave) || n.Ide.cDV != chave.right(1).toInt())
        return rejeicao(253);

    // Money is compared in whole cents so that equality is exact. Rounding is needed because 0.29
    // * 100 comes out slightly below 29 and plain truncation would lose a cent.
    const auto centavos = [](double v) { return std::llround(v * 100); };
    long long somaProd = 0;
    for (int i = 0; i < n.Det.Count(); ++i) {
        const kv::TProd& p = n.Det[i].Prod;
        // One cent of difference is allowed, plus a sliver for binary error. For 0.333 at 9.99 the
        // product is 3.32667, so 3.33 passes and 3.34 is rejected.
        if (std::fabs(p.vProd - p.qCom * p.vUnCom) > 0.01 + 1e-9)
            return rejeicao(629);
        somaProd += centavos(p.vProd);
    }
    const kv::TICMSTot& t = n.Total.ICMSTot;
    if (somaProd != centavos(t.vProd))
        return rejeicao(564);
    // Discounts and vICMSDeson are subtracted, the other amounts added. For notes from montarNFCe
    // only products, discount and vOutro can differ from zero: 10000 - 1000 + 250 cents must give
    // a vNF of 92.50.
    const long long esperado = centavos(t.vProd) - centavos(t.vDesc) - centavos(t.vICMSDeson) + centavos(t.vST) +
                               centavos(t.vFCPST) + centavos(t.vFrete) + centavos(t.vSeg) + centavos(t.vOutro) +
                               centavos(t.vII) + centavos(t.vIPI) + centavos(t.vIPIDevol);
    if (esperado != centavos(t.vNF))
        return rejeicao(610);
    long long pago = 0;
    for (int i = 0; i < n.pag.Count(); ++i)
        pago += centavos(n.pag[i].vPag);
    // Too little paid is tested first, so the rules on change below can assume that the payments
    // reach the total.
    if (pago < centavos(t.vNF))
        return rejeicao(865);
    // What was handed over less the change is what the note charges.
    const long long troco = centavos(n.pag.vTroco);
    // With a total of 50.00 and 60.00 paid, no change gives 866 and change of 9.00 gives 869, as
    // 51.00 remains; only 10.00 passes. Change on an exact payment also ends in 869.
    if (pago > centavos(t.vNF) && troco == 0)
        return rejeicao(866);
    if (pago - troco != centavos(t.vNF))
        return rejeicao(869);
    return std::nullopt;
}

// Joins the texts without parsing the note, so its signature still matches. xmlNFe must be the
// bare NFe element, as extrairNFe returns it, because a second XML declaration inside nfeProc
// would be malformed. Key and digest are written as given and must come from that same note.
QString protocolarNFCe(const QString& xmlNFe, const QString& chave, const QString& protocolo, const QString& digest,
                       const QDateTime& quando, int ambiente)
{
    QString prot;
    QXmlStreamWriter w(&prot);
    w.writeStartElement(QStringLiteral("protNFe"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("4.00"));
    w.writeStartElement(QStringLiteral("infProt"));
    w.writeAttribute(QStringLiteral("Id"), QStringLiteral("ID") + protocolo);
    campo(w, QStringLiteral("tpAmb"), QString::number(ambiente));
    campo(w, QStringLiteral("verAplic"), QStringLiteral("KV-EMISSOR-1.0"));
    campo(w, QStringLiteral("chNFe"), chave);
    campo(w, QStringLiteral("dhRecbto"), dataHoraNFe(quando));
    campo(w, QStringLiteral("nProt"), protocolo);
    campo(w, QStringLiteral("digVal"), digest);
    campo(w, QStringLiteral("cStat"), QStringLiteral("100"));
    campo(w, QStringLiteral("xMotivo"), QStringLiteral("Autorizado o uso da NF-e"));
    w.writeEndElement();
    w.writeEndElement();
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"") + kNs +
           QStringLiteral("\">") + xmlNFe + prot + QStringLiteral("</nfeProc>");
}

// The search is case-sensitive, so an enclosing "<nfeProc" is not mistaken for the note. When
// either tag is missing or they are out of order, the result is empty.
QString extrairNFe(const QString& xml)
{
    const qsizetype ini = xml.indexOf(QLatin1String("<NFe"));
    const qsizetype fim = xml.indexOf(QLatin1String("</NFe>"));
    if (ini < 0 || fim < ini)
        return {};
    // The 6 is the length of "</NFe>". With the start at 10 and the closing tag at 100, 96
    // characters are taken, up to and including position 105.
    return xml.mid(ini, fim + 6 - ini);
}

// Writes the request and the service's answer to it as one document, then signs the request.
// protNFe is the protocol that authorised the note and goes into the request; protEvento is the
// one given to the cancellation and goes into the answer.
QString eventoCancelamento(const QString& chave, const QString& cnpj, const QString& protNFe,
                           const QString& protEvento, const QDateTime& quando, int ambiente,
                           const QString& pastaCertificado, const QString& justificativa)
{
    // Event type, key and a two-digit sequence form the Id. The event type and sequence written
    // further down must stay in step with it, and the signature refers to it.
    const QString id = QStringLiteral("ID110111") + chave + QStringLiteral("01");
    QString x;
    QXmlStreamWriter w(&x);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("procEventoNFe"));
    w.writeDefaultNamespace(kNs);
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("1.00"));
    w.writeStartElement(QStringLiteral("evento"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("1.00"));
    w.writeStartElement(QStringLiteral("infEvento"));
    w.writeAttribute(QStringLiteral("Id"), id);
    // The access key begins with the two-digit state code, so the authority's code needs no
    // parameter of its own.
    const QString orgao = chave.left(2);
    campo(w, QStringLiteral("cOrgao"), orgao);
    campo(w, QStringLiteral("tpAmb"), QString::number(ambiente));
    campo(w, QStringLiteral("CNPJ"), digitos(cnpj));
    campo(w, QStringLiteral("chNFe"), chave);
    campo(w, QStringLiteral("dhEvento"), dataHoraNFe(quando));
    campo(w, QStringLiteral("tpEvento"), QStringLiteral("110111"));
    campo(w, QStringLiteral("nSeqEvento"), QStringLiteral("1"));
    campo(w, QStringLiteral("verEvento"), QStringLiteral("1.00"));
    w.writeStartElement(QStringLiteral("detEvento"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("1.00"));
    campo(w, QStringLiteral("descEvento"), QStringLiteral("Cancelamento"));
    campo(w, QStringLiteral("nProt"), protNFe);
    // A justification of blanks alone counts as missing and gets the standard text, so xJust is
    // not left empty.
    const QString motivo = justificativa.trimmed();
    campo(w, QStringLiteral("xJust"),
          motivo.isEmpty() ? QStringLiteral("CANCELAMENTO SOLICITADO PELO ESTABELECIMENTO") : motivo);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("retEvento"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("1.00"));
    // This infEvento carries no Id, which leaves the one in the request as the only target of the
    // signature.
    w.writeStartElement(QStringLiteral("infEvento"));
    campo(w, QStringLiteral("tpAmb"), QString::number(ambiente));
    campo(w, QStringLiteral("verAplic"), QStringLiteral("KV-EMISSOR-1.0"));
    campo(w, QStringLiteral("cOrgao"), orgao);
    campo(w, QStringLiteral("cStat"), QStringLiteral("135"));
    campo(w, QStringLiteral("xMotivo"), QStringLiteral("Evento registrado e vinculado a NF-e"));
    campo(w, QStringLiteral("chNFe"), chave);
    campo(w, QStringLiteral("tpEvento"), QStringLiteral("110111"));
    campo(w, QStringLiteral("xEvento"), QStringLiteral("Cancelamento registrado"));
    campo(w, QStringLiteral("nSeqEvento"), QStringLiteral("1"));
    campo(w, QStringLiteral("dhRegEvento"), dataHoraNFe(quando));
    campo(w, QStringLiteral("nProt"), protEvento);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // The request part (evento) carries the issuer's signature.
    const CertificadoEmissor& cert = certificadoEmissor(pastaCertificado);
    // Signing comes last because any later change inside the request's infEvento would break the
    // digest.
    return kv::AssinarXml(x, id, cert.chavePem, cert.certificadoPem);
}

// Builds only the accepted answer, with status 102 and unsigned; the caller has to decide on a
// rejection beforehand. The range is written as given, so its order and earlier use must be
// checked before the call.
QString retornoInutilizacao(int ano, const QString& cnpj, int cUF, int serie, int ini, int fim,
                            const QString& protocolo, const QDateTime& quando, int ambiente)
{
    QString x;
    QXmlStreamWriter w(&x);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("retInutNFe"));
    w.writeDefaultNamespace(kNs);
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("4.00"));
    w.writeStartElement(QStringLiteral("infInut"));
    campo(w, QStringLiteral("tpAmb"), QString::number(ambiente));
    campo(w, QStringLiteral("verAplic"), QStringLiteral("KV-EMISSOR-1.0"));
    campo(w, QStringLiteral("cStat"), QStringLiteral("102"));
    campo(w, QStringLiteral("xMotivo"), QStringLiteral("Inutilizacao de numero homologado"));
    campo(w, QStringLiteral("cUF"), QString::number(cUF));
    // The layout wants two digits: 2005 gives 05, and a year already passed as 24 stays 24.
    campo(w, QStringLiteral("ano"), kv::NumeroComZeros(ano % 100, 2));
    campo(w, QStringLiteral("CNPJ"), digitos(cnpj));
    campo(w, QStringLiteral("mod"), QStringLiteral("65"));
    campo(w, QStringLiteral("serie"), QString::number(serie));
    campo(w, QStringLiteral("nNFIni"), QString::number(ini));
    campo(w, QStringLiteral("nNFFin"), QString::number(fim));
    campo(w, QStringLiteral("dhRecbto"), dataHoraNFe(quando));
    campo(w, QStringLiteral("nProt"), protocolo);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return x;
}

} // namespace kvsim
