// Price changes against the pump-automation stand-in: by nozzle, by level,
// by product and "Receber"; prices taken, refused, and a channel that fails
// half-way through a run; the result list and the LOG rows.
#include "PostoFixture.h"
#include "platform/Database.h"

#include "core/uFormPesquisaPadrao.h"
#include "forecourt/AcoesPosto.h"
#include "forecourt/PrecoPosto.h"
#include "forecourt/uFormAlteracaoValorPosto.h"
#include "platform/DataSet.h"

#include <QTableView>
#include <QTableView>
#include <algorithm>

using kv::posto::EscolhaPreco;

namespace {

// Answers each wait-box text through a hook, so a test can break the
// stand-in between two nozzles of a run.
class OperadorComEspera : public kvtest::ScriptedOperator {
public:
    // May stay empty; waitShown checks it before the call.
    std::function<void(const QString&)> aoEsperar;
    void waitShown(const QString& t) override
    {
        ScriptedOperator::waitShown(t);
        if (aoEsperar)
            aoEsperar(t);
    }
};

} // namespace

class Precos : public PostoFixture {
protected:
    // Counts over the whole test, so tests with several cases set it back to 0 before each run.
    int recargas = 0;
    kv::posto::CarregaBicos carrega = [this] { ++recargas; };
    // Rows of each result list shown, as "BICO|VALOR|MENSAGEM".
    std::vector<QStringList> listas;

    // The returned function answers the result dialog when it opens. It keeps a pointer to the
    // fixture and adds the rows to listas, so the number of lists also tells how many times the
    // dialog was shown.
    std::function<int(QDialog*)> lerLista()
    {
        return [this](QDialog* dlg) {
            auto* f = qobject_cast<TFormAlteracaoValorPosto*>(dlg);
            EXPECT_NE(f, nullptr);
            QStringList l;
            // EXPECT_NE records a failure but goes on, so the null pointer still has to be handled
            // here. An ASSERT cannot be used, since it needs a function that returns nothing.
            if (!f)
                return int(QDialog::Rejected);
            // What the grid shows.
            const QAbstractItemModel* m = f->GridBicos->model();
            // The texts are read from the grid's model and not from cdsBicos, so that number
            // formatting is tested too. The row counts of both must agree.
            EXPECT_EQ(m->rowCount(), f->cdsBicos->recordCount());
            EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nº Bico"));
            for (int i = 0; i < m->rowCount(); ++i)
                l << m->index(i, 0).data().toString() + QLatin1Char('|') + m->index(i, 1).data().toString() +
                         QLatin1Char('|') + m->index(i, 2).data().toString();
            listas.push_back(l);
            // Closing through the form's own button makes dlg->result() the value the form itself
            // sets.
            f->btnFechar->click();
            return dlg->result();
        };
    }
    // Answers the product search by moving to the record with the given ID. The ID must be in the
    // list: when no record matches, the loop ends on the last one and that one is chosen.
    static std::function<int(QDialog*)> escolherProduto(int id)
    {
        return [id](QDialog* dlg) {
            auto* f = qobject_cast<TFormPesquisaPadrao*>(dlg);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Pesquisa de Produtos"));
            for (int i = 0; i < f->dsPesquisa->recordCount(); ++i) {
                f->dsPesquisa->setRecNo(i);
                if (f->dsPesquisa->findField(QStringLiteral("ID"))->asInteger() == id)
                    break;
            }
            // The double-click handler is called directly and takes the current record, so the
            // record has to be positioned first.
            f->GridPesquisaDblClick();
            return dlg->result();
        };
    }
    // Leaves out the CONEXAO probes, so only real commands are compared. The list grows for the
    // whole test; a test with several runs notes the size before each and looks past it.
    QStringList enviadas() const
    {
        QStringList l;
        for (const QString& x : bombas.linhas())
            if (x != QLatin1String("CONEXAO"))
                l << x;
        return l;
    }
};

