#include "sale/PesquisasVenda.h"

#include "core/DataSetMemoria.h"

void TPesquisasVenda::AbrirCidades(TDataSetMemoria& ds)
{
    ds.Abrir(loja_, QStringLiteral("Select CIDADE,CODMUN from CIDADE  order by CIDADE"));
}

void TPesquisasVenda::AbrirClientes(TDataSetMemoria& ds)
{
    ds.Abrir(loja_, QStringLiteral("select RAZAOSOCIAL, ID, CPF_CNPJ, DIA_VENC, DIAS, ENDERECO, NUMERO, COMPLEMENTO, "
                                   "BAIRRO, CIDADE, UF, CEP, CODMUN from CLIENTES where TIPO_CAD in (1, 4, 5, 7) and "
                                   "coalesce(INATIVO, 'N') <> 'S' order by RAZAOSOCIAL"));
}

void TPesquisasVenda::AbrirVeiculos(TDataSetMemoria& ds, int idCliente)
{
    ds.Abrir(loja_,
             QStringLiteral("select PLACA, MARCA, MODELO, ANO from CLIENTES_VEICULO where ID_CLIENTE = :ID "
                            "order by PLACA"),
             {{QStringLiteral("ID"), idCliente}});
}

void TPesquisasVenda::AbrirProdutos(TDataSetMemoria& ds)
{
    ds.AbrirLista(loja_,
                  QStringLiteral("select DESCRICAO, EAN, ID, VALOR_VENDA, ESTOQUE, ICMS_ALIQ, ICMS_STB, NCM, ID_FICHA "
                                 "from PRODUTOS where coalesce(INATIVO, 'N') <> 'S' order by DESCRICAO"));
}
