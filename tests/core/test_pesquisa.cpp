/*
 * Runs the search dialog over a five-row PESQ table and checks which rows its filter leaves, when
 * it closes by itself and what it reports. The helper pesquisar opens a new dialog, types one text
 * per field row, presses Enter and brings back what was seen; tests that need several searches in
 * one dialog drive it directly. The dialog filters the caller's dataset, so the filter and the
 * current record outlive it and are read from ds afterwards. The last two tests leave the dialog
 * out and check the dataset alone: filtering on append, and filtering a result that is still
 * partly loaded.
 */
#include "platform/Database.h"
#include "support/LojaFixture.h"

#include "core/uFormPesquisaPadrao.h"
#include "platform/DataSet.h"
#include "support/GridCells.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {

class Pesquisa : public LojaFixture {
protected:
    // Shared by every dialog a test opens, so the filter and position left by one search are still
    // there when the next dialog is shown.
    kv::DataSet ds;

    void SetUp() override
    {
        LojaFixture::SetUp();
        exec(QStringLiteral("create table PESQ (ID int, NOME varchar(60), PRECO double, QTD smallint, DATA date)"));
        // Rows are chosen so that wrong matching shows. 1 and 2 share the prefix "JO", 3 has
        // "JOSÉ" only in the middle, 5 is in lower case. 1 and 3 share price, quantity and date,
        // so each of those values leaves two rows. The dates of 1 and 2 are each other's day and
        // month swapped.
        const char* linhas[][5] = {
            {"1", "JOÃO DA SILVA", "12.5", "3", "2024-03-05"},
            {"2", "JOSÉ PEREIRA", "7.25", "1", "2024-05-03"},
            {"3", "MARIA JOSÉ", "12.5", "3", "2024-03-05"},
            {"4", "D'AVILA LTDA", "100", "2", "2023-12-31"},
            {"5", "joana minúscula", "1", "1", "2024-01-01"},
        };
        // Names go through fromUtf8 because they carry accents; the other columns are plain ASCII.
        // Numbers are bound as int and double, so they are stored as numbers and not as text.
        for (const auto& l : linhas)
            exec(QStringLiteral("insert into PESQ values (:id, :nome, :preco, :qtd, :data)"),
                 {{QStringLiteral("id"), QString::fromLatin1(l[0]).toInt()}, {QStringLiteral("nome"), QString::fromUtf8(l[1])},
                  {QStringLiteral("preco"), QString::fromLatin1(l[2]).toDouble()}, {QStringLiteral("qtd"), QString::fromLatin1(l[3]).toInt()},
                  {QStringLiteral("data"), QString::fromLatin1(l[4])}});
        // The order by ID makes the lists of expected ids comparable as they stand, and row index
        // n holds ID n + 1 while no filter is on.
        ds.open(d->Conexoes().Conexao, QStringLiteral("select ID, NOME, PRECO, QTD, DATA from PESQ order by ID"));
        // Typed text is converted and compared by the field's type, so the types must be set
        // before a dialog searches.
        ds.fieldByName(QStringLiteral("QTD")).setType(kv::FieldType::Integer);
        ds.fieldByName(QStringLiteral("DATA")).setType(kv::FieldType::Date); // kept as text by SQLite
        ds.fieldByName(QStringLiteral("NOME")).displayLabel = QStringLiteral("Nome");
    }

