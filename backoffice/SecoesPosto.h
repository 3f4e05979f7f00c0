#pragma once
// The fuel-station sections of the closing report: fuel sold through the
// automation and by hand, calibrations, one block per attendant, and after
// the summary the nozzle and tank closings (which complete the till's
// nozzle and tank rows) and the nozzle readings of the blind sheet.
#include "backoffice/LeiturasPosto.h"
#include "backoffice/RelatorioCaixa.h"

#include <functional>

struct TParametrosPosto {
    bool FaltaVenderCF = false; // nozzle sales from the coupons
    bool ENCTOTBRUTO = false;   // nozzle sales valued gross
    bool EncerranteUsuario = false;
};

class TSecoesPostoCaixa : public TSecoesPosto {
public:
    // testeConexao probes the pump-automation channel: empty when it
    // answered, else the failure. precoBico: the nozzle's current price.
    TSecoesPostoCaixa(kv::db::Connection& c, int empresa, const QDate& dataECF, TParametrosPosto p,
                      std::function<QString()> testeConexao, std::function<double(const QString&)> precoBico);

    void Vendas(TContextoRelatorio& ctx, QStringList& l) override;
    void Fechamentos(TContextoRelatorio& ctx, QStringList& l) override;
    void FolhaCega(TContextoRelatorio& ctx, QStringList& l) override;
    void GravarLeituras(kv::db::Connection& c, const TContextoRelatorio& ctx) override;

    // The till's operator, for the previous readings of new nozzle rows.
    int IdUsuarioCaixa = 0;

    const std::vector<TLinhaBico>& LinhasBicos() const { return bicos_; }

private:
    void completarLinhas(int idCaixa);

    kv::db::Connection& c_;
    int empresa_;
    const QDate& dataECF_;
    TParametrosPosto p_;
    std::function<QString()> testeConexao_;
    std::function<double(const QString&)> precoBico_;
    TLeiturasPosto leituras_;
    std::vector<TLinhaBico> bicos_;
    std::vector<TLinhaTanque> tanques_;
    int caixaLinhas_ = -1;
};
