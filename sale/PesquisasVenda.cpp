#include "sale/PesquisasVenda.h"

#include "platform/DataSet.h"

void TPesquisasVenda::AbrirCidades(kv::DataSet& ds)
{
    ds.open(loja_, QStringLiteral("Select CIDADE,CODMUN from CIDADE  order by CIDADE"));
}

void TPesquisasVenda::AbrirClientes(kv::DataSet& ds)
{
    ds.open(loja_, QStringLiteral("select RAZAOSOCIAL, ID, CPF_CNPJ, DIA_VENC, DIAS, ENDERECO, NUMERO, COMPLEMENTO, "
                                   "BAIRRO, CIDADE, UF, CEP, CODMUN from CLIENTES where TIPO_CAD in (1, 4, 5, 7) and "
                                   "coalesce(INATIVO, 'N') <> 'S' order by RAZAOSOCIAL"));
}

void TPesquisasVenda::AbrirVeiculos(kv::DataSet& ds, int idCliente)
{
    ds.open(loja_,
             QStringLiteral("select PLACA, MARCA, MODELO, ANO from CLIENTES_VEICULO where ID_CLIENTE = :ID "
                            "order by PLACA"),
             {{QStringLiteral("ID"), idCliente}});
}

void TPesquisasVenda::AbrirProdutos(kv::DataSet& ds)
{
    ds.openLazily(loja_,
                  QStringLiteral("select DESCRICAO, EAN, ID, VALOR_VENDA, ESTOQUE, ICMS_ALIQ, ICMS_STB, NCM, ID_FICHA "
                                 "from PRODUTOS where coalesce(INATIVO, 'N') <> 'S' order by DESCRICAO"));
}
