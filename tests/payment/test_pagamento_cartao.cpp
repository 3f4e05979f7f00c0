// The card tender: a card by hand, through the card-terminal stand-in and
// through a scripted TEF controller, ending in the sale's payment and card
// lines; refusals, declines and a duplicate NSU record nothing.
#include "payment/PagamentoCartao.h"
#include "payment/uFormPinTef.h"
#include "platform/DataSet.h"

#include "platform/BrNumbers.h"
#include "sale/CupomVenda.h"
#include "sim/pintef/PinTefStub.h"
#include "support/FakeClock.h"
#include "support/LojaFixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlField>
#include <optional>

using namespace kv::tef;

namespace {

struct TefRoteirizado : ITefCartao {
    TKvTEFDRespostasPendentes pendentes;
    TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum;
    QString restricoes = QStringLiteral("nada");
    int operacao = -1;
    QString payGoWeb = QStringLiteral("nada");
    QStringList crts; // "valor|indice|documento"
    int desfeitas = 0, canceladas = 0;
    // What the next CRT does: adds its response (when any) and answers.
    std::function<bool(TefRoteirizado&)> proximo;

    void SetGPAtual(int g) override
    {
        if (g == int(TKvTEFDTipo::gpPayGoWeb) + 100)
            throw EKvTEFDErro(QStringLiteral("Gerenciador Padrão não disponível nesta estação"));
        gp = static_cast<TKvTEFDTipo>(g);
    }
    TKvTEFDTipo GPAtual() const override { return gp; }
    void ConfigurarCliSiTef(const QString& r, int op) override { restricoes = r, operacao = op; }
    void ConfigurarPayGoWeb(const QString& t) override { payGoWeb = t; }
    // The call is logged before the script runs, so a script that throws still leaves its entry.
    // With no script the answer is false and nothing becomes pending, which is a plain decline.
    // The index and the document go in through one two-argument arg, so a percent sign in the
    // first can't be taken as the place of the second.
    bool CRT(double valor, const QString& indice, const QString& doc, int) override
    {
        crts << QStringLiteral("%1|%2|%3").arg(valor).arg(indice, doc);
        return proximo ? proximo(*this) : false;
    }
    TKvTEFDRespostasPendentes& Pendentes() override { return pendentes; }
    // Drops the whole pending list, so a card approved earlier in the sale would go too. The
    // separate counter lets a test tell this from undoing just the last transaction.
    void CancelarTransacoesPendentes() override
    {
        ++canceladas;
        pendentes.Clear();
    }
    // Removes the newest response by its index, Count() - 1, so the list must not be empty. With
    // 40 and 60 pending, index 1 goes and the 40 stays at index 0.
    void DesfazerUltima() override
    {
        ++desfeitas;
        pendentes.Delete(pendentes.Count() - 1);
    }
    // Puts an approval in the pending list but does not decide what CRT returns. The script
    // answers that on its own, so a test can leave an approval pending and still return false. The
    // response type is gpTefDial whichever manager was chosen. The receipt carries a full card
    // number so that a test can check it does not reach the sale's card row.
    void aprovada(const QString& nsu, double valor, const QDateTime& host = {}, const QDateTime& local = {})
    {
        auto r = CriarResposta(TKvTEFDTipo::gpTefDial);
        r->NSU = nsu;
        r->Rede = QStringLiteral("REDECARD");
        r->NomeAdministradora = QStringLiteral("MASTERCARD");
        r->ValorTotal = valor;
        r->DataHoraTransacaoHost = host;
        r->DataHoraTransacaoLocal = local;
        r->ImagemComprovante1aVia = {QStringLiteral("VIA CLIENTE"), QStringLiteral("5555555555554444")};
        r->Sucesso = true;
        // Ownership passes to the list here, so r must not be used after this line.
        pendentes.Add(std::move(r));
    }
};

// Runs TPagamentoCartao with its screen replaced by lambdas over the fixture's members: amounts go
// in from `caixa` and `saldo`, and results come out in `pagamentos`, the counters and the sale's
// cdsBandeiras. p is declared after the sale and the controller, so it is destroyed before the
// objects it was given.
class PagamentoCartao : public LojaFixture {
protected:
    // The clock moves only when a test advances it, so the time stamped on a manual card can be
    // compared exactly with clock.now().
    kvtest::FakeClock clock{QDateTime(QDate(2026, 3, 4), QTime(15, 20, 0))};
    TVenda venda{st.path()};
    TefRoteirizado tef;
    std::unique_ptr<TPagamentoCartao> p;
    double caixa = 100, saldo = 100;
    QStringList pagamentos; // "codigo|caixa|valor"
    QStringList mensagensTEF;
    int atualizacoes = 0, escolhas = 0;
    // Selects the path the click takes: 0 is a card by hand, 22 the card-terminal dialogue, and 1,
    // 4 and 18 go to the scripted controller. A negative value makes the picker answer as
    // cancelled.
    int gpEscolhido = 0;
    QSqlRecord marca;

