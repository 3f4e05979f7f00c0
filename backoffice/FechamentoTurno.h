#pragma once
// Closing the operator's shift from the cash-conference screen: pending
// NFC-e, the confirmation, the final totalizers, the final report, the
// report file FechamentoCaixa.txt and the closing e-mail.
#include <QString>
#include <QStringList>
#include <functional>

#include "core/PecasEstacao.h"
class TFormWait;
class TKvMail;
class TRelatorioCaixa;
class TVisaoConferencia;
struct TParametrosVenda;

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

    // Opens the NFC-e management screen filtered on "PENDENTE", modally.
    std::function<void()> AbrirConsultaNFCe;
    TContaEmail Conta;
    // The folder of FechamentoCaixa.txt and params.ini.
    QString Pasta;

    // The whole closing; true when the till was closed.
    bool btnFechaTurnoClick();

    // The HTML body of the closing e-mail.
    static QStringList CorpoEmail();
    // FechamentoCaixa.txt's bytes for the report lines.
    static QByteArray TextoArquivo(const QStringList& linhas);

private:
    void notasPendentes();
    // Empty on success, else the failure's text.
    QString enviarEmail(int caixa);
    QString nomeFantasia() const;

    TPecasEstacao pecas_;
    const TParametrosVenda& p_;
    TRelatorioCaixa& relatorio_;
    TVisaoConferencia& visao_;
    TKvMail& mail_;
    TFormWait* espera_;
};
