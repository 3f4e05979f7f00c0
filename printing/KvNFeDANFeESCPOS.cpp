/*
 * Builds receipts as tagged text lines in the POS printer's buffer and then sends them in one go.
 * An entry method checks the printer and picks the document, the montar methods append the
 * sections from top to bottom, and the bloco methods return text for them to place. FpNFe and
 * FpEvento carry the chosen document and event between these steps, so they have to be set before
 * a section reads them. Fixed tags are written as they are, while document text such as names and
 * addresses passes through E() so that it cannot act as a tag.
 */
#include "printing/KvNFeDANFeESCPOS.h"

#include "printing/KvPosPrinter.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfEventoNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "fiscal/dfUtil.h"
#include "services/KvValidador.h"

#include <algorithm>

namespace {

const QString CRLF = QStringLiteral("\r\n");

QString dataHora(const QDateTime& dt)
{
    // An invalid date prints as nothing, leaving its label with an empty value.
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
}

QString dinheiro(double valor)
{
    return FormatarValorBr({}, valor);
}

QString wrap(const QString& texto, int largura)
{
    return DividirEmLinhas(texto, largura);
}

QString pontoEVirgulaEmLinhas(QString texto)
{
    // Each semicolon becomes a line break, so "A;B" prints on two lines.
    return texto.replace(u';', CRLF);
}

// A QR payload sits inside a block tag, where escaping does not apply: a
// "<" could close the block early and start tags of its own, and a real
// QR address never holds one.
QString semTags(QString texto)
{
    return texto.remove(u'<');
}

// A receipt that fails half-built must not leave its lines in the printer's
// buffer, where the next print would send them ahead of its own.
class DesfazerLinhas {
public:
    explicit DesfazerLinhas(QStringList& buffer) : FBuffer(buffer), FTamanho(buffer.size()) {}
    ~DesfazerLinhas()
    {
        // The size test keeps the erase range valid if the buffer has become shorter since
        // construction.
        if (!FConcluido && FBuffer.size() > FTamanho)
            FBuffer.erase(FBuffer.begin() + FTamanho, FBuffer.end());
    }
    // A copy would be a second guard on the same buffer and, if never concluded, would erase the
    // lines of a finished receipt.
    DesfazerLinhas(const DesfazerLinhas&) = delete;
    DesfazerLinhas& operator=(const DesfazerLinhas&) = delete;
    void concluir() { FConcluido = true; }

private:
    QStringList& FBuffer;
    qsizetype FTamanho;
    bool FConcluido = false;
};

// Skips empty blocks so that the later join leaves no blank line in their place.
void juntar(QStringList& partes, const QString& bloco)
{
    if (!bloco.isEmpty())
        partes << bloco;
}

} // namespace

// ---- common ----

TKvPosPrinter& TKvNFeDANFeESCPOS::exigirPosPrinter() const
{
    // The layout methods use FPosPrinter without testing it, so each entry path has to pass
    // through here before it touches the printer.
    if (!FPosPrinter)
        throw EKvPrinterError(QStringLiteral("Componente PosPrinter não associado"));
    return *FPosPrinter;
}

void TKvNFeDANFeESCPOS::ativarImpressora()
{
    exigirPosPrinter().Ativar();
}

// The caller's document wins, and the KvNFe component is consulted only without one. FpNFe keeps
// pointing at the returned object, so the document has to outlive the printing.
kv::TNFe& TKvNFeDANFeESCPOS::documentoDANFE(kv::TNFe* NFe)
{
    if (NFe)
        return *NFe;
    if (!KvNFe())
        throw EKvPrinterError(QStringLiteral("Componente KvNFe não atribuído"));
    return KvNFe()->NotasFiscais()[0].NFe();
}

QString TKvNFeDANFeESCPOS::C() const
{
    // Empty when condensed type is not supported, so callers can prefix it without asking. It has
    // to agree with W(), which counts the columns of the same font.
    return SuportaCondensado ? QStringLiteral("<c>") : QString();
}

// Columns available in the font that C() selects. Text printed in another font needs its own
// width, as blocoAvisos does for the contingency notice.
int TKvNFeDANFeESCPOS::W() const
{
    return SuportaCondensado ? FPosPrinter->ColunasFonteCondensada() : FPosPrinter->ColunasFonteNormal;
}

bool TKvNFeDANFeESCPOS::lateralPossivel() const
{
    // The side-by-side layouts need condensed type, at least 48 columns and a printer that accepts
    // the page mode tag. If one of these is lacking, the callers fall back to the stacked layout.
    return SuportaCondensado && FPosPrinter->Colunas() >= 48 &&
           !FPosPrinter->TagsNaoSuportadas().contains(QStringLiteral("<mp>"));
}

QString TKvNFeDANFeESCPOS::E(const QString& texto) const
{
    // Apply this to the data before joining it to tags; escaping the joined text would disable the
    // tags as well.
    return FPosPrinter->Escapar(texto);
}

QString TKvNFeDANFeESCPOS::spread(const QString& texto) const
{
    // The "|" separates the columns of a row, and spaces fill the gap between them up to W().
    return DistribuirColunas(texto, W(), u'|', u' ');
}

void TKvNFeDANFeESCPOS::add(const QString& linha)
{
    FPosPrinter->Buffer << linha;
}

void TKvNFeDANFeESCPOS::EnviarBuffer(bool PulaLinha, int Copias)
{
    FPosPrinter->Imprimir({}, PulaLinha, true, true, Copias);
}

// ---- DANFE ----

