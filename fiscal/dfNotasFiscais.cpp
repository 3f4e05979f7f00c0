/*
 * Loads NF-e/NFC-e XML from a string, file or stream, cuts it into documents and keeps one
 * printable item for each. The loaders settle the encoding where UTF-8 is declared, repartir
 * splits the text at closing tags, and LerXML cleans each piece before the tag reader fills the
 * item's model. An item stores its XML apart from that cleaned copy and works out the declaration
 * and the signed text on first request. Configuration and printer come from the owning component,
 * which must stay alive while the collection is used.
 */
#include "fiscal/dfNotasFiscais.h"

#include "fiscal/KvDFeDANFeReportBase.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfUtil.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace kv {

namespace dfTextoXML {

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for.
constexpr char16_t kCp1252Alto[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The characters as Windows-1252 bytes: a character up to 0xFF is the byte
// it holds (a file read one byte per character), the others go through the
// code page; empty when one of them has no byte.
std::optional<QByteArray> comoBytes(const QString& texto)
{
    bool soLatin1 = true;
    for (QChar c : texto) {
        if (c.unicode() > 0xFF) {
            soLatin1 = false;
            break;
        }
    }
    if (soLatin1)
        return texto.toLatin1();
    QByteArray r;
    r.reserve(texto.size());
    for (QChar c : texto) {
        const char16_t u = c.unicode();
        if (u <= 0xFF) {
            r.append(char(u));
            continue;
        }
        // The table index gives the byte: U+20AC sits at index 0 and becomes 0x80, U+2122 at index
        // 25 becomes 0x99. The zero entries never match, since a zero character was already copied
        // above.
        int b = -1;
        for (int i = 0; i < 32; ++i) {
            if (kCp1252Alto[i] == u) {
                b = 0x80 + i;
                break;
            }
        }
        if (b < 0)
            return std::nullopt;
        r.append(char(b));
    }
    return r;
}

bool algum(const QString& texto, char16_t de, char16_t ate)
{
    // Blocks of 64 characters without an early exit inside, which the
    // compiler turns into vector code: the whole document is scanned.
    const char16_t* d = reinterpret_cast<const char16_t*>(texto.utf16());
    const qsizetype n = texto.size();
    // The subtraction wraps in 16 bits, so one unsigned comparison tests both ends. With 0x80 to
    // 0x9F the width is 0x1F: 0x85 gives 5 and matches, 0x41 wraps to 0xFFC1 and does not.
    const auto faixa = quint16(ate - de);
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64) {
        quint16 achou = 0;
        for (int j = 0; j < 64; ++j)
            achou |= quint16(quint16(d[i + j] - de) <= faixa);
        if (achou)
            return true;
    }
    for (; i < n; ++i) {
        if (quint16(d[i] - de) <= faixa)
            return true;
    }
    return false;
}

} // namespace

bool DeclaraUtf8(const QString& texto)
{
    const QString inicio = texto.left(50).toLower();
    const qsizetype e = inicio.indexOf(QLatin1String("encoding"));
    if (e >= 0)
        return inicio.indexOf(QLatin1String("utf-8"), e) > e;
    // A declaration that names no encoding declares UTF-8, the XML default.
    const qsizetype d = inicio.indexOf(QLatin1String("<?xml"));
    if (d < 0)
        return false;
    for (QChar c : QStringView(inicio).left(d)) {
        // Only white space or a byte-order mark (decoded or as its three bytes) before it.
        const char16_t u = c.unicode();
        if (u > 0x20 && u != 0xFEFF && u != 0xEF && u != 0xBB && u != 0xBF)
            return false;
    }
    // The declaration may run past the first 50 characters, so its end is sought in the whole
    // text, and an encoding named further on still rules out the default.
    const qsizetype f = texto.indexOf(QLatin1String("?>"), d);
    return f >= 0 && !QStringView(texto).mid(d, f - d).contains(QLatin1String("encoding"), Qt::CaseInsensitive);
}

