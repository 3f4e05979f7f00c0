/*
 * Runs card transactions through the PGWeb library and turns its answers into typed response
 * fields. FazerRequisicao collects "code=value" parameters and starts the transaction,
 * ContinuarRequisicao executes it, and CarregarResposta stores the results in Resp() and has
 * ConteudoToProperty map them; the operation then processes the answer. Resp() is shared by every
 * operation and is cleared by each new request, so anything needed from the previous answer must
 * be read before that. Confirmation and reversal look up the pending answer they belong to.
 * Inicializar also settles transactions left in backup files by an earlier run.
 */
#include "tef/KvTEFDPayGoWeb.h"

#include "tef/KvTEFCliSiTefComum.h"
#include "tef/KvTEFPayGoRedes.h"

#include <QFile>
#include <cmath>

namespace kv::tef {

namespace {

// The cast to qint64 truncates, so the product is rounded first: 19.99 * 100 is slightly below
// 1999 in binary floating point and would otherwise become 1998.
qint64 centavos(double valor) { return qint64(RoundTo2(valor * 100)); }

// Formats with dot for thousands and comma for decimals: 1234567.5 becomes "1234567.50", then
// "1.234.567,50". The sign is added last; left in the digits, -123 would receive a dot right after
// the minus.
QString valorBR(double v)
{
    const QString t = QString::number(std::fabs(v), 'f', 2);
    QString inteira = t.left(t.size() - 3);
    // Dots go in from right to left, so an insertion never shifts the positions still to be
    // visited.
    for (qsizetype p = inteira.size() - 3; p > 0; p -= 3)
        inteira.insert(p, QLatin1Char('.'));
    return (v < 0 ? QStringLiteral("-") : QString()) + inteira + QLatin1Char(',') + t.right(2);
}

} // namespace

// ---- response mapping ----------------------------------------------------------

void TKvTEFDRespPayGoWeb::ConteudoToProperty()
{
    // TaxaServico must restart at zero because two codes add to it; mapping the same Conteudo
    // twice would otherwise double the fee. The cancelled transaction's date and time come under
    // separate codes, so locals hold them until the loop ends.
    ImagemComprovante1aVia.clear();
    ImagemComprovante2aVia.clear();
    Debito = Credito = Digitado = false;
    TaxaServico = 0;
    DataHoraTransacaoCancelada = {};
    QDate dataCancelada;
    QTime horaCancelada;

    for (int i = 0; i < Conteudo.Count(); ++i) {
        TKvTEFLinha l = Conteudo.Linha(i);
        TKvInformacao& v = l.Informacao();
        // CarregarResposta stores library values with sequence 0, while the gateway's own 899
        // entries use other sequences. A nonzero sequence therefore marks an internal line and
        // must not reach the library codes below.
        if (l.Sequencia() != 0) {
            ProcessarTipoInterno(l);
            continue;
        }
        switch (l.Identificacao()) {
        case 17: SerialPOS = TextoBiblioteca(v); break;
        case 37: ValorTotal = v.AsFloat(); break;
        case 38: Moeda = ISO4217ToMoeda(uint16_t(v.AsInteger())); break;
        case 40: DocumentoVinculado = TextoBiblioteca(v); break;
        case 41: {
            // One value sets three flags, so at most one is true; 4 gives Voucher alone, and a
            // value other than 1, 2 or 4 leaves all three false.
            const int n = v.AsInteger();
            Credito = n == 1;
            Debito = n == 2;
            Voucher = n == 4;
            break;
        }
        case 49: DataHoraTransacaoLocal = v.AsTimeStampSQL(); break;
        case 50:
            // Kept twice: the number is sent back as the request number when confirming, reversing
            // or cancelling, and the text keeps its original form, leading zeros included.
            NumeroLoteTransacao = v.AsInt64();
            NSU_TEF = TextoBiblioteca(v);
            break;
        case 53: {
            Rede = TextoBiblioteca(v);
            if (!Rede.trimmed().isEmpty()) {
                // A network missing from the table leaves the fiscal fields as they are. When
                // found, its code is padded to three digits, so 5 becomes "005". Bandeira is only
                // filled if empty here and under code 75, while code 196 overwrites it, so a
                // nonempty administrator name wins whatever the line order.
                if (const TKvTEFPayGoRede* r = TabelaRedesPayGo().FindPGWeb(Rede)) {
                    if (NFCeSAT.Bandeira.isEmpty())
                        NFCeSAT.Bandeira = r->NomePGWeb;
                    NFCeSAT.CNPJCredenciadora = r->CNPJ;
                    NFCeSAT.CodCredenciadora = QString::number(r->CodSATCFe).rightJustified(3, QLatin1Char('0'));
                }
            }
            break;
        }
        case 54: Estabelecimento = TextoBiblioteca(v); break;
        case 59:
            // Values outside the four listed, including an ordinary sale's, fall to the default
            // and count as a single payment without instalments.
            switch (v.AsInteger()) {
            case 2:
                ParceladoPor = TKvTEFRespParceladoPor::parcADM;
                TipoOperacao = TKvTEFRespTipoOperacao::opParcelado;
                break;
            case 4:
                ParceladoPor = TKvTEFRespParceladoPor::parcLoja;
                TipoOperacao = TKvTEFRespTipoOperacao::opParcelado;
                break;
            case 8:
                ParceladoPor = TKvTEFRespParceladoPor::parcNenhum;
                TipoOperacao = TKvTEFRespTipoOperacao::opPreDatado;
                break;
            case 16:
                ParceladoPor = TKvTEFRespParceladoPor::parcNenhum;
                TipoOperacao = TKvTEFRespTipoOperacao::opOutras;
                break;
            default:
                ParceladoPor = TKvTEFRespParceladoPor::parcNenhum;
                TipoOperacao = TKvTEFRespTipoOperacao::opAvista;
            }
            break;
        case 61: DataPreDatado = v.AsDate().isValid() ? QDateTime(v.AsDate(), QTime(0, 0)) : QDateTime(); break;
        // Anything but "1" means no confirmation is due. CNF and NCN then send nothing for this
        // answer, and the startup check deletes its backup file without a decision.
        case 67: Confirmar = TextoBiblioteca(v).trimmed() == QLatin1String("1"); break;
        case 68: Finalizacao = TextoBiblioteca(v); break;
        case 69:
            NSU = TextoBiblioteca(v);
            CodigoPSP = NSU;
            NFCeSAT.Autorizacao = NSU;
            break;
        case 70: CodigoAutorizacaoTransacao = TextoBiblioteca(v); break;
        case 72: DataHoraTransacaoHost = v.AsTimeStampSQL(); break;
        case 73: Desconto = v.AsFloat(); break;
        case 74: Saque = v.AsFloat(); break;
        case 75:
            CodigoBandeiraPadrao = TextoBiblioteca(v);
            if (NFCeSAT.Bandeira.isEmpty())
                NFCeSAT.Bandeira = CodigoBandeiraPadrao;
            break;
        case 77:
        // Both codes add to the same total: 1.50 under one and 2.00 under the other give 3.50.
        case 78: TaxaServico += v.AsFloat(); break;
        case 87: dataCancelada = v.AsDate(); break;
        case 88: NSUTransacaoCancelada = TextoBiblioteca(v); break;
        case 96: ValorOriginal = v.AsFloat(); break;
        case 115: horaCancelada = v.AsTime(); break;
        case 192: Digitado = v.AsInteger() == 1 || v.AsInteger() == 256; break;
        case 193: {
            // The last four characters double as the card's final digits. Code 8002 does the same
            // and overwrites; code 200 only fills them when still empty.
            BIN = TextoBiblioteca(v);
            NFCeSAT.UltimosQuatroDigitos = BIN.right(4);
            break;
        }
        case 194: NFCeSAT.DataExpiracao = TextoBiblioteca(v); break;
        case 196:
            NomeAdministradora = TextoBiblioteca(v);
            NFCeSAT.Bandeira = NomeAdministradora;
            break;
        case 200:
            if (NFCeSAT.UltimosQuatroDigitos.isEmpty())
                NFCeSAT.UltimosQuatroDigitos = TextoBiblioteca(v).right(4);
            break;
        case 7992: NFCeSAT.DonoCartao = TextoBiblioteca(v); break;
        case 8002:
            BIN = TextoBiblioteca(v);
            NFCeSAT.UltimosQuatroDigitos = BIN.right(4);
            break;
        case 8055: QRCode = TextoBiblioteca(v); break;
        case 48910: DataHoraTransacaoComprovante = v.AsTimeStampSQL(); break;
        default: ProcessarTipoInterno(l);
        }
    }
    // A date without a time becomes midnight of that day; a time without a date is dropped.
    if (dataCancelada.isValid())
        DataHoraTransacaoCancelada = QDateTime(dataCancelada, horaCancelada.isValid() ? horaCancelada : QTime(0, 0));

    // An absent code reads as an empty string, so the fallbacks below need just one blank test for
    // both absent and blank values.
    auto texto = [this](int codigo) {
        return Conteudo.AchaLinha(codigo, 0) >= 0 ? TextoBiblioteca(LeInformacao(codigo, 0)) : QString();
    };

    // Receipts.
    QString prn = texto(PWINFO_RCPTPRN).trimmed();
    // With no receipt selector, both copies are produced: "1" selects the customer's, "2" the
    // shop's and "3" both.
    if (prn.isEmpty())
        prn = QStringLiteral("3");
    const QString merch = texto(PWINFO_RCPTMERCH), full = texto(PWINFO_RCPTFULL);
    const bool viaCliente = prn == QLatin1String("1") || prn == QLatin1String("3");
    // Merchant text forces the shop copy even when the selector is "1", so that answer yields two
    // receipts. Without merchant text the shop copy is built from the full receipt.
    const bool viaLoja = prn == QLatin1String("2") || prn == QLatin1String("3") || !merch.trimmed().isEmpty();
    if (viaLoja)
        ImagemComprovante2aVia = LinhasComprovante(!merch.trimmed().isEmpty() ? merch : full);
    if (viaCliente) {
        const QString reduzida = texto(PWINFO_RCPTCHSHORT), completa = texto(PWINFO_RCPTCHOLDER);
        // The configured form, short or complete, is tried first, then the other one, then the
        // full receipt. The customer copy is thus empty only when all three are blank.
        QString via = ViaClienteReduzida ? reduzida : completa;
        if (via.trimmed().isEmpty())
            via = ViaClienteReduzida ? completa : reduzida;
        if (via.trimmed().isEmpty())
            via = full;
        ImagemComprovante1aVia = LinhasComprovante(via);
    }
    QtdLinhasComprovante = int(std::max(ImagemComprovante1aVia.size(), ImagemComprovante2aVia.size()));

    // Instalments, in ten-thousandths so that the last one takes the rounding.
    Parcelas.clear();
    QtdParcelas = LeInformacao(PWINFO_INSTALLMENTS, 0).AsInteger();
    // A count above the limit is treated as no instalments, which keeps a corrupt answer from
    // driving the loop below. Zero and negative counts build none either.
    if (QtdParcelas > kMaxParcelasTEF)
        QtdParcelas = 0;
    if (QtdParcelas > 0) {
        QDate vencimento = LeInformacao(PWINFO_INSTALLMDATE, 0).AsDate();
        // Without a first due date, the first instalment falls 30 days after the sale. If the sale
        // date is invalid too, the result stays invalid and each instalment gets an empty due
        // date.
        if (!vencimento.isValid())
            vencimento = DataHoraTransacaoLocal.date().addDays(30);
        // Missing amounts are derived: a total of 100.00 in 3 gives a regular value of 33.33, and
        // the first instalment copies it unless the library sent its own.
        double regular = LeInformacao(PWINFO_INSTALLMAMNT, 0).AsFloat();
        if (regular == 0)
            regular = RoundTo2Even(ValorTotal / QtdParcelas);
        double primeira = LeInformacao(PWINFO_INSTALLM1AMT, 0).AsFloat();
        if (primeira == 0)
            primeira = regular;
        // In ten-thousandths; an amount no sale can have (a corrupt answer)
        // counts as 0 rather than overflowing the sums below.
        const auto dezMilesimos = [](double v) -> qint64 {
            // The bound keeps the product under 1e15, far from the qint64 limit of about 9.2e18,
            // so subtracting the instalments cannot overflow either.
            return std::isfinite(v) && std::fabs(v) < 1e11 ? std::llround(v * 10000) : 0;
        };
        qint64 saldo = dezMilesimos(ValorTotal);
        const qint64 reg = dezMilesimos(regular), pri = dezMilesimos(primeira);
        for (int i = 1; i <= QtdParcelas; ++i) {
            // The last instalment is tested first and takes whatever remains. For 100.00 in 3,
            // saldo goes 1000000, 666700, 333400, giving 33.33, 33.33 and 33.34. With a single
            // instalment it takes the whole total, even if a different first amount was sent.
            const qint64 v = i == QtdParcelas ? saldo : i == 1 ? pri : reg;
            TKvTEFRespParcela p;
            p.Valor = double(v) / 10000.0;
            p.Vencimento = vencimento.isValid() ? QDateTime(vencimento, QTime(0, 0)) : QDateTime();
            p.NSUParcela = NSU;
            Parcelas.push_back(p);
            // Due dates advance by 30 days, not by calendar month, so the day of the month drifts.
            vencimento = vencimento.addDays(30);
            saldo -= v;
        }
    }

    // The date is mapped before the operation type is sure to be known, so it is discarded here,
    // once all lines are read, unless the sale is post-dated.
    if (TipoOperacao != TKvTEFRespTipoOperacao::opPreDatado)
        DataPreDatado = {};
    // A result the library never gave is not an approval.
    Sucesso = Conteudo.AchaLinha(PWINFO_RET, 0) >= 0 && LeInformacao(PWINFO_RET, 0).AsString().trimmed() == QLatin1String("0");
    // A failure prefers the cancellation message and falls back to the result message; success
    // reads only the latter. If nothing is left, the operator gets a fixed text, so this field is
    // never blank.
    QString t = Sucesso ? texto(PWINFO_RESULTMSG) : texto(PWINFO_CNCDSPMSG);
    if (!Sucesso && t.trimmed().isEmpty())
        t = texto(PWINFO_RESULTMSG);
    if (!t.trimmed().isEmpty() && t.startsWith(QLatin1Char('\r')))
        t.remove(0, 1);
    if (t.trimmed().isEmpty())
        t = QStringLiteral("TRANSACAO FINALIZADA");
    TextoEspecialOperador = t;
}

// ---- gateway ----------------------------------------------------------------------

TKvTEFDPayGoWeb::TKvTEFDPayGoWeb(TKvTEFD* owner) : TKvTEFDClass(owner), api_(std::make_unique<TKvTEFPGWebAPI>())
{
    // The callbacks capture this, which holds because api_ belongs to the gateway and is destroyed
    // with it.
    api_->OnGravarLog = [this](const QString& linha, bool&) { GravaLog(linha); };
    api_->OnAvaliarTransacaoPendente = [this](uint32_t& status, const QString& req, const QString& loc,
                                              const QString& ext, const QString& virt, const QString& aut) {
        AvaliarTransacaoPendenteAPI(status, req, loc, ext, virt, aut);
    };
    api_->OnExibeQRCode = [this](const QString& dados) { fpTEFD->DoExibeQRCode(dados); };
    setArqReq({});
    setArqResp({});
    setArqSTS({});
    setArqTemp({});
    setGPExeName({});
    tipo_ = TKvTEFDTipo::gpPayGoWeb;
    Name = QStringLiteral("PayGoWeb");
    // The response object must be installed before Resp() is used on the next line. Its TipoGP is
    // what RespostaDa and ConfirmarAnterioresAPI compare to pick out this gateway's answers, so
    // FazerRequisicao sets it again after clearing.
    setResp(std::make_unique<TKvTEFDRespPayGoWeb>());
    Resp().TipoGP = tipo_;
}

TKvTEFDPayGoWeb::~TKvTEFDPayGoWeb()
{
    // Detached first, so that log lines written while the library object shuts down do not reach a
    // gateway that is itself being destroyed.
    api_->OnGravarLog = nullptr;
    api_.reset();
}

// Lists the codes kept in the backup file. After a restart, recovery works from what that file
// holds, so a code dropped here is missing when a pending transaction is decided. Entry 899
// carries the header, the identifiers and the confirmed mark.
QList<int> TKvTEFDPayGoWeb::CamposBackup() const
{
    // What confirming, reversing or cancelling needs, and what the operator
    // is told about it; card number, expiry, holder and receipts stay out.
    return {PWINFO_RET, PWINFO_TOTAMNT, PWINFO_CURRENCY, PWINFO_FISCALREF, PWINFO_CARDTYPE, PWINFO_DATETIME,
            PWINFO_REQNUM, PWINFO_AUTHSYST, PWINFO_VIRTMERCH, PWINFO_AUTMERCHID, PWINFO_FINTYPE, PWINFO_CNFREQ,
            PWINFO_AUTLOCREF, PWINFO_AUTEXTREF, PWINFO_AUTHCODE, 48910, 899};
}

// Settings are handed to the library object before it is initialised, and pending transactions are
// resolved after, since that sends confirmations and cancellations through it. The gateway is
// marked initialised last: if recovery throws, the next call runs everything again, whereas after
// success it returns at once.
void TKvTEFDPayGoWeb::Inicializar()
{
    if (Inicializado())
        return;
    api_->setSoftwareHouse(fpTEFD->Identificacao.SoftwareHouse);
    api_->setNomeAplicacao(fpTEFD->Identificacao.NomeAplicacao);
    api_->setVersaoAplicacao(fpTEFD->Identificacao.VersaoAplicacao);
    api_->SuportaDesconto = fpTEFD->SuportaDesconto;
    api_->SuportaSaque = fpTEFD->SuportaSaque;
    api_->ImprimeViaClienteReduzida = fpTEFD->ImprimirViaClienteReduzida;
    api_->setInicializada(true);
    GravaLog(Name + QStringLiteral(" Inicializado ") + Name);
    VerificarTransacoesPendentesClass(false);
    MarcarInicializado(true);
}

void TKvTEFDPayGoWeb::DesInicializar()
{
    api_->setInicializada(false);
    TKvTEFDClass::DesInicializar();
}

void TKvTEFDPayGoWeb::AtivarGP()
{
    throw EKvTEFDErro(QStringLiteral("AtivarGP não se aplica a ") + Name);
}

// Fills Req() and the library's parameter list, then starts the transaction without executing it;
// ContinuarRequisicao must follow. Extras are appended after the standard parameters. Resp() is
// cleared only once the start has returned, so a start that throws leaves the previous answer in
// place.
void TKvTEFDPayGoWeb::FazerRequisicao(uint16_t operacao, const QString& header, const TKvTEFParametros& extras,
                                      int moeda, const QString& documento, double valor)
{
    GravaLog(QStringLiteral("FazerRequisicao: Oper:") + PWOPERToString(uint8_t(operacao)) + QStringLiteral(", Header:")
             + header + QStringLiteral(", Valor:") + QString::number(valor, 'f', 2) + QStringLiteral(", Documento:")
             + documento);
    // With several cards in one sale, the earlier payments are confirmed before the next one
    // starts.
    if (EhPagamento(header) && fpTEFD->MultiplosCartoes())
        ConfirmarAnterioresAPI();
    Req().Clear();
    Req().setHeader(header);
    Req().setDocumentoVinculado(documento);
    Req().setValorTotal(valor);

    TKvTEFParametros p;
    // Amounts travel in cents with an exponent of 2: 150.75 is sent as 15075. For zero, the
    // amount, exponent and currency are all left out.
    if (valor > 0) {
        p << QString::number(PWINFO_CURREXP) + QStringLiteral("=2")
          << QString::number(PWINFO_TOTAMNT) + QLatin1Char('=') + QString::number(centavos(valor))
          << QString::number(PWINFO_CURRENCY) + QLatin1Char('=') + QString::number(MoedaToISO4217(uint8_t(moeda)));
    }
    if (!documento.isEmpty())
        p << QString::number(PWINFO_FISCALREF) + QLatin1Char('=') + documento.trimmed();
    p << extras;
    api_->IniciarTransacao(uint8_t(operacao), p);

    Resp().Clear();
    const int n = ProximoIDSeq();
    // An empty document is replaced by the sequence number in the gateway's own entries, while the
    // library simply receives no fiscal reference.
    const QString doc = documento.isEmpty() ? QString::number(n) : documento;
    Resp().Conteudo.GravaInformacao(899, 100, header);
    Resp().Conteudo.GravaInformacao(899, 101, QString::number(n));
    Resp().Conteudo.GravaInformacao(899, 102, doc);
    Resp().TipoGP = tipo_;
}

// Results are loaded on every way out. Even when execution throws, Resp() receives what the
// library has, such as whether confirmation is due, before the same exception continues to the
// caller.
bool TKvTEFDPayGoWeb::ContinuarRequisicao()
{
    bool ok = false;
    try {
        ok = api_->ExecutarTransacao();
    } catch (...) {
        CarregarResposta();
        throw;
    }
    CarregarResposta();
    return ok;
}

void TKvTEFDPayGoWeb::CarregarResposta()
{
    // Data already fetched is reused; the library is asked again only when the list is empty.
    if (api_->DadosDaTransacao().isEmpty())
        api_->ObterDadosDaTransacao();
    for (const QString& l : api_->DadosDaTransacao()) {
        // Splits at the first '=', so a value may itself contain one: "68=A=B" gives code 68 and
        // "A=B". Lines with no '=', with nothing before it or with a code that is not a number are
        // skipped.
        const qsizetype p = l.indexOf(QLatin1Char('='));
        if (p <= 0)
            continue;
        bool ok = false;
        const int codigo = l.left(p).toInt(&ok);
        if (ok && codigo >= 0)
            Resp().Conteudo.GravaInformacao(codigo, 0, l.mid(p + 1));
    }
    // Must precede the mapping, which uses this flag to choose the customer receipt.
    Resp().ViaClienteReduzida = fpTEFD->ImprimirViaClienteReduzida;
    Resp().ConteudoToProperty();
}

void TKvTEFDPayGoWeb::ATV()
{
    FazerRequisicao(OperacaoATV, QStringLiteral("ATV"));
    if (ContinuarRequisicao())
        ProcessarResposta();
}

bool TKvTEFDPayGoWeb::ADM()
{
    // Returns the library's outcome; the answer is processed only on success, though Resp() is
    // filled either way and can be read after a refusal.
    FazerRequisicao(OperacaoADM, QStringLiteral("ADM"));
    const bool ok = ContinuarRequisicao();
    if (ok)
        ProcessarResposta();
    return ok;
}

bool TKvTEFDPayGoWeb::CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado, int moeda)
{
    // The amount is checked against the sale before anything is sent; zero skips the check. A
    // refused payment returns false before ProcessarRespostaPagamento, so it is not processed as
    // paid.
    if (valor != 0)
        VerificarTransacaoPagamento(valor);
    FazerRequisicao(OperacaoCRT, QStringLiteral("CRT"), {}, moeda, documentoVinculado, valor);
    if (!ContinuarRequisicao())
        return false;
    return ProcessarRespostaPagamento(indiceFPG, valor);
}

