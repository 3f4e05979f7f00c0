// The TEF controller: gateway selection, settings, the bridge to the sale
// (messages, printer steps, sale state) and the close of a sale with cards.
#include "tef/KvTEFD.h"

#include "tef/KvTEFDCliDTEF.h"
#include "tef/KvTEFDCliSiTef.h"
#include "tef/KvTEFDPayGoWeb.h"
#include "tef/KvTEFDTicketCar.h"

#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace kv::tef {

// The names are indexed by the enum's value and must stand in its order, so a new operation needs
// its name added here. The two functions below work the same way.
QString NomeOperacaoMensagem(TKvTEFDOperacaoMensagem o)
{
    static const char* n[] = {"opmOK", "opmYesNo", "opmExibirMsgOperador", "opmRemoverMsgOperador",
                              "opmExibirMsgCliente", "opmRemoverMsgCliente", "opmDestaqueVia"};
    return QLatin1String(n[int(o)]);
}
QString NomeOperacaoECF(TKvTEFDOperacaoECF o)
{
    static const char* n[] = {"opeAbreGerencial", "opeFechaGerencial", "opePulaLinhas", "opeSubTotalizaCupom",
                              "opeFechaCupom", "opeFechaVinculado", "opeCancelaCupom", "opeImprimePagamentos"};
    return QLatin1String(n[int(o)]);
}
QString NomeInfoECF(TKvTEFDInfoECF o)
{
    static const char* n[] = {"ineSubTotal", "ineEstadoECF", "ineTotalAPagar"};
    return QLatin1String(n[int(o)]);
}

namespace {
QString valor00(double v) { return QString::number(v, 'f', 2); }
const QString kErroImpressao = QStringLiteral("Erro na impressão.\r\nDeseja tentar novamente ?");
} // namespace

// gps_ owns the gateway; campo is a plain typed pointer to the same object, valid as long as gps_
// holds it.
template <class G> G* TKvTEFD::criar(G*& campo)
{
    auto g = std::make_unique<G>(this);
    campo = g.get();
    gps_.push_back(std::move(g));
    return campo;
}

TKvTEFD::TKvTEFD()
{
    // The kinds this station talks to through exchange files; the library
    // gateways live elsewhere.
    criar(paygo_);
    criar(dial_);
    criar(disc_);
    criar(good_);
    criar(petro_);
    criar(ticketcar_);
    criar(clisitef_);
    criar(clidtef_);
    criar(paygoweb_);
    // A gateway is selected from the start because CRT, CNC and the other forwarding calls use
    // tef_ without a null test.
    tef_ = paygo_;
}

TKvTEFD::~TKvTEFD() = default;

TKvTEFDClass* TKvTEFD::Gateway(TKvTEFDTipo t) const
{
    for (const auto& g : gps_)
        if (g->Tipo() == t)
            return g.get();
    return nullptr;
}

// Selects the gateway that the forwarding calls use. gpNenhum changes only gpAtual_, so tef_ still
// points at the last gateway; a kind with no gateway throws before either field changes.
void TKvTEFD::setGPAtual(TKvTEFDTipo t)
{
    if (t == gpAtual_)
        return;
    if (t != TKvTEFDTipo::gpNenhum) {
        TKvTEFDClass* g = Gateway(t);
        if (!g)
            throw EKvTEFDErro(QStringLiteral("Gerenciador Padrão não disponível nesta estação"));
        tef_ = g;
    }
    gpAtual_ = t;
}

void TKvTEFD::setMultiplosCartoes(bool b)
{
    if (b != multiplos_ && pendentes_.Count() > 0)
        throw EKvTEFDErro(QStringLiteral("Existem Respostas Pendentes. Não é possível alterar \"MultiplosCartoes\""));
    multiplos_ = b;
}
void TKvTEFD::setAutoEfetuarPagamento(bool b)
{
    // FinalizarCupom reads this flag to decide whether it sends the payments to the printer, so it
    // may not change while responses wait. Setting the value it already has is accepted.
    if (b != autoEfetuar_ && pendentes_.Count() > 0)
        throw EKvTEFDErro(QStringLiteral("Existem Respostas Pendentes. Não é possível alterar \"AutoEfetuarPagamento\""));
    autoEfetuar_ = b;
}
void TKvTEFD::setAutoFinalizarCupom(bool b)
{
    if (b != autoFinalizar_ && pendentes_.Count() > 0)
        throw EKvTEFDErro(QStringLiteral("Existem Respostas Pendentes. Não é possível alterar \"AutoFinalizarCupom\""));
    autoFinalizar_ = b;
}
void TKvTEFD::setAutoAtivarGP(bool b)
{
    autoAtivar_ = b;
    for (auto& g : gps_)
        g->AutoAtivarGP = b;
}
void TKvTEFD::setNumVias(int n)
{
    // Gateways still at the old shared value follow the new one, and one with its own setting
    // keeps it: with 2 shared and one gateway at 1, setting 3 leaves that one at 1. numVias_
    // changes last because the loop compares with the old value. setEsperaSTS and setArqLOG work
    // alike.
    for (auto& g : gps_)
        if (g->NumVias() == numVias_)
            g->setNumVias(n);
    numVias_ = n;
}
void TKvTEFD::setEsperaSTS(int s)
{
    for (auto& g : gps_)
        if (g->EsperaSTS == esperaSTS_)
            g->EsperaSTS = s;
    esperaSTS_ = s;
}
void TKvTEFD::setEsperaSleep(int ms)
{
    if (ms < 10)
        throw EKvTEFDErro(QStringLiteral("Valor mínimo de EsperaSleep deve ser: 10"));
    if (ms > 500)
        throw EKvTEFDErro(QStringLiteral("Valor máximo de EsperaSleep deve ser: 500"));
    esperaSleep_ = ms;
}
void TKvTEFD::setArqLOG(const QString& s)
{
    for (auto& g : gps_)
        if (g->ArqLOG == arqLog_)
            g->ArqLOG = s;
    arqLog_ = s;
}

