/*
 * Turns fields and numbers of a fiscal document into the text a DANFE prints, and works out the
 * folder and file name of its PDF. The number hooks pick a mask, either a configured one or one
 * built from a count of decimals, and hand it to FormatarValorBr, which rewrites it for the
 * platform formatter. ManterXProd joins the product name with two virtual hooks, so an override of
 * either changes its result too. The setters of folder and file name share their two fields: a
 * full path given to one of them is split between both.
 */
#include "printing/KvDFeReport.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"
#include "services/KvValidador.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

// ---- text helpers ----

namespace {

bool placeholder(QChar c)
{
    return c == u'0' || c == u'#';
}

QString quotado(const QString& literal)
{
    // The quotes make the formatter copy the text instead of reading it as mask characters.
    return literal.isEmpty() ? QString() : u'"' + literal + u'"';
}

} // namespace

// One pass splits the mask into literal prefix, number and literal suffix; the number part is then
// rebuilt in a regular form. "+,0.00" gives the prefix "+", grouping, one integer zero and two
// decimals, so the formatter gets the quoted "+" followed by #,##0.00.
QString FormatarValorBr(const QString& mascara, double valor)
{
    const QString m = mascara.isEmpty() ? QStringLiteral(",0.00") : mascara;
    // A "," anywhere in the integer part turns grouping on, as Delphi masks
    // do; the platform formatter wants it between placeholders.
    QString prefixo, sufixo;
    bool agrupar = false, decimais = false, numero = false, fim = false;
    int inteirosMin = 0, decMin = 0, decMax = 0;
    for (QChar c : m) {
        // The first foreign character after the number ends it; from there on even placeholders
        // and commas are suffix text.
        if (fim) {
            sufixo += c;
            continue;
        }
        if (placeholder(c)) {
            numero = true;
            if (decimais) {
                ++decMax;
                // A zero makes the decimal places before it compulsory as well: ".0#" gives a
                // minimum of 1 and a maximum of 2, ".#0" gives 2 and 2.
                if (c == u'0')
                    decMin = decMax;
            } else if (c == u'0') {
                ++inteirosMin;
            }
        } else if (c == u',' && !decimais) {
            agrupar = true;
        } else if (c == u'.' && !decimais) {
            decimais = true;
            numero = true;
        } else if (numero) {
            fim = true;
            sufixo += c;
        } else {
            prefixo += c;
        }
    }
    QString normal = agrupar ? QStringLiteral("#,##") : QString();
    // Grouping needs at least one integer zero to complete the pattern, so ",#" also becomes
    // #,##0.
    normal += QString(std::max(inteirosMin, agrupar ? 1 : inteirosMin), u'0');
    // A mask such as ".00" has no integer zero and no grouping; it still gets a placeholder before
    // the point.
    if (normal.isEmpty())
        normal = QStringLiteral("#");
    if (decMax > 0)
        normal += u'.' + QString(decMin, u'0') + QString(decMax - decMin, u'#');
    return kv::formatFloat(quotado(prefixo) + normal + quotado(sufixo), valor);
}

QString MascaraDecimais(int n)
{
    // The form without decimals has no comma, so it also prints without grouping.
    return n > 0 ? QStringLiteral(",0.") + QString(n, u'0') : QStringLiteral("0");
}

QString CompletarDireita(const QString& texto, int largura, QChar ch)
{
    // left() returns the whole string for a negative count, hence the floor of zero: a negative
    // width gives an empty text.
    if (texto.size() >= largura)
        return texto.left(std::max(0, largura));
    return texto + QString(largura - texto.size(), ch);
}

QString CompletarEsquerda(const QString& texto, int largura, QChar ch)
{
    if (texto.size() >= largura)
        return texto.left(std::max(0, largura));
    return QString(largura - texto.size(), ch) + texto;
}

QString Centralizar(const QString& texto, int largura, QChar ch)
{
    // An odd space left over goes to the right: "ABC" in 8 columns gets 2 before and 3 after. A
    // text that is too long gets none before and is cut by CompletarDireita.
    const int antes = std::max<qsizetype>(0, (largura - texto.size()) / 2);
    return CompletarDireita(QString(antes, ch) + texto, largura, ch);
}

