/*
 * Runs card operations by exchanging text files with a client program that is started anew for
 * each request. ADM and CRT both go through Trocar, which clears old files, has the request
 * written and the client started, waits for the status file and takes the answer from
 * conteudoResp_. A refused exchange comes back as false with its reason in falha_, which Trocar
 * turns into an exception. ADM then prints the receipt lines, while CRT fills the response model
 * and registers an authorised payment as pending. Leftover backup files are confirmed in a
 * separate pass.
 */
#include "tef/KvTEFDTicketCar.h"

#include "tef/KvTEFCliSiTefComum.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cmath>

namespace kv::tef {

namespace {

const QString kImpressoraNaoRespondeTicket = QStringLiteral("Impressora não responde\r\nDeseja imprimir novamente ?");

// Scaled amount written with the pattern "0": rounded, halves away from zero.
QString inteiro(double v)
{
    // The small nudge makes up for binary fractions that fall just under a half: 1.005 * 100 is
    // held as 100.49999999999999, which would round to 100, but with 1e-7 added it gives 101.
    return QString::number(std::llround(v + (v >= 0 ? 1e-7 : -1e-7)));
}

bool existeArquivoTicket(const QString& f)
{
    return !f.isEmpty() && QFile::exists(f);
}

} // namespace

// ---- TKvTEFDRespTicketCar -------------------------------------------------

void TKvTEFDRespTicketCar::GravaInformacao(int identificacao, const QByteArray& informacao)
{
    // Stores raw bytes under sub-index 0 of the given field, with no text conversion on the way.
    TKvInformacao i;
    i.setAsBinary(informacao);
    Conteudo.GravaInformacao(identificacao, 0, i);
}

void TKvTEFDRespTicketCar::ConteudoToProperty()
{
    // The total and both receipt images are reset first, so that decoding the same content again
    // does not add to old values.
    ValorTotal = 0;
    ImagemComprovante1aVia.clear();
    ImagemComprovante2aVia.clear();
    for (int k = 0; k < Conteudo.Count(); ++k) {
        TKvTEFLinha& l = Conteudo.Linha(k);
        // The shared decoder gets each line first; the ones it does not recognise go to the
        // internal-type handler.
        if (!DecodificarCampoComum(*this, l))
            ProcessarTipoInterno(l);
    }
    // Appends rather than assigns: lines decoded for the second copy stay, followed by those of
    // the first copy. When the answer has none of its own, the second copy equals the first.
    ImagemComprovante2aVia += ImagemComprovante1aVia;
    Parcelas.clear();
    // Instalment k takes its due date from 141-k and its amount from 142-k. The count comes from
    // the answer, so the number of stored lines caps the loop against an absurd value.
    for (int k = 1; k <= QtdParcelas && k <= Conteudo.Count(); ++k) {
        TKvTEFRespParcela p;
        p.Vencimento = QDateTime(LeInformacao(141, k).AsDate(), QTime(0, 0));
        p.Valor = LeInformacao(142, k).AsFloat();
        Parcelas.push_back(p);
    }
}

// ---- TKvTEFDTicketCar -----------------------------------------------------

TKvTEFDTicketCar::TKvTEFDTicketCar(TKvTEFD* owner) : TKvTEFDClass(owner)
{
    Name = QStringLiteral("TicketCar");
    tipo_ = TKvTEFDTipo::gpTicketCar;
    setResp(std::make_unique<TKvTEFDRespTicketCar>());
    Resp().TipoGP = tipo_;
    setArqReq(QStringLiteral("C:\\TCS\\TX\\INTTCS.001"));
    setArqTemp(QStringLiteral("C:\\TCS\\TX\\INTTCS.tmp"));
    setArqResp(QStringLiteral("C:\\TCS\\RX\\INTTCS.001"));
    setArqSTS(QStringLiteral("C:\\TCS\\RX\\INTTCS.RET"));
    setGPExeName(QStringLiteral("C:\\TCS\\tcs.exe"));
}

// Trims the path and keeps an empty one empty, so "not configured" is not turned into a mapped
// path.
QString TKvTEFDTicketCar::mapear(const QString& s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QString() : kv::mapWindowsPath(t);
}

void TKvTEFDTicketCar::AtivarGP()
{
    throw EKvTEFDErro(QStringLiteral("O cliente TicketCar não pode ser ativado localmente: ele é iniciado a cada "
                                     "requisição"));
}

bool TKvTEFDTicketCar::ADM()
{
    // Checked before any file is touched, because EscreverRequisicao calls this handler to get the
    // price list.
    if (AtualizaPrecos && !OnObtemListaProdutos)
        throw EKvTEFDErro(QStringLiteral("Evento \"OnObtemListaProdutos\" não programado"));
    Trocar(QStringLiteral("ADM"), 0);
    // Trocar has just filled linhasComprovante_. A refused request has already left by exception,
    // so reaching this point means the client accepted it.
    ImprimirLinhas(linhasComprovante_);
    return true;
}

bool TKvTEFDTicketCar::CRT(double valor, const QString& indiceFPG, const QString&, int)
{
    // The request cannot be built without the sale's product data.
    if (!OnObtemDadosVenda)
        throw EKvTEFDErro(QStringLiteral("Evento \"OnObtemDadosVenda\" não programado"));
    VerificarTransacaoPagamento(valor);
    Trocar(QStringLiteral("CRT"), valor);
    return ProcessarRespostaPagamento(indiceFPG, valor);
}

void TKvTEFDTicketCar::Trocar(const QString& header, double valor)
{
    // Old files must go before the client starts. Above all, a leftover status file would end the
    // wait at once and be taken for the new answer.
    ApagaEVerifica(tcTemp_);
    ApagaEVerifica(tcReq_);
    ApagaEVerifica(tcSTS_);
    ApagaEVerifica(tcResp_);
    if (AguardandoResposta())
        throw EKvTEFDErro(QStringLiteral("Requisição anterior não concluida"));
    const QString hora = kv::clock().now().toString(QStringLiteral("HHmmss"));
    GravaLog(Name + QStringLiteral(" Requisição: ") + header);

    bool lida = false;
    try {
        EscreverRequisicao(header, valor);
        lida = AguardarResposta();
    } catch (...) {
        // A request that failed must not stay on disk, where a client started later could pick it
        // up. The exception then goes on to the caller unchanged.
        QFile::remove(tcReq_);
        throw;
    }
    QFile::remove(tcReq_);
    if (!lida)
        throw EKvTEFDErro(falha_);
    if (LogDebug)
        GravaLog(ConteudoParaLog(conteudoResp_, {121, 122, 515, 516}));

    Resp().Clear();
    linhasComprovante_.clear();
    // The line count comes from the answer itself, so it is capped by the number of fields really
    // read.
    const int n = std::min(conteudoResp_.LeInformacao(514, 0).AsInteger(), conteudoResp_.Count());
    for (int k = 1; k <= n; ++k) {
        const QString v = conteudoResp_.LeInformacao(515, k).AsString();
        // Drops the first and last character, the delimiters around each receipt line: "TOTAL" in
        // quotes becomes TOTAL. A value shorter than two characters gives an empty line.
        linhasComprovante_ << v.mid(1, v.size() - 2);
    }
    // Administrative operations stop here with the response model cleared; just the receipt lines
    // are kept for printing.
    if (header != QLatin1String("CRT"))
        return;

    // The NSU is the client's own; the request time only stands in when the
    // client gave none.
    if (conteudoResp_.LeInformacao(134, 0).AsString().trimmed().isEmpty())
        conteudoResp_.GravaInformacao(134, 0, hora);
    conteudoResp_.GravaInformacao(102, 0, QStringLiteral("T.E.F."));
    QString recibo;
    for (const QString& l : linhasComprovante_)
        recibo += l + QStringLiteral("\r\n");
    TKvInformacao img;
    // The whole receipt goes into one field as CP1252 bytes, with its line breaks inside.
    img.setAsBinary(kv::fromUnicode(recibo, "CP1252"));
    conteudoResp_.GravaInformacao(121, 0, img);

    TKvTEFDResp& r = Resp();
    r.Conteudo.Assign(conteudoResp_);
    // The 899 lines carry what the client's answer does not: operation, sequence number, requested
    // amount in cents (12.34 becomes 1234) and network.
    r.Conteudo.GravaInformacao(899, 100, header);
    r.Conteudo.GravaInformacao(899, 101, QString::number(IDSeq()));
    r.Conteudo.GravaInformacao(899, 103, inteiro(valor * 100));
    r.Conteudo.GravaInformacao(899, 104, Name); // the network is TicketCar itself
    r.TipoGP = tipo_;
    // Must follow the writes above, since the properties are derived from Conteudo and would miss
    // lines added later.
    r.ConteudoToProperty();
}

void TKvTEFDTicketCar::EscreverRequisicao(const QString& header, double valor)
{
    // Seconds since midnight, sent in 501-000: 14:05:09 gives 50709.
    const QString segundos = QString::number(kv::clock().now().time().msecsSinceStartOfDay() / 1000);
    QStringList linhas;
    auto linha = [&](const QString& chave, const QString& v) { linhas << chave + QStringLiteral(" = ") + v; };
    if (header == QLatin1String("ADM")) {
        if (AtualizaPrecos) {
            // The handler supplies the complete request, so no header or closing line is added
            // around it.
            OnObtemListaProdutos(linhas);
        } else {
            linha(QStringLiteral("500-000"), QStringLiteral("ADM"));
            linha(QStringLiteral("501-000"), segundos);
            linha(QStringLiteral("999-999"), QStringLiteral("0"));
        }
    } else {
        // Zeroed because the handler fills them by reference; what it leaves untouched is sent as
        // zero or empty.
        int numGNF = 0, numCOO = 0, numCNF = 0, codProduto = 0, indProdServ = 0, indISS = 0, posTotalizador = 0;
        QString codTCS, descricao;
        double quant = 0, desconto = 0, unitario = 0;
        OnObtemDadosVenda(numGNF, numCOO, numCNF, codProduto, indProdServ, indISS, posTotalizador, codTCS, descricao,
                          quant, desconto, unitario);
        linha(QStringLiteral("500-000"), header);
        linha(QStringLiteral("501-000"), segundos);
        linha(QStringLiteral("502-000"), QString::number(NumCaixa));
        linha(QStringLiteral("503-000"), QString::number(numGNF));
        linha(QStringLiteral("504-000"), QString::number(numCOO));
        linha(QStringLiteral("505-000"), QString::number(NumLoja));
        linha(QStringLiteral("506-000"), codTCS);
        // Amounts travel as whole numbers. Quantity, discount and total are scaled by 100, the
        // unit price below by 1000: 2.5 units become 250 and a price of 5.899 becomes 5899.
        linha(QStringLiteral("507-000"), inteiro(quant * 100));
        linha(QStringLiteral("508-000"), inteiro(desconto * 100));
        linha(QStringLiteral("509-000"), QString::number(codProduto));
        linha(QStringLiteral("509-001"), descricao);
        linha(QStringLiteral("510-000"), inteiro(valor * 100));
        linha(QStringLiteral("518-000"), QString::number(indProdServ));
        linha(QStringLiteral("519-000"), inteiro(unitario * 1000));
        linha(QStringLiteral("520-000"), QString::number(indISS));
        linha(QStringLiteral("521-000"), QString::number(numCNF));
        linha(QStringLiteral("522-000"), QString::number(posTotalizador));
        linha(QStringLiteral("999-999"), QStringLiteral("0"));
    }

    // The temporary's folder may not exist yet on a new station.
    QDir().mkpath(QFileInfo(tcTemp_).absolutePath());
    {
        QString t;
        for (const QString& l : linhas)
            t += l + QStringLiteral("\r\n");
        // Under the temporary's name first: the client reads the request whole.
        QString motivo;
        if (!kv::writeFileAtomic(tcReq_, kv::fromUnicode(t, "CP1252"), &motivo, tcTemp_)) {
            GravaLog(Name + QStringLiteral(" Erro ao gravar ") + tcReq_ + QStringLiteral(": ") + motivo);
            throw EKvTEFArquivo(QStringLiteral("Erro ao gravar o arquivo: %1").arg(tcReq_));
        }
    }

    // Only a configured absolute path, started directly (no shell).
    const QFileInfo fi(tcExe_);
    // Tested after the request is written; the exception makes Trocar remove that request again.
    if (tcExe_.isEmpty() || !fi.isAbsolute() || !fi.isFile() || !fi.isExecutable())
        throw EKvTEFDErro(QStringLiteral("Executável do TicketCar não encontrado: ") + tcExe_);
    const QStringList args = AtualizaPrecos ? QStringList{QStringLiteral("/A")} : QStringList{};
    GravaLog(Name + QStringLiteral(" Executando: ") + fi.absoluteFilePath() + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
    // Detached, so neither exit code nor end of the process is seen here: the files it writes are
    // the only sign of its progress. It runs with its own folder as working directory.
    if (!QProcess::startDetached(fi.absoluteFilePath(), args, fi.absolutePath()))
        throw EKvTEFDErro(QStringLiteral("Não foi possível iniciar o TicketCar: ") + tcExe_);
}

// Returns true only after a zero status and an answer read into conteudoResp_. Each false return
// sets falha_ first, because Trocar raises its exception with that text. Running out of time
// throws directly.
bool TKvTEFDTicketCar::AguardarResposta()
{
    const qint64 inicio = kv::clock().elapsedMs();
    setAguardandoResposta(true);
    bool interromper = false, esgotado = false;
    // Ends the wait on both the normal and the exception path. The -1 tells the handler that
    // waiting is over; its interrupt flag is ignored in that call.
    auto fimEspera = [&] {
        setAguardandoResposta(false);
        if (fpTEFD->OnAguardaResp) {
            bool x = false;
            fpTEFD->OnAguardaResp(QString(), -1, x);
        }
    };
    try {
        do {
            kv::sleepExclusive(fpTEFD->EsperaSleep());
            const qint64 passados = kv::clock().elapsedMs() - inicio;
            // Called on each round with the elapsed whole seconds, before the status check, so an
            // answer that has arrived still ends the loop normally.
            if (fpTEFD->OnAguardaResp)
                fpTEFD->OnAguardaResp(QString(), int(passados / 1000), interromper);
            if (existeArquivoTicket(tcSTS_))
                break;
            // The client writes nothing until it is done: a bound keeps a
            // client that died from holding the sale forever.
            esgotado = fpTEFD->EsperaMaximaResposta > 0 && passados >= qint64(fpTEFD->EsperaMaximaResposta) * 1000;
        } while (!interromper && !esgotado);
    } catch (...) {
        fimEspera();
        throw;
    }
    fimEspera();
    // Looks for the file once more, since the client may have finished between the last check and
    // this one.
    if (esgotado && !existeArquivoTicket(tcSTS_))
        throw EKvTEFDGPNaoResponde(QStringLiteral("O gerenciador padrão %1 não respondeu em %2 segundos")
                                       .arg(Name)
                                       .arg(fpTEFD->EsperaMaximaResposta));

    conteudoSTS_.LeArquivo(tcSTS_);
    // 517-0 is the result code, zero meaning success, and 517-1 the message shown to the operator
    // on failure.
    const int codigo = conteudoSTS_.LeInformacao(517, 0).AsInteger();
    if (codigo != 0) {
        QFile::remove(tcSTS_);
        const QString msg = conteudoSTS_.LeInformacao(517, 1).AsString();
        GravaLog(Name + QStringLiteral(" Retorno: ") + QString::number(codigo) + QLatin1Char(' ') + msg);
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, msg);
        conteudoSTS_.Clear();
        falha_ = QStringLiteral("Transação não efetuada pelo TicketCar (retorno %1)").arg(codigo);
        return false;
    }
    // A zero status alone is not enough: without the answer file there is nothing to register, so
    // the exchange counts as failed.
    if (!existeArquivoTicket(tcResp_)) {
        QFile::remove(tcSTS_);
        conteudoSTS_.Clear();
        falha_ = QStringLiteral("O TicketCar não gerou o arquivo de resposta:\r\n") + tcResp_;
        return false;
    }
    conteudoResp_.LeArquivo(tcResp_);
    // Removed only after the answer is in memory, leaving nothing for the next exchange to mistake
    // for its own.
    QFile::remove(tcSTS_);
    QFile::remove(tcResp_);
    return true;
}

void TKvTEFDTicketCar::ImprimirLinhas(const QStringList& linhas)
{
    // Nothing to print: no question about a printer that was not used.
    if (linhas.isEmpty())
        return;
    for (int tentativa = 0;; ++tentativa) {
        bool impresso = false;
        try {
            // Before a repeat the printer is released, as the failed attempt may have left a
            // report open.
            if (tentativa > 0) {
                LiberarECF();
            }
            fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeAbreGerencial);
            fpTEFD->ECFImprimeVia(TKvTEFDTipoRelatorio::trGerencial, 1, linhas);
            fpTEFD->ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
            impresso = true;
        } catch (const EKvTEFDECF&) {
            impresso = false;
        }
        // The question is asked only after a failure, because the test stops at a successful
        // print. Any answer but yes ends the method without an error.
        if (impresso || fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo, kImpressoraNaoRespondeTicket) != mrYes)
            return;
    }
}