void TKvNFeDANFeESCPOS::ImprimirDANFE(kv::TNFe* NFe)
{
    // A cancelled document gets the cancellation receipt instead, which also needs the event held
    // by the KvNFe component.
    if (Cancelada()) {
        ImprimirDANFECancelado(NFe);
        return;
    }
    imprimirDANFECompleto(NFe);
}

void TKvNFeDANFeESCPOS::ImprimirDANFEResumido(kv::TNFe* NFe)
{
    // The summary is the full receipt with the item section switched off. ImprimeItens is a
    // setting of the caller, so it is put back on the normal path and on the exception path alike.
    const bool itens = ImprimeItens;
    ImprimeItens = false;
    try {
        imprimirDANFECompleto(NFe);
    } catch (...) {
        ImprimeItens = itens;
        throw;
    }
    ImprimeItens = itens;
}

void TKvNFeDANFeESCPOS::imprimirDANFECompleto(kv::TNFe* NFe)
{
    ativarImpressora();
    // Set once the printer is known to be there and before the first section, since the sections
    // read the document through this pointer.
    FpNFe = &documentoDANFE(NFe);
    // Later sections can still throw, for example when the consultation address or the QR text
    // needs a KvNFe component that is not set. The guard then removes the sections already queued.
    DesfazerLinhas desfazer(FPosPrinter->Buffer);

    montarCabecalho();
    montarTitulo();
    if (ImprimeItens)
        montarItens();
    montarTotais();
    montarPagamentos();
    montarConsulta();
    montarRodapeQRCode(textoQRCode());
    montarObservacoes();
    montarTributos();
    montarRodape();
    // Marks the receipt as complete before it is sent, so an exception from the send itself no
    // longer removes its lines.
    desfazer.concluir();
    EnviarBuffer(false, NumCopias());
}

void TKvNFeDANFeESCPOS::montarCabecalho()
{
    const kv::TEmit& emitente = FpNFe->Emit;
    const kv::TEndereco& end = emitente.EnderEmit;
    // A logo file that passes validation is sent as a bitmap; otherwise the logo tag takes its
    // place. Both layouts below use the same choice.
    const QString logo = FPosPrinter->ValidaLogoBmp(Logo) ? QStringLiteral("<bmp>") + Logo + QStringLiteral("</bmp>")
                                                          : QStringLiteral("</lf></logo>");
    // A blank trade name is skipped even when its printing is switched on.
    const bool fantasia = ImprimeNomeFantasia && !emitente.xFant.trimmed().isEmpty();

    // Two page mode regions of equal height stand side by side: the logo starts at 0 and is 270
    // wide, the text starts at 270 and is 325 wide. The text is wrapped at half the columns to
    // stay in its region, so 64 columns leave 32.
    if (ImprimeLogoLateral && lateralPossivel()) {
        const int w = W() / 2;
        QStringList t;
        t << C();
        if (fantasia)
            t << wrap(QStringLiteral("<n>") + E(emitente.xFant) + QStringLiteral(" </n>"), w);
        t << wrap(QStringLiteral("<n>") + E(emitente.xNome) + QStringLiteral("</n> CNPJ:") + FormatarCNPJ(emitente.CNPJCPF) +
                      QStringLiteral(" IE:") + FormatarIE(emitente.IE, end.UF),
                  w) +
                 CRLF;
        // Joined piece by piece, so that an absent number, complement or district leaves no stray
        // comma or double space.
        QString endereco = E(end.xLgr.trimmed());
        if (!end.nro.trimmed().isEmpty())
            endereco += QStringLiteral(", ") + E(end.nro.trimmed());
        endereco += u' ';
        if (!end.xCpl.trimmed().isEmpty())
            endereco += E(end.xCpl.trimmed()) + u' ';
        if (!end.xBairro.trimmed().isEmpty())
            endereco += E(end.xBairro.trimmed()) + u' ';
        endereco += E(end.xMun.trimmed()) + u'-' + E(end.UF.trimmed()) + u' ';
        if (!end.fone.trimmed().isEmpty())
            endereco += QStringLiteral("<n>") + FormatarFone(end.fone) + QStringLiteral("</n>");
        t << wrap(endereco, w);
        // The wrapped pieces already contain line breaks, so the list has fewer entries than there
        // are printed lines. Joining and splitting again gives the real count, from which the
        // region height is taken, with 250 as its floor.
        const QString bloco = t.join(CRLF);
        const int h = std::max(250, FPosPrinter->CalcularAlturaTexto(int(bloco.split(CRLF).size())));
        // Page mode is opened here and closed only after the text region, so the logo line between
        // the two has to stay in this order.
        add(QStringLiteral("</zera><mp>") + FPosPrinter->ConfigurarRegiaoModoPagina(0, 0, h, 270, dirEsquerdaParaDireita));
        add(logo);
        add(FPosPrinter->ConfigurarRegiaoModoPagina(270, 0, h, 325, dirEsquerdaParaDireita) + bloco +
            QStringLiteral("</mp>"));
        return;
    }

    add(QStringLiteral("</zera></ce>") + logo);
    if (fantasia)
        add(QStringLiteral("</ce>") + C() + QStringLiteral("<n>") + E(emitente.xFant) + QStringLiteral("</n>"));
    add(QStringLiteral("</ce>") + C() +
        wrap(QStringLiteral("CNPJ: ") + FormatarCNPJ(emitente.CNPJCPF) + QStringLiteral(" <n>") + E(emitente.xNome) +
                 QStringLiteral("</n>"),
             W()));
    // Escaped after wrapping, which works because no tags are mixed into this text; the escapes
    // then cannot shift the line breaks.
    add(C() + E(wrap(end.xLgr.trimmed() + QStringLiteral(", ") + end.nro.trimmed() + u' ' + end.xCpl.trimmed() +
                         u' ' + end.xBairro.trimmed() + u' ' + end.xMun.trimmed() + u'-' + end.UF.trimmed() + u' ' +
                         FormatarCEPNumerico(end.CEP),
                     W())));
    if (end.fone.trimmed().isEmpty())
        add(QStringLiteral("</ce></fn>") + C() + QStringLiteral("I.E.: ") + FormatarIE(emitente.IE, end.UF));
    else
        add(QStringLiteral("</ce></fn>") + C() +
            wrap(QStringLiteral("Fone:<n>") + FormatarFone(end.fone) + QStringLiteral("</n> I.E.:") +
                     FormatarIE(emitente.IE, end.UF),
                 W()));
}

