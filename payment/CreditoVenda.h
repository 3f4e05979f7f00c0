#pragma once
// Credit-note tender: the notes chosen pay the sale, but they are consumed
// only inside the closing's transaction, so an abandoned sale or an undone
// closing leaves every note as it was.
#include "sale/PagamentoSeams.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct TNotaCredito {
    int id = 0;
    double saldo = 0;
};

class TCreditoVenda : public ICreditoPagamento, public IGravacaoFechamento {
public:
    // The operator's choice in the credit-note dialog, in list order;
    // nothing when the dialog was closed without "Gravar".
    std::function<std::optional<std::vector<TNotaCredito>>(const TContextoPagamento&)> EscolherNotas;
    std::function<void(const QString& msg)> Aviso;
    // Stamped on the consumed notes at the closing.
    std::function<QDate()> DataVenda;
    std::function<int(int idUsuario)> CaixaAberto;
    int IdUsuario = 0;

    std::optional<TPagamentoAceito> PagarNotaTroca(const TContextoPagamento& ctx) override;
    void GravarFechamento(TVenda& venda, kv::db::Connection& loja) override;
    void FechamentoDesfeito(TVenda& venda) override;
    // Nothing was consumed for an abandoned sale: its choice is forgotten,
    // every note keeps its balance.
    void VendaAbandonada(TVenda& venda) override;

    // Notes chosen for the open sale and not yet consumed.
    const std::vector<TNotaCredito>& Pendentes() const { return pendentes_; }
    // The sale was abandoned: forget what was chosen for it.
    void Descartar() { pendentes_.clear(); gravadas_.clear(); cupom_ = 0; }

private:
    std::vector<TNotaCredito> pendentes_;
    std::vector<TNotaCredito> gravadas_; // written by a closing not yet confirmed
    int cupom_ = 0;
};