    void SetUp() override
    {
        // The base set-up comes first because d is used further down to build the payment object.
        LojaFixture::SetUp();
        venda.CriarDataSetsVenda();
        venda.FCupom = 120;
        p = std::make_unique<TPagamentoCartao>(venda, TServicosPagamento{d->Pecas(), nullptr});
        // The amounts are read through the lambdas at the moment of each call, not copied here. A
        // test can therefore change `caixa` and `saldo` between clicks, or even in the middle of a
        // payment as the price table test does.
        p->Valor = [this] { return caixa; };
        p->Saldo = [this] { return saldo; };
        p->GravarPagamento = [this](const QString& c, double v, double ok) {
            pagamentos << QStringLiteral("%1|%2|%3").arg(c).arg(v).arg(ok);
        };
        p->AtualizaSaldo = [this] { ++atualizacoes; };
        p->MensagemTEF = [this](const QString& a, const QString& b, const QString& c) { mensagensTEF << a + b + c; };
        // Answers 901 for VENDA_CART and -1 for another table, so an id asked for the wrong table
        // would show up in the CRT log, where "100|03|901" is expected.
        p->CreateID = [](const QString& t) { return t == QLatin1String("VENDA_CART") ? 901 : -1; };
        p->IndiceCartao = QStringLiteral("03");
        p->Tef = &tef;
        // Takes the place of the brand picker. Manager and brand go back through the references
        // even on a cancel; it is the false result that tells the caller to ignore them.
        p->EscolherBandeira = [this](int& gp, QSqlRecord& b) {
            ++escolhas;
            gp = gpEscolhido;
            b = marca;
            return gpEscolhido >= 0;
        };
        bandeira(7, QStringLiteral("MASTER CREDITO"), 1);
    }

