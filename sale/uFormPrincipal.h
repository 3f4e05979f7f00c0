#pragma once
// The sale form: the program's main window.
#include <QMainWindow>

class TFormVenda : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormVenda(QWidget* parent = nullptr);
};

extern TFormVenda* FormVenda;