    // Runs the dialog as a caller does: NOME, ID, PRECO, QTD, DATA. The step
    // fills the value column (one text per row) and presses Enter there.
    struct Resultado { int modal = -1; bool confirma = false; std::vector<int> ids; QStringList mensagens; };
    // The ids are collected while the step runs, straight after Enter and before any choice in the
    // grid, so they show what the search left. With escolherNaGrade the second remaining row is
    // then chosen. A dialog that is still open at the end is left with Esc, so modal tells a
    // search that closed the dialog from one that did not.
    Resultado pesquisar(const QStringList& valores, bool escolherNaGrade = false)
    {
        Resultado r;
        const auto pesquisa = std::make_unique<TFormPesquisaPadrao>();
        pesquisa->dsPesquisa = &ds;
        // This order decides which field each text reaches: {"", "", "12,50"} searches PRECO.
        for (const char* c : {"NOME", "ID", "PRECO", "QTD", "DATA"})
            pesquisa->ListaField().Add(ds.findField(QString::fromLatin1(c)));
        pesquisa->setWindowTitle(QStringLiteral("Pesquisa de Teste"));
        // A test may call this helper several times; clearing here makes mensagens hold just this
        // run's messages.
        op.messages.clear();
        // Must be queued before execModal, which hands the dialog to it. Capturing r and valores
        // by reference is sound because execModal returns before this function does.
        op.modals.push_back([&](QDialog* dlg) {
            auto* f = static_cast<TFormPesquisaPadrao*>(dlg);
            // The step shows the dialog itself, and the isVisible checks below rely on that to
            // tell whether the search closed it.
            f->show();
            EXPECT_EQ(f->LabelTitulo->text(), QStringLiteral("Pesquisa de Teste"));
            EXPECT_EQ(kvtest::gridRows(f->ListaPesquisa), 5);
            // The title column shows the displayLabel set in SetUp, not the field name NOME.
            EXPECT_EQ(kvtest::cellText(f->ListaPesquisa, 0, 0), QStringLiteral("Nome"));
            EXPECT_FALSE(kvtest::typeInCell(f->ListaPesquisa, 0, 0, QStringLiteral("X"))) << "the titles stay";
            EXPECT_EQ(f->ListaPesquisa->model()->headerData(1, Qt::Horizontal).toString(),
                      QStringLiteral("Informação de Pesquisa"));
            // A shorter list leaves the remaining value cells blank, and a blank cell adds no
            // condition.
            for (int i = 0; i < valores.size(); ++i)
                kvtest::typeInCell(f->ListaPesquisa, i, 1, valores[i]);
            tecla(f->ListaPesquisa, Qt::Key_Return);
            for (int i = 0; i < ds.recordCount(); ++i)
                r.ids.push_back(ds.value(i, 0).toInt());
            // With a single match the dialog has already closed, so there is nothing to choose.
            // Index 1 is the second row of the filtered grid, which differs from the row that is
            // current by default.
            if (f->isVisible() && escolherNaGrade && ds.recordCount() > 1) {
                f->GridPesquisa->setCurrentIndex(f->GridPesquisa->model()->index(1, 0));
                tecla(f->GridPesquisa, Qt::Key_Return);
            }
            // Covers no match, several matches and a refused value, all of which leave the dialog
            // open.
            if (f->isVisible())
                tecla(f->ListaPesquisa, Qt::Key_Escape);
            return f->result();
        });
        r.modal = kv::execModal(pesquisa.get());
        r.confirma = pesquisa->Confirma();
        for (const auto& m : op.messages)
            r.mensagens << m.text;
        // Closing forgets what was typed.
        for (int i = 0; i < kvtest::gridRows(pesquisa->ListaPesquisa); ++i)
            EXPECT_TRUE(kvtest::cellText(pesquisa->ListaPesquisa, i, 1).isEmpty());
        return r;
    }
};

} // namespace

// Each case leaves no row or at least two, so none of them closes the dialog; pesquisar ends it
// with Esc, hence no Accepted and no Confirma. Finding nothing is not reported as an error.
TEST_F(Pesquisa, ValuesFilterByTheFieldTypeJoinedWithAnd)
{
    struct Caso { QStringList valores; std::vector<int> ids; } casos[] = {
        {{QStringLiteral("jo")}, {1, 2}},                                     // starts with "JO"; not "MARIA JOSÉ", not lower case
        {{QStringLiteral("  ")}, {1, 2, 3, 4, 5}},                            // blank rows add nothing
        {{QString(), QString(), QStringLiteral("12,50")}, {1, 3}},            // number in the station's format
        {{QString(), QString(), QStringLiteral("1.000,00")}, {}},             // thousands separator read as such
        {{QString(), QString(), QString(), QStringLiteral("3")}, {1, 3}},
        {{QString(), QString(), QString(), QString(), QStringLiteral("05/03/2024")}, {1, 3}}, // day first
        {{QStringLiteral("MA"), QString(), QStringLiteral("7,25")}, {}},      // both must hold
        {{QStringLiteral("' or 1=1 --")}, {}},
        {{QStringLiteral("x%")}, {}},                                         // no wildcards
    };
    // All cases run on the same ds. They don't narrow one another because each new dialog starts
    // from the unfiltered rows.
    for (const Caso& c : casos) {
        const Resultado r = pesquisar(c.valores);
        EXPECT_EQ(r.ids, c.ids) << c.valores.join(QLatin1Char('|')).toStdString();
        EXPECT_NE(r.modal, QDialog::Accepted);
        EXPECT_FALSE(r.confirma);
        EXPECT_TRUE(r.mensagens.isEmpty());
    }
}

