// The totalizer page: initial readings from the previous till, final
// readings captured from the pump-automation stand-in (answering, silent,
// dropped, answering rubbish) or suggested from the till's fuelings, the
// gap fuelings written into both fueling tables and listed in Dif.txt, and
// the totalizer slip.
#include "PostoCaixaFixture.h"
#include "backoffice/EncerrantesCaixa.h"
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/BrNumbers.h"
#include "core/PostoDados.h"
#include "core/uFuncoes.h"

#include <QDir>

class Encerrantes : public PostoCaixa {
protected:
    TParametrosVenda params;
    int relatorios = 0;
    int vinculos = 0;
    QStringList espera;
    QList<QStringList> impressos;

    void SetUp() override
    {
        PostoCaixa::SetUp();
        if (!store)
            return;
        exec("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, EI, EF, PRECO) values "
             "(:d, :c, '001', '01', '01', 1000, 0, 6), (:d2, :c2, '002', '02', '01', 2000.5, 0, 4)",
             {{S("d"), hoje}, {S("c"), caixa}, {S("d2"), hoje}, {S("c2"), caixa}});
    }
    TEncerrantesCaixa pagina()
    {
        TServicosEncerrantes s;
        s.Conectar = [this] { return d->Pecas().ConectarPosto(false); };
        s.Pedir = [this](const QString& l) { return d->Posto().IdTCPClient1.request(l); };
        s.GerarRelatorio = [this] { ++relatorios; };
        s.VincularAbastecimentos = [this] { ++vinculos; };
        s.Espera = [this](bool m) { espera << (m ? S("mostra") : S("fecha")); };
        s.Cabecalho = [](QStringList& l) { l << S("AUTO POSTO TREVO"); };
        s.Imprimir = [this](const QStringList& l) { impressos << l; };
        s.Avisar = [](const QString& texto, bool erro) {
            TExec::ShowMess(texto, erro ? QStringLiteral("Erro") : QStringLiteral("Aviso"), {QStringLiteral("OK")},
                            erro ? TExec::MessError : TExec::MessAviso);
        };
        TEncerrantesCaixa e(d->Conexoes().Conexao, 1, params, std::move(s));
        e.IdCaixa = caixa;
        e.IdUsuario = usuario;
        e.DataECF = hoje;
        e.Pasta = st.path();
        return e;
    }
    double ef(const char* bico)
    {
        return scalar("select EF from CAIXA_BICOS where ID_CAIXA = :c and NRBICO = :b", {{S("c"), caixa}, {S("b"), S(bico)}})
            .toDouble();
    }
    QString dif()
    {
        QFile f(QDir(st.path()).filePath(S("Dif.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : S("<ausente>");
    }
    // Fuelings with a gap of 0.25 l at 6.00 and one at 4.00 (both sold as
    // gaps), one differing only beyond the second decimal and one of 0.10 l
    // at 6.00 (0.60: not a gap).
    void abastecimentosComFalhas()
    {
        abastecimento(1, "001", 10, 6, 1000, 1010);
        abastecimento(2, "001", 4.75, 6, 1010.25, 1015.004);
        abastecimento(3, "001", 1, 6, 1015.001, 1016);
        abastecimento(4, "001", 3.9, 6, 1016.1, 1020);
        abastecimento(5, "002", 4.5, 4, 2000.5, 2005);
        abastecimento(6, "002", 4.75, 4, 2005.25, 2010);
    }
};

TEST_P(Encerrantes, CapturaDaAutomacaoComFalhasEntreAbastecimentos)
{
    if (!store)
        return;
    abastecimentosComFalhas();
    bombas.setEncerrante(S("07"), S("1.020,000"));
    bombas.setEncerrante(S("08"), S("1.234.567,890")); // MIL 2: two million more
    pagina().ConferirEncerrantes(S("C"));

    EXPECT_DOUBLE_EQ(ef("001"), 1020);
    EXPECT_DOUBLE_EQ(ef("002"), 3234567.89);
    EXPECT_EQ(scalar("select MIL from CAIXA_BICOS where ID_CAIXA = :c and NRBICO = '002'", {{S("c"), caixa}}).toInt(), 2);
    EXPECT_TRUE(bombas.linhas().contains(S("|E|07|L|")));
    EXPECT_EQ(dif(), S("IDANT: 1;ID: 2 EF: 1.010,00; EI: 1.010,25; DIF: 0,25\n"
                       "IDANT: 5;ID: 6 EF: 2.005,00; EI: 2.005,25; DIF: 0,25\n"));

    // Each gap is a free fueling of the till, in both tables under one ID.
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        const auto r = d->Conexoes().Conexao.rows(
            S("select NRBICO, TOTAL_LITROS, TOTAL_PAGAR, PRECO_UNITARIO, ENCERRANTE_ANTERIOR, ENCERRANTE, CUPOM_SN, "
              "ID_CAIXA, INTEGRIDADE, CHECKSUM, RESULTADO, ID from %1 where ID > 6 order by ID")
                .arg(S(t)));
        ASSERT_EQ(r.size(), 2u) << t;
        EXPECT_EQ(r[0].value(0).toString(), S("001"));
        EXPECT_NEAR(r[0].value(1).toDouble(), 0.25, 1e-9);
        EXPECT_NEAR(r[0].value(2).toDouble(), 1.5, 1e-9);
        EXPECT_DOUBLE_EQ(r[0].value(3).toDouble(), 6);
        EXPECT_DOUBLE_EQ(r[0].value(4).toDouble(), 1010);
        EXPECT_DOUBLE_EQ(r[0].value(5).toDouble(), 1010.25);
        EXPECT_EQ(r[0].value(6).toInt(), 0);
        EXPECT_EQ(r[0].value(7).toInt(), caixa);
        EXPECT_EQ(r[0].value(8).toInt() * 100 + r[0].value(9).toInt() * 10 + r[0].value(10).toInt(), 11);
        EXPECT_NEAR(r[1].value(2).toDouble(), 1.0, 1e-9);
    }
    EXPECT_EQ(scalar("select count(*) from BICOSABAST a join BICOSABASTHIST h on h.ID = a.ID where a.ID > 6").toInt(), 2);
    EXPECT_EQ(relatorios, 1);
    EXPECT_EQ(vinculos, 1);
    EXPECT_EQ(espera, (QStringList{S("mostra"), S("fecha")}));
}

// The automation silent past the read limit, or dropping the line: no
// reading, the till's highest totalizer stands in and the operator is told
// for which nozzles. Rubbish for one nozzle: the operator is told which, the
// nozzles before keep their readings, that nozzle and the rest stay
// untouched, no gap is searched.
TEST_P(Encerrantes, AutomacaoSilenciosaCaidaOuComRespostaInvalida)
{
    if (!store)
        return;
    abastecimentosComFalhas();
    d->Posto().IdTCPClient1.readTimeoutMs = 300;
    for (const auto modo : {kvsim::Bombas::Modo::Silencio, kvsim::Bombas::Modo::Fechar}) {
        bombas.setModo(modo);
        op.messages.clear();
        pagina().ConferirEncerrantes(S("C"));
        EXPECT_DOUBLE_EQ(ef("001"), 1020);
        EXPECT_DOUBLE_EQ(ef("002"), 2010);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages.front().title, S("Aviso"));
        EXPECT_TRUE(op.lastText().contains(S("bico(s) 001, 002:"))) << op.lastText().toStdString();
    }
    op.messages.clear();
    EXPECT_EQ(relatorios, 2);

    exec("update CAIXA_BICOS set EF = 0 where ID_CAIXA = :c", {{S("c"), caixa}});
    QFile::remove(QDir(st.path()).filePath(S("Dif.txt")));
    bombas.setModo(kvsim::Bombas::Modo::Normal);
    bombas.setEncerrante(S("07"), S("1.500,000"));
    bombas.setEncerrante(S("08"), S("12A,5"));
    pagina().ConferirEncerrantes(S("C"));
    EXPECT_DOUBLE_EQ(ef("001"), 1500);
    EXPECT_DOUBLE_EQ(ef("002"), 0);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages.front().title, S("Erro"));
    EXPECT_TRUE(op.lastText().contains(S("bico 002"))) << op.lastText().toStdString();
    EXPECT_TRUE(op.lastText().contains(S("12A,5")));
    EXPECT_EQ(dif(), S("<ausente>"));
    EXPECT_EQ(relatorios, 2);
    EXPECT_EQ(vinculos, 3);

