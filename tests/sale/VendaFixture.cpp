/*
 * Fills the datasets of a sale row by row, so a test can start from a sale with items, payments,
 * card and wallet entries without driving the screens. The posting helpers share one pattern:
 * append a row, set its fields by name, post it. Three of them copy the sale's current coupon
 * number into the row, so that number must be set before they are called. The second half prepares
 * a store for the screen tests: it completes the company row, loads it into the data module, gets
 * the station server answering, and can insert an open till.
 */
#include "VendaFixture.h"
#include "platform/DataSet.h"

namespace vendatest {

void postarItem(TVenda& v, const Item& i, int cupom)
{
    kv::DataSet& ds = *v.cdsItem;
    ds.append();
    ds.setValue(QStringLiteral("ID"), i.id);
    ds.setValue(QStringLiteral("DESCRICAO"), i.descricao);
    ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
    ds.setValue(QStringLiteral("QTD"), i.qtd);
    ds.setValue(QStringLiteral("VALOR"), i.valor);
    ds.setValue(QStringLiteral("DESCONTO"), i.desconto);
    ds.setValue(QStringLiteral("ACRESCIMO"), i.acrescimo);
    // Discount and surcharge are amounts for the whole line, not per unit: 2 x 10.00 with 1.00 off
    // and 0.50 added gives 19.50, while VL_TOTAL_PROD stays at 20.00.
    ds.setValue(QStringLiteral("VALOR_LIQ"), i.qtd * i.valor - i.desconto + i.acrescimo);
    ds.setValue(QStringLiteral("VL_TOTAL_PROD"), i.qtd * i.valor);
    ds.setValue(QStringLiteral("ID_VENDEDOR"), i.vendedor);
    ds.setValue(QStringLiteral("CANCELADO"), i.cancelado);
    // The coupon comes from the argument, not from v.FCupom as in the payment rows; a test that
    // needs both to match must pass the same number.
    ds.setValue(QStringLiteral("CUPOM"), cupom);
    ds.post();
}

void postarPago(TVenda& v, const QString& indice, double valor)
{
    kv::DataSet& ds = *v.cdspagos;
    ds.append();
    ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
    ds.setValue(QStringLiteral("INDICE"), indice);
    ds.setValue(QStringLiteral("VALOR"), valor);
    ds.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
    ds.post();
}

void postarForma(TVenda& v, const QString& indice, double valor)
{
    kv::DataSet& ds = *v.cdsForma;
    ds.append();
    ds.setValue(QStringLiteral("COO"), v.FCupom);
    ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
    ds.setValue(QStringLiteral("INDICE"), indice);
    ds.setValue(QStringLiteral("VALOR"), valor);
    ds.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
    ds.post();
}

void postarBandeira(TVenda& v, const QString& nsu, double valor)
{
    kv::DataSet& ds = *v.cdsBandeiras;
    ds.append();
    ds.setValue(QStringLiteral("COO"), v.FCupom);
    ds.setValue(QStringLiteral("NSU"), nsu);
    ds.setValue(QStringLiteral("NOME_BANDEIRA"), QStringLiteral("VISA"));
    ds.setValue(QStringLiteral("DTHORA_TEF"), QDateTime(QDate(2026, 1, 2), QTime(10, 30, 15)));
    ds.setValue(QStringLiteral("Valor"), valor);
    ds.setValue(QStringLiteral("QTD"), 1);
    // A receipt of 3000 characters makes tests that store or copy the row carry a long text.
    ds.setValue(QStringLiteral("COMPROVANTE1"), QString(3000, u'x'));
    ds.post();
}

void postarCarteira(TVenda& v, const QString& idVenda, double valor)
{
    kv::DataSet& ds = *v.cdsCarteiras;
    ds.append();
    ds.setValue(QStringLiteral("COO"), v.FCupom);
    ds.setValue(QStringLiteral("ID_VENDA"), idVenda);
    ds.setValue(QStringLiteral("NOME_CARTEIRA"), QStringLiteral("PIX"));
    ds.setValue(QStringLiteral("Valor"), valor);
    ds.setValue(QStringLiteral("PENDENTE"), QStringLiteral("N"));
    ds.post();
}

} // namespace vendatest

void LojaVendaFixture::SetUp()
{
    LojaFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be
    // checked here before the connection is used.
    if (HasFatalFailure())
        return;
    exec(QStringLiteral("update CONTRIBUINTE set NOMEFANTASIA = :n, CIDADE = :c, UF = 'SP' where ID = 1"),
         {{QStringLiteral("n"), QStringLiteral("LOJA DEMONSTRAÇÃO")}, {QStringLiteral("c"), QStringLiteral("CAMPINAS")}});
    // Opened after the update, so the dataset holds the name, city and state just written.
    d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    servidorEstacao();
}

void LojaVendaFixture::abrirCaixa(int usuario, const QDate& data)
{
    // DATA_FECHA is left out and stays null, which is what makes this an open shift.
    exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
         {{QStringLiteral("u"), usuario}, {QStringLiteral("d"), data}});
}
