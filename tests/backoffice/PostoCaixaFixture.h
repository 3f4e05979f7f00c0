#pragma once
// A fuel station's open till on each engine: two fuels in two tanks, two
// nozzles, three attendants (two with cards), a previous till with its
// closing readings, and the pump-automation stand-in listening.
#include "DmLojaFixture.h"
#include "backoffice/SecoesPosto.h"
#include "platform/DataSet.h"
#include "platform/TcpLineClient.h"
#include "sale/ParametrosVenda.h"
#include "sim/bombas/Bombas.h"
#include "support/FakeClock.h"
#include "core/PostoDados.h"

#include <QFile>
#include <gtest/gtest.h>

class PostoCaixa : public DmLoja {
protected:
    kvtest::FakeClock relogio{QDateTime(QDate(2026, 3, 10), QTime(22, 0, 0))};
    kvsim::Bombas bombas;
    int usuario = 0;
    // Stays 0 until SetUp() opens the till. The insert helpers stamp their rows with it, so they
    // depend on SetUp() having run to the end.
    int caixa = 0;
    int caixaAnterior = 0;

    static QString S(const char* s) { return QString::fromUtf8(s); }

    void SetUp() override
    {
        DmLoja::SetUp();
        // The return inside the base SetUp() leaves only that function, so the missing store has
        // to be checked again here.
        if (!store)
            return;
        d->Valores().vCaminho = st.path();
        exec("insert into CONTRIBUINTE (ID, NOMEFANTASIA, RAZAOSOCIAL, CNPJ) values (1, 'AUTO POSTO TREVO', "
             "'TREVO COMBUSTIVEIS LTDA', '12.345.678/0001-90')");
        // The query runs when the table is opened, so the row must already be inserted.
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
        exec("insert into USUARIO (NOMEUSUARIO, ID_PERFIL) values ('CAIXA', 1)");
        // The new row has the highest ID because nothing else inserts users meanwhile; novoCaixa()
        // relies on the same rule for tills.
        usuario = d->Conexoes().Conexao.scalar(S("select max(ID) from USUARIO")).toInt();

        // TIPO separates the two groups: '2' for the fuels, '0' for the shop goods.
        exec("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, TIPO) values (10, 'GASOLINA COMUM', 6, '2'), "
             "(11, 'ETANOL HIDRATADO', 4, '2'), (20, 'OLEO MOTOR 1L', 25, '0'), (21, 'ADITIVO RADIADOR', 12, '0')");
        exec("insert into TANQUES (NRTANQUE, DESCRICAO, ID_PRODUTO, ID_CONTRIBUINTE) values ('01', 'GASOLINA', 10, 1), "
             "('02', 'ETANOL', 11, 1)");
        // The controller's nozzle number differs from the station's own ('07' against '001'), so
        // the two cannot be swapped unnoticed.
        exec("insert into BICOS (NRTANQUE, NRBICO, CODIGO, NOME, NRBICO_CONCENTRADOR, NRBOMBA, MIL, ID_CONTRIBUINTE) "
             "values ('01', '001', 10, 'GASOLINA 1', '07', '01', 0, 1), ('02', '002', 11, 'ETANOL 1', '08', '01', 2, 1)");
        exec("insert into VENDEDOR (ID, NOME) values (1, 'ANA'), (2, 'BRUNO'), (3, 'CARLOS')");
        // CARLOS gets no card, which leaves one attendant who cannot be found through a card
        // number.
        exec("insert into CARTAO_ID (ID_VENDEDOR, IDENTFID) values (1, 'C-ANA'), (2, 'C-BRUNO')");

        // The previous till, closed with its readings.
        caixaAnterior = novoCaixa(hoje.addDays(-1), true);
        // The closing meters, 1000 and 2000.5, are where turno() starts its fuelings. The till
        // itself shows 100 litres on nozzle 001 and half a litre on 002.
        exec("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, EI, EF, PRECO) values "
             "(:d, :c, '001', '01', '01', 900, 1000, 6), (:d2, :c2, '002', '02', '01', 2000, 2000.5, 4)",
             {{S("d"), hoje.addDays(-1)}, {S("c"), caixaAnterior}, {S("d2"), hoje.addDays(-1)}, {S("c2"), caixaAnterior}});
        exec("insert into CAIXA_TANQUES (ID_CAIXA, DATA, NRTANQUE, QTD_A, QTD_FISICO) values "
             "(:c, :d, '01', 6000, 5000), (:c2, :d2, '02', 3500, 3000)",
             {{S("d"), hoje.addDays(-1)}, {S("c"), caixaAnterior}, {S("d2"), hoje.addDays(-1)}, {S("c2"), caixaAnterior}});
        // Opened after the previous till so that it gets the higher ID.
        caixa = novoCaixa(hoje, false);

        const int porta = bombas.start();
        ASSERT_GT(porta, 0);
        d->Posto().IdTCPClient1.port = quint16(porta);
        d->Posto().IdTCPClient1.readTimeoutMs = 2000;
        d->Posto().IdTCPClient1.connectTimeoutMs = 2000;
        d->Valores().vPostoIP = S("127.0.0.1");
    }
    void TearDown() override
    {
        // Stops before the base destroys the data module whose client points at it. This also runs
        // when SetUp() returned early and nothing was started.
        bombas.stop();
        DmLoja::TearDown();
    }