bool TKvTEFDPayGoWeb::CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado, const QString&,
                          QChar, const QString&, const QDateTime&, const QString&, const QString&, const QString&,
                          const QString&, const QString&, const QString&, const QString&, const QString&)
{
    // Same path as CRT. The bank, account, cheque and holder arguments are unnamed and never reach
    // the library; only the amount and the document do.
    if (valor != 0)
        VerificarTransacaoPagamento(valor);
    FazerRequisicao(OperacaoCHQ, QStringLiteral("CHQ"), {}, 0, documentoVinculado, valor);
    if (!ContinuarRequisicao())
        return false;
    return ProcessarRespostaPagamento(indiceFPG, valor);
}

bool TKvTEFDPayGoWeb::PRE(double valor, const QString& documentoVinculado, int moeda)
{
    // Unlike CRT, this makes no amount check and uses ProcessarResposta, so the answer does not go
    // through the payment processing.
    FazerRequisicao(OperacaoPRE, QStringLiteral("PRE"), {}, moeda, documentoVinculado, valor);
    const bool ok = ContinuarRequisicao();
    if (ok)
        ProcessarResposta();
    return ok;
}

bool TKvTEFDPayGoWeb::CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
                          const QString& codigoAutorizacao)
{
    // This refers to the live answer, which FazerRequisicao clears. Everything taken from it has
    // to be copied into p before that call.
    TKvTEFDResp& r = Resp();
    // The base hands over the receipt's time (empty when the library gave
    // none); either time names the same transaction, whose own time is sent.
    const bool mesma = r.Rede == rede && r.NSU == nsu && std::fabs(r.ValorTotal - valor) < 0.005
                       && (r.DataHoraTransacaoLocal == dataHora || r.DataHoraTransacaoComprovante == dataHora);
    // Amounts match within half a cent, since they are floating point. If the caller passes the
    // receipt's 14:05:20 and the stored transaction time is 14:05:12, 140512 is what goes out.
    const QDateTime dh = mesma && r.DataHoraTransacaoLocal.isValid() ? r.DataHoraTransacaoLocal : dataHora;
    TKvTEFParametros p;
    p << QString::number(PWINFO_AUTHSYST) + QLatin1Char('=') + rede
      << QString::number(PWINFO_TRNORIGNSU) + QLatin1Char('=') + nsu
      << QString::number(PWINFO_TRNORIGDATE) + QLatin1Char('=') + dh.toString(QStringLiteral("ddMMyy"))
      << QString::number(PWINFO_TRNORIGTIME) + QLatin1Char('=') + dh.toString(QStringLiteral("HHmmss"))
      << QString::number(PWINFO_TRNORIGAMNT) + QLatin1Char('=') + QString::number(centavos(valor));
    if (!codigoAutorizacao.isEmpty())
        p << QString::number(PWINFO_TRNORIGAUTH) + QLatin1Char('=') + codigoAutorizacao
          << QString::number(PWINFO_TRNORIGAUTHCODE) + QLatin1Char('=') + codigoAutorizacao;
    // These identifiers come from the answer in memory, so they are sent only when it is the
    // transaction being cancelled; otherwise they would describe a different sale.
    if (mesma) {
        p << QString::number(PWINFO_TRNORIGLOCREF) + QLatin1Char('=') + r.Finalizacao
          << QString::number(PWINFO_TRNORIGREQNUM) + QLatin1Char('=') + QString::number(r.NumeroLoteTransacao);
        for (int codigo : {PWINFO_CARDTYPE, PWINFO_VIRTMERCH, PWINFO_AUTMERCHID, PWINFO_FINTYPE}) {
            // Card type, merchant and financing go back exactly as received, untrimmed; blank ones
            // are omitted.
            const QString bruto = r.LeInformacao(codigo, 0).AsString();
            if (!bruto.trimmed().isEmpty())
                p << QString::number(codigo) + QLatin1Char('=') + bruto;
        }
    }
    FazerRequisicao(OperacaoCNC, QStringLiteral("CNC"), p, 0, {}, valor);
    const bool ok = ContinuarRequisicao();
    if (ok)
        ProcessarResposta();
    return ok;
}

