// The fuel sections of the closing report over a fuel station's till with
// two attendants, a fueling without card, a calibration and a manual item:
// golden texts with the automation up (compared) and down (calculated), the
// nozzle and tank rows they complete, the blind sheet, and the automation
// silent or answering rubbish to the probe.
#include "PostoCaixaFixture.h"
#include "backoffice/FaceCaixaMenu.h"
#include "backoffice/RelatorioCaixa.h"
#include "backoffice/uFormMenu.h"
#include "support/Golden.h"
#include "core/PostoDados.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>


namespace {

class VisaoNula : public TVisaoConferencia {
public:
    QStringList memo;
    void MostrarRelatorio(const QStringList& l) override { memo = l; }
    QStringList LinhasRelatorio() const override { return memo; }
    void MostrarEncerrantes() override {}
    void FecharTela() override {}
};

// The fuel sections of a report: from the fuel sold to the end of the
// attendants, then the nozzle and tank closings. Compared with
// tests/backoffice/data/<nome>; KV_ATUALIZAR_GOLDEN=1 rewrites it.
void compararGolden(const QStringList& linhas, const char* nome)
{
    const int inicio = int(linhas.indexOf(QStringLiteral("[ABASTECIMENTOS AUTOMAÇÃO]")));
    const int cupons = int(linhas.indexOf(QStringLiteral("[CUPONS]")));
    int bicos = -1;
    for (int i = 0; i < linhas.size() && bicos < 0; ++i)
        if (linhas.at(i).startsWith(QStringLiteral("[FECHAMENTO POR BICO")))
            bicos = i;
    ASSERT_TRUE(inicio >= 0 && cupons > inicio && bicos > cupons) << linhas.join(u'\n').toStdString();
    const QString obtido = (linhas.mid(inicio, cupons - 2 - inicio) + QStringList{QStringLiteral("...")}
                            + linhas.mid(bicos - 2))
                               .join(u'\n')
                           + u'\n';
    const QString caminho = QStringLiteral(KV_TEST_DATA_DIR "/") + QLatin1String(nome);
    kvtest::compararGolden(obtido, caminho);
}

} // namespace

class SecoesPosto : public PostoCaixa {
protected:
    TParametrosVenda params;
    VisaoNula visao;

    QStringList relatorio(TSecoesPostoCaixa& s, bool cego = false)
    {
        params.TipoAtividade = 2;
        params.CaixaCego = cego;
        TRelatorioCaixa r(d->Pecas(), params, {}, visao, &s);
        r.vIDUsuario = usuario;
        r.FNomeUsuario = S("CAIXA");
        return r.Montar(caixa);
    }
    double leitura(const char* coluna, const char* tabela, const char* chave, const char* valor)
    {
        return d->Conexoes()
            .Conexao
            .scalar(S("select %1 from %2 where ID_CAIXA = :c and %3 = :k").arg(S(coluna), S(tabela), S(chave)),
                    {{S("c"), caixa}, {S("k"), S(valor)}})
            .toDouble();
    }
};

// Automation down: the calculated nozzle closing, whose "LT" column holds
// the litres the totalizers turned. The rows are created with the previous
// till's readings and carry the till's sales and calibrations.
TEST_P(SecoesPosto, FechamentoCalculadoCriaAsLinhasDoCaixa)
{
    if (!store)
        return;
    turno();
    bombas.stop();
    auto s = secoes();
    relatorio(*s);
    exec("update CAIXA_BICOS set EF = 1027 where NRBICO = '001' and ID_CAIXA = :c", {{S("c"), caixa}});
    exec("update CAIXA_BICOS set EF = 2013.5 where NRBICO = '002' and ID_CAIXA = :c", {{S("c"), caixa}});
    compararGolden(relatorio(*s), "posto_calculado.txt");

    EXPECT_DOUBLE_EQ(leitura("EI", "CAIXA_BICOS", "NRBICO", "001"), 1000);
    EXPECT_DOUBLE_EQ(leitura("EI", "CAIXA_BICOS", "NRBICO", "002"), 2000.5);
    EXPECT_DOUBLE_EQ(leitura("VENDAS", "CAIXA_BICOS", "NRBICO", "001"), 27);
    EXPECT_DOUBLE_EQ(leitura("VENDASVALOR", "CAIXA_BICOS", "NRBICO", "001"), 160);
    EXPECT_DOUBLE_EQ(leitura("AFERICAO", "CAIXA_BICOS", "NRBICO", "002"), 3);
    EXPECT_DOUBLE_EQ(leitura("PRECO", "CAIXA_BICOS", "NRBICO", "002"), 4);
    EXPECT_DOUBLE_EQ(leitura("QTD_A", "CAIXA_TANQUES", "NRTANQUE", "01"), 5000);
    EXPECT_DOUBLE_EQ(leitura("VENDAS", "CAIXA_TANQUES", "NRTANQUE", "02"), 10);

    // A second run adds no rows and keeps the readings typed in between.
    exec("update CAIXA_BICOS set EF = 1030 where NRBICO = '001' and ID_CAIXA = :c", {{S("c"), caixa}});
    const QStringList l = relatorio(*s);
    EXPECT_EQ(scalar("select count(*) from CAIXA_BICOS where ID_CAIXA = :c", {{S("c"), caixa}}).toInt(), 2);
    EXPECT_EQ(scalar("select count(*) from CAIXA_TANQUES where ID_CAIXA = :c", {{S("c"), caixa}}).toInt(), 2);
    EXPECT_DOUBLE_EQ(leitura("EF", "CAIXA_BICOS", "NRBICO", "001"), 1030);
    // 30 litres turned: the litres, then the money of 30 litres and the 3 litres not sold.
    EXPECT_TRUE(l.contains(S("LT      30,00 R$     180,00 DIF  3,000"))) << l.join(u'\n').toStdString();
}