QString DecodificarUtf8(const QString& texto)
{
    // Plain ASCII reads the same either way.
    if (!algum(texto, 0x80, 0xFFFF))
        return texto;
    const std::optional<QByteArray> bytes = comoBytes(texto);
    // Text decoded earlier normally fails one of these tests and comes back unchanged: a character
    // outside Windows-1252 has no byte, and a lone 0xE9 for "é" is not valid UTF-8.
    if (!bytes || !isValidUtf8(*bytes))
        return texto;
    return QString::fromUtf8(*bytes);
}

QString LerCp1252(const QString& texto)
{
    // Only characters 0x80..0x9F read differently through the code page: any
    // other character a byte can hold is the same in Latin-1 and Windows-1252.
    if (!algum(texto, 0x80, 0x9F))
        return texto;
    const std::optional<QByteArray> bytes = comoBytes(texto);
    // A character without a Windows-1252 byte shows that the text was already decoded, so it is
    // kept whole. Otherwise U+0080 comes out as the euro sign.
    if (!bytes)
        return texto;
    return toUnicode(*bytes, "CP1252");
}

QString SubstituirReferencias(const QString& texto)
{
    if (!texto.contains(QLatin1Char('&')))
        return texto;
    struct Ref {
        const char* nome;
        char16_t letra;
    };
    static const Ref refs[] = {
        {"&#45;", u'-'},     {"&aacute;", u'á'}, {"&Aacute;", u'Á'}, {"&acirc;", u'â'},  {"&Acirc;", u'Â'},
        {"&atilde;", u'ã'},  {"&Atilde;", u'Ã'}, {"&agrave;", u'à'}, {"&Agrave;", u'À'}, {"&eacute;", u'é'},
        {"&Eacute;", u'É'},  {"&ecirc;", u'ê'},  {"&Ecirc;", u'Ê'},  {"&iacute;", u'í'}, {"&Iacute;", u'Í'},
        {"&oacute;", u'ó'},  {"&Oacute;", u'Ó'}, {"&otilde;", u'õ'}, {"&Otilde;", u'Õ'}, {"&ocirc;", u'ô'},
        {"&Ocirc;", u'Ô'},   {"&uacute;", u'ú'}, {"&Uacute;", u'Ú'}, {"&uuml;", u'ü'},   {"&Uuml;", u'Ü'},
        {"&ccedil;", u'ç'},  {"&Ccedil;", u'Ç'}, {"&apos;", u'\''},
    };
    QString r;
    bool mudou = false;
    const QStringView v(texto);
    // Marks how far v has been copied into r; each match appends the stretch before it and then
    // the letter.
    qsizetype copiado = 0;
    for (qsizetype i = v.indexOf(QLatin1Char('&')); i >= 0; i = v.indexOf(QLatin1Char('&'), i + 1)) {
        for (const Ref& ref : refs) {
            const QLatin1StringView nome(ref.nome);
            if (v.mid(i, nome.size()) == nome) {
                if (!mudou) {
                    r.reserve(texto.size());
                    mudou = true;
                }
                r.append(v.mid(copiado, i - copiado));
                r.append(QChar(ref.letra));
                copiado = i + nome.size();
                // The loop searches from i + 1, so it resumes right after the reference and does
                // not read its own output.
                i = copiado - 1;
                break;
            }
        }
    }
    if (!mudou)
        return texto;
    r.append(v.mid(copiado));
    return r;
}