QString TKvTEFD::PathBackup() const
{
    if (pathBackup_.isEmpty())
        return kv::stationPath(QStringLiteral("TEF"));
    return pathBackup_;
}

void TKvTEFD::setPathBackup(const QString& s)
{
    if (tef_ && tef_->Inicializado())
        throw EKvTEFDErro(QStringLiteral("PathBackup não pode ser modificado com o KvTEFD Inicializado"));
    QString p = s.trimmed();
    if (p.endsWith(QLatin1Char('\\')) || p.endsWith(QLatin1Char('/')))
        p.chop(1);
    pathBackup_ = p.isEmpty() ? QString() : kv::mapWindowsPath(p);
}

void TKvTEFD::setEstadoReq(TKvTEFDReqEstado e)
{
    if (e == estadoReq_)
        return;
    estadoReq_ = e;
    if (OnMudaEstadoReq)
        OnMudaEstadoReq(e);
}
void TKvTEFD::setEstadoResp(TKvTEFDRespEstado e)
{
    if (e == estadoResp_)
        return;
    estadoResp_ = e;
    if (OnMudaEstadoResp)
        OnMudaEstadoResp(e);
}

void TKvTEFD::GravaLog(const QString& s)
{
    if (tef_)
        tef_->GravaLog(s);
}

void TKvTEFD::Inicializar(TKvTEFDTipo gp)
{
    auto falta = [](const char* nome) {
        return EKvTEFDErro(QStringLiteral("Evento \"%1\" não programado").arg(QLatin1String(nome)));
    };
    // DoExibeMsg, ECFAbreVinculado, ECFImprimeVia and InfoECFAsString call their handlers without
    // a null test, so a start without them is refused here. OnAguardaResp is demanded only when
    // gpCliSiTef is asked for by name.
    if (!OnExibeMsg) throw falta("OnExibeMsg");
    if (!OnComandaECF) throw falta("OnComandaECF");
    if (gp == TKvTEFDTipo::gpCliSiTef && !OnAguardaResp) throw falta("OnAguardaResp");
    if (!OnComandaECFAbreVinculado) throw falta("OnComandaECFAbreVinculado");
    if (!OnComandaECFImprimeVia) throw falta("OnComandaECFImprimeVia");
    if (!OnInfoECF) throw falta("OnInfoECF");

    const QString pasta = PathBackup();
    if (!QDir(pasta).exists())
        QDir().mkpath(pasta);
    if (!QDir(pasta).exists())
        throw EKvTEFDErro(QStringLiteral("Diretório de Backup não existente:\r\n") + pasta);

    if (gp != TKvTEFDTipo::gpNenhum) {
        setGPAtual(gp);
        try {
            // Habilitado is set only after the start succeeds, so a failure does not add the
            // gateway to those the gpNenhum loops go through. It is shut down again before the
            // error goes on.
            tef_->Inicializar();
            tef_->Habilitado = true;
        } catch (...) {
            tef_->DesInicializar();
            throw;
        }
        return;
    }
    QString erros;
    for (auto& g : gps_) {
        if (!g->Habilitado)
            continue;
        // One gateway's failure does not stop the others: it is shut down, its message is
        // collected, and the joined messages are thrown at the end, with the gateways that did
        // start left running.
        try {
            g->Inicializar();
        } catch (const EKvTEFErro& e) {
            g->DesInicializar();
            erros += e.message() + QStringLiteral("\r\n");
        }
    }
    if (!erros.isEmpty())
        throw EKvTEFDErro(erros);
}

void TKvTEFD::DesInicializar(TKvTEFDTipo gp)
{
    if (gp != TKvTEFDTipo::gpNenhum) {
        setGPAtual(gp);
        tef_->DesInicializar();
        return;
    }
    for (auto& g : gps_)
        if (g->Habilitado)
            g->DesInicializar();
}

bool TKvTEFD::Inicializado(TKvTEFDTipo gp)
{
    // Asking about a gateway also selects it, so later calls such as CRT go to it. ATV and ADM do
    // the same; with gpNenhum all three use the last selected gateway.
    setGPAtual(gp);
    return tef_->Inicializado();
}

void TKvTEFD::AtivarGP(TKvTEFDTipo gp)
{
    if (gp != TKvTEFDTipo::gpNenhum) {
        setGPAtual(gp);
        tef_->AtivarGP();
        return;
    }
    for (auto& g : gps_)
        if (g->Habilitado)
            g->AtivarGP();
}

void TKvTEFD::ATV(TKvTEFDTipo gp)
{
    setGPAtual(gp);
    tef_->ATV();
}

