#pragma once
// Sending fuel prices to the pumps over the automation channel: one nozzle,
// or a run over many that keeps one result row per nozzle. Every accepted
// price leaves a LOG row. The registers are never written: the pumps alone
// take the new price.
#include <QString>
#include <functional>
#include <vector>

#include "core/PecasEstacao.h"

// One row of the result list ("Bicos Alterados").
struct TBicoPreco {
    QString BICO;
    double VALOR = 0;
    QString MENSAGEM;
};

class TPrecoPosto {
public:
    // nivel 0: the nozzle's price; 1 or 2: its price at that level.
    // decimais: the [POSTO] DECIMAL setting, sent with every price.
    TPrecoPosto(const TPecasEstacao& pecas, int nivel, const QString& decimais, int idUsuario, const QString& nomeUsuario);

    enum class Resultado { Aceito, Recusado, Falha };
    struct TEnvio {
        Resultado resultado = Resultado::Falha;
        // The refusal reply, or the text of a failed connection or exchange.
        QString texto;
    };
    // Connects and sends one nozzle's price. Never throws for the channel:
    // a connection that fails or gives up comes back as Falha.
    TEnvio Enviar(const QString& nrBico, double preco);

    // Sends each nozzle in turn and fills MENSAGEM. The first failure of the
    // channel stops the run: that nozzle reads "ERRO: " and the failure, the
    // ones after it "NÃO ENVIADO", and Falha() holds the failure's text, so
    // the list still tells which pumps took their price. 'antes' runs before
    // each nozzle (the wait box's text).
    std::vector<TBicoPreco> EnviarTodos(std::vector<TBicoPreco> bicos,
                                        const std::function<void(const QString& nrBico)>& antes = {});
    const QString& Falha() const { return falha_; }

    // The nozzles of a fuel product, by number, each with the price.
    static std::vector<TBicoPreco> BicosDoProduto(const TPecasEstacao& pecas, int produto, double preco);
    // Every nozzle whose register price (price table or product) is above 0.
    static std::vector<TBicoPreco> PrecosDoCadastro(const TPecasEstacao& pecas, int* totalBicos = nullptr);

    static QString TextoLog(int nivel, const QString& nrBico, double preco);
    static QString MensagemSucesso() { return QStringLiteral("PREÇO ALTERADO COM SUCESSO!"); }
    static QString MensagemNaoEnviado() { return QStringLiteral("NÃO ENVIADO"); }

private:
    TPecasEstacao pecas_;
    int nivel_;
    QString decimais_;
    int idUsuario_;
    QString nomeUsuario_;
    QString falha_;
};
