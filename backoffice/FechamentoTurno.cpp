/*
 * Closes an operator's shift in one press: questions first, then the final report that closes the
 * till, then the report file, then the optional e-mail. Everything up to the start of the e-mail
 * runs inside btnFechaTurnoClick; the outcome of the e-mail arrives later in fimEmail. Two flags
 * tie these halves together: enviando_ says an e-mail is under way and blocks another press,
 * terminou_ lets AoTerminar run once per press. The constructor leaves Conta at its defaults, so
 * the owner fills it before a press that sends mail.
 */
#include "backoffice/FechamentoTurno.h"

#include "backoffice/DadosFechamento.h"
#include "backoffice/LeiturasPosto.h"
#include "backoffice/RelatorioCaixa.h"
#include "core/ServicosLoja.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "platform/AtomicFile.h"
#include "platform/DataSet.h"
#include "platform/DatabaseFwd.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "sale/ParametrosVenda.h"
#include "services/KvMail.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace {

// Closes the wait box on every way out, unless the e-mail keeps it.
struct Espera {
    // A QPointer, because the box can be destroyed while a message is open; the destructor then
    // finds null and does nothing. Setting it to null by hand leaves the box showing.
    QPointer<TFormWait> w;
    Espera(TFormWait* wait, const QString& texto)
        : w(wait)
    {
        if (w)
            w->Mostrar(texto);
    }
    ~Espera()
    {
        if (w)
            w->Esconder();
    }
};

} // namespace

TContaEmail TContaEmail::Ler(const QString& arquivoConfigGeral)
{
    const kv::IniFile ini(arquivoConfigGeral);
    const QString sec = S("EMAILFECHAMENTO");
    TContaEmail c;
    c.Host = ini.readString(sec, S("HOST")).trimmed();
    c.Porta = ini.readString(sec, S("PORTA"), S("587")).trimmed();
    // A PORTA holding only blanks is trimmed to nothing, so the default is applied a second time.
    if (c.Porta.isEmpty())
        c.Porta = S("587");
    c.Usuario = ini.readString(sec, S("USUARIO"));
    const QString cifrada = ini.readString(sec, S("SENHA"));
    // Deciphering may throw. The password is then left empty and the rest of the account is still
    // read.
    try {
        c.Senha = cifrada.isEmpty() ? QString() : TExec::Crypt(S("D"), cifrada);
    } catch (const std::exception&) {
        c.Senha.clear();
    }
    c.Remetente = ini.readString(sec, S("REMETENTE")).trimmed();
    // Only a capital S switches the option on; "s" or "1" leaves it off.
    c.TLS = ini.readString(sec, S("TLS"), S("N")) == QLatin1String("S");
    c.SSL = ini.readString(sec, S("SSL"), S("N")) == QLatin1String("S");
    const int segundos = ini.readInteger(sec, S("TEMPO"), 30);
    // Seconds become milliseconds, and zero or a negative number counts as 30: 45 gives 45000, 0
    // gives 30000.
    c.TempoLimiteMs = (segundos > 0 ? segundos : 30) * 1000;
    return c;
}

TFechamentoTurno::TFechamentoTurno(const TPecasEstacao& pecas, const TParametrosVenda& p, TRelatorioCaixa& relatorio,
                                   TVisaoConferencia& visao, TKvMail& mail, TFormWait* espera)
    : Pasta(kv::stationFolder())
    , pecas_(pecas)
    , p_(p)
    , relatorio_(relatorio)
    , visao_(visao)
    , mail_(mail)
    , espera_(espera)
{
}

TFechamentoTurno::~TFechamentoTurno()
{
    // The connection belongs to the mailer, which is only referenced here, and its lambda holds
    // this object. Left connected, a late signal would call into a destroyed object.
    QObject::disconnect(conexao_);
}

void TFechamentoTurno::terminar()
{
    // An e-mail that fails at once reaches this twice in one press, from fimEmail and from the
    // guard in btnFechaTurnoClick; the second call stops here.
    if (terminou_)
        return;
    terminou_ = true;
    if (AoTerminar)
        AoTerminar();
}

QStringList TFechamentoTurno::CorpoEmail()
{
    return {S("<html>"),
            S("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"),
            S("<body style=\"color: #000000; background-color: #FFFFFF\">"),
            S("<h3>Envio de Fechamento Automatico</h3>"),
            S("<p>Olá você acaba de receber no anexo o fechamento do turno descrito no assunto deste.</p>"),
            S("</body>"),
            S("</html>")};
}