bool TKvTEFD::ADM(TKvTEFDTipo gp)
{
    setGPAtual(gp);
    return tef_->ADM();
}

bool TKvTEFD::CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado, int moeda)
{
    return tef_->CRT(valor, indiceFPG, documentoVinculado, moeda);
}
bool TKvTEFD::CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado, const QString& cmc7,
                  QChar tipoPessoa, const QString& documentoPessoa, const QDateTime& dataCheque, const QString& banco,
                  const QString& agencia, const QString& agenciaDC, const QString& conta, const QString& contaDC,
                  const QString& cheque, const QString& chequeDC, const QString& compensacao)
{
    return tef_->CHQ(valor, indiceFPG, documentoVinculado, cmc7, tipoPessoa, documentoPessoa, dataCheque, banco,
                     agencia, agenciaDC, conta, contaDC, cheque, chequeDC, compensacao);
}
void TKvTEFD::ExibirMensagemPinPad(const QString& msgPinPad) { tef_->ExibirMensagemPinPad(msgPinPad); }
bool TKvTEFD::CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
                  const QString& codigoAutorizacao)
{
    return tef_->CNC(rede, nsu, dataHora, valor, codigoAutorizacao);
}
void TKvTEFD::CNF(const QString& rede, const QString& nsu, const QString& finalizacao, const QString& doc)
{
    tef_->CNF(rede, nsu, finalizacao, doc);
}
void TKvTEFD::NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor,
                  const QString& doc)
{
    tef_->NCN(rede, nsu, finalizacao, valor, doc);
}
bool TKvTEFD::PRE(double valor, const QString& doc, int moeda) { return tef_->PRE(valor, doc, moeda); }
bool TKvTEFD::CDP(const QString& entidadeCliente, QString& resposta) { return tef_->CDP(entidadeCliente, resposta); }

// ---- bridge -----------------------------------------------------------

int TKvTEFD::DoExibeMsg(TKvTEFDOperacaoMensagem op, const QString& msg, bool manterTempoMinimo)
{
    GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" DoExibeMsg: Oper: ") + NomeOperacaoMensagem(op)
             + QStringLiteral(" Mensagem: ") + msg);
    // The customer display has its own start time, and the operations other than
    // opmExibirMsgCliente share the operator's. A value of 0 or more means the last message there
    // asked for a minimum time, which the new one waits out; -1 means no wait. inicio is a
    // reference, so the assignment at the end updates the member.
    const bool cliente = op == TKvTEFDOperacaoMensagem::opmExibirMsgCliente;
    qint64& inicio = cliente ? inicioMsgCliente_ : inicioMsgOperador_;
    if (inicio >= 0)
        AguardarTempoMinimoDeExibicao(inicio);
    const bool dialogo = op == TKvTEFDOperacaoMensagem::opmOK || op == TKvTEFDOperacaoMensagem::opmYesNo;
    if (dialogo || op == TKvTEFDOperacaoMensagem::opmDestaqueVia)
        RestaurarFocoAplicacao();
    // A dialog needs the operator's input, so a lock is lifted while it is open and set again even
    // when the handler throws. The lock is remembered first because BloquearMouseTeclado(false)
    // clears teclado_.
    const bool bloqueado = dialogo && teclado_;
    if (bloqueado)
        BloquearMouseTeclado(false);
    int mr = mrNone;
    try {
        OnExibeMsg(op, msg, mr);
    } catch (...) {
        if (bloqueado)
            BloquearMouseTeclado(true);
        throw;
    }
    if (bloqueado)
        BloquearMouseTeclado(true);
    inicio = manterTempoMinimo ? kv::clock().elapsedMs() : -1;
    return mr;
}

void TKvTEFD::AguardarTempoMinimoDeExibicao(qint64 inicioMs)
{
    for (;;) {
        // Whole seconds are compared: with a minimum of 5, 4999 ms counts as 4 and waits on, while
        // 5000 ms ends the wait. The flag passed to OnAguardaResp is not read afterwards, so the
        // handler cannot cut the wait short.
        const qint64 passados = (kv::clock().elapsedMs() - inicioMs) / 1000;
        if (passados >= EsperaMinimaMensagemFinal)
            break;
        GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" AguardarTempoMinimoDeExibicao: ")
                 + QString::number(passados) + QStringLiteral(" segundos"));
        if (OnAguardaResp) {
            bool x = false;
            OnAguardaResp(QStringLiteral("TempoMinimoMensagemFinal"), int(passados), x);
        }
        kv::sleepExclusive(esperaSleep_);
    }
}

void TKvTEFD::DoExibeQRCode(const QString& dados)
{
    if (OnExibeQRCode)
        OnExibeQRCode(dados);
    else
        DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgCliente, QStringLiteral("QRCODE=") + dados);
}

