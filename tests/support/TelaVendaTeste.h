#pragma once
// A sale screen that is only its interface, for the screens working beside
// it: settings, operator and the calls it got, no window, printer or
// controller unless the test gives them. Tests override what they check.
#include "sale/CaixaVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/VendaTela.h"

#include <vector>

namespace kvtest {

class TelaVendaTeste : public IVendaTela {
public:
    QWidget* Janela() override { return janela; }
    TControladorVenda* Controle() override { return controle; }
    TParametrosVenda& ParametrosVenda() override { return parametros; }
    int IdOperador() const override { return idOperador; }
    QString NomeOperador() const override { return nomeOperador; }
    bool NaoFiscal() const override { return true; }
    void DefinirNaoFiscal(bool) override {}
    bool AutoPosto() const override { return false; }
    bool ConexaoAtiva() override { return true; }
    QString AvisoEstado() const override { return {}; }
    void EstadoECF() override {}
    void Proteger(const std::function<void()>& f) override { f(); }
    void CupomAutomatico(bool ligado) override { automatico.push_back(ligado); }
    void CancelarVenda() override {}
    void Abrir(Tela t) override { abertas.push_back(t); }
    void AposMenuCaixa() override {}
    Cabecalho CabecalhoTela() const override { return {}; }
    void ImprimirCabecalho(QStringList&) override {}
    void ImprimirRelatorio(const QStringList&) override {}
    void ImprimirLinha(const QString&) override {}
    TImpressoraCaixa ImpressoraCaixa() override { return {}; }
    TImpressoraVenda* ImpressoraVenda() override { return nullptr; }
    TEnvioNFCe* EnvioNFCe() override { return nullptr; }
    TFormIdentificaCliente* DialogoIdentificacao() override { return nullptr; }

    QWidget* janela = nullptr;
    TControladorVenda* controle = nullptr;
    TParametrosVenda parametros;
    int idOperador = 0;
    QString nomeOperador;
    std::vector<bool> automatico; // the automatic coupon of fuelings switched off / on
    std::vector<Tela> abertas;    // the side-button screens opened
};

} // namespace kvtest
