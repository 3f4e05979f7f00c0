/*
 * Sends prices to the nozzles and turns a refusal or channel failure into a result value instead
 * of an exception. BicosDoProduto and PrecosDoCadastro build lists that EnviarTodos can take; it
 * calls Enviar nozzle by nozzle, and Enviar connects, sends through ProtocoloAutomacao and logs an
 * accepted price. The member falha_ is both the stop flag of a run and what Falha() returns, so it
 * describes the latest run.
 */
#include "forecourt/PrecoPosto.h"

#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/BrNumbers.h"
#include "platform/Database.h"

#include <QSqlRecord>
#include <exception>

TPrecoPosto::TPrecoPosto(const TPecasEstacao& pecas, int nivel, const QString& decimais, int idUsuario, const QString& nomeUsuario)
    : pecas_(pecas)
    , nivel_(nivel)
    , decimais_(decimais)
    , idUsuario_(idUsuario)
    , nomeUsuario_(nomeUsuario)
{
}

QString TPrecoPosto::TextoLog(int nivel, const QString& nrBico, double preco)
{
    const QString valor = kv::formatMoney(preco);
    return (nivel == 0 ? QStringLiteral("ALTERAÇÃO DE PREÇO BICO=") : QStringLiteral("ALTERAÇÃO DE PREÇO NIVEL ="))
        + nrBico + QStringLiteral(", VALOR=") + valor;
}

TPrecoPosto::TEnvio TPrecoPosto::Enviar(const QString& nrBico, double preco)
{
    TEnvio r;
    // An empty text means connected; otherwise the text is the failure and r keeps its default
    // Resultado::Falha.
    const QString erro = pecas_.ConectarPosto(false);
    if (!erro.isEmpty()) {
        r.texto = erro;
        return r;
    }
    ProtocoloAutomacao::TResultadoPreco resp;
    // The try also covers building the command line, so a nozzle number holding '|' comes back as
    // Falha like a dropped connection.
    try {
        ProtocoloAutomacao canal(pecas_.posto->IdTCPClient1);
        resp = nivel_ == 0 ? canal.EnviarPreco(nrBico, preco, decimais_)
                           : canal.EnviarPrecoNivel(nivel_, nrBico, preco, decimais_);
    } catch (const std::exception& e) {
        // A channel that drops or goes silent is handled as a failed connection.
        r.texto = QString::fromUtf8(e.what());
        // The text must not stay empty: EnviarTodos tells a failure by a non-empty falha_ and
        // would go on to the next nozzle.
        if (r.texto.isEmpty())
            r.texto = QStringLiteral("Falha na comunicação com a automação");
        return r;
    }
    if (!resp.aceito) {
        r.resultado = Resultado::Recusado;
        r.texto = resp.resposta;
        return r;
    }
    r.resultado = Resultado::Aceito;
    pecas_.servicos->Log(TextoLog(nivel_, nrBico, preco), 0, nomeUsuario_, idUsuario_);
    return r;
}

std::vector<TBicoPreco> TPrecoPosto::EnviarTodos(std::vector<TBicoPreco> bicos,
                                                 const std::function<void(const QString&)>& antes)
{
    falha_.clear();
    for (TBicoPreco& b : bicos) {
        // With three nozzles and a failure on the second, the first keeps its own message, the
        // second reads the error and the third lands here without being sent. A refusal leaves
        // falha_ empty, so the run continues.
        if (!falha_.isEmpty()) {
            b.MENSAGEM = MensagemNaoEnviado();
            continue;
        }
        if (antes)
            antes(b.BICO);
        const TEnvio e = Enviar(b.BICO, b.VALOR);
        switch (e.resultado) {
        case Resultado::Aceito:
            b.MENSAGEM = MensagemSucesso();
            break;
        case Resultado::Recusado:
            b.MENSAGEM = QStringLiteral("ERRO: ") + e.texto;
            break;
        case Resultado::Falha:
            b.MENSAGEM = QStringLiteral("ERRO: ") + e.texto;
            falha_ = e.texto;
            break;
        }
    }
    return bicos;
}

std::vector<TBicoPreco> TPrecoPosto::BicosDoProduto(const TPecasEstacao& pecas, int produto, double preco)
{
    std::vector<TBicoPreco> v;
    for (const QSqlRecord& r : pecas.loja->rows(QStringLiteral("select NRBICO from BICOS where CODIGO = :p order by NRBICO"),
                                              {{QStringLiteral("p"), produto}}))
        v.push_back({r.value(0).toString(), preco, {}});
    return v;
}

std::vector<TBicoPreco> TPrecoPosto::PrecosDoCadastro(const TPecasEstacao& pecas, int* totalBicos)
{
    std::vector<TBicoPreco> v;
    const auto linhas = pecas.loja->rows(QStringLiteral("select NRBICO from BICOS order by NRBICO"));
    // Counts the nozzles before the price filter: 8 nozzles of which 2 have no price give 8 here
    // and 6 rows in the result.
    if (totalBicos)
        *totalBicos = int(linhas.size());
    for (const QSqlRecord& r : linhas) {
        const QString bico = r.value(0).toString();
        const double preco = pecas.posto->GetPrecoBico(bico);
        if (preco > 0)
            v.push_back({bico, preco, {}});
    }
    return v;
}