TEST_F(Precos, PriceQuestionPicksTheWay)
{
    struct Caso {
        // Button indexes in the order the boxes appear. In the first box 0 is Manual, 1 Receber
        // and 2 Nível; a second number answers the level box. 99 stands for closing a box without
        // choosing.
        std::deque<int> botoes;
        EscolhaPreco escolha;
    } casos[] = {
        {{0}, EscolhaPreco::Manual},
        {{1}, EscolhaPreco::Receber},
        {{2, 0}, EscolhaPreco::Nivel1},
        {{2, 1}, EscolhaPreco::Nivel2},
        {{99, 0}, EscolhaPreco::Nivel1}, // closing the first box asks the level
        {{2, 99}, EscolhaPreco::Nivel2}, // closing the level box is level 2
    };
    for (const Caso& c : casos) {
        // The queue is replaced for each case, so an answer that was not used cannot reach the
        // next one.
        op.buttons = c.botoes;
        op.messages.clear();
        EXPECT_EQ(kv::posto::PerguntarAlteracaoPreco(nullptr), c.escolha);
        ASSERT_FALSE(op.messages.empty());
        EXPECT_EQ(op.messages[0].text, QStringLiteral("Como deseja alterar o Preço?"));
        EXPECT_EQ(op.messages[0].buttons, (QStringList{QStringLiteral("Manual"), QStringLiteral("Receber"), QStringLiteral("Nível")}));
    }
}

TEST_F(Precos, ByNozzleSendsTheDialogsPriceAndLogsWhatWasTaken)
{
    struct Caso {
        const char* nivel; // nullptr: the nozzle price
        // Only NONE counts as taken, whatever its case and surrounding blanks. Any other text is a
        // refusal, even OK, and is shown to the operator after the fixed words.
        const char* resposta;
        const char* linha;
        const char* mensagem;
        // Null when the price was refused, and then neither a LOG row nor a reload is expected.
        // The LOG rounds to two decimals while the line keeps three: 5,499 is sent and 5,50 is
        // logged.
        const char* log;
    } casos[] = {
        {nullptr, "NONE", "|P|001|5,499|3|", "aviso: Alteração enviada com sucesso", "ALTERAÇÃO DE PREÇO BICO=001, VALOR=5,50"},
        {nullptr, " none ", "|P|001|5,499|3|", "aviso: Alteração enviada com sucesso", "ALTERAÇÃO DE PREÇO BICO=001, VALOR=5,50"},
        {nullptr, "BICO BLOQUEADO", "|P|001|5,499|3|", "aviso: Preço não foi alterado! BICO BLOQUEADO", nullptr},
        {"1", "NONE", "|1|001|5,499|3|", "aviso: Alteração enviada com sucesso", "ALTERAÇÃO DE PREÇO NIVEL =001, VALOR=5,50"},
        {"2", "OK", "|2|001|5,499|3|", "aviso: Preço não foi alterado! OK", nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha + std::string(" ") + c.resposta);
        // The LOG and the messages are emptied for each case, because the checks below compare the
        // whole list of rows and the first and last message.
        d->Conexoes().ConnAuditoria.execute(QStringLiteral("delete from LOG"));
        op.messages.clear();
        recargas = 0;
        const int antes = bombas.linhas().size();
        bombas.setRespostaPreco(QStringLiteral("001"), QString::fromLatin1(c.resposta));
        op.buttons = {0}; // POR BICO
        QString valorInicial;
        op.modals = {[&](QDialog* dlg) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Troca Preço Bico"));
            EXPECT_TRUE(widget<QLineEdit>(dlg, "editLitros")->isHidden());
            widget<QLineEdit>(dlg, "EditBico")->setText(QStringLiteral("1"));
            // Setting the text does not move the focus, so the exit handler is called by name. It
            // fills EditValor with the nozzle's price, which is why the price is read after it and
            // before the new one is typed.
            QMetaObject::invokeMethod(dlg, "EditBicoExit");
            valorInicial = widget<QLineEdit>(dlg, "EditValor")->text();
            // escolherBico returns a handler for the dialog, which is called here at once with the
            // new price 5,499. The wrapper exists to look at the dialog's first state before that.
            return escolherBico(QStringLiteral("1"), QStringLiteral("5,499"))(dlg);
        }};
        if (c.nivel)
            kv::posto::AlteraPrecoNivel(nullptr, servicosPosto(), QString::fromLatin1(c.nivel), carrega);
        else
            kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
        EXPECT_EQ(valorInicial, QStringLiteral("6,290")); // the nozzle's current price
        EXPECT_EQ(op.messages.front().text, QStringLiteral("Forma de alteração"));
        EXPECT_EQ(op.messages.back().title + QStringLiteral(": ") + op.messages.back().text, QString::fromUtf8(c.mensagem));
        // The filter keeps lines with a bar, which drops the CONEXAO probe. Exactly one command
        // must have gone out, even when it was refused.
        EXPECT_EQ(bombas.linhas().mid(antes).filter(QStringLiteral("|")), QStringList{QString::fromLatin1(c.linha)});
        EXPECT_EQ(log(), c.log ? QStringList{QString::fromUtf8(c.log)} : QStringList{});
        // The reload follows the acceptance: once for a price taken, not at all for a refusal.
        EXPECT_EQ(recargas, c.log ? 1 : 0);
    }
    // Nothing in the registers changed: the pumps alone took the price.
    EXPECT_DOUBLE_EQ(d->Posto().GetPrecoBico(QStringLiteral("001")), 6.29);
}