void TKvTEFD::ComandarECF(TKvTEFDOperacaoECF op)
{
    const QString nome = NomeOperacaoECF(op);
    GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" ComandarECF: Oper: ") + nome);
    // The handler reports through r: 1 or more is success, 0 is failure, and a value left at -1
    // means nobody handled the operation. Failure and silence both throw EKvTEFDECF, the type that
    // ImprimirTransacoesPendentes and FinalizarCupom catch to offer the operator a retry. The
    // other ECF commands follow the same rule.
    int r = -1;
    if (OnComandaECF)
        OnComandaECF(op, tef_ ? &tef_->Resp() : nullptr, r);
    if (r < 1) {
        const QString msg = r == 0 ? QStringLiteral("Erro ao executar Operação: [") + nome + QLatin1Char(']')
                                   : QStringLiteral("Operação [") + nome + QStringLiteral("] não tratada em \"OnComandaECF\"");
        GravaLog(msg);
        throw EKvTEFDECF(msg);
    }
}

void TKvTEFD::ECFSubtotaliza(double descAcres)
{
    GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" ECFSubtotaliza: DescAcres: ") + valor00(descAcres));
    // Without its own handler the subtotal goes through the general opeSubTotalizaCupom, and
    // descAcres is then only logged. With it, the payments step is ordered right after a
    // successful subtotal.
    if (!OnComandaECFSubtotaliza) {
        ComandarECF(TKvTEFDOperacaoECF::opeSubTotalizaCupom);
        return;
    }
    int r = -1;
    OnComandaECFSubtotaliza(descAcres, r);
    if (r < 1) {
        const QString msg = r == 0 ? QStringLiteral("Erro ao executar \"OnComandaECFSubtotaliza\"")
                                   : QStringLiteral("\"OnComandaECFSubtotaliza\" não tratada");
        GravaLog(msg);
        throw EKvTEFDECF(msg);
    }
    ComandarECF(TKvTEFDOperacaoECF::opeImprimePagamentos);
}

void TKvTEFD::ECFPagamento(const QString& indice, double valor)
{
    GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" ECFPagamento: Indice: ") + indice
             + QStringLiteral(" Valor: ") + valor00(valor));
    int r = -1;
    if (OnComandaECFPagamento)
        OnComandaECFPagamento(indice, valor, r);
    if (r < 1) {
        const QString msg = r == 0 ? QStringLiteral("Erro ao executar \"OnComandaECFPagamento\"")
                                   : QStringLiteral("\"OnComandaECFPagamento\" não tratada");
        GravaLog(msg);
        throw EKvTEFDECF(msg);
    }
}

void TKvTEFD::ECFAbreVinculado(const QString& coo, const QString& indice, double valor)
{
    GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" ECFAbreVinculado: COO: ") + coo
             + QStringLiteral(" Indice: ") + indice + QStringLiteral(" Valor: ") + valor00(valor));
    int r = -1;
    OnComandaECFAbreVinculado(coo, indice, valor, r);
    if (r < 1) {
        const QString msg = r == 0 ? QStringLiteral("Erro ao executar \"OnComandaECFAbreVinculado\"")
                                   : QStringLiteral("\"OnComandaECFAbreVinculado\" não tratado");
        GravaLog(msg);
        throw EKvTEFDECF(msg);
    }
}

void TKvTEFD::ECFImprimeVia(TKvTEFDTipoRelatorio tipo, int via, const QStringList& imagem)
{
    GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral(" ECFImprimeVia: ")
             + (tipo == TKvTEFDTipoRelatorio::trGerencial ? QStringLiteral("trGerencial") : QStringLiteral("trVinculado"))
             + QStringLiteral(" Via: ") + QString::number(via));
    int r = -1;
    OnComandaECFImprimeVia(tipo, via, imagem, r);
    if (r < 1) {
        const QString msg = r == 0 ? QStringLiteral("Erro ao executar \"OnComandaECFImprimeVia\"")
                                   : QStringLiteral("\"OnComandaECFImprimeVia\" não tratado");
        GravaLog(msg);
        throw EKvTEFDECF(msg);
    }
}

QString TKvTEFD::InfoECFAsString(TKvTEFDInfoECF op)
{
    GravaLog(QStringLiteral("InfoECF: ") + NomeInfoECF(op));
    QString r;
    // An empty answer is asked for again, so the callers get at least one character. An exception
    // in the handler leaves the choice to the operator: yes asks again, any other answer throws
    // EKvTEFDECF.
    while (r.isEmpty()) {
        try {
            OnInfoECF(op, r);
        } catch (const std::exception& e) {
            const QString m = QString::fromStdString(e.what());
            GravaLog((tef_ ? tef_->Name : QString()) + QStringLiteral("   Erro: ") + m);
            if (DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo, QStringLiteral("Impressora não responde.\r\nDeseja continuar ?"))
                != mrYes)
                throw EKvTEFDECF(m);
            r.clear();
        }
    }
    GravaLog(QStringLiteral("    Ret: ") + r);
    return r;
}

double TKvTEFD::InfoECFAsDouble(TKvTEFDInfoECF op, double defaultValue)
{
    QString s = InfoECFAsString(op).trimmed();
    // The last separator is taken as the decimal point and earlier ones as grouping, so "1.234,56"
    // and "1,234.56" both become 1234.56.
    const int p = std::max(s.lastIndexOf(QLatin1Char('.')), s.lastIndexOf(QLatin1Char(',')));
    if (p >= 0) {
        QString inteira = s.left(p);
        inteira.remove(QLatin1Char('.')).remove(QLatin1Char(','));
        s = inteira + QLatin1Char('.') + s.mid(p + 1);
    }
    bool ok = false;
    double v = s.toDouble(&ok);
    // Text that is no number gives defaultValue. A caller that passes -98787158 as that default
    // gets an exception instead of a number.
    if (!ok)
        v = defaultValue;
    v = RoundTo2(v);
    if (v == -98787158)
        throw EKvTEFDErro(QStringLiteral("Erro na conversão do Valor Retornado de: OnInfoECF( ") + NomeInfoECF(op)
                          + QStringLiteral(")"));
    return v;
}

