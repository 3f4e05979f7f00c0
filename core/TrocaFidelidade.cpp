/*
 * Passes an operation to a separate client program through a request file and waits for its answer
 * file. ADM_SAC removes old answers, writes the request and keeps the state in espera_;
 * procurarResposta looks for the answer on timer ticks, and concluir checks it, informs the
 * operator and hands the result to fim. The file names are fixed, so one operation runs at a time,
 * and a set espera_ marks it. The waiting needs a running event loop. Usually fim is called after
 * ADM_SAC has returned, but it comes earlier when preparation fails or the answer is already
 * there.
 */
#include "core/TrocaFidelidade.h"

#include "core/uFuncoes.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/Timer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The client program is looked for every half second, for 100 s in all.
constexpr int kIntervaloMs = 500;
constexpr int kEsperas = 200;

// Removes a file; true when it is gone (or never was there).
bool apagar(const QString& arquivo)
{
    // exists() follows links and is false for one whose target is gone; the second test makes sure
    // such a link is removed too.
    QFileInfo fi(arquivo);
    if (!fi.exists() && !fi.isSymLink())
        return true;
    return QFile::remove(arquivo);
}

void falhaArquivo(const QString& texto, const QString& detalhe)
{
    TExec::ShowMess(detalhe.isEmpty() ? texto : texto + QStringLiteral("\nDetalhe: ") + detalhe, QStringLiteral("Erro"),
                    {QStringLiteral("OK")}, TExec::MessError);
}

} // namespace

// What an operation keeps while it waits for the client's answer.
struct TTrocaFidelidade::TEspera {
    // Decides in concluir how the answer is judged: CRT by its status, with no closing message,
    // other operations with the NSU and message shown.
    QString Operacao;
    QString arqResp;
    int esperas = 0;
    TResultadoSac r;
    TFim fim;
};

TTrocaFidelidade::TTrocaFidelidade(std::function<int()> novaIdentificacao)
    : novaIdentificacao_(std::move(novaIdentificacao))
{
}

// Defined here because destroying the unique_ptr needs the full TEspera, which only this file has.
TTrocaFidelidade::~TTrocaFidelidade() = default;

bool TTrocaFidelidade::Pendente() const
{
    return espera_ != nullptr;
}