// Each separator is replaced by a run of filler. "A|B|C" in 10 columns has 3 characters of text
// and 7 columns to fill with 2 separators: run is 3, resto is 1, so the gaps are 3 and 4 wide.
QString DistribuirColunas(const QString& texto, int largura, QChar separador, QChar preenchimento)
{
    QString t = texto.left(std::max(0, largura));
    if (!t.contains(separador))
        return CompletarDireita(t, largura, preenchimento);
    // Blanks at the ends are dropped before counting, so their columns go to the gaps.
    t = t.trimmed();
    const int seps = int(t.count(separador));
    const int semSep = int(t.size()) - seps;
    const int livre = largura - semSep;
    const int run = std::max(1, livre / seps);
    int resto = std::max(0, livre - run * seps);
    QString r;
    r.reserve(largura);
    int visto = 0;
    for (QChar c : t) {
        if (c != separador) {
            r += c;
            continue;
        }
        ++visto;
        // The remainder goes one each to the last separators.
        const int extra = (seps - visto) < resto ? 1 : 0;
        r += QString(run + extra, preenchimento);
    }
    return r;
}

QString DividirEmLinhas(const QString& texto, int largura)
{
    // The round trip turns characters outside CP1252 into '?' before any width is measured.
    const QString t = kv::toUnicode(kv::fromUnicode(texto, "CP1252"), "CP1252");
    if (largura <= 0)
        return t;
    QString norm = t;
    // CR LF must go first; replacing the lone CR before it would make two line breaks out of one.
    norm.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList saida;
    for (QString linha : norm.split(u'\n')) {
        while (linha.size() > largura) {
            int corte = -1;
            // The search starts one past the last column, which exists because the line is longer
            // than largura. A space there allows a full line: "ABC DEF" in 3 columns is cut at
            // index 3 into "ABC" and "DEF".
            for (int i = largura; i > 0; --i) {
                if (linha[i] == u' ') {
                    corte = i;
                    break;
                }
            }
            // A word wider than the line is split at the width. The cut is at least 1, so the
            // remaining text shrinks on every round.
            if (corte <= 0)
                corte = largura;
            saida << linha.left(corte);
            int j = corte;
            // The blanks at the break are dropped, so the next line starts with a word.
            while (j < linha.size() && linha[j] == u' ')
                ++j;
            linha = linha.mid(j);
        }
        saida << linha;
    }
    return saida.join(QStringLiteral("\r\n"));
}

QString ZerosEsquerda(qint64 valor, int digitos)
{
    const QString s = QString::number(valor);
    // A number with more digits than asked for is kept whole, since cutting it would change its
    // value.
    return s.size() >= digitos ? s : QString(digitos - s.size(), u'0') + s;
}

QString SomenteDigitos(const QString& texto)
{
    QString r;
    for (QChar c : texto)
        if (c >= u'0' && c <= u'9')
            r += c;
    return r;
}

// ---- TCasasDecimais ----

void TCasasDecimais::setqCom(int v)
{
    // Values out of range are moved to the nearest limit without an error: 7 becomes 4.
    FqCom = std::clamp(v, 0, 4);
}

void TCasasDecimais::setvUnCom(int v)
{
    FvUnCom = std::clamp(v, 0, 10);
}

void TCasasDecimais::setAliquota(int v)
{
    FAliquota = std::clamp(v, 0, 4);
}

// ---- TKvDFeReport ----