QString RemoverPrefixosNamespace(const QString& texto, const QString& uri)
{
    static const QLatin1StringView xmlns(" xmlns:");
    if (uri.isEmpty() || !texto.contains(xmlns))
        return texto;
    QString r = texto;
    QStringList prefixos;
    qsizetype p = 0;
    // Each binding of the wanted uri is cut out and its prefix noted; p stays put because the
    // following text has moved up to it. Other namespaces are stepped over, so they keep their
    // declarations and prefixes.
    while ((p = r.indexOf(xmlns, p)) >= 0) {
        const qsizetype igual = r.indexOf(QLatin1Char('='), p + xmlns.size());
        if (igual < 0)
            break;
        const QString prefixo = r.mid(p + xmlns.size(), igual - p - xmlns.size()).trimmed();
        const QChar aspa = igual + 1 < r.size() ? r.at(igual + 1) : QChar();
        // The uri must be followed by the quote that opened the value, so a longer uri that merely
        // starts with it is not taken.
        const bool daNFe = (aspa == QLatin1Char('"') || aspa == QLatin1Char('\'')) && !prefixo.isEmpty() &&
                           QStringView(r).mid(igual + 2).startsWith(QString(uri + aspa));
        if (!daNFe) {
            p = igual;
            continue;
        }
        if (!prefixos.contains(prefixo))
            prefixos.append(prefixo);
        r.remove(p, igual + 2 + uri.size() + 1 - p);
    }
    for (const QString& prefixo : prefixos) {
        r.replace(QLatin1Char('<') + prefixo + QLatin1Char(':'), QStringLiteral("<"));
        r.replace(QLatin1String("</") + prefixo + QLatin1Char(':'), QStringLiteral("</"));
    }
    return r;
}

} // namespace dfTextoXML

namespace {

const QString kDeclaracaoUtf8 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

QString aparar(const QString& s) { return kv::AparaBrancos(s).toString(); }

void removerDeclaracao(QString& texto)
{
    const qsizetype ini = texto.indexOf(QLatin1String("<?"));
    const qsizetype fim = ini >= 0 ? texto.indexOf(QLatin1String("?>"), ini) : -1;
    if (ini >= 0 && fim >= 0)
        texto.remove(ini, fim + 2 - ini);
}

} // namespace

// ---- NotaFiscal ----

NotaFiscal::NotaFiscal(TNotasFiscais& dono) : FDono(dono), FNFeR(FNFe)
{
    // Starting values for a document; LerXML then works on the same model. The owner's component
    // can be used here because TNotasFiscais refuses a null one.
    const TConfiguracoesNFe& conf = dono.Configuracoes();
    const TGeralConfNFe& geral = conf.Geral();
    FNFe.Ide.modelo = geral.ModeloDFCodigo();
    FNFe.infNFe.setVersao(VersaoDFToDbl(geral.VersaoDF));
    FNFe.Ide.tpNF = TdfTipoNFe::tnSaida;
    FNFe.Ide.indPag = TdfIndicadorPagamento::ipVista;
    FNFe.Ide.verProc = QStringLiteral("KvNFe");
    FNFe.Ide.tpAmb = conf.WebServices().Ambiente();
    FNFe.Ide.tpEmis = geral.FormaEmissao();
    if (const TKvDFeDANFeReportBase* danfe = dono.KvNFe().DANFE())
        FNFe.Ide.tpImp = danfe->TipoDANFE();
    FNFe.Emit.EnderEmit.xPais = QStringLiteral("BRASIL");
    FNFe.Emit.EnderEmit.cPais = 1058;
    FNFe.Emit.EnderEmit.nro = QStringLiteral("SEM NUMERO");
    FNFe.Dest.EnderDest.xPais = QStringLiteral("BRASIL");
    FNFe.Dest.EnderDest.cPais = 1058;
}

void NotaFiscal::setXMLOriginal(const QString& xml)
{
    // Everything derived from the old XML is reset: the declaration is only flagged as missing,
    // and the signed text, even one given through setXMLAssinado, is dropped until asked for
    // again.
    FXMLOriginal = xml;
    FFaltaDeclaracao = !dfTextoXML::DeclaraUtf8(xml);
    FXMLAssinado.clear();
    FAssinadoPendente = true;
}

