// Calibration of selected fuelings: only this station's selections, one
// receipt with a block per fueling, a LOG row each, CUPOM "F" in both
// fueling tables on the operator's till; and the checks that stop it first.
#include "PostoFixture.h"
#include "platform/Database.h"

#include "forecourt/Abastecimentos.h"
#include "forecourt/AcoesPosto.h"
#include "forecourt/AfericaoPosto.h"
#include "platform/Timer.h"
#include "printing/KvPosPrinter.h"
#include "support/FakeClock.h"

#include <stdexcept>

// Runs kv::posto::Afericao from the operator's question to the printed receipt and judges it by
// its effects. Fuelings go in through abastecer, are claimed with Selecionar, and afterwards the
// tests read the receipt lines, the log rows and the CUPOM fields of both fueling tables. The
// callbacks handed over by ambiente() work on the fixture's own members, so a test steers a run by
// setting a flag first and reads the counters after it. A run meant to succeed needs abrirCaixa
// first. The closing test builds a single receipt block without any database.
class Afericao : public PostoFixture {
protected:
    kvtest::FakeClock relogio;
    // Claims made under this station's own terminal; a second TAbastecimentos built with another
    // address plays the rival station.
    std::unique_ptr<TAbastecimentos> meus;
    QStringList impresso;
    // Counted apart from impresso, which keeps just the last receipt: two fuelings on one receipt
    // give 1 here, two receipts would give 2.
    int impressoes = 0;
    int estadoECF = 0;
    bool bancoAtivo = true;
    QString avisoEstado;
    bool impressoraFalha = false;
    // Stays 0 until abrirCaixa stores the drawer's ID, which the marked rows must then carry in
    // ID_CAIXA.
    int caixa = 0;

    void SetUp() override
    {
        PostoFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this test
        // the next line would use a fixture that is half built.
        if (HasFatalFailure())
            return;
        meus = std::make_unique<TAbastecimentos>(d->Conexoes().Conexao, d->Pecas().Terminal());
    }
    // The callbacks capture this, not copies of the flags, so a flag changed after the call still
    // takes effect.
    kv::posto::TAmbientePosto ambiente()
    {
        kv::posto::TAmbientePosto a;
        a.idUsuario = operador;
        a.nomeUsuario = QStringLiteral("CAIXA");
        a.bancoAtivo = [this] { return bancoAtivo; };
        a.avisoEstado = [this] { return avisoEstado; };
        a.estadoECF = [this] { ++estadoECF; };
        a.cabecalho = [](QStringList& rel) { rel << QStringLiteral("POSTO DEMONSTRAÇÃO"); };
        a.imprimir = [this](const QStringList& rel) {
            // Throws before the receipt is kept or counted, so a failed print leaves impressoes as
            // it was.
            if (impressoraFalha)
                throw std::runtime_error("Impressora sem papel");
            impresso = rel;
            ++impressoes;
        };
        return a;
    }
    void abrirCaixa()
    {
        exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA, SALDO_INICIAL) values (:u, :d, 0)"),
             {{"u", operador}, {"d", d->Servicos().DataHoje()}});
        caixa = scalar(QStringLiteral("select max(ID) from CAIXA")).toInt();
        // Proves that the service finds this very drawer by operator and date. A failed ASSERT
        // leaves just this helper; the calling test goes on.
        ASSERT_EQ(d->Servicos().GetCaixaAbertoDia(operador), caixa);
    }
    // A fueling with the given totalizers, in both tables.
    int abastecer(const QString& bico, double anterior, double encerrante, double pagar)
    {
        kvsim::GravadorAbastecimentos g(d->Conexoes().Conexao);
        // Litres come from the totalizers, so the two always agree: 1020 - 1000 gives 20 litres,
        // worth 125.80 at 6.29.
        const int id
            = int(g.Abastecer(bico, encerrante - anterior, 6.29, QDateTime(d->Servicos().DataHoje(), QTime(9, 0))));
        // The recorder is given only litres and price, so totalizers and total are written
        // afterwards, in both tables under the same ID. Table names cannot be bound as parameters,
        // hence arg().
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
            exec(QStringLiteral("update %1 set ENCERRANTE_ANTERIOR = :a, ENCERRANTE = :e, TOTAL_PAGAR = :p where ID = :id")
                     .arg(QLatin1String(t)),
                 {{"a", anterior}, {"e", encerrante}, {"p", pagar}, {"id", id}});
        return id;
    }
    QString estado(const char* tabela, int id)
    {
        const auto r = d->Conexoes().Conexao.rows(
            QStringLiteral("select CUPOM, CUPOM_SN, ID_CAIXA from %1 where ID = :id").arg(QLatin1String(tabela)),
            {{"id", id}});
        if (r.empty())
            return QStringLiteral("(sem linha)");
        // Null fields become empty text, so a claimed but unsold fueling starts with "/1/" and a
        // calibrated one reads "F/0/" and the drawer's ID.
        return r[0].value(0).toString() + QLatin1Char('/') + r[0].value(1).toString() + QLatin1Char('/') + r[0].value(2).toString();
    }
};