    // No connection at all: the message, nothing read, the fuelings still bound.
    bombas.stop();
    pagina().ConferirEncerrantes(S("C"));
    EXPECT_TRUE(op.lastText().startsWith(S("Erro ao conectar com automação: ")));
    EXPECT_DOUBLE_EQ(ef("001"), 1500);
    EXPECT_EQ(vinculos, 4);
}

// A reply that is a number no totalizer can hold (the automation's
// overflow, an exponent) is refused naming the nozzle: the nozzles read
// before it are written together, it and the rest stay as they were, on
// every engine.
TEST_P(Encerrantes, LeituraForaDaFaixaRecusadaComOBico)
{
    if (!store)
        return;
    abastecimentosComFalhas();
    for (const char* resposta : {"1E20", "1,0E300", "999.999.999.999"}) { // the last: 1e12 with MIL 2
        SCOPED_TRACE(resposta);
        exec("update CAIXA_BICOS set EF = 0 where ID_CAIXA = :c", {{S("c"), caixa}});
        op.messages.clear();
        bombas.setEncerrante(S("07"), S("1.500,000"));
        bombas.setEncerrante(S("08"), S(resposta));
        pagina().ConferirEncerrantes(S("C"));
        EXPECT_DOUBLE_EQ(ef("001"), 1500);
        EXPECT_DOUBLE_EQ(ef("002"), 0);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages.front().title, S("Erro"));
        EXPECT_TRUE(op.lastText().contains(S("bico 002"))) << op.lastText().toStdString();
        EXPECT_TRUE(op.lastText().contains(S(resposta))) << op.lastText().toStdString();
    }
    EXPECT_EQ(relatorios, 0);
}