const QString& NotaFiscal::XMLOriginal() const
{
    // Clearing the flag makes this happen once; otherwise each call would prepend another
    // declaration.
    if (FFaltaDeclaracao) {
        FXMLOriginal.prepend(kDeclaracaoUtf8);
        FFaltaDeclaracao = false;
    }
    return FXMLOriginal;
}

const QString& NotaFiscal::XMLAssinado() const
{
    if (FAssinadoPendente) {
        // Going through XMLOriginal puts the declaration in place first, so the signed text has it
        // too. An empty result for an unsigned document is kept as well.
        const QString& original = XMLOriginal();
        FXMLAssinado = TemAssinaturaXML(original) ? original : QString();
        FAssinadoPendente = false;
    }
    return FXMLAssinado;
}

void NotaFiscal::setXMLAssinado(const QString& xml)
{
    FXMLAssinado = xml;
    // Without this the next XMLAssinado would overwrite the given text with one derived from the
    // original.
    FAssinadoPendente = false;
}

bool NotaFiscal::LerXML(const QString& AXML)
{
    // Stored before any cleaning, so the item keeps the text as passed in even when the reader
    // throws.
    setXMLOriginal(AXML);
    // Bytes are decoded before references are replaced, since a letter inserted earlier would mix
    // with undecoded bytes and spoil the UTF-8 test. Pieces whose declaration a loader removed go
    // through LerCp1252, which leaves them alone unless they hold characters 0x80 to 0x9F.
    QString texto = dfTextoXML::DeclaraUtf8(AXML) ? dfTextoXML::DecodificarUtf8(AXML) : dfTextoXML::LerCp1252(AXML);
    texto = dfTextoXML::SubstituirReferencias(texto);
    const QString uri = FDono.KvNFe().GetNameSpaceURI();
    texto.remove(QLatin1String(" xmlns=\"") + uri + QLatin1Char('"'));
    texto = dfTextoXML::RemoverPrefixosNamespace(texto, uri);
    FNFeR.Leitor.setArquivo(texto);
    FNFeR.LerXml();
    return true;
}

bool NotaFiscal::Confirmada() const
{
    return TKvNFe::CstatConfirmada(cStat());
}

bool NotaFiscal::Processada() const
{
    return TKvNFe::CstatProcessado(cStat());
}

bool NotaFiscal::Cancelada() const
{
    return TKvNFe::CstatCancelada(cStat());
}

QString NotaFiscal::NumID() const
{
    return dfDocumentos::ApenasDigitos(FNFe.infNFe.ID);
}

void NotaFiscal::exigirDANFE() const
{
    if (!FDono.KvNFe().DANFE())
        throw EKvNFeException(QStringLiteral("Componente DA") +
                              ModeloDFToPrefixo(FDono.Configuracoes().Geral().ModeloDF()) +
                              QString::fromUtf8(" não associado."));
}

void NotaFiscal::Imprimir()
{
    exigirDANFE();
    FDono.KvNFe().DANFE()->ImprimirDANFE(&FNFe);
}

void NotaFiscal::ImprimirPDF()
{
    exigirDANFE();
    FDono.KvNFe().DANFE()->ImprimirDANFEPDF(&FNFe);
}

bool NotaFiscal::ImprimirPDF(QIODevice& AStream)
{
    exigirDANFE();
    // The printer check comes first, so a missing printer throws while the file still has its
    // content. A QFile is emptied so that a shorter PDF leaves no tail of the earlier one; closed
    // or sequential devices are passed on as they are.
    if (AStream.isOpen() && !AStream.isSequential()) {
        if (auto* arquivo = qobject_cast<QFile*>(&AStream))
            arquivo->resize(0);
        AStream.seek(0);
    }
    FDono.KvNFe().DANFE()->ImprimirDANFEPDF(AStream, &FNFe);
    return true;
}

// ---- TNotasFiscais ----

TNotasFiscais::TNotasFiscais(TKvNFe* AOwner) : FKvNFe(AOwner)
{
    // The pointer is not owned, and the other methods dereference it without a check, relying on
    // this one.
    if (!AOwner)
        throw EKvNFeException(QStringLiteral("AOwner deve ser do tipo TKvNFe"));
}

