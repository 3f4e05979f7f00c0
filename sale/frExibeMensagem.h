#pragma once
// A message for the operator that may close itself after a given time.
#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;
namespace kv {
class Timer;
}

struct TValoresEstacao;

class TFormExibeMensagem : public QDialog {
    Q_OBJECT
public:
    // cores: the station's colours (none: the default look).
    explicit TFormExibeMensagem(QWidget* parent = nullptr, const TValoresEstacao* cores = nullptr);

    QString Mensagem() const;
    void setMensagem(const QString& m);
    int TempoEspera = 0; // milliseconds; 0 or less: no countdown

    QLabel* lMensagem = nullptr;
    QPushButton* btOK = nullptr;
    bool ContagemAtiva() const;

protected:
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    const TValoresEstacao* cores_;
    void tick();
    void parar();
    kv::Timer* timer_ = nullptr;
    QFrame* pnlCentral_ = nullptr;
    qint64 fim_ = 0;
};