bool TKvTEFDPayGoWeb::CNC()
{
    const TKvTEFDResp& r = Resp();
    // Copies, not references: the overload takes const references, and Resp() is cleared while it
    // runs.
    const QString rede = r.Rede, nsu = r.NSU, aut = r.CodigoAutorizacaoTransacao;
    const QDateTime dh = r.DataHoraTransacaoLocal;
    const double valor = r.ValorTotal;
    return CNC(rede, nsu, dh, valor, aut);
}

// Finds the pending answer whose network, NSU and local reference all match. Failing that it
// returns the current Resp(), which may be another transaction, so callers compare network and NSU
// again before trusting its Confirmar flag. The reference lasts only while the list and Resp()
// stay unchanged.
const TKvTEFResp& TKvTEFDPayGoWeb::RespostaDa(const QString& rede, const QString& nsu, const QString& finalizacao)
{
    auto& p = fpTEFD->RespostasPendentes();
    for (int i = 0; i < p.Count(); ++i) {
        const TKvTEFDResp* r = p.Item(i);
        if (r->TipoGP == tipo_ && r->Rede == rede && r->NSU == nsu && r->Finalizacao == finalizacao)
            return *r;
    }
    return Resp();
}

void TKvTEFDPayGoWeb::FinalizarComResposta(uint32_t status, const TKvTEFResp& r, const QString& rede,
                                           const QString& nsu, const QString& finalizacao)
{
    // Each transaction goes with its own request number and merchant.
    const QString req = QString::number(r.NumeroLoteTransacao);
    const QString virt = r.Estabelecimento;
    api_->FinalizarTransacao(status, req, finalizacao, nsu, virt, rede);
}