    // Opens a till at 06:00 with a balance of 100 and returns its ID. An open till is one whose
    // closing date is null, hence the typed empty variant; a closed one gets its own day as
    // closing date. The user must exist first, since its ID goes into the row.
    int novoCaixa(const QDate& dia, bool fechado)
    {
        d->Conexoes().Conexao.exec(
            S("insert into CAIXA (ID_USUARIO, DATA, HORA, SALDO_INICIAL, DATA_FECHA) values (:u, :d, :h, 100, :f)"),
            {{S("u"), usuario},
             {S("d"), dia},
             {S("h"), QDateTime(dia, QTime(6, 0))},
             {S("f"), fechado ? QVariant(dia) : QVariant(QMetaType(QMetaType::QDate))}});
        return d->Conexoes().Conexao.scalar(S("select max(ID) from CAIXA")).toInt();
    }

    void exec(const char* sql, const kv::db::Params& p = {}) { d->Conexoes().Conexao.exec(S(sql), p); }
    QVariant scalar(const char* sql, const kv::db::Params& p = {}) { return d->Conexoes().Conexao.scalar(S(sql), p); }

    // One fueling in both tables (the ID the store hands out); returns it.
    int abastecimento(int n, const char* bico, double litros, double preco, double eAnt, double e,
                      const char* cartao = "", const char* cupom = "", double desconto = 0, int idCaixa = -1)
    {
        exec("insert into BICOSABAST (NRBICO) values (:b)", {{S("b"), S(bico)}});
        // Asked for right after the insert, before another row can change the answer. The history
        // row is then given the same ID, which is what ties the two tables together.
        const int id = int(d->Conexoes().Conexao.lastIdentity(S("BICOSABAST"), S("ID")));
        exec("insert into BICOSABASTHIST (ID, NRBICO) values (:id, :b)", {{S("id"), id}, {S("b"), S(bico)}});
        // Both tables receive identical values. The total is litres times price with the discount
        // kept apart: 20 litres at 6 give 120 even with a discount of 2. The number n only sets
        // the minute, so 1 and 61 both fall on 08:01. A negative idCaixa means the current till.
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
            d->Conexoes().Conexao.exec(
                S("update %1 set DATA = :d, HORA = :h, TOTAL_LITROS = :l, TOTAL_LITROS_AJUSTADO = :l2, "
                  "PRECO_UNITARIO = :p, TOTAL_PAGAR = :t, DESCONTO = :de, ENCERRANTE_ANTERIOR = :ea, "
                  "ENCERRANTE = :e, CARTAO = :ca, CUPOM = :cu, CUPOM_SN = 0, ID_CAIXA = :c where ID = :id")
                    .arg(QLatin1String(t)),
                {{S("d"), QDateTime(hoje, QTime(0, 0))},
                 {S("h"), QDateTime(hoje, QTime(8, n % 60))},
                 {S("l"), litros},
                 {S("l2"), litros},
                 {S("p"), preco},
                 {S("t"), litros * preco},
                 {S("de"), desconto},
                 {S("ea"), eAnt},
                 {S("e"), e},
                 {S("ca"), S(cartao)},
                 {S("cu"), S(cupom)},
                 {S("c"), idCaixa < 0 ? caixa : idCaixa},
                 {S("id"), id}});
        return id;
    }
    // The serial matches the station name that the base fixture sets. The coupon number also gives
    // the minute, so coupon 2 is at 09:02.
    void cupom(int coo)
    {
        exec("insert into CF_CUPOM (COO, SERIAL, ID_CAIXA, DATA_MOVIMENTO, DATAHORA, CANCELADO) "
             "values (:coo, 'PDV-1', :c, :d, :dh, 'N')",
             {{S("coo"), coo}, {S("c"), caixa}, {S("d"), hoje}, {S("dh"), QDateTime(hoje, QTime(9, coo % 60))}});
    }
    // Net and gross totals are both quantity times price, so a discount never shows in an item. An
    // empty bico marks shop goods and leaves pump and tank empty; since its first character is
    // read, bico must not be null.
    void item(int coo, int n, int produto, const char* descricao, double qtd, double valor, const char* bico = "",
              const char* seqAbast = "", const char* idfVendedor = "", const char* idVendedor = "")
    {
        exec("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, VALOR_LIQ, "
             "VL_TOTAL_PROD, CANCELADO, ID_CAIXA, BICO, BOMBA, TANQUE, SEQ_ABAST, IDF_VENDEDOR, ID_VENDEDOR) values "
             "(:coo, 'PDV-1', :i, :p, :ds, :q, :v, :l, :l2, 'N', :c, :b, :bo, :t, :s, :iv, :vd)",
             {{S("coo"), coo},
              {S("i"), n},
              {S("p"), produto},
              {S("ds"), S(descricao)},
              {S("q"), qtd},
              {S("v"), valor},
              {S("l"), qtd * valor},
              {S("l2"), qtd * valor},
              {S("c"), caixa},
              {S("b"), S(bico)},
              {S("bo"), *bico ? S("01") : QString()},
              {S("t"), *bico ? S("02") : QString()},
              {S("s"), S(seqAbast)},
              {S("iv"), S(idfVendedor)},
              {S("vd"), S(idVendedor)}});
    }
    // Amounts are not compared with the items, so the caller must make the tenders of a coupon add
    // up. The number n tells apart several tenders of one coupon.
    void pagamento(int coo, int n, const char* descricao, double valor)
    {
        exec("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, INDICE, DESCRICAO, VALOR, CANCELADO, ID_CAIXA) "
             "values (:coo, 'PDV-1', :n, '1', :ds, :v, 'N', :c)",
             {{S("coo"), coo}, {S("n"), n}, {S("ds"), S(descricao)}, {S("v"), valor}, {S("c"), caixa}});
    }
    // Card payments go to their own table, apart from pagamento(). The id doubles as the NSU, so
    // distinct ids also give distinct NSUs.
    void cartao(int id, int coo, const char* host, const char* bandeira, double valor)
    {
        exec("insert into CF_BANDEIRAS_FPG (ID, COO, SERIAL, NOME_BANDEIRA, HOST, VALOR, NSU, DTHORA_TEF) "
             "values (:id, :coo, 'PDV-1', :b, :h, :v, :nsu, :dh)",
             {{S("id"), id}, {S("coo"), coo}, {S("b"), S(bandeira)}, {S("h"), S(host)}, {S("v"), valor},
              {S("nsu"), QString::number(id)}, {S("dh"), QDateTime(hoje, QTime(9, 30))}});
    }
    void despesa(int id, const char* historico, double valor, int vendedor)
    {
        exec("insert into CF_DESPESAS (ID, ID_CAIXA, DATA, VALOR, HISTORICO, TIPO, ID_VENDEDOR) "
             "values (:id, :c, :d, :v, :h, 'SANGRIA', :vd)",
             {{S("id"), id}, {S("c"), caixa}, {S("d"), QDateTime(hoje, QTime(12, 0))}, {S("v"), valor},
              {S("h"), S(historico)}, {S("vd"), vendedor}});
    }

