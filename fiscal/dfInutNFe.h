#pragma once
// Number-voiding document of the NF-e component: the authority's answer that
// the voiding receipt prints. Nothing in the station requests a voiding
// itself; the answer is filled by whoever holds it.
#include "fiscal/dfConversao.h"

#include <QDateTime>
#include <QString>

namespace kv {

struct TRetInutNFe {
    QString Id;
    QString versao;
    TdfTipoAmbiente tpAmb = TdfTipoAmbiente::taHomologacao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    int ano = 0;
    QString CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    QString xJust;
    QDateTime dhRecbto;
    QString nProt;
};

class TInutNFe {
public:
    TRetInutNFe RetInutNFe;
};

} // namespace kv