QChar TKvTEFD::EstadoECF()
{
    const QString r = InfoECFAsString(TKvTEFDInfoECF::ineEstadoECF);
    // Only the first letter counts, in either case: "venda" gives V. FinalizarCupom and
    // fecharAbertoParaLivre branch on these letters.
    const QChar c = r.isEmpty() ? QLatin1Char(' ') : r.at(0).toUpper();
    if (!QStringLiteral("CGLNOPRV").contains(c))
        throw EKvTEFDECF(QStringLiteral(
            "Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n\"L\" = Livre\r\n\"V\" = Venda de Itens\r\n"
            "\"P\" - Pagamento (ou SubTotal efetuado)\r\n\"C\" ou \"R\" - CDC ou Cupom Vinculado\r\n"
            "\"G\" ou \"R\" - Relatório Gerencial\r\n\"N\" - Recebimento Não Fiscal\r\n\"O\" - Outro"));
    return c;
}

void TKvTEFD::BloquearMouseTeclado(bool bloqueia)
{
    teclado_ = bloqueia;
    GravaLog(QStringLiteral("BloquearMouseTeclado: ") + (bloqueia ? QStringLiteral("SIM") : QStringLiteral("NAO")));
    bool tratado = false;
    if (OnBloqueiaMouseTeclado)
        OnBloqueiaMouseTeclado(bloqueia, tratado);
    // Unlocking asks the handler to clear the keyboard, so that keys pressed during the lock do
    // not answer the dialog that follows.
    if (!bloqueia)
        LimparTeclado();
    // There is no desktop-wide input lock to take here.
}

void TKvTEFD::LimparTeclado()
{
    bool tratado = false;
    if (OnLimpaTeclado)
        OnLimpaTeclado(tratado);
}

void TKvTEFD::RestaurarFocoAplicacao()
{
    bool tratado = false;
    if (OnRestauraFocoAplicacao)
        OnRestauraFocoAplicacao(tratado);
}

// ---- close of a sale -----------------------------------------------------

void TKvTEFD::ConfirmarTransacoesPendentes(bool apagar)
{
    // Confirms the responses one by one, each through the gateway of its own kind. With apagar
    // false the files and the list stay, which lets ImprimirTransacoesPendentes confirm before it
    // prints. An error that outlasts the retries leaves the list uncleared.
    GravaLog(QStringLiteral("ConfirmarTransacoesPendentes"));
    for (int i = 0; i < pendentes_.Count(); ++i) {
        TKvTEFDResp* r = pendentes_.Item(i);
        for (int tentativa = 1;; ++tentativa) {
            try {
                setGPAtual(r->TipoGP);
                if (!r->CNFEnviado()) {
                    tef_->CNF(r->Rede, r->NSU, r->Finalizacao, r->DocumentoVinculado);
                    // Set right after the CNF succeeds, so when deleting a file fails the next
                    // attempt only repeats the deletion and does not confirm the card twice.
                    r->setCNFEnviado(true);
                }
                if (apagar) {
                    TKvTEFDClass::ApagaEVerifica(r->ArqRespPendente);
                    TKvTEFDClass::ApagaEVerifica(r->ArqBackup());
                }
                break;
            } catch (const EKvTEFErro&) {
                // The backup stays on disk and is handled at the next start.
                if (tentativa >= TentativasMaximas)
                    throw;
            }
        }
    }
    if (pendentes_.Count() > 0 && OnDepoisConfirmarTransacoes)
        OnDepoisConfirmarTransacoes(pendentes_);
    if (apagar)
        pendentes_.Clear();
}

void TKvTEFD::fecharAbertoParaLivre(bool finalizar)
{
    // Closes the document that is open, then reads the state again and demands L. A sale or
    // non-fiscal receipt (V, P, N) is finished only when finalizar is true; the print retry passes
    // false, so only a linked coupon or report left by the failed pass is closed.
    const QChar e = EstadoECF();
    if (e == QLatin1Char('C'))
        ComandarECF(TKvTEFDOperacaoECF::opeFechaVinculado);
    else if (e == QLatin1Char('G') || e == QLatin1Char('R'))
        ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
    else if (finalizar && (e == QLatin1Char('N') || e == QLatin1Char('P') || e == QLatin1Char('V')))
        FinalizarCupom(false);
    if (EstadoECF() != QLatin1Char('L'))
        throw EKvTEFDECF(QStringLiteral("ECF não está LIVRE"));
}