QByteArray TFechamentoTurno::TextoArquivo(const QStringList& linhas)
{
    // Each line ends in CR LF and one blank line closes the file: "A" and "B" give
    // "A\r\nB\r\n\r\n", and an empty list gives a single CR LF.
    QString texto;
    for (const QString& l : linhas)
        texto += l + S("\r\n");
    texto += S("\r\n");
    return kv::fromUnicode(texto, "CP1252");
}

QString TFechamentoTurno::nomeFantasia() const
{
    // Without an open, filled taxpayer dataset the name is empty, and the e-mail goes out with
    // just the till number in its subject.
    if (!pecas_.contribuinte->active() || pecas_.contribuinte->isEmpty())
        return {};
    return pecas_.contribuinte->value(0, S("NOMEFANTASIA")).toString();
}

void TFechamentoTurno::notasPendentes()
{
    TDadosFechamento dados(*pecas_.loja);
    pecas_.servicos->AtualizaDataHora();
    const QDate hoje = pecas_.servicos->DataHoje();
    const auto abrir = [this] {
        if (AbrirConsultaNFCe)
            AbrirConsultaNFCe();
    };
    // The screen it opens lists this station's coupons only; so does the count.
    const QString serial = pecas_.valores ? pecas_.valores->FSerie : QString();
    if (dados.CuponsSemProtocolo(hoje, serial).empty())
        return;
    TExec::ShowMess(S("Ainda existem notas pendentes de envio, favor corrigir erros e reenviar notas"), S("Aviso"),
                    {S("OK")}, TExec::MessAviso);
    abrir();
    // Counted again because the operator may have resent the coupons in the screen just closed.
    if (dados.CuponsSemProtocolo(hoje, serial).empty())
        return;
    // Answers are numbered from 0 in button order, so 1 is NÃO and opens the list once more. No
    // further count follows: this step warns but does not stop the closing.
    if (TExec::ShowMess(S("Ainda constam notas pendentes de emissão deseja continuar?"), S("Pergunta"),
                        {S("SIM"), S("NÃO")}, TExec::MessPergunta)
        == 1)
        abrir();
}