void TKvNFeDANFeESCPOS::montarTitulo()
{
    add(QStringLiteral("</ce>") + C() + QStringLiteral("<n>") +
        wrap(QStringLiteral("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), W()) +
        QStringLiteral("</n>"));
    // The warnings stand out near the top, with "=" as the fill character. The footer repeats them
    // next to or above the QR code.
    const QString avisos = blocoAvisos(true, u'=');
    if (!avisos.trimmed().isEmpty())
        add(avisos);
}

void TKvNFeDANFeESCPOS::montarItens()
{
    const int w = W();
    add(QStringLiteral("</ae>") + C() + spread(QStringLiteral("#|Código|Descrição|Qtde|Un|Valor unit.|Valor total")));
    // Runs by index because the description, discount and net value helpers take the item's
    // position in the document.
    for (int i = 0; i < FpNFe->Det.Count(); ++i) {
        const kv::TDetCollectionItem& det = FpNFe->Det[i];
        const kv::TProd& prod = det.Prod;
        const QString n = ZerosEsquerda(prod.nItem, 3);
        const QString codigo = E(ManterCodigo(prod.cEAN, prod.cProd));
        const QString descricao = E(ManterXProd(*FpNFe, i));
        const QString qtde = FormatarQuantidade(prod.qCom, false);
        const QString unidade = E(prod.uCom.trimmed());
        const QString preco = FormatarValorUnitario(prod.vUnCom);
        const QString total = dinheiro(prod.vProd);

        // Two-line layout: number, code and description first, the amounts below. From 48 columns
        // up, quantity, unit and price are padded to 15, 6 and 13; with the separators that makes
        // 15 + 1 + 6 + 3 + 13 = 38 columns before the total, so the items line up. Narrower paper
        // goes without the padding.
        if (!ImprimeEmUmaLinha()) {
            add(QStringLiteral("</ae>") + C() + n + u' ' + codigo + u' ' + descricao);
            const QString texto = w < 48 ? qtde + u'|' + unidade + QStringLiteral(" X ") + preco + u'|' + total
                                         : CompletarDireita(qtde, 15) + u' ' + CompletarDireita(unidade, 6) +
                                               QStringLiteral(" X ") + CompletarDireita(preco, 13) + u'|' + total;
            add(QStringLiteral("</ae>") + C() + spread(texto));
        } else {
            // The marker holds the description's place until the rest of the line is known, so
            // that the description can be given the width left over.
            const QString marca = QStringLiteral("[DesProd]");
            QString linha = n + u' ' + codigo + u' ' + marca + u' ' + qtde + u' ' + unidade + QStringLiteral(" X ") +
                            preco + u' ' + total;
            // Only the text before the first line break can share the line with the amounts; the
            // rest goes below it. The 2 skips the carriage return and line feed.
            const qsizetype quebra = descricao.indexOf(CRLF);
            const QString antes = quebra < 0 ? descricao : descricao.left(quebra);
            const QString depois = quebra < 0 ? QString() : descricao.mid(quebra + 2);
            const qsizetype pos = linha.indexOf(marca);
            // The 9 gives back the marker's own length. With 64 columns and a line of 46
            // characters including the marker, the description is padded to 64 - 46 + 9 = 27, and
            // the finished line has 46 - 9 + 27 = 64 characters.
            linha.replace(pos, marca.size(), CompletarDireita(antes, w - int(linha.size()) + 9));
            // Indented by the marker's position, so the continuation starts under the description.
            // A 3-digit number and a 13-digit code put it after 3 + 1 + 13 + 1 = 18 spaces.
            if (!depois.isEmpty())
                linha += CRLF + QString(pos, u' ') + depois;
            add(QStringLiteral("</ae>") + C() + linha);
        }

        if (ImprimeDescAcrescItem) {
            // Insurance and other charges are merged into one surcharge, while freight keeps a
            // line of its own.
            const double d = CalcularValorDescontoItem(*FpNFe, i);
            const double a = prod.vSeg + prod.vOutro;
            const double f = prod.vFrete;
            const QString liquido = dinheiro(CalcularValorLiquidoItem(*FpNFe, i));
            QStringList ajustes;
            // The net value belongs on the last adjustment line only. A discount of 2,00 with
            // freight of 5,00 and no surcharge gives a discount line without it and a freight line
            // with it. A surcharge line comes last and therefore carries it whenever it is
            // printed.
            if (d > 0)
                ajustes << QStringLiteral("Desconto ") + CompletarEsquerda(FormatarValorBr(QStringLiteral("-,0.00"), d), 15) +
                               (a + f == 0 ? u'|' + liquido : QString());
            if (f > 0)
                ajustes << QStringLiteral("Frete ") + CompletarEsquerda(FormatarValorBr(QStringLiteral("+,0.00"), f), 15) +
                               (a == 0 ? u'|' + liquido : QString());
            if (a > 0)
                ajustes << QStringLiteral("Acréscimo ") +
                               CompletarEsquerda(FormatarValorBr(QStringLiteral("+,0.00"), a), 15) + u'|' + liquido;
            for (const QString& t : ajustes)
                add(QStringLiteral("</ae>") + C() + QStringLiteral("</ae>") + C() + spread(t));
        }

        // With the other settings of ExibeInforAdicProduto this section adds no separate line for
        // the item's extra information.
        if (ExibeInforAdicProduto == TinfAdcProd::infSeparadamente && !det.infAdProd.trimmed().isEmpty())
            add(C() + E(det.infAdProd));
    }
}

void TKvNFeDANFeESCPOS::montarTotais()
{
    const kv::TICMSTot& tot = FpNFe->Total.ICMSTot;
    const int w = W();
    // Expanded type takes two columns per character, so its rows are spread over half the width:
    // 48 columns hold 24 characters. Below 46 columns the rows stay in normal width and use the
    // full line.
    const bool expandido = w >= 46;
    const QString x = expandido ? QStringLiteral("<e>") : QString();
    const QString fx = expandido ? QStringLiteral("</e>") : QString();
    const int divisor = expandido ? 2 : 1;
    // Tells the document-wide amounts from the adjustments of single items when those are switched
    // on.
    const QString s = ImprimeDescAcrescItem ? QStringLiteral(" total") : QString();
    // Decides which amount is emphasised. With adjustments, the gross total prints plain and the
    // payable amount vNF is emphasised at the end; without them, the gross total is emphasised and
    // no payable row follows.
    const bool ajustado = tot.vDesc > 0 || tot.vOutro + tot.vFrete + tot.vSeg > 0;

    add(C() + spread(QStringLiteral("Qtde. total de itens|") + ZerosEsquerda(FpNFe->Det.Count(), 3)));
    const QString valorTotal = dinheiro(tot.vProd + FpNFe->Total.ISSQNtot.vServ);
    if (ajustado)
        add(C() + spread(QStringLiteral("Valor total R$|") + valorTotal));
    else
        add(QStringLiteral("</ae>") + C() + x +
            DistribuirColunas(QStringLiteral("Valor total R$|") + valorTotal, w / divisor, u'|', u' ') + fx);
    const double desconto = CalcularValorDescontoTotal(*FpNFe);
    if (desconto > 0)
        add(C() + spread(QStringLiteral("Desconto") + s + u'|' + FormatarValorBr(QStringLiteral("-,0.00"), desconto)));
    if (tot.vOutro + tot.vSeg > 0)
        add(C() + spread(QStringLiteral("Acréscimo") + s + u'|' +
                         FormatarValorBr(QStringLiteral("+,0.00"), tot.vOutro + tot.vSeg)));
    if (tot.vFrete > 0)
        add(C() + spread(QStringLiteral("Frete") + s + u'|' + FormatarValorBr(QStringLiteral("+,0.00"), tot.vFrete)));
    if (ajustado)
        add(QStringLiteral("</ae>") + C() + x +
            DistribuirColunas(QStringLiteral("Valor a Pagar R$|") + dinheiro(tot.vNF), w / divisor, u'|', u' ') + fx);
}

void TKvNFeDANFeESCPOS::montarPagamentos()
{
    add(C() + spread(QStringLiteral("FORMA DE PAGAMENTO | VALOR PAGO R$")));
    for (const kv::TpagCollectionItem& pag : FpNFe->pag) {
        const QString valor = dinheiro(pag.vPag);
        // A long description (xPag of "other" payments) gives way to the
        // amount instead of pushing it off the line.
        const QString descricao = ManterDescricaoPagamentos(pag).trimmed().left(std::max(0, W() - 1 - int(valor.size())));
        // Escaped after spreading, so the row is measured on the text as it will be read. With 48
        // columns and an amount of "150,00", the description keeps at most 48 - 1 - 6 = 41
        // characters, the 1 being the gap between the two.
        add(C() + E(spread(descricao + u'|' + valor)));
    }
    // The change recorded in the document wins; vTroco of this object is used only when the
    // document has none.
    const double troco = FpNFe->pag.vTroco > 0 ? FpNFe->pag.vTroco : vTroco;
    if (troco > 0)
        add(C() + spread(QStringLiteral("Troco R$|") + dinheiro(troco)));
}

void TKvNFeDANFeESCPOS::montarConsulta()
{
    add(QStringLiteral("</ce>") + C() + QStringLiteral("<n>Consulte pela Chave de Acesso em</n>"));
    QString endereco = FpNFe->infNFeSupl.urlChave;
    // An address stored in the document is preferred. Only without one is it asked of the
    // component by state, environment and layout version, so a document that brings its address
    // needs no component for this step.
    if (endereco.isEmpty()) {
        if (!KvNFe())
            throw EKvPrinterError(QStringLiteral("Componente KvNFe não atribuído"));
        endereco = KvNFe()->GetURLConsultaNFCe(FpNFe->Ide.cUF, FpNFe->Ide.tpAmb, FpNFe->infNFe.Versao());
    }
    add(QStringLiteral("</ce>") + C() + E(wrap(endereco, W())));
    // The document id holds the access key behind a text prefix, which has to go before the digits
    // are grouped for reading.
    add(QStringLiteral("</ce>") + C() + wrap(kv::FormatarChaveAcesso(SomenteDigitos(FpNFe->infNFe.ID)), W()));
}

QString TKvNFeDANFeESCPOS::textoQRCode()
{
    // A payload stored in the document is reused, apart from trimming and the removal of "<". Only
    // without one is it worked out from the document's fields, and that needs the component.
    const QString q = FpNFe->infNFeSupl.qrCode.trimmed();
    if (!q.isEmpty())
        return semTags(q);
    if (!KvNFe())
        throw EKvPrinterError(QStringLiteral("Componente KvNFe não atribuído"));
    const kv::TDest& dest = FpNFe->Dest;
    // A foreign id takes precedence over the CNPJ or CPF, the same order blocoConsumidor uses, so
    // the code and the printed consumer agree.
    const QString destinatario = dest.idEstrangeiro.isEmpty() ? dest.CNPJCPF : dest.idEstrangeiro;
    return semTags(KvNFe()->GetURLQRCode(FpNFe->Ide.cUF, FpNFe->Ide.tpAmb, FpNFe->infNFe.ID, destinatario,
                                         FpNFe->Ide.dEmi, FpNFe->Total.ICMSTot.vNF, FpNFe->Total.ICMSTot.vICMS,
                                         FpNFe->signature.DigestValue, FpNFe->infNFe.Versao()));
}

QString TKvNFeDANFeESCPOS::blocoQRCode(const QString& Q) const
{
    // Q is inserted without escaping, so pass only text that has been through semTags(), as
    // textoQRCode() returns it.
    return QStringLiteral("<qrcode_tipo>2</qrcode_tipo><qrcode_error>0</qrcode_error><qrcode_largura>") +
           QString::number(FPosPrinter->ConfigQRCode.LarguraModulo()) + QStringLiteral("</qrcode_largura><qrcode>") +
           Q + QStringLiteral("</qrcode>");
}

void TKvNFeDANFeESCPOS::montarRodapeQRCode(const QString& Q)
{
    const int w = W();
    // Side layout: the QR code goes in the left region and the texts in the right one, wrapped for
    // half the columns. Empty blocks are left out before joining.
    if (ImprimeQRCodeLateral && lateralPossivel()) {
        const int meia = w / 2;
        QStringList partes;
        juntar(partes, blocoConsumidor(meia));
        juntar(partes, blocoIdentificacao(meia, true));
        juntar(partes, blocoMensagemFiscal());
        juntar(partes, blocoAvisos(false, u' '));
        QString t = CRLF + partes.join(CRLF);
        // Both kinds of line break are reduced to a bare newline first, so that a lone newline
        // inside document text also counts as a line when the height is worked out. The join then
        // restores the pair.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList linhas = t.split(u'\n');
        t = linhas.join(CRLF);
        const int qh = FPosPrinter->CalcularAlturaQRCodeAlfaNumM(Q);
        // The taller of code and text sets the height of both regions, so neither is cut short by
        // the other.
        const int h = std::max(qh, FPosPrinter->CalcularAlturaTexto(int(linhas.size())));
        // Left margin that shrinks as the code grows. A height of 200 gives (270 - 100) / 2 = 85,
        // so the region starts at 85 and is 185 wide, ending at 270 where the text begins. From a
        // height of 540 the margin is 0.
        const int esquerda = std::max(0, 270 - qh / 2) / 2;
        add(QStringLiteral(" "));
        add(QStringLiteral("<mp>") +
            FPosPrinter->ConfigurarRegiaoModoPagina(esquerda, 0, h, 270 - esquerda, dirEsquerdaParaDireita) +
            blocoQRCode(Q));
        add(FPosPrinter->ConfigurarRegiaoModoPagina(270, 0, h, 325, dirEsquerdaParaDireita) + t +
            QStringLiteral("</mp>"));
        return;
    }
    // Stacked layout: the same blocks at full width, placed above the code. The two optional ones
    // are tested first so that an empty one queues no blank line.
    add(blocoConsumidor(w));
    add(blocoIdentificacao(w, false));
    const QString fiscal = blocoMensagemFiscal();
    if (!fiscal.trimmed().isEmpty())
        add(fiscal);
    const QString avisos = blocoAvisos(true, u' ');
    if (!avisos.trimmed().isEmpty())
        add(avisos);
    add(blocoQRCode(Q));
}

void TKvNFeDANFeESCPOS::montarObservacoes()
{
    // Each entry prints as its field name, a colon and its text; a semicolon in either breaks the
    // line.
    if (ImprimeInfContr)
        for (const kv::TobsContCollectionItem& obs : FpNFe->InfAdic.obsCont)
            add(C() + pontoEVirgulaEmLinhas(E(obs.xCampo.trimmed()) + QStringLiteral(": ") + E(obs.xTexto.trimmed())));
    const QString infCpl = FpNFe->InfAdic.infCpl.trimmed();
    if (!infCpl.isEmpty())
        add(C() + pontoEVirgulaEmLinhas(E(infCpl)));
}

void TKvNFeDANFeESCPOS::montarTributos()
{
    if (ImprimeTributos == TdfTributos::trbNenhum)
        return;
    // The three shares are settings of this object, not document fields. With 1,50 federal, 2,00
    // state and 0 municipal, the separate form prints a total of 3,50 and each share. If they add
    // up to 0, the document's own total is tried instead, and if that is 0 too, nothing prints.
    const double soma = vTribFed + vTribEst + vTribMun;
    if (ImprimeTributos == TdfTributos::trbSeparadamente && soma > 0) {
        add(C() + wrap(QStringLiteral("Tributos Incidentes Lei Federal 12.741/12 - Total R$ %1 Federal R$ %2 "
                                      "Estadual R$ %3 Municipal R$ %4")
                           .arg(dinheiro(soma), dinheiro(vTribFed), dinheiro(vTribEst), dinheiro(vTribMun)),
                       W()));
    } else if (FpNFe->Total.ICMSTot.vTotTrib > 0) {
        add(C() + wrap(QStringLiteral("Tributos Totais Incidentes(Lei Federal 12.741/12): R$ ") +
                           dinheiro(FpNFe->Total.ICMSTot.vTotTrib),
                       W()));
    }
}

// Reads no document data, which lets the voiding receipt use it while FpNFe is null. The cut or
// feed has to be the last line queued, or later text would end up beyond it.
void TKvNFeDANFeESCPOS::montarRodape()
{
    if (!Sistema.isEmpty())
        add(QStringLiteral("</ce>") + C() + E(wrap(Sistema, W())));
    if (!Site.isEmpty())
        add(QStringLiteral("</ce>") + C() + E(wrap(Site, W())));
    add(FPosPrinter->CortaPapel ? QStringLiteral("</corte>") : QStringLiteral("</pular_linhas>"));
}

// ---- blocks ----

QString TKvNFeDANFeESCPOS::blocoConsumidor(int w) const
{
    const kv::TDest& dest = FpNFe->Dest;
    if (dest.idEstrangeiro.isEmpty() && dest.CNPJCPF.isEmpty())
        return C() + QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO");
    QString p;
    // The foreign id is tried first. Otherwise the length tells the type: a CPF has 11 digits and
    // a CNPJ 14, so fewer than 12 characters means a CPF.
    if (!dest.idEstrangeiro.isEmpty())
        p = QStringLiteral("CONSUMIDOR - Id. Estrangeiro ") + E(dest.idEstrangeiro);
    else if (dest.CNPJCPF.trimmed().size() < 12)
        p = QStringLiteral("CONSUMIDOR - CPF ") + FormatarCPF(dest.CNPJCPF);
    else
        p = QStringLiteral("CONSUMIDOR - CNPJ ") + FormatarCNPJ(dest.CNPJCPF);
    QStringList linhas;
    linhas << QStringLiteral("</ce>") + C() + QStringLiteral("<n>") + wrap(p, w) + QStringLiteral("</n> ");
    linhas << E(wrap(dest.xNome.trimmed(), w));
    const kv::TEndereco& end = dest.EnderDest;
    const QString lgr = end.xLgr.trimmed();
    // The house number is dropped when there is no street to go with it. Trimming the joined text
    // leaves it empty when its parts are all empty, and then no address line is added.
    const QString endereco = (lgr + u' ' + (lgr.isEmpty() ? QString() : end.nro.trimmed()) + u' ' +
                              end.xCpl.trimmed() + u' ' + end.xBairro.trimmed() + u' ' + end.xMun.trimmed() + u' ' +
                              end.UF.trimmed())
                                 .trimmed();
    if (!endereco.isEmpty())
        linhas << C() + E(wrap(endereco, w));
    return linhas.join(CRLF);
}

QString TKvNFeDANFeESCPOS::blocoIdentificacao(int w, bool lateral) const
{
    // The "|" marks a break that depends on the layout: a new line beside the QR code, a space at
    // full width. It is replaced before wrapping, so the wrap sees the final text.
    const auto R = [lateral](QString t) { return t.replace(u'|', lateral ? CRLF : QStringLiteral(" ")); };
    const kv::TIde& ide = FpNFe->Ide;
    const QString protocolo = FpNFe->procNFe.nProt.trimmed();
    QString via;
    // The consumer or company copy label appears only while the document has no authorisation
    // protocol.
    if (protocolo.isEmpty())
        via = ViaConsumidor ? QStringLiteral("|Via Consumidor") : QStringLiteral("|Via Empresa");
    QString r = QStringLiteral("</ce>") + C() + QStringLiteral("<n>") +
                wrap(R(QStringLiteral("NFC-e nº ") + ZerosEsquerda(ide.nNF, 9) + QStringLiteral(" Série ") +
                       ZerosEsquerda(ide.serie, 3) + u'|' + dataHora(ide.dEmi) + QStringLiteral("</n>") + via),
                     w) +
                CRLF;
    // An offline receipt still without a protocol leaves out both authorisation lines. For another
    // emission type the protocol line prints even if the number is empty, while the date line also
    // needs a valid date.
    if (!(ide.tpEmis == kv::TdfTipoEmissao::teOffLine && protocolo.isEmpty())) {
        r += wrap(R(C() + QStringLiteral("<n>Protocolo de Autorização:</n>|") + E(protocolo)), w) + CRLF;
        if (FpNFe->procNFe.dhRecbto.isValid())
            r += wrap(R(C() + QStringLiteral("<n>Data de Autorização</n>|") + dataHora(FpNFe->procNFe.dhRecbto)), w) +
                 CRLF;
    }
    return r + QStringLiteral("</fn>");
}

QString TKvNFeDANFeESCPOS::blocoMensagemFiscal() const
{
    // Comes back empty when there is neither a tax authority note nor a protocol message, which
    // the callers use to leave the block out.
    QStringList linhas;
    const QString fisco = FpNFe->InfAdic.infAdFisco.trimmed();
    if (!fisco.isEmpty())
        linhas << C() + pontoEVirgulaEmLinhas(E(fisco));
    const QString msg = FpNFe->procNFe.xMsg.trimmed();
    if (!msg.isEmpty())
        linhas << C() + E(msg);
    return linhas.join(CRLF);
}

// comPreenchimento selects the full-width form; the side layout passes false and gets text wrapped
// at half width. A document of normal emission in production yields an empty string.
QString TKvNFeDANFeESCPOS::blocoAvisos(bool comPreenchimento, QChar preenchimento) const
{
    QStringList linhas;
    const int w = W();
    if (FpNFe->Ide.tpAmb == kv::TdfTipoAmbiente::taHomologacao)
        linhas << QStringLiteral("</ce>") + C() + QStringLiteral("<n>") +
                      wrap(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"),
                           comPreenchimento ? w : w / 2) +
                      QStringLiteral("</n>");
    // The contingency notice depends on the missing protocol as well as on the emission type, so
    // it goes away once the document has been authorised.
    if (FpNFe->Ide.tpEmis != kv::TdfTipoEmissao::teNormal && FpNFe->procNFe.nProt.trimmed().isEmpty()) {
        const QString texto = QStringLiteral("EMITIDA EM CONTINGÊNCIA");
        // The notice switches back from condensed type, so its width comes from the normal or
        // expanded font and not from W(). Expanded type is used from 46 columns, the same limit as
        // in montarTotais.
        const int normal = FPosPrinter->ColunasFonteNormal;
        if (!comPreenchimento)
            linhas << QStringLiteral("</ce></fn><n>") + wrap(texto, normal / 2) + QStringLiteral("</n>");
        else if (normal < 46)
            linhas << QStringLiteral("</ce></fn><n>") + wrap(texto, normal) + QStringLiteral("</n>");
        else
            linhas << QStringLiteral("</ce></fn><e><n>") + wrap(texto, FPosPrinter->ColunasFonteExpandida()) +
                          QStringLiteral("</n></e>");
        if (comPreenchimento)
            linhas << C() + QStringLiteral("<n>") +
                          Centralizar(QStringLiteral(" Pendente de autorização "), w, preenchimento) +
                          QStringLiteral("</n>");
        else
            linhas << QStringLiteral("</ce>") + C() + QStringLiteral("<n>Pendente de autorização</n>");
    }
    return linhas.join(CRLF);
}

// ---- cancellation ----

void TKvNFeDANFeESCPOS::ImprimirDANFECancelado(kv::TNFe* NFe)
{
    // The document and event checks run before the printer is activated or a line is queued, so a
    // missing input leaves the printer untouched.
    if (NFe) {
        FpNFe = NFe;
    } else {
        if (!KvNFe())
            throw EKvPrinterError(QStringLiteral("Componente KvNFe não atribuído"));
        if (KvNFe()->NotasFiscais().Count() == 0)
            throw EKvPrinterError(QStringLiteral("XML da NFe não informado, obrigatório para o modelo ESCPOS"));
        FpNFe = &KvNFe()->NotasFiscais()[0].NFe();
    }
    // Required even when NFe was passed, because the event is read only from the component.
    if (!KvNFe())
        throw EKvPrinterError(QStringLiteral("Arquivo de Evento não informado!"));
    FpEvento = &KvNFe()->EventoNFe();

    ativarImpressora();
    DesfazerLinhas desfazer(FPosPrinter->Buffer);
    montarCabecalho();

    // Only the first event is printed. Without one, the receipt still shows the header, the
    // consumer, the QR code and the authorisation protocol.
    const bool temEvento = FpEvento->Evento.Count() > 0;
    if (temEvento) {
        const kv::TInfEventoCollectionItem& item = FpEvento->Evento[0];
        const kv::TInfEvento& ev = item.InfEvento;
        const kv::TRetInfEvento& ret = item.RetInfEvento;
        const kv::TIde& ide = FpNFe->Ide;
        // Decoding before padding keeps the values aligned: "Descrição:" has 10 characters but 12
        // bytes in UTF-8, and a byte count would already exceed the 11 columns.
        const auto rotulo = [](const char* r) { return CompletarDireita(QString::fromUtf8(r), 11); };
        add(QStringLiteral("</fn></ce><n>Nota Fiscal para Consumidor Final</n>"));
        add(QStringLiteral("Número: ") + ZerosEsquerda(ide.nNF, 9) + QStringLiteral(" Série: ") +
            ZerosEsquerda(ide.serie, 3));
        add(QStringLiteral("Emissão: ") + dataHora(ide.dEmi) + QStringLiteral("</n>"));
        if (FpNFe->Total.ICMSTot.vNF > 0)
            add(QStringLiteral("Valor Documento: R$ ") + dinheiro(FpNFe->Total.ICMSTot.vNF) + QStringLiteral("</n>"));
        add(QStringLiteral(" "));
        add(C() + QStringLiteral("CHAVE ACESSO"));
        add(kv::FormatarChaveAcesso(SomenteDigitos(FpNFe->infNFe.ID)));
        add(QStringLiteral("</linha_simples>"));
        add(QStringLiteral("</fn><n>EVENTO</n>"));
        add(QStringLiteral("</fn></ae>") + rotulo("Evento:") + ev.TipoEvento());
        add(rotulo("Descrição:") + E(ev.DescEvento()));
        add(rotulo("Orgão:") + QString::number(ev.cOrgao()));
        // Taken from the event's reply, not from the document; a value other than production is
        // labelled as having no fiscal value.
        add(rotulo("Ambiente:") + (ret.tpAmb != kv::TdfTipoAmbiente::taProducao
                                       ? QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL")
                                       : QStringLiteral("PRODUCAO")));
        add(rotulo("Emissão:") + dataHora(ev.dhEvento));
        add(rotulo("Sequencia:") + QString::number(ev.nSeqEvento));
        add(rotulo("Versão:") + E(ev.versaoEvento));
        add(rotulo("Status:") + E(ret.xMotivo));
        add(rotulo("Protocolo:") + E(ret.nProt));
        add(rotulo("Registro:") + dataHora(ret.dhRegEvento));
        add(QStringLiteral("</linha_simples>"));
    }

    add(blocoConsumidor(W()));

    if (temEvento) {
        const kv::TDetEvento& det = FpEvento->Evento[0].InfEvento.detEvento;
        // At most one of the two texts prints: the justification wins, and the correction is used
        // only when that is empty.
        if (!det.xJust.isEmpty()) {
            add(QStringLiteral("</linha_simples>"));
            add(QStringLiteral("</fn></ce><n>JUSTIFICATIVA</n>"));
            add(QStringLiteral("</fn></ae>") + E(det.xJust));
        } else if (!det.xCorrecao.isEmpty()) {
            add(QStringLiteral("</linha_simples>"));
            add(QStringLiteral("</fn></ce><n>CORREÇÃO</n>"));
            add(QStringLiteral("</fn></ae>") + E(det.xCorrecao));
        }
    }

    // This can throw when the payload has to be worked out; the guard then clears the lines queued
    // so far.
    const QString q = textoQRCode();
    add(QStringLiteral("</fn></linha_simples>"));
    add(QStringLiteral("</ce>Consulta via leitor de QR Code"));
    add(blocoQRCode(q));
    add(C() + QStringLiteral("Protocolo de Autorização"));
    add(C() + E(FpNFe->procNFe.nProt.trimmed()) + u' ' + dataHora(FpNFe->procNFe.dhRecbto) + QStringLiteral("</fn>"));
    add(QStringLiteral("</linha_simples>"));

    montarRodape();
    desfazer.concluir();
    EnviarBuffer(false, NumCopias());
}

void TKvNFeDANFeESCPOS::ImprimirEVENTO(kv::TNFe* NFe)
{
    // Events of other types use the same layout, with the type and description taken from the
    // event itself.
    ImprimirDANFECancelado(NFe);
}

// ---- voiding ----

void TKvNFeDANFeESCPOS::ImprimirINUTILIZACAO(kv::TNFe* NFe)
{
    exigirPosPrinter();
    // The document is optional here, since a voiding concerns a range of numbers. With no argument
    // and an empty list FpNFe stays null and only the header is left out. The component is
    // required either way, because the voiding result is read from it.
    FpNFe = NFe;
    if (!FpNFe) {
        if (!KvNFe())
            throw EKvPrinterError(QStringLiteral("Componente KvNFe não atribuído"));
        if (KvNFe()->NotasFiscais().Count() > 0)
            FpNFe = &KvNFe()->NotasFiscais()[0].NFe();
    }
    if (!KvNFe())
        throw EKvPrinterError(QStringLiteral("Objeto de inutilização não atribuído."));
    const kv::TRetInutNFe& inut = KvNFe()->InutNFe().RetInutNFe;
    DesfazerLinhas desfazer(FPosPrinter->Buffer);

    add(QStringLiteral("</ce>") + C() + QStringLiteral("<n>") +
        wrap(QStringLiteral("INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E"), W()) + QStringLiteral("</n>"));
    add(QStringLiteral("</ae> Não possui valor fiscal, simples representação do fato indicado abaixo."));
    add(QStringLiteral("CONSULTE A AUTENTICIDADE NO SITE DA SEFAZ AUTORIZADORA"));
    add(QStringLiteral("</linha_simples>"));
    // montarCabecalho reads the issuer through FpNFe, so it must not run without a document.
    if (FpNFe) {
        montarCabecalho();
        add(QStringLiteral("</linha_simples>"));
    }

    // Wide enough for the longest label, "NUM. INUTILIZADA:" with 17 characters, plus one space.
    const auto rotulo = [](const char* r) { return CompletarDireita(QString::fromUtf8(r), 18); };
    add(QStringLiteral("</fn></ce><n>INUTILIZAÇÃO</n>"));
    add(QStringLiteral("</fn></ae>") + rotulo("ÓRGÃO:") + QString::number(inut.cUF));
    add(rotulo("AMBIENTE:") + (inut.tpAmb == kv::TdfTipoAmbiente::taProducao
                                   ? QStringLiteral("PRODUÇÃO")
                                   : QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL")));
    add(rotulo("ANO:") + QString::number(inut.ano));
    add(rotulo("MODELO:") + QString::number(inut.Modelo));
    add(rotulo("SERIE:") + QString::number(inut.Serie));
    add(rotulo("NUM. INUTILIZADA:") + QString::number(inut.nNFIni) + QStringLiteral(" a ") +
        QString::number(inut.nNFFin));
    add(rotulo("STATUS:") + QString::number(inut.cStat) + QStringLiteral(" - ") + E(inut.xMotivo));
    add(rotulo("NÚM. PROTOCOLO:") + E(inut.nProt) + u' ' + dataHora(inut.dhRecbto));
    add(QStringLiteral("</linha_simples>"));
    if (!inut.xJust.isEmpty()) {
        add(QStringLiteral("</fn></ce><n>JUSTIFICATIVA</n>"));
        add(QStringLiteral("</fn></ae>") + E(inut.xJust));
        add(QStringLiteral("</linha_simples>"));
    }

    montarRodape();
    desfazer.concluir();
    EnviarBuffer(false, NumCopias());
}

// ---- free text ----

void TKvNFeDANFeESCPOS::ImprimirRelatorio(const QStringList& ATexto, int AVias, bool ACortaPapel, bool ALogo)
{
    // The lines of ATexto are queued without escaping, so tags in them take effect and plain text
    // has to be escaped by the caller. ACortaPapel alone decides the ending, whatever the
    // printer's own CortaPapel says, and the send passes true for PulaLinha where the receipts
    // pass false.
    TKvPosPrinter& printer = exigirPosPrinter();
    printer.Buffer << QStringLiteral("</zera>") + (ALogo ? QStringLiteral("</ce></logo>") : QString()) +
                          QStringLiteral("</ae>");
    printer.Buffer << ATexto;
    printer.Buffer << (ACortaPapel ? QStringLiteral("</corte>") : QStringLiteral("</pular_linhas>"));
    EnviarBuffer(true, AVias);
}
