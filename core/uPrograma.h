#pragma once
// Program body: title from the station's configuration, one running copy per
// title, the modules and resident screens created in their fixed order.
#include <QApplication>
#include <QString>
#include <functional>
#include <memory>

namespace kv { class SingleInstanceLock; }
class TdmAtualiza;
class Tdm;
class TdmCadastros;
class Tdmpedido;
class IFormPrincipal;
class QWidget;
class TPasswordDlg;
class TFormWait;
struct TPecasEstacao;

// The program's application object. An exception that escapes an event
// handler (a click, a key, a timer) does not end the program: it is shown to
// the operator under "Erro", logged, and the message loop goes on.
class TAplicacao : public QApplication {
public:
    TAplicacao(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // One delivery under that guard: runs entregar and answers what it
    // answered, or false after showing and logging what it threw.
    static bool Entregar(QObject* receiver, const std::function<bool()>& entregar);
};

struct TProgramaOpcoes {
    // Prefix of the single-instance lock name (tests keep their copies apart).
    QString prefixoTrava;
    // Pause of each start-up gauge step.
    int pausaPassoMs = 60;
};

class TPrograma {
public:
    enum Resultado { JaEmUso, Encerrado, Pronto };

    explicit TPrograma(TProgramaOpcoes opcoes = {});
    ~TPrograma();

    // Steps up to the message loop: Pronto when the main window is up.
    Resultado Iniciar();
    // The message loop.
    int Executar();

    QString Titulo;
    TdmAtualiza* dmAtualiza = nullptr;
    Tdm* dm = nullptr;
    // The station's pieces for the screens the program's wiring makes (with
    // the salesperson password dialog); empty before the start-up made the
    // data module.
    TPecasEstacao Pecas();
    // The main window (the sale form), made by the registered factory.
    QWidget* FormVenda = nullptr;
    TFormWait* FormWait = nullptr;
    // The registers module (validator, outside lookups, forecourt registers).
    TdmCadastros* Cadastros() { return cadastros_.get(); }
    // The orders module.
    Tdmpedido* Pedido() { return pedido_.get(); }

private:
    TProgramaOpcoes opcoes_;
    std::unique_ptr<kv::SingleInstanceLock> trava_;
    IFormPrincipal* principal_ = nullptr;
    // Made with the data module, on its store; every screen shares it.
    std::unique_ptr<TPasswordDlg> senhaVendedor_;
    std::unique_ptr<TdmCadastros> cadastros_;
    std::unique_ptr<Tdmpedido> pedido_;
};