TEST_F(Pesquisa, ExactlyOneMatchClosesAtOnceWithThatRowCurrent)
{
    // In the third case "jo" leaves 1 and 2 and quantity 3 leaves 1 and 3, so only row 1 meets
    // both. In the last, 03/05/2024 is read as 3 May, which is row 2; read month first it would
    // match rows 1 and 3 instead.
    struct Caso { QStringList valores; int id; } casos[] = {
        {{QStringLiteral("d'a")}, 4},                       // an apostrophe is matched as one
        {{QString(), QStringLiteral("2")}, 2},
        {{QStringLiteral("jo"), QString(), QString(), QStringLiteral("3")}, 1},
        {{QString(), QString(), QString(), QString(), QStringLiteral("03/05/2024")}, 2},
    };
    for (const Caso& c : casos) {
        const Resultado r = pesquisar(c.valores);
        EXPECT_EQ(r.modal, QDialog::Accepted);
        EXPECT_TRUE(r.confirma);
        // findField reads the current record, so this proves that the dataset stands on the match
        // after the dialog has closed.
        EXPECT_EQ(ds.findField(QStringLiteral("ID"))->asInteger(), c.id);
    }
    // With several rows the operator picks one in the grid.
    const Resultado r = pesquisar({QStringLiteral("JO")}, true);
    // "JO" leaves rows 1 and 2 and the helper picks the second of them, so the caller must find
    // JOSÉ PEREIRA current.
    EXPECT_EQ(r.modal, QDialog::Accepted);
    EXPECT_TRUE(r.confirma);
    EXPECT_EQ(ds.findField(QStringLiteral("NOME"))->asString(), QStringLiteral("JOSÉ PEREIRA"));
}

TEST_F(Pesquisa, ValueThatDoesNotConvertIsReportedForEveryKindOfField)
{
    // The values fail in different ways: "1,5" is a number but not an integer, as ID needs, and
    // 31/02/2024 has the shape of a date but no such day exists.
    for (const QStringList& valores : {QStringList{QString(), QStringLiteral("abc")}, QStringList{QString(), QStringLiteral("1,5")},
                                       QStringList{QString(), QString(), QStringLiteral("doze")},
                                       QStringList{QString(), QString(), QString(), QString(), QStringLiteral("31/02/2024")}}) {
        const Resultado r = pesquisar(valores);
        // Has to be an ASSERT, as mensagens[0] is read next.
        ASSERT_EQ(r.mensagens.size(), 1) << valores.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(r.mensagens[0].startsWith(QStringLiteral("Valor inválido para pesquisa no campo ")));
        EXPECT_EQ(r.ids, (std::vector<int>{1, 2, 3, 4, 5})); // the filter of the show: off
        EXPECT_FALSE(r.confirma);
    }
}

TEST_F(Pesquisa, BadValueLeavesTheFilterOfTheLastGoodSearch)
{
    // Driven directly and not through pesquisar, since both searches must happen in one dialog: a
    // new one would start unfiltered and hide what is checked here.
    TFormPesquisaPadrao f;
    f.dsPesquisa = &ds;
    f.ListaField().Add(ds.findField(QStringLiteral("NOME")));
    f.ListaField().Add(ds.findField(QStringLiteral("ID")));
    f.show();
    kvtest::typeInCell(f.ListaPesquisa, 0, 1, QStringLiteral("JO"));
    tecla(f.ListaPesquisa, Qt::Key_Return);
    EXPECT_EQ(ds.recordCount(), 2);
    // "JO" is still typed in the NOME row. The bad ID stops the whole search, so the two rows of
    // the first one stay instead of the filter being dropped or half applied.
    kvtest::typeInCell(f.ListaPesquisa, 1, 1, QStringLiteral("1x"));
    tecla(f.ListaPesquisa, Qt::Key_Return);
    EXPECT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_TRUE(f.isVisible());
}