// Suggested readings come from the till's fuelings (the initial reading
// where there are none); a nozzle gone from the register keeps its readings;
// with NAOABASTAUTO no gap is sold and Dif.txt is left as it was; without
// gaps Dif.txt is written empty.
TEST_P(Encerrantes, SugestaoEArquivoDeDiferencas)
{
    if (!store)
        return;
    abastecimento(1, "001", 10, 6, 1000, 1010);
    abastecimento(2, "001", 5, 6, 1010.3, 1015.3);
    exec("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, EI, EF, PRECO) values "
         "(:d, :c, '009', '01', '02', 50, 77, 6)",
         {{S("d"), hoje}, {S("c"), caixa}});
    {
        QFile f(QDir(st.path()).filePath(S("Dif.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("anterior\n");
    }
    params.NaoAbast = true;
    pagina().ConferirEncerrantes(S("S"));
    EXPECT_DOUBLE_EQ(ef("001"), 1015.3);
    EXPECT_DOUBLE_EQ(ef("002"), 2000.5);
    EXPECT_DOUBLE_EQ(ef("009"), 77);
    EXPECT_EQ(dif(), S("anterior\n"));
    EXPECT_EQ(scalar("select count(*) from BICOSABAST").toInt(), 2);
    EXPECT_TRUE(bombas.linhas().isEmpty());

    params.NaoAbast = false;
    params.AbastecPendente = true;
    exec("update BICOSABAST set ENCERRANTE_ANTERIOR = 1010 where ENCERRANTE_ANTERIOR > 1010");
    pagina().ConferirEncerrantes(S("S"));
    EXPECT_EQ(dif(), QString());
    EXPECT_EQ(vinculos, 1); // not bound while fuelings stay pending
}

// Dif.txt that cannot be replaced: the operator is told, the gap fuelings
// stay written and the report is still rebuilt.
TEST_P(Encerrantes, ArquivoDeDiferencasQueNaoGravaEAvisado)
{
    if (!store)
        return;
    abastecimentosComFalhas();
    ASSERT_TRUE(QDir(st.path()).mkdir(S("Dif.txt"))); // a folder in the file's place
    pagina().ConferirEncerrantes(S("S"));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages.front().title, S("Erro"));
    EXPECT_TRUE(op.lastText().contains(S("Dif.txt"))) << op.lastText().toStdString();
    EXPECT_EQ(scalar("select count(*) from BICOSABAST a join BICOSABASTHIST h on h.ID = a.ID where a.ID > 6").toInt(), 2);
    EXPECT_EQ(relatorios, 1);
}

TEST_P(Encerrantes, LeituraInicialEImpressao)
{
    if (!store)
        return;
    exec("update CAIXA_BICOS set EI = 0, EF = 0, VENDAS = 20, AFERICAO = 1.5 where ID_CAIXA = :c", {{S("c"), caixa}});
    // Another operator's later till does not count while readings go per operator.
    exec("insert into USUARIO (NOMEUSUARIO, ID_PERFIL) values ('OUTRO', 1)");
    const int outro = scalar("select max(ID) from USUARIO").toInt();
    d->Conexoes().Conexao.exec(
        S("insert into CAIXA (ID_USUARIO, DATA, HORA) values (:u, :d, :h)"),
        {{S("u"), outro}, {S("d"), hoje.addDays(-1)}, {S("h"), QDateTime(hoje.addDays(-1), QTime(12, 0))}});
    const int caixaOutro = scalar("select max(ID) from CAIXA").toInt();
    exec("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, EI, EF) values "
         "(:d, :c, '001', '01', '01', 1000, 1111)",
         {{S("d"), hoje.addDays(-1)}, {S("c"), caixaOutro}});
    auto e = pagina();
    e.LerInicial();
    EXPECT_DOUBLE_EQ(scalar("select EI from CAIXA_BICOS where ID_CAIXA = :c and NRBICO = '001'", {{S("c"), caixa}}).toDouble(), 1000);
    params.EncerranteUsuario = true;
    e.LerInicial();
    EXPECT_DOUBLE_EQ(scalar("select EI from CAIXA_BICOS where ID_CAIXA = :c and NRBICO = '001'", {{S("c"), caixa}}).toDouble(), 1111);
    EXPECT_DOUBLE_EQ(scalar("select EI from CAIXA_BICOS where ID_CAIXA = :c and NRBICO = '002'", {{S("c"), caixa}}).toDouble(), 2000.5);

    exec("update CAIXA_BICOS set EF = 1135.25 where ID_CAIXA = :c and NRBICO = '001'", {{S("c"), caixa}});
    const QStringList l = e.TextoImpressao(QDateTime(QDate(2026, 3, 10), QTime(22, 5, 0)));
    const QString tracos(48, u'-');
    const QStringList esperado{S("AUTO POSTO TREVO"),
                               tracos,
                               S("Emissão: 10/03/2026 22:05:00"),
                               QString(),
                               S("             <n>ENCERRANTE POR BICO</n>"),
                               QString(),
                               S("<n>BIC       EI            EF            VENDAS LT</n>"),
                               tracos,
                               S("001    1111      1135,25           20,00"),
                               S("002    2000,5      0           20,00"),
                               QString(),
                               tracos,
                               QString(),
                               S("              <n>VENDAS POR BICO</n>"),
                               QString(),
                               S("<n>TAN  BOM  BIC   AFERICAO   VENDAS    F. VENDER</n>"),
                               tracos,
                               S("01  01  001      1,50     20,00       4,25"),
                               S("02  01  002      1,50     20,00  -2.020,50"),
                               QString(),
                               tracos};
    EXPECT_EQ(l, esperado);
    e.Imprimir();
    ASSERT_EQ(impressos.size(), 1);
    // The same slip, stamped with the station clock.
    QStringList comRelogio = esperado;
    comRelogio[2] = S("Emissão: ") + relogio.now().toString(S("dd/MM/yyyy hh:mm:ss"));
    EXPECT_EQ(impressos.front(), comRelogio);
}

TEST(LitrosAjustados, CobremOValorArredondadosATresCasas)
{
    const struct {
        double dif, preco;
    } casos[] = {{0.25, 4}, {0.3333, 5.999}, {1.23456, 6.789}, {12.0001, 3.333}};
    for (const auto& c : casos) {
        const double l = TEncerrantesCaixa::LitrosAjustados(c.dif, c.preco);
        EXPECT_GE(l, c.dif);
        EXPECT_GE(kv::roundBr(l, 3) * c.preco + 1e-9, c.dif * c.preco) << c.dif << " " << c.preco;
        EXPECT_LT(l - c.dif, 0.002);
    }
    EXPECT_DOUBLE_EQ(TEncerrantesCaixa::LitrosAjustados(0.25, 4), 0.25);
    EXPECT_GT(TEncerrantesCaixa::LitrosAjustados(0.3333, 5.999), 0.3333);
}

KV_INSTANTIATE_STORE_TEST(Encerrantes);
