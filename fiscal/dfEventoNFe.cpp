/*
 * Reads a stored NF-e event and the authority's answer from XML into the event model, and gives
 * event types their display names. LerXML decodes a file and hands the text to LerXMLFromString,
 * which runs a temporary TRetEventoNFe and copies its findings into a new entry of Evento. Inside
 * the reader, lerEvento and lerRetorno share one Leitor: rExtrai picks a group by level and tag,
 * and the reads after it take from that group. The order of those calls therefore matters: the
 * fields of a group come before its inner groups.
 */
#include "fiscal/dfEventoNFe.h"

#include "fiscal/dfExcecoes.h"

#include "platform/BrNumbers.h"
#include "platform/TextCodec.h"

#include <QFile>

#include <cmath>

namespace kv {

namespace {

using T = TdfTipoCampo;
using E = TdfTpEvento;

// curta must stay plain ASCII, because DescEvento reads it as Latin-1; titulo may carry accents. A
// null titulo is allowed, and DescricaoTipoEvento then shows curta.
struct Descricao {
    E tipo;
    const char* curta;
    const char* titulo;  // UTF-8
};

// A type without a row, such as teNaoMapeado, gets an empty DescEvento and the title "Não
// Definido".
const Descricao kDescricoes[] = {
    {E::teCCe, "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
    {E::teCancelamento, "Cancelamento", "CANCELAMENTO DE NF-e"},
    {E::teManifDestConfirmacao, "Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO"},
    {E::teManifDestCiencia, "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"},
    {E::teManifDestDesconhecimento, "Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO"},
    {E::teManifDestOperNaoRealizada, "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"},
    {E::teEncerramento, "Encerramento", "ENCERRAMENTO"},
    {E::teEPEC, "EPEC", "EPEC"},
    {E::teEPECNFe, "EPEC", "EPEC"},
    {E::teInclusaoCondutor, "Inclusao Condutor", "INCLUSAO CONDUTOR"},
    {E::teMultiModal, "Registro Multimodal", "REGISTRO MULTIMODAL"},
    {E::teRegistroPassagem, "Registro de Passagem", "REGISTRO DE PASSAGEM"},
    {E::teRegistroPassagemBRId, "Registro de Passagem BRId", "REGISTRO DE PASSAGEM BRId"},
    {E::teRegistroPassagemNFe, "Registro de Passagem NF-e", "REGISTRO DE PASSAGEM NF-e"},
    {E::teRegistroCTe, "CT-e Autorizado para NF-e", nullptr},
    {E::teRegistroPassagemNFeCancelado, "Registro de Passagem para NF-e Cancelado", nullptr},
    {E::teRegistroPassagemNFeRFID, "Registro de Passagem para NF-e RFID", nullptr},
    {E::teCTeCancelado, "CT-e Cancelado", nullptr},
    {E::teMDFeCancelado, "MDF-e Cancelado", nullptr},
    {E::teMDFeCancelado2, "MDF-e Cancelado", nullptr},
    {E::teVistoriaSuframa, "Vistoria SUFRAMA", nullptr},
    {E::tePedProrrog1, "Pedido de Prorrogacao", nullptr},
    {E::tePedProrrog2, "Pedido de Prorrogacao", nullptr},
    {E::teCanPedProrrog1, "Cancelamento de Pedido de Prorrogacao", nullptr},
    {E::teCanPedProrrog2, "Cancelamento de Pedido de Prorrogacao", nullptr},
    {E::teEventoFiscoPP1, "Evento Fisco", nullptr},
    {E::teEventoFiscoPP2, "Evento Fisco", nullptr},
    {E::teEventoFiscoCPP1, "Evento Fisco", nullptr},
    {E::teEventoFiscoCPP2, "Evento Fisco", nullptr},
    {E::teConfInternalizacao, "Confirmacao de Internalizacao da Mercadoria na SUFRAMA", nullptr},
    {E::teCTeAutorizado, "CT-e Autorizado", nullptr},
    {E::teMDFeAutorizado, "MDF-e Autorizado", nullptr},
    {E::teMDFeAutorizado2, "MDF-e Autorizado", nullptr},
    {E::teCancSubst, "Cancelamento por substituicao", nullptr},
    {E::teComprEntrega, "Comprovante de Entrega do CT-e", nullptr},
    {E::teComprEntregaNFe, "Comprovante de Entrega da NF-e", nullptr},
    {E::teCancComprEntregaNFe, "Cancelamento Comprovante de Entrega da NF-e", nullptr},
    {E::teAtorInteressadoNFe, "Ator interessado na NF-e", nullptr},
};

// Linear search; the pointer leads into the static table, so it stays valid and is not to be
// freed. Null means that the type has no row, and both callers test for it.
const Descricao* descricao(E tipo)
{
    for (const Descricao& d : kDescricoes) {
        if (d.tipo == tipo)
            return &d;
    }
    return nullptr;
}

// Drops the converter's ok flag, so an unknown or absent code does not stop the reading: the field
// takes whatever the converter returns for it. The return type follows the converter, which lets
// one helper serve every enum.
template <class Conv>
auto cod(Conv conv, const QString& s)
{
    bool ok = false;
    return conv(ok, s);
}

bool declaraUtf8(const QString& texto)
{
    // Only the first 50 characters count, enough for a usual declaration: in <?xml version="1.0"
    // encoding="UTF-8"?> the word encoding starts at index 20 and utf-8 at 30. A later mention of
    // utf-8 in the content is not taken for a declaration.
    const QString inicio = texto.left(50).toLower();
    const qsizetype e = inicio.indexOf(QLatin1String("encoding"));
    // The second search starts at the position of encoding, so a utf-8 standing before that word
    // does not count.
    return e >= 0 && inicio.indexOf(QLatin1String("utf-8"), e) > e;
}

TdfTpEvento tpEventoLido(TLeitor& L)
{
    return cod(StrToTpEventoNFe, L.rStr(QStringLiteral("tpEvento")));
}

TdfTipoAmbiente tpAmbLido(TLeitor& L)
{
    // The code passes through an int, so the converter sees the bare number: a value read as 1 is
    // looked up as "1", with no zeros in front.
    return cod(StrToTipoAmbiente, QString::number(L.rInt(QStringLiteral("tpAmb"))));
}

// Rounds to four decimals, halves away from zero, which removes binary noise from amounts:
// 10.12346 becomes 101234.6, then 101235, then 10.1235.
double moeda(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

} // namespace

// The adjacent literals join into one text, so the space closing each piece is part of the
// sentence. The text has no accents, which lets setxCondUso read it as Latin-1.
const char* const kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
    "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
    "erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
    "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
    "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

void TDetEvento::setxCondUso(const QString& texto)
{
    FxCondUso = texto.isEmpty() ? QString::fromLatin1(kCondicaoUsoCCe) : texto;
}

int TInfEvento::cOrgao() const
{
    // An explicit value wins. Otherwise the access key supplies it, since its first two digits are
    // the state code: a key starting with 3524 gives 35.
    if (FcOrgao != 0)
        return FcOrgao;
    bool ok = false;
    const int uf = chNFe.left(2).toInt(&ok);
    // toInt alone would accept texts such as "+5", hence the check that both characters are
    // digits. The size is tested before at(1), so a key of one character gives 0 instead of
    // reading past its end.
    return ok && chNFe.size() >= 2 && chNFe.at(0).isDigit() && chNFe.at(1).isDigit() ? uf : 0;
}

QString TInfEvento::DescEvento() const
{
    const Descricao* d = descricao(tpEvento);
    return d ? QString::fromLatin1(d->curta) : QString();
}

QString TInfEvento::TipoEvento() const
{
    return TpEventoToStr(tpEvento);
}

QString TInfEvento::DescricaoTipoEvento(TdfTpEvento tipo)
{
    const Descricao* d = descricao(tipo);
    if (!d)
        return QString::fromUtf8("Não Definido");
    // Unlike DescEvento, which leaves an unknown type empty, this always returns something to
    // show.
    return QString::fromUtf8(d->titulo ? d->titulo : d->curta);
}

// ---- reader ----

void TRetEventoNFe::lerEvento()
{
    TLeitor& L = Leitor;
    // Level 2 searches inside the evento group that LerXml selected at level 1. Without infEvento
    // the model keeps its defaults, and the signature is not looked for either.
    if (L.rExtrai(2, QStringLiteral("infEvento")).isEmpty())
        return;
    InfEvento.id = L.rAtributo(QStringLiteral("Id="), QStringLiteral("infEvento"));
    InfEvento.setcOrgao(L.rInt(QStringLiteral("cOrgao")));
    InfEvento.tpAmb = tpAmbLido(L);
    InfEvento.CNPJ = L.rCampoCNPJCPF();
    InfEvento.chNFe = L.rStr(QStringLiteral("chNFe"));
    InfEvento.dhEvento = L.rDataHora(T::tcDatHor, QStringLiteral("dhEvento"));
    InfEvento.tpEvento = tpEventoLido(L);
    InfEvento.nSeqEvento = L.rInt(QStringLiteral("nSeqEvento"));
    // The version goes through a double and is formatted again, so versaoEvento need not match the
    // characters in the XML; detEvento.versao below keeps its attribute as text.
    const double versao = L.rDbl(T::tcDe2, QStringLiteral("verEvento"));
    InfEvento.versaoEvento = floatToStrBr(versao);

    // Selecting detEvento moves the reader, so the infEvento fields had to be read before this
    // point.
    if (!L.rExtrai(3, QStringLiteral("detEvento")).isEmpty()) {
        TDetEvento& d = InfEvento.detEvento;
        d.versao = L.rAtributo(QStringLiteral("versao="), QStringLiteral("detEvento"));
        d.descEvento = L.rStr(QStringLiteral("descEvento"));
        d.xCorrecao = L.rStr(QStringLiteral("xCorrecao"));
        // An event without xCondUso, a cancellation for instance, also ends up with the default
        // text, because the setter replaces an empty one.
        d.setxCondUso(L.rStr(QStringLiteral("xCondUso")));
        d.nProt = L.rStr(QStringLiteral("nProt"));
        d.xJust = L.rStr(QStringLiteral("xJust"));
        d.chNFeRef = L.rStr(QStringLiteral("chNFeRef"));
        d.cOrgaoAutor = L.rInt(QStringLiteral("cOrgaoAutor"));
        d.tpAutor = cod(StrToTipoAutor, L.rStr(QStringLiteral("tpAutor")));
        d.verAplic = L.rStr(QStringLiteral("verAplic"));
        d.dhEmi = L.rDataHora(T::tcDatHor, QStringLiteral("dhEmi"));
        d.tpNF = cod(StrToTipoNFe, L.rStr(QStringLiteral("tpNF")));
        d.IE = L.rStr(QStringLiteral("IE"));
        d.dhEntrega = L.rDataHora(T::tcDatHor, QStringLiteral("dhEntrega"));
        d.nDoc = L.rStr(QStringLiteral("nDoc"));
        d.xNome = L.rStr(QStringLiteral("xNome"));
        d.latGPS = L.rDbl(T::tcDe6, QStringLiteral("latGPS"));
        d.longGPS = L.rDbl(T::tcDe6, QStringLiteral("longGPS"));
        d.hashComprovante = L.rStr(QStringLiteral("hashComprovante"));
        d.dhHashComprovante = L.rDataHora(T::tcDatHor, QStringLiteral("dhHashComprovante"));
        d.nProtEvento = L.rStr(QStringLiteral("nProtEvento"));
        d.tpAutorizacao = cod(StrToAutorizacao, L.rStr(QStringLiteral("tpAutorizacao")));

        // Read after the plain fields, since from here on the reader stands in dest. The IE below
        // is therefore the recipient's, while d.IE above was looked up in detEvento; the three
        // totals are also taken from this group.
        if (!L.rExtrai(4, QStringLiteral("dest")).isEmpty()) {
            d.dest.UF = L.rStr(QStringLiteral("UF"));
            d.dest.CNPJCPF = L.rCampoCNPJCPF();
            d.dest.idEstrangeiro = L.rStr(QStringLiteral("idEstrangeiro"));
            d.dest.IE = L.rStr(QStringLiteral("IE"));
            d.vNF = moeda(L.rDbl(T::tcDe2, QStringLiteral("vNF")));
            d.vICMS = moeda(L.rDbl(T::tcDe2, QStringLiteral("vICMS")));
            d.vST = moeda(L.rDbl(T::tcDe2, QStringLiteral("vST")));
        }
        // The item index starts at 1, and the first empty answer ends the list. The selection must
        // precede the read, because rCampoCNPJCPF takes the number from the group just extracted.
        for (int i = 1; !L.rExtrai(4, QStringLiteral("autXML"), QString(), i).isEmpty(); ++i)
            d.autXML.New().CNPJCPF = L.rCampoCNPJCPF();
    }

    // Back at level 2: Signature is a sibling of infEvento inside evento, not part of it. It has
    // to be read before lerRetorno puts another group at level 1.
    if (!L.rExtrai(2, QStringLiteral("Signature")).isEmpty()) {
        signature.URI = L.rAtributo(QStringLiteral("URI="), QStringLiteral("Reference"));
        signature.DigestValue = L.rStr(QStringLiteral("DigestValue"));
        signature.SignatureValue = L.rStr(QStringLiteral("SignatureValue"));
        signature.X509Certificate = L.rStr(QStringLiteral("X509Certificate"));
    }
}

// Reads the answer, either a whole batch (retEnvEvento) or a single retEvento, and appends one
// entry to retEvento for each infEvento found. The list is not emptied first, so a reader used
// twice would gather both results; LerXMLFromString makes a new one each time.
bool TRetEventoNFe::lerRetorno()
{
    TLeitor& L = Leitor;
    // The batch is tried first because it contains retEvento groups itself; thanks to the short
    // circuit, a batch that was found stays selected.
    if (L.rExtrai(1, QStringLiteral("retEnvEvento")).isEmpty() && L.rExtrai(1, QStringLiteral("retEvento")).isEmpty())
        return false;
    // These header fields are read before the loop, as tpAmb, cStat and xMotivo also occur in each
    // infEvento and the loop moves the selection there.
    versao = L.rAtributo(QStringLiteral("versao="));
    idLote = L.rInt64(QStringLiteral("idLote"));
    tpAmb = tpAmbLido(L);
    verAplic = L.rStr(QStringLiteral("verAplic"));
    cOrgao = L.rInt(QStringLiteral("cOrgao"));
    cStat = L.rInt(QStringLiteral("cStat"));
    xMotivo = L.rStr(QStringLiteral("xMotivo"));

    for (int i = 1;; ++i) {
        const QString texto = L.rExtrai(2, QStringLiteral("infEvento"), QString(), i);
        if (texto.isEmpty())
            break;
        TRetInfEvento& r = retEvento.New().RetInfEvento;
        // The extracted group normally has no XML declaration, so one is put in front to let the
        // text stand as a document; a text that already declares UTF-8 is kept as it is.
        r.XML = declaraUtf8(texto) ? texto : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + texto;
        r.Id = L.rAtributo(QStringLiteral("Id="), QStringLiteral("infEvento"));
        r.tpAmb = tpAmbLido(L);
        r.verAplic = L.rStr(QStringLiteral("verAplic"));
        r.cOrgao = L.rInt(QStringLiteral("cOrgao"));
        r.cStat = L.rInt(QStringLiteral("cStat"));
        r.xMotivo = L.rStr(QStringLiteral("xMotivo"));
        r.chNFe = L.rStr(QStringLiteral("chNFe"));
        r.tpEvento = tpEventoLido(L);
        r.xEvento = L.rStr(QStringLiteral("xEvento"));
        r.nSeqEvento = L.rInt(QStringLiteral("nSeqEvento"));
        r.CNPJDest = L.rStr(QStringLiteral("CNPJDest"));
        // The recipient is identified by CNPJ or CPF; both end up in CNPJDest, so its length may
        // be 14 or 11 digits.
        if (r.CNPJDest.isEmpty())
            r.CNPJDest = L.rStr(QStringLiteral("CPFDest"));
        r.emailDest = L.rStr(QStringLiteral("emailDest"));
        r.cOrgaoAutor = L.rInt(QStringLiteral("cOrgaoAutor"));
        r.dhRegEvento = L.rDataHora(T::tcDatHor, QStringLiteral("dhRegEvento"));
        r.nProt = L.rStr(QStringLiteral("nProt"));
        // Comes last in the entry: selecting level 3 moves the reader away from infEvento, and the
        // fields above would no longer be found.
        for (int k = 1; !L.rExtrai(3, QStringLiteral("chNFePend"), QString(), k).isEmpty(); ++k)
            r.chNFePend.New().ChavePend = L.rStr(QStringLiteral("chNFePend"));
    }
    return true;
}

// Tries both parts, since a procEventoNFe carries the event and its answer together. One part is
// enough for true. An exception in the second part still gives false, although InfEvento is then
// already filled.
bool TRetEventoNFe::LerXml()
{
    bool resultado = false;
    try {
        if (!Leitor.rExtrai(1, QStringLiteral("evento")).isEmpty()) {
            lerEvento();
            resultado = true;
        }
        if (lerRetorno())
            resultado = true;
    } catch (const std::exception&) {
        resultado = false;
    }
    return resultado;
}

// ---- event list ----

bool TEventoNFe::LerXMLFromString(const QString& AXML)
{
    // A fresh reader for each text, so nothing from an earlier event can leak into this one.
    TRetEventoNFe leitor;
    leitor.Leitor.setArquivo(AXML);
    const bool resultado = leitor.LerXml();

    // The entry is appended whatever the result, so a caller that gets false still finds one more
    // item in Evento. The reference is used to the end of the method, so nothing else may be added
    // to Evento meanwhile.
    TInfEventoCollectionItem& item = Evento.New();
    item.XML = AXML;
    TInfEvento& e = item.InfEvento;
    const TInfEvento& l = leitor.InfEvento;
    e.id = l.id;
    // Stores the resolved value: if the XML had no cOrgao and the key starts with 35, the item
    // keeps 35 from then on, even if its chNFe changes later.
    e.setcOrgao(l.cOrgao());
    e.tpAmb = l.tpAmb;
    e.CNPJ = l.CNPJ;
    e.chNFe = l.chNFe;
    e.dhEvento = l.dhEvento;
    e.tpEvento = l.tpEvento;
    e.nSeqEvento = l.nSeqEvento;
    e.versaoEvento = l.versaoEvento;

    TDetEvento& d = e.detEvento;
    const TDetEvento& ld = l.detEvento;
    d.descEvento = ld.descEvento;
    d.xCorrecao = ld.xCorrecao;
    // Because the setter fills in an empty text, the item has a condition of use even when no
    // detEvento was read.
    d.setxCondUso(ld.xCondUso());
    d.nProt = ld.nProt;
    d.xJust = ld.xJust;
    d.chNFeRef = ld.chNFeRef;
    d.cOrgaoAutor = ld.cOrgaoAutor;
    d.tpAutor = ld.tpAutor;
    d.verAplic = ld.verAplic;
    d.dhEmi = ld.dhEmi;
    d.tpNF = ld.tpNF;
    d.IE = ld.IE;
    d.dest = ld.dest;
    d.vNF = ld.vNF;
    d.vICMS = ld.vICMS;
    d.vST = ld.vST;
    d.dhEntrega = ld.dhEntrega;
    d.nDoc = ld.nDoc;
    d.xNome = ld.xNome;
    d.latGPS = ld.latGPS;
    d.longGPS = ld.longGPS;
    d.hashComprovante = ld.hashComprovante;
    d.dhHashComprovante = ld.dhHashComprovante;
    d.nProtEvento = ld.nProtEvento;
    d.tpAutorizacao = ld.tpAutorizacao;
    if (ld.autXML.Count() > 0)
        d.autXML.New().CNPJCPF = ld.autXML.GetItem(0).CNPJCPF;

    // Copies the four texts one by one, which leaves the Gerador inside the item's own signature
    // untouched.
    item.signature.URI = leitor.signature.URI;
    item.signature.DigestValue = leitor.signature.DigestValue;
    item.signature.SignatureValue = leitor.signature.SignatureValue;
    item.signature.X509Certificate = leitor.signature.X509Certificate;

    // An item has room for one answer, so the first one is taken. With no answer RetInfEvento
    // keeps its defaults, among them cStat 0.
    if (leitor.retEvento.Count() > 0) {
        const TRetInfEvento& r = leitor.retEvento.GetItem(0).RetInfEvento;
        TRetInfEvento& ir = item.RetInfEvento;
        ir.Id = r.Id;
        ir.tpAmb = r.tpAmb;
        ir.verAplic = r.verAplic;
        ir.cOrgao = r.cOrgao;
        ir.cStat = r.cStat;
        ir.xMotivo = r.xMotivo;
        ir.chNFe = r.chNFe;
        ir.tpEvento = r.tpEvento;
        ir.xEvento = r.xEvento;
        ir.nSeqEvento = r.nSeqEvento;
        ir.cOrgaoAutor = r.cOrgaoAutor;
        ir.CNPJDest = r.CNPJDest;
        ir.emailDest = r.emailDest;
        ir.dhRegEvento = r.dhRegEvento;
        ir.nProt = r.nProt;
        ir.XML = r.XML;
    }
    return resultado;
}

// Fails in two ways: a file that cannot be opened throws and adds nothing to Evento, while a file
// whose content is no event returns false and still adds an item.
bool TEventoNFe::LerXML(const QString& CaminhoArquivo)
{
    QFile f(CaminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EKvNFeException(QString::fromUtf8("Não foi possível abrir o arquivo %1").arg(CaminhoArquivo));
    return LerXMLFromString(decodeUtf8OrCp1252(f.readAll()));
}

} // namespace kv