TEST_F(Pesquisa, NextShowStartsUnfilteredAndEscLeavesWithoutConfirming)
{
    pesquisar({QStringLiteral("MARIA")});
    EXPECT_TRUE(ds.filtered()); // stays on the caller's dataset
    EXPECT_EQ(ds.recordCount(), 1);
    // Nothing is typed, yet five rows are seen: showing the dialog switched off the MARIA filter
    // left on ds.
    const Resultado r = pesquisar({});
    EXPECT_EQ(r.ids, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_NE(r.modal, QDialog::Accepted);
    EXPECT_FALSE(r.confirma);
}

TEST_F(Pesquisa, EnterInAnOpenCellEditorSearchesWithItsText)
{
    TFormPesquisaPadrao f;
    f.dsPesquisa = &ds;
    f.ListaField().Add(ds.findField(QStringLiteral("NOME")));
    f.show();
    // The cell editor needs keyboard focus, which Qt gives to widgets of the active window.
    QApplication::setActiveWindow(&f);
    f.ListaPesquisa->setCurrentIndex(f.ListaPesquisa->model()->index(0, 1));
    f.ListaPesquisa->edit(f.ListaPesquisa->model()->index(0, 1));
    // Item views create their editors as children of the viewport. The text set below is still in
    // the editor, not in the model, when Enter arrives, so the search has to take it from there.
    auto* editor = f.ListaPesquisa->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("maria"));
    tecla(editor, Qt::Key_Return);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(ds.findField(QStringLiteral("ID"))->asInteger(), 3);
}

TEST_F(Pesquisa, ValueTypedFurtherNarrowsAndAShorterOneWidensAgain)
{
    exec(QStringLiteral("insert into PESQ values (6, 'JOSÉ ALVES', 3, 1, '2024-01-02'), (7, 'JOSUÉ', 3, 1, '2024-01-02')"));
    // ds still holds the rows read in SetUp; it must be opened again to see 6 and 7.
    ds.open(d->Conexoes().Conexao, QStringLiteral("select ID, NOME, PRECO, QTD, DATA from PESQ order by ID"));
    // Values typed one after the other in the same dialog: NOME, ID.
    struct Passo { QStringList valores; std::vector<int> ids; } passos[] = {
        {{QStringLiteral("jo")}, {1, 2, 6, 7}},
        {{QStringLiteral("JOS")}, {2, 6, 7}},
        {{QStringLiteral("josé")}, {2, 6}},
        {{QStringLiteral("JO")}, {1, 2, 6, 7}},                        // shorter: every row again
        {{QStringLiteral("J")}, {1, 2, 6, 7}},
        {{QStringLiteral("M")}, {3}},                                  // closes with that row
    };
    std::vector<std::vector<int>> vistos;
    const auto pesquisa = std::make_unique<TFormPesquisaPadrao>();
    pesquisa->dsPesquisa = &ds;
    pesquisa->ListaField().Add(ds.findField(QStringLiteral("NOME")));
    pesquisa->ListaField().Add(ds.findField(QStringLiteral("ID")));
    op.modals.push_back([&](QDialog* dlg) {
        auto* f = static_cast<TFormPesquisaPadrao*>(dlg);
        f->show();
        for (const Passo& p : passos) {
            // value(i) gives an empty string past the end of the list, so the ID row is blanked in
            // each step and only NOME filters.
            for (int i = 0; i < 2; ++i)
                kvtest::typeInCell(f->ListaPesquisa, i, 1, p.valores.value(i));
            tecla(f->ListaPesquisa, Qt::Key_Return);
            std::vector<int> ids;
            // Reads the grid and not ds, to check that the view follows each filter change. The
            // grid's columns follow ListaField, NOME then ID, so the id is in column 1 here
            // although it is column 0 of ds.
            for (int i = 0; i < f->GridPesquisa->model()->rowCount(); ++i)
                ids.push_back(f->GridPesquisa->model()->index(i, 1).data().toInt());
            vistos.push_back(ids);
            if (!f->isVisible())
                break;
        }
        return f->result();
    });
    EXPECT_EQ(kv::execModal(pesquisa.get()), QDialog::Accepted);
    ASSERT_EQ(vistos.size(), std::size(passos));
    // The last step is left out because its single match closes the dialog; it is checked below
    // through the current record.
    for (std::size_t i = 0; i + 1 < vistos.size(); ++i)
        EXPECT_EQ(vistos[i], passos[i].ids) << i;
    EXPECT_EQ(ds.findField(QStringLiteral("ID"))->asInteger(), 3);
}

