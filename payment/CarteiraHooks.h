#pragma once
// The sale's follow-up of digital payments: a Pix payment refunded, a PicPay
// payment or a wallet-gateway order cancelled, and once a minute the
// station's wallet rows still pending worked through (a cancellation to send,
// a status to check). Only this station's rows are read or changed.
#include "payment/CarteiraStore.h"
#include "payment/ConfiguraPix.h"
#include "payment/PedidosCarteira.h"
#include "payment/ServicosPagamento.h"
#include "pix/KvPIXBase.h"
#include "sale/ServicosVenda.h"

#include <QJsonObject>
#include <optional>

#include <functional>
#include <memory>

class TKvPixCD;
class TKvPSP;
class TKvPicPay;

struct TServicosCarteiraVenda {
    kv::db::Connection* loja = nullptr;
    QString serial; // this station
    QString pasta;  // station folder (settings, Pix log)
    TConfigCarteira cfg;
    std::function<std::unique_ptr<TKvPSP>(TKvPixCD&)> criarPSP; // default: ConfigurarPix
    std::function<std::unique_ptr<TKvPicPay>()> criarPicPay;
    std::function<bool()> internet;           // reachability probe
    QString urlGateway;                       // the wallet gateway's API address (HTTPS)
    std::function<QString()> tokenGateway;    // its access token
    int tempoGatewayMs = 30000;               // bound of each gateway call
    // Tells the operator (text, title, TExec kind).
    std::function<void(const QString&, const QString&, int)> mensagem;
};

class TCarteiraVendaHooks : public ICarteiraVenda {
public:
    explicit TCarteiraVendaHooks(TServicosCarteiraVenda servicos);

    QString vStatusCarteira, vIDDev, vIDVenda;
    int vNCoo = 0;

    // Sets cd up for the provider of the company row; the provider returned
    // is cd's (owned by the caller).
    std::unique_ptr<TKvPSP> ConfigurarPix(TKvPixCD& cd);
    // Refunds or cancels the payment of that id; provider errors pass on.
    void CancelaOperacaoCarteira(const QString& idVenda);
    // One wallet payment of a cancelled NFC-e undone at its provider; throws
    // when the provider did not take it back (the row stays pending).
    void DesfazerPagamento(const QString& idVenda);
    void RegistrarDevolucao(TKvPIXStatusDevolucao status);
    // The order's status into vStatusCarteira; throws when it cannot be read.
    void VerificaStatusCarteira(const QString& idOrdem);
    // The minute tick of the sale form's wallet timer.
    void TimerConsultaCarteiraTimer();
    void ConsultarCarteira() override { TimerConsultaCarteiraTimer(); }

private:
    // The company row is read when an action first needs it and kept in
    // 'lida' for the rest of that action (one cancellation, or a whole tick).
    const TEmpresaPix& Empresa(std::optional<TEmpresaPix>& lida) const;
    std::unique_ptr<TKvPSP> ConfigurarPix(TKvPixCD& cd, std::optional<TEmpresaPix>& empresa);
    void Cancelar(const QString& idVenda, std::optional<TEmpresaPix>& empresa);
    // The gateway's order resource (HTTPS only, bounded in time).
    TPedidosCarteira Gateway() const;
    void Mensagem(const QString& texto, const QString& titulo, int tipo);
    TServicosCarteiraVenda s_;
    TCarteiraStore store_;
    QString motivo_; // why the last refund or cancellation was not taken
};

// Makes the sale form's wallet timer and the other screens reach the hooks
// of this station.
void RegistrarCarteiraHooks(const TServicosPagamento& s);
// The same from the start of the program, before any sale or tender screen:
// the hooks are made from 'fonte' the first time they are needed once the
// station's pieces exist (the minute check, an NFC-e cancellation).
void RegistrarCarteiraHooks(std::function<TServicosPagamento()> fonte);
// This station's hooks; null while they cannot be made yet.
TCarteiraVendaHooks* CarteiraHooks();
