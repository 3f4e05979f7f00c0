/*
 * Lets the operator pick one till from a filtered list and gives its id back as text. The filter
 * button fills FsqlConsulta through TCaixaVenda, the grid shows it through dscaixas, and moving to
 * another row moves the dataset's record with it. The choice is therefore the dataset's current
 * record at the moment of acceptance, not a separate value. registrarEscolhaCaixa wraps this in a
 * function that other code can call: it sets FLeitura before showing the screen and returns an
 * empty text when nothing was picked.
 */
#include "backoffice/FormImportaCaixa.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "sale/CaixaVenda.h"
#include "forecourt/uFrmRelFrentistaProdutos.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The date edits show a blank at their lowest value: no date.
const QDate kSemData(1899, 12, 30);

// Builds a date edit that can stand for "no date": its minimum is kSemData and it starts there, so
// it opens blank.
QDateEdit* editData(QWidget* pai, const char* nome)
{
    auto* e = new QDateEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    e->setMinimumDate(kSemData);
    // One space rather than an empty text, since Qt takes an empty special value text as none and
    // would show 30/12/1899.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setCalendarPopup(true);
    e->setDate(kSemData);
    return e;
}

const QStringList kColunas{QStringLiteral("ID"),         QStringLiteral("DATA"),
                           QStringLiteral("NOMEUSUARIO"), QStringLiteral("DATA_FECHA"),
                           QStringLiteral("HORA_FECHA"), QStringLiteral("SALDO_INICIAL"),
                           QStringLiteral("DATA_LIVRO")};

// Text that is not a whole number, or does not fit an int, counts as 0: " 12 " gives 12, "12a" and
// "" give 0.
int inteiro(const QString& texto)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

TFormImportaCaixa::TFormImportaCaixa(kv::db::Connection& loja, QWidget* parent)
    : TFormPadrao(parent), loja_(loja), FsqlConsulta(std::make_unique<kv::DataSet>(QStringLiteral("sqlConsulta")))
{
    setObjectName(QStringLiteral("FormImportaCaixa"));
    setWindowTitle(QStringLiteral("Importação dos Caixas"));
    resize(724, 439);

    auto* raiz = new QVBoxLayout(this);
    auto* filtro = new QGridLayout;
    DateEdit1 = editData(this, "DateEdit1");
    DateEdit2 = editData(this, "DateEdit2");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    btnFiltrar = new QPushButton(QStringLiteral("Filtrar"), this);
    btnFiltrar->setObjectName(QStringLiteral("btnFiltrar"));
    filtro->addWidget(new QLabel(QStringLiteral("Data Inicial"), this), 0, 0);
    filtro->addWidget(new QLabel(QStringLiteral("Data Final"), this), 0, 1);
    filtro->addWidget(new QLabel(QStringLiteral("Número Inicial"), this), 0, 2);
    filtro->addWidget(new QLabel(QStringLiteral("Número Final"), this), 0, 3);
    filtro->addWidget(DateEdit1, 1, 0);
    filtro->addWidget(DateEdit2, 1, 1);
    filtro->addWidget(Edit1, 1, 2);
    filtro->addWidget(Edit2, 1, 3);
    filtro->addWidget(btnFiltrar, 1, 4);
    raiz->addLayout(filtro);

    GridAB = new QTableView(this);
    GridAB->setObjectName(QStringLiteral("GridAB"));
    GridAB->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridAB->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAB->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dscaixas = new kv::DataSetModel(FsqlConsulta.get(), kColunas, this);
    dscaixas->setObjectName(QStringLiteral("dscaixas"));
    // setModel gives the view a new selection model, so it has to come before the row-change
    // connection below. Setting another model later would leave that connection on the old one.
    GridAB->setModel(dscaixas);
    raiz->addWidget(GridAB, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    data = new QPushButton(QStringLiteral("CONFIRMAR"), this);
    data->setObjectName(QStringLiteral("data"));
    AdvGlowButton2 = new QPushButton(QStringLiteral("CANCELAR"), this);
    AdvGlowButton2->setObjectName(QStringLiteral("AdvGlowButton2"));
    botoes->addWidget(data);
    botoes->addWidget(AdvGlowButton2);
    raiz->addLayout(botoes);

    connect(btnFiltrar, &QPushButton::clicked, this, &TFormImportaCaixa::btnFiltrarClick);
    connect(data, &QPushButton::clicked, this, &TFormImportaCaixa::dataClick);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TFormImportaCaixa::AdvGlowButton2Click);
    connect(GridAB, &QTableView::doubleClicked, this, &TFormImportaCaixa::GridABCellDblClick);
    // The focused row is the picked till.
    connect(GridAB->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) {
                // An invalid index or a row past the last record leaves the dataset where it was.
                if (atual.isValid() && atual.row() < FsqlConsulta->recordCount())
                    FsqlConsulta->setRecNo(atual.row());
            });

    // Centres the window in the screen area free of task bars. On a free area of 1920 by 1040 at
    // the origin, the centre 959,519 less the form's 361,219 puts the corner at 598,300.
    if (const QScreen* tela = screen())
        move(tela->availableGeometry().center() - rect().center());
}