bool TFechamentoTurno::btnFechaTurnoClick()
{
    // Tested before terminou_ is reset, so a refused press leaves the running one its single
    // announcement.
    if (enviando_)
        return false;
    terminou_ = false;
    // Announces the end on every return and on an exception, unless an e-mail took over that duty.
    // Declared before the wait box guard, it is destroyed after it, so AoTerminar runs with the
    // box already hidden.
    struct Fim {
        TFechamentoTurno* f;
        ~Fim()
        {
            if (!f->enviando_)
                f->terminar();
        }
    } fim{this};

    if (!p_.NAOFISCAL)
        notasPendentes();
    if (!p_.FechamentoSimples
        && TExec::ShowMess(S("Confirma fechamento do turno atual"), S("Pergunta"), {S("SIM"), S("NÃO")},
                           TExec::MessPergunta)
               != 0)
        return false;

    Espera espera(espera_, S("AGUARDE..."));
    // Read while the till is still open; the e-mail needs the number after the report has closed
    // it.
    const int caixa = pecas_.servicos->GetCaixaAberto(relatorio_.vIDUsuario);

    if (p_.TipoAtividade == 2 && !p_.AbastecPendente && TDadosFechamento(*pecas_.loja).EncerranteFinalPendente(caixa)) {
        visao_.MostrarEncerrantes();
        TExec::ShowMess(S("Favor Informar o encerrante final."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return false;
    }
    if (p_.TipoAtividade == 2) {
        // Totalizers that disagree with the fuelings are asked about before
        // the closing prints and records them.
        const QStringList divergencias = TLeiturasPosto(*pecas_.loja, 0).Divergencias(caixa);
        if (!divergencias.isEmpty()
            && TExec::ShowMess(S("Os encerrantes não conferem com os abastecimentos do caixa:\n") +
                                   divergencias.join(u'\n') + S("\nDeseja fechar o turno assim mesmo?"),
                               S("Pergunta"), {S("SIM"), S("NÃO")}, TExec::MessPergunta)
                   != 0) {
            visao_.MostrarEncerrantes();
            return false;
        }
    }

    // The file and the e-mail announce a closing: none when the till stayed open.
    if (relatorio_.GerarRelatorioCaixa(true) != TRelatorioCaixa::TResultado::Fechado)
        return false;

    const QString arquivo = QDir(Pasta).filePath(S("FechamentoCaixa.txt"));
    QString erro;
    // The till is already closed here, so this exception reports the missing file, not a failed
    // closing. The e-mail attaches this file and so starts after it.
    if (!kv::writeFileAtomic(arquivo, TextoArquivo(visao_.LinhasRelatorio()), &erro))
        throw std::runtime_error(("Erro ao gravar " + arquivo + ": " + erro).toStdString());

    if (p_.ENVIAEMAIL) {
        if (espera_)
            espera_->Mostrar(S("Enviando Email..."));
        enviarEmail(caixa);
        espera.w = nullptr; // the e-mail's end hides it
    }
    return true;
}

void TFechamentoTurno::enviarEmail(int caixa)
{
    // Set before anything that can throw, since fimEmail ignores calls while the flag is down and
    // the error would be lost.
    enviando_ = true;
    try {
        const QString empresa = nomeFantasia();
        TKvMail& m = mail_;
        m.Clear();
        m.IsHTML = true;
        m.Subject = S("Fechamento do Turno Nº: ") + QString::number(caixa) + u' ' + empresa;
        m.From = Conta.Remetente;
        m.FromName = empresa;
        m.Host = Conta.Host;
        m.Username = Conta.Usuario;
        m.Password = Conta.Senha;
        m.Port = Conta.Porta.isEmpty() ? S("587") : Conta.Porta;
        m.SetTLS = Conta.TLS;
        m.SetSSL = Conta.SSL;
        m.DefaultCharset = TMimeChar::UTF_8;
        m.IDECharset = TMimeChar::CP1252;
        // One try per step, each bounded: a silent server costs one time limit.
        m.TimeOut = Conta.TempoLimiteMs;
        m.SetAttempts(1);

        const kv::IniFile params(QDir(Pasta).filePath(S("params.ini")));
        m.AddAddress(params.readString(S("EMAIL"), S("MAILP")), QString());
        const QString copia = params.readString(S("EMAIL"), S("MAILC")).trimmed();
        if (!copia.isEmpty())
            m.AddBCC(copia);
        m.Body = CorpoEmail();
        m.AddAttachment(QDir(Pasta).filePath(S("FechamentoCaixa.txt")), S("Fechamento"),
                        TMailAttachmentDisposition::adAttachment);

        // Sent from a worker thread while this one goes on serving its
        // events, so the wait box stays alive; the whole exchange is bounded
        // as well.
        QObject::disconnect(conexao_);
        // With the mailer as context, a signal raised on the worker is queued to the mailer's own
        // thread. A failure without text gets "SMTP Error", because fimEmail reads an empty text
        // as success.
        conexao_ = QObject::connect(&m, &TKvMail::MailThreadFinished, &m, [this](bool sucesso, const QString& e) {
            fimEmail(sucesso ? QString() : e.isEmpty() ? S("SMTP Error") : e);
        });
        // Created and connected once, then reused, so later presses do not stack up timeouts.
        if (!limite_) {
            limite_ = std::make_unique<kv::Timer>();
            limite_->setSingleShot(true);
            QObject::connect(limite_.get(), &kv::Timer::timeout, limite_.get(),
                             [this] { fimEmail(S("SMTP Error: tempo de espera esgotado.")); });
        }
        // Twelve limits plus one second for the whole exchange: 30000 ms gives 361000 ms, about
        // six minutes.
        limite_->start(Conta.TempoLimiteMs * 12 + 1000);
        m.Send(true);
    } catch (const std::exception& e) {
        fimEmail(QString::fromUtf8(e.what()));
    }
}

void TFechamentoTurno::fimEmail(const QString& erro)
{
    // The reply, the timer and an exception can each end the e-mail. The first one lowers the flag
    // and the others return here. The timer stops before the message box, whose event loop could
    // otherwise let it fire.
    if (!enviando_)
        return;
    enviando_ = false;
    QObject::disconnect(conexao_);
    if (limite_)
        limite_->stop();
    if (!erro.isEmpty())
        TExec::ShowMess(S("Erro: Email não enviado ") + erro, S("Erro"), {S("OK")}, TExec::MessError);
    if (espera_)
        espera_->Esconder();
    terminar();
}
