#pragma once
// What the screens working beside the sale form (the forecourt, its
// dialogs) use of it: the sale, through its controller, and the station
// state the form keeps. The form implements it; none of its widgets leaves it.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TControladorVenda;
class TEnvioNFCe;
class TFormIdentificaCliente;
class TImpressoraVenda;
struct TImpressoraCaixa;
struct TParametrosVenda;
namespace kv::tef {
class TKvTEFD;
}

class IVendaTela {
public:
    virtual ~IVendaTela() = default;
    // The window the dialogs opened from it belong to.
    virtual QWidget* Janela() = 0;
    // The sale in progress; null when the form runs without a store.
    virtual TControladorVenda* Controle() = 0;
    virtual TParametrosVenda& ParametrosVenda() = 0;
    // The logged-in operator.
    virtual int IdOperador() const = 0;
    virtual QString NomeOperador() const = 0;
    virtual bool NaoFiscal() const = 0;
    // The tender screen's "não fiscal" tick.
    virtual void DefinirNaoFiscal(bool naoFiscal) = 0;
    // The pump automation writes the coupons of its fuelings itself.
    virtual bool AutoPosto() const = 0;
    // Probes the database; false when it did not answer.
    virtual bool ConexaoAtiva() = 0;
    // Why no sale can be rung up now (till closed, a previous shift still
    // open); empty when one can.
    virtual QString AvisoEstado() const = 0;
    // Reads the till state again (a till opened or closed elsewhere).
    virtual void EstadoECF() = 0;
    // Runs f; an exception it lets through is shown as the sale form shows its own.
    virtual void Proteger(const std::function<void()>& f) = 0;
    // The automatic coupon of pending fuelings: paused, or running again when
    // the station runs it.
    virtual void CupomAutomatico(bool ligado) = 0;
    // The operator's cancel of the sale in progress, behind the function's
    // permission as on the sale form; the controller does the work.
    virtual void CancelarVenda() = 0;
    // Screens of the sale form's side buttons.
    enum class Tela { Menu, Vendas, Sangria };
    virtual void Abrir(Tela tela) = 0;
    // The cash menu was used: the receipt roll is emptied and the till state read again.
    virtual void AposMenuCaixa() = 0;
    // The heading texts a screen opened over the form repeats.
    struct Cabecalho {
        QString empresa, usuario, perfil, modoUso, carteira;
        bool carteiraVisivel = false;
    };
    virtual Cabecalho CabecalhoTela() const = 0;
    // The receipt printer: a report's heading, a free-text report, one
    // line. Those that print throw when the printer is not there.
    virtual void ImprimirCabecalho(QStringList& rel) = 0;
    virtual void ImprimirRelatorio(const QStringList& linhas) = 0;
    virtual void ImprimirLinha(const QString& linha) = 0;
    // The same printer as the till's slips use it (status, heading, reports).
    virtual TImpressoraCaixa ImpressoraCaixa() = 0;
    // The station's receipt printer and its NFC-e hand-off; null while not set up.
    virtual TImpressoraVenda* ImpressoraVenda() = 0;
    virtual TEnvioNFCe* EnvioNFCe() = 0;
    // The resident customer identification the sale form shares; null when none.
    virtual TFormIdentificaCliente* DialogoIdentificacao() = 0;

    // What the operations menu adds; a screen without TEF or a receipt
    // printer keeps the answers below.
    // The TEF controller the administrative functions run on; null while not set up.
    virtual kv::tef::TKvTEFD* ControladorTef() { return nullptr; }
    // The card's PIN is typed on the station's own PIN pad.
    virtual bool PinTef() const { return false; }
    // Closes the TEF message window.
    virtual void FecharMensagemTef() {}
    // The sale's simulated receipt state back to free.
    virtual void LiberarEstadoEcf() {}
    // The fuel-counter settings of the printer set-up: the closing readings
    // suggested from the fuelings, and the nozzle sales valued gross.
    virtual bool EncerranteAbast() const { return false; }
    virtual bool EncerranteBruto() const { return false; }
};
