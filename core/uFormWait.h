#pragma once
// The resident blinking wait box that long operations show while they work.
#include <QDialog>

namespace kv { class Timer; }

class QLabel;
class QFrame;

class TFormWait : public QDialog {
    Q_OBJECT
public:
    explicit TFormWait(QWidget* parent = nullptr);

    // Shows (not modal) with a text, and lets the screen repaint.
    void Mostrar(const QString& texto);
    void Esconder();
    // Base colour the text blinks to (the screens' base colour setting).
    void SetCorBase(const QString& corBase);

    QFrame* Shape1;
    QLabel* LabelMensagem;
    kv::Timer* TimerPiscar;

private slots:
    void TimerPiscarTimer();

private:
    QString corBase_;
    bool branco_ = true;
};