TNotasFiscais::~TNotasFiscais() = default;

TConfiguracoesNFe& TNotasFiscais::Configuracoes() const
{
    return FKvNFe->Configuracoes();
}

NotaFiscal& TNotasFiscais::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range(QString::fromUtf8("Índice fora dos limites (%1)").arg(Index).toStdString());
    return *FItens[size_t(Index)];
}

NotaFiscal& TNotasFiscais::Add()
{
    // Items live behind unique_ptr, so the returned reference survives later growth of the vector
    // and ends only when the item is destroyed, as by Clear.
    FItens.push_back(std::make_unique<NotaFiscal>(*this));
    return *FItens.back();
}

NotaFiscal& TNotasFiscais::Insert(int Index)
{
    // Index may equal Count(), which appends: with 3 items, 0 to 3 are accepted.
    if (Index < 0 || Index > Count())
        throw std::out_of_range(QString::fromUtf8("Índice fora dos limites (%1)").arg(Index).toStdString());
    auto it = FItens.insert(FItens.begin() + Index, std::make_unique<NotaFiscal>(*this));
    return **it;
}

bool TNotasFiscais::carregar(const QString& entrada, bool AGerarNFe)
{
    if (AGerarNFe)
        throw EKvNFeException(QString::fromUtf8("Geração do XML da NF-e não disponível nesta estação"));
    QString texto = entrada;
    // Decoding comes before the removal because the declaration decides it. Once it is gone,
    // LerXML does not decode the piece as UTF-8 a second time.
    if (dfTextoXML::DeclaraUtf8(texto)) {
        texto = dfTextoXML::DecodificarUtf8(texto);
        removerDeclaracao(texto);
    }
    return repartir(std::move(texto));
}

bool TNotasFiscais::repartir(QString texto)
{
    // Documents split by their plain closing tags: an NF-e namespace prefix goes first.
    texto = dfTextoXML::RemoverPrefixosNamespace(texto, FKvNFe->GetNameSpaceURI());
    static const QString fechamentos[] = {QStringLiteral("</nfeProc>"), QStringLiteral("</procNFe>"),
                                          QStringLiteral("</NFe>")};
    while (texto.contains(QLatin1String("</NFe>"))) {
        qsizetype fim = -1;
        qsizetype tamanho = 0;
        // The wrappers are tried before the bare closing tag, so a wrapped document keeps what
        // follows its inner NFe end. The loop condition guarantees that at least the last tag is
        // found, so fim is valid below.
        for (const QString& tag : fechamentos) {
            fim = texto.indexOf(tag);
            if (fim >= 0) {
                tamanho = tag.size();
                break;
            }
        }
        QString peca;
        if (AparaBrancos(QStringView(texto).mid(fim + tamanho)).isEmpty()) {
            // The last document: read in place rather than copied out.
            texto.truncate(fim + tamanho);
            peca = std::move(texto);
            // A moved-from string has no promised content; the loop condition needs it empty to
            // end.
            texto = QString();
        } else {
            peca = texto.left(fim + tamanho);
            texto = aparar(texto.mid(fim + tamanho));
        }
        // If LerXML throws, this item and the earlier ones are already in the collection and stay
        // there.
        Add().LerXML(peca);
    }
    return Count() > 0;
}

bool TNotasFiscais::LoadFromString(const QString& AXMLString, bool AGerarNFe)
{
    return carregar(AXMLString, AGerarNFe);
}

