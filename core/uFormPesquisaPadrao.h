#pragma once
// The search dialog: the caller hands it an open dataset and the fields the
// operator may search by; values typed next to the field names filter the
// rows, and the row chosen stays current in the caller's dataset.
#include "core/uFormPadrao.h"

#include <QList>
#include <QStringList>

class QTableView;
struct TValoresEstacao;
namespace kv::db { class Connection; }
namespace kv {
class DataSet;
class DataSetModel;
class Field;
}

class TListaField {
public:
    int Add(kv::Field* Obj);
    kv::Field* GetItems(int Index) const { return itens_.at(Index); }
    void SetItems(int Index, kv::Field* f) { itens_[Index] = f; }
    kv::Field* operator[](int Index) const { return itens_.at(Index); }
    int Count() const { return int(itens_.size()); }

private:
    QList<kv::Field*> itens_;
};

class TFormPesquisaPadrao : public TFormPadrao {
    Q_OBJECT
public:
    // valores: the station's colours (none: as designed).
    explicit TFormPesquisaPadrao(QWidget* parent = nullptr, const TValoresEstacao* valores = nullptr);
    ~TFormPesquisaPadrao() override;

    // The dataset to search (the caller's; opened and read by it).
    kv::DataSet* dsPesquisa = nullptr;
    TListaField& ListaField() { return FListaField; }
    bool Confirma() const { return FConfirma; }

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* LabelInformacao = nullptr;
    QTableView* ListaPesquisa = nullptr;
    QTableView* GridPesquisa = nullptr;

public slots:
    void ListaPesquisaKeyPress();
    void GridPesquisaDblClick();
    void GridPesquisaKeyPress();
    void btnFecharTelaClick();

protected:
    void FormShow() override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void done(int r) override; // FormClose

private:
    void Escolher();

    TListaField FListaField;
    bool FConfirma = false;
    kv::DataSetModel* modelo_ = nullptr;
    kv::DataSet* filtro_ = nullptr; // CAMPO (the field's title), VALOR (as typed), one row per field
    QStringList FValoresFiltro; // the values of the filter in force
    const TValoresEstacao* valores_ = nullptr;
};

// "Pesquisa de Clientes" over ds (opened by the caller, with ID and
// RAZAOSOCIAL), searched by the fields named; true with the chosen one's ID
// and name.
bool PesquisarCliente(kv::DataSet& ds, const QStringList& campos, QString& id, QString& razaoSocial,
                      const TValoresEstacao* valores = nullptr);
// "Pesquisa de Clientes" over the active customers of the kinds a sale may
// name (1, 4, 5, 7); true with the chosen one's ID and name.
bool PesquisarClienteVenda(kv::db::Connection& loja, QString& id, QString& razaoSocial,
                           const TValoresEstacao* valores = nullptr);
