// Program body of the station.
#include "core/uPrograma.h"
#include "sale/uFormPrincipal.h"

#include <QApplication>

// QApplication must exist before any widget. A station already in use exits with 0, a start-up
// that ended early with 1.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TFormVenda::Registrar();
    TPrograma programa;
    switch (programa.Iniciar()) {
    case TPrograma::JaEmUso: return 0;
    case TPrograma::Encerrado: return 1;
    case TPrograma::Pronto: break;
    }
    return programa.Executar();
}