// Prints the receipts of the pending responses, in linked coupons by payment group or, when
// gerencial is true, all in one management report. A printer error leaves as EKvTEFDECF, and the
// caller can start over in report mode. aviso carries the last cheque note back to the caller.
bool TKvTEFD::imprimirAgrupado(bool gerencial, QString& aviso)
{
    TKvTEFDArrayGrupoRespostasPendentes grupos;
    AgruparRespostasPendentes(grupos);
    // Flattened order: by group in grouped mode, list order in the retry.
    std::vector<std::pair<int, int>> ordem; // (group, response index)
    if (gerencial) {
        for (int i = 0; i < pendentes_.Count(); ++i)
            ordem.push_back({0, i});
    } else {
        // Groups come sorted by payment order. With responses 0, 1 and 2 having orders 2, 1 and 2
        // and one payment index per order, the result is {0,1}, {1,0}, {1,2}, so the two of order
        // 2 follow each other and can share a coupon.
        for (int g = 0; g < int(grupos.size()); ++g)
            for (int i = 0; i < pendentes_.Count(); ++i)
                if (pendentes_.Item(i)->OrdemPagamento() == grupos[g].OrdemPagamento
                    && pendentes_.Item(i)->IndiceFPG_ECF() == grupos[g].IndiceFPG_ECF)
                    ordem.push_back({g, i});
    }
    bool modoGerencial = gerencial;
    bool gerencialAberto = false, vinculadoAberto = false;
    int ultimaOrdem = -1;
    int grupoAtual = -1;
    auto fechar = [&] {
        if (gerencialAberto)
            ComandarECF(TKvTEFDOperacaoECF::opeFechaGerencial);
        else if (vinculadoAberto)
            ComandarECF(TKvTEFDOperacaoECF::opeFechaVinculado);
        gerencialAberto = vinculadoAberto = false;
    };
    for (std::size_t k = 0; k < ordem.size(); ++k) {
        const auto [g, i] = ordem[k];
        if (!gerencial && g != grupoAtual) {
            fechar();
            grupoAtual = g;
            ultimaOrdem = -1;
            // FinalizarCupom gives cheques order 999 when CHQEmGerencial is set, and these print
            // as a report. The mode is not switched back; that works because the groups are sorted
            // and 999 comes last.
            if (grupos[g].OrdemPagamento > 998)
                modoGerencial = true;
        }
        TKvTEFDResp* r = pendentes_.Item(i);
        setGPAtual(r->TipoGP);
        int vias = tef_->NumVias();
        // The order of the two tests matters: with NumVias 2, no second image leaves one copy, but
        // no first image gives 0 even when a second exists.
        if (r->ImagemComprovante2aVia.isEmpty())
            vias = 1;
        if (r->ImagemComprovante1aVia.isEmpty())
            vias = 0;
        // Taken before the texts are shown, so the wait after printing counts from their
        // appearance and the printing time is part of the minimum.
        const qint64 inicio = kv::clock().elapsedMs();
        if (vias == 0) {
            QString t = r->TextoEspecialOperador;
            if (!t.isEmpty() && !r->TextoEspecialCliente.isEmpty())
                t += QStringLiteral("\r\n\r\n");
            t += r->TextoEspecialCliente;
            if (!t.isEmpty())
                DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, t);
        } else {
            if (!r->TextoEspecialOperador.isEmpty())
                DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgOperador, r->TextoEspecialOperador);
            if (!r->TextoEspecialCliente.isEmpty())
                DoExibeMsg(TKvTEFDOperacaoMensagem::opmExibirMsgCliente, r->TextoEspecialCliente);
            if (modoGerencial) {
                if (!gerencialAberto) {
                    ComandarECF(TKvTEFDOperacaoECF::opeAbreGerencial);
                    gerencialAberto = true;
                }
            } else if (r->OrdemPagamento() != ultimaOrdem || !vinculadoAberto) {
                // The coupon is opened once for the group with the group's total, not the
                // response's own value: two cards of 30.00 and 20.00 in one group share a coupon
                // of 50.00, under the DocumentoVinculado of the first.
                ECFAbreVinculado(r->DocumentoVinculado, grupos[g].IndiceFPG_ECF, grupos[g].Total);
                vinculadoAberto = true;
                ultimaOrdem = r->OrdemPagamento();
            }
            for (int via = 1; via <= vias; ++via) {
                ECFImprimeVia(modoGerencial ? TKvTEFDTipoRelatorio::trGerencial : TKvTEFDTipoRelatorio::trVinculado,
                              via, via == 1 ? r->ImagemComprovante1aVia : r->ImagemComprovante2aVia);
                // Paper feed and the request to tear off are skipped after the very last copy,
                // since fechar() ends the document next. Two responses with two copies each give
                // three requests for four prints.
                const bool ultimaDeTodas = k + 1 == ordem.size() && via == vias;
                if (!ultimaDeTodas) {
                    ComandarECF(TKvTEFDOperacaoECF::opePulaLinhas);
                    DoExibeMsg(TKvTEFDOperacaoMensagem::opmDestaqueVia, QStringLiteral("Destaque a %1ª Via").arg(via));
                }
            }
            AguardarTempoMinimoDeExibicao(inicio);
            DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgOperador, {});
            DoExibeMsg(TKvTEFDOperacaoMensagem::opmRemoverMsgCliente, {});
        }
        if (ExibirMsgAutenticacao && !r->Autenticacao.isEmpty())
            aviso = QStringLiteral("Favor anotar no verso do Cheque:\r\n") + r->Autenticacao;
        // A note that is not from the last response is shown at once, or a later one could
        // overwrite it. The last note stays in aviso for ImprimirTransacoesPendentes to show after
        // the cards are settled.
        if (k + 1 < ordem.size() && !aviso.isEmpty()) {
            DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, aviso);
            aviso.clear();
        }
    }
    fechar();
    return true;
}

