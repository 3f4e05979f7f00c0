#pragma once
// Closing the operator's shift from the cash-conference screen: pending
// NFC-e, the confirmation, the final totalizers, the final report, the
// report file FechamentoCaixa.txt and the closing e-mail.
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/PecasEstacao.h"
class TFormWait;
class TKvMail;
class TRelatorioCaixa;
class TVisaoConferencia;
struct TParametrosVenda;
namespace kv {
class Timer;
}

// The account the closing e-mail leaves from: ConfigGeral.ini [EMAILFECHAMENTO].
struct TContaEmail {
    QString Host;
    QString Porta = QStringLiteral("587");
    QString Usuario;
    QString Senha; // deciphered; never shown or logged
    QString Remetente;
    bool TLS = false; // STARTTLS
    bool SSL = false; // TLS from the first byte
    // Bound of the connection and of each reply of the server.
    int TempoLimiteMs = 30000;

    // Reads the section; a password the cipher cannot read is left empty.
    static TContaEmail Ler(const QString& arquivoConfigGeral);
};

class TFechamentoTurno {
public:
    TFechamentoTurno(const TPecasEstacao& pecas, const TParametrosVenda& p, TRelatorioCaixa& relatorio, TVisaoConferencia& visao,
                     TKvMail& mail, TFormWait* espera);
    ~TFechamentoTurno();

    // Opens the NFC-e management screen filtered on "PENDENTE", modally.
    std::function<void()> AbrirConsultaNFCe;
    TContaEmail Conta;
    // The folder of FechamentoCaixa.txt and params.ini.
    QString Pasta;

    // The whole closing; true when the till was closed. The e-mail goes on
    // after the return, with the wait box up; false, starting nothing, while
    // the e-mail of an earlier press is still under way.
    bool btnFechaTurnoClick();
    // Called once per press when nothing of it is under way any more: on the
    // return, or when the e-mail has gone, failed or run out of time.
    std::function<void()> AoTerminar;
    bool Enviando() const { return enviando_; }

    // The HTML body of the closing e-mail.
    static QStringList CorpoEmail();
    // FechamentoCaixa.txt's bytes for the report lines.
    static QByteArray TextoArquivo(const QStringList& linhas);

private:
    void notasPendentes();
    // Starts the e-mail from a worker thread; fimEmail gets its outcome.
    void enviarEmail(int caixa);
    void fimEmail(const QString& erro);
    void terminar();
    QString nomeFantasia() const;

    TPecasEstacao pecas_;
    const TParametrosVenda& p_;
    TRelatorioCaixa& relatorio_;
    TVisaoConferencia& visao_;
    TKvMail& mail_;
    QPointer<TFormWait> espera_; // the screen that holds it may close first
    std::unique_ptr<kv::Timer> limite_;
    QMetaObject::Connection conexao_;
    bool enviando_ = false;
    bool terminou_ = true;
};