TEST_F(Precos, ByNozzleWithoutAConfirmedNozzleOrWithoutTheChannelSendsNothing)
{
    op.buttons = {99}; // closing "Forma de alteração" goes to the nozzle dialog
    kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
    // The nozzle dialog is the only one opened. Without a confirmed nozzle no command follows.
    ASSERT_EQ(op.modalNames.size(), 1u);
    EXPECT_EQ(op.modalNames[0], QStringLiteral("FormEBico"));
    EXPECT_TRUE(enviadas().isEmpty());

    // A silent automation program is given up on like a failed connection.
    bombas.setModo(kvsim::Bombas::Modo::Silencio);
    // The silence has to last until the limit, so a short one keeps the test quick.
    d->Posto().IdTCPClient1.readTimeoutMs = 150;
    // Cleared so that the last message can only come from the second run.
    op.messages.clear();
    op.buttons = {0};
    op.modals = {escolherBico(QStringLiteral("2"), QStringLiteral("6"))};
    kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().title, QStringLiteral("Erro"));
    EXPECT_TRUE(op.messages.back().text.startsWith(QStringLiteral("Erro ao conectar com automação: "))) << op.messages.back().text.toStdString();
    EXPECT_TRUE(log().isEmpty());
    EXPECT_EQ(recargas, 0);
}

