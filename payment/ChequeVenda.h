#pragma once
// Cheque tender: the cheque row of CF_CHEQUE and, for a cheque above the
// amount due, the change given in cash or by store cheques. The till's
// expense rows of the change are kept until the change is complete and then
// written with the cheque in one transaction, so a dialog closed half-way
// leaves nothing behind.
#include "payment/ServicosPagamento.h"
#include "sale/PagamentoSeams.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kv::db { class Connection; }

class TChequeTroco {
public:
    enum class Origem { Nenhuma, PDV, Escritorio };
    enum class Passo { Recusado, Parcial, Concluido };

    // Change mode for a cheque of 'cheque' when 'devido' is due.
    void Iniciar(double cheque, double devido);

    bool FTroco = false;
    double FTotalCheque = 0;
    double FSaldo = 0;  // change still to give
    double FXSaldo = 0; // total change
    double FPago = 0;   // change already given

    // One part of change; Recusado leaves the state and sets Mensagem.
    Passo Dinheiro(double parte, Origem origem);
    Passo Cheque(const QString& numero, double parte, Origem origem);

    QString Mensagem;
    QString FormaTroco; // of the last part
    QString NumeroCheque;
    struct Despesa {
        double valor;
        QString historico;
    };
    std::vector<Despesa> Despesas; // till expenses waiting for the cheque row

private:
    Passo Parte(double parte, Origem origem, const QString& historico, const QString& forma);
};

// The CF_CHEQUE row and the till's expenses of its change.
struct TDadosCheque {
    int coo = 0;
    QString serial;
    QString banco, agencia, conta, numero, chequeOrig;
    double valor = 0;
    int idCaixa = 0;
    int idCliente = 0;
    QString nome;
    TChequeTroco::Origem origem = TChequeTroco::Origem::Nenhuma;
    std::optional<double> valorTroco;
    QString formaTroco;
    int empresa = 0;
    QDate dataVenda;
};

// Writes the cheque and the pending expenses in one transaction.
void GravarCheque(kv::db::Connection& loja, const TDadosCheque& dados,
                  const std::vector<TChequeTroco::Despesa>& despesas,
                  const std::function<int(const QString&)>& criarID);

// Customer code typed in the dialog: 0 when blank or not a number.
int CodigoClienteCheque(const QString& texto);

// An amount typed in the dialog: "1.234,56" with the decimal comma, but a
// lone point followed by one or two digits ("10.5") is a decimal point;
// 0 when it is not a number.
double ValorChequeDigitado(const QString& texto);

// The tender screen's cheque button: opens the cheque dialog, in change mode
// when the cheque is above what is due.
// The cheque row is written when the dialog confirms it; a sale given up
// afterwards takes its cheques and their change expenses back out.
class TChequeVenda : public IChequePagamento, public IGravacaoFechamento {
public:
    std::optional<TPagamentoAceito> PagarCheque(const TContextoPagamento& ctx) override;

    void GravarFechamento(TVenda& venda, kv::db::Connection& loja) override;
    void VendaAbandonada(TVenda& venda) override;

    TServicosPagamento Servicos;

private:
    struct Gravado {
        const TVenda* venda; // only compared: which sale wrote it
        int coo;
        QString serial;
        std::vector<int> despesas;
    };
    std::vector<Gravado> gravados_;
};

// Registers the cheque and credit-note tenders of the tender screen.
void RegistrarChequeCredito(const TServicosPagamento& s);
