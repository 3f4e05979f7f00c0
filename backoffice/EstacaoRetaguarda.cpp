/*
 * Collects pointers to the running module's store, values, services, permissions, forecourt data
 * and company row into one station record. The signing callback also points into the module, so
 * the module must outlive every copy of the record.
 */
#include "backoffice/EstacaoRetaguarda.h"

#include "core/EmpresaStore.h"
#include "core/udmPrincipal.h"

namespace kv::retaguarda {

int TEstacaoRetaguarda::Empresa() const
{
    return Contribuinte ? IdEmpresa(*Contribuinte) : 0;
}

TEstacaoRetaguarda estacaoDoModulo(Tdm& modulo, TFormVenda* venda)
{
    TEstacaoRetaguarda e;
    e.Loja = &modulo.Conexao;
    e.Valores = &modulo.Valores();
    e.Servicos = &modulo.Servicos();
    e.Permissoes = &modulo.Permissoes();
    e.Posto = &modulo.Posto();
    e.Contribuinte = &modulo.CONTRIBUINTE;
    Tdm* m = &modulo;
    e.AssinarEAD = [m](const QString& arquivo) {
        QString ead;
        m->assinatura_digital(arquivo, 0, ead);
    };
    e.Modulo = m;
    e.Venda = venda;
    return e;
}

} // namespace kv::retaguarda
