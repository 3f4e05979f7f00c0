/*
 * Fills the store with products and sets up item entry over it. SetUp lets the base fixture open
 * the station, adds the terminal record, the discount and the products, opens the till and ends
 * with montar, which needs all of these in place. The sale is built first, then the coupon from
 * it, then the entry from both, and they are released in the opposite order. A test may call
 * montar again for a fresh sale over the same store.
 */
#include "EntradaFixture.h"

#include "platform/DataSet.h"
#include "platform/Database.h"

namespace entradatest {

void criarProdutos(kv::db::Connection& c)
{
    // Values left out take the defaults of Produto, so MILHO has stock 10 and rate 18. The code
    // 555555 is ambiguous on purpose: it is the ID of SAL and the EAN of ACUCAR.
    const Produto produtos[] = {
        {123, "78912345", "ARROZ 5KG", 3.00, 2.50},
        {124, "7890000000124", "MILHO", 3.00},
        {200, "7891234567895", "FEIJAO", 20.00, 0, 5, "0", "N", "T", 0},
        {555555, "111", "SAL", 1.50},
        {556, "555555", "ACUCAR", 4.00},
        {300, "7890000000399", "CAMISA", 50.00, 0, 10, "6"},
        {400, "7890000000400", "VELHO", 9.00, 0, 10, "0", "S"},
        {500, "7890000000500", "GASOLINA", 6.00, 0, 10, "2"},
        {600, "7890000000600", "BRINDE", 0.00},
        {700, "7890000000700", "OLEO", 10.00},
        {800, "7890000000800", "PAO", 2.00, 0, 1, "8", "N", "S", 5},
    };
    // One transaction spans the products, the company price, the variants and the warehouse price,
    // up to the commit at the end.
    kv::db::Transaction t(c);
    for (const Produto& p : produtos)
        c.execute(QStringLiteral("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VL_ATACADO, "
                                 "VALOR_CUSTO, ESTOQUE, ESTOQUE_MIN, ICMS_STB, ICMS_ALIQ, ISS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) "
                                 "values (:id, :ean, '10063021', :d, 'UN', :tipo, :v, :a, 1, :e, 0, :stb, :aliq, :aliq, 'A', 'T', :i)"),
                  {{QStringLiteral("id"), p.id},
                   {QStringLiteral("ean"), QString::fromLatin1(p.ean)},
                   {QStringLiteral("d"), QString::fromLatin1(p.descricao)},
                   {QStringLiteral("tipo"), QString::fromLatin1(p.tipo)},
                   {QStringLiteral("v"), p.valor},
                   {QStringLiteral("a"), p.atacado},
                   {QStringLiteral("e"), p.estoque},
                   {QStringLiteral("stb"), QString::fromLatin1(p.stb)},
                   {QStringLiteral("aliq"), p.aliquota},
                   {QStringLiteral("i"), QString::fromLatin1(p.inativo)}});
    // Differs from the product's own 3.00 and stock of 10, so a test can tell which record was
    // read.
    c.execute(QStringLiteral("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, ESTOQUE) values (123, 1, 3.20, 7)"));
    c.execute(QStringLiteral("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, DESCRICAO, VALOR, ESTOQUE, GRADE_BARRAS) "
                             "values (300, '300-AZ', 'AZUL', 55, 3, '7890000000300')"));
    // This variant has price 0, unlike the blue one at 55, while the product itself costs 50.
    c.execute(QStringLiteral("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, DESCRICAO, VALOR, ESTOQUE, GRADE_BARRAS) "
                             "values (300, '300-VM', 'VERMELHA', 0, 4, '7890000000301')"));
    c.execute(QStringLiteral("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, DESCRICAO, VALOR, ESTOQUE, GRADE_BARRAS) "
                             "values (400, '400-X', 'X', 9, 1, '7890000000401')"));
    c.execute(QStringLiteral("insert into PRODUTOS_DEPOSITO (ID_PRODUTO, ID_DEPOSITO, VALOR) values (700, 3, 8.00)"));
    t.commit();
}

} // namespace entradatest

void EntradaFixture::SetUp()
{
    LojaFixture::SetUp();
    // A fatal assertion in the base SetUp ends only that function, so it has to be checked here
    // before d is used.
    if (HasFatalFailure())
        return;
    // The same serial must stand in the ECF row below and in the filter of cupomColuna.
    d->Valores().FSerie = QStringLiteral("SERIE01");
    exec(QStringLiteral("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
    d->Tabelas().QryECF.open(d->Conexoes().Conexao, QStringLiteral("select * from ECF"));
    exec(QStringLiteral("update PERFIL set DESCONTOCF = 5 where CODIGO = :p"), {{QStringLiteral("p"), kPerfilCaixa}});
    entradatest::criarProdutos(d->Conexoes().Conexao);
    idCaixa = abrirCaixaHoje();
    montar();
}

void EntradaFixture::TearDown()
{
    entrada.reset();
    cupom.reset();
    venda.reset();
    LojaFixture::TearDown();
}

void EntradaFixture::montar()
{
    // The old entry and coupon go first, because assigning the new sale destroys the one they were
    // built on.
    entrada.reset();
    cupom.reset();
    venda = std::make_unique<TVenda>(st.path());
    venda->CriarDataSetsVenda();
    cupom = std::make_unique<TCupomVenda>(*venda, d->Conexoes().Conexao, EstacaoVenda(d->Pecas()));
    cupom->FIDUsuario = kCaixa;
    entrada = std::make_unique<TEntradaItem>(*venda, *cupom, d->Conexoes().Conexao, par, 1, EstacaoVenda(d->Pecas()));
    entrada->FIDUsuario = kCaixa;
    // The handler looks up entrada when it runs, so items may be posted only while the entry
    // exists.
    venda->cdsItemBeforePost = [this](kv::DataSet& ds) { entrada->cdsItemBeforePost(ds); };
}

int EntradaFixture::abrirCaixaHoje()
{
    // The date is refreshed before it is stored, so that the lookup by day finds the row just
    // inserted.
    d->Servicos().AtualizaDataHora();
    exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
         {{QStringLiteral("u"), kCaixa}, {QStringLiteral("d"), d->Servicos().DataHoje()}});
    return d->Servicos().GetCaixaAbertoDia(kCaixa);
}

QVariant EntradaFixture::cupomColuna(int coo, const char* coluna)
{
    // A column name cannot be a bound parameter, so it is pasted into the text and must be a plain
    // column name.
    return scalar(QStringLiteral("select %1 from CF_CUPOM where COO = :c and SERIAL = 'SERIE01'").arg(QString::fromLatin1(coluna)),
                  {{QStringLiteral("c"), coo}});
}

int EntradaFixture::contar(const QString& sql) { return scalar(sql).toInt(); }