// A nozzle in its first till has no earlier reading: its row starts from
// the totalizer of the nozzle register.
TEST_P(SecoesPosto, BicoNovoComecaDoEncerranteDoCadastro)
{
    if (!store)
        return;
    exec("insert into BICOS (NRTANQUE, NRBICO, CODIGO, NOME, NRBICO_CONCENTRADOR, NRBOMBA, MIL, EI, ID_CONTRIBUINTE) "
         "values ('01', '003', 10, 'GASOLINA 2', '09', '02', 0, 7000.25, 1)");
    bombas.stop();
    auto s = secoes();
    relatorio(*s);
    EXPECT_DOUBLE_EQ(leitura("EI", "CAIXA_BICOS", "NRBICO", "003"), 7000.25);
    EXPECT_DOUBLE_EQ(leitura("EI", "CAIXA_BICOS", "NRBICO", "001"), 1000) << "the previous till first";
}

// Automation up, with the final readings typed: the nozzle closing compared
// with the automation's sales, and the blind sheet's readings.
TEST_P(SecoesPosto, FechamentoContraAutomacaoEFolhaCega)
{
    if (!store)
        return;
    turno();
    auto s = secoes();
    relatorio(*s);
    exec("update CAIXA_BICOS set EF = 1027 where NRBICO = '001' and ID_CAIXA = :c", {{S("c"), caixa}});
    exec("update CAIXA_BICOS set EF = 2013.5 where NRBICO = '002' and ID_CAIXA = :c", {{S("c"), caixa}});
    exec("update CAIXA_TANQUES set QTD_FISICO = 4970 where NRTANQUE = '01' and ID_CAIXA = :c", {{S("c"), caixa}});
    compararGolden(relatorio(*s), "posto_automacao.txt");
    EXPECT_TRUE(bombas.linhas().contains(S("CONEXAO")));

    const QStringList cega = relatorio(*s, true);
    const QStringList esperado{S("BIC EI              EF                  "), QString(40, u'-'),
                               S("001       1.000,000      1.027,000"), S("002       2.000,500      2.013,500")};
    EXPECT_EQ(cega.mid(cega.size() - 4), esperado);
    EXPECT_TRUE(cega.first().startsWith(S("FECHAMENTO CEGO DO CAIXA")));
}

// The probe's reply is read and ignored: rubbish still counts as up; a
// silent program is given up after the channel's read limit.
TEST_P(SecoesPosto, AutomacaoSilenciosaOuComRespostaInvalida)
{
    if (!store)
        return;
    turno();
    struct Caso {
        kvsim::Bombas::Modo modo;
        const char* titulo;
    };
    const Caso casos[] = {{kvsim::Bombas::Modo::Lixo, "[FECHAMENTO POR BICO vs AUTOMACAO]"},
                          {kvsim::Bombas::Modo::Silencio, "[FECHAMENTO POR BICO - CALCULADO]"},
                          {kvsim::Bombas::Modo::Fechar, "[FECHAMENTO POR BICO - CALCULADO]"},
                          {kvsim::Bombas::Modo::Normal, "[FECHAMENTO POR BICO vs AUTOMACAO]"}};
    d->Posto().IdTCPClient1.readTimeoutMs = 300;
    auto s = secoes();
    for (const Caso& c : casos) {
        bombas.setModo(c.modo);
        const QStringList l = relatorio(*s);
        EXPECT_TRUE(l.contains(S(c.titulo))) << c.titulo;
    }
}