void TKvTEFDPayGoWeb::CNF(const QString& rede, const QString& nsu, const QString& finalizacao, const QString&)
{
    const TKvTEFResp& r = RespostaDa(rede, nsu, finalizacao);
    // The library asked no confirmation of this one: nothing to send.
    if (!r.Confirmar && r.Rede == rede && r.NSU == nsu)
        return;
    // Also reached when no answer matched: the confirmation is then sent with the caller's own
    // identifiers.
    FinalizarComResposta(PWCNF_CNF_AUTO, r, rede, nsu, finalizacao);
}

void TKvTEFDPayGoWeb::NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double, const QString&)
{
    // Mirrors CNF with a reversal status; the amount and document arguments are ignored.
    const TKvTEFResp& r = RespostaDa(rede, nsu, finalizacao);
    if (!r.Confirmar && r.Rede == rede && r.NSU == nsu)
        return;
    FinalizarComResposta(PWCNF_REV_FISC_AUT, r, rede, nsu, finalizacao);
}

void TKvTEFDPayGoWeb::ConfirmarAnterioresAPI()
{
    GravaLog(QStringLiteral("ConfirmarTransacoesAnteriores"));
    auto& p = fpTEFD->RespostasPendentes();
    for (int i = 0; i < p.Count(); ++i) {
        TKvTEFDResp* r = p.Item(i);
        // Skips answers already confirmed, those of other gateways and those that are not
        // payments, such as an administrative operation.
        if (r->CNFEnviado() || r->TipoGP != tipo_ || !EhPagamento(r->Header))
            continue;
        if (r->Confirmar)
            FinalizarComResposta(PWCNF_CNF_AUTO, *r, r->Rede, r->NSU, r->Finalizacao);
        // Marked even when the library asked for no confirmation, so the answer is not visited
        // again. If sending throws, the mark is not reached and the answer stays unconfirmed.
        r->setCNFEnviado(true);
        // The mark is repeated in the backup file, so that after a restart the transaction is read
        // as already confirmed rather than undecided.
        if (!r->ArqBackup().isEmpty() && QFile::exists(r->ArqBackup())) {
            TKvTEFArquivo b;
            b.LeArquivo(r->ArqBackup());
            b.GravaInformacao(899, 1, QStringLiteral("S"));
            b.GravarArquivo(r->ArqBackup(), true);
        }
    }
}

