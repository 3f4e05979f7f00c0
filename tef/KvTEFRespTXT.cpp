// Decoding of the file-exchange answers (common fields and PayGo's extras).
#include "tef/KvTEFResp.h"

#include "tef/KvTEFPayGoRedes.h"

#include <algorithm>

namespace kv::tef {

namespace {

// Strips at most one quote from each end, and each end on its own: an opening quote goes even when
// the closing one is missing. A text of a single quote becomes empty, since the first step leaves
// nothing for the second to find. Spaces inside the quotes stay, which keeps receipt columns
// aligned.
QString semAspas(QString s)
{
    if (s.startsWith(QLatin1Char('"')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('"')))
        s.chop(1);
    return s;
}

// Replaces the date and keeps the time, the counterpart of somaHora(). Used together they build
// one timestamp from two fields in either order: time 14:30 first gives 1899-12-30 14:30, and a
// later date swaps only the day. An invalid date leaves base as it was.
QDateTime somaData(const QDateTime& base, const QDate& d)
{
    if (!d.isValid())
        return base;
    const QTime t = base.isValid() ? base.time() : QTime(0, 0);
    return QDateTime(d, t);
}

QDateTime somaHora(const QDateTime& base, const QTime& t)
{
    if (!t.isValid())
        return base;
    // With no date yet the time still needs a valid day to sit on; 1899-12-30 is the zero day of
    // Delphi's TDateTime. It remains in the result if no date field follows.
    const QDate d = base.isValid() ? base.date() : QDate(1899, 12, 30);
    return QDateTime(d, t);
}

} // namespace

// Accepts any text that reads as the number zero once trimmed ("0", "00", " 0 "), or "P1" in
// either case. An empty status fails the conversion and matches neither test, so it counts as not
// approved.
bool TKvTEFDRespTXT::TransacaoAprovada() const
{
    bool ok = false;
    const int v = StatusTransacao.trimmed().toInt(&ok);
    if (ok && v == 0)
        return true;
    return StatusTransacao.trimmed().toUpper() == QLatin1String("P1");
}

// Works in two stages. The loop copies each line into its property by field number, in file order,
// so a repeated field keeps its last value. What depends on several fields (receipts, instalments,
// kind of operation) is worked out after the loop, when the order of the lines no longer matters.
// Only the receipt timestamp, the receipt images and the instalments are reset here; other
// properties keep their value when their field is absent.
void TKvTEFDRespTXT::ConteudoToProperty()
{
    DataHoraTransacaoComprovante = {};
    ImagemComprovante1aVia.clear();
    ImagemComprovante2aVia.clear();
    bool temParcelas = false;

    for (int k = 0; k < Conteudo.Count(); ++k) {
        TKvTEFLinha& l = Conteudo.Linha(k);
        TKvInformacao& i = l.Informacao();
        const int seq = l.Sequencia();
        switch (l.Identificacao()) {
        case 0: Header = i.AsString(); break;
        case 1: ID = i.AsInteger(); break;
        case 2: DocumentoVinculado = i.AsString(); break;
        case 3: ValorTotal = i.AsFloat(); break;
        case 4: Moeda = i.AsInteger(); break;
        case 5: CMC7 = i.AsString(); break;
        // An empty text has no first character to take, so it becomes a blank instead of an access
        // past the end.
        case 6: TipoPessoa = i.AsString().isEmpty() ? QLatin1Char(' ') : i.AsString().at(0); break;
        case 7: DocumentoPessoa = i.AsString(); break;
        case 8: DataCheque = QDateTime(i.AsDate(), QTime(0, 0)); break;
        case 9: StatusTransacao = i.AsString(); break;
        // One field number carries several values, told apart by the sequence. Sequences not
        // listed here are dropped without reaching ProcessarTipoInterno().
        case 10:
            if (seq == 0) Rede = i.AsString();
            else if (seq == 1) NFCeSAT.CNPJCredenciadora = i.AsString();
            else if (seq == 4) BIN = i.AsString();
            else if (seq == 5) NFCeSAT.UltimosQuatroDigitos = i.AsString();
            break;
        case 11: TipoTransacao = i.AsInteger(); break;
        case 12: NSU = i.AsString(); break;
        case 13: CodigoAutorizacaoTransacao = i.AsString(); break;
        case 14: NumeroLoteTransacao = i.AsInt64(); break;
        case 15: DataHoraTransacaoHost = i.AsTimeStamp(); break;
        case 16: DataHoraTransacaoLocal = i.AsTimeStamp(); break;
        case 17:
            TipoParcelamento = i.AsInteger();
            ParceladoPor = TipoParcelamento == 0   ? TKvTEFRespParceladoPor::parcLoja
                           : TipoParcelamento == 1 ? TKvTEFRespParceladoPor::parcADM
                                                   : TKvTEFRespParceladoPor::parcNenhum;
            break;
        case 18: QtdParcelas = i.AsInteger(); break;
        // Only notes that instalments exist. Their values are read after the loop, because the
        // count in field 18 may come later in the file.
        case 19: temParcelas = true; break;
        case 22: DataHoraTransacaoComprovante = somaData(DataHoraTransacaoComprovante, i.AsDate()); break;
        case 23: DataHoraTransacaoComprovante = somaHora(DataHoraTransacaoComprovante, i.AsTime()); break;
        case 24: DataPreDatado = QDateTime(i.AsDate(), QTime(0, 0)); break;
        case 25: NSUTransacaoCancelada = i.AsString(); break;
        case 26: DataHoraTransacaoCancelada = i.AsTimeStamp(); break;
        case 27: Finalizacao = i.AsString(); break;
        case 28: QtdLinhasComprovante = i.AsInteger(); break;
        // Receipt lines and instalment details are fetched by sequence after the loop. Listing
        // them here keeps them from falling into the default branch.
        case 29: case 20: case 21: break;
        case 30: TextoEspecialOperador = i.AsString(); break;
        case 31: TextoEspecialCliente = i.AsString(); break;
        case 32: Autenticacao = i.AsString(); break;
        case 33: Banco = i.AsString(); break;
        case 34: Agencia = i.AsString(); break;
        case 35: AgenciaDC = i.AsString(); break;
        case 36: Conta = i.AsString(); break;
        case 37: ContaDC = i.AsString(); break;
        case 38: Cheque = i.AsString(); break;
        case 39: ChequeDC = i.AsString(); break;
        case 40: NomeAdministradora = i.AsString(); break;
        case 131: Instituicao = i.AsString(); break;
        case 132: CodigoBandeiraPadrao = i.AsString(); break;
        case 136: BIN = i.AsString(); break;
        case 300:
            if (seq == 1) NFCeSAT.DataExpiracao = i.AsString();
            else if (seq == 2) NFCeSAT.DonoCartao = i.AsString();
            break;
        case 565:
            if (seq == 10) {
                const QString v = i.AsString();
                bool ok = false;
                // The text holds two characters that are skipped, two digits of length, then the
                // document. "011112345678901" gives length 11 and document "12345678901". An
                // unreadable length falls back to 2, and a length beyond the text yields just what
                // is there.
                int n = v.mid(2, 2).toInt(&ok);
                if (!ok)
                    n = 2;
                DocumentoPessoa = v.mid(4, n);
            }
            break;
        case 600: NFCeSAT.CNPJCredenciadora = i.AsString(); break;
        case 601: NFCeSAT.Bandeira = i.AsString(); break;
        case 602: NFCeSAT.Autorizacao = i.AsString(); break;
        case 603: NFCeSAT.CodCredenciadora = i.AsString(); break;
        case 999: Trailer = i.AsString(); break;
        // Numbers without a case above go to ProcessarTipoInterno(). Adding a case to this switch
        // therefore takes that number away from the handler.
        default: ProcessarTipoInterno(l); break;
        }
    }

    if (QtdLinhasComprovante > 0) {
        // A count is never trusted beyond the lines the file holds.
        const int n = std::min(QtdLinhasComprovante, Conteudo.Count());
        for (int k = 1; k <= n; ++k)
            ImagemComprovante1aVia << semAspas(LeInformacao(29, k).AsString());
        // Stops at the first missing sequence, so a gap ends the second copy even if higher
        // numbers follow. Trimming comes before semAspas(), which finds quotes only at the very
        // ends of the text.
        for (int k = n + 1; k <= 999 && Conteudo.AchaLinha(29, k) >= 0; ++k)
            ImagemComprovante2aVia << semAspas(LeInformacao(29, k).AsString().trimmed());
        if (ImagemComprovante2aVia.isEmpty())
            ImagemComprovante2aVia = ImagemComprovante1aVia;
    }
    // A declared receipt is what makes the transaction need confirmation here; the PayGo class can
    // replace this answer from its own field.
    Confirmar = QtdLinhasComprovante > 0;
    Sucesso = StatusTransacao == QLatin1String("0");

    Parcelas.clear();
    if (temParcelas) {
        // Sequences start at 1, and fields 19, 20 and 21 with the same sequence describe one
        // instalment. Capping by the number of lines keeps an absurd count from growing the list
        // without bound.
        for (int k = 1; k <= std::min(QtdParcelas, Conteudo.Count()); ++k) {
            TKvTEFRespParcela p;
            p.Vencimento = QDateTime(LeInformacao(19, k).AsDate(), QTime(0, 0));
            p.Valor = LeInformacao(20, k).AsFloat();
            p.NSUParcela = LeInformacao(21, k).AsString();
            Parcelas.push_back(p);
        }
    }

    // Type 22 ends up as debit in instalments, type 11 as credit in instalments. Types outside
    // these ranges leave both flags false.
    Debito = (TipoTransacao >= 20 && TipoTransacao <= 25) || TipoTransacao == 40;
    Credito = TipoTransacao >= 10 && TipoTransacao <= 12;
    switch (TipoTransacao) {
    case 10: case 20: case 23: TipoOperacao = TKvTEFRespTipoOperacao::opAvista; break;
    case 11: case 12: case 22: TipoOperacao = TKvTEFRespTipoOperacao::opParcelado; break;
    case 21: case 24: case 25:
        TipoOperacao = TKvTEFRespTipoOperacao::opPreDatado;
        DataPreDatado = QDateTime(LeInformacao(24, 0).AsDate(), QTime(0, 0));
        break;
    case 40:
        TipoOperacao = TKvTEFRespTipoOperacao::opParcelado;
        // Overrides whatever field 17 said about who grants the instalments, which is why this
        // runs after the loop.
        ParceladoPor = TKvTEFRespParceladoPor::parcADM;
        break;
    default: TipoOperacao = TKvTEFRespTipoOperacao::opOutras; break;
    }
}

void TKvTEFDRespPayGo::ConteudoToProperty()
{
    // The common decoding must run first: the code below uses its first receipt copy as a fallback
    // and then overrides its flags.
    TKvTEFDRespTXT::ConteudoToProperty();

    const QString vias = LeInformacao(737, 0).AsString().trimmed();
    // No value means both copies. "1" prints the customer's, "2" the store's, "3" both; any other
    // value prints neither and leaves both images empty.
    const QString quais = vias.isEmpty() ? QStringLiteral("3") : vias;
    const bool imprimeCliente = quais == QLatin1String("1") || quais == QLatin1String("3");
    const bool imprimeLoja = quais == QLatin1String("2") || quais == QLatin1String("3");

    // The store's copy is settled before the customer's because, without lines of its own, it
    // takes the first copy as decoded from field 29. The next block may replace that image with
    // the customer's text.
    if (imprimeLoja) {
        const int n = std::min(LeInformacao(714, 0).AsInteger(), Conteudo.Count());
        if (n < 1) {
            ImagemComprovante2aVia = ImagemComprovante1aVia;
        } else {
            ImagemComprovante2aVia.clear();
            for (int k = 1; k <= n; ++k)
                ImagemComprovante2aVia << semAspas(LeInformacao(715, k).AsString());
        }
    } else {
        ImagemComprovante2aVia.clear();
    }

    if (imprimeCliente) {
        int qtd = 0, id = 0;
        const int reduzida = std::min(LeInformacao(710, 0).AsInteger(), Conteudo.Count());
        const int completa = std::min(LeInformacao(712, 0).AsInteger(), Conteudo.Count());
        // Picks the short or the full customer receipt and falls back to the other when the
        // preferred one has no lines. Asking for the short one with field 710 at 0 and 712 at 12
        // gives the 12 lines of field 713. If neither has lines, the common image stays.
        if (ViaClienteReduzida) {
            qtd = reduzida; id = 711;
            if (qtd == 0) { qtd = completa; id = 713; }
        } else {
            qtd = completa; id = 713;
            if (qtd == 0) { qtd = reduzida; id = 711; }
        }
        if (qtd > 0) {
            ImagemComprovante1aVia.clear();
            for (int k = 1; k <= qtd; ++k)
                ImagemComprovante1aVia << semAspas(LeInformacao(id, k).AsString());
        }
    } else {
        ImagemComprovante1aVia.clear();
    }
    // The count from field 28 no longer describes the images, so it becomes the length of the
    // longer one, or 0 when both are empty.
    QtdLinhasComprovante = int(std::max(ImagemComprovante1aVia.size(), ImagemComprovante2aVia.size()));

    const QString tipoCartao = LeInformacao(731, 0).AsString();
    // When present, this field outranks the flags derived from the transaction type; a value other
    // than "1" or "2" clears both.
    if (!tipoCartao.isEmpty()) {
        Credito = tipoCartao == QLatin1String("1");
        Debito = tipoCartao == QLatin1String("2");
    }
    const QString financ = LeInformacao(732, 0).AsString();
    if (financ == QLatin1String("1")) {
        TipoOperacao = TKvTEFRespTipoOperacao::opAvista;
        ParceladoPor = TKvTEFRespParceladoPor::parcNenhum;
    } else if (financ == QLatin1String("2")) {
        TipoOperacao = TKvTEFRespTipoOperacao::opParcelado;
        ParceladoPor = TKvTEFRespParceladoPor::parcADM;
    } else if (financ == QLatin1String("3")) {
        TipoOperacao = TKvTEFRespTipoOperacao::opParcelado;
        ParceladoPor = TKvTEFRespParceladoPor::parcLoja;
    } else if (financ == QLatin1String("4") || financ == QLatin1String("5")) {
        TipoOperacao = TKvTEFRespTipoOperacao::opPreDatado;
    }
    NFCeSAT.Autorizacao = NSU;
    // An explicit answer replaces the rule based on the receipt: "2" asks for confirmation, any
    // other text turns it off, and absence keeps the earlier result.
    const QString conf = LeInformacao(729, 0).AsString();
    if (!conf.isEmpty())
        Confirmar = conf == QLatin1String("2");
}

void TKvTEFDRespPayGo::ProcessarTipoInterno(TKvTEFLinha& l)
{
    TKvInformacao& i = l.Informacao();
    switch (l.Identificacao()) {
    case 707: ValorOriginal = i.AsFloat(); break;
    case 708: Saque = i.AsFloat(); break;
    case 709: Desconto = i.AsFloat(); break;
    case 727: TaxaServico = i.AsFloat(); break;
    case 739: {
        // The raw code is stored first so that it survives when it is not a positive number or the
        // network table does not know it.
        CodigoRedeAutorizada = i.AsString();
        NFCeSAT.CodCredenciadora = i.AsString();
        bool ok = false;
        const int codigo = i.AsString().trimmed().toInt(&ok);
        if (ok && codigo > 0) {
            if (const TKvTEFPayGoRede* rede = TabelaRedesPayGo().Find(codigo)) {
                NFCeSAT.Bandeira = rede->NomeTrad;
                NFCeSAT.CNPJCredenciadora = rede->CNPJ;
                // Pads to three digits, so 5 becomes "005"; a longer code is not cut.
                NFCeSAT.CodCredenciadora = QString::number(rede->CodSATCFe).rightJustified(3, QLatin1Char('0'));
            }
        }
        break;
    }
    case 740:
        BIN = i.AsString();
        // A value such as "123456******7890" gives "7890"; one shorter than four characters is
        // taken whole.
        NFCeSAT.UltimosQuatroDigitos = BIN.right(4);
        break;
    case 741: NFCeSAT.DonoCartao = i.AsString(); break;
    case 747: NFCeSAT.DataExpiracao = i.AsString(); break;
    case 748:
        NomeAdministradora = i.AsString();
        // Writes the same brand property as a network found through field 739, so the later of the
        // two lines in the file decides it.
        NFCeSAT.Bandeira = i.AsString();
        break;
    default: TKvTEFDResp::ProcessarTipoInterno(l); break;
    }
}

} // namespace kv::tef
