/*
 * Runs the fixed queries behind the sale screens' searches. The list methods fill the data set the
 * caller passes, over the store connection given at construction, which must outlive this object;
 * filter values travel as named parameters, not spliced into the SQL. The server probe is static
 * and goes through the remote client instead.
 */
#include "sale/PesquisasVenda.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RemoteSqlClient.h"

void TPesquisasVenda::AbrirCidades(kv::DataSet& ds)
{
    ds.open(loja_, QStringLiteral("Select CIDADE,CODMUN from CIDADE  order by CIDADE"));
}

void TPesquisasVenda::AbrirClientes(kv::DataSet& ds)
{
    // INATIVO may be null: coalesce reads that as 'N' and keeps the customer, where a bare
    // comparison with null would be unknown and drop the row.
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
    // Rows may still be arriving when this returns, so a row count taken at once can be short.
    ds.openLazily(loja_,
                  QStringLiteral("select DESCRICAO, EAN, ID, VALOR_VENDA, ESTOQUE, ICMS_ALIQ, ICMS_STB, NCM, ID_FICHA "
                                 "from PRODUTOS where coalesce(INATIVO, 'N') <> 'S' order by DESCRICAO"));
}

void TPesquisasVenda::AbrirGrades(kv::DataSet& ds, int idProduto)
{
    ds.open(loja_, QStringLiteral("select * from PRODUTOS_GRADE where ID_PRODUTO = :id"), {{QStringLiteral("id"), idProduto}});
}

void TPesquisasVenda::AbrirVendedores(kv::DataSet& ds, int empresa)
{
    // The join lists a salesperson just for the companies linked in VENDEDOR_EMPRESA; without such
    // a link the name does not appear.
    ds.open(loja_,
            QStringLiteral("select V.NOME, V.ID, V.SENHA from VENDEDOR V join VENDEDOR_EMPRESA E on E.ID_VENDEDOR = V.ID "
                           "where E.ID_CONTRIBUINTE = :empresa and coalesce(V.INATIVO, 'N') <> 'S' order by V.NOME"),
            {{QStringLiteral("empresa"), empresa}});
}

QVariant TPesquisasVenda::CartaoVendedor(int idVendedor)
{
    return loja_.scalar(QStringLiteral("select IDENTFID from CARTAO_ID where ID_VENDEDOR = :ID_VENDEDOR"),
                        {{QStringLiteral("ID_VENDEDOR"), idVendedor}});
}

bool TPesquisasVenda::ServidorResponde(kv::RemoteSqlClient& servidor)
{
    return !servidor.query(QStringLiteral(" select id from contribuinte ")).isEmpty();
}