// Returns false when another operation is pending, and fim is then not called. In the other cases
// it returns true, even after a failure, because fim receives the outcome; a caller should not
// read true as success.
bool TTrocaFidelidade::ADM_SAC(const QString& Operacao, const QStringList& Produtos, const QStringList& Litros,
                               const QString& Hora, const QString& Data, const QString& Identificacao,
                               const QString& NSU, const QString& Total, const QStringList& Cupom,
                               const QString& FormaPag, TFim fim)
{
    // A second request would replace the files the first one waits on.
    if (Pendente())
        return false;
    TResultadoSac r;
    r.Identificacao = Identificacao;
    r.NSU = NSU;
    r.Cupom = Cupom;
    // Nothing went out: the operator is told and fim gets the failure.
    const auto falhou = [&](const QString& texto, const QString& detalhe = {}) {
        // espera_ is not set yet at this point, so fim may start another operation from inside the
        // call.
        falhaArquivo(texto, detalhe);
        if (fim)
            fim(r);
        return true;
    };

    kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    const QString pasta = kv::configuredPath(ini.readString(QStringLiteral("SAC"), QStringLiteral("PASTA"),
                                                            QStringLiteral("SAC")));
    const QString programa = ini.readString(QStringLiteral("SAC"), QStringLiteral("PROGRAMA"));
    const QString arqTmp = pasta + QStringLiteral("/req/IntPos.tmp");
    const QString arqReq = pasta + QStringLiteral("/req/IntPos.001");
    const QString arqResp = pasta + QStringLiteral("/resp/IntPos.001");
    const QString arqSts = pasta + QStringLiteral("/resp/IntPos.Sts");
    // A folder that cannot be made, or an earlier answer that cannot go,
    // would have the answer of another operation read as this one's.
    for (const QString& sub : {QStringLiteral("/req"), QStringLiteral("/resp")})
        if (!QDir().mkpath(pasta + sub))
            return falhou(QStringLiteral("Não foi possível criar a pasta ") + pasta + sub);
    for (const QString& antigo : {arqResp, arqSts})
        if (!apagar(antigo))
            return falhou(QStringLiteral("Não foi possível apagar a resposta anterior ") + antigo);

    // The number is padded to ten digits: 42 becomes 0000000042. concluir compares at most ten
    // characters, so an Identificacao supplied by the caller must not be longer.
    if (r.Identificacao.isEmpty())
        r.Identificacao = QStringLiteral("%1").arg(novaIdentificacao_(), 10, 10, QLatin1Char('0'));

    QStringList req;
    // A seven-character key and " = " put the value at position 10, as in "001-000 = 0000000042";
    // concluir cuts the answer's lines at the same position.
    const auto linha = [&req](const QString& chave, const QString& valor) { req << chave + QStringLiteral(" = ") + valor; };
    linha(QStringLiteral("000-000"), Operacao);
    linha(QStringLiteral("001-000"), r.Identificacao);
    // NSU doubles as a flag: the value "C" adds this line.
    if (NSU == QLatin1String("C"))
        linha(QStringLiteral("998-000"), QStringLiteral("C"));
    if (Operacao == QLatin1String("CNC")) {
        linha(QStringLiteral("003-000"), Total);
        linha(QStringLiteral("010-000"), QStringLiteral("FIDELIZE"));
        linha(QStringLiteral("012-000"), NSU);
        linha(QStringLiteral("022-000"), Data);
        linha(QStringLiteral("023-000"), Hora);
    }
    if (Operacao == QLatin1String("CRT")) {
        linha(QStringLiteral("990-000"), FormaPag);
        // The key carries the list index from 0, so the third product goes under 997-002 and its
        // litres under 998-002. The two lists are walked separately and have to be in the same
        // order.
        for (int i = 0; i < Produtos.size(); ++i)
            linha(QStringLiteral("997-%1").arg(i, 3, 10, QLatin1Char('0')), Produtos[i]);
        for (int i = 0; i < Litros.size(); ++i)
            linha(QStringLiteral("998-%1").arg(i, 3, 10, QLatin1Char('0')), Litros[i]);
        linha(QStringLiteral("003-000"), Total);
    }
    linha(QStringLiteral("999-999"), QStringLiteral("0"));
    // A request the client never collected is removed first; if that fails, nothing new is
    // written.
    if (!apagar(arqReq))
        return falhou(QStringLiteral("Não foi possível apagar o pedido anterior ") + arqReq);
    // Written whole under another name, then renamed: the client program
    // never reads half a request.
    if (QString erro; !kv::writeFileAtomic(arqReq, (req.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1(),
                                           &erro, arqTmp))
        return falhou(QStringLiteral("Não foi possível gravar ") + arqReq, erro);

    // Only a program named by an absolute path is started, and without a shell.
    if (QDir::isAbsolutePath(programa) && QFileInfo(programa).isExecutable())
        QProcess::startDetached(programa, {});

    // Set once the request is in place, so none of the failures above leaves the object pending.
    espera_ = std::make_unique<TEspera>();
    espera_->Operacao = Operacao;
    espera_->arqResp = arqResp;
    espera_->r = std::move(r);
    espera_->fim = std::move(fim);
    // A client already running may have answered by now; concluir then calls fim before this
    // method returns.
    if (QFile::exists(arqResp)) {
        concluir();
        return true;
    }
    // The timer is made once and reused by later operations. It is also the context object of the
    // connection, so the link to this object ends when the timer is destroyed.
    if (!timer_) {
        timer_ = std::make_unique<kv::Timer>();
        QObject::connect(timer_.get(), &kv::Timer::timeout, timer_.get(), [this] { procurarResposta(); });
    }
    timer_->start(kIntervaloMs);
    return true;
}

// Counts a tick, then ends the wait when the file is there or on the 200th tick; concluir finds
// out which of the two it was. A tick without a pending operation does nothing.
void TTrocaFidelidade::procurarResposta()
{
    if (!espera_)
        return;
    ++espera_->esperas;
    if (QFile::exists(espera_->arqResp) || espera_->esperas >= kEsperas)
        concluir();
}

// Each way out calls fim once, if there is one, so the caller hears of a timeout or a mismatch as
// well as of an answer.
void TTrocaFidelidade::concluir()
{
    if (timer_)
        timer_->stop();
    // Taken first: fim may start the next operation.
    const std::unique_ptr<TEspera> e = std::move(espera_);
    TResultadoSac& r = e->r;
    const auto fim = [&] {
        if (e->fim)
            e->fim(r);
    };
    // Looks again because this is reached with an answer or after the last tick; no file means the
    // time ran out.
    if (!QFile::exists(e->arqResp)) {
        TExec::ShowMess(QStringLiteral("Tempo de espera excedido."), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return fim();
    }

    QStringList resp;
    {
        QFile f(e->arqResp);
        // A file that cannot be opened leaves resp empty, and the identification test below then
        // rejects it.
        if (f.open(QIODevice::ReadOnly))
            resp = QString::fromLatin1(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    }
    // The identification is taken from the second line by position, without a look at its key:
    // "001-000 = 0000000042" gives "0000000042".
    const QString idResp = resp.size() > 1 ? resp[1].mid(10, 10) : QString();
    if (idResp != r.Identificacao) {
        TExec::ShowMess(QStringLiteral("Identificação da Operação não correspondente. Operacao: ") + r.Identificacao
                            + QStringLiteral(" / ") + idResp,
                        QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        return fim();
    }
    QString status, nsu, mensagem;
    // Lines are told apart by the first three characters: "012-000 = 123456" sets nsu to 123456.
    // Lines with 029 add up in their order after the coupon lines the caller passed in; for the
    // other keys the last one wins.
    for (const QString& l : resp) {
        const QString chave = l.left(3);
        const QString valor = l.mid(10);
        if (chave == QLatin1String("009"))
            status = valor;
        else if (chave == QLatin1String("012"))
            nsu = valor;
        else if (chave == QLatin1String("029"))
            r.Cupom << valor;
        else if (chave == QLatin1String("030"))
            mensagem = valor;
    }
    // This informs the operator and does not end the operation: the result still goes to fim
    // below.
    if (status != QLatin1String("0"))
        TExec::ShowMess(QStringLiteral("Operação não realizada."), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessConfirma);
    // CRT is judged by status "0" alone and ends here, so r.NSU keeps the caller's value and the
    // answer's message is not shown.
    if (e->Operacao == QLatin1String("CRT")) {
        r.ok = status == QLatin1String("0");
        return fim();
    }
    r.NSU = nsu;
    TExec::ShowMess(mensagem + QStringLiteral(" NSU: ") + nsu, QStringLiteral("SAC"), {QStringLiteral("OK")},
                    TExec::MessAviso);
    r.ok = !r.Cupom.isEmpty();
    fim();
}