TEST_F(Precos, ByProductSendsEveryNozzleOfTheProductAndListsEachAnswer)
{
    bombas.setRespostaPreco(QStringLiteral("002"), QStringLiteral("Bico em abastecimento"));
    op.buttons = {1}; // POR PRODUTO
    // The dialogs open in this order: the product search, then the result list. Nozzles 001 and
    // 002 both sell product 10.
    op.modals = {escolherProduto(10), lerLista()};
    op.inputs = {QStringLiteral("5,899")};
    kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
    EXPECT_EQ(op.prompts, std::vector<QString>{QStringLiteral("Novo preço")});
    EXPECT_EQ(enviadas(), (QStringList{QStringLiteral("|P|001|5,899|3|"), QStringLiteral("|P|002|5,899|3|")}));
    ASSERT_EQ(listas.size(), 1u);
    EXPECT_EQ(listas[0], (QStringList{QStringLiteral("001|5,899|PREÇO ALTERADO COM SUCESSO!"),
                                      QStringLiteral("002|5,899|ERRO: Bico em abastecimento")}));
    // Only the nozzle that accepted is logged, with 5,899 rounded to 5,90. The reload below runs
    // once for the whole run and not once per nozzle.
    EXPECT_EQ(log(), QStringList{QStringLiteral("ALTERAÇÃO DE PREÇO BICO=001, VALOR=5,90")});
    EXPECT_EQ(recargas, 1);

    // The pump that took the price sells at it; the one that refused keeps
    // its old price. The registers are left as they were.
    kvsim::GravadorAbastecimentos pista(d->Conexoes().Conexao);
    const auto precoTomado = [this](const QString& b) { return bombas.precoBico(b); };
    // A fixed moment, so the fuelings do not depend on the clock.
    const QDateTime agora(QDate(2026, 1, 2), QTime(10, 0));
    const qint64 levou = pista.AbastecerQualquer(0, agora, precoTomado);  // nozzle 001
    const qint64 recusou = pista.AbastecerQualquer(1, agora, precoTomado); // nozzle 002
    const auto preco = [this](qint64 id) {
        return d->Conexoes().Conexao.scalar(QStringLiteral("select PRECO_UNITARIO from BICOSABAST where ID = :id"), {{"id", id}})
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(preco(levou), 5.899);
    EXPECT_DOUBLE_EQ(preco(recusou), 6.29);
    EXPECT_DOUBLE_EQ(d->Conexoes().Conexao.scalar(QStringLiteral("select VALOR_VENDA from PRODUTOS where ID = 10")).toDouble(),
                     6.29);
}

TEST_F(Precos, ByProductPriceMustBeANumberAboveZero)
{
    struct Caso {
        // Each entry answers one price prompt, and nullopt is a cancelled prompt. A text that is
        // not a number brings a warning and the prompt again: "abc" warns, then "4,5" is sent as
        // 4,500 to nozzles 003 and 004.
        std::deque<std::optional<QString>> entradas;
        QStringList linhas;
        // Zero and negative prices are valid numbers, so they end the run without this warning and
        // without sending anything.
        int avisos; // "Preço inválido" messages
    } casos[] = {
        {{QStringLiteral("abc"), QStringLiteral("4,5")}, {QStringLiteral("|P|003|4,500|3|"), QStringLiteral("|P|004|4,500|3|")}, 1},
        {{QStringLiteral("4,5x"), std::nullopt}, {}, 1}, // a wrong text is never sent as 0
        {{QStringLiteral("0")}, {}, 0},
        {{std::nullopt}, {}, 0},
        {{QStringLiteral("-3")}, {}, 0},
    };
    for (const Caso& c : casos) {
        // A cancelled prompt has no text, so the trace uses a label for it.
        const QString primeira = c.entradas.front().value_or(QStringLiteral("(cancelada)"));
        SCOPED_TRACE(primeira.toStdString());
        op.messages.clear();
        recargas = 0;
        // The lines of earlier cases stay in the list, and only what follows this position is
        // compared.
        const int antes = enviadas().size();
        op.buttons = {1};
        op.modals = {escolherProduto(11), lerLista()};
        op.inputs = c.entradas;
        kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
        EXPECT_EQ(enviadas().mid(antes), c.linhas);
        int avisos = 0;
        // Only messages that begin with the warning's words are counted, so other boxes of the run
        // do not disturb the number.
        for (const kv::MessageRecord& m : op.messages)
            if (m.text.startsWith(QStringLiteral("Preço inválido")))
                ++avisos;
        EXPECT_EQ(avisos, c.avisos);
        EXPECT_EQ(recargas, 1); // the tiles reload whatever the price
    }
}

TEST_F(Precos, ByProductWithoutNozzlesShowsAnEmptyListAndNoChoiceDoesNothing)
{
    op.buttons = {1};
    op.modals = {escolherProduto(12), lerLista()};
    // The price is asked before the nozzles turn out to be none, so an answer is needed even
    // though nothing will be sent.
    op.inputs = {QStringLiteral("6")};
    kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
    ASSERT_EQ(listas.size(), 1u);
    EXPECT_TRUE(listas[0].isEmpty());

    op.buttons = {1};
    op.modals = {}; // search closed without a choice
    kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
    // Neither the lists nor the prompts have grown since the first run: closing the search ends
    // the run before a price is asked.
    EXPECT_EQ(listas.size(), 1u);
    EXPECT_TRUE(op.prompts.size() == 1u);
    EXPECT_TRUE(enviadas().isEmpty());
}

TEST_F(Precos, ReceberSendsTheRegisterPricesAndSkipsNozzlesWithoutOne)
{
    // ReceberPrecos asks nothing first, so the result list is the only dialog to answer.
    op.modals = {lerLista()};
    kv::posto::ReceberPrecos(nullptr, servicosPosto(), carrega);
    // 001: the product's price; 002: the price table's; 003: its table lacks
    // the product (0, skipped); 004: the product's price.
    EXPECT_EQ(enviadas(), (QStringList{QStringLiteral("|P|001|6,290|3|"), QStringLiteral("|P|002|6,090|3|"),
                                       QStringLiteral("|P|004|4,190|3|")}));
    ASSERT_EQ(listas.size(), 1u);
    // The list shows the price without padding, 6,29, while the line sent always has three
    // decimals, 6,290. Nozzle 003 has no row here, because a price of 0 is skipped and not
    // reported as a failure.
    EXPECT_EQ(listas[0], (QStringList{QStringLiteral("001|6,29|PREÇO ALTERADO COM SUCESSO!"),
                                      QStringLiteral("002|6,09|PREÇO ALTERADO COM SUCESSO!"),
                                      QStringLiteral("004|4,19|PREÇO ALTERADO COM SUCESSO!")}));
    EXPECT_EQ(log(), (QStringList{QStringLiteral("ALTERAÇÃO DE PREÇO BICO=001, VALOR=6,29"),
                                  QStringLiteral("ALTERAÇÃO DE PREÇO BICO=002, VALOR=6,09"),
                                  QStringLiteral("ALTERAÇÃO DE PREÇO BICO=004, VALOR=4,19")}));
    EXPECT_NE(std::find(op.waitTexts.begin(), op.waitTexts.end(), QStringLiteral("Atualizando Preço do Bico 004")),
              op.waitTexts.end());
    EXPECT_EQ(recargas, 1);

    exec(QStringLiteral("delete from BICOS"));
    op.messages.clear();
    // With no nozzles the run ends in an error box and shows no list, so listas keeps the single
    // entry of the first run.
    kv::posto::ReceberPrecos(nullptr, servicosPosto(), carrega);
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Erro: Erro ao receber preços")});
    EXPECT_EQ(listas.size(), 1u);
}

TEST_F(Precos, ChannelFailingHalfWayReportsEveryNozzleAndKeepsWhatWentOut)
{
    struct Caso {
        const char* nome;
        kvsim::Bombas::Modo modo;
    } casos[] = {{"conexão derrubada", kvsim::Bombas::Modo::Fechar}, {"só linhas vazias", kvsim::Bombas::Modo::Vazias}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        bombas.setModo(kvsim::Bombas::Modo::Normal);
        d->Conexoes().ConnAuditoria.execute(QStringLiteral("delete from LOG"));
        listas.clear();
        // A new operator for each case, so its messages start empty. The checks below read this
        // one and not op.
        OperadorComEspera esp;
        // The stand-in breaks once the second nozzle is on its way.
        esp.aoEsperar = [&](const QString& t) {
            // The wait text ends with the nozzle number. The switch therefore happens when 001 has
            // already been answered and before 002 gets its reply.
            if (t.endsWith(QStringLiteral("002")))
                bombas.setModo(c.modo);
        };
        esp.modals = {lerLista()};
        kv::posto::ReceberPrecos(nullptr, servicosPosto(), carrega);
        ASSERT_EQ(listas.size(), 1u);
        // Three rows and not four, since nozzle 003 has no price and is skipped.
        ASSERT_EQ(listas[0].size(), 3);
        EXPECT_EQ(listas[0][0], QStringLiteral("001|6,29|PREÇO ALTERADO COM SUCESSO!"));
        EXPECT_TRUE(listas[0][1].startsWith(QStringLiteral("002|6,09|ERRO: "))) << listas[0][1].toStdString();
        // After the failure the rest of the run is not tried. Nozzle 004 is listed as not sent,
        // which differs from the ERRO of the nozzle whose command failed.
        EXPECT_EQ(listas[0][2], QStringLiteral("004|4,19|NÃO ENVIADO"));
        ASSERT_FALSE(esp.messages.empty());
        EXPECT_EQ(esp.messages[0].title, QStringLiteral("Erro"));
        EXPECT_TRUE(esp.messages[0].text.startsWith(QStringLiteral("Erro ao conectar com automação: ")));
        // The pump did take the price of 001, so its LOG row stays although the run broke off
        // later.
        EXPECT_EQ(log(), QStringList{QStringLiteral("ALTERAÇÃO DE PREÇO BICO=001, VALOR=6,29")});
    }

    // No connection at all: every nozzle is listed, none went out.
    bombas.stop();
    listas.clear();
    d->Conexoes().ConnAuditoria.execute(QStringLiteral("delete from LOG"));
    op.buttons = {1};
    op.modals = {escolherProduto(10), lerLista()};
    op.inputs = {QStringLiteral("6,5")};
    kv::posto::AlterarPreco(nullptr, servicosPosto(), carrega);
    ASSERT_EQ(listas.size(), 1u);
    ASSERT_EQ(listas[0].size(), 2);
    EXPECT_TRUE(listas[0][0].startsWith(QStringLiteral("001|6,5|ERRO: ")));
    EXPECT_EQ(listas[0][1], QStringLiteral("002|6,5|NÃO ENVIADO"));
    EXPECT_TRUE(log().isEmpty());
}
