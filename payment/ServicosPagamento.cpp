#include "payment/ServicosPagamento.h"

#include "core/EmpresaStore.h"
#include "core/udmPrincipal.h"
#include "sale/uFormPrincipal.h"

int TServicosPagamento::IdEmpresa() const
{
    return empresa ? ::IdEmpresa(*empresa) : 0;
}

QString TServicosPagamento::Serie() const
{
    return !valores || valores->FSerie.isNull() ? QStringLiteral("") : valores->FSerie;
}

TServicosPagamento ServicosPagamentoDoModulo(Tdm& d, TFormVenda* venda)
{
    TServicosPagamento s;
    s.loja = &d.Conexao;
    s.valores = &d.Valores();
    s.servicos = &d.Servicos();
    s.permissoes = &d.Permissoes();
    s.carteira = &d.Carteira();
    s.empresa = &d.CONTRIBUINTE;
    s.ecf = &d.QryECF;
    s.renovarDia = RenovarDiaDoModulo(d);
    s.venda = venda;
    return s;
}

std::function<void()> RenovarDiaDoModulo(Tdm& d)
{
    return [&d] {
        d.AtualizaDataHora();
        d.vDataECF = d.DataHoje();
        d.SalvarEstoque();
        d.SalvarEstoqueCombustivel();
    };
}