bool TKvTEFDPayGoWeb::CDP(const QString& entidadeCliente, QString& resposta)
{
    // F, X and J choose a prompt by letter; any other text is read as a prompt number. Text that
    // is not a number gives 0, which the switch rejects with an exception.
    int prompt = 0;
    if (entidadeCliente == QLatin1String("F"))
        prompt = PWDPIN_DIGITE_O_CPF;
    else if (entidadeCliente == QLatin1String("X"))
        prompt = PWDPIN_DIGITE_O_TELEFONE;
    else if (entidadeCliente == QLatin1String("J"))
        prompt = PWDPIN_DIGITE_O_CNPJ;
    else
        prompt = entidadeCliente.trimmed().toInt();
    int minimo = 0, maximo = 0;
    // Sets the shortest and longest entry accepted for each prompt: 5 allows 10 to 11 characters,
    // while 13 demands exactly 14.
    switch (prompt) {
    case 1: case 2: minimo = maximo = 2; break;
    case 3: case 4: minimo = 8; maximo = 9; break;
    case 5: case 6: minimo = 10; maximo = 11; break;
    case 7: case 8: minimo = maximo = 11; break;
    case 9: case 10: minimo = 5; maximo = 11; break;
    case 11: minimo = maximo = 4; break;
    case 12: minimo = 3; maximo = 5; break;
    case 13: case 14: minimo = maximo = 14; break;
    default:
        throw EKvTEFDErro(QStringLiteral("Captura Tipo: %1 não suportada por: %2")
                              .arg(entidadeCliente, QStringLiteral("TKvTEFDPayGoWeb")));
    }
    resposta = api_->ObterDadoPinPad(uint16_t(prompt), uint8_t(minimo), uint8_t(maximo), 30);
    // An empty entry counts as nothing captured.
    return !resposta.isEmpty();
}