TEST_F(Afericao, TwoFuelingsOneReceiptTwoLogRowsBothTablesMarked)
{
    abrirCaixa();
    const int a = abastecer(QStringLiteral("001"), 1000, 1020, 125.8);
    const int b = abastecer(QStringLiteral("004"), 2500.5, 2505.75, 22);
    const int deOutra = abastecer(QStringLiteral("002"), 10, 20, 60.9);
    ASSERT_TRUE(meus->Selecionar(a));
    ASSERT_TRUE(meus->Selecionar(b));
    TAbastecimentos outra(d->Conexoes().Conexao, QStringLiteral("10.0.0.99"));
    ASSERT_TRUE(outra.Selecionar(deOutra));

    // Nothing else is served while it runs: a timer falling due meanwhile
    // (the screen's refresh, another press) waits for its end.
    kv::Timer outro;
    // Armed before the run and due after 1 ms: if Afericao let timer events through while working,
    // disparou could turn true.
    outro.setSingleShot(true);
    bool disparou = false;
    QObject::connect(&outro, &kv::Timer::timeout, [&] { disparou = true; });
    outro.start(1);
    op.buttons = {0}; // SIM
    kv::posto::Afericao(nullptr, servicosPosto(), meus.get(), ambiente());
    EXPECT_FALSE(disparou);

    EXPECT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Confirma aferição para o(s) abastecimento(s) selecionado(s)?"));
    EXPECT_EQ(impressoes, 1);
    const QString traco(48, QLatin1Char('-'));
    // Each block's litres are the difference of its totalizers, 2505.75 - 2500.5 = 5.25 for nozzle
    // 004, and its last line repeats opening, closing and litres in Brazilian number format.
    const QStringList esperado{
        QStringLiteral("POSTO DEMONSTRAÇÃO"),
        traco,
        QString(),
        QStringLiteral("        COMPROVANTE DE AFERIÇÃO DE BICOS"),
        traco,
        QStringLiteral("COD. PRODUTO: 10"),
        QStringLiteral("COMBUSTIVEL: GASOLINA COMUM"),
        QStringLiteral("LITROS: 000020,000"),
        QStringLiteral("BICO: 001"),
        QStringLiteral("#AB:B01 EI01.000,000 EF01.020,000 V000020,000"),
        QString(),
        QStringLiteral("COD. PRODUTO: 11"),
        QStringLiteral("COMBUSTIVEL: ETANOL"),
        QStringLiteral("LITROS: 000005,250"),
        QStringLiteral("BICO: 004"),
        QStringLiteral("#AB:B04 EI02.500,500 EF02.505,750 V000005,250"),
        QString(),
        traco,
        QString(),
        QStringLiteral("          RESPONSÁVEL PELA AFERIÇÃO"),
        QString(),
        QString(),
        QStringLiteral("         ----------------------------"),
        QStringLiteral("                  Assinatura"),
        QString(),
        traco,
    };
    EXPECT_EQ(impresso.join(QLatin1Char('\n')).toStdString(), esperado.join(QLatin1Char('\n')).toStdString());
    // The amount is the stored TOTAL_PAGAR, not litres times price: 5.25 litres at 6.29 would be
    // 33.02, yet the row says 22,00.
    EXPECT_EQ(log(), (QStringList{QStringLiteral("AFERIÇÃO BICO=001, VALOR=125,80"), QStringLiteral("AFERIÇÃO BICO=004, VALOR=22,00")}));
    const QString marcado = QStringLiteral("F/0/") + QString::number(caixa);
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        EXPECT_EQ(estado(t, a), marcado) << t;
        EXPECT_EQ(estado(t, b), marcado) << t;
    }
    // Another station's selection is left alone.
    EXPECT_EQ(estado("BICOSABAST", deOutra).left(3), QStringLiteral("/1/"));
    EXPECT_EQ(outra.Selecionados(), std::vector<int>{deOutra});
    EXPECT_TRUE(meus->Selecionados().empty());
}

TEST_F(Afericao, WithoutTheForecourtsClaimsTakesTheRowsOfThisStationsAddress)
{
    abrirCaixa();
    const int a = abastecer(QStringLiteral("001"), 0, 10, 62.9);
    const int deOutra = abastecer(QStringLiteral("002"), 0, 5, 30.45);
    ASSERT_TRUE(meus->Selecionar(a));
    TAbastecimentos outra(d->Conexoes().Conexao, QStringLiteral("10.0.0.99"));
    ASSERT_TRUE(outra.Selecionar(deOutra));
    // With no claims object the selection is found from the station's parts alone, and must leave
    // out the fueling claimed by the other address.
    EXPECT_EQ(TAfericaoPosto::Selecionados(d->Pecas(), nullptr), std::vector<int>{a});

    op.buttons = {0};
    kv::posto::Afericao(nullptr, servicosPosto(), nullptr, ambiente());
    EXPECT_EQ(estado("BICOSABASTHIST", a), QStringLiteral("F/0/") + QString::number(caixa));
    // A leading slash means CUPOM is still empty, so the other station's fueling was not
    // calibrated.
    EXPECT_EQ(estado("BICOSABASTHIST", deOutra).left(1), QStringLiteral("/"));
    EXPECT_EQ(log().size(), 1);
}