TEST_F(Pesquisa, AppendTestsOnlyTheNewRowAndReachesTheGridAsAnInsert)
{
    kv::DataSet m;
    m.createDataSet({kv::FieldDef("ID", kv::FieldType::Integer), kv::FieldDef("NOME")});
    int chamadas = 0;
    // Keeps odd ids. The counter tells one test per append (6 calls) from a pass over all held
    // rows each time, which would give 1 + 2 + ... + 6 = 21.
    m.setFilter([&chamadas](const kv::DataSet& d, int linha) {
        ++chamadas;
        return d.rowValue(linha, 0).toInt() % 2 == 1;
    });
    m.setFiltered(true);
    int resets = 0;
    std::vector<std::pair<int, int>> inseridas;
    // Connected after createDataSet and setFiltered, so the counts cover the appends alone.
    QObject::connect(&m, &kv::DataSet::resetDone, [&] { ++resets; });
    QObject::connect(&m, &kv::DataSet::rowsInserted, [&](int a, int b) { inseridas.emplace_back(a, b); });
    for (int i = 1; i <= 6; ++i)
        m.appendRecord({i, QStringLiteral("N%1").arg(i)});
    EXPECT_EQ(chamadas, 6); // once per append, never a pass over the rows held
    EXPECT_EQ(resets, 0);
    // Positions are those of the visible rows: ids 1, 3 and 5 land at 0, 1 and 2, and the even ids
    // signal nothing.
    EXPECT_EQ(inseridas, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
    ASSERT_EQ(m.recordCount(), 3);
    EXPECT_EQ(m.value(2, 1).toString(), QStringLiteral("N5"));
    m.first();
    // The field was defined as NOME, so the lookup ignores case.
    EXPECT_EQ(m.findField(QStringLiteral("nome"))->asString(), QStringLiteral("N1"));

    // A value its field cannot hold is refused and nothing is added.
    EXPECT_THROW(m.appendRecord({QStringLiteral("sete"), QStringLiteral("N7")}), kv::DataSetError);
    // storedCount includes the rows that the filter hides, so 6 shows that the refused record left
    // no trace.
    EXPECT_EQ(m.storedCount(), 6);
    m.setFiltered(false);
    ASSERT_EQ(m.recordCount(), 6);
    EXPECT_EQ(m.value(3, 1).toString(), QStringLiteral("N4"));
}

TEST_F(Pesquisa, LongListShowsTheFirstRowsAndSearchesTheWholeOfIt)
{
    {
        // The inner block ends the bulk insert, finish included, before the table is read. It adds
        // 300 rows to the five of SetUp; the columns not named stay null.
        kv::db::BulkInsert b(d->Conexoes().Conexao, QStringLiteral("PESQ"),
                             {QStringLiteral("ID"), QStringLiteral("NOME")});
        for (int i = 100; i < 400; ++i)
            b.add(QVariantList{i, QStringLiteral("ITEM %1").arg(i)});
        b.finish();
    }
    kv::DataSet lista;
    // The first 20 rows are ids 1 to 5 and 100 to 114. None of them passes the filter set below,
    // so its matches can only come from the part not yet loaded.
    lista.openLazily(d->Conexoes().Conexao, QStringLiteral("select ID, NOME from PESQ order by ID"), {}, 20);
    EXPECT_EQ(lista.recordCount(), 20);
    EXPECT_TRUE(lista.loading());
    EXPECT_EQ(lista.recNo(), 0);
    // The filter covers every row of the result, not only those shown first.
    lista.setFilter([](const kv::DataSet& d, int linha) {
        // rowString gives a pointer that may be null; such a row is left out instead of being
        // read.
        const QString* n = d.rowString(linha, 1);
        return n && n->startsWith(QStringLiteral("ITEM 39"));
    });
    // Switching the filter on makes the dataset fetch the rest, so loading ends. ITEM 390 to ITEM
    // 399 pass, which is 10 rows.
    lista.setFiltered(true);
    EXPECT_FALSE(lista.loading());
    EXPECT_EQ(lista.recordCount(), 10);
    EXPECT_EQ(lista.value(9, 0).toInt(), 399);
    lista.setFiltered(false);
    EXPECT_EQ(lista.recordCount(), 305);
}
