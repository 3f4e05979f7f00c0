#pragma once
// The wallet tender rows of this station's sales (CF_CARTEIRAS_FPG). Every
// read and change is limited to the station's own rows; a change matches the
// row by coupon, station, payment id and 'not cancelled', so a cancelled row
// or another station's is never touched.
#include <QString>
#include <optional>
#include <vector>

namespace kv::db { class Connection; }

struct TLinhaCarteira {
    int coo = 0;
    QString serial, nome, idVenda, endToEnd, idDev, pendente, tipoPend, cancelado;
    double valor = 0;
};

class TCarteiraStore {
public:
    TCarteiraStore(kv::db::Connection& loja, const QString& serial) : loja_(loja), serial_(serial) {}

    // The first of this station's rows with that payment id.
    std::optional<TLinhaCarteira> Primeira(const QString& idVenda);
    // This station's rows with follow-up due (PENDENTE 'S'), oldest first.
    std::vector<TLinhaCarteira> Pendentes();
    // The rows of one coupon of this station.
    std::vector<TLinhaCarteira> DoCupom(int coo);

    // Row marked cancelled with the refund or cancellation id. False when no
    // row matched.
    bool MarcarCancelado(const TLinhaCarteira& l, const QString& idDev);
    // Follow-up state; cancelado empty leaves CANCELADO as it is.
    bool DefinirPendencia(const TLinhaCarteira& l, const QString& pendente, const QString& tipoPend,
                          const QString& cancelado = {});

    // A gateway order the sale gave up on without the gateway's word: the
    // minute check cancels it (CANCELAR) or asks its status (CONSULTA).
    void InserirPendente(int coo, const QString& nome, const QString& idVenda, double valor, const QString& tipoPend,
                         int empresa);

private:
    std::vector<TLinhaCarteira> Ler(const QString& filtro, const QVariant& valor);
    kv::db::Connection& loja_;
    QString serial_;
};