TEST_F(Afericao, ChecksThatStopItBeforeAnythingIsWritten)
{
    // One fueling serves every case, which works only because no case may mark it.
    const int a = abastecer(QStringLiteral("001"), 0, 10, 62.9);
    // Each case trips one check and satisfies those before it, so the table also fixes their
    // order. With nothing selected the operator still answers SIM first, and the warning comes
    // after the question. Without a drawer the ECF state callback is expected once, elsewhere not
    // at all.
    struct Caso {
        const char* nome;
        bool banco;
        const char* aviso;
        bool caixa;
        bool selecionado;
        std::deque<int> botoes;
        const char* mensagem; // the last message, "" when none
        int estadoECF;
    } casos[] = {
        {"banco fora", false, "", true, true, {}, "", 0},
        {"caixa em estado de aviso", true, "CAIXA FECHADO", true, true, {}, "AVISO: CAIXA FECHADO", 0},
        {"sem caixa aberto", true, "", false, true, {}, "Aviso: Favor abrir um caixa!", 1},
        {"operador diz NÃO", true, "", true, true, {1}, "Pergunta: Confirma aferição para o(s) abastecimento(s) selecionado(s)?", 0},
        {"nada selecionado", true, "", true, false, {0}, "Aviso: Favor selecionar abastecimento(s)!", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        exec(QStringLiteral("delete from CAIXA"));
        if (c.caixa)
            abrirCaixa();
        // The claim from the previous case would otherwise still stand and spoil the case that
        // needs an empty selection.
        meus->DesmarcarTodos();
        if (c.selecionado) {
            ASSERT_TRUE(meus->Selecionar(a));
        }
        bancoAtivo = c.banco;
        avisoEstado = QString::fromLatin1(c.aviso);
        // Only the state counter starts afresh; impressoes and the log are never reset, since they
        // must stay empty through all cases.
        estadoECF = 0;
        op.messages.clear();
        op.buttons = c.botoes;
        kv::posto::Afericao(nullptr, servicosPosto(), meus.get(), ambiente());
        // An empty list stands for a silent stop, as when the database is down; back() on it would
        // be undefined.
        EXPECT_EQ(textos().isEmpty() ? QString() : textos().back(), QString::fromUtf8(c.mensagem));
        EXPECT_EQ(estadoECF, c.estadoECF);
        EXPECT_EQ(impressoes, 0);
        EXPECT_TRUE(log().isEmpty());
        EXPECT_EQ(estado("BICOSABASTHIST", a).left(1), QStringLiteral("/"));
    }
}

TEST_F(Afericao, PrinterFailureStillKeepsTheCalibrationAndSaysSo)
{
    abrirCaixa();
    const int a = abastecer(QStringLiteral("001"), 0, 10, 62.9);
    ASSERT_TRUE(meus->Selecionar(a));
    impressoraFalha = true;
    op.buttons = {0};
    kv::posto::Afericao(nullptr, servicosPosto(), meus.get(), ambiente());
    // The mark and the log row are there although printing threw, so the failure neither undoes
    // them nor escapes from Afericao.
    EXPECT_EQ(estado("BICOSABAST", a).left(1), QStringLiteral("F"));
    EXPECT_EQ(log().size(), 1);
    ASSERT_FALSE(op.messages.empty());
    // The confirmation question is also among the messages, so the error is looked for at the end.
    EXPECT_EQ(op.messages.back().title, QStringLiteral("Erro"));
    EXPECT_TRUE(op.messages.back().text.contains(QStringLiteral("Impressora sem papel")));
}

// A product description or nozzle number from the registers reaches the
// receipt as text: its "<" prints, no tag runs.
TEST(BlocoAfericao, RegisterTextsReachTheReceiptAsText)
{
    const QStringList l = TAfericaoPosto::Bloco(10, QStringLiteral("GASOLINA </abre_gaveta>"), QStringLiteral("0<1"), 20,
                                                1000, 1020);
    // The expected text goes through EscaparTexto too, so the test does not depend on how the
    // escape is spelled.
    EXPECT_EQ(l[1], QStringLiteral("COMBUSTIVEL: GASOLINA ") + TKvPosPrinter::EscaparTexto(QStringLiteral("</abre_gaveta>")));
    EXPECT_EQ(l[3], QStringLiteral("BICO: 0") + TKvPosPrinter::EscaparTexto(QStringLiteral("<")) + QStringLiteral("1"));
    // Catches what the two comparisons above cannot: an EscaparTexto that returned its input
    // unchanged would satisfy both of them.
    EXPECT_FALSE(l.join(QString()).contains(QStringLiteral("GASOLINA </abre_gaveta>")));
}
