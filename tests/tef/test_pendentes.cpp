// Transactions left behind by a process that died before the sale closed:
// the next start confirms them (sale closed) or cancels them (sale open).
#include "TefFixture.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace kv::tef;
using Modo = kv::sim::TefCliente::Modo;

namespace {

// Approves one card and "kills" the process: the controller goes away
// without confirming anything.
void cartaoEMorre(TefFixture& f, TKvTEFDTipo tipo, int cartoes = 1)
{
    // Splits the subtotal evenly over the cards, 100 over two being 50 for each, then destroys the
    // controller while the backup files stay on disk. When a payment fails, ASSERT_TRUE leaves
    // just this helper, so the caller goes on with the controller still alive.
    f.criar(tipo);
    f.tefd->Inicializar(tipo);
    for (int i = 0; i < cartoes; ++i)
        ASSERT_TRUE(f.tefd->CRT(f.subtotal / cartoes, QStringLiteral("03")));
    f.tefd.reset();
}

} // namespace

// The second controller works on the same station, so its Inicializar() finds the two backups.
// Messages and requests are cleared before that call, which leaves what the start itself produces
// to be counted.
TEST(Pendentes, ClosedSaleConfirmsEveryBackupAndReportsTheNSUs)
{
    TefFixture f;
    f.subtotal = 100;
    cartaoEMorre(f, TKvTEFDTipo::gpTefDial, 2);
    f.estado = QStringLiteral("L");
    f.mensagens.clear();
    f.criar(TKvTEFDTipo::gpTefDial);
    f.cli->requisicoes.clear();
    int confirmados = 0;
    f.tefd->OnDepoisConfirmarTransacoes = [&](TKvTEFDRespostasPendentes& p) { confirmados = p.Count(); };
    f.tefd->ConfirmarAntesDosComprovantes = true; // as the sale form sets it
    f.tefd->Inicializar(TKvTEFDTipo::gpTefDial);
    EXPECT_EQ(f.cli->headers().count(QStringLiteral("CNF")), 2) << f.cli->headers().join(",").toStdString() << f.ultimaMensagem().toStdString();
    EXPECT_EQ(confirmados, 2);
    EXPECT_TRUE(f.backups(TKvTEFDTipo::gpTefDial).isEmpty());
    // One message has to list both NSUs. Counting the notices with this opening text makes a
    // separate notice per card show up as 2.
    int avisos = 0;
    for (const auto& [op, m] : f.mensagens)
        if (m.startsWith(QStringLiteral("Transação TEF efetuada."))) {
            ++avisos;
            EXPECT_TRUE(m.contains(QStringLiteral("NSU: 10001")));
            EXPECT_TRUE(m.contains(QStringLiteral("NSU: 10002")));
        }
    EXPECT_EQ(avisos, 1);
}

TEST(Pendentes, OpenSaleCancelsUnconfirmedFirstAndConfirmedWithCNC)
{
    TefFixture f;
    f.subtotal = 100;
    f.criar(TKvTEFDTipo::gpTefDisc);
    f.tefd->Inicializar(TKvTEFDTipo::gpTefDisc);
    ASSERT_TRUE(f.tefd->CRT(50, QStringLiteral("03")));
    // The second card confirms the first one (several cards per sale).
    ASSERT_TRUE(f.tefd->CRT(50, QStringLiteral("03")));
    // The first card is now confirmed and the second is not, and neither sale was closed, so the
    // next start has to undo them in two different ways.
    f.tefd.reset();

    f.estado = QStringLiteral("P");
    f.criar(TKvTEFDTipo::gpTefDisc);
    f.cli->requisicoes.clear();
    std::vector<QString> cancelados;
    f.tefd->ConfirmarAntesDosComprovantes = true;
    f.tefd->OnDepoisCancelarTransacoes = [&](TKvTEFRespostas& r) {
        for (int i = 0; i < r.Count(); ++i)
            cancelados.push_back(r.Objects(i)->NSU);
    };
    f.tefd->Inicializar(TKvTEFDTipo::gpTefDisc);
    QStringList h = f.cli->headers();
    // ATV requests are taken out, however many the start sent, so that the comparison covers the
    // order of cancelling and confirming alone.
    h.removeAll(QStringLiteral("ATV"));
    // The unconfirmed second card first (NCN), then the confirmed one (CNC).
    // The cancellation's own receipt is printed and confirmed.
    EXPECT_EQ(h, (QStringList{QStringLiteral("NCN"), QStringLiteral("CNC"), QStringLiteral("CNF")}));
    EXPECT_EQ(cancelados, (std::vector<QString>{QStringLiteral("10002"), QStringLiteral("10001")}));
    EXPECT_TRUE(f.backups(TKvTEFDTipo::gpTefDisc).isEmpty());
    EXPECT_FALSE(QFile::exists(f.gp(TKvTEFDTipo::gpTefDisc)->ArqResp()));
}