bool TNotasFiscais::LoadFromFile(const QString& CaminhoArquivo, bool AGerarNFe)
{
    QFile f(CaminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EKvNFeException(QString::fromUtf8("Não foi possível abrir o arquivo %1: %2")
                                  .arg(CaminhoArquivo, f.errorString()));
    QByteArray bytes = f.readAll();
    if (AGerarNFe)
        return carregar(QString(), AGerarNFe);
    // The bytes are decoded once, as carregar would decode their Latin-1
    // reading: UTF-8 when declared and valid. Only the head up to the
    // declaration's end decides; a file without a declaration reads as if
    // it began with the UTF-8 one. The declaration is left out of the
    // decoding instead of removed from the text afterwards (the bytes of
    // "<?" and "?>" decode one to one either way).
    const qsizetype ini = bytes.indexOf("<?");
    const qsizetype fim = ini < 0 ? -1 : bytes.indexOf("?>", ini);
    bool utf8 = true;
    if (fim >= 0) {
        const qsizetype fimDeclaracao = bytes.indexOf("?>");
        // DeclaraUtf8 searches 50 characters, so at least that many bytes are passed, and more
        // when the declaration is longer, to make its end visible.
        utf8 = dfTextoXML::DeclaraUtf8(QString::fromLatin1(bytes.left(std::max<qsizetype>(50, fimDeclaracao + 2))));
    }
    QString texto;
    if (!utf8) {
        texto = QString::fromLatin1(bytes);
    } else {
        // Judged on the whole file, so the parts before and after the declaration are decoded the
        // same way.
        const bool valido = isValidUtf8(bytes);
        auto decodificar = [&](QByteArrayView b) { return valido ? QString::fromUtf8(b) : QString::fromLatin1(b); };
        if (fim < 0) {
            texto = decodificar(bytes);
        } else {
            const QByteArrayView v(bytes);
            texto = ini > 0 ? decodificar(v.first(ini)) + decodificar(v.sliced(fim + 2)) : decodificar(v.sliced(fim + 2));
        }
    }
    bytes = QByteArray();
    // Only items added by this call get the file name: with 2 held before and 3 read, indexes 2 to
    // 4.
    const int antes = Count();
    if (!repartir(std::move(texto)))
        return false;
    for (int i = antes; i < Count(); ++i)
        FItens[size_t(i)]->setNomeArq(CaminhoArquivo);
    return true;
}

bool TNotasFiscais::LoadFromStream(QIODevice& AStream, bool AGerarNFe)
{
    // A random-access stream is read from its start wherever it stood. Latin-1 then puts one byte
    // in each character, the form DecodificarUtf8 can turn back into bytes.
    if (!AStream.isSequential())
        AStream.seek(0);
    return carregar(QString::fromLatin1(AStream.readAll()), AGerarNFe);
}

void TNotasFiscais::exigirDANFE() const
{
    if (!FKvNFe->DANFE())
        throw EKvNFeException(QString::fromUtf8("Componente DANFE não associado."));
}

void TNotasFiscais::Imprimir()
{
    exigirDANFE();
    // The collection's printing methods pass nullptr where NotaFiscal passes its own model.
    FKvNFe->DANFE()->ImprimirDANFE(nullptr);
}

void TNotasFiscais::ImprimirCancelado()
{
    exigirDANFE();
    FKvNFe->DANFE()->ImprimirDANFECancelado(nullptr);
}

void TNotasFiscais::ImprimirResumido()
{
    exigirDANFE();
    FKvNFe->DANFE()->ImprimirDANFEResumido(nullptr);
}

void TNotasFiscais::ImprimirPDF()
{
    exigirDANFE();
    FKvNFe->DANFE()->ImprimirDANFEPDF(nullptr);
}

void TNotasFiscais::ImprimirPDF(QIODevice& AStream)
{
    exigirDANFE();
    FKvNFe->DANFE()->ImprimirDANFEPDF(AStream, nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF()
{
    exigirDANFE();
    FKvNFe->DANFE()->ImprimirDANFEResumidoPDF(nullptr);
}

void TNotasFiscais::ImprimirResumidoPDF(QIODevice& AStream)
{
    exigirDANFE();
    FKvNFe->DANFE()->ImprimirDANFEResumidoPDF(AStream, nullptr);
}

} // namespace kv
