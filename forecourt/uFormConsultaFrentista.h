#pragma once
// "Consulta Frentista": one attendant's statement for the operator's open
// till, editable on screen and printed as it stands on the receipt printer.
#include "core/uFormPadrao.h"
#include "forecourt/ServicosPosto.h"

#include <QDateTime>
#include <QStringList>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv::db {
class Connection;
}

// What the screen needs of the station.
struct TServicosConsultaFrentista {
    kv::db::Connection* conexao = nullptr;
    // The logged-in operator's open till (0: none).
    std::function<int()> CaixaAberto;
    // The database server's date and time, refreshed.
    std::function<QDateTime()> Agora;
    // Resets the printer's formatting and prints the lines (one copy, cut, logo).
    std::function<void(const QStringList&)> Imprimir;
};

class TFormConsultaFrentista : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormConsultaFrentista(TServicosConsultaFrentista s, QWidget* parent = nullptr);

    int vVendedor = 0;
    QString vNomeVendedor;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QPlainTextEdit* vLista = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancelar = nullptr;

    void btnOKClick();

protected:
    void FormShow() override;

private:
    TServicosConsultaFrentista s_;
};

namespace kv::posto {
// F2 of the forecourt: the company's active attendants in "Pesquisa de
// Vendedores"; the one chosen gets the statement of the operator's till.
void ConsultarFrentista(QWidget* parent, const TServicosPosto& s);
} // namespace kv::posto
