#pragma once
// "Consulta de Medicamentos" (pharmacy): the medicine price table beside the
// store's products, a price quote for the customer and the shortage entry;
// "Consulta de Faltas": the shortages, marked as bought.
#include "backoffice/MedicamentoStore.h"
#include "core/uFormPadrao.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QTableView;

namespace kv {
class DataSet;
class DataSetModel;
} // namespace kv

struct TServicosMedicamentos {
    kv::db::Connection* Loja = nullptr;
    int Empresa = 0;
    std::function<int()> CaixaAbertoDia;     // 0 when none
    std::function<QDateTime()> DataServidor; // the server date last read
};

class TFormConsultaMedicamentos : public QDialog {
    Q_OBJECT
public:
    explicit TFormConsultaMedicamentos(const TServicosMedicamentos& s, QWidget* parent = nullptr);
    ~TFormConsultaMedicamentos() override;

    QLineEdit* EditEAN = nullptr;
    QLineEdit* EditDescricao = nullptr;
    QLabel* LabelDescricao = nullptr;
    QCheckBox* chkTipo = nullptr;
    QPushButton* btnFaltas = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QTableView* GridLista = nullptr;
    QTableView* GridRegistro = nullptr; // the current row's fields, one a line
    QTableView* GridOrcamento = nullptr;
    QLabel* LabelTotalOrcamento = nullptr;
    QPushButton* btnInserir = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPushButton* cxButton3 = nullptr;

    void PesquisarMedicamentos();
    void AdicionarItem(double qtd);
    // The quote rows: Item, Descricao, Qtd, Total.
    struct ItemOrcamento { int Item; QString Descricao; double Qtd, Total; };
    const std::vector<ItemOrcamento>& Orcamento() const { return orcamento_; }
    const std::vector<QSqlRecord>& Resultado() const { return resultado_; }

public slots:
    void btnInserirClick();
    void cxButton2Click();
    void cxButton3Click();
    void btnFaltasClick();
    void AdvGlowButton1Click();
    void chkTipoClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QSqlRecord atual() const;
    void mostrarRegistro();
    void mostrarOrcamento();
    void lancarFalta();

    TServicosMedicamentos s_;
    kv::DataSet* registro_ = nullptr; // GridRegistro's lines
    TMedicamentoStore store_;
    TFaltaMedStore faltas_;
    bool aberto_ = false;
    std::vector<QSqlRecord> resultado_;
    std::vector<ItemOrcamento> orcamento_;
};

class TFormConsultaFaltas : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormConsultaFaltas(kv::db::Connection& loja, QWidget* parent = nullptr);
    ~TFormConsultaFaltas() override;

    QLineEdit* EditDescricao = nullptr;
    QDateEdit* DataInicial = nullptr;
    QDateEdit* DataFinal = nullptr;
    QRadioButton* opTodos = nullptr;
    QRadioButton* opFaltaComprar = nullptr;
    QRadioButton* opCompraRealizada = nullptr;
    QPushButton* btnFaltas = nullptr;
    QCheckBox* ckMarcaTodos = nullptr;
    QTableView* GridAb = nullptr;

    // Ticks or unticks "Sel" of a listed row and writes it at once.
    void MarcarLinha(int linha, bool marcado);

public slots:
    void btnFaltasClick();
    void ckMarcaTodosClick();

private:
    // Writes the tick of the row being posted in the grid.
    void gravarLinha(kv::DataSet& d, bool todos);

    TFaltaMedStore store_;
    kv::DataSet* dados_ = nullptr; // GridAb's rows, in the order of linhas_
    kv::DataSetModel* modelo_ = nullptr;
    std::vector<QSqlRecord> linhas_;
    bool aberto_ = false;
    bool preenchendo_ = false;
    bool todos_ = false; // "Selecionar Todos" ticking
};
