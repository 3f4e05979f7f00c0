/*
 * Gives a sale its view of the station as a set of functions. The lambdas hold references to the
 * services, settings and data sets passed in, so each call reads their present state, and those
 * objects must outlive the returned struct and its copies. The overload for the station's pieces
 * checks them, hands them to the first one and adds the password dialog.
 */
#include "sale/EstacaoVenda.h"

#include "core/EmpresaStore.h"
#include "core/Permissoes.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/PecasEstacao.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"

#include <stdexcept>

TEstacaoVenda EstacaoVenda(kv::db::Connection& loja, TServicosLoja& servicos, TPermissoes& permissoes,
                           TValoresEstacao& valores, const kv::DataSet& contribuinte, const kv::DataSet& ecf)
{
    TEstacaoVenda e;
    e.loja = &loja;
    e.CreateID = [&servicos](const QString& t) { return servicos.CreateID(t); };
    e.CaixaAberto = [&servicos](int usuario) { return servicos.GetCaixaAbertoDia(usuario); };
    e.Serial = [&valores] { return valores.FSerie.isNull() ? QStringLiteral("") : valores.FSerie; };
    e.Empresa = [&contribuinte] { return IdEmpresa(contribuinte); };
    e.DataECF = [&valores] { return valores.vDataECF; };
    // hoje stays invalid when either service call throws, and that is what selects the fallback
    // below.
    e.AtualizarDataECF = [&servicos, &valores] {
        QDate hoje;
        try {
            servicos.AtualizaDataHora();
            hoje = servicos.DataHoje();
        } catch (const std::exception&) {
            // The station's own date serves when the server's cannot be read.
        }
        valores.vDataECF = hoje.isValid() ? hoje : kv::clock().now().date();
    };
    e.ECF = [&ecf](const QString& coluna) { return ecf.isEmpty() ? QVariant() : ecf.value(0, coluna); };
    e.VendedorVinculado = [&servicos](int usuario) {
        const QString nome = servicos.GetVendedorVinculadoNOME(usuario);
        // The name decides: without one the ID is not looked up and the pair is 0 and an empty
        // name.
        return std::make_pair(nome.isEmpty() ? 0 : servicos.GetVendedorVinculadoID(usuario), nome);
    };
    e.Liberacao = [&permissoes](const QString& campo, int usuario) {
        int idLib = 0;
        QString nomeLib;
        return permissoes.ValidaLiberacao(campo, permissoes.RetornaPerfilUsuario(usuario), idLib, nomeLib);
    };
    return e;
}

TEstacaoVenda EstacaoVenda(const TPecasEstacao& p)
{
    // Checked first because the pointers are dereferenced below; senhaVendedor is passed on as it
    // is and may be null.
    if (!p.loja || !p.servicos || !p.permissoes || !p.valores || !p.contribuinte || !p.ecf)
        throw std::logic_error("EstacaoVenda: the station's pieces are incomplete");
    TEstacaoVenda e = EstacaoVenda(*p.loja, *p.servicos, *p.permissoes, *p.valores, *p.contribuinte, *p.ecf);
    e.senhaVendedor = p.senhaVendedor;
    return e;
}