// Settles the pending responses: frees the printer, prints the receipts, then confirms the cards
// if the print went well or cancels them if the operator gave up. ConfirmarAntesDosComprovantes
// moves the confirmation ahead of the print.
void TKvTEFD::ImprimirTransacoesPendentes()
{
    if (pendentes_.Count() == 0)
        return;
    GravaLog(QStringLiteral("ImprimirTransacoesPendentes"));
    fecharAbertoParaLivre(true);
    // Confirming first keeps the files and the list, which the printing still needs. After that a
    // failed print no longer cancels the cards; the end of the method then only deletes the files.
    if (ConfirmarAntesDosComprovantes)
        ConfirmarTransacoesPendentes(false);
    BloquearMouseTeclado(true);
    QString aviso;
    bool ok = false;
    bool gerencial = false;
    for (;;) {
        try {
            // The first pass prints by group; after an error and a yes from the operator, all
            // receipts are printed again from the first one, in report mode. What the failed pass
            // left open is closed first, and a failure there leads back to the same question.
            if (gerencial)
                fecharAbertoParaLivre(false);
            aviso.clear();
            ok = imprimirAgrupado(gerencial, aviso);
            break;
        } catch (const EKvTEFDECF&) {
            if (DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo, kErroImpressao) != mrYes)
                break;
            gerencial = true;
        } catch (...) {
            BloquearMouseTeclado(false);
            throw;
        }
    }
    try {
        if (ConfirmarAntesDosComprovantes) {
            ApagarRespostasPendentes();
        } else if (ok) {
            ConfirmarTransacoesPendentes(true);
        } else {
            // The pending card transactions are cancelled whether or not the coupon is.
            try {
                ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
            } catch (const EKvTEFErro& e) {
                GravaLog(QStringLiteral("Cancelamento do cupom falhou: ") + e.message());
            }
            CancelarTransacoesPendentes();
        }
    } catch (...) {
        BloquearMouseTeclado(false);
        throw;
    }
    BloquearMouseTeclado(false);
    if (!aviso.isEmpty())
        DoExibeMsg(TKvTEFDOperacaoMensagem::opmOK, aviso);
    pendentes_.Clear();
}