bool TKvTEFDTicketCar::ProcessarRespostaPagamento(const QString& indiceFPG, double valor)
{
    GravaLog(Name + QStringLiteral(" ProcessarRespostaPagamento: Indice: ") + indiceFPG + QStringLiteral(" Valor: ")
             + QString::number(valor, 'f', 2));
    if (!Resp().TransacaoAprovada()) {
        // An answer without authorisation is no payment.
        GravaLog(Name + QStringLiteral(" resposta sem autorização, pagamento não registrado"));
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, QStringLiteral("Transação TicketCar não autorizada"));
        Resp().Clear();
        return false;
    }
    // An approved payment is recorded as pending, not confirmed here; the text is the question for
    // a printer failure.
    RegistrarPagamentoPendente(indiceFPG, valor, kImpressoraNaoRespondeTicket);
    return true;
}

void TKvTEFDTicketCar::ConfirmarEReimprimirTransacoesPendentes()
{
    QStringList lista = ArquivosBackup();
    // Counted now because the loop empties the list. It includes listed files that turn out to be
    // missing.
    const int encontrados = int(lista.size());
    QString nsus;
    while (!lista.isEmpty()) {
        const QString arq = lista.first();
        if (QFile::exists(arq)) {
            // Loads the backup into the current answer, replacing what was there, so that CNF gets
            // the identifiers of that transaction.
            Resp().LeArquivo(arq);
            CNF(Resp().Rede, Resp().NSU, Resp().Finalizacao, Resp().DocumentoVinculado);
            if (!Resp().NSU.isEmpty())
                nsus += QStringLiteral("\r\nNSU: ") + Resp().NSU;
            // Deleted only once CNF has returned: if it throws, the backup stays for a later
            // attempt.
            QFile::remove(arq);
        }
        lista.removeFirst();
    }
    if (encontrados > 0)
        fpTEFD->DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK,
                           QStringLiteral("Transação TEF efetuada.\r\nFavor Re-Imprimir Ultimo Cupom ") + nsus);
}

} // namespace kv::tef
