#pragma once
// The station's working tables: rows the start-up reads into memory once.
#include "platform/DataSet.h"

struct TTabelasTrabalho {
    kv::DataSet CONTRIBUINTE{QStringLiteral("CONTRIBUINTE")};
    kv::DataSet Forma_pag{QStringLiteral("TIPOS_PAG")};
    kv::DataSet QryECF{QStringLiteral("ECF")};
    kv::DataSet Bicos{QStringLiteral("BICOS")};
    kv::DataSet Tanques{QStringLiteral("TANQUES")};
    kv::DataSet sqlAbastec{QStringLiteral("BICOSABAST")};
    kv::DataSet SHOUSE{QStringLiteral("SHOUSE")};
    kv::DataSet Inutilizar{QStringLiteral("INUTILIZAR_NFCE")};
};