// Drives the printer from sale (V) through payment (P) and closing (N) until it reports free (L).
// A printer error asks the operator: yes starts over from the state the printer then reports, no
// cancels the coupon and the pending cards. With desbloquear false the input stays locked on
// return, for a caller that goes on printing.
void TKvTEFD::FinalizarCupom(bool desbloquear)
{
    GravaLog(QStringLiteral("FinalizarCupom") + (desbloquear ? QStringLiteral(", DesbloquearMouseTecladoNoTermino") : QString()));
    bool finalizado = false;
    for (;;) {
        try {
            BloquearMouseTeclado(true);
            QChar e = EstadoECF();
            // A receipt already at N when the pass starts does not show which steps were done, so
            // V, P and N are tried in turn, starting at V, until the printer reports L.
            const bool naoFiscal = e == QLatin1Char('N');
            const QChar ciclo[3] = {QLatin1Char('V'), QLatin1Char('P'), QLatin1Char('N')};
            int passo = 0;
            if (naoFiscal)
                e = ciclo[0];
            bool feito = false;
            while (!feito && e != QLatin1Char('L')) {
                try {
                    if (e == QLatin1Char('O')) {
                        throw EKvTEFDECF(QStringLiteral("Erro ao obter Estado do ECF"));
                    } else if (e == QLatin1Char('V')) {
                        ECFSubtotaliza(pendentes_.TotalDesconto());
                    } else if (e == QLatin1Char('P')) {
                        if (!AutoEfetuarPagamento()) {
                            TKvTEFDArrayGrupoRespostasPendentes grupos;
                            AgruparRespostasPendentes(grupos);
                            int ordem = 0;
                            for (const auto& g : grupos) {
                                // An order above 0 marks a group whose payment was sent in an
                                // earlier pass; skipping it keeps a retry from paying it twice.
                                if (g.OrdemPagamento > 0) {
                                    ordem = g.OrdemPagamento;
                                    continue;
                                }
                                ++ordem;
                                // Nothing is paid once the printer's subtotal is down to zero, yet
                                // the responses below still get their number, because printing
                                // groups them by it.
                                if (InfoECFAsDouble(TKvTEFDInfoECF::ineSubTotal) > 0 && g.Total > 0)
                                    ECFPagamento(g.IndiceFPG_ECF, g.Total);
                                bool chq = false;
                                for (int i = 0; i < pendentes_.Count(); ++i) {
                                    TKvTEFDResp* r = pendentes_.Item(i);
                                    if (r->IndiceFPG_ECF() != g.IndiceFPG_ECF || r->OrdemPagamento() != 0)
                                        continue;
                                    if (r->Header == QLatin1String("CHQ") && CHQEmGerencial) {
                                        // 999 is above the limit of 998 in imprimirAgrupado, which
                                        // sends these cheques to the report instead of a linked
                                        // coupon.
                                        r->setOrdemPagamento(999);
                                        chq = true;
                                    } else {
                                        r->setOrdemPagamento(ordem);
                                    }
                                }
                                // A cheque group gives its number back: when it is followed by a
                                // card group, the card group gets order 1, not 2.
                                if (chq)
                                    --ordem;
                            }
                        }
                        // The step is set by hand and continue skips the state query below, so a
                        // printer that still reports P goes on to closing instead of back to the
                        // payments.
                        e = QLatin1Char('N');
                        continue;
                    } else if (e == QLatin1Char('N')) {
                        // A subtotal still above zero holds back the closing: with 50.00 on both
                        // figures the payments are printed first, and if 10.00 is still left,
                        // feito ends the loop with the coupon open. That counts as finished, so
                        // the cards are not cancelled.
                        if (InfoECFAsDouble(TKvTEFDInfoECF::ineSubTotal) > 0) {
                            if (InfoECFAsDouble(TKvTEFDInfoECF::ineTotalAPagar) <= 0) {
                                feito = true;
                                break;
                            }
                            ComandarECF(TKvTEFDOperacaoECF::opeImprimePagamentos);
                            if (InfoECFAsDouble(TKvTEFDInfoECF::ineSubTotal) > 0) {
                                feito = true;
                                break;
                            }
                        }
                        ComandarECF(TKvTEFDOperacaoECF::opeFechaCupom);
                    } else {
                        throw EKvTEFDErro(QStringLiteral("ECF deve estar em Venda ou Pagamento"));
                    }
                } catch (const EKvTEFDECF&) {
                    // When the steps are tried in turn, an error at V or P is taken as a step that
                    // does not apply, and the next one follows. An error at N, or in a normal
                    // sale, goes to the operator.
                    if (!(naoFiscal && (e == QLatin1Char('V') || e == QLatin1Char('P'))))
                        throw;
                }
                if (naoFiscal) {
                    passo = (passo + 1) % 3;
                    const QChar real = EstadoECF();
                    e = real == QLatin1Char('L') ? real : ciclo[passo];
                } else {
                    e = EstadoECF();
                }
            }
            finalizado = true;
            break;
        } catch (const EKvTEFDECF&) {
            if (DoExibeMsg(TKvTEFDOperacaoMensagem::opmYesNo, kErroImpressao) != mrYes) {
                // The operator gave up; a coupon that will not cancel is left to the sale's own undo.
                try {
                    ComandarECF(TKvTEFDOperacaoECF::opeCancelaCupom);
                } catch (const EKvTEFErro& e) {
                    GravaLog(QStringLiteral("Cancelamento do cupom falhou: ") + e.message());
                }
                break;
            }
        } catch (...) {
            if (desbloquear)
                BloquearMouseTeclado(false);
            throw;
        }
    }
    if (desbloquear)
        BloquearMouseTeclado(false);
    if (!finalizado)
        CancelarTransacoesPendentes();
}

void TKvTEFD::AgruparRespostasPendentes(TKvTEFDArrayGrupoRespostasPendentes& grupo)
{
    // Sums the responses by payment index and order: A 30.00, B 20.00 and A 10.00, all at order 0,
    // give A 40.00 and B 20.00.
    grupo.clear();
    for (int i = 0; i < pendentes_.Count(); ++i) {
        TKvTEFDResp* r = pendentes_.Item(i);
        auto it = std::find_if(grupo.begin(), grupo.end(), [&](const auto& g) {
            return g.IndiceFPG_ECF == r->IndiceFPG_ECF() && g.OrdemPagamento == r->OrdemPagamento();
        });
        if (it == grupo.end()) {
            grupo.push_back({r->IndiceFPG_ECF(), r->OrdemPagamento(), 0});
            it = grupo.end() - 1;
        }
        it->Total += r->ValorTotal;
    }
    // Sorting by order puts the 999 cheques last, which imprimirAgrupado relies on; the stable
    // sort keeps groups of equal order as they first appeared.
    std::stable_sort(grupo.begin(), grupo.end(),
                     [](const auto& a, const auto& b) { return a.OrdemPagamento < b.OrdemPagamento; });
}

void TKvTEFD::ApagarRespostasPendentes()
{
    GravaLog(QStringLiteral("ApagarRespostasPendentes"));
    // No confirmation or cancellation is sent here; ImprimirTransacoesPendentes calls this for
    // responses it confirmed before printing.
    for (int i = 0; i < pendentes_.Count(); ++i) {
        TKvTEFDResp* r = pendentes_.Item(i);
        setGPAtual(r->TipoGP);
        TKvTEFDClass::ApagaEVerifica(r->ArqRespPendente);
        TKvTEFDClass::ApagaEVerifica(r->ArqBackup());
    }
    pendentes_.Clear();
}

void TKvTEFD::CancelarTransacoesPendentes()
{
    // Each enabled gateway is told to cancel, whichever one is selected, and the list itself is
    // not walked. It is cleared even on failure, and an exception from one gateway ends the loop
    // before the later ones are asked.
    try {
        for (auto& g : gps_)
            if (g->Habilitado)
                g->CancelarTransacoesPendentesClass();
    } catch (...) {
        pendentes_.Clear();
        throw;
    }
    pendentes_.Clear();
}

} // namespace kv::tef