TFormImportaCaixa::~TFormImportaCaixa() = default;

void TFormImportaCaixa::btnFiltrarClick()
{
    // Each filter is switched on by its first field alone: with the initial date or number blank,
    // that filter stays off whatever the second field holds. An unset filter reaches the query as
    // an empty optional, and both may be set together.
    std::optional<std::pair<QDate, QDate>> datas;
    if (DateEdit1->date() > kSemData)
        datas = std::pair{DateEdit1->date(), DateEdit2->date()};
    std::optional<std::pair<int, int>> numeros;
    if (!Edit1->text().trimmed().isEmpty())
        numeros = std::pair{inteiro(Edit1->text()), inteiro(Edit2->text())};
    TCaixaVenda::Consultar(loja_, *FsqlConsulta, datas, numeros);
    const std::pair<const char*, const char*> titulos[] = {
        {"ID", "Nº CAIXA"},          {"NOMEUSUARIO", "USUÁRIO"},         {"DATA_FECHA", "DATA FECHA"},
        {"HORA_FECHA", "HORA FECHA"}, {"SALDO_INICIAL", "SALDO INICIAL"}, {"DATA_LIVRO", "DATA CONS."}};
    // A column the query did not bring is skipped. DATA has no entry here and keeps its own label.
    for (const auto& [campo, titulo] : titulos)
        if (kv::Field* f = FsqlConsulta->findField(QString::fromLatin1(campo)))
            f->displayLabel = QString::fromUtf8(titulo);
    // Titles are set after the open: refresh the grid's header.
    dscaixas->setFields(kColunas);
}

void TFormImportaCaixa::dataClick()
{
    // Without a selected row, or with an empty list, the screen warns and stays open.
    if (!GridAB->selectionModel()->hasSelection() || FsqlConsulta->recordCount() == 0) {
        TExec::ShowMess(QStringLiteral("Favor selecionar pelo menos 1 recebimento."), QStringLiteral("Aviso"),
                        {QStringLiteral("OK")}, TExec::MessAtencao);
        return;
    }
    // The grid allows several selected rows, but only the current one counts. The dataset is put
    // on it again here, in case its record moved without a row change in the grid.
    const QModelIndex atual = GridAB->selectionModel()->currentIndex();
    if (atual.isValid() && atual.row() < FsqlConsulta->recordCount())
        FsqlConsulta->setRecNo(atual.row());
    // Closing with OK depends on FLeitura, which starts false; an opener that does not set it gets
    // a screen that CONFIRMAR leaves open.
    if (FLeitura)
        done(QDialog::Accepted);
}

// Takes the same path as CONFIRMAR, so the same checks apply.
void TFormImportaCaixa::GridABCellDblClick() { dataClick(); }

void TFormImportaCaixa::AdvGlowButton2Click() { done(QDialog::Rejected); }

namespace kv::retaguarda {
void registrarEscolhaCaixa(TFonteEstacao estacao)
{
    // The station is asked for at each pick, not at registration, so the list comes from the store
    // in use at that moment. An empty source or a station without a store gives an empty text and
    // opens no screen.
    RegistrarEscolhaCaixa([estacao = std::move(estacao)](QWidget* pai) -> QString {
        const TEstacaoRetaguarda e = estacao ? estacao() : TEstacaoRetaguarda{};
        if (!e.loja)
            return {};
        // Owned here although it has a parent, so the form goes away at the end of each pick
        // instead of piling up under the parent. The id is read while it still exists.
        const std::unique_ptr<TFormImportaCaixa> f(new TFormImportaCaixa(*e.loja, pai));
        f->FLeitura = true;
        if (kv::execModal(f.get()) != QDialog::Accepted)
            return {};
        return f->sqlConsulta().asString(QStringLiteral("id"));
    });
}
} // namespace kv::retaguarda