// A till without fuel: both headings, no totals, no calibration figures,
// and a single rule where the attendants would be.
TEST_P(SecoesPosto, CaixaSemAbastecimentos)
{
    if (!store)
        return;
    auto s = secoes();
    const QStringList l = relatorio(*s);
    const int i = int(l.indexOf(S("[ABASTECIMENTOS AUTOMAÇÃO]")));
    ASSERT_GE(i, 0);
    const QString regua(40, u'-');
    const QStringList esperado{S("[ABASTECIMENTOS AUTOMAÇÃO]"),
                               S("COMBUSTIVEL        LITROS     TOTAL     "),
                               regua,
                               QString(),
                               QString(),
                               S("[*ABASTECIMENTOS MANUAL]"),
                               S("COMBUSTIVEL        LITROS     TOTAL     "),
                               regua,
                               QString(),
                               QString(),
                               S("AFERIÇÕES LT                      0,00"),
                               S("AFERIÇÕES R$                      0,00"),
                               regua,
                               QString(),
                               QString(),
                               S("[CUPONS]")};
    EXPECT_EQ(l.mid(i, esperado.size()), esperado);
}

// "Leitura Tanques" on the cash conference shows the open till's tank rows
// as the closing left them (the previous till's rows are not shown): the
// opening reading, entries, sales, the expected closing stock and the
// losses against the measurement.
TEST_P(SecoesPosto, LeituraTanquesMostraAsLinhasDoCaixaAberto)
{
    if (!store)
        return;
    turno();
    bombas.stop();
    auto s = secoes();
    relatorio(*s);
    exec("update CAIXA_TANQUES set QTD_FISICO = 4970, ENTRADA = 100 where NRTANQUE = '01' and ID_CAIXA = :c",
         {{S("c"), caixa}});
    relatorio(*s);

    TServicosMenu servicos;
    servicos.estacao = kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr};
    servicos.pasta = st.path();
    servicos.tipoAtividade = 2;
    servicos.idUsuario = usuario;
    TFormMenu menu(servicos, kv::retaguarda::faceCaixa());
    menu.vOperacao = S("C");
    menu.vIDUsuario = usuario;
    menu.show();
    auto* botao = menu.findChild<QPushButton*>(S("btnTanques"));
    auto* grade = menu.findChild<QTableView*>(S("GridTanques"));
    ASSERT_TRUE(botao && grade);
    ASSERT_FALSE(botao->isHidden());
    botao->click();
    EXPECT_EQ(menu.PaginasCaixa()->currentWidget()->objectName(), S("TabTanques"));

    QAbstractItemModel* m = grade->model();
    ASSERT_NE(m, nullptr);
    QStringList titulos;
    for (int c = 0; c < m->columnCount(); ++c)
        titulos << m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titulos, (QStringList{S("Tanque"), S("Leitura Inicial"), S("Entradas"), S("Vendas em LT"),
                                    S("Vendas em R$"), S("Leitura Final"), S("Medição"), S("Perdas")}));
    QList<QStringList> linhas;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList l;
        for (int c = 0; c < m->columnCount(); ++c)
            l << m->data(m->index(r, c), Qt::DisplayRole).toString();
        linhas << l;
    }
    // 01: 5000 - 27 sold + 100 received = 5073 expected, 4970 measured.
    // 02: the calibration is not a sale; nothing measured yet.
    const QList<QStringList> esperado{
        {S("01"), S("5.000,000"), S("100,000"), S("27,000"), S("160,00"), S("5.073,000"), S("4.970,000"), S("-103,000")},
        {S("02"), S("3.000,000"), S("0,000"), S("10,000"), S("40,00"), S("2.990,000"), S("0,000"), S("-2.990,000")}};
    EXPECT_EQ(linhas, esperado);

    // Read afresh on every press: a measurement typed elsewhere shows up.
    exec("update CAIXA_TANQUES set QTD_FISICO = 2985 where NRTANQUE = '02' and ID_CAIXA = :c", {{S("c"), caixa}});
    menu.findChild<QPushButton*>(S("btnVendas"))->click();
    botao->click();
    EXPECT_EQ(grade->model()->data(grade->model()->index(1, 6), Qt::DisplayRole).toString(), S("2.985,000"));
}

KV_INSTANTIATE_STORE_TEST(SecoesPosto);
