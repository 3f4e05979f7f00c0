#pragma once
// Where the operations menu's TEF administration tests start: the card
// network the administration lists and a controller on the dial gateway,
// activated (its activation request forgotten) with the printer idle.
#include "../tef/TefFixture.h"

#include "platform/Database.h"

inline void prepararAdministracaoTef(TefFixture& tef, kv::db::Connection& loja)
{
    using kv::tef::TKvTEFDTipo;
    loja.exec(QStringLiteral("insert into CLIENTES (ID, NOMEFANTASIA, RAZAOSOCIAL, TIPO_CAD, INSTPAG) "
                             "values (90, 'REDE', 'REDE SA', 2, 'S')"));
    tef.criar(TKvTEFDTipo::gpTefDial);
    tef.tefd->Inicializar(TKvTEFDTipo::gpTefDial);
    tef.cli->requisicoes.clear();
    tef.estado = QStringLiteral("L");
}