namespace {

int ultimoSeparador(const QString& s)
{
    // The result is -1 when there is no separator, so mid(sep + 1) in the callers yields the whole
    // text.
    return int(std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\')));
}

QString comSeparadorFinal(const QString& pasta)
{
    // An empty folder stays empty, which is how PathPDF() knows that none was set.
    if (pasta.isEmpty() || pasta.endsWith(u'/') || pasta.endsWith(u'\\'))
        return pasta;
    // Keep the separator the folder was written with.
    return pasta + (pasta.contains(u'\\') && !pasta.contains(u'/') ? u'\\' : u'/');
}

bool temExtensao(const QString& caminho)
{
    const int sep = ultimoSeparador(caminho);
    const int ponto = int(caminho.lastIndexOf(u'.'));
    // The dot must lie inside the last part of the path, neither first nor last in it:
    // "out/nota.pdf" has an extension; ".pdf", "nota." and "v1.2/out" have none.
    return ponto > sep + 1 && ponto < caminho.size() - 1;
}

} // namespace

void TKvDFeReport::setNumCopias(int v)
{
    if (v >= 0)
        FNumCopias = v;
}

QString TKvDFeReport::PathPDF()
{
    QString r = FPathPDF.trimmed();
    if (r.isEmpty())
        r = kv::stationPath(QStringLiteral("pdf")) + u'/';
    // The virtual hook works on the local copy, so the subfolders it adds are computed anew on
    // each call and don't pile up in FPathPDF.
    if (UsaSeparadorPathPDF)
        r = comSeparadorFinal(MontarPathPDF(r));
    return r;
}

void TKvDFeReport::setPathPDF(const QString& valor)
{
    if (valor == FPathPDF)
        return;
    QString v = valor.trimmed();
    // "/srv/out/nota.pdf" is split into the name nota.pdf and the folder /srv/out/. A final
    // separator marks a pure folder, so "/srv/v1.2/" is kept whole.
    if (temExtensao(v)) {
        const int sep = ultimoSeparador(v);
        setNomeDocumento(v.mid(sep + 1));
        v = v.left(sep + 1);
    }
    // A file name without a folder leaves v empty here, which brings back the station's default
    // folder.
    FPathPDF = comSeparadorFinal(v);
}

void TKvDFeReport::setNomeDocumento(const QString& valor)
{
    if (valor == FNomeDocumento)
        return;
    QString v = valor.trimmed();
    const int sep = ultimoSeparador(v);
    if (sep >= 0) {
        FPathPDF = comSeparadorFinal(v.left(sep + 1));
        v = v.mid(sep + 1);
    }
    // A value such as "out/" changes the folder and leaves the current name alone.
    if (v.isEmpty())
        return;
    if (!temExtensao(v))
        v += QStringLiteral(".pdf");
    FNomeDocumento = v;
}

QString TKvDFeReport::MontarPathPDF(const QString& APath)
{
    return APath;
}

QString TKvDFeReport::FormatarQuantidade(double dValor, bool dForcarDecimais)
{
    double inteiro = 0;
    const double frac = std::modf(dValor, &inteiro);
    // Without forced decimals a whole number skips the masks, so 3 isn't padded to 3,00.
    if (!(frac > 0) && !dForcarDecimais)
        return kv::floatToStrBr(dValor);
    if (CasasDecimais.Formato == kv::TDetFormato::tdetMascara)
        return FormatarValorBr(CasasDecimais.MaskqCom, dValor);
    return FormatarValorBr(MascaraDecimais(CasasDecimais.qCom()), dValor);
}

QString TKvDFeReport::FormatarValorUnitario(double dValor)
{
    if (CasasDecimais.Formato == kv::TDetFormato::tdetMascara)
        return FormatarValorBr(CasasDecimais.MaskvUnCom, dValor);
    return FormatarValorBr(MascaraDecimais(CasasDecimais.vUnCom()), dValor);
}

QString TKvDFeReport::FormatarAliquota(double dValor)
{
    if (CasasDecimais.Formato == kv::TDetFormato::tdetMascara)
        return FormatarValorBr(CasasDecimais.MaskAliquota, dValor);
    return FormatarValorBr(MascaraDecimais(CasasDecimais.Aliquota()), dValor);
}

// ---- TKvDFeDANFeReport ----

QString TKvDFeDANFeReport::MontarPathPDF(const QString& APath)
{
    kv::TKvNFe* nfe = KvNFe();
    // The first note loaded decides the folder; with none loaded the path goes back unchanged.
    if (!nfe || nfe->NotasFiscais().Count() == 0)
        return APath;
    const kv::TNFe& doc = nfe->NotasFiscais()[0].NFe();
    auto& arquivos = nfe->Configuracoes().Arquivos();
    // The issue date puts a later reprint in the same folder as the first print; the clock puts it
    // in today's.
    const QDateTime data = arquivos.EmissaoPathNFe ? doc.Ide.dEmi : kv::clock().now();
    QString literal;
    if (arquivos.AdicionarLiteral) {
        // Model 0 means the field isn't filled, so the component's own model name is used. Models
        // other than these three leave the literal empty.
        if (doc.Ide.modelo == 55)
            literal = QStringLiteral("NFe");
        else if (doc.Ide.modelo == 65)
            literal = QStringLiteral("NFCe");
        else if (doc.Ide.modelo == 0)
            literal = nfe->GetNomeModeloDFe();
    }
    return arquivos.GetPath(APath, literal, doc.Emit.CNPJCPF, doc.Emit.IE, data);
}

QString TKvDFeDANFeReport::SeparadorDetalhamentos()
{
    return QuebraLinhaEmDetalhamentos ? QStringLiteral("\r\n") : QStringLiteral(" - ");
}

QString TKvDFeDANFeReport::ManterCodigo(const QString& scEAN, const QString& scProd)
{
    const QString ean = scEAN.trimmed();
    // "SEM GTIN" is what an NF-e carries for a product without a bar code, so it counts as no EAN
    // and the internal code is printed.
    if (ImprimeCodigoEan && !ean.isEmpty() && ean != QLatin1String("SEM GTIN"))
        return ean;
    return scProd.trimmed();
}

QString TKvDFeDANFeReport::ManterNomeImpresso(const QString& sXNome, const QString& sXFant)
{
    return ImprimeNomeFantasia && !sXFant.isEmpty() ? sXFant : sXNome;
}

QString TKvDFeDANFeReport::ManterUnidades(const QString& sUCom, const QString& sUTrib)
{
    QString r = sUCom.trimmed();
    if (!sUTrib.trimmed().isEmpty())
        r += QStringLiteral("\r\n") + sUTrib.trimmed();
    return r;
}

QString TKvDFeDANFeReport::ManterQuantidades(double dQCom, double dQTrib)
{
    QString r = FormatarQuantidade(dQCom, true);
    // A zero taxable quantity adds no second line to the cell.
    if (dQTrib > 0)
        r += QStringLiteral("\r\n") + FormatarQuantidade(dQTrib, true);
    return r;
}

QString TKvDFeDANFeReport::ManterValoresUnitarios(double dVCom, double dVTrib)
{
    QString r = FormatarValorUnitario(dVCom);
    if (dVTrib > 0)
        r += QStringLiteral("\r\n") + FormatarValorUnitario(dVTrib);
    return r;
}

QString TKvDFeDANFeReport::ManterInfAdFisco(const kv::TNFe& ANFe)
{
    const QString& fisco = ANFe.InfAdic.infAdFisco;
    if (fisco.isEmpty())
        return {};
    // The separator is for infCpl, which is printed after this text, so it is left out when infCpl
    // is empty or the text already ends in a semicolon.
    if (ANFe.InfAdic.infCpl.isEmpty() || fisco.endsWith(u';'))
        return fisco;
    return fisco + QStringLiteral("; ");
}

QString TKvDFeDANFeReport::TrataDocumento(const QString& sCNPJCPF)
{
    if (sCNPJCPF.isEmpty())
        return {};
    // The length alone tells the two apart, so the number must come as bare digits: a CPF with its
    // punctuation has 14 characters too.
    return (sCNPJCPF.size() == 14 ? QStringLiteral(" CNPJ: ") : QStringLiteral(" CPF: ")) +
           FormatarCNPJouCPF(sCNPJCPF);
}

QString TKvDFeDANFeReport::ManterinfAdProd(const kv::TNFe& aNFE, int inItem)
{
    if (ExibeInforAdicProduto != TinfAdcProd::infDescricao || inItem < 0 || inItem >= aNFE.Det.Count())
        return {};
    QString r = aNFE.Det[inItem].infAdProd.trimmed();
    // Semicolons mark breaks inside the field. With line breaks switched off, "A;B" becomes " - A
    // - B", the leading separator setting it apart from the product name.
    r.replace(u';', SeparadorDetalhamentos());
    if (!r.isEmpty())
        r.prepend(SeparadorDetalhamentos());
    return r;
}

QString TKvDFeDANFeReport::ManterXPedNItemPed(const kv::TNFe& aNFE, int inItem)
{
    if (!ImprimeXPedNItemPed || inItem < 0 || inItem >= aNFE.Det.Count())
        return {};
    const kv::TProd& prod = aNFE.Det[inItem].Prod;
    if (prod.xPed.isEmpty() && prod.nItemPed.isEmpty())
        return {};
    // The leading semicolon becomes the separator from the text before, like those inside the
    // field values.
    QString r = QStringLiteral(";N.Pedido = ") + prod.xPed + QStringLiteral("  N.Item = ") + prod.nItemPed;
    return r.replace(u';', SeparadorDetalhamentos());
}

QString TKvDFeDANFeReport::ManterXProd(const kv::TNFe& aNFE, int inItem)
{
    if (inItem < 0 || inItem >= aNFE.Det.Count())
        return {};
    return aNFE.Det[inItem].Prod.xProd + ManterinfAdProd(aNFE, inItem) + ManterXPedNItemPed(aNFE, inItem);
}

QString TKvDFeDANFeReport::ManterInfCompl(const kv::TNFe& ANFe)
{
    return ANFe.InfAdic.infCpl;
}

namespace {

template <class Colecao>
QString listaObservacoes(const Colecao& obs)
{
    if (obs.Count() == 0)
        return {};
    QStringList partes;
    for (const auto& o : obs)
        partes << o.xCampo + QStringLiteral(": ") + o.xTexto;
    // The closing "; " lets the next text follow directly.
    return partes.join(u';') + QStringLiteral("; ");
}

} // namespace

QString TKvDFeDANFeReport::ManterInfContr(const kv::TNFe& ANFe)
{
    return ImprimeInfContr ? listaObservacoes(ANFe.InfAdic.obsCont) : QString();
}

QString TKvDFeDANFeReport::ManterObsFisco(const kv::TNFe& ANFe)
{
    return listaObservacoes(ANFe.InfAdic.obsFisco);
}

QString TKvDFeDANFeReport::ManterProcreferenciado(const kv::TNFe& ANFe)
{
    if (ANFe.InfAdic.procRef.Count() == 0)
        return {};
    QStringList partes;
    for (const auto& p : ANFe.InfAdic.procRef)
        partes << QStringLiteral("PROCESSO OU ATO CONCESSÓRIO Nº: ") + p.nProc + QStringLiteral(" - ORIGEM: ") +
                      kv::IndicadorProcessoToDescricao(p.indProc);
    return partes.join(u';') + QStringLiteral("; ");
}

QString TKvDFeDANFeReport::ManterVprod(double dVProd, double dvDesc)
{
    // The empty mask selects the default ",0.00".
    return FormatarValorBr({}, ImprimeTotalLiquido ? dVProd - dvDesc : dVProd);
}

QString TKvDFeDANFeReport::ManterCst(kv::TdfCRT dCRT, kv::TdfCSOSNIcms dCSOSN, kv::TdfCSTIcms dCST)
{
    using kv::TdfCSTIcms;
    // The four listed codes print as CST even for a crtSimplesNacional issuer; otherwise such an
    // issuer's items show the CSOSN.
    if (dCRT != kv::TdfCRT::crtSimplesNacional || dCST == TdfCSTIcms::cst02 || dCST == TdfCSTIcms::cst15 ||
        dCST == TdfCSTIcms::cst53 || dCST == TdfCSTIcms::cst61)
        return kv::CSTIcmsToStr(dCST);
    return kv::CSOSNIcmsToStr(dCSOSN);
}

QString TKvDFeDANFeReport::ManterdvTotTrib(double dvTotTrib)
{
    // With the switch off the column shows zero, not a blank.
    return FormatarValorBr({}, ExibeTotalTributosItem ? dvTotTrib : 0.0);
}

double TKvDFeDANFeReport::CalcularValorDescontoTotal(const kv::TNFe& NFe) const
{
    double r = NFe.Total.ICMSTot.vDesc;
    if (ExibeICMSDesoneradoComoDesconto)
        r += NFe.Total.ICMSTot.vICMSDeson;
    return r;
}

double TKvDFeDANFeReport::CalcularValorDescontoItem(const kv::TNFe& NFe, int Index) const
{
    if (Index < 0 || Index >= NFe.Det.Count())
        return 0;
    const auto& det = NFe.Det[Index];
    double r = det.Prod.vDesc;
    // The same switch acts on the document total, so items and total treat the exempted ICMS
    // alike.
    if (ExibeICMSDesoneradoComoDesconto)
        r += det.Imposto.ICMS.vICMSDeson;
    return r;
}

double TKvDFeDANFeReport::CalcularValorLiquidoItem(const kv::TNFe& NFe, int Index) const
{
    if (Index < 0 || Index >= NFe.Det.Count())
        return 0;
    const kv::TProd& p = NFe.Det[Index].Prod;
    // For a product of 100 with a discount of 10, other costs of 5, freight of 8 and insurance of
    // 2, the result is 105.
    return p.vProd - CalcularValorDescontoItem(NFe, Index) + p.vOutro + p.vFrete + p.vSeg;
}