void TKvTEFDPayGoWeb::ExibirMensagemPinPad(const QString& msgPinPad) { api_->ExibirMensagemPinPad(msgPinPad); }

void TKvTEFDPayGoWeb::AvaliarTransacaoPendenteAPI(uint32_t& status, const QString&, const QString&,
                                                  const QString& ext, const QString&, const QString& aut)
{
    // The configured policy gives the default, and a handler may overwrite status, which goes back
    // to the library by reference. In the message ext is shown as the NSU and aut as the network,
    // the same order FinalizarComResposta uses.
    status = ConfirmarTransacoesPendentes() ? PWCNF_CNF_MANU_AUT : PWCNF_REV_MANU_AUT;
    if (OnAvaliarTransacaoPendente) {
        const QString msg = QStringList{QStringLiteral("Transação Pendente."), aut, QStringLiteral("NSU: ") + ext}
                                .join(QStringLiteral("\r\n"));
        OnAvaliarTransacaoPendente(status, msg, Resp());
    }
}

void TKvTEFDPayGoWeb::VerificarTransacoesPendentesClass(bool)
{
    auto& pendentes = fpTEFD->RespostasPendentes();
    // The list in memory is emptied; from here on the backup files are the source.
    pendentes.Clear();
    QStringList arquivos = ArquivosBackup();

    // Files that need a decision first.
    int i = 0, j = int(arquivos.size()) - 1;
    // Partitions the list in place. With A confirmed, B undecided and C confirmed: C stays and j
    // drops to 1, B moves to the front and i becomes 1, and the loop stops at B, A, C. A move
    // shifts the next unexamined file into position j, so j must not change then. The last file is
    // never read here, as it already lies on the boundary.
    while (j > i) {
        bool decidir = true;
        try {
            Resp().LeArquivo(arquivos[j]);
            decidir = Resp().Header == QLatin1String("CNC") || Resp().Header == QLatin1String("ADM")
                      || !Resp().CNFEnviado();
        } catch (const EKvTEFErro& e) {
            // An unreadable answer file is decided like an unconfirmed one.
            GravaLog(QStringLiteral("Resposta ilegível ") + arquivos[j] + QStringLiteral(": ") + e.message());
        }
        if (decidir) {
            arquivos.move(j, i);
            ++i;
        } else {
            --j;
        }
    }

    TKvTEFDRespostasPendentes confirmadas;
    TKvTEFRespostas canceladas;
    QString nsusConfirmadas, nsusCanceladas, falhas;
    while (!arquivos.isEmpty()) {
        const QString arq = arquivos.takeFirst();
        // A file may have disappeared since the list was built, for instance while an earlier
        // entry was being settled.
        if (!QFile::exists(arq))
            continue;
        try {
            Resp().LeArquivo(arq);
            // An answer that needs no confirmation has nothing to settle, so its file is simply
            // removed below.
            if (Resp().Confirmar) {
                // The policy proposes a status and the handler may replace it, so the outcome is
                // judged afterwards. Only the two confirming statuses count as confirmed; any
                // other value leads to a reversal or cancellation.
                uint32_t status = ConfirmarTransacoesPendentes() ? PWCNF_CNF_MANU_AUT : PWCNF_REV_PWR_AUT;
                if (OnAvaliarTransacaoPendente) {
                    const QString msg =
                        QStringList{QStringLiteral("Transação Pendente."),
                                    Resp().DataHoraTransacaoLocal.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                    QStringLiteral("R$ ") + valorBR(Resp().ValorTotal), Resp().Rede,
                                    QStringLiteral("NSU: ") + Resp().NSU + QStringLiteral(" - Autorização: ")
                                        + Resp().CodigoAutorizacaoTransacao}
                            .join(QStringLiteral("\r\n"));
                    OnAvaliarTransacaoPendente(status, msg, Resp());
                }
                bool confirmada = status == PWCNF_CNF_AUTO || status == PWCNF_CNF_MANU_AUT;
                // The copy is needed because CNC() starts a new request, which clears Resp() and
                // fills it with the cancellation's own answer.
                auto copia = std::make_unique<TKvTEFDRespPayGoWeb>();
                copia->Assign(Resp());
                // If the decision is to confirm and confirmation was already sent, nothing goes
                // out. If it is to undo, a confirmed transaction needs CNC(); when that is refused
                // the sale still stands, so it is reported as confirmed. An unconfirmed one just
                // receives the chosen status.
                if (!confirmada && copia->CNFEnviado()) {
                    // Already confirmed to the library: only a full
                    // cancellation undoes it.
                    if (!CNC())
                        confirmada = true;
                } else if (!copia->CNFEnviado()) {
                    FinalizarComResposta(status, *copia, copia->Rede, copia->NSU, copia->Finalizacao);
                }
                // Read before std::move hands the copy over, after which copia is null.
                const QString nsu = copia->NSU;
                if (confirmada) {
                    confirmadas.Add(std::move(copia));
                    if (!nsu.trimmed().isEmpty())
                        nsusConfirmadas += nsu + QStringLiteral("\r\n");
                } else {
                    canceladas.Add(std::move(copia));
                    if (!nsu.trimmed().isEmpty())
                        nsusCanceladas += nsu + QStringLiteral("\r\n");
                }
            }
            // Reached only when settling did not throw, so a file is not lost while its
            // transaction is still open.
            QFile::remove(arq);
        } catch (const EKvTEFErro& e) {
            // Left on disk for the next start; the others go on.
            GravaLog(Name + QStringLiteral(" VerificarTransacoesPendentes: ") + arq + QStringLiteral(" ") + e.message());
            falhas += arq + QStringLiteral("\r\n");
        }
    }
    // Otherwise the last file read would remain as the current answer, and a later CNC() would
    // cancel that transaction.
    Resp().Clear();

    // A handler replaces the standard message. The lists are local to this method, so a handler
    // must copy whatever it wants to keep. Without one, the message appears only if at least one
    // NSU was not blank.
    if (confirmadas.Count() > 0) {
        if (fpTEFD->OnDepoisConfirmarTransacoes)
            fpTEFD->OnDepoisConfirmarTransacoes(confirmadas);
        else if (!nsusConfirmadas.isEmpty())
            fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                               QStringLiteral("Transação TEF Confirmada.\r\nFavor reimprimir último Comprovante.\r\n")
                                   + nsusConfirmadas);
    }
    if (canceladas.Count() > 0) {
        if (fpTEFD->OnDepoisCancelarTransacoes)
            fpTEFD->OnDepoisCancelarTransacoes(canceladas);
        else if (!nsusCanceladas.isEmpty())
            fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                               QStringLiteral("Transação TEF Cancelada.\r\n") + nsusCanceladas);
    }
    // Failures are shown once, after all files were tried, with the names of those still on disk.
    if (!falhas.isEmpty())
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("Não foi possível resolver as transações TEF dos arquivos abaixo.\r\n"
                                          "Serão tentadas de novo na próxima inicialização:\r\n")
                               + falhas);
}

} // namespace kv::tef