    // Rebuilds the chosen brand from an empty record, so nothing stays from an earlier call. The
    // fields have to be appended first, because QSqlRecord::setValue does nothing for a name the
    // record lacks. GP is left without a value, since the picker lambda hands over the manager
    // separately.
    void bandeira(int id, const QString& nome, int tipo)
    {
        marca = QSqlRecord();
        for (const char* c : {"ID", "DESCRICAO", "TIPO_CART", "PRAZO", "ID_TABELA", "GP"})
            marca.append(QSqlField(QLatin1String(c)));
        marca.setValue("ID", id);
        marca.setValue("DESCRICAO", nome);
        marca.setValue("TIPO_CART", tipo);
        marca.setValue("PRAZO", 30);
        marca.setValue("ID_TABELA", 0);
    }
    // Reads a card row's field as text, so numeric and text columns are compared in the same way;
    // a QTD of 3 is expected as "3".
    QString cartao(int linha, const char* campo) const
    {
        return venda.cdsBandeiras->value(linha, QLatin1String(campo)).toString();
    }
};

TEST_F(PagamentoCartao, CartaoManualNoCupomComUmCartaoJa)
{
    // The sale starts with one card row, which shows in the new row's NSU: 1201, the coupon 120
    // followed by a 1. The card-terminal test starts with no row and expects plain 120.
    venda.cdsBandeiras->appendRecord({120, QString(), 1, QStringLiteral("VISA"), QStringLiteral("X1")});
    gpEscolhido = 0;
    p->btnCartaoCreditoClick();
    EXPECT_EQ(pagamentos, QStringList{QStringLiteral("3|100|100")});
    ASSERT_EQ(venda.cdsBandeiras->recordCount(), 2);
    EXPECT_EQ(cartao(1, "NSU"), QStringLiteral("1201"));
    EXPECT_EQ(cartao(1, "REDE"), QStringLiteral("RMANUAL"));
    EXPECT_EQ(cartao(1, "HOST"), QStringLiteral("MASTER CREDITO"));
    EXPECT_EQ(cartao(1, "ID_BANDEIRA"), QStringLiteral("7"));
    EXPECT_EQ(cartao(1, "QTD"), QStringLiteral("1"));
    EXPECT_EQ(cartao(1, "PRAZO"), QStringLiteral("30"));
    EXPECT_EQ(venda.cdsBandeiras->value(1, QStringLiteral("DTHORA_TEF")).toDateTime(), clock.now());
    EXPECT_EQ(atualizacoes, 1);
    EXPECT_EQ(venda.estadoSimuladoEcf, tpsPagamento);
    // Manager 0 is settled without the controller, so CRT must not have been called.
    EXPECT_TRUE(tef.crts.isEmpty());
}

// A second click already queued when the card payment starts is not served
// in the middle of it: it would charge a second card inside the first.
TEST_F(PagamentoCartao, CliqueNaFilaNaoEntraNoMeioDoPagamento)
{
    std::vector<bool> tela;
    p->HabilitarTela = [&](bool h) { tela.push_back(h); };
    QObject fila; // what is still queued goes with it
    int segundos = 0;
    // The queued call runs only if something processes events before the test ends. If the payment
    // did so in the middle of its work, `segundos` would become 1 and the picker would be opened
    // twice.
    QMetaObject::invokeMethod(
        &fila,
        [&] {
            ++segundos;
            p->btnCartaoCreditoClick();
        },
        Qt::QueuedConnection);
    gpEscolhido = 0;
    p->btnCartaoCreditoClick();
    EXPECT_EQ(segundos, 0);
    EXPECT_EQ(escolhas, 1);
    EXPECT_EQ(pagamentos, QStringList{QStringLiteral("3|100|100")});
    // The screen is disabled once and enabled once, in that order. A missing true would leave the
    // operator with a dead screen after the payment.
    EXPECT_EQ(tela, (std::vector<bool>{false, true}));
}

TEST_F(PagamentoCartao, ValoresRecusadosNaoChegamAoSeletor)
{
    // The balance is 100, so 120 is refused as more than is due. 100.004 is over by less than half
    // a cent, rounds to 100.00 and has to reach the picker. That row must stay last: `escolhas` is
    // not reset between rows, and the refused ones expect it to be 0.
    const struct { double caixa; const char* msg; } casos[] = {
        {0, "Favor informar o Valor!"},
        {-5, "Favor informar o Valor!"},
        {120, "Venda em Cartão Não Gera Troco, Por Favor Informe o Valor Menor ou Igual ao Saldo Restante"},
        {100.004, nullptr}, // the same to the cent
    };
    for (const auto& c : casos) {
        caixa = c.caixa;
        op.messages.clear();
        gpEscolhido = -1; // picker cancelled
        p->btnCartaoCreditoClick();
        if (c.msg) {
            EXPECT_EQ(op.lastText(), QString::fromUtf8(c.msg)) << c.caixa;
            EXPECT_EQ(escolhas, 0) << c.caixa;
        } else {
            EXPECT_EQ(escolhas, 1);
        }
    }
    EXPECT_TRUE(pagamentos.isEmpty());
    EXPECT_EQ(atualizacoes, 0); // a cancelled picker recomputes nothing
}

TEST_F(PagamentoCartao, ValorEmCentavosParaOServico)
{
    // The text has no separator and keeps the zero of the whole part: 0.5 gives "050", not "50".
    // Both cent digits are written even when the value has fewer, so 1234.5 gives "123450".
    const std::pair<double, const char*> casos[] = {{1234.56, "123456"}, {0.5, "050"}, {1234.5, "123450"}, {10, "1000"}};
    for (const auto& [v, t] : casos)
        EXPECT_EQ(TPagamentoCartao::ValorEmCentavos(v), QLatin1String(t)) << v;
}

TEST_F(PagamentoCartao, CartaoLocalDesligadoAvisa)
{
    // TEF_PinTef is left at its default here, and manager 22 must then end in a message with
    // nothing recorded.
    gpEscolhido = 22;
    p->btnCartaoCreditoClick();
    EXPECT_EQ(op.lastText(), QStringLiteral("Gerenciador PinTef Não Habilitado"));
    EXPECT_TRUE(pagamentos.isEmpty());
    EXPECT_EQ(venda.cdsBandeiras->recordCount(), 0);
}

TEST_F(PagamentoCartao, CartaoLocalAprovadoGuardaComprovantesMascarados)
{
    kvsim::PinTefStub servico;
    // The doubled backslashes leave the escapes in the reply's text, where the reader of the JSON
    // turns them into line breaks. Type 121 ends up in COMPROVANTE1 and type 122 in COMPROVANTE2,
    // and the reply with code 0 ends the function.
    servico.continua(kvsim::PinTefStub::comprovante(121, "VIA CLIENTE\\r\\nCARTAO 4111111111111111"));
    servico.continua(kvsim::PinTefStub::comprovante(122, "VIA LOJA"));
    servico.continua(kvsim::PinTefStub::resposta(0));
    caixa = 80.5;
    p->TEF_PinTef = true;
    gpEscolhido = 22;
    QString titulo;
    p->ExecutarPinTef = [&](TFormPinTef& f) {
        f.URLServico = servico.url();
        titulo = f.LabelTitulo->text();
        return kv::execModal(&f);
    };
    op.modals.push_back([&](QDialog* d) {
        d->show();
        clock.advance(500); // the service settles after its set-up
        d->findChild<QPushButton*>(QStringLiteral("btnCartaoCredito"))->click();
        clock.advance(60000);
        return d->result();
    });
    p->btnCartaoCreditoClick();
    // The amount box holds 80.5, which goes to the service as 8050 cents, while the payment line
    // keeps 80.5.
    EXPECT_EQ(titulo, QStringLiteral("Transação Via PinTEF - ((Valor: 8050 - Cupom: 120))"));
    EXPECT_EQ(pagamentos, QStringList{QStringLiteral("3|80.5|80.5")});
    ASSERT_EQ(venda.cdsBandeiras->recordCount(), 1);
    EXPECT_EQ(cartao(0, "NSU"), QStringLiteral("120"));
    EXPECT_EQ(cartao(0, "REDE"), QStringLiteral("PinTEF"));
    // The full number must be gone from the stored receipt, yet the digits 1111 must remain, so
    // blanking the whole number would fail as well.
    EXPECT_FALSE(cartao(0, "COMPROVANTE1").contains(QStringLiteral("4111111111111111")));
    EXPECT_TRUE(cartao(0, "COMPROVANTE1").contains(QStringLiteral("1111")));
    EXPECT_EQ(cartao(0, "COMPROVANTE2"), QStringLiteral("VIA LOJA"));
    // Index 1 is the second call of the dialogue, the one that starts the function and carries the
    // amount; the first configures the service.
    EXPECT_EQ(servico.chamadas()[1].campo("Valor"), "8050");
}

TEST_F(PagamentoCartao, CartaoLocalNaoAprovadoNaoGrava)
{
    kvsim::PinTefStub servico;
    // A final code other than 0 is no approval, even though the dialogue ran to its end.
    servico.continua(kvsim::PinTefStub::resposta(5));
    p->TEF_PinTef = true;
    gpEscolhido = 22;
    p->ExecutarPinTef = [&](TFormPinTef& f) {
        f.URLServico = servico.url();
        return kv::execModal(&f);
    };
    op.modals.push_back([&](QDialog* d) {
        d->show();
        clock.advance(500); // the service settles after its set-up
        d->findChild<QPushButton*>(QStringLiteral("btnCartaoDebto"))->click();
        clock.advance(60000);
        return d->result();
    });
    p->btnCartaoCreditoClick();
    EXPECT_TRUE(pagamentos.isEmpty());
    EXPECT_EQ(venda.cdsBandeiras->recordCount(), 0);
}

TEST_F(PagamentoCartao, TefAprovadoComParcelas)
{
    p->Parcelado = true;
    // The typed text has blanks around the number; the card row is still expected to hold "3".
    op.inputs.push_back(QStringLiteral(" 3 "));
    gpEscolhido = 4; // CliSiTef
    tef.proximo = [](TefRoteirizado& t) {
        // The host time is 30 December 1899 at midnight, the zero of a Delphi date, and counts as
        // no time. The card row must take the local time, 15:19, and not the clock's 15:20.
        t.aprovada(QStringLiteral("777"), 100, QDateTime(QDate(1899, 12, 30), QTime(0, 0)),
                   QDateTime(QDate(2026, 3, 4), QTime(15, 19, 0)));
        return true;
    };
    p->btnCartaoCreditoClick();
    EXPECT_EQ(tef.crts, QStringList{QStringLiteral("100|03|901")});
    EXPECT_EQ(tef.restricoes, QStringLiteral("{VendaNPTC=1}"));
    EXPECT_EQ(tef.operacao, 3);
    EXPECT_EQ(op.prompts.size(), 1u);
    EXPECT_EQ(pagamentos, QStringList{QStringLiteral("3|100|100")});
    ASSERT_EQ(venda.cdsBandeiras->recordCount(), 1);
    EXPECT_EQ(cartao(0, "NSU"), QStringLiteral("777"));
    EXPECT_EQ(cartao(0, "REDE"), QStringLiteral("REDECARD"));
    EXPECT_EQ(cartao(0, "HOST"), QStringLiteral("MASTERCARD"));
    EXPECT_EQ(cartao(0, "QTD"), QStringLiteral("3"));
    EXPECT_EQ(venda.cdsBandeiras->value(0, QStringLiteral("DTHORA_TEF")).toDateTime(),
              QDateTime(QDate(2026, 3, 4), QTime(15, 19, 0)));
    EXPECT_FALSE(cartao(0, "COMPROVANTE1").contains(QStringLiteral("5555555555554444")));
    EXPECT_EQ(mensagensTEF, QStringList{QStringLiteral("F")});
    EXPECT_EQ(tef.pendentes.Count(), 1); // confirmed later, at the close
    EXPECT_EQ(atualizacoes, 1);
}

TEST_F(PagamentoCartao, RestricoesECartaoPorGerenciador)
{
    // For manager 4 the brand type selects the operation: 1 gives 3, 2 gives 2 and 3 gives 0.
    // TICKET RESTAURANTE is credit like the others of type 1 but expects empty restrictions. For
    // manager 18 the CliSiTef settings stay untouched and the type goes as "01" or "02".
    const struct { int gp; const char* nome; int tipo; const char* restr; int op; const char* pgw; } casos[] = {
        {4, "TICKET RESTAURANTE", 1, "", 3, "nada"},
        {4, "VISA DEBITO", 2, "{VendaNPTC=1}", 2, "nada"},
        {4, "ALELO", 3, "{VendaNPTC=1}", 0, "nada"},
        {18, "ELO DEBITO", 2, "nada", -1, "02"},
        {18, "ELO CREDITO", 1, "nada", -1, "01"},
    };
    for (const auto& c : casos) {
        // The markers are put back before each row, or a setting sent for the previous brand could
        // make this one pass. No script is set, so CRT declines and the rows look just at the
        // settings.
        tef.restricoes = tef.payGoWeb = QStringLiteral("nada");
        tef.operacao = -1;
        gpEscolhido = c.gp;
        bandeira(1, QString::fromUtf8(c.nome), c.tipo);
        p->btnCartaoCreditoClick();
        EXPECT_EQ(tef.restricoes, QLatin1String(c.restr)) << c.nome;
        EXPECT_EQ(tef.operacao, c.op) << c.nome;
        EXPECT_EQ(tef.payGoWeb, QLatin1String(c.pgw)) << c.nome;
    }
}

TEST_F(PagamentoCartao, NsuRepetidoDesfazATransacao)
{
    venda.cdsBandeiras->appendRecord({120, QString(), 1, QStringLiteral("VISA"), QStringLiteral("555")});
    // The first card is both a row in the sale and a pending response. The second approval repeats
    // its NSU with another amount, so 40 or 60 at the end tells which of the two was undone.
    tef.aprovada(QStringLiteral("555"), 40); // the first card, recorded and pending
    gpEscolhido = 1;
    tef.proximo = [](TefRoteirizado& t) {
        t.aprovada(QStringLiteral("555"), 60);
        return true;
    };
    p->btnCartaoCreditoClick();
    EXPECT_EQ(op.lastText(), QStringLiteral("NSU 555 Já Existe no cds."));
    EXPECT_TRUE(pagamentos.isEmpty());
    EXPECT_EQ(venda.cdsBandeiras->recordCount(), 1);
    EXPECT_EQ(tef.desfeitas, 1);
    ASSERT_EQ(tef.pendentes.Count(), 1); // only the recorded one is left to confirm
    EXPECT_DOUBLE_EQ(tef.pendentes.Item(0)->ValorTotal, 40);
}

TEST_F(PagamentoCartao, CartaoNegadoDeixaAVendaAberta)
{
    gpEscolhido = 1;
    // Nothing is pending at this first decline, so the cancel of pending transactions is expected
    // to run, bringing the counter to 1.
    tef.proximo = [](TefRoteirizado&) { return false; };
    p->btnCartaoCreditoClick();
    EXPECT_TRUE(pagamentos.isEmpty());
    EXPECT_EQ(venda.cdsBandeiras->recordCount(), 0);
    EXPECT_EQ(tef.canceladas, 1);

    // A second card declined after a first one was recorded: the first keeps
    // its transaction.
    venda.cdsBandeiras->appendRecord({120, QString(), 1, QStringLiteral("VISA"), QStringLiteral("321")});
    tef.aprovada(QStringLiteral("321"), 40);
    p->btnCartaoCreditoClick();
    // The counter stays at 1 because a second cancel would have cleared the list, and with it the
    // approved card that the sale already counts as paid.
    EXPECT_EQ(tef.canceladas, 1);
    EXPECT_EQ(tef.pendentes.Count(), 1);
    EXPECT_TRUE(pagamentos.isEmpty());
}

TEST_F(PagamentoCartao, NegadoComUmPagamentoPendenteGravaPelaResposta)
{
    gpEscolhido = 1;
    // CRT answers false but leaves one approval behind. Its NSU, 888, has no row in the sale,
    // unlike the 321 of the previous test, so the payment is recorded from the response and
    // nothing is cancelled.
    tef.proximo = [](TefRoteirizado& t) {
        t.aprovada(QStringLiteral("888"), 50);
        return false;
    };
    caixa = 50;
    p->btnCartaoCreditoClick();
    EXPECT_EQ(pagamentos, QStringList{QStringLiteral("3|50|50")});
    ASSERT_EQ(venda.cdsBandeiras->recordCount(), 1);
    EXPECT_EQ(cartao(0, "NSU"), QStringLiteral("888"));
    EXPECT_EQ(tef.canceladas, 0);
}

TEST_F(PagamentoCartao, ErroDoTefEMostrado)
{
    gpEscolhido = 1;
    // The return type is spelled out because the body only throws: it would be deduced as void,
    // which does not fit the std::function returning bool. The exception has to end as an error
    // message, not leave the click.
    tef.proximo = [](TefRoteirizado&) -> bool { throw EKvTEFDGPNaoResponde(QStringLiteral("Gerenciador não está ativo")); };
    p->btnCartaoCreditoClick();
    EXPECT_EQ(op.lastText(), QStringLiteral("Gerenciador não está ativo"));
    EXPECT_EQ(op.messages.back().title, QStringLiteral("Erro"));
    EXPECT_TRUE(pagamentos.isEmpty());
}

TEST_F(PagamentoCartao, ParcelasCanceladasNaoRodamOCartao)
{
    p->Parcelado = true;
    // An empty optional is the instalments box being cancelled. The payment stops before CRT and,
    // as with a cancelled picker, the balance is not recomputed.
    op.inputs.push_back(std::nullopt);
    gpEscolhido = 1;
    p->btnCartaoCreditoClick();
    EXPECT_TRUE(tef.crts.isEmpty());
    EXPECT_EQ(atualizacoes, 0);
}

TEST_F(PagamentoCartao, TabelaDePrecoDoCartao)
{
    exec(QStringLiteral("insert into TABELA_PRECO (ID, DESCRICAO) values (5, 'CARTAO +3%')"));
    marca.setValue("ID_TABELA", 5);
    p->PRECODIFCART = true;
    QString aplicada;
    // The hook receives the table's description, looked up from id 5 of the brand. It changes the
    // box from 100 to 103, and the payment of 103 shows that the amount is read again after the
    // table is applied.
    p->AplicarTabelaCartao = [&](const QString& t) {
        aplicada = t;
        caixa = 103; // the recomputed amount due goes to the box
        saldo = 103;
    };
    gpEscolhido = 0;
    p->btnCartaoCreditoClick();
    EXPECT_EQ(aplicada, QStringLiteral("CARTAO +3%"));
    EXPECT_EQ(pagamentos, QStringList{QStringLiteral("3|103|103")});
}

TEST_F(PagamentoCartao, PeloBotaoDaTelaDeRecebimento)
{
    exec(QStringLiteral("insert into CLIENTES (ID, NOMEFANTASIA, TIPO_CAD, INSTPAG) values (10, 'REDE', 2, 'S')"));
    exec(QStringLiteral("insert into CF_BANDEIRA (DESCRICAO, GP, ID_CLIENTE, TIPO_CART, PRAZO) values ('VISA', 0, 10, 1, 30)"));
    TCartaoPagamento botao;
    botao.Servicos = TServicosPagamento{d->Pecas(), nullptr};
    // Drives the real picker with Enter, first on DBCtrlGrid2 and then on DBCtrlGrid1. Only one
    // script is queued for two payments, since the first, 30 against a balance of 25, must be
    // refused without opening it.
    op.modals.push_back([](QDialog* d) {
        d->show();
        LojaFixture::tecla(d->findChild<QListWidget*>(QStringLiteral("DBCtrlGrid2")), Qt::Key_Return);
        LojaFixture::tecla(d->findChild<QListWidget*>(QStringLiteral("DBCtrlGrid1")), Qt::Key_Return);
        return d->result();
    });
    TContextoPagamento ctx;
    ctx.venda = &venda;
    ctx.valor = 30;
    ctx.saldo = 25;
    const auto r = botao.PagarCartao(ctx);
    EXPECT_FALSE(r.has_value()); // more than is due: refused before the picker
    ctx.valor = 25;
    const auto ok = botao.PagarCartao(ctx);
    ASSERT_TRUE(ok.has_value());
    EXPECT_DOUBLE_EQ(ok->valorOK, 25);
    EXPECT_TRUE(ok->registro.isEmpty());
    ASSERT_EQ(venda.cdsBandeiras->recordCount(), 1);
    EXPECT_EQ(cartao(0, "NOME_BANDEIRA"), QStringLiteral("VISA"));
}

// The card brand's price table on the tender screen's button: the sale's
// adjustment comes from the sale payment seam and the card pays the new
// amount due.
struct PagamentoVendaFalso : IPagamentoVenda {
    TVenda& venda;
    double diferenca = 0;
    QStringList chamadas;
    // Registers itself for the whole program and clears the registration when destroyed, so no
    // pointer to a dead object remains. Two of these must not overlap, as the first to go would
    // clear the other's place.
    explicit PagamentoVendaFalso(TVenda& v) : venda(v) { kv::venda::registrarPagamento(this); }
    ~PagamentoVendaFalso() override { kv::venda::registrarPagamento(nullptr); }
    double RetornaDescontoAcrescimo(int) override { return 0; }
    double RetornaDescontoAcrescimoCart(const QString& t) override
    {
        chamadas << QStringLiteral("Tabela ") + t;
        return diferenca;
    }
    // The amount arrives as Brazilian text. The thousands dots are removed before the conversion:
    // "1.234,50" becomes "1234,50" and then 1234.5. A surcharge is kept in FDesconto as a positive
    // number.
    void GeraAcrescimo(const QString& v, const QString& t, int l) override
    {
        chamadas << QStringLiteral("Acrescimo %1 %2 %3").arg(v, t).arg(l);
        venda.FDesconto = kv::strToFloatBrDef(QString(v).remove(QLatin1Char('.')), 0);
    }
    // The text has no sign, so the minus is added here: "5,00" leaves FDesconto at -5.
    void GeraDesconto(const QString& v, const QString& t, int l) override
    {
        chamadas << QStringLiteral("Desconto %1 %2 %3").arg(v, t).arg(l);
        venda.FDesconto = -kv::strToFloatBrDef(QString(v).remove(QLatin1Char('.')), 0);
    }
};

TEST_F(PagamentoCartao, TabelaDoCartaoPeloBotaoAjustaAVendaEOCartaoPagaONovoSaldo)
{
    exec(QStringLiteral("insert into CLIENTES (ID, NOMEFANTASIA, TIPO_CAD, INSTPAG) values (10, 'REDE', 2, 'S')"));
    exec(QStringLiteral("insert into TABELA_PRECO (ID, DESCRICAO) values (5, 'CARTAO CREDITO')"));
    exec(QStringLiteral("insert into CF_BANDEIRA (DESCRICAO, GP, ID_CLIENTE, TIPO_CART, PRAZO, ID_TABELA) "
                        "values ('VISA', 0, 10, 1, 30, '5')"));
    struct Caso {
        const char* nome;
        bool ligado;
        double diferenca;
        QStringList chamadas;
        double desconto; // FDesconto afterwards
        std::optional<double> pago; // what the card paid (nothing: no card)
    };
    const QString tabela = QStringLiteral("Tabela CARTAO CREDITO");
    // The subtotal is 100 and the operator typed 60. Once the table changes the sale, the card
    // pays the whole new amount due: 100 + 1234.5 = 1334.5, or 100 - 5 = 95. Without a difference,
    // or with the option off, the typed 60 stands. A discount of 100 leaves nothing to pay, so no
    // card is recorded.
    const Caso casos[] = {
        {"acréscimo de 1.234,50", true, 1234.5, {tabela, QStringLiteral("Acrescimo 1.234,50 $ 1")}, 1234.5, 1334.5},
        {"desconto de 5,00", true, -5, {tabela, QStringLiteral("Desconto 5,00 $ 1")}, -5, 95},
        {"tabela sem diferença", true, 0, {tabela}, 0, 60},
        {"preço por cartão desligado", false, 7, {}, 0, 60},
        {"desconto que zera o saldo", true, -100, {tabela, QStringLiteral("Desconto 100,00 $ 1")}, -100, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case has its own sale, so one adjustment does not carry over to the next. The sale
        // is declared before the seam, which holds a reference to it.
        TVenda v{st.path()};
        v.CriarDataSetsVenda();
        v.FCupom = 130;
        v.FSubTotal = 100;
        PagamentoVendaFalso seam(v);
        seam.diferenca = c.diferenca;
        TCartaoPagamento botao;
        botao.Servicos = TServicosPagamento{d->Pecas(), nullptr};
        botao.PRECODIFCART = [&c] { return c.ligado; };
        op.modals.push_back([](QDialog* d) {
            d->show();
            LojaFixture::tecla(d->findChild<QListWidget*>(QStringLiteral("DBCtrlGrid2")), Qt::Key_Return);
            LojaFixture::tecla(d->findChild<QListWidget*>(QStringLiteral("DBCtrlGrid1")), Qt::Key_Return);
            return d->result();
        });
        TContextoPagamento ctx;
        ctx.venda = &v;
        ctx.valor = 60; // part of the sale by card
        ctx.saldo = 100;
        const auto r = botao.PagarCartao(ctx);
        EXPECT_EQ(seam.chamadas, c.chamadas);
        EXPECT_DOUBLE_EQ(v.FDesconto, c.desconto);
        if (!c.pago) {
            EXPECT_FALSE(r.has_value());
            EXPECT_EQ(v.cdsBandeiras->recordCount(), 0);
            // There is no payment to look at in this case, and reading the empty optionals below
            // would be undefined.
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_DOUBLE_EQ(r->valor, *c.pago);
        EXPECT_DOUBLE_EQ(r->valorOK, *c.pago);
        ASSERT_EQ(v.cdsBandeiras->recordCount(), 1);
        EXPECT_DOUBLE_EQ(v.cdsBandeiras->value(0, QStringLiteral("Valor")).toDouble(), *c.pago);
    }
}

TEST_F(PagamentoCartao, TabelaDoCartaoMudaOValorDaTransacaoTef)
{
    exec(QStringLiteral("insert into CLIENTES (ID, NOMEFANTASIA, TIPO_CAD, INSTPAG) values (10, 'REDE', 2, 'S')"));
    exec(QStringLiteral("insert into TABELA_PRECO (ID, DESCRICAO) values (5, 'CARTAO +')"));
    // The table id is stored with blanks around it, and the surcharge must still be found. The
    // manager number is put in from the enum, so this brand goes to the controller.
    exec(QStringLiteral("insert into CF_BANDEIRA (DESCRICAO, GP, ID_CLIENTE, TIPO_CART, PRAZO, ID_TABELA) "
                        "values ('ELO', %1, 10, 1, 30, ' 5 ')")
             .arg(int(TKvTEFDTipo::gpTefDial)));
    venda.FSubTotal = 100;
    PagamentoVendaFalso seam(venda);
    seam.diferenca = 4.5;
    TCartaoPagamento botao;
    botao.Servicos = TServicosPagamento{d->Pecas(), nullptr};
    botao.PRECODIFCART = [] { return true; };
    botao.Tef = [this] { return &tef; };
    tef.proximo = [](TefRoteirizado& t) {
        t.aprovada(QStringLiteral("777"), 104.5);
        return true;
    };
    op.modals.push_back([](QDialog* d) {
        d->show();
        LojaFixture::tecla(d->findChild<QListWidget*>(QStringLiteral("DBCtrlGrid2")), Qt::Key_Return);
        LojaFixture::tecla(d->findChild<QListWidget*>(QStringLiteral("DBCtrlGrid1")), Qt::Key_Return);
        return d->result();
    });
    TContextoPagamento ctx;
    ctx.venda = &venda;
    ctx.valor = 100;
    ctx.saldo = 100;
    const auto r = botao.PagarCartao(ctx);
    ASSERT_EQ(tef.crts.size(), 1);
    // The first part of the entry is the amount sent to the controller: 100 plus the surcharge of
    // 4.5. Sending the typed 100 would charge the customer less than the sale now asks.
    EXPECT_EQ(tef.crts[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("104.5"));
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ(r->valorOK, 104.5);
    EXPECT_EQ(cartao(0, "NSU"), QStringLiteral("777"));
}

} // namespace
