#include "uFormPrincipal.h"

#include <QApplication>
#include <QLabel>

TFormVenda* FormVenda = nullptr;

TFormVenda::TFormVenda(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormVenda"));
    setWindowTitle(QApplication::applicationDisplayName());
    auto* l = new QLabel(QApplication::applicationDisplayName(), this);
    l->setObjectName(QStringLiteral("lblTitulo"));
    l->setAlignment(Qt::AlignCenter);
    setCentralWidget(l);
    resize(1024, 768);
}