TEST(Pendentes, ConfirmationThatAlwaysFailsIsBoundedAndReported)
{
    TefFixture f;
    cartaoEMorre(f, TKvTEFDTipo::gpGoodCard);
    f.estado = QStringLiteral("L");
    // The client withholds the status for CNF requests, so each try at confirming fails until this
    // list is cleared further down.
    f.cli->semStatusPara = QStringList{QStringLiteral("CNF")};
    f.criar(TKvTEFDTipo::gpGoodCard);
    // Sets the bound behind the three CNF requests counted below. After the third failure the
    // start ends with a message, not an exception, and the backup stays.
    f.tefd->TentativasMaximas = 3;
    f.tefd->ConfirmarAntesDosComprovantes = true;
    f.cli->requisicoes.clear();
    f.tefd->Inicializar(TKvTEFDTipo::gpGoodCard);
    EXPECT_EQ(f.cli->headers().count(QStringLiteral("CNF")), 3);
    ASSERT_EQ(f.backups(TKvTEFDTipo::gpGoodCard).size(), 1); // kept for the next start
    EXPECT_TRUE(f.ultimaMensagem().startsWith(QStringLiteral("Não foi possível confirmar")));

    // Next start, the client answers again.
    f.cli->semStatusPara.clear();
    f.tefd.reset();
    f.criar(TKvTEFDTipo::gpGoodCard);
    f.tefd->ConfirmarAntesDosComprovantes = true;
    f.tefd->Inicializar(TKvTEFDTipo::gpGoodCard);
    EXPECT_TRUE(f.backups(TKvTEFDTipo::gpGoodCard).isEmpty());
}

TEST(Pendentes, RepeatedAnswerIsCancelledOnce)
{
    TefFixture f;
    cartaoEMorre(f, TKvTEFDTipo::gpTefDial);
    const QString pasta = f.st.file(QStringLiteral("TEF"));
    // Gives the same answer a second backup under the next file number. One NCN has to go out for
    // the pair, yet both files must be gone afterwards.
    ASSERT_TRUE(QFile::copy(pasta + QStringLiteral("/Kv_TEF_DIAL_001.tef"), pasta + QStringLiteral("/Kv_TEF_DIAL_002.tef")));
    f.estado = QStringLiteral("V");
    f.criar(TKvTEFDTipo::gpTefDial);
    f.cli->requisicoes.clear();
    f.tefd->Inicializar(TKvTEFDTipo::gpTefDial);
    EXPECT_EQ(f.cli->headers().count(QStringLiteral("NCN")), 1);
    EXPECT_TRUE(f.backups(TKvTEFDTipo::gpTefDial).isEmpty());
}

TEST(Pendentes, PrintingFailureGivenUpCancelsTheCards)
{
    TefFixture f;
    f.criar(TKvTEFDTipo::gpPayGo);
    f.tefd->Inicializar(TKvTEFDTipo::gpPayGo);
    ASSERT_TRUE(f.tefd->CRT(50, QStringLiteral("03")));
    f.imprimeRetorno = 0; // the slip did not print
    f.respostas = {2};    // "No" to printing again
    f.cli->requisicoes.clear();
    // The failed print and the refusal to retry leave the card unconfirmed, so this call itself
    // cancels it and deletes the backup. No start of a new controller is involved.
    f.tefd->ImprimirTransacoesPendentes();
    EXPECT_TRUE(f.cli->headers().contains(QStringLiteral("NCN")));
    EXPECT_FALSE(f.cli->headers().contains(QStringLiteral("CNF")));
    EXPECT_TRUE(f.backups(TKvTEFDTipo::gpPayGo).isEmpty());
}

TEST(Pendentes, GroupsSortByPaymentOrder)
{
    TefFixture f;
    f.criar(TKvTEFDTipo::gpTefDial);
    auto& p = f.tefd->RespostasPendentes();
    // Four answers of 10 with the same payment index, added out of order. The two with order 0
    // form one group of 20, while 1 and 3 get a group each, so three groups come back in the order
    // 0, 1, 3.
    for (int ordem : {3, 0, 1, 0}) {
        auto r = std::make_unique<TKvTEFDRespTXT>();
        r->setIndiceFPG_ECF(QStringLiteral("03"));
        r->setOrdemPagamento(ordem);
        r->ValorTotal = 10;
        p.Add(std::move(r));
    }
    TKvTEFDArrayGrupoRespostasPendentes g;
    f.tefd->AgruparRespostasPendentes(g);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].OrdemPagamento, 0);
    EXPECT_DOUBLE_EQ(g[0].Total, 20);
    EXPECT_EQ(g[1].OrdemPagamento, 1);
    EXPECT_EQ(g[2].OrdemPagamento, 3);
    p.Clear();
}
