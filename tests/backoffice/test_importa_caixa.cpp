// The till picker over a small store: filters by date and number, the
// refusal without a selection and the till returned to the opener.
#include "support/LojaFixture.h"

#include "backoffice/FormImportaCaixa.h"
#include "core/OperatorSeam.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

class ImportaCaixa : public LojaFixture {
protected:
    void SetUp() override
    {
        LojaFixture::SetUp();
        // id, user, date; users: 1 ADMIN, 2 CAIXA, 3 GERENTE.
        const struct {
            int id, usuario;
            QDate data;
        } caixas[] = {
            {1, 2, QDate(2026, 3, 1)}, {2, 1, QDate(2026, 3, 1)}, {3, 3, QDate(2026, 3, 2)},
            {4, 2, QDate(2026, 3, 5)}, {5, 1, QDate(2026, 4, 1)},
        };
        for (const auto& c : caixas)
            exec(QStringLiteral("insert into CAIXA (ID, ID_USUARIO, DATA, SALDO_INICIAL) values (:i, :u, :d, 50)"),
                 {{QStringLiteral("i"), c.id}, {QStringLiteral("u"), c.usuario}, {QStringLiteral("d"), c.data}});
        f = std::make_unique<TFormImportaCaixa>(d->Conexoes().Conexao);
    }
    void TearDown() override
    {
        f.reset();
        LojaFixture::TearDown();
    }

    // Till numbers listed, in grid order.
    QList<int> listados() const
    {
        QList<int> r;
        const kv::DataSet& ds = f->sqlConsulta();
        for (int i = 0; i < ds.recordCount(); ++i)
            r << ds.value(i, QStringLiteral("ID")).toInt();
        return r;
    }
    void filtrar(QDate d1, QDate d2, const QString& n1, const QString& n2)
    {
        f->DateEdit1->setDate(d1.isValid() ? d1 : f->DateEdit1->minimumDate());
        f->DateEdit2->setDate(d2.isValid() ? d2 : f->DateEdit2->minimumDate());
        f->Edit1->setText(n1);
        f->Edit2->setText(n2);
        f->findChild<QPushButton*>(QStringLiteral("btnFiltrar"))->click();
    }
    void selecionar(QList<int> linhas, int focada)
    {
        QItemSelectionModel* sel = f->GridAB->selectionModel();
        sel->clearSelection();
        for (int l : linhas)
            sel->select(f->dscaixas->index(l, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->setCurrentIndex(f->dscaixas->index(focada, 0), QItemSelectionModel::NoUpdate);
    }

    std::unique_ptr<TFormImportaCaixa> f;
};

} // namespace

TEST_F(ImportaCaixa, FiltersByDateAndNumberRanges)
{
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Importação dos Caixas"));
    EXPECT_EQ(f->sqlConsulta().recordCount(), 0);  // empty until the first "Filtrar"

    const QDate semData;
    const struct {
        QDate d1, d2;
        const char *n1, *n2;
        QList<int> esperado;
    } casos[] = {
        // No filter: every till of every user, by date then user name.
        {semData, semData, "", "", {2, 1, 3, 4, 5}},
        {QDate(2026, 3, 1), QDate(2026, 3, 2), "", "", {2, 1, 3}},
        // A start without an end lists nothing.
        {QDate(2026, 3, 1), semData, "", "", {}},
        {semData, semData, "2", "4", {2, 3, 4}},
        {semData, semData, "2", "", {}},
        {semData, semData, " 4 ", "x", {}},
        {semData, semData, "abc", "3", {2, 1, 3}},  // not a number: 0
        {QDate(2026, 3, 1), QDate(2026, 3, 31), "3", "9", {3, 4}},
    };
    for (const auto& c : casos) {
        filtrar(c.d1, c.d2, QString::fromLatin1(c.n1), QString::fromLatin1(c.n2));
        EXPECT_EQ(listados(), c.esperado) << c.d1.toString().toStdString() << " " << c.n1 << "-" << c.n2;
    }
    filtrar(semData, semData, {}, {});
    EXPECT_EQ(f->sqlConsulta().value(0, QStringLiteral("NOMEUSUARIO")).toString(), QStringLiteral("ADMIN"));
    EXPECT_EQ(f->dscaixas->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nº CAIXA"));
    EXPECT_EQ(f->dscaixas->headerData(2, Qt::Horizontal).toString(), QStringLiteral("USUÁRIO"));
    EXPECT_EQ(f->dscaixas->headerData(6, Qt::Horizontal).toString(), QStringLiteral("DATA CONS."));
}

TEST_F(ImportaCaixa, ConfirmWithoutSelectionWarnsAndKeepsTheDialogOpen)
{
    f->FLeitura = true;
    f->data->click();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Favor selecionar pelo menos 1 recebimento."));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(op.messages[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(f->result(), 0);

    filtrar({}, {}, {}, {});
    f->GridAB->selectionModel()->clearSelection();
    f->GridABCellDblClick();
    EXPECT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(f->result(), 0);
}

TEST_F(ImportaCaixa, TheFocusedRowIsTheTillReturnedToTheOpener)
{
    // As the sales report opens it.
    op.modals.push_back([this](QDialog* d) {
        EXPECT_EQ(d, f.get());
        filtrar({}, {}, {}, {});
        selecionar({0, 1, 3}, 3);  // several selected, the focus on till 4
        f->data->click();
        return d->result();
    });
    f->FLeitura = true;
    EXPECT_EQ(kv::execModal(f.get()), QDialog::Accepted);
    EXPECT_EQ(f->sqlConsulta().value(QStringLiteral("id")).toInt(), 4);
    f->FLeitura = false;

    // Without picking mode a confirmation closes nothing.
    f->setResult(0);
    selecionar({1}, 1);
    f->data->click();
    EXPECT_EQ(f->result(), 0);
    EXPECT_EQ(f->sqlConsulta().value(QStringLiteral("id")).toInt(), 1);

    // A double click confirms; CANCELAR rejects.
    f->FLeitura = true;
    selecionar({2}, 2);
    f->GridABCellDblClick();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(f->sqlConsulta().value(QStringLiteral("id")).toInt(), 3);
    f->AdvGlowButton2->click();
    EXPECT_EQ(f->result(), QDialog::Rejected);
    EXPECT_TRUE(op.messages.empty());
}