    // The shift: ANA and BRUNO sell by card, a fueling without a card, a
    // calibration, a manual etanol item; ANA's coupon also carries her shop
    // goods (her tenders count once), BRUNO's a card with an ELO host.
    void turno()
    {
        // Each fueling starts at the meter where the last one on its nozzle ended: 1000, 1020,
        // 1025, 1027 on 001 and 2000.5, 2010.5, 2013.5 on 002. That makes 27 and 13 litres.
        // Changing one volume means moving the later readings too.
        abastecimento(1, "001", 20, 6, 1000, 1020, "C-ANA", "1", 2);
        abastecimento(2, "002", 10, 4, 2000.5, 2010.5, "C-BRUNO", "2");
        abastecimento(3, "001", 5, 6, 1020, 1025, "C-ANA");
        // No coupon number: this fueling has ANA's card but was not sold on any coupon below.
        abastecimento(4, "001", 2, 6, 1025, 1027);
        abastecimento(5, "002", 3, 4, 2010.5, 2013.5, "C-BRUNO", "F");
        cupom(1);
        item(1, 1, 10, "GASOLINA COMUM", 20, 6, "001", "1", "C-ANA");
        // The oil names ANA by her ID, while the fuel line above names her by card, so both ways
        // have to lead to the same attendant.
        item(1, 2, 20, "OLEO MOTOR 1L", 1, 25, "", "", "", "1");
        // Coupon 1 balances with the card included: 120 of fuel plus 25 of oil less the discount
        // of 2 is 143, paid as 50, 53 and 40.
        pagamento(1, 1, "VALE FROTA", 50);
        pagamento(1, 2, "DINHEIRO", 53);
        cartao(1, 1, "", "VISA", 40);
        cupom(2);
        item(2, 1, 11, "ETANOL HIDRATADO", 10, 4, "002", "2", "C-BRUNO");
        cartao(2, 2, "ELO_DEB", "ELO", 40);
        cupom(3);
        // Has a nozzle but no fueling number and no card, and no fueling above carries coupon 3.
        item(3, 1, 11, "ETANOL HIDRATADO", 4, 4, "002");
        pagamento(3, 1, "DINHEIRO", 16);
        despesa(1, "SANGRIA FRENTISTA", 30, 1);
        despesa(2, "SANGRIA FRENTISTA", 5, 2);
    }

    // The connection is tried when the callback is called, not here. It captures the fixture, so
    // it must not be kept beyond the test.
    std::function<QString()> teste()
    {
        return [this] { return d->Pecas().ConectarPosto(true); };
    }
    // The price callback reaches the pump client through the data module, so the returned object
    // must be destroyed before TearDown(). The till's user is set after construction and has to be
    // in place before the sections are used.
    std::unique_ptr<TSecoesPostoCaixa> secoes(TParametrosPosto p = {})
    {
        auto s = std::make_unique<TSecoesPostoCaixa>(d->Conexoes().Conexao, 1, d->Valores().vDataECF, p, teste(),
                                                     [this](const QString& b) { return d->Posto().GetPrecoBico(b); });
        s->IdUsuarioCaixa = usuario;
        return s;
    }
};
